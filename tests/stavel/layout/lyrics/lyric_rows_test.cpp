// Lyric rows: every verse of a staff moves as one row, level across the system and clear of the ink above it.
#include "stavel/layout/lyrics/lyric_rows.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::lyrics {
namespace {

using collision::ObjectClass;
using stavel_model::identity::ComponentKind;
using testing::leland;
using testing::note;
using testing::score_of;

std::string lyric(std::string_view text, int number = 1) {
    return "<lyric number=\"" + std::to_string(number) + "\"><syllabic>single</syllabic><text>" + std::string(text) +
           "</text></lyric>";
}

std::string sung(std::string_view pitch, std::string_view first, std::string_view second) {
    return note(pitch, "quarter", 4, lyric(first, 1) + lyric(second, 2));
}

const scene::Attachment* baseline(const scene::PlacedObject& object) {
    for (const auto& a : *object.attachments) {
        if (a.role == scene::AnchorRole::Reference) {
            return &a;
        }
    }
    return nullptr;
}

TEST(LyricRows, VersesStayLevelAcrossASystemAndClearTheLowestNote) {
    // A low note with ledger lines under one syllable pushes the whole row down, both verses together.
    const auto score = score_of(std::vector<std::string>{
        sung("C5", "one", "uno") + sung("A3", "two", "dos") + sung("C5", "three", "tres") + sung("D5", "four", "cua"),
        sung("C5", "five", "cin") + sung("C5", "six", "seis") + sung("C5", "sev", "sie") + sung("C5", "eight", "och")});
    const style::LayoutStyle style;
    const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score, style, leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    ASSERT_TRUE(layout) << layout.error().message();
    std::map<std::uint8_t, std::set<double>> baselines;  // by verse: the ordinal's high half is the lyric index
    std::vector<shape::Bounds> notes;
    std::vector<shape::Bounds> syllables;
    for (const scene::PlacedObject& object : *layout->scene.objects) {
        const auto* source = object.key.source_id();
        if (object.object_class == ObjectClass::Notehead || object.object_class == ObjectClass::LedgerLine ||
            object.object_class == ObjectClass::Stem) {
            notes.push_back(object.shapes.shape.bounds());
        }
        if (object.object_class == ObjectClass::Lyric && source != nullptr &&
            source->component.kind() == ComponentKind::LyricText) {
            baselines[static_cast<std::uint8_t>(source->ordinal >> 32)].insert(baseline(object)->point.y);
            syllables.push_back(object.shapes.shape.bounds());
        }
    }
    // Each syllable keeps a staff space from the notes above it, within a staff line's thickness.
    for (const shape::Bounds& syllable : syllables) {
        for (const shape::Bounds& ink : notes) {
            if (ink.min_x <= syllable.max_x && syllable.min_x <= ink.max_x) {
                EXPECT_GE(syllable.min_y - ink.max_y, 1.0 - 0.11);
            }
        }
    }
    ASSERT_EQ(baselines.size(), 2u);
    EXPECT_EQ(baselines[0].size(), 1u);
    EXPECT_EQ(baselines[1].size(), 1u);
    EXPECT_GT(*baselines[1].begin(), *baselines[0].begin());
    // The placed lyric elements follow their rows, measured from the staff's top line.
    const double top = layout->staff_placements.front().staff_lane_y;
    for (const auto& element : *layout->scene.placed_elements) {
        if (const auto* placed = std::get_if<placed::kind::Lyric>(&element.kind); placed && placed->verse == 1) {
            EXPECT_NEAR(element.y, *baselines[0].begin() - top, 1e-6) << placed->text;
        }
    }
}

TEST(LyricRows, AnArticulationUnderASungNoteStaysByItAndTheVersesGoBelowIt) {
    // Before the rows are levelled, the first verse lies where the marks under the note go; the marks must not be
    // pushed down past all three verses.
    const std::string marks =
        "<notations><articulations><accent placement=\"below\"/><tenuto placement=\"below\"/></articulations>"
        "</notations>";
    const auto score =
        score_of(std::vector<std::string>{note("G4", "half", 8, marks + lyric("a", 1) + lyric("b", 2) + lyric("c", 3)) +
                                          note("G4", "half", 8, lyric("d", 1) + lyric("e", 2) + lyric("f", 3))});
    const style::LayoutStyle style;
    const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score, style, leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    ASSERT_TRUE(layout) << layout.error().message();
    std::optional<shape::Bounds> head;
    shape::Bounds marks_box{0, 1e9, 0, -1e9};
    double highest_syllable = 1e9;
    for (const scene::PlacedObject& object : *layout->scene.objects) {
        const shape::Bounds box = object.shapes.shape.bounds();
        if (object.object_class == ObjectClass::Notehead && !head) {
            head = box;
        } else if (object.object_class == ObjectClass::Articulation) {
            marks_box.min_y = std::min(marks_box.min_y, box.min_y);
            marks_box.max_y = std::max(marks_box.max_y, box.max_y);
        } else if (object.object_class == ObjectClass::Lyric) {
            highest_syllable = std::min(highest_syllable, box.min_y);
        }
    }
    ASSERT_TRUE(head);
    ASSERT_LT(marks_box.min_y, marks_box.max_y);
    EXPECT_GT(marks_box.min_y, head->max_y);
    EXPECT_LT(marks_box.min_y - head->max_y, 1.5);
    EXPECT_GT(highest_syllable, marks_box.max_y);
}

TEST(LyricRows, FiguresOverTheVersesKeepTheirOrderAndTheVersesGoBelowThem) {
    // Figures under a note whose stem hangs below the staff, or a tall stack of them, reach where the first verse
    // lies before the rows are levelled: each figure moved off it by itself went onto or past the figures of its
    // own stack.
    struct Case {
        std::string_view stem;
        std::vector<std::string_view> figures;
    };
    for (const Case& c : {Case{"down", {"6", "4"}}, Case{"up", {"7", "6", "4", "2"}}}) {
        std::string figures = "<figured-bass>";
        for (const std::string_view figure : c.figures) {
            figures += "<figure><figure-number>" + std::string(figure) + "</figure-number></figure>";
        }
        figures += "</figured-bass>";
        const auto score = score_of(std::vector<std::string>{
            sung("E4", "Sing", "Ah") + sung("F4", "a", "so") + sung("G4", "long", "the") + figures +
            note("B4", "quarter", 4, "<stem>" + std::string(c.stem) + "</stem>" + lyric("song", 1) + lyric("sun", 2))});
        const style::LayoutStyle style;
        const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
            score, style, leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
        ASSERT_TRUE(layout) << layout.error().message();
        std::map<std::uint64_t, shape::Bounds> stack;  // by the figure's place in its stack
        double highest_syllable = 1e9;
        for (const scene::PlacedObject& object : *layout->scene.objects) {
            const auto* source = object.key.source_id();
            if (source != nullptr && source->component.kind() == ComponentKind::FiguredBass) {
                stack.emplace(source->ordinal, object.shapes.shape.bounds());
            } else if (object.object_class == ObjectClass::Lyric) {
                highest_syllable = std::min(highest_syllable, object.shapes.shape.bounds().min_y);
            }
        }
        ASSERT_EQ(stack.size(), c.figures.size()) << c.stem;
        for (std::size_t i = 1; i < c.figures.size(); ++i) {
            EXPECT_GE(stack[i].min_y, stack[i - 1].max_y)
                << c.stem << ": " << c.figures[i] << " under " << c.figures[i - 1];
        }
        EXPECT_GT(highest_syllable, stack[c.figures.size() - 1].max_y) << c.stem;
    }
}

TEST(LyricRows, OnlyLyricsHangingBelowTheStaffForceSlursAbove) {
    const auto score = score_of(std::vector<std::string>{note("C5", "whole", 16, lyric("low"))});
    lanes::LayoutLane lane;
    lane.staff_offsets = {0.0};
    const std::vector<lanes::LayoutLane> lanes{lane};
    EXPECT_EQ(lyric_below_lane_keys(score, lanes, 4.0), (std::set<LyricLaneKey>{{0, 0, 1}}));
    auto above = score;
    std::get<stavel_model::score::Note>(above.parts[0].measures[0].events[0].kind).lyrics[0].position.default_y = 2.0;
    EXPECT_TRUE(lyric_below_lane_keys(above, lanes, 4.0).empty());
    // The same height under a staff of two lines, a space high, is a space under its bottom line.
    auto two_lines = lanes;
    two_lines[0].staff_heights = {1.0};
    EXPECT_EQ(lyric_below_lane_keys(above, two_lines, 4.0), (std::set<LyricLaneKey>{{0, 0, 1}}));
}

}  // namespace
}  // namespace stavel_layout::lyrics
