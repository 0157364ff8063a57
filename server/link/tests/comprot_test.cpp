// Traffic log model: line assembly, the 151-line cap, the character conversion.
#include <gtest/gtest.h>

#include <string>

#include "server/link/comprot.h"

TEST(Comprot, ConvertsControlCharactersToLetters) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"#!@S\r", "#!@Sm"},         {"\n\x06\x02\x1b", "jfb{"},
        {std::string(1, '\0'), "`"}, {"\xC1\x8D", "Am"},  // bit 7 is dropped first
        {"\x7F ~", "\x7F ~"},
    };
    // Each byte is checked on its own: a control character gets 0x60 added, so \r (0x0D) becomes m
    // (0x6D) and \x1b becomes {; 0xC1 first loses bit 7 to 0x41, A; 0x7F, space and ~ pass
    // unchanged.
    for (const auto& c : cases) {
        std::string out;
        TComprot::Convert(c.in, out);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(Comprot, RequestAndReplyMakeOneLineWrittenWhenTheNextStarts) {
    TComprot log;
    log.SetEnabled(true);
    log.add("LAS_GetStatus : #!@S\r :==: ");
    log.append("<@!S12\r");
    EXPECT_EQ(log.LineCount(), 0u);
    // Nothing reaches the lines until update: add opens the pending line and append extends it,
    // and both parts come out converted in one line.
    log.update();
    ASSERT_EQ(log.LineCount(), 1u);
    EXPECT_EQ(log.Line(0), "LAS_GetStatus : #!@Sm :==: <@!S12m");
    log.add("next");  // the unanswered request stays pending
    EXPECT_EQ(log.LineCount(), 1u);
    EXPECT_EQ(log.Pending(), "next");
    log.update();
    log.update();  // nothing assembled: no empty line
    EXPECT_EQ(log.LineCount(), 2u);
}

TEST(Comprot, DisabledLogCollectsNothingButKeepsItsLines) {
    TComprot log;
    log.add("x");
    log.update();
    EXPECT_EQ(log.LineCount(), 0u);
    log.SetEnabled(true);
    log.add("kept");
    log.update();
    log.SetEnabled(false);
    // Once disabled, the log takes nothing new, yet the line written while it was enabled stays.
    log.addString("dropped");
    log.update();
    ASSERT_EQ(log.LineCount(), 1u);
    EXPECT_EQ(log.Line(0), "kept");
}

TEST(Comprot, TheOldestLineGivesWayAfter151) {
    TComprot log;
    log.SetEnabled(true);
    for (int i = 1; i <= 152; ++i) log.addString("line " + std::to_string(i));
    log.update();
    ASSERT_EQ(log.LineCount(), 151u);
    EXPECT_EQ(log.Line(0), "line 2");
    EXPECT_EQ(log.Line(150), "line 152");
    log.clear();
    EXPECT_EQ(log.LineCount(), 0u);
}
