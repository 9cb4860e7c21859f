/*
 * Checks three small pieces that turn settings and results into values or text: the choice of
 * reply language, the local mock teacher and the wording of change outcomes. The mock teacher's
 * response goes through the same state events as other replies and ends as a pending change. The
 * remaining functions are called directly and compared with exact strings.
 */
#include "quova/app/assistant/reply_language.h"

#include <gtest/gtest.h>

#include "quova/app/assistant/mock_teacher.h"
#include "quova/app/assistant/outcome_text.h"
#include "quova/app/assistant/state.h"

namespace {

using namespace quova_app_assistant;
using quova_llm::chat::ReplyAlways;
using quova_llm::chat::ReplyMatchMessage;
using quova_llm::config::ReplyLanguageSetting;

// Flattens either kind of language choice into one string, so that a table row can hold the
// expected kind and its language together.
std::string described(const quova_llm::chat::ReplyLanguage& language) {
    if (const auto* always = std::get_if<ReplyAlways>(&language)) {
        return "always " + always->language;
    }
    return "match, else " + std::get<ReplyMatchMessage>(language).fallback;
}

TEST(ReplyLanguage, FollowsTheSettingOrTheInterface) {
    struct Case {
        ReplyLanguageSetting setting;
        bool spanish;
        std::string expected;
    };
    // `spanish` is the interface language. It is the fallback when replies match the message and
    // the answer when they match the interface; a setting that names a language ignores it, so
    // English stays English in a Spanish interface.
    const Case cases[] = {
        {ReplyLanguageSetting::MatchMessage, false, "match, else English"},
        {ReplyLanguageSetting::MatchMessage, true, "match, else Spanish (español)"},
        {ReplyLanguageSetting::Spanish, false, "always Spanish (español)"},
        {ReplyLanguageSetting::English, true, "always English"},
        {ReplyLanguageSetting::MatchUi, true, "always Spanish (español)"},
        {ReplyLanguageSetting::MatchUi, false, "always English"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(described(reply_language(c.setting, c.spanish)), c.expected);
    }
}

TEST(MockTeacher, ProposesTheWholeSourceAsAPendingChange) {
    VovidarState state;
    state.apply_event(event::TeacherReply{mock_teacher_response_for_source_revision(9, "X:1\nK:C\nC|\n")});
    ASSERT_TRUE(state.pending_change);
    EXPECT_EQ(state.pending_change->text, "X:1\nK:C\nC|\n");
    // The revision passed to the mock must arrive unchanged as the one the change expects.
    EXPECT_EQ(state.pending_change->expected_source_revision, 9U);
    EXPECT_EQ(state.pending_change->rationale, "Deterministic local proposal for the native editing loop.");
    ASSERT_TRUE(state.teacher);
    EXPECT_EQ(state.teacher->summary, "Try a clearer answer in the source.");
    EXPECT_EQ(state.teacher->observations.at(0).tags, std::vector<std::string>{"voice leading"});
}

TEST(MockTeacher, RevisesOnlyTheDemonstrationTitleLine) {
    // The title must fill the whole line, so "Keepers" is left alone. The suffix goes before a
    // carriage return, keeping the line ending, and a last line without a newline is matched too.
    EXPECT_EQ(mock_teacher_source("X:1\nT:The Lantern Keeper\r\nT:The Lantern Keepers\nK:C\nT:The Lantern Keeper"),
              "X:1\nT:The Lantern Keeper (revised)\r\nT:The Lantern Keepers\nK:C\nT:The Lantern Keeper (revised)");
    // Without that title the source comes back as it was.
    EXPECT_EQ(mock_teacher_source("X:1\nK:C\nC|\n"), "X:1\nK:C\nC|\n");
}

}  // namespace

namespace {

TEST(OutcomeText, NamesWhatBecameOfTheChange) {
    using namespace quova_app_assistant;
    EXPECT_EQ(display_text(outcome::Applied{12}), "Applied to the score (r12)");
    EXPECT_EQ(display_text(outcome::RolledBack{3}), "Applied (r3), then rolled back");
    // The reason decides what happens to the detail: a compile failure shows it in brackets, a
    // stale score replaces it with fixed advice, so "hidden" does not appear, and other reasons
    // show it as it is.
    EXPECT_EQ(display_text(outcome::NotApplied{"bar 4", NotAppliedReason::Compile}),
              "Not applied: the edited ABC did not compile (bar 4)");
    EXPECT_EQ(display_text(outcome::NotApplied{"hidden", NotAppliedReason::Stale}),
              "Not applied: the score changed after Vovidar read it — ask again");
    EXPECT_EQ(display_text(outcome::NotApplied{"busy", NotAppliedReason::Other}), "Not applied: busy");
    EXPECT_EQ(display_text(outcome::Waiting{true}), "Waiting: the edits apply when the audio engine is ready");
}

}  // namespace
