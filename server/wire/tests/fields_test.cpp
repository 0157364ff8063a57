// The shared reply field reader: hex fields at offsets and in sequence, singles with their
// markers, length-prefixed and byte texts, and the sticky error with the store rule.
#include "server/wire/fields.h"

#include <array>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace {

using Wire::TFieldReader;

TEST(WireFields, FieldsAtOffsets) {
    // Offsets count characters: byte(1) reads "3F", word(3) reads "12AB", and lng(7) reads the
    // eight characters "0001FFFF".
    TFieldReader r("x3F12AB0001FFFF");
    EXPECT_EQ(r.byte(1), 0x3F);
    EXPECT_EQ(r.word(3), 0x12AB);
    EXPECT_EQ(r.lng(7), 0x0001FFFFu);
    EXPECT_FALSE(r.err);
    EXPECT_EQ(r.at(0), 'x');
    EXPECT_EQ(r.at(99), '\0');
}

TEST(WireFields, ABadFieldIsStickyAndZeroesLaterReads) {
    const struct {
        const char* text;
        const char* why;
    } bad[] = {{"3f", "lower case is no hex digit"},
               {"1g", "no hex digit"},
               {"3", "a pair cut off by the end of the text"},
               {"", "nothing there"}};
    for (const auto& c : bad) {
        TFieldReader r(c.text);
        EXPECT_EQ(r.byte(0), 0) << c.why;
        EXPECT_TRUE(r.err) << c.why;
    }
    // "1g" sets err, so byte(2) gives 0 even though "12" would be a good pair.
    TFieldReader r("1g12");
    EXPECT_EQ(r.byte(0), 0);
    EXPECT_EQ(r.byte(2), 0) << "a valid field after an error still gives 0";
    // Six characters, but a long needs eight.
    TFieldReader past("0001FF");
    EXPECT_EQ(past.lng(0), 0u) << "field running past the text";
    EXPECT_TRUE(past.err);
    // Offset 5 lies past the end of a two-character text.
    TFieldReader beyond("3F");
    EXPECT_EQ(beyond.byte(5), 0);
    EXPECT_TRUE(beyond.err);
}

TEST(WireFields, Singles) {
    const struct {
        const char* text;
        float value;
    } cases[] = {{"7F000000", 9999999.0f},
                 {"FF000000", -9999999.0f},
                 {"3F800000", 1.0f},
                 {"C0490FDB", -3.14159274f},
                 {"00000000", 0.0f}};
    for (const auto& c : cases) {
        TFieldReader r(c.text);
        EXPECT_EQ(r.nextsingle(), c.value) << c.text;
        EXPECT_EQ(r.pos, 8u);
        EXPECT_FALSE(r.err);
    }
    // single(2) reads "3F80000z", and 'z' is not a hex digit.
    TFieldReader r("xx3F80000z");
    EXPECT_EQ(r.single(2), 0.0f);
    EXPECT_TRUE(r.err);
}

TEST(WireFields, SequentialReadsAdvanceByTheirWidth) {
    // Reading starts at 4, after "<@0U". The fields are "0A" at 4, "1234" at 6, "000000FF" at 10
    // and "3F800000" at 18, ending at 26, the text's length, so the next byte runs off the end.
    TFieldReader r("<@0U0A1234000000FF3F800000", 4);
    EXPECT_EQ(r.nextbyte(), 0x0A);
    EXPECT_EQ(r.nextword(), 0x1234);
    EXPECT_EQ(r.nextlong(), 0xFFu);
    EXPECT_EQ(r.nextsingle(), 1.0f);
    EXPECT_EQ(r.pos, 26u);
    EXPECT_FALSE(r.err);
    EXPECT_EQ(r.nextbyte(), 0);
    EXPECT_TRUE(r.err);
}

TEST(WireFields, LengthPrefixedTexts) {
    // The prefix "05" gives five characters, so pos ends at 2 + 5 = 7.
    TFieldReader r("05HELLOrest");
    EXPECT_EQ(r.nexttext(), "HELLO");
    EXPECT_EQ(r.pos, 7u);
    EXPECT_FALSE(r.err);
    TFieldReader empty("00x");
    EXPECT_EQ(empty.nexttext(), "");
    EXPECT_FALSE(empty.err);
    // "20" is hex for 32, one more than the longest text taken.
    const std::string longtext = "20" + std::string(40, 'x');  // the reader keeps a view
    TFieldReader toolong(longtext);
    EXPECT_EQ(toolong.nexttext(), "");
    EXPECT_TRUE(toolong.err) << "32 characters or more";
    // "1F" asks for 31 characters, but only five follow.
    TFieldReader past("1Fshort");
    EXPECT_EQ(past.nexttext(), "");
    EXPECT_TRUE(past.err) << "a text running past the text";
}

TEST(WireFields, RawCharactersStopBeforeTheLastOne) {
    // raw(1, 3) ends just before the CR at index 4. raw(2, 3) would take index 4, the last
    // character.
    TFieldReader r("ABCD\r");
    EXPECT_EQ(r.raw(1, 3), "BCD");
    EXPECT_FALSE(r.err);
    EXPECT_EQ(r.raw(2, 3), "");
    EXPECT_TRUE(r.err) << "running into the CR";
}

TEST(WireFields, ByteTextsEndAtAZeroByteOrAtTheBuffer) {
    std::array<char, 5> out;
    // The pairs "41" and "42" give "AB". The "00" pair ends the text and is consumed, so pos is 6.
    TFieldReader r("414200FF");
    r.nextbytetext(out);
    EXPECT_EQ(std::string(out.data()), "AB");
    EXPECT_EQ(r.pos, 6u);
    // Five characters are offered to a 5-byte buffer, so the fifth is dropped to keep room for the
    // terminator.
    TFieldReader full("4142434445");
    full.nextbytetext(out);
    EXPECT_EQ(std::string(out.data()), "ABCD") << "N-1 characters and the terminator";
    // "41" is kept, then "zz" stops the text and sets err.
    TFieldReader bad("41zz");
    bad.nextbytetext(out);
    EXPECT_EQ(std::string(out.data()), "A");
    EXPECT_TRUE(bad.err);
}

TEST(WireFields, StoreOnlyWhileNoFieldWasBad) {
    std::uint8_t a = 7, b = 7, c = 7;
    std::int16_t w = 0;
    // "01" is stored and "zz" sets err. The good "03" and "FFFE" that follow are then not stored,
    // so b, c and w keep their values.
    TFieldReader r("01zz03FFFE");
    EXPECT_TRUE(r.store(a, r.nextbyte()));
    EXPECT_FALSE(r.store(b, r.nextbyte()));
    EXPECT_FALSE(r.store(c, r.nextbyte())) << "a good field after a bad one is not stored";
    EXPECT_FALSE(r.store(w, r.nextword()));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(c, 7);
    EXPECT_EQ(w, 0);
    // FFFE lands in an int16_t as -2.
    TFieldReader s("FFFE");
    EXPECT_TRUE(s.store(w, s.nextword()));
    EXPECT_EQ(w, -2) << "stored with the field's own type";
}

}  // namespace
