#include "stavel/layout/curves/curve_memory.h"

#include <gtest/gtest.h>

#include "curve_scene_fixture.h"

namespace stavel_layout::curves {
namespace {

using collision::ObjectClass;
using stavel_layout::testing::note;
using stavel_layout::testing::score_of;
using testing::CurveSceneFixture;

std::string slur(std::string_view type) {
    return "<notations><slur type=\"" + std::string(type) + "\" number=\"1\"/></notations>";
}

std::string tied(std::string_view type) {
    return "<tie type=\"" + std::string(type) + "\"/><notations><tied type=\"" + std::string(type) + "\"/></notations>";
}

// Two bars, a slur in the first and a tie in the second; `high` is the slur's middle note.
stavel_model::score::Score two_curves(std::string_view high) {
    return score_of({note("E4", "quarter", 4, slur("start")) + note(std::string(high), "quarter", 4) +
                         note("E4", "quarter", 4, slur("stop")) + note("F4", "quarter", 4),
                     note("G4", "half", 8, tied("start")) + note("G4", "half", 8, tied("stop"))});
}

// Every curve of the scene: its key, its box and its paint.
std::vector<std::tuple<scene::ObjectKey, shape::Bounds, std::vector<scene::CubicRibbon>>> curves_of(
    const CurveSceneFixture& fixture) {
    std::vector<std::tuple<scene::ObjectKey, shape::Bounds, std::vector<scene::CubicRibbon>>> out;
    for (const auto& o : fixture.builder.objects()) {
        if (o.object_class != ObjectClass::Tie && o.object_class != ObjectClass::Slur) {
            continue;
        }
        std::vector<scene::CubicRibbon> ribbons;
        for (const auto& p : fixture.builder.paint(o.id)) {
            if (const auto* r = std::get_if<scene::CubicRibbon>(&p.geometry)) {
                ribbons.push_back(*r);
            }
        }
        out.emplace_back(o.key, o.shapes.shape.bounds(), std::move(ribbons));
    }
    return out;
}

// A later pass builds its scene afresh, every shape a new one: the curves it meets on the same ink to the bit are
// taken from what the pass before found, and drawn exactly as a search draws them.
TEST(CurveMemory, ALaterPassOnTheSameInkTakesEveryCurveAsFound) {
    CurveMemory memory;
    memory.open_pass();
    CurveSceneFixture first(two_curves("A5"));
    first.place_curves(&memory);
    EXPECT_EQ(memory.size(), 2u);
    const std::uint64_t first_pass = memory.recalled();

    memory.open_pass();
    CurveSceneFixture second(two_curves("A5"));
    second.place_curves(&memory);
    // Both runs of the second pass take both curves.
    EXPECT_EQ(memory.recalled() - first_pass, 4u);
    EXPECT_EQ(memory.size(), 2u);
    CurveSceneFixture searched(two_curves("A5"));
    searched.place_curves_searched();
    EXPECT_EQ(curves_of(second), curves_of(searched));
    EXPECT_EQ(second.builder.relationships(), searched.builder.relationships());
    EXPECT_EQ(second.builder.diagnostics(), searched.builder.diagnostics());
}

// A note that moves changes the slur's ink and its ends: the slur is searched again, the tie of the other bar is
// still taken as found, and what neither of the last two passes asked for is no longer kept.
TEST(CurveMemory, ACurveWhoseInkChangedIsSearchedAgain) {
    CurveMemory memory;
    memory.open_pass();
    CurveSceneFixture first(two_curves("A5"));
    first.place_curves(&memory);
    const std::uint64_t first_pass = memory.recalled();

    memory.open_pass();
    CurveSceneFixture moved(two_curves("C6"));
    moved.place_curves(&memory);
    // The probe takes the tie alone; the final run takes the tie and the probe's new slur.
    EXPECT_EQ(memory.recalled() - first_pass, 3u);
    EXPECT_EQ(memory.size(), 3u);
    CurveSceneFixture searched(two_curves("C6"));
    searched.place_curves_searched();
    EXPECT_EQ(curves_of(moved), curves_of(searched));

    memory.open_pass();
    EXPECT_EQ(memory.size(), 2u);
    memory.open_pass();
    EXPECT_EQ(memory.size(), 0u);
}

// A slur over notes with their stems down onto a note with a sharp: the sharp stands where the slur would end, so
// the slur is tried again on the ports beside the heads. `sharp` is the last note.
stavel_model::score::Score slur_onto_sharp(std::string_view sharp) {
    return score_of({note("C5", "quarter", 4, slur("start")) + note("D5", "quarter", 4) +
                     note(std::string(sharp), "half", 8, slur("stop"))});
}

CurveSceneFixture with_accidentals(stavel_model::score::Score score) {
    CurveSceneFixture fixture(std::move(score));
    fixture.set_out_accidentals();
    return fixture;
}

// The retry on the ports is a search of its own: a later pass on the same ink takes what it found with the slur,
// and draws the slur as the search does; a sharp a step higher is tried again.
TEST(CurveMemory, ALaterPassTakesTheSlurTriedOnItsPortsAsFound) {
    CurveMemory memory;
    memory.open_pass();
    auto first = with_accidentals(slur_onto_sharp("F#5"));
    ASSERT_EQ(first.of_class(ObjectClass::Accidental).size(), 1u);
    first.place_curves(&memory);
    const std::uint64_t first_pass = memory.recalled();

    memory.open_pass();
    auto second = with_accidentals(slur_onto_sharp("F#5"));
    second.place_curves(&memory);
    // Both runs take the slur's search and its retry.
    EXPECT_EQ(memory.recalled() - first_pass, 4u);
    auto searched = with_accidentals(slur_onto_sharp("F#5"));
    searched.place_curves_searched();
    EXPECT_EQ(curves_of(second), curves_of(searched));
    EXPECT_EQ(second.builder.relationships(), searched.builder.relationships());

    memory.open_pass();
    const std::uint64_t second_pass = memory.recalled();
    auto moved = with_accidentals(slur_onto_sharp("G#5"));
    moved.place_curves(&memory);
    // The final run takes what the probe found on the new ink, the search and the retry.
    EXPECT_EQ(memory.recalled() - second_pass, 2u);
    auto moved_searched = with_accidentals(slur_onto_sharp("G#5"));
    moved_searched.place_curves_searched();
    EXPECT_EQ(curves_of(moved), curves_of(moved_searched));
}

// A slurred bar of quarters with its stems up; with `second_voice`, a whole note of a second voice below sounds
// under the slur's start, which sends the slur above.
stavel_model::score::Score slur_over_voices(bool second_voice) {
    std::string bar = note("E4", "quarter", 4, slur("start")) + note("G4", "quarter", 4) +
                      note("E4", "quarter", 4, slur("stop")) + note("F4", "quarter", 4);
    if (second_voice) {
        bar += stavel_layout::testing::backup(16) + note("C4", "whole", 16, "<voice>2</voice>");
    }
    return score_of({bar});
}

// The middle of the slur's box less the middle of its first note's head: negative above it.
double slur_height_over_first_head(const CurveSceneFixture& fixture) {
    const auto slurs = fixture.of_class(ObjectClass::Slur);
    const auto heads = fixture.of_class(ObjectClass::Notehead);
    EXPECT_EQ(slurs.size(), 1u);
    EXPECT_FALSE(heads.empty());
    if (slurs.empty() || heads.empty()) {
        return 0.0;
    }
    const auto middle = [](const shape::Bounds& b) { return (b.min_y + b.max_y) / 2.0; };
    return middle(slurs.front()->shapes.shape.bounds()) - middle(heads.front()->shapes.shape.bounds());
}

// The side a slur takes from the other voices is asked of the notes the run drew: a run whose notes are not those
// of the runs before takes nothing of what they asked, and shapes its slur as a run of its own does.
TEST(CurveMemory, ARunOverOtherNotesTakesItsSideFromItsOwnNotes) {
    CurveMemory memory;
    memory.open_pass();
    CurveSceneFixture two_voices(slur_over_voices(true));
    two_voices.place_curves(&memory);
    EXPECT_LT(slur_height_over_first_head(two_voices), 0.0);

    memory.open_pass();
    CurveSceneFixture one_voice(slur_over_voices(false));
    one_voice.place_curves(&memory);
    EXPECT_GT(slur_height_over_first_head(one_voice), 0.0);
    CurveSceneFixture searched(slur_over_voices(false));
    searched.place_curves_searched();
    EXPECT_EQ(curves_of(one_voice), curves_of(searched));
}

}  // namespace
}  // namespace stavel_layout::curves
