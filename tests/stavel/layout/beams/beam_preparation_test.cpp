// The beam steps of score preparation, on measures read from MusicXML: automatic beams, one stem direction per
// beam group, and beams broken before cross-staff arpeggios.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "measure_fixture.h"
#include "stavel/layout/beams/arpeggio_beam_splits.h"
#include "stavel/layout/beams/beam_inference.h"
#include "stavel/layout/beams/beam_stem_directions.h"

namespace stavel_layout::beams {
namespace {

using beam_testing::backup;
using beam_testing::beams;
using beam_testing::note;
using beam_testing::onset_groups_of;
using beam_testing::rest;
using beam_testing::score_of;
using chords::SimultaneousNoteInput;
using chords::StemDirection;
using prepare::OnsetGroups;

// The inputs of every group in key order, then in input order.
std::vector<const SimultaneousNoteInput*> inputs_of(const OnsetGroups& groups) {
    std::vector<const SimultaneousNoteInput*> result;
    for (const auto& [key, inputs] : groups) {
        for (const auto& input : inputs) {
            result.push_back(&input);
        }
    }
    return result;
}

// Level-1 marks of every note, one letter each as in `beams`, "-" for none.
std::string primary_marks(const OnsetGroups& groups) {
    std::string text;
    for (const auto* input : inputs_of(groups)) {
        const auto found = std::ranges::find(input->note.beams, std::uint8_t{1}, &stavel_model::notation::Beam::number);
        text += found == input->note.beams.end() ? '-' : "bcefk"[static_cast<int>(found->value)];
    }
    return text;
}

// Stem directions: u, d, or "." when left to the chord solver.
std::string stems(const OnsetGroups& groups) {
    std::string text;
    for (const auto* input : inputs_of(groups)) {
        text += !input->stem_direction ? '.' : *input->stem_direction == StemDirection::Up ? 'u' : 'd';
    }
    return text;
}

std::string eighths(std::vector<std::string> pitches, std::string_view marks = "",
                    beam_testing::NoteOptions options = {}) {
    std::string xml;
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        const std::string extra = marks.empty() ? std::string(options.extra) : beams(marks.substr(i, 1));
        beam_testing::NoteOptions each = options;
        each.extra = extra;
        xml += note(pitches[i], "eighth", 2, each);
    }
    return xml;
}

stavel_model::music::TimeSignature time_of(const stavel_model::score::Score& score) {
    for (const auto& event : score.parts.at(0).measures.at(0).events) {
        if (const auto* time = std::get_if<stavel_model::music::TimeSignature>(&event.kind)) {
            return *time;
        }
    }
    ADD_FAILURE() << "no time signature";
    return stavel_model::music::TimeSignature::simple(4, 4);
}

TEST(AutomaticBeamInference, BeamsEighthGroupsIn44And68And34) {
    struct Case {
        std::string time;
        int count;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{{"4/4", 8, "bebebebe"}, {"6/8", 6, "bcebce"}, {"3/4", 6, "bebebe"}}) {
        const auto score = score_of({eighths(std::vector<std::string>(c.count, "G4"))}, c.time);
        auto groups = onset_groups_of(score);
        infer_automatic_beams(groups, time_of(score), {});
        EXPECT_EQ(primary_marks(groups), c.expected) << c.time;
    }
}

stavel_model::music::TimeSignature four_four() {
    return stavel_model::music::TimeSignature::simple(4, 4);
}

TEST(AutomaticBeamInference, RestsAndSyllablesBreakBeamsAndSixteenthsGetPartialBeams) {
    // Beats: eighth and eighth rest; dotted eighth and 16th; 16th, eighth, 16th; two eighths, the second with a
    // verse-1 syllable.
    const auto score = score_of({note("G4") + rest() + note("B4", "eighth", 3, {"<dot/>"}) + note("C5", "16th", 1) +
                                 note("D5", "16th", 1) + note("E5", "eighth", 2) + note("F5", "16th", 1) + note("G4") +
                                 note("A4", "eighth", 2, {"<lyric number=\"1\"><text>la</text></lyric>"})});
    auto groups = onset_groups_of(score);
    infer_automatic_beams(groups, four_four(), {});
    EXPECT_EQ(primary_marks(groups), "-bebce--");
    const auto inputs = inputs_of(groups);
    using stavel_model::notation::BeamMark;
    ASSERT_EQ(inputs[2]->note.beams.size(), 2u);
    EXPECT_EQ(inputs[2]->note.beams[1].value, BeamMark::BackwardHook);
    EXPECT_EQ(inputs[3]->note.beams[1].value, BeamMark::ForwardHook);
    EXPECT_EQ(inputs[4]->note.beams.size(), 1u);
    EXPECT_EQ(inputs[5]->note.beams[1].value, BeamMark::BackwardHook);
}

TEST(AutomaticBeamInference, ALaneWithWrittenBeamsKeepsThemAndOtherVoicesAreStillBeamed) {
    // Voice 1 writes a beam on its last pair only; voice 2 writes none.
    const auto score = score_of(
        {eighths({"E5", "E5", "E5", "E5"}) + eighths({"E5", "E5"}, "be") + note("E5", "quarter", 4) + backup(16) +
         eighths({"C4", "C4", "C4", "C4"}, "", {.voice = 2}) + note("C4", "half", 8, {.voice = 2})});
    auto groups = onset_groups_of(score);
    infer_automatic_beams(groups, four_four(), {});
    std::string voice_one;
    std::string voice_two;
    for (const auto* input : inputs_of(groups)) {
        const char mark = input->note.beams.empty() ? '-' : "bcefk"[static_cast<int>(input->note.beams[0].value)];
        (input->voice == 1 ? voice_one : voice_two) += mark;
    }
    EXPECT_EQ(voice_one, "----be-");
    EXPECT_EQ(voice_two, "bebe-");
}

TEST(AutomaticBeamInference, OnlyTheLowestNoteOfAChordCarriesTheMarksAndGraceNotesTakeNoPart) {
    const auto score =
        score_of({note("E4", "eighth", 0, {.grace = true}) + note("G4") + note("C4", "eighth", 2, {.chord = true}) +
                  note("A4") + note("F4", "half", 8) + note("G4", "quarter", 4)});
    auto groups = onset_groups_of(score);
    infer_automatic_beams(groups, four_four(), {});
    // Key order: the main onset at 0 (G4, C4), the grace onset at 0, then A4.
    EXPECT_EQ(primary_marks(groups), "-b-e--");
}

TEST(BeamStemDirections, TheNoteFarthestFromTheMiddleLineDecides) {
    struct Case {
        std::vector<std::string> pitches;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{{{"C4", "E4", "G4", "C5"}, "uuuu"},
                                           {{"B4", "D5", "F5", "A5"}, "dddd"},
                                           {{"E4", "F5"}, "dd"}}) {  // equally far: down
        const auto score =
            score_of({eighths(c.pitches, std::string("b") + std::string(c.pitches.size() - 2, 'c') + "e")});
        auto groups = onset_groups_of(score);
        normalize_beam_stem_directions(groups, four_four());
        EXPECT_EQ(stems(groups), c.expected);
    }
}

TEST(BeamStemDirections, WrittenStemsThatAgreeDecideAndKeepTheirMarks) {
    const auto down = std::string("<stem>down</stem>");
    const auto up = std::string("<stem>up</stem>");
    auto score = score_of({note("C4", "eighth", 2, {down + beams("b")}) + eighths({"E4", "G4"}, "cc") +
                           note("C5", "eighth", 2, {beams("e")})});
    auto groups = onset_groups_of(score);
    normalize_beam_stem_directions(groups, four_four());
    EXPECT_EQ(stems(groups), "dddd");
    // Written stems that disagree leave the unwritten ones to the staff positions.
    score = score_of({note("C4", "eighth", 2, {down + beams("b")}) + note("E4", "eighth", 2, {up + beams("c")}) +
                      eighths({"G4", "C5"}, "ce")});
    groups = onset_groups_of(score);
    normalize_beam_stem_directions(groups, four_four());
    EXPECT_EQ(stems(groups), "duuu");
}

TEST(BeamStemDirections, AHookFollowsTheNearestPhrase) {
    // Four eighths high on the staff, stems down; then a lone 16th with a forward hook low on the staff.
    const auto score =
        score_of({eighths({"A5", "A5", "A5", "A5"}, "bcce") + note("C4", "16th", 1, {beams("f")}) + rest("16th", 1) +
                  rest("quarter", 4) + note("C4", "16th", 1, {beams("f")}) + rest("16th", 1)});
    auto groups = onset_groups_of(score);
    normalize_beam_stem_directions(groups, four_four());
    // The first hook lies within a beat of the phrase; the last is a whole beat and more away.
    EXPECT_EQ(stems(groups), "ddddd.");
}

TEST(BeamStemDirections, VoicesAndChordsAreDecidedApart) {
    const auto score = score_of({eighths({"D5", "D5"}, "be") + backup(4) + eighths({"F4", "F4"}, "be", {.voice = 2}) +
                                 note("C6", "eighth", 2, {.voice = 2, .chord = true})});
    auto groups = onset_groups_of(score);
    normalize_beam_stem_directions(groups, four_four());
    // Voice 1 (D5) goes down; voice 2 with its chord reaching C6 goes down too, the chord note without marks
    // included; on its own voice 2's F4 would go up.
    std::string voice_two;
    for (const auto* input : inputs_of(groups)) {
        if (input->voice == 2) {
            voice_two += *input->stem_direction == StemDirection::Up ? 'u' : 'd';
        }
    }
    EXPECT_EQ(voice_two, "ddd");
}

std::string arpeggiate(int number) {
    return "<notations><arpeggiate number=\"" + std::to_string(number) + "\"/></notations>";
}

// Four eighths of voice 1 across both staves of a piano part, the `at`th chord arpeggiated across the staves.
stavel_model::score::Score piano_with_arpeggio(std::size_t at, int lower_number = 1, std::string_view marks = "bcce") {
    std::string upper;
    std::string lower;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const std::string arp = i == at ? arpeggiate(1) : "";
        upper += note("E5", "eighth", 2, {beams(marks.substr(i, 1)) + arp});
        const std::string lower_arp = i == at ? arpeggiate(lower_number) : "";
        lower += note("C3", "eighth", 2, {.extra = lower_arp, .voice = 5, .staff = 2});
    }
    return score_of({upper + backup(static_cast<int>(2 * marks.size())) + lower}, "4/4", 2);
}

TEST(ArpeggioBeamSplits, ABeamBreaksBeforeAChordArpeggiatedAcrossStaves) {
    struct Case {
        std::size_t at;
        std::string marks;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{{2, "bcce", "bebe"}, {1, "bce", "-be"}, {1, "be", "--"}}) {
        auto groups = onset_groups_of(piano_with_arpeggio(c.at, 1, c.marks));
        EXPECT_TRUE(split_beams_at_cross_staff_arpeggios(groups));
        std::string upper;
        for (const auto& [key, inputs] : groups) {
            if (key.staff == 0) {
                upper += primary_marks(OnsetGroups{{key, inputs}});
            }
        }
        EXPECT_EQ(upper, c.expected) << c.marks;
    }
    // Arpeggios with different numbers on the two staves are not one arpeggio.
    auto groups = onset_groups_of(piano_with_arpeggio(2, 2));
    EXPECT_FALSE(split_beams_at_cross_staff_arpeggios(groups));
}

TEST(ArpeggioBeamSplits, SecondaryBeamsOfTheArpeggiatedChordSurvive) {
    const std::string upper = note("E5", "eighth", 2, {beams("b")}) +
                              note("E5", "16th", 1, {beams("cb") + arpeggiate(1)}) +
                              note("E5", "16th", 1, {beams("ee")});
    const std::string lower = note("C3", "eighth", 2, {.voice = 5, .staff = 2}) +
                              note("C3", "16th", 1, {.extra = arpeggiate(1), .voice = 5, .staff = 2});
    auto groups = onset_groups_of(score_of({upper + backup(4) + lower}, "4/4", 2));
    EXPECT_TRUE(split_beams_at_cross_staff_arpeggios(groups));
    std::vector<std::size_t> counts;
    std::string first;
    for (const auto& [key, inputs] : groups) {
        if (key.staff == 0) {
            counts.push_back(inputs[0].note.beams.size());
            first += inputs[0].note.beams.empty() ? '-' : "bcefk"[static_cast<int>(inputs[0].note.beams[0].value)];
        }
    }
    EXPECT_EQ(counts, (std::vector<std::size_t>{0, 2, 2}));
    EXPECT_EQ(first, "-be");
}

}  // namespace
}  // namespace stavel_layout::beams
