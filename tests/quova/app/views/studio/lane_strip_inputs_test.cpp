/*
 * Checks the cache that prepares a lane strip request's inputs, the lane list and MusicXML text,
 * in the background. A call for a session returns at once, with nothing until the inputs for its
 * revision are ready, so the tests poll through wait_for. Replaced or invalidated inputs are
 * collected through take_retired, and a recorded failure holds back new work for a short time.
 */
#include "quova/app/views/studio/lane_strip_inputs.h"

#include <gtest/gtest.h>

#include <thread>

#include "quova/source/orvik.h"

namespace quova_app_views_studio {
namespace {

using Clock = std::chrono::steady_clock;

// Gives null when the text does not compile, which the cache would treat as a session without a
// notation model; a test that waits for inputs then fails at its limit.
std::shared_ptr<const orvik_core::model::Score> score_of(std::string_view abc) {
    const auto result =
        quova_source::orvik::SourceCompiler{std::string(abc), 1, quova_source::model::SourceKind::Abc}.compile(
            std::nullopt);
    return result.compiled() ? result.compiled()->orvik_score : nullptr;
}

// Two named voices give two lanes, and the title is there so that a test can show it being left
// out of the lanes' text.
constexpr std::string_view kDuet =
    "X:1\nT:Duet\nM:4/4\nK:C\nV:1 name=\"Flute\"\nCDEF|\nV:2 name=\"Cello\"\nC,D,E,F,|\n";

/// Calls until inputs come back or the limit passes (by default half a minute: the machine may be busy), counting
/// the calls that gave nothing.
std::optional<LaneStripRequestInputs> wait_for(LaneStripRequestInputsCache& cache, const SessionLaneSource& s,
                                               int* empty_calls = nullptr,
                                               std::chrono::seconds limit = std::chrono::seconds(30)) {
    // The steady clock keeps the limit right if the system time is changed. Each poll passes a
    // fresh time, which lets a back-off run out while waiting.
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (auto inputs = cache.for_session(s, Clock::now())) {
            return inputs;
        }
        if (empty_calls) {
            ++*empty_calls;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

TEST(LaneStripInputs, ASessionThatIsNotNativeGetsNothingAndAsksForNothing) {
    LaneStripRequestInputsCache cache;
    const SessionLaneSource session{false, 3, score_of(kDuet)};
    EXPECT_FALSE(cache.for_session(session, Clock::now()));
    // Leaves time for work started by mistake to finish, so that the second call would show its
    // result.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(cache.for_session(session, Clock::now()));
    EXPECT_TRUE(cache.take_retired().empty());
    EXPECT_FALSE(cache.failure());
}

TEST(LaneStripInputs, PreparesLanesAndTextOffTheCallerAndKeepsThemForTheRevision) {
    LaneStripRequestInputsCache cache;
    const SessionLaneSource session{true, 3, score_of(kDuet)};
    EXPECT_FALSE(cache.for_session(session, Clock::now()));  // asked for, not ready
    const auto inputs = wait_for(cache, session);
    ASSERT_TRUE(inputs);
    EXPECT_EQ(inputs->revision, 3u);
    ASSERT_EQ(inputs->lanes->size(), 2u);
    EXPECT_EQ((*inputs->lanes)[0].id, "P1");
    EXPECT_NE(inputs->musicxml->find("<part-list>"), std::string::npos);
    EXPECT_EQ(inputs->musicxml->find("<work-title>"), std::string::npos);  // lanes carry no page header
    const auto again = cache.for_session(session, Clock::now());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->lanes, inputs->lanes);  // the same shared values
    EXPECT_EQ(again->musicxml, inputs->musicxml);
}

TEST(LaneStripInputs, ANewRevisionReplacesTheCachedInputsWhichAreRetired) {
    LaneStripRequestInputsCache cache;
    const auto first = wait_for(cache, {true, 3, score_of(kDuet)});
    ASSERT_TRUE(first);
    (void)cache.take_retired();
    const SessionLaneSource next{true, 4, score_of("X:1\nK:C\nCDEF|\n")};
    // The retired list was emptied just before, so the single entry counted below comes from this
    // change of revision alone.
    const auto second = wait_for(cache, next);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->revision, 4u);
    EXPECT_EQ(second->lanes->size(), 1u);
    EXPECT_EQ(cache.take_retired().size(), 1u);  // the revision-3 inputs
}

TEST(LaneStripInputs, InvalidateForgetsTheDocumentAndRetiresWhatItHeld) {
    LaneStripRequestInputsCache cache;
    const SessionLaneSource session{true, 3, score_of(kDuet)};
    ASSERT_TRUE(wait_for(cache, session));
    (void)cache.take_retired();
    const auto epoch = cache.epoch();
    cache.invalidate();
    EXPECT_EQ(cache.epoch(), epoch + 1);
    // The session and its revision are the same as before, so it is the invalidation that makes
    // the held inputs unusable.
    EXPECT_FALSE(cache.for_session(session, Clock::now()));  // prepared again for the new document
    EXPECT_FALSE(cache.take_retired().empty());
    EXPECT_TRUE(wait_for(cache, session));
}

TEST(LaneStripInputs, ASessionWithoutANotationModelAsksForNothing) {
    LaneStripRequestInputsCache cache;
    const SessionLaneSource session{true, 3, nullptr};
    int empty = 0;
    // Success here means waiting out the whole limit, so this test takes two seconds; the count
    // then shows that the cache really was asked.
    EXPECT_FALSE(wait_for(cache, session, &empty, std::chrono::seconds(2)));
    EXPECT_GT(empty, 0);
    EXPECT_FALSE(cache.failure());
}

TEST(LaneStripInputs, AFailureBacksOffItsKeyFor25Milliseconds) {
    LaneStripRequestInputsCache cache;
    const auto now = Clock::now();
    // The failure is filed under the current epoch and revision 3, the key the session below asks
    // for; under another key it would not hold that session back.
    cache.record_failure(cache.epoch(), 3, "broken", now);
    const SessionLaneSource session{true, 3, score_of(kDuet)};
    // The time is passed in, so 10 ms after the failure is tested without sleeping and lies inside
    // the 25 ms pause whatever the machine's speed.
    EXPECT_FALSE(cache.for_session(session, now + std::chrono::milliseconds(10)));
    ASSERT_TRUE(cache.failure());
    EXPECT_EQ(cache.failure()->message, "broken");  // still backing off: nothing was asked for
    EXPECT_TRUE(wait_for(cache, session));
    // Inputs that arrive clear the failure, so an old message does not outlive the success.
    EXPECT_FALSE(cache.failure());
}

}  // namespace
}  // namespace quova_app_views_studio
