// The command line: values, ranges and the fault windows it sets up.
#include "Options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace lasersim {
namespace {

// Splits the line on whitespace behind a program name, which parseOptions gets as argv[0]. The
// words vector owns the strings, so the char pointers stay valid for the call.
bool parse(const std::string& line, Options& o, std::string& error) {
    std::istringstream in(line);
    std::vector<std::string> words = {"lasersim"};
    for (std::string w; in >> w;) words.push_back(w);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    return parseOptions(static_cast<int>(argv.size()), argv.data(), o, error);
}

TEST(LasersimOptions, ValuesAndRanges) {
    struct Row {
        const char* line;
        bool ok;
    };
    const Row rows[] = {
        {"", true},
        {"--profile 178 --dye 1005 --port 59 --baud 0 --seed 9", true},
        {"--profile=188 --dye=2004", true},
        {"--profile 999", false},
        {"--dye 3000", false},  // not a dye firmware: taken as a stray argument
        {"--dye 1003 --dye=2000 --dye 2001", true},
        {"--dye 1004", false},
        {"--dye-trigger-generator", true},
        {"--dye-trigger-generator=1", false},
        {"--dye-trigger-generator on", false},
        {"--port 0", false},
        {"--port 60", false},
        {"--baud -1", false},
        {"--corrupt-rate 1.5", false},
        {"--drop-rate 0.25 --garbage-rate 0 --delay 40", true},
        {"--silent 100", false},
        {"--silent 100:x", false},
        {"--fault interlock --fault pem", true},
        {"--fault door", false},
        {"--log", false},
        {"--help=1", false},
        {"--frobnicate", false},
    };
    // Each row checks the verdict, and also that an error message is set exactly when parsing
    // fails. Note that --dye may repeat and take an optional firmware, while
    // --dye-trigger-generator and --help take no value.
    for (const Row& row : rows) {
        Options o;
        std::string error;
        EXPECT_EQ(parse(row.line, o, error), row.ok) << row.line << ": " << error;
        EXPECT_EQ(error.empty(), row.ok) << row.line;
    }

    Options o;
    std::string error;
    ASSERT_TRUE(
        parse("--profile 183 --dye --silent 100:200 --boot 50:0 --delay 40 "
              "--fault housing --warmup 5",
              o, error));
    // --dye with no firmware picks 2004.
    EXPECT_STREQ(o.line.laser->name, "183");
    EXPECT_STREQ(o.line.dye->name, "2004");
    // --silent 100:200 is in milliseconds: active at 100 ms (100'000 µs) and over by 300 ms.
    EXPECT_TRUE(o.faults.silent.active(100'000));
    EXPECT_FALSE(o.faults.silent.active(300'000));
    EXPECT_TRUE(o.faults.boot.active(1'000'000'000)) << "0: until cleared";
    // The boot window only starts at 50 ms.
    EXPECT_FALSE(o.faults.boot.active(49'999));
    EXPECT_EQ(o.faults.extraDelay, 40'000);
    // --warmup counts seconds: 5 becomes 5'000'000 µs.
    EXPECT_EQ(o.line.warmUp, 5'000'000);
    ASSERT_EQ(o.laserFaults.size(), 1u);
    EXPECT_EQ(o.laserFaults[0], LaserFault::Housing);
    EXPECT_FALSE(o.line.dyeTriggerGenerator);
}

TEST(LasersimOptions, TriggerGeneratorBitImpliesTheDyeModule) {
    struct Row {
        const char* line;
        const char* dye;
    };
    const Row rows[] = {
        {"--dye-trigger-generator", "2004"},
        {"--dye-trigger-generator --dye 2000", "2000"},
        {"--dye 1003 --dye-trigger-generator", "1003"},
    };
    // The option alone brings in dye 2004. A named firmware wins on either side of it, and a
    // LineDevice built from the result has the option bit set.
    for (const Row& row : rows) {
        Options o;
        std::string error;
        ASSERT_TRUE(parse(row.line, o, error)) << row.line << ": " << error;
        EXPECT_TRUE(o.line.dyeTriggerGenerator) << row.line;
        ASSERT_NE(o.line.dye, nullptr) << row.line;
        EXPECT_STREQ(o.line.dye->name, row.dye) << row.line;
        LineDevice line(o.line, nullptr);
        EXPECT_EQ(line.dye()->configuration() & DyeModel::kTriggerGeneratorOption,
                  DyeModel::kTriggerGeneratorOption)
            << row.line;
    }
}

}  // namespace
}  // namespace lasersim
