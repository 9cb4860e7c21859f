// Score preparation on a few bars of MusicXML with the embedded font.
#include "stavel/layout/prepare/prepare_score.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "../beams/measure_fixture.h"
#include "../support/score_fixture.h"
#include "stavel/layout/attributes/time_signatures.h"
#include "stavel/layout/notation/arpeggios.h"

namespace stavel_layout::prepare {
namespace {

using beam_testing::leland;
using beam_testing::note;
using beam_testing::rest;
using beam_testing::score_of;
using collision::ObjectClass;

PreparedScore prepared_of(const stavel_model::score::Score& score, const style::LayoutStyle& style = {}) {
    const auto attributes = attributes::AttrMaps::build(score);
    const auto times = attributes::effective_time_signatures(score, score.measure_count());
    return prepare_score({score, score.measure_count(), attributes, times, style, leland()});
}

std::size_t count_of(const PreparedScore& prepared, ObjectClass object_class) {
    std::size_t count = 0;
    for (const auto& column : prepared.grid_shapes) {
        count += static_cast<std::size_t>(
            std::ranges::count(column, object_class, &spacing::PreparedGridShape::object_class));
    }
    return count;
}

TEST(PrepareScore, GatherNotesOfOneStaffAndPositionIntoOneOnsetAcrossVoices) {
    const auto prepared =
        prepared_of(score_of({note("E5", "half", 8) + note("G5", "half", 8) + beam_testing::backup(16) +
                                  note("C4", "half", 8, {.voice = 2}) + note("D4", "half", 8, {.voice = 2}),
                              note("C5", "whole", 16)}));
    ASSERT_EQ(prepared.onsets.size(), 3u);
    EXPECT_EQ(prepared.onsets[0].inputs->size(), 2u);
    EXPECT_EQ(prepared.onsets[0].position, Ratio());
    EXPECT_EQ(prepared.onsets[2].measure, 1u);
    // One stem direction per voice and onset; the upper voice's stems up, the lower's down.
    EXPECT_EQ(prepared.stem_directions.size(), 5u);
    EXPECT_EQ(prepared.stem_directions.at({0, 0, 0, 1, Ratio(), false}), chords::StemDirection::Up);
    EXPECT_EQ(prepared.stem_directions.at({0, 0, 0, 2, Ratio(), false}), chords::StemDirection::Down);
    EXPECT_EQ(prepared.lyric_anchors.size(), 5u);
    EXPECT_EQ(prepared.grid_shapes.size(), 2u);
    EXPECT_TRUE(prepared.curve_plan.is_empty());
    // Grid shapes in time order, noteheads before stems at one time.
    const auto& column = prepared.grid_shapes[0];
    EXPECT_TRUE(std::ranges::is_sorted(column, [](const auto& a, const auto& b) {
        return std::tie(a.time, a.object_class) < std::tie(b.time, b.object_class);
    }));
}

TEST(PrepareScore, GraceOnsetsStandRightToLeftBeforeTheirNote) {
    style::LayoutStyle style;
    style.segment_padding = 0.1;  // below the least gap between grace onsets
    const auto prepared = prepared_of(score_of({note("D5", "eighth", 0, {.grace = true}) +
                                                note("E5", "eighth", 0, {.grace = true}) + note("C5", "whole", 16)}),
                                      style);
    ASSERT_EQ(prepared.onsets.size(), 3u);
    std::vector<const PreparedOnset*> graces;
    for (const auto& onset : prepared.onsets) {
        if (onset.x_offset < 0.0) {
            graces.push_back(&onset);
        }
    }
    ASSERT_EQ(graces.size(), 2u);
    const PreparedOnset& first = *graces[0];
    const PreparedOnset& second = *graces[1];
    EXPECT_LT(first.inputs->front().source.event, second.inputs->front().source.event);
    EXPECT_DOUBLE_EQ(second.x_offset, -0.1 - second.solved->right_extent);
    EXPECT_DOUBLE_EQ(first.x_offset, second.x_offset - second.solved->left_extent - 0.15 - first.solved->right_extent);
    // A grace onset alone at its position is spaced as a quarter, and its ink does not govern the column.
    for (const auto& shape : prepared.grid_shapes[0]) {
        if (shape.object_class == ObjectClass::Notehead && shape.shape.bounds().max_x < 0.0) {
            EXPECT_EQ(shape.duration, Ratio(1, 1));  // the whole note shares the position
            EXPECT_FALSE(shape.has_duration);
        }
    }
}

TEST(PrepareScore, AGraceNoteStandsClearOfTheSignOfItsNote) {
    // The flag of a grace eighth before a flattened note hung into the flat: the grace kept its distance from the
    // note's head, and the sign stands before the head.
    const style::LayoutStyle style;
    const auto prepared = prepared_of(
        score_of({note("A5", "eighth", 0, {.grace = true}) + note("Gb5", "half", 12, {.extra = "<dot/>"})}), style);
    double grace_right = -std::numeric_limits<double>::infinity();
    double sign_left = std::numeric_limits<double>::infinity();
    for (const auto& shape : prepared.grid_shapes[0]) {
        if (shape.grace) {
            grace_right = std::max(grace_right, shape.shape.bounds().max_x);
        } else if (shape.object_class == ObjectClass::Accidental) {
            sign_left = std::min(sign_left, shape.shape.bounds().min_x);
        }
    }
    ASSERT_LT(sign_left, 0.0) << "the flat is drawn before its head";
    EXPECT_NEAR(sign_left - grace_right, style.segment_padding, 1e-9);
}

TEST(PrepareScore, GracesThatEndAVoicesMeasureStandAfterItsLastNote) {
    // A trill's closing notes: written after the last note of the measure, they end it, so they stand in its column
    // after its ink, left to right; graces before a note still lead to it.
    const style::LayoutStyle style;
    const auto grace = [](const char* pitch) { return note(pitch, "16th", 0, {.grace = true}); };
    const auto prepared = prepared_of(
        score_of({note("E5", "half", 12, {.extra = "<dot/>"}) + grace("F5") + note("E5", "quarter", 4) + grace("D5") +
                  grace("E5") + beam_testing::backup(16) + note("C4", "whole", 16, {.voice = 2})}),
        style);
    std::vector<const PreparedOnset*> graces;
    const PreparedOnset* last = nullptr;
    for (const auto& onset : prepared.onsets) {
        if (stavel_model::score::is_grace(onset.inputs->front().note.kind)) {
            graces.push_back(&onset);
        } else if (onset.position == Ratio(3, 4)) {
            last = &onset;
        }
    }
    ASSERT_EQ(graces.size(), 3u);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(graces[0]->position, Ratio(3, 4));
    EXPECT_LT(graces[0]->x_offset, 0.0) << "the F leads to the E after it";
    for (const PreparedOnset* closing : {graces[1], graces[2]}) {
        EXPECT_EQ(closing->position, Ratio(3, 4)) << "in the column of the E they end";
    }
    EXPECT_DOUBLE_EQ(graces[1]->x_offset,
                     last->solved->right_extent + style.segment_padding + graces[1]->solved->left_extent);
    EXPECT_DOUBLE_EQ(graces[2]->x_offset, graces[1]->x_offset + graces[1]->solved->right_extent +
                                              style.segment_padding + graces[2]->solved->left_extent);
    // No column is left at the measure's end.
    for (const auto& shape : prepared.grid_shapes[0]) {
        EXPECT_LT(shape.time, Ratio(1, 1));
    }
}

TEST(PrepareScore, GraceNotesWithoutAWrittenStemStemUpInASingleVoice) {
    // High graces, slashed, single and beamed, that the pitch rule would stem down; a written stem still holds.
    const beam_testing::NoteOptions written{.extra = "<stem>down</stem>", .grace = true};
    const auto prepared = prepared_of(score_of(
        {"<note><grace slash=\"yes\"/><pitch><step>D</step><octave>6</octave></pitch><type>eighth</type></note>" +
         note("C5", "quarter", 4) + note("A5", "16th", 0, {.extra = "<beam number=\"1\">begin</beam>", .grace = true}) +
         note("G5", "16th", 0, {.extra = "<beam number=\"1\">end</beam>", .grace = true}) + note("F5", "quarter", 4) +
         note("B5", "eighth", 0, written) + note("E5", "half", 8)}));
    std::vector<chords::StemDirection> graces;
    for (const auto& [key, direction] : prepared.stem_directions) {
        if (key.grace) {
            graces.push_back(direction);
        }
    }
    using enum chords::StemDirection;
    // One direction per grace position: the slashed D6, the beamed pair, the B5 written down.
    EXPECT_EQ(graces, (std::vector<chords::StemDirection>{Up, Up, Down}));
}

// Where two voices share a staff in a measure, the upper voice's stems go up and the lower's down throughout: a note
// alone at its onset, because the other voice holds a long note or rests there, keeps its voice's side, and so does a
// beam, where the pitch rule set a lower voice's quick notes above the staff through the upper voice and turned the
// upper voice's high notes down into the lower one. Grace notes follow their voice, and a grace's slash is the one
// drawn for its stem's side. A measure that the other voice leaves empty, or fills only with hidden rests, takes the
// rules of one voice.
TEST(PrepareScore, TwoVoicesOfAStaffKeepTheirSidesThroughTheMeasure) {
    using enum chords::StemDirection;
    const auto lower = [](const char* pitch, const char* type, int duration) {
        return note(pitch, type, duration, {.voice = 2});
    };
    const std::string slashed_grace =
        "<note><grace slash=\"yes\"/><pitch><step>G</step><octave>4</octave></pitch><voice>2</voice>"
        "<type>eighth</type></note>";
    const std::string hidden_rest =
        "<note print-object=\"no\"><rest/><duration>16</duration><voice>2</voice><type>whole</type></note>";
    const auto prepared = prepared_of(score_of({
        note("E5", "half", 8) + note("D5", "quarter", 4) + note("C5", "quarter", 4) + beam_testing::backup(16) +
            lower("G4", "quarter", 4) + lower("C4", "16th", 1) + lower("D4", "16th", 1) + lower("E4", "eighth", 2) +
            slashed_grace + lower("F4", "half", 8),
        note("G5", "eighth") + note("F5", "eighth") + note("E5", "eighth") + note("D5", "eighth") +
            note("C5", "half", 8) + beam_testing::backup(16) + rest("half", 8, 2) + lower("G4", "quarter", 4) +
            lower("E4", "quarter", 4),
        note("C5", "whole", 16) + beam_testing::backup(16) + hidden_rest,
    }));
    const auto stem = [&](std::size_t measure, int voice, Ratio position, bool grace = false) {
        return prepared.stem_directions.at({0, measure, 0, static_cast<std::uint8_t>(voice), position, grace});
    };
    for (const Ratio& beamed : {Ratio(1, 4), Ratio(5, 16), Ratio(3, 8)}) {
        EXPECT_EQ(stem(0, 2, beamed), Down) << "the lower voice's beam under the upper voice's half note";
    }
    EXPECT_EQ(stem(0, 2, Ratio(1, 2), true), Down) << "a grace of the lower voice";
    std::vector<std::string> slashes;
    for (const auto& onset : prepared.onsets) {
        for (const auto& input : *onset.inputs) {
            if (input.grace_slash) {
                slashes.push_back(*input.grace_slash->name);
            }
        }
    }
    EXPECT_EQ(slashes, std::vector<std::string>{"graceNoteSlashStemDown"}) << "its slash is drawn for its stem";
    EXPECT_EQ(stem(0, 1, Ratio(3, 4)), Up) << "the upper voice's C5 over the lower voice's half note";
    for (const Ratio& beamed : {Ratio(), Ratio(1, 8), Ratio(1, 4), Ratio(3, 8)}) {
        EXPECT_EQ(stem(1, 1, beamed), Up) << "the upper voice's high beam over the lower voice's rest";
    }
    EXPECT_EQ(stem(2, 1, Ratio()), Down) << "alone in its measure, C5 takes the pitch rule";
}

// Notes that cross to the other staff of a part do not make that staff one of two voices, even for a whole measure:
// the voice at home there keeps the rules of one voice at the onsets it has to itself, where its high notes stem
// down, and the visitor's own staff keeps its two voices to their sides.
TEST(PrepareScore, NotesVisitingFromTheOtherStaffLeaveItsVoicesAlone) {
    using enum chords::StemDirection;
    const auto upper = [](const char* pitch, const char* type, int duration, int staff = 1) {
        return note(pitch, type, duration, {.voice = 2, .staff = staff});
    };
    const auto lower = [](const char* pitch, const char* type, int duration) {
        return note(pitch, type, duration, {.voice = 5, .staff = 2});
    };
    const std::string bass =
        lower("B3", "quarter", 4) + lower("A3", "quarter", 4) + rest("half", 8, 5, "<staff>2</staff>");
    const auto prepared = prepared_of(score_of(
        {note("C5", "whole", 16) + beam_testing::backup(16) + upper("A4", "quarter", 4) + upper("A4", "quarter", 4) +
             upper("A4", "quarter", 4) + upper("E3", "quarter", 4, 2) + beam_testing::backup(16) + bass,
         note("C5", "whole", 16) + beam_testing::backup(16) + upper("E3", "half", 8, 2) + upper("F3", "half", 8, 2) +
             beam_testing::backup(16) + bass},
        "4/4", 2, beam_testing::kPianoClefs));
    EXPECT_EQ(prepared.stem_directions.at({0, 0, 0, 2, Ratio(1, 4), false}), Down) << "at home on the upper staff";
    EXPECT_EQ(prepared.stem_directions.at({0, 0, 1, 5, Ratio(1, 4), false}), Down) << "one note crosses";
    EXPECT_EQ(prepared.stem_directions.at({0, 1, 1, 5, Ratio(1, 4), false}), Down) << "a whole measure crosses";
}

// Short rests are slanted: spaced by their outlines, each would tuck its foot under the hooks of the one before. And
// they take that room where they are drawn, on the middle line, beside the notes of that height.
TEST(PrepareScore, EachRestTakesTheRoomOfItsWholeGlyph) {
    const auto prepared = prepared_of(score_of({rest("64th", 1) + rest("64th", 1) + rest("32nd", 2) +
                                                rest("eighth", 4) + rest("half", 8) + rest("quarter", 8)}));
    std::size_t rests = 0;
    for (const auto& grid : prepared.grid_shapes[0]) {
        if (grid.object_class != ObjectClass::Rest) {
            continue;
        }
        ++rests;
        const shape::Bounds box = grid.shape.bounds();
        const auto clear = grid.shape.minimum_displacement_with_query_policy(
            grid.shape, shape::MoveDirection::Right, shape::DisplacementQueryPolicy::WithApproximationError, 0.2);
        ASSERT_TRUE(clear.has_value());
        EXPECT_NEAR(clear->distance, box.max_x - box.min_x + 0.2, 1e-6);
        EXPECT_LE(box.min_y, 2.0);
        EXPECT_GE(box.max_y, 2.0);
    }
    EXPECT_EQ(rests, 6u);
}

// In a staff that two voices share the scene stands the first voice's rests above the middle line and the other
// voice's below it, clear of the heads beside them, and spacing measures them there: measured on the middle line, a
// raised rest got no room from the flag of the note before it.
TEST(PrepareScore, RestsOfTwoVoicesAreMeasuredOffTheMiddleLine) {
    const auto rest_boxes = [](const PreparedScore& prepared, const Ratio& time) {
        std::vector<shape::Bounds> boxes;
        for (const auto& grid : prepared.grid_shapes[0]) {
            if (grid.object_class == ObjectClass::Rest && grid.time == time) {
                boxes.push_back(grid.shape.bounds());
            }
        }
        std::ranges::sort(boxes, {}, &shape::Bounds::min_y);
        return boxes;
    };
    const auto alone =
        rest_boxes(prepared_of(score_of({rest("quarter", 4) + note("C5", "half", 8) + rest("quarter", 4)})), Ratio());
    ASSERT_EQ(alone.size(), 1u);
    const auto shared =
        prepared_of(score_of({rest("quarter", 4) + note("C5", "quarter", 4) + rest("quarter", 4) + rest("quarter", 4) +
                              beam_testing::backup(16) + note("B4", "quarter", 4, {.voice = 2}) +
                              rest("quarter", 4, 2) + note("A4", "quarter", 4, {.voice = 2}) + rest("quarter", 4, 2)}));
    // Over B4, on the middle line: raised until it keeps half a space from the head's top (1.5 below the top line).
    const auto over_head = rest_boxes(shared, Ratio());
    ASSERT_EQ(over_head.size(), 1u);
    EXPECT_LE(over_head[0].max_y, 1.0 + 1e-9);
    EXPECT_LT(over_head[0].min_y, alone[0].min_y - 1.5);
    // Under C5: lowered clear of the head's bottom (2.0).
    const auto under_head = rest_boxes(shared, Ratio(1, 4));
    ASSERT_EQ(under_head.size(), 1u);
    EXPECT_GE(under_head[0].min_y, 2.5 - 1e-9);
    // Both voices rest: one space up and one space down.
    const auto both = rest_boxes(shared, Ratio(3, 4));
    ASSERT_EQ(both.size(), 2u);
    EXPECT_DOUBLE_EQ(both[0].min_y, alone[0].min_y - 1.0);
    EXPECT_DOUBLE_EQ(both[1].min_y, alone[0].min_y + 1.0);
}

// A half rest lowered beyond the staff sits on a ledger line, which reaches past the rest on both sides: spacing
// keeps the line's room, or the line runs into the notes beside it.
TEST(PrepareScore, AHalfRestBeyondTheStaffIsMeasuredWithItsLedgerLine) {
    const auto half_rest_box = [](const PreparedScore& prepared) {
        for (const auto& grid : prepared.grid_shapes[0]) {
            if (grid.object_class == ObjectClass::Rest) {
                return grid.shape.bounds();
            }
        }
        ADD_FAILURE() << "no rest";
        return shape::Bounds{};
    };
    const auto on_line = leland().glyph("restHalf");
    const auto with_ledger = leland().glyph("restHalfLegerLine");
    ASSERT_TRUE(on_line && with_ledger);
    const shape::Bounds alone = half_rest_box(prepared_of(score_of({rest("half", 8) + note("C5", "half", 8)})));
    EXPECT_NEAR(alone.max_x - alone.min_x, on_line->north_east.x - on_line->south_west.x, 1e-9);
    // Under voice 1's G4 the rest of voice 2 goes onto the line below the staff.
    const shape::Bounds lowered =
        half_rest_box(prepared_of(score_of({note("G4", "half", 8) + note("C5", "half", 8) + beam_testing::backup(16) +
                                            rest("half", 8, 2) + note("A4", "half", 8, {.voice = 2})})));
    EXPECT_GT(lowered.min_y, 4.0);
    EXPECT_NEAR(lowered.min_x, with_ledger->south_west.x, 1e-9);
    EXPECT_NEAR(lowered.max_x, with_ledger->north_east.x, 1e-9);
}

// A rest is measured where the scene draws it on a staff of few lines: on a four-line staff the whole rest hangs
// from the second line and the half rest sits on the third, the short rests centre between them, and on a one-line
// staff the whole rest hangs from the one line.
TEST(PrepareScore, RestsAreMeasuredWhereTheyStandOnStavesOfFewLines) {
    const struct {
        int lines;
        const char* type;
        int duration;
        const char* glyph;
        double origin_y;
    } cases[] = {
        {4, "whole", 16, "restWhole", 1.0}, {4, "half", 8, "restHalf", 2.0},    {4, "quarter", 4, "restQuarter", 1.5},
        {1, "whole", 16, "restWhole", 2.0}, {5, "whole", 16, "restWhole", 1.0},
    };
    for (const auto& c : cases) {
        const std::string lines = "<attributes><staff-details><staff-lines>" + std::to_string(c.lines) +
                                  "</staff-lines></staff-details>"
                                  "</attributes>";
        const auto prepared = prepared_of(score_of({lines + rest(c.type, c.duration)}));
        const auto glyph = leland().glyph(c.glyph);
        ASSERT_TRUE(glyph);
        std::size_t rests = 0;
        for (const auto& grid : prepared.grid_shapes[0]) {
            if (grid.object_class == ObjectClass::Rest) {
                ++rests;
                EXPECT_NEAR(grid.shape.bounds().min_y, c.origin_y + glyph->south_west.y, 1e-9)
                    << c.type << " rest, " << c.lines << " lines";
            }
        }
        EXPECT_EQ(rests, 1u) << c.type << " rest, " << c.lines << " lines";
    }
}

TEST(PrepareScore, HiddenNotesKeepTheirRoomAndRestsAreSpacedAsRests) {
    const auto prepared = prepared_of(
        score_of({"<note print-object=\"no\"><pitch><step>C</step><octave>5</octave></pitch><duration>4</duration>"
                  "<type>quarter</type></note>"
                  "<note print-object=\"no\" print-spacing=\"no\"><pitch><step>C</step><octave>5</octave></pitch>"
                  "<duration>4</duration><type>quarter</type></note>" +
                  rest("quarter", 4) + note("C5", "quarter", 4)}));
    ASSERT_EQ(prepared.onsets.size(), 1u);
    EXPECT_EQ(count_of(prepared, ObjectClass::Rest), 1u);
    // The hidden note reserves one notehead's room; the printed note adds its own head.
    EXPECT_EQ(count_of(prepared, ObjectClass::Notehead), 2u);
    ASSERT_EQ(prepared.rest_tuplet_inputs.size(), 1u);
    EXPECT_EQ(prepared.rest_tuplet_inputs[0].position, Ratio(1, 2));
    EXPECT_EQ(prepared.rest_tuplet_inputs[0].source.component, stavel_model::identity::ComponentKind::Rest);
}

TEST(PrepareScore, AMeasureRepeatStandsInForTheNotesOfItsMeasure) {
    const auto prepared = prepared_of(score_of(
        {note("C5", "whole", 16),
         "<attributes><measure-style><measure-repeat type=\"start\">1</measure-repeat></measure-style></attributes>" +
             note("C5", "whole", 16)}));
    ASSERT_EQ(prepared.onsets.size(), 1u);
    EXPECT_EQ(prepared.onsets[0].measure, 0u);
    ASSERT_EQ(prepared.grid_shapes[1].size(), 1u);
    EXPECT_EQ(prepared.grid_shapes[1][0].object_class, ObjectClass::Other);
    EXPECT_FALSE(prepared.grid_shapes[1][0].has_duration);
}

TEST(PrepareScore, CourtesyAccidentalsAreEnclosed) {
    style::LayoutStyle style;
    style.courtesy_accidentals = style::CourtesyAccidentals::AfterBarline;
    const auto prepared = prepared_of(score_of({note("F#4", "whole", 16, {"<accidental>sharp</accidental>"}),
                                                note("F4", "half", 8) + note("F#4", "half", 8,
                                                                             {"<accidental bracket=\"yes\">sharp"
                                                                              "</accidental>"})}),
                                      style);
    ASSERT_EQ(prepared.onsets.size(), 3u);
    const auto& plain = prepared.onsets[0].inputs->front().accidental;
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->left_enclosure);
    const auto& reminder = prepared.onsets[1].inputs->front().accidental;
    ASSERT_TRUE(reminder);
    EXPECT_EQ(reminder->value, stavel_model::notation::Accidental::Natural);
    ASSERT_TRUE(reminder->left_enclosure);
    EXPECT_EQ(*reminder->left_enclosure->name, "accidentalParensLeft");
    const auto& bracketed = prepared.onsets[2].inputs->front().accidental;
    ASSERT_TRUE(bracketed && bracketed->left_enclosure);
    EXPECT_EQ(*bracketed->left_enclosure->name, "accidentalBracketLeft");
}

TEST(PrepareScore, ANoteHeldByATieOverTheBarlineRestatesNoAccidental) {
    // The held note shows no accidental. Where it holds a sharp the key does not give, the next F struck in its
    // measure shows its accidental, sharp or natural, as neither is in force on the page; a held F natural in C
    // major, or F sharp in G major, leaves the measure as the key has it. A sign written on a held note shows.
    const auto tied = [](const char* type) {
        return "<notations><tied type=\"" + std::string(type) + "\"/></notations>";
    };
    const auto start = tied("start");
    const auto stop = tied("stop");
    const auto shown_in = [](const PreparedScore& prepared) {
        std::vector<std::optional<stavel_model::notation::Accidental>> shown;
        for (const auto& onset : prepared.onsets) {
            const auto& accidental = onset.inputs->front().accidental;
            shown.push_back(accidental ? std::optional(accidental->value) : std::nullopt);
        }
        return shown;
    };
    using stavel_model::notation::Accidental;
    constexpr std::nullopt_t none = std::nullopt;
    const auto in_c = prepared_of(score_of({
        note("G4", "half", 8) + note("F#4", "half", 8, {.extra = start}),
        note("F#4", "quarter", 4, {.extra = stop}) + note("F#4", "quarter", 4) +
            note("F4", "half", 8, {.extra = start}),
        note("F4", "half", 8, {.extra = stop}) + note("F#4", "half", 8, {.extra = start}),
        note("F#4", "quarter", 4, {.extra = stop}) + note("F4", "quarter", 4) +
            note("F#4", "half", 8, {.extra = start}),
        note("F#4", "half", 8, {.extra = "<accidental>sharp</accidental>" + stop}) + note("F#4", "half", 8),
    }));
    EXPECT_EQ(shown_in(in_c), (std::vector<std::optional<Accidental>>{
                                  none, Accidental::Sharp,                       // struck
                                  none, Accidental::Sharp, Accidental::Natural,  // after a held sharp
                                  none, Accidental::Sharp,                       // after a held natural
                                  none, Accidental::Natural, Accidental::Sharp,  // after a held sharp
                                  Accidental::Sharp, none}));                    // written on the held note
    const auto in_g = prepared_of(score_of({
        "<attributes><key><fifths>1</fifths></key></attributes>" + note("F#4", "whole", 16, {.extra = start}),
        note("F#4", "half", 8, {.extra = stop}) + note("F#4", "half", 8),
    }));
    EXPECT_EQ(shown_in(in_g), (std::vector<std::optional<Accidental>>{none, none, none}));
}

TEST(PrepareScore, NotesStruckTogetherOnOneLineWithDifferentAlterationsEachShowTheirSign) {
    // C and C sharp in one chord, and B and B flat in two voices at once: each shows its sign, the first one too,
    // though C major gives it. The next C sharp struck shows its sharp again, as the chord left both in the air.
    using stavel_model::notation::Accidental;
    constexpr std::nullopt_t none = std::nullopt;
    const auto prepared = prepared_of(score_of({
        note("C5", "quarter", 4) + note("C#5", "quarter", 4, {.chord = true}) + note("C#5", "quarter", 4) +
            note("C5", "quarter", 4) + note("E5", "quarter", 4) + note("G5", "quarter", 4, {.chord = true}),
        note("B4", "half", 8) + note("D5", "half", 8) + beam_testing::backup(16) +
            note("Bb4", "half", 8, {.voice = 2}) + note("D4", "half", 8, {.voice = 2}),
    }));
    std::vector<std::vector<std::optional<Accidental>>> shown;
    for (const auto& onset : prepared.onsets) {
        auto& signs = shown.emplace_back();
        for (const auto& input : *onset.inputs) {
            signs.push_back(input.accidental ? std::optional(input.accidental->value) : std::nullopt);
        }
    }
    EXPECT_EQ(shown, (std::vector<std::vector<std::optional<Accidental>>>{
                         {Accidental::Natural, Accidental::Sharp},
                         {Accidental::Sharp},
                         {Accidental::Natural},
                         {none, none},
                         {Accidental::Natural, Accidental::Flat},
                         {none, none},
                     }));
}

TEST(PrepareScore, NotesStruckAtOnceInUnisonShowOneSign) {
    // After C and C sharp struck at once, a chord of C natural and C sharp by the bar ([c^c] again) is C sharp twice
    // with a sign written on one: one head, one sharp. So are C sharp and C sharp of two voices, each with its sign
    // written, and the sharps of [C C# C#].
    using stavel_model::notation::Accidental;
    constexpr std::nullopt_t none = std::nullopt;
    const std::string sharp = "<accidental>sharp</accidental>";
    const auto prepared = prepared_of(score_of({
        note("C5", "quarter", 4) + note("C#5", "quarter", 4, {.extra = sharp, .chord = true}) +
            note("C#5", "quarter", 4) + note("C#5", "quarter", 4, {.extra = sharp, .chord = true}) +
            note("C5", "quarter", 4) + note("C#5", "quarter", 4, {.chord = true}) +
            note("C#5", "quarter", 4, {.chord = true}),
        note("F#4", "half", 8, {.extra = sharp}) + note("A4", "half", 8) + beam_testing::backup(16) +
            note("F#4", "half", 8, {.extra = sharp, .voice = 2}) + note("F4", "half", 8, {.voice = 2}),
    }));
    std::vector<std::vector<std::optional<Accidental>>> shown;
    for (const auto& onset : prepared.onsets) {
        auto& signs = shown.emplace_back();
        for (const auto& input : *onset.inputs) {
            signs.push_back(input.accidental ? std::optional(input.accidental->value) : std::nullopt);
        }
    }
    EXPECT_EQ(shown, (std::vector<std::vector<std::optional<Accidental>>>{
                         {Accidental::Natural, Accidental::Sharp},
                         {Accidental::Sharp, none},
                         {Accidental::Natural, Accidental::Sharp, none},
                         {Accidental::Sharp, none},
                         {none, Accidental::Natural},
                     }));
}

TEST(PrepareScore, ANoteATieReachesInItsMeasureLeavesTheSignOwedToTheNextNoteStruck) {
    // A chord of A natural and G flat in E flat major held over the barline and tied on again: the held notes and the
    // notes the second ties reach sound nothing new and show no sign; the A and G struck next show theirs, as the
    // page has not said which alteration holds. So too the E tied on from E flat and E struck at once.
    using stavel_model::notation::Accidental;
    constexpr std::nullopt_t none = std::nullopt;
    const auto tied = [](std::string types) {
        std::string marks;
        for (std::size_t at = 0; at < types.size(); ++at) {
            marks += types[at] == '>' ? "<tied type=\"start\"/>" : "<tied type=\"stop\"/>";
        }
        return "<notations>" + marks + "</notations>";
    };
    const auto chord = [&](std::string_view type, int duration, std::string ties) {
        return note("A4", type, duration, {.extra = tied(ties)}) +
               note("Gb5", type, duration, {.extra = tied(ties), .chord = true});
    };
    const auto prepared = prepared_of(score_of({
        "<attributes><key><fifths>-3</fifths></key></attributes>" + note("C5", "half", 8) + chord("half", 8, ">"),
        chord("quarter", 4, "<>") + chord("quarter", 4, "<") + chord("half", 8, ""),
        note("Eb5", "quarter", 4) + note("E5", "quarter", 4, {.extra = tied(">"), .chord = true}) +
            note("E5", "quarter", 4, {.extra = tied("<")}) + note("E5", "quarter", 4) + note("G4", "quarter", 4),
    }));
    std::vector<std::vector<std::optional<Accidental>>> shown;
    for (const auto& onset : prepared.onsets) {
        auto& signs = shown.emplace_back();
        for (const auto& input : *onset.inputs) {
            signs.push_back(input.accidental ? std::optional(input.accidental->value) : std::nullopt);
        }
    }
    EXPECT_EQ(shown, (std::vector<std::vector<std::optional<Accidental>>>{
                         {none},
                         {Accidental::Natural, Accidental::Flat},
                         {none, none},  // held over the barline
                         {none, none},  // reached by the tie within the bar
                         {Accidental::Natural, Accidental::Flat},
                         {Accidental::Flat, Accidental::Natural},
                         {none},  // reached by the tie
                         {Accidental::Natural},
                         {none},
                     }));
}

TEST(PrepareScore, TablatureNotesSitOnTheirString) {
    const std::string tab = "<clef><sign>TAB</sign><line>5</line></clef>";
    const auto prepared = prepared_of(
        score_of({note("E4", "half", 8, {"<notations><technical><string>2</string></technical></notations>"}) +
                  note("G4", "half", 8)},
                 "4/4", 1, tab));
    ASSERT_EQ(prepared.onsets.size(), 2u);
    EXPECT_EQ(prepared.onsets[0].inputs->front().staff_position, 6);
    EXPECT_EQ(prepared.onsets[1].inputs->front().staff_position, 8);  // without a string: by the clef
}

TEST(PrepareScore, TiesPlanCurvesAndDashesSpanMeasures) {
    const auto prepared = prepared_of(score_of(
        {"<direction><direction-type><words>cresc.</words></direction-type><direction-type><dashes type=\"start\"/>"
         "</direction-type></direction>" +
             note("C5", "whole", 16, {"<notations><tied type=\"start\"/></notations>"}),
         note("C5", "whole", 16, {"<notations><tied type=\"stop\"/></notations>"})}));
    EXPECT_EQ(prepared.curve_plan.nodes.size(), 2u);
    ASSERT_EQ(prepared.spanning_word_lines.size(), 1u);
    const SourceId line = *prepared.spanning_word_lines.begin();
    EXPECT_EQ(line.component, stavel_model::identity::ComponentKind::DirectionLine);
    EXPECT_EQ(line.ordinal, 1u);
}

TEST(PrepareScore, TempoWordsOfSeveralPartsGetOneOwner) {
    const std::string rit =
        "<direction placement=\"above\"><direction-type><words>rit.</words></direction-type>"
        "</direction>";
    const auto prepared = prepared_of(stavel_layout::testing::score_of(
        std::vector<std::vector<std::string>>{{rit + rest("whole", 16)}, {rit + rest("whole", 16)}}));
    ASSERT_EQ(prepared.word_owners.size(), 1u);
    EXPECT_EQ(prepared.word_owners.begin()->second, 0u);
}

TEST(PrepareScore, SlashNotationDrawsSlashesOnTheMiddleLine) {
    const auto slashes = [](std::string_view use_stems) {
        return "<attributes><measure-style><slash type=\"start\" use-stems=\"" + std::string(use_stems) +
               "\"/></measure-style></attributes>";
    };
    // The eighths of beat three would take an automatic beam; the half note shows a hollow slash.
    const std::string bar = note("E4", "quarter", 6, {"<dot/><stem>up</stem>"}) + note("G4", "eighth", 2) +
                            note("A5", "eighth", 2) + note("F#4", "eighth", 2) + note("C4", "half", 8);
    for (const bool stems : {false, true}) {
        SCOPED_TRACE(stems ? "with stems" : "without stems");
        const auto prepared = prepared_of(score_of({slashes(stems ? "yes" : "no") + bar}, "5/4"));
        ASSERT_EQ(prepared.onsets.size(), 5u);
        for (const auto& onset : prepared.onsets) {
            const auto& input = onset.inputs->front();
            const bool half = input.note.written.base == stavel_model::music::NoteBase::Half;
            EXPECT_EQ(input.staff_position, 4);
            EXPECT_FALSE(input.accidental);
            EXPECT_EQ(*input.notehead.name, half ? "noteheadSlashWhiteHalf" : "noteheadSlashHorizontalEnds");
            EXPECT_EQ(onset.solved->stems->size(), stems ? 1u : 0u);
        }
        // With stems the slashes carry the whole rhythm: the dot, the flag of the lone eighth, the beam.
        EXPECT_EQ(prepared.onsets[0].solved->dots->size(), stems ? 1u : 0u);
        EXPECT_EQ(prepared.onsets[1].solved->flags->size(), stems ? 1u : 0u);
        EXPECT_EQ(prepared.onsets[2].inputs->front().note.beams.empty(), !stems);
    }
}

TEST(PrepareScore, AnArpeggioKeepsItsRoomBeforeTheChord) {
    const std::string arpeggiate = "<notations><arpeggiate/></notations>";
    const auto prepared =
        prepared_of(score_of({note("C#4", "half", 8, {arpeggiate}) + note("E4", "half", 8, {arpeggiate, 1, 1, true}) +
                              note("G4", "half", 8, {arpeggiate, 1, 1, true}) + note("C5", "half", 8)}));
    std::vector<const spacing::PreparedGridShape*> signs;
    for (const auto& shape : prepared.grid_shapes[0]) {
        if (shape.object_class == ObjectClass::Arpeggio) {
            signs.push_back(&shape);
        }
    }
    ASSERT_EQ(signs.size(), 1u) << "one sign for the arpeggiated chord, none for the plain note";
    const PreparedOnset& chord = prepared.onsets[0];
    const auto& heads = *chord.solved->noteheads;
    double top = heads.front().shape().bounds().min_y;
    double bottom = heads.front().shape().bounds().max_y;
    for (const auto& head : heads) {
        top = std::min(top, head.shape().bounds().min_y);
        bottom = std::max(bottom, head.shape().bounds().max_y);
    }
    const double width = notation::arpeggio::width(
        notation::arpeggio::resolve(chord.inputs->front().note.arpeggiations.front()), leland());
    const shape::Bounds box = signs[0]->shape.bounds();
    // Half a space left of the chord's ink, its accidental included, and 0.35 beyond the outer heads.
    EXPECT_NEAR(box.max_x, -chord.solved->left_extent - 0.5, 1e-9);
    EXPECT_NEAR(box.max_x - box.min_x, width, 1e-9);
    EXPECT_NEAR(box.min_y, top - 0.35, 1e-9);
    EXPECT_NEAR(box.max_y, bottom + 0.35, 1e-9);
    EXPECT_GT(chord.solved->left_extent, 0.5) << "the sharp reaches left of the heads";
    EXPECT_TRUE(signs[0]->has_duration);
}

}  // namespace
}  // namespace stavel_layout::prepare
