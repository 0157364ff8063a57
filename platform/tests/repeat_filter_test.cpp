// The repeat filter: a message once, then only when it changes, with the count of what was
// held back at the change and once a period.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/repeat_filter.h"

namespace {

// One input to the filter: a text offered at time ms, or a bare passage of time when text is null.
struct Step {
    const char* text;  // nullptr: only time passes (Tick)
    int64_t ms;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> out;
};

TEST(RepeatFilter, OnceThenOnChangeWithTheCount) {
    // A single held-back repeat is counted with the singular word.
    const std::string r1 = "(the last message repeated 1 more time)";
    // Traced against the rows: repeats are counted from the first held-back one. With repeats
    // starting at 1000, the count is due at 61000 and not at 60999. After a count the tally
    // restarts, so the repeat at 62000 prints nothing.
    const std::vector<Case> cases = {
        {"a single message", {{"A", 0}}, {"A"}},
        {"repeats held back, counted at the change",
         {{"A", 0}, {"A", 50}, {"A", 100}, {"B", 150}},
         {"A", "(the last message repeated 2 more times)", "B"}},
        {"one repeat", {{"A", 0}, {"A", 10}, {"B", 20}}, {"A", r1, "B"}},
        {"alternating messages all pass", {{"A", 0}, {"B", 1}, {"A", 2}}, {"A", "B", "A"}},
        {"no count without repeats", {{"A", 0}, {"B", 70000}}, {"A", "B"}},
        {"the count once a period while repeats go on",
         {{"A", 0}, {"A", 1000}, {"A", 30000}, {"A", 60999}, {"A", 61000}, {"A", 62000}},
         {"A", "(the last message repeated 4 more times)"}},
        {"one period short of the count", {{"A", 0}, {"A", 1000}, {nullptr, 60999}}, {"A"}},
        {"the count from time alone",
         {{"A", 0}, {"A", 1000}, {nullptr, 61000}, {nullptr, 200000}, {"B", 200001}},
         {"A", r1, "B"}},
        {"an empty message is a message", {{"", 0}, {"", 1}, {"x", 2}}, {"", r1, "x"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> out;
        // Each row gets a fresh filter whose sink collects every line the filter lets out.
        TRepeatFilter f([&](std::string_view line) { out.emplace_back(line); });
        for (const Step& s : c.steps) {
            if (s.text)
                f.Offer(s.text, s.ms);
            else
                f.Tick(s.ms);
        }
        EXPECT_EQ(out, c.out) << c.name;
    }
}

TEST(RepeatFilter, ThePeriodIsASetting) {
    std::vector<std::string> out;
    // The second argument sets the period to 1000 ms. The repeat at 500 opens the period, so the
    // count falls due at 1500.
    TRepeatFilter f([&](std::string_view line) { out.emplace_back(line); }, 1000);
    f.Offer("A", 0);
    f.Offer("A", 500);
    f.Offer("A", 1499);
    EXPECT_EQ(out.size(), 1u);
    // Suppressed reports the repeats held back so far, here those at 500 and 1499.
    EXPECT_EQ(f.Suppressed(), 2);
    f.Offer("A", 1500);
    EXPECT_EQ(out.back(), "(the last message repeated 3 more times)");
    // Emitting the count resets the tally to zero.
    EXPECT_EQ(f.Suppressed(), 0);
}

}  // namespace
