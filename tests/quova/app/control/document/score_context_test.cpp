// The score context the assistant is told with every request, read from a small hand-made document.
#include <gtest/gtest.h>

#include "quova/app/control/document/score_context.h"

namespace quova_app_control::document {
namespace {

namespace doc = quova_score::document;
namespace chat = quova_llm::chat;
using quova_score::selection::ScoreAnchor;

// Two parts: Flute (one staff, one voice, events 1 and 2) and Piano (two staves, a voice each, event 3).
doc::ScoreDocument two_part_score() {
    doc::ScoreDocument score;
    score.metadata.title = "Reel";
    score.revision = 4;
    // The second tempo mark is there to be ignored: the context must report 96, the first, and not
    // 120.
    score.tempo_marks = {{0, 96}, {3840, 120}};
    score.meter_marks = {{0, 6, 8}};
    score.key_marks = {{0, "D"}};
    // Each event is a rest that differs from the others only in its id, since these tests look
    // events up by id and never by content.
    auto voice = [](std::uint64_t id, std::string name, std::vector<std::uint64_t> events) {
        doc::Voice v{{id}, std::move(name), {}};
        for (auto e : events)
            v.events.push_back({{e}, {1}, 0, 960, quova_score::event::Rest{}});
        return v;
    };
    // Ids grow by a digit or more at each level: part 1, staff 101, voice 1011. No id is shared
    // between levels, so an answer taken from the wrong level shows up as a wrong number.
    score.parts.push_back({{1}, "Flute", "flute", {{{101}, "Flute staff", {}, {voice(1011, "Flute voice", {1, 2})}}}});
    score.parts.push_back(
        {{2},
         "Piano",
         "piano",
         {{{201}, "Right hand", {}, {voice(2011, "RH", {3})}}, {{202}, "Left hand", {}, {voice(2021, "LH", {})}}}});
    return score;
}

TEST(ScoreContext, TheSnapshotTakesTheFirstMarksAndEveryPartAndLeavesAbsentMarksNone) {
    // With neither a selection nor a source text, both of those parts of the context stay empty;
    // the last argument picks the Page view when true and Studio when false.
    auto context = composer_context_from_score_and_source_for_view(two_part_score(), nullptr, true);
    ASSERT_TRUE(context.score);
    EXPECT_EQ(context.score->title, "Reel");
    EXPECT_EQ(context.score->revision, 4u);
    EXPECT_EQ(context.score->tempo_bpm, 96);
    EXPECT_EQ(context.score->meter, "6/8");
    EXPECT_EQ(context.score->key, "D");
    EXPECT_EQ(context.score->parts, (std::vector<std::string>{"Flute", "Piano"}));
    EXPECT_FALSE(context.selection);
    EXPECT_FALSE(context.source);
    EXPECT_EQ(context.view, chat::ContextView::Page);

    // A document without marks still yields a score context, but tempo, meter and key are absent
    // rather than filled with defaults such as 120 or 4/4.
    doc::ScoreDocument bare;
    auto plain = composer_context_from_score_and_source_for_view(bare, nullptr, false);
    EXPECT_FALSE(plain.score->tempo_bpm);
    EXPECT_FALSE(plain.score->meter);
    EXPECT_FALSE(plain.score->key);
    EXPECT_EQ(plain.view, chat::ContextView::Studio);
}

// One selection and what it should resolve to. An empty optional means the field must be absent,
// not that it goes unchecked, and anchors is the expected number of selection anchors.
struct SelectionCase {
    const char* name;
    Selection selection;
    std::optional<std::uint64_t> part, staff, voice;
    std::optional<std::string> part_name, staff_name, voice_name;
    std::vector<std::uint64_t> measures, events;
    std::size_t anchors;
};

TEST(ScoreContext, ASelectionIsResolvedToItsPartStaffAndVoice) {
    // Event 3 is traced upward to voice 2011, staff 201 and part 2. Measures 2, 5, 2, 5 collapse
    // to 2 and 5, leaving two anchors. With the whole score as main anchor, the extra anchor for
    // staff 202 still supplies the staff and its part, but no voice, even though that staff has
    // just one. Part 9 does not exist: its id is passed on while its name stays empty.
    const std::vector<SelectionCase> cases = {
        {"one event", {ScoreAnchor::event({3}), {}, 1920, 480}, 2, 201, 2011, "Piano", "Right hand", "RH", {}, {3}, 0},
        {"repeated measure anchors",
         {ScoreAnchor::measure({2}),
          {ScoreAnchor::measure({5}), ScoreAnchor::measure({2}), ScoreAnchor::measure({5})},
          0,
          0},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {2, 5},
         {},
         2},
        {"a staff anchor",
         {ScoreAnchor::score(1), {ScoreAnchor::staff({202})}, 0, 0},
         2,
         202,
         std::nullopt,
         "Piano",
         "Left hand",
         std::nullopt,
         {},
         {},
         1},
        {"a voice",
         {ScoreAnchor::voice({1011}), {}, 0, 0},
         1,
         101,
         1011,
         "Flute",
         "Flute staff",
         "Flute voice",
         {},
         {},
         0},
        {"an id that names nothing",
         {ScoreAnchor::part({9}), {}, 0, 0},
         9,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {},
         {},
         0},
    };
    const auto score = two_part_score();
    for (const auto& c : cases) {
        // Names the case in every failure message, since all of them run through the same
        // expectations.
        SCOPED_TRACE(c.name);
        auto context = composer_context_from_score_and_source_for_view(score, &c.selection, false);
        // Stops before the dereference below if no selection was produced.
        ASSERT_TRUE(context.selection);
        const auto& s = *context.selection;
        EXPECT_EQ(s.selected_part_id, c.part);
        EXPECT_EQ(s.selected_staff_id, c.staff);
        EXPECT_EQ(s.selected_voice_id, c.voice);
        EXPECT_EQ(s.selected_part, c.part_name);
        EXPECT_EQ(s.selected_staff, c.staff_name);
        EXPECT_EQ(s.selected_voice, c.voice_name);
        EXPECT_EQ(s.selected_measures, c.measures);
        EXPECT_EQ(s.selected_events, c.events);
        EXPECT_EQ(s.selection_anchors.size(), c.anchors);
    }
}

TEST(ScoreContext, TheExcerptIsTheSelectionsTickRange) {
    // The range comes from the selection's own start and length: 1920 + 480 gives the end, 2400.
    Selection selection{ScoreAnchor::event({1}), {}, 1920, 480};
    auto context = composer_context_from_score_and_source_for_view(two_part_score(), &selection, false);
    EXPECT_EQ(context.selection->excerpt, "ticks:1920..2400");
    ASSERT_TRUE(context.selection->selection_scope);
    // The scope's kind follows the main anchor, which is an event here.
    EXPECT_EQ(context.selection->selection_scope->kind, chat::SelectionKind::Event);
}

TEST(ScoreContext, ASourceTextIsDescribedWithWhatItsCheckFound) {
    const std::string text = "X:1\nK:C\nC|\n";
    // A failed check that carries no detail, which makes the context fall back to a general
    // message.
    const SourceCheck broken{false, std::nullopt};
    // The same text is described twice. Without a check its validity is unknown, not assumed good;
    // with the failed check it is invalid. The verdict therefore comes from the check passed in
    // and not from reading the text again.
    auto unknown = composer_context_from_score_and_source_for_view(two_part_score(), nullptr, false, &text);
    auto invalid = composer_context_from_score_and_source_for_view(two_part_score(), nullptr, false, &text, &broken);
    ASSERT_TRUE(unknown.source && invalid.source);
    EXPECT_EQ(unknown.source->dialect, "abc");
    EXPECT_TRUE(std::holds_alternative<chat::SourceValidUnknown>(unknown.source->validity));
    EXPECT_EQ(std::get<chat::SourceInvalid>(invalid.source->validity).message, "ABC source is invalid");
}

}  // namespace
}  // namespace quova_app_control::document
