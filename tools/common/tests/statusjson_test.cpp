// The status as JSON: the field names the tools promise, the flags they come from, and text
// from the laser that cannot break the JSON.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "tools/common/statusjson.h"

namespace {

TEST(StatusJson, FieldsFlagsAndEscapedText) {
    tstatusrec s{};
    s.kestran.FLAG1 = mask_online | mask_lason;
    s.kestran.FLAG6 = mask_repetition;
    s.kestran.HVvalue = 61;
    s.kestran.FLAG5 = mask_presslow;
    s.kestran.Version = 190;
    std::memcpy(s.kestran.Release, "a\"b\\c\x01", 6);
    s.anzapp32 = 3;
    const std::string j = StatusJson(s);
    for (const char* field :
         {"{\"online\":true,", "\"line_offline\":false,", "\"mode\":\"repetition\",",
          "\"hv_percent\":61,", "\"faults\":[],\"warnings\":[\"gas pressure low\"]",
          "\"firmware\":{\"version\":190,\"release\":\"a\\\"b\\\\c\\u0001\"",
          "\"server\":{\"version\":\"\",\"clients\":2,", "\"energy_samples\":0,",
          "\"watch_counter\":0,", "\"temperature\":0.0,"}) {
        EXPECT_NE(j.find(field), std::string::npos) << field << " in " << j;
    }
    EXPECT_EQ(j.back(), '}');
    // A line the server finds silent is offline whatever the laser's flag says.
    s.kestran.FLAG8 = mask_offline;
    EXPECT_FALSE(LaserOnline(s));
    EXPECT_NE(StatusJson(s).find("{\"online\":false,\"line_offline\":true,"), std::string::npos);
    s.kestran.FLAG1 = 0;
    EXPECT_STREQ(ModeText(s.kestran), "off");
}

TEST(StatusJson, RealsWithoutJsonNumberBecomeNull) {
    tstatusrec s{};
    s.kestran.HVvaluereal = 18.25f;
    s.kestran.Energyreal = std::numeric_limits<float>::quiet_NaN();
    s.kestran.Temperature = std::numeric_limits<float>::infinity();
    s.kestran.Pressreal = -std::numeric_limits<float>::infinity();
    const std::string j = StatusJson(s);
    for (const char* field :
         {"\"hv\":18.25,", "\"energy\":null,", "\"temperature\":null,", "\"pressure\":null,"})
        EXPECT_NE(j.find(field), std::string::npos) << field << " in " << j;
    EXPECT_EQ(j.find("nan"), std::string::npos) << j;
    EXPECT_EQ(j.find("inf"), std::string::npos) << j;
}

}  // namespace
