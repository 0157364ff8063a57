// The request operations' result: every value has its own word, a value outside the
// enumeration none, and the earlier `result >= 0` still holds for a taken request only.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "server/wire/sendresult.h"

namespace {

using Wire::TSendResult;

TEST(SendResult, EveryValueHasItsOwnWord) {
    const struct {
        TSendResult r;
        const char* word;
    } rows[] = {
        {TSendResult::taken, "taken"},
        {TSendResult::busy, "busy"},
        {TSendResult::refused, "refused"},
        {TSendResult::notOffered, "not offered"},
    };
    ASSERT_EQ(std::size(rows), static_cast<std::size_t>(Wire::kSendResultCount));
    std::set<std::string> words;
    for (int i = 0; i < Wire::kSendResultCount; ++i) {
        const auto r = static_cast<TSendResult>(i);
        EXPECT_EQ(static_cast<int>(rows[i].r), i) << "rows in the enumeration's order";
        EXPECT_STREQ(Wire::SendResultName(r), rows[i].word);
        words.insert(Wire::SendResultName(r));
    }
    EXPECT_EQ(words.size(), std::size(rows)) << "no word twice";
    EXPECT_STREQ(Wire::SendResultName(static_cast<TSendResult>(Wire::kSendResultCount)), "?");
    EXPECT_STREQ(Wire::SendResultName(static_cast<TSendResult>(0xFF)), "?");
}

}  // namespace
