// The emulator's own firmware table: each difference false just outside its threshold and true
// at it (upper edges are rows of their own), every field covered. Values written out per row.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Profiles.h"

namespace {

using namespace lasersim;

// Each row names one flag of the record and two firmware points, one where the flag must be false
// and one where it must be true. Version rows hold the release at 2.59 and step the version by
// one, while release rows hold the version at 190 and put the false point 0.0001 below the
// threshold. For a flag with an upper bound the false point lies above it, e.g. statusFormatA is
// false at 179 and true at 178.
TEST(LaserFirmwareTable, EveryThresholdJustOutsideAndAt) {
    const struct {
        const char* name;
        // A pointer to a bool member lets one loop read any flag of the record that laserFirmware
        // returns, through .*.
        bool LaserFirmware::*field;
        // The version is kept unsigned here and narrowed to uint8_t at the call; every value in
        // the table is at most 190, so none wraps.
        unsigned offVersion;
        double offRelease;
        unsigned onVersion;
        double onRelease;
    } rows[] = {
        {"timeReply above 176", &LaserFirmware::timeReply, 176, 2.59, 177, 2.59},
        {"timeWithTotal above 178", &LaserFirmware::timeWithTotal, 178, 2.59, 179, 2.59},
        {"statusFormatA up to 178", &LaserFirmware::statusFormatA, 179, 2.59, 178, 2.59},
        {"statusFormatB from 179", &LaserFirmware::statusFormatB, 178, 2.59, 179, 2.59},
        {"statusFormatB up to 184", &LaserFirmware::statusFormatB, 185, 2.59, 184, 2.59},
        {"statusFormatsCD from 185", &LaserFirmware::statusFormatsCD, 184, 2.59, 185, 2.59},
        {"gasTempBit from 180", &LaserFirmware::gasTempBit, 179, 2.59, 180, 2.59},
        {"serialReply above 180", &LaserFirmware::serialReply, 180, 2.59, 181, 2.59},
        {"directEnergyInK from 181", &LaserFirmware::directEnergyInK, 180, 2.59, 181, 2.59},
        {"cpuErrorPattern above 182", &LaserFirmware::cpuErrorPattern, 182, 2.59, 183, 2.59},
        {"crcReply from 184", &LaserFirmware::crcReply, 183, 2.59, 184, 2.59},
        {"crcReply up to 187", &LaserFirmware::crcReply, 188, 2.59, 187, 2.59},
        {"releaseReply2 from 186", &LaserFirmware::releaseReply2, 185, 2.59, 186, 2.59},
        {"wordEnergies from 186", &LaserFirmware::wordEnergies, 185, 2.59, 186, 2.59},
        {"shutter from 186", &LaserFirmware::shutter, 185, 2.59, 186, 2.59},
        {"sixGasModes from 186", &LaserFirmware::sixGasModes, 185, 2.59, 186, 2.59},
        {"gasTypeIndex from 188", &LaserFirmware::gasTypeIndex, 187, 2.59, 188, 2.59},
        {"attenuator from 188", &LaserFirmware::attenuator, 187, 2.59, 188, 2.59},
        {"testModeFlag from 188", &LaserFirmware::testModeFlag, 187, 2.59, 188, 2.59},
        {"generation189 from 189", &LaserFirmware::generation189, 188, 2.59, 189, 2.59},
        {"eeAutoShutter from 1.15", &LaserFirmware::eeAutoShutter, 190, 1.1499, 190, 1.15},
        {"eeAutoShutterPeriod from 1.18", &LaserFirmware::eeAutoShutterPeriod, 190, 1.1799, 190,
         1.18},
        {"eeEnergyCorr from 1.19", &LaserFirmware::eeEnergyCorr, 190, 1.1899, 190, 1.19},
        {"eePemLimits from 1.2", &LaserFirmware::eePemLimits, 190, 1.1999, 190, 1.2},
        {"eeCorrCurve from 1.27", &LaserFirmware::eeCorrCurve, 190, 1.2699, 190, 1.27},
        {"attenuatorStatus from 2.0", &LaserFirmware::attenuatorStatus, 190, 1.9999, 190, 2.0},
        {"eeAttenuatorPos from 2.03", &LaserFirmware::eeAttenuatorPos, 190, 2.0299, 190, 2.03},
        {"eeHvControl from 2.04", &LaserFirmware::eeHvControl, 190, 2.0399, 190, 2.04},
        {"eeBlockFormat2 from 2.5", &LaserFirmware::eeBlockFormat2, 190, 2.4999, 190, 2.5},
        {"eeTriggerTimes from 2.56", &LaserFirmware::eeTriggerTimes, 190, 2.5599, 190, 2.56},
        {"threePartBlock from 2.58", &LaserFirmware::threePartBlock, 190, 2.5799, 190, 2.58},
        {"pemData from 2.58", &LaserFirmware::pemData, 190, 2.5799, 190, 2.58},
        {"testModeCode from 2.58", &LaserFirmware::testModeCode, 190, 2.5799, 190, 2.58},
        {"logger from 2.59", &LaserFirmware::logger, 190, 2.5899, 190, 2.59},
    };
    // Holds the distinct member pointers seen. A flag with both a lower and an upper edge
    // (statusFormatB, crcReply) has two rows but is counted once.
    std::vector<bool LaserFirmware::*> covered;
    for (const auto& row : rows) {
        // Tags every failure in this iteration with the row's name, so a failing edge can be told
        // apart from its sibling row of the same field.
        SCOPED_TRACE(row.name);
        // The record is rebuilt for each point and only the row's flag is read, so a row tests
        // nothing about the other flags.
        EXPECT_FALSE(laserFirmware(static_cast<uint8_t>(row.offVersion), row.offRelease).*
                     row.field);
        EXPECT_TRUE(laserFirmware(static_cast<uint8_t>(row.onVersion), row.onRelease).*row.field);
        // The linear search keeps duplicates out, so the size check below counts fields, not rows.
        if (std::find(covered.begin(), covered.end(), row.field) == covered.end())
            covered.push_back(row.field);
    }
    // Every field has its rows: the record holds nothing but its one-byte flags.
    EXPECT_EQ(covered.size(), sizeof(LaserFirmware));
}

// Same scheme for the dye module, whose profile is one integer. requestedDye has rows on both
// sides, true from 1004 through 1999 and false at 1003 and 2000.
TEST(DyeFirmwareTable, EveryThresholdJustOutsideAndAt) {
    const struct {
        const char* name;
        bool DyeFirmware::*field;
        int off;
        int on;
    } rows[] = {
        {"gridCorrection from 1004", &DyeFirmware::gridCorrection, 1003, 1004},
        {"requestedDye from 1004", &DyeFirmware::requestedDye, 1003, 1004},
        {"requestedDye up to 1999", &DyeFirmware::requestedDye, 2000, 1999},
        {"energyCorrStatus from 1006", &DyeFirmware::energyCorrStatus, 1005, 1006},
        {"tables from 2000", &DyeFirmware::tables, 1999, 2000},
        {"triggerGenerator from 2001", &DyeFirmware::triggerGenerator, 2000, 2001},
        {"widePositions from 2001", &DyeFirmware::widePositions, 2000, 2001},
        {"serialText from 2004", &DyeFirmware::serialText, 2003, 2004},
    };
    std::vector<bool DyeFirmware::*> covered;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The record is built once for the false point and once for the true point of each row.
        EXPECT_FALSE(dyeFirmware(row.off).*row.field);
        EXPECT_TRUE(dyeFirmware(row.on).*row.field);
        if (std::find(covered.begin(), covered.end(), row.field) == covered.end())
            covered.push_back(row.field);
    }
    // The rows name seven distinct fields, so this passes only while DyeFirmware is exactly seven
    // one-byte flags with no padding. A new flag without a row fails here.
    EXPECT_EQ(covered.size(), sizeof(DyeFirmware));
}

}  // namespace
