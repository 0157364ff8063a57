/* kxcaps.h - what a laser controller's firmware offers, worked out from its version byte and
 * its release number: the one table of the laser's firmware thresholds, read by name by the
 * server, the panel and any outside client. C-compatible, header only.
 *
 * The version byte is TKestranStatus.Version; the release number (for example 2.59 from the
 * release text "V-2.5900", 0 while none was read) is TLaserStatus2.fVersion. A release number
 * arrives as a float: it counts as a threshold when it is at most half a ten-thousandth below
 * it, so 2.58F reads as 2.58 and 2.5799 does not. */
#ifndef KESTRAN_KXCAPS_H
#define KESTRAN_KXCAPS_H

#include <stdint.h>

#ifdef __cplusplus
#define KXC_INLINE inline constexpr
#define KXC_ZERO \
    {}
#else
#include <stdbool.h>
#define KXC_INLINE static inline
#define KXC_ZERO \
    { 0 }
#endif

typedef struct kx_laser_caps {
    /* ---- by the version byte ---- */
    /* 176..240; other bytes: an old controller without release data */
    bool knownVersion;
    /* above 176: the warm-up time can be asked for */
    bool timeRequest;
    /* 178 on: the type bytes carry the energy and pressure classes */
    bool energyClassInType;
    /* above 178: the status cycle asks for status K */
    bool statusCycleK;
    /* above 178: the time reply may carry its own period */
    bool timeWithPeriod;
    /* 180 on: status B bit 30 is the gas temperature, no heater check */
    bool gasTempBit;
    /* above 180: the serial number can be asked for */
    bool serialNumber;
    /* above 180: a time-out alone means a failed HV supply */
    bool hvSupplyFail;
    /* 181 on: status K carries the direct energy */
    bool directEnergyInK;
    /* above 182: all five faults with a time-out mean a CPU error */
    bool cpuErrorPattern;
    /* above 184: the status cycle asks for status T */
    bool statusCycleT;
    /* 184..187: the firmware checksum can be asked for */
    bool crcRequest;
    /* below 185: commands of run rule kxr_below185 (the client's energy correction factor, kept
     * by the server) run at once on intake; from 185 on they wait in the queue */
    bool systemBelow185;
    /* above 185: commands of run rule kxr_above185 (the spark-gap adjustment) run at once on
     * intake; up to 185 they are queued */
    bool systemAbove185;
    /* 186 on: energies are words (set point, status), release 2, six fill modes; before: bytes
     * and the PEM byte 0x55 */
    bool wordEnergies;
    /* 186 on: the laser keeps the energy correction factor (release reply 2); a calibration
     * sends it as a reference pair */
    bool laserCorrFactor;
    /* 187 on: the release text carries a release number */
    bool releaseNumber;
    /* 188 on: release option bit 1 is the attenuator, EEPROM replies are of the second kind,
     * test mode with a flag */
    bool attenuatorOption;
    /* 188 on: the laser works out the energy correction factor itself from the reference value */
    bool calibrationFromReference;
    /* 189 on: release 3 with texts, 32-bit serial and PEM serial, status C/D/U of the later
     * layout, voltage and temperature 2 */
    bool generation189;
    /* 189 on: the calibration runs with the laser firing at 0 % or 100 % HV (HV selectors '3',
     * '4', '5') */
    bool calibrationAtHvSteps;
    /* ---- by the release number ---- */
    /* 1.15 on: EEPROM block format 1 carries the auto-shutter count and off time */
    bool eeAutoShutter;
    /* 1.18 on: block format 1 carries the auto-shutter period */
    bool eeAutoShutterPeriod;
    /* 1.19 on: block format 1 carries the energy correction and averaging factors and two
     * energy-monitor error increments */
    bool eeEnergyCorr;
    /* 1.2 on: block format 1 carries the other energy-monitor error limits, the temperature
     * limits and the energy monitor's serial numbers */
    bool eePemLimits;
    /* 1.27 on: block format 1 carries the energy correction curve and the HV set offset */
    bool eeCorrCurve;
    /* 2.0 on: status V (attenuator) follows status U */
    bool attenuatorStatus;
    /* 2.01 on: a calibration sends the reference value alone; before it the reference and the
     * measured energy */
    bool calibrationReferenceOnly;
    /* 2.03 on: block format 1 carries the attenuator position and the shutter voltage level */
    bool eeAttenuatorPos;
    /* 2.04 on: block format 1 carries the HV control increment and the correction frequency
     * limits */
    bool eeHvControl;
    /* 2.5 on: the controller reports a second temperature and power and CPU faults (a panel
     * shows their indicators) */
    bool secondTemperature;
    /* 2.56 on: block format 2 ends with the trigger time-out and the 24 V stand-by time */
    bool eeTriggerTimes;
    /* 2.58 on: PEM data mode, EEPROM block read, coded test mode */
    bool pemData;
    /* 2.59 on: logger, clock data, the later EEPROM fields */
    bool logger;
    /* 2.6 on: block reads use the second EEPROM access code */
    bool secondEECode;
    /* 3.0 on: status T carries only the direct energy word */
    bool directWordOnly;
    /* ---- by both ---- */
    /* 188 on with release 2.0 on: the laser resets its calibration */
    bool calibrationReset;
} kx_laser_caps;

/* The release number `release` is `first` or later (see the head comment). */
KXC_INLINE bool kx_release_from(double release, double first) {
    return release >= first - 0.00005;
}

/* What the firmware of version byte `v` and release number `r` offers. */
KXC_INLINE kx_laser_caps kx_laser_caps_of(uint8_t v, double r) {
    kx_laser_caps c = KXC_ZERO;
    c.knownVersion = v >= 176 && v <= 240;
    c.timeRequest = v > 176;
    c.energyClassInType = v >= 178;
    c.statusCycleK = v > 178;
    c.timeWithPeriod = v > 178;
    c.gasTempBit = v >= 180;
    c.serialNumber = v > 180;
    c.hvSupplyFail = v > 180;
    c.directEnergyInK = v >= 181;
    c.cpuErrorPattern = v > 182;
    c.statusCycleT = v > 184;
    c.crcRequest = v >= 184 && v <= 187;
    c.systemBelow185 = v < 185;
    c.systemAbove185 = v > 185;
    c.wordEnergies = v >= 186;
    c.laserCorrFactor = v >= 186;
    c.releaseNumber = v >= 187;
    c.attenuatorOption = v >= 188;
    c.calibrationFromReference = v >= 188;
    c.generation189 = v >= 189;
    c.calibrationAtHvSteps = v >= 189;
    c.eeAutoShutter = kx_release_from(r, 1.15);
    c.eeAutoShutterPeriod = kx_release_from(r, 1.18);
    c.eeEnergyCorr = kx_release_from(r, 1.19);
    c.eePemLimits = kx_release_from(r, 1.2);
    c.eeCorrCurve = kx_release_from(r, 1.27);
    c.attenuatorStatus = kx_release_from(r, 2.0);
    c.calibrationReferenceOnly = kx_release_from(r, 2.01);
    c.eeAttenuatorPos = kx_release_from(r, 2.03);
    c.eeHvControl = kx_release_from(r, 2.04);
    c.secondTemperature = kx_release_from(r, 2.5);
    c.eeTriggerTimes = kx_release_from(r, 2.56);
    c.pemData = kx_release_from(r, 2.58);
    c.logger = kx_release_from(r, 2.59);
    c.secondEECode = kx_release_from(r, 2.6);
    c.directWordOnly = kx_release_from(r, 3.0);
    c.calibrationReset = v >= 188 && kx_release_from(r, 2.0);
    return c;
}

#undef KXC_ZERO

#endif /* KESTRAN_KXCAPS_H */
