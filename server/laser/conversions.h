// Value conversions between the raw codes of the laser controller and the engineering values
// the server shows and takes (energy, gas pressure, high voltage, temperature, supply voltage).
//
// The formula depends on the sensor and scale classes that the controller announces in its
// laser type bytes; EnergyClass, PressureClass and TempClass pick them out of the type bytes (the
// pressure class by what the firmware offers). Only the low three bits of a class argument count
// (classes are three-bit fields). Every function is pure, exact (integer arithmetic or exactly
// representable intermediates, ties to even where the rounding says so) and defined for every
// argument: NaN, infinite or negative energies and pressures give codes inside the stated ranges.
#pragma once

#include <cstdint>

#include "server/laser/caps.h"

// Energy step of one raw unit of the word energy for energy classes 4, 6, 7 and for class 5.
inline constexpr double wEnergyKonvertZrl1 = 0.00390625;
inline constexpr double wEnergyKonvertZrl2 = 0.0078125;
// Volts per unit of the laser supply voltage byte.
inline constexpr double dADC2Voltage = 0.1113892365456821;

// Energy class E: bits 3 to 5 of Type1.
int EnergyClass(uint8_t Type1);
// Pressure class P: bits 0 to 2 of Type1 where the type bytes carry the classes
// (energyClassInType), else 0.
int PressureClass(uint8_t Type1, const Laser::TLasCaps& caps);
// Temperature class T: bits 0 to 2 of Type2.
int TempClass(uint8_t Type2);

// Energy from a byte code of the older status formats.
float enerkonv(uint16_t raw, int eclass);
// Byte code (0-255) of a word energy; sets EnScale to the energy of one code step
// (0.2, 0.1, 1.0 or 2.0 by energy class).
uint16_t enerkonvshort(uint16_t raw, int eclass, float& EnScale);
// Energy from a word energy, rounded to one decimal.
float enerkonvlong(uint16_t raw, int eclass);
// Byte code (0-250) of an energy set point for firmware below version 186.
uint16_t enerrekonv(float energy, int eclass);
// Word code (0-65535) of an energy: set point, calibration and attenuator energy.
uint16_t enerrekonvlong(float energy, int eclass);
// Gas pressure (a multiple of 50) from the raw pressure byte.
float presskonv(uint16_t raw, int pclass);
// Raw pressure byte (11-255) of a pressure, for the test gas mode.
uint8_t pressrekonv(float pressure, int pclass);
// High voltage from the raw high-voltage byte.
float hvkonv(uint16_t raw);
// Temperature (one decimal) from a raw temperature byte.
double Tempkonv(uint16_t raw, int tclass);
// Laser supply voltage from the raw voltage byte.
float Voltagekonv(uint16_t raw);
