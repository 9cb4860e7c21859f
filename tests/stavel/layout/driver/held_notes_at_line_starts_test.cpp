// Notes a tie holds over a barline where the lines are broken for the page: the held note that opens a line restates
// its accidental, as the player reading that line does not have the note it comes from before them, and the line is
// cast off with the room the sign takes; the same note held within a line shows none.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "stavel/layout/driver/casting_off.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout {
namespace {

using collision::ObjectClass;
using testing::attributes;
using testing::leland;
using testing::note;
using testing::score_of;

LayoutScore laid_out(const stavel_model::score::Score& score, style::SystemMode mode) {
    const style::LayoutStyle style;
    auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score, style, leland(), style.horizontal, {std::nullopt, mode});
    EXPECT_TRUE(layout) << layout.error().message();
    return std::move(*layout);
}

/// The accidentals the scene draws, counted by the measure that owns them.
std::map<std::uint32_t, int> accidentals_by_measure(const LayoutScore& layout) {
    std::map<std::uint32_t, int> counts;
    for (const scene::PlacedObject& object : *layout.scene.objects) {
        if (object.object_class == ObjectClass::Accidental && object.owner.measure) {
            ++counts[*object.owner.measure];
        }
    }
    return counts;
}

/// Bars holding a note altered against the key and tied from the bar before, then two eighths and the altered
/// note struck again and tied into the next bar: enough bars for several lines, so that every line after the first
/// opens on a held note. Every `written` bars the score asks for a new system.
struct HeldBars {
    int fifths = 0;
    std::string held;    ///< the altered pitch
    std::string struck;  ///< the two eighths between
    std::size_t written = 0;
};

std::vector<std::string> held_bars(const HeldBars& bars, std::size_t count) {
    const std::string tie_in = "<notations><tied type=\"stop\"/></notations>";
    const std::string tie_on = "<notations><tied type=\"start\"/></notations>";
    std::vector<std::string> measures;
    for (std::size_t m = 0; m < count; ++m) {
        std::string bar = m == 0 ? attributes("<key><fifths>" + std::to_string(bars.fifths) +
                                              "</fifths></key><time><beats>4</beats><beat-type>4</beat-type></time>"
                                              "<clef><sign>G</sign><line>2</line></clef>") +
                                       note(bars.held, "half", 8)
                                 : note(bars.held, "half", 8, tie_in);
        if (bars.written > 0 && m > 0 && m % bars.written == 0) {
            bar = "<print new-system=\"yes\"/>" + bar;
        }
        bar += bars.struck + note(bars.held, "quarter", 4, m + 1 < count ? tie_on : "");
        measures.push_back(bar);
    }
    return measures;
}

// Lines the layout breaks itself and lines the score breaks: either way the held note that opens a line shows its
// accidental, with room before it for the tie it continues, and within a line it shows none. A D natural in four
// flats with its tie above, an E flat on the bottom line in one flat with its tie below, and a C flat over the top
// line, where the bar number stands over the opening signatures and the tie cannot start after them.
TEST(HeldNotesAtLineStarts, AHeldNoteThatOpensALineRestatesItsAccidentalAndOneWithinALineDoesNot) {
    struct Case {
        std::string name;
        HeldBars bars;
        style::SystemMode mode;
    };
    const std::string c_b_flat = note("C5", "eighth", 2) + note("Bb4", "eighth", 2);
    const std::string f_g = note("F4", "eighth", 2) + note("G4", "eighth", 2);
    const std::string a_b_flat = note("Ab5", "eighth", 2) + note("Bb5", "eighth", 2);
    for (const Case& c :
         {Case{"automatic breaks", {-4, "D5", c_b_flat, 0}, style::SystemMode::paged()},
          Case{"the score's breaks", {-4, "D5", c_b_flat, 5}, style::SystemMode::paged_with_source_breaks()},
          Case{"a tie below", {-1, "Eb4", f_g, 0}, style::SystemMode::paged()},
          Case{"under the bar number", {-4, "Cb6", a_b_flat, 0}, style::SystemMode::paged()}}) {
        SCOPED_TRACE(c.name);
        const LayoutScore layout = laid_out(score_of(held_bars(c.bars, 40)), c.mode);
        ASSERT_GE(layout.systems.size(), 3u);
        const auto counts = accidentals_by_measure(layout);
        std::vector<bool> opens(layout.measures.size(), false);
        for (const LayoutSystem& system : layout.systems) {
            opens[system.first_measure] = true;
        }
        for (std::size_t m = 0; m < layout.measures.size(); ++m) {
            SCOPED_TRACE("measure " + std::to_string(m + 1));
            const auto found = counts.find(static_cast<std::uint32_t>(m));
            // Within a line the held note shows nothing and the one struck after it its accidental; opening a line
            // (and in the first bar, where it is struck) the first note shows it, and the last keeps it.
            EXPECT_EQ(found == counts.end() ? 0 : found->second, 1);
            const scene::PlacedObject* accidental = nullptr;
            for (const scene::PlacedObject& object : *layout.scene.objects) {
                if (object.object_class == ObjectClass::Accidental && object.owner.measure == m) {
                    accidental = &object;
                }
            }
            ASSERT_NE(accidental, nullptr);
            const shape::Bounds& sign = accidental->shapes.shape.bounds();
            const double first_column = layout.measures[m].x + layout.measures[m].segments.front().x;
            if (!opens[m]) {
                EXPECT_GT(sign.max_x, first_column + 0.5) << "the held note within the line shows none";
                continue;
            }
            EXPECT_LT(sign.max_x, first_column + 0.5) << "the held note at the line's start shows it";
            if (m == 0) {
                continue;
            }
            // The tie carried into the line has room to read as one before the note, not a stub by its accidental.
            for (const scene::PlacedObject& object : *layout.scene.objects) {
                if (object.object_class == ObjectClass::Tie && object.owner.system == layout.measures[m].system &&
                    object.shapes.shape.bounds().min_x < sign.min_x) {
                    const shape::Bounds& tie = object.shapes.shape.bounds();
                    EXPECT_GE(tie.max_x - tie.min_x, 0.75) << "the tie reads as one";
                    EXPECT_LT(tie.max_y - tie.min_y, 1.0) << "the tie keeps to its head";
                }
            }
        }
        ASSERT_TRUE(layout.casting_off);
        for (const SystemCastingOff& system : *layout.casting_off) {
            EXPECT_LE(system.minimum_width, system.target_width + 1e-9) << "system " << system.system << " overflows";
        }
    }
}

/// Bars that each open with a start repeat on a note tied from the bar before, then two eighths and the note struck
/// again and tied into the next bar: enough for several lines, every one after the first opening on the repeat and
/// the tie carried into it.
std::vector<std::string> repeated_held_bars(int fifths, const std::string& held, std::size_t count) {
    const std::string start_repeat =
        "<barline location=\"left\"><bar-style>heavy-light</bar-style><repeat direction=\"forward\"/></barline>";
    std::vector<std::string> measures;
    for (std::size_t m = 0; m < count; ++m) {
        std::string bar = m == 0 ? attributes("<key><fifths>" + std::to_string(fifths) +
                                              "</fifths></key><time><beats>4</beats><beat-type>4</beat-type></time>"
                                              "<clef><sign>G</sign><line>2</line></clef>") +
                                       note(held, "half", 8)
                                 : start_repeat + note(held, "half", 8, "<notations><tied type=\"stop\"/></notations>");
        bar += note("D5", "eighth", 2) + note("E5", "eighth", 2) +
               note(held, "quarter", 4, m + 1 < count ? "<notations><tied type=\"start\"/></notations>" : "");
        measures.push_back(bar);
    }
    return measures;
}

// A line that opens with a start repeat on a held note: the tie carried into the line runs from the repeat's dots to
// the note, where the leading space after the dots alone left it a stub of a fifth to two thirds of a space. Above
// the staff and below it, on a line and in a space, under the score's breaks and the layout's.
TEST(HeldNotesAtLineStarts, ATieCarriedIntoALineThatOpensWithARepeatReadsAsATie) {
    struct Case {
        int fifths;
        std::string held;
        bool written_breaks;
    };
    for (const Case& c : {Case{0, "C5", false}, Case{0, "G4", false}, Case{0, "B5", false}, Case{-2, "Eb4", false},
                          Case{0, "C5", true}}) {
        SCOPED_TRACE(c.held + (c.written_breaks ? " at the score's breaks" : ""));
        std::vector<std::string> bars = repeated_held_bars(c.fifths, c.held, 30);
        if (c.written_breaks) {
            for (std::size_t m = 4; m < bars.size(); m += 4) {
                bars[m] = "<print new-system=\"yes\"/>" + bars[m];
            }
        }
        const LayoutScore layout =
            laid_out(score_of(bars),
                     c.written_breaks ? style::SystemMode::paged_with_source_breaks() : style::SystemMode::paged());
        ASSERT_GE(layout.systems.size(), 3u);
        for (const LayoutSystem& system : layout.systems) {
            if (system.first_measure == 0) {
                continue;
            }
            SCOPED_TRACE("line opening at measure " + std::to_string(system.first_measure + 1));
            const LayoutMeasure& opening = layout.measures[system.first_measure];
            const double first_column = opening.x + opening.segments.front().x;
            int carried = 0;
            for (const scene::PlacedObject& object : *layout.scene.objects) {
                const shape::Bounds& tie = object.shapes.shape.bounds();
                if (object.object_class == ObjectClass::Tie && object.owner.system == system.index &&
                    tie.min_x < first_column) {
                    ++carried;
                    EXPECT_GE(tie.max_x - tie.min_x, 0.9) << "the carried tie reads as one";
                }
            }
            EXPECT_EQ(carried, 1);
        }
    }
}

}  // namespace
}  // namespace stavel_layout
