#include "stavel/layout/spacing/measure_preparation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "stavel/layout/attributes/time_signatures.h"
#include "stavel/layout/breaking/system_breaks.h"
#include "stavel/layout/prepare/prepare_score.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/spacing/attribute_widths.h"
#include "stavel/layout/spacing/marking_ink.h"
#include "stavel/layout/spacing/measure_solve.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::spacing {
namespace {

namespace music = stavel_model::music;
using testing::leland;
using testing::note;
using testing::score_of;

std::string attributes_xml(std::string_view content) {
    return testing::attributes(content);
}

/// Every measure of the score prepared and solved at its natural width.
struct Spaced {
    stavel_model::score::Score score;
    std::vector<PreparedMeasureX> prepared;
    std::vector<MeasureX> solved;
};

Spaced spaced(stavel_model::score::Score score, const style::LayoutStyle& style = {},
              shape::DisplacementMemory* clearances = nullptr, std::vector<std::size_t>* kept = nullptr) {
    Spaced result{std::move(score), {}, {}};
    const auto attributes = attributes::AttrMaps::build(result.score);
    const auto profiles = prepare::StaffProfiles::build(result.score);
    const auto times = attributes::effective_time_signatures(result.score, result.score.measure_count());
    const auto prepared_score =
        prepare::prepare_score({result.score, result.score.measure_count(), attributes, times, style, leland()});
    for (std::size_t m = 0; m < result.score.measure_count(); ++m) {
        auto prepared = prepare_measure_x_at_system({result.score, m, m, *times[m].measure_ratio(), attributes,
                                                     profiles, style, leland(), prepared_score.grid_shapes[m],
                                                     prepared_score.lyric_anchors, clearances});
        EXPECT_TRUE(prepared.has_value());
        if (kept != nullptr) {
            kept->push_back(clearances->size());
        }
        auto solved = solve_prepared_measure_x(*prepared);
        EXPECT_TRUE(solved.has_value());
        result.prepared.push_back(std::move(*prepared));
        result.solved.push_back(std::move(*solved));
    }
    return result;
}

const std::string kFourFour = attributes_xml(
    "<time><beats>4</beats><beat-type>4</beat-type></time><clef><sign>G</sign>"
    "<line>2</line></clef>");

TEST(MeasureSpacing, LongerNotesGetWiderColumns) {
    const auto result = spaced(score_of({kFourFour + note("C5", "half", 8) + note("D5", "quarter", 4) +
                                         note("E5", "eighth", 2) + note("F5", "eighth", 2)}));
    const auto& segments = result.solved[0].segments;
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_GT(segments[0].width, segments[1].width);
    EXPECT_GT(segments[1].width, segments[2].width);
    EXPECT_DOUBLE_EQ(segments[1].width, 3.5);
    // The clef and time signature stand before the first column.
    EXPECT_GT(result.solved[0].first_column_x, style::LayoutStyle{}.measure_leading_space + 2.0);
}

TEST(MeasureSpacing, TheOpeningOfAMeasureKeepsItsValuesApartAndClearOfTheFirstNote) {
    // Clef, key and time stand side by side with room between them, and the first note keeps the room that the
    // opening of every later system leaves; a lone clef adds its own clearance, as a key or time signature does.
    const style::LayoutStyle style;
    const auto gclef = leland().glyph("gClef");
    ASSERT_TRUE(gclef);
    const double clef = std::max(gclef->advance_width, gclef->north_east.x - gclef->south_west.x);
    music::KeySignature two_sharps;
    two_sharps.kind = music::TraditionalKey{2, std::nullopt};
    const double key = spacing::key_signature_width(two_sharps, style, leland());
    const double time = spacing::time_width(music::TimeSignature::simple(4, 4), style, leland());
    const double gap = spacing::kAttributeValueGap;
    const std::string treble = "<clef><sign>G</sign><line>2</line></clef>";
    struct Case {
        const char* what;
        std::string attributes;
        double group;
    };
    const Case cases[] = {
        {"a lone clef", treble, clef + spacing::clef_clearance(style)},
        {"a clef in C major", "<key><fifths>0</fifths></key>" + treble, clef + spacing::clef_clearance(style)},
        {"a clef and a key", "<key><fifths>2</fifths></key>" + treble, clef + gap + key},
        {"a clef, a key and a time",
         "<key><fifths>2</fifths></key><time><beats>4</beats><beat-type>4</beat-type></time>" + treble,
         clef + gap + key + gap + time},
    };
    for (const Case& c : cases) {
        const auto result = spaced(score_of({attributes_xml(c.attributes) + note("C5", "whole", 16)}));
        EXPECT_NEAR(result.prepared[0].measures->front().measure.leading,
                    style.measure_leading_space + c.group + spacing::opening_clearance(style), 1e-9)
            << c.what;
    }
}

TEST(MeasureSpacing, AccidentalsAndDotsGetRoom) {
    const auto plain = spaced(score_of({kFourFour + note("C5", "eighth", 2) + note("D5", "eighth", 2) +
                                        note("E5", "quarter", 4) + note("F5", "half", 8)}));
    const auto marked = spaced(score_of({kFourFour + note("C5", "eighth", 2) + note("D#5", "eighth", 2) +
                                         note("E5", "quarter", 4) + note("F5", "half", 8)}));
    // The sharp reaches left of its note: the gap before it widens beyond its duration width.
    EXPECT_GT(marked.solved[0].segments[0].width, plain.solved[0].segments[0].width);
    EXPECT_GT(marked.prepared[0].tick_ink_widths[1], plain.prepared[0].tick_ink_widths[1]);

    const auto dotted = spaced(score_of({kFourFour + note("C5", "eighth", 3, "<dot/>") + note("D5", "16th", 1) +
                                         note("E5", "quarter", 4) + note("F5", "half", 8)}));
    EXPECT_GT(dotted.prepared[0].tick_ink_widths[0], plain.prepared[0].tick_ink_widths[0]);
}

/// The ink of `classes` that score preparation made for the main notes at `time` in the first measure, moved to
/// that column's solved x.
shape::EngravingShape column_ink(const stavel_model::score::Score& score, const MeasureX& solved, Ratio time,
                                 std::initializer_list<ObjectClass> classes) {
    const auto attributes = attributes::AttrMaps::build(score);
    const auto times = attributes::effective_time_signatures(score, 1);
    const auto prepared = prepare::prepare_score({score, 1, attributes, times, {}, leland()});
    const auto column = std::ranges::find(solved.segments, time, &Segment::time);
    EXPECT_NE(column, solved.segments.end());
    std::vector<shape::EngravingShape> pieces;
    for (const PreparedGridShape& grid : prepared.grid_shapes[0]) {
        if (grid.time == time && !grid.grace && std::ranges::find(classes, grid.object_class) != classes.end()) {
            pieces.push_back(*grid.shape.translated(column->x, 0.0));
        }
    }
    EXPECT_FALSE(pieces.empty());
    return *shape::EngravingShape::union_of(pieces);
}

TEST(MeasureSpacing, NeighbouringNotesStandAsCloseAsTheirDurationsAndClearancesAllow) {
    // Sixteenths running up past the staff and back take little more than their durations ask: heads, stems and
    // ledger lines of neighbouring notes keep a clearance of their own, well under the general one between columns.
    std::string bar;
    const std::vector<std::string> pitches{"C5", "D5", "E5", "F5", "G5", "A5", "B5", "C6",
                                           "C6", "B5", "A5", "G5", "F5", "E5", "D5", "C5"};
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        const char* beam = i % 4 == 0 ? "begin" : i % 4 == 3 ? "end" : "continue";
        bar += note(pitches[i], "16th", 1,
                    std::string("<beam number=\"1\">") + beam + "</beam><beam number=\"2\">" + beam + "</beam>");
    }
    const auto sixteenths = spaced(score_of({kFourFour + bar, bar}));
    EXPECT_LT(sixteenths.solved[1].width, 32.0) << "where 0.8 between all note ink gave 37.5";

    // Whatever sets a gap, the ink on either side keeps its clearance: the heads of a second beside the next
    // chord, a sharp from the note before it as far as a note would stand, the dot of a dotted note, ledger lines
    // beside ledger lines, and heads a tie joins as far apart as before, so that the tie shows.
    const style::LayoutStyle style;
    using C = ObjectClass;
    struct Case {
        const char* what;
        std::string bar;
        std::initializer_list<ObjectClass> earlier, later;
        double clearance;
    };
    const auto sixteenth = [](const char* pitch, std::string_view extra = "") { return note(pitch, "16th", 1, extra); };
    const std::string second = sixteenth("C5") + testing::chord_note("D5", "16th", 1);
    const std::string three_beats = note("C5", "quarter", 4) + note("C5", "half", 8);
    const std::string rest_of_bar = note("C5", "eighth", 2) + three_beats;
    const Case cases[] = {
        {"seconds side by side",
         second + second + rest_of_bar,
         {C::Notehead, C::Stem},
         {C::Notehead, C::Stem},
         style.notehead_notehead},
        {"a sharp after a note",
         sixteenth("C5") + sixteenth("C#5") + rest_of_bar,
         {C::Notehead, C::Stem},
         {C::Accidental},
         style.notehead_notehead},
        {"a dotted note",
         note("C5", "eighth", 3, "<dot/>") + sixteenth("C5") + three_beats,
         {C::Dot},
         {C::Notehead},
         style.notehead_dot},
        {"ledger lines",
         sixteenth("C6") + sixteenth("C6") + rest_of_bar,
         {C::LedgerLine},
         {C::LedgerLine},
         style.ledger_ledger},
        {"heads a tie joins",
         sixteenth("C5", "<notations><tied type=\"start\"/></notations>") +
             sixteenth("C5", "<notations><tied type=\"stop\"/></notations>") + rest_of_bar,
         {C::Notehead},
         {C::Notehead},
         style.segment_padding},
    };
    for (const Case& c : cases) {
        const auto score = score_of({kFourFour + c.bar});
        const auto result = spaced(score);
        const auto& segments = result.solved[0].segments;
        ASSERT_GE(segments.size(), 2u) << c.what;
        const auto earlier = column_ink(score, result.solved[0], segments[0].time, c.earlier);
        const auto later = column_ink(score, result.solved[0], segments[1].time, c.later);
        const auto move = later.minimum_displacement_with_query_policy(
            earlier, shape::MoveDirection::Right, shape::DisplacementQueryPolicy::IgnoreApproximationError,
            c.clearance - 1e-6);
        if (move) {
            EXPECT_LE(move->distance, 0.0) << c.what;
        }
    }
}

TEST(MeasureSpacing, AFlagStandsClearOfTheNextNoteBesideAboveAndBelowIt) {
    // A flag's tail points toward the next note: rising to meet it, hanging over a head at its own pitch, reaching
    // for the sign before it, and a sixteenth's two flags, which end lower. Drawn, the flag keeps its clearance from
    // the next note's head, stem and sign on every side, where a clearance kept only at shared heights let the
    // tail's tip end on the head. The bars are laid out in one endless system, at their own widths.
    const style::LayoutStyle style;
    const double clearance = style.flag_notehead;
    const std::string three_four = attributes_xml(
        "<time><beats>3</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef>");
    const std::string six_eight = attributes_xml(
        "<time><beats>6</beats><beat-type>8</beat-type></time><clef><sign>G</sign><line>2</line></clef>");
    const auto eighth = [](const char* pitch) { return note(pitch, "eighth", 2); };
    const auto quarter = [](const char* pitch) { return note(pitch, "quarter", 4); };
    struct Case {
        const char* what;
        std::string bar;
    };
    const Case cases[] = {
        {"rising to the next head", three_four + note("B4", "quarter", 6, "<dot/>") + eighth("A#4") + quarter("B4")},
        {"over a head at its own pitch", six_eight + quarter("A4") + eighth("A4") + quarter("A4") + eighth("A4")},
        {"before a sharp", six_eight + quarter("A4") + eighth("A4") + quarter("C#5") + eighth("A4")},
        {"a sixteenth's flags",
         three_four + note("B4", "quarter", 7, "<dot/><dot/>") + note("A4", "16th", 1) + quarter("B4")},
    };
    for (const Case& c : cases) {
        const auto score = score_of({c.bar, c.bar});
        const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
            score, style, leland(), style.horizontal, {std::nullopt, style::SystemMode::continuous()});
        ASSERT_TRUE(layout) << layout.error().message();
        // The flags, and the ink of each note by its measure and event.
        std::vector<std::pair<SourceId, shape::EngravingShape>> flags;
        std::map<std::pair<std::size_t, std::size_t>, std::vector<shape::EngravingShape>> notes;
        for (const scene::PlacedObject& object : *layout->scene.objects) {
            const auto* source = object.key.source_id();
            if (source == nullptr) {
                continue;
            }
            using stavel_model::identity::ComponentKind;
            const ComponentKind kind = source->component.kind();
            if (kind == ComponentKind::Flag) {
                flags.emplace_back(*source, object.shapes.shape);
            } else if (kind == ComponentKind::Notehead || kind == ComponentKind::Stem ||
                       kind == ComponentKind::Accidental) {
                notes[{source->measure, source->event}].push_back(object.shapes.shape);
            }
        }
        std::size_t measured = 0;
        for (const auto& [source, flag] : flags) {
            // A flag that ends its bar has the barline after it.
            const auto next = notes.find({source.measure, source.event + 1});
            if (next == notes.end()) {
                continue;
            }
            ++measured;
            const auto ink = shape::EngravingShape::union_of(next->second);
            ASSERT_TRUE(ink) << c.what;
            // Raised and lowered through the clearance, the next note's ink still keeps it beside the flag.
            constexpr int kSteps = 20;
            for (int step = 0; step <= kSteps; ++step) {
                const double dy = clearance * (2.0 * step / kSteps - 1.0);
                const auto moved = ink->translated(0.0, dy);
                ASSERT_TRUE(moved);
                const auto move = moved->minimum_displacement_with_query_policy(
                    flag, shape::MoveDirection::Right, shape::DisplacementQueryPolicy::IgnoreApproximationError,
                    clearance - 1e-6);
                EXPECT_FALSE(move && move->distance > 0.0)
                    << c.what << ", measure " << source.measure << ", " << dy << " up or down: " << move->distance;
            }
        }
        EXPECT_EQ(measured, 2u) << c.what;
    }
}

TEST(MeasureSpacing, AFlagStandsClearOfTheRestAfterIt) {
    // A flag's tail hangs toward the rest that follows its note as it does toward a note: the rest keeps the flag's
    // clearance beside, above and below the tail, where a clearance kept only at shared heights left the tail on the
    // rest. A rest of the upper voice, raised over the lower voice's heads, meets the tail higher up.
    const style::LayoutStyle style;
    const double clearance = style.flag_notehead;
    const std::string six_eight = attributes_xml(
        "<time><beats>6</beats><beat-type>8</beat-type></time><clef><sign>G</sign><line>2</line></clef>");
    const std::string upper = "<stem>up</stem><voice>1</voice>";
    const std::string lower = "<stem>down</stem><voice>2</voice>";
    const std::string upper_rest = "<note><rest/><duration>4</duration><voice>1</voice><type>quarter</type></note>";
    struct Case {
        const char* what;
        std::string bar;
    };
    const Case cases[] = {
        {"one voice", six_eight + note("G4", "eighth", 2) + testing::rest("quarter", 4) + note("A4", "eighth", 2) +
                          testing::rest("quarter", 4)},
        {"the upper of two voices",
         kFourFour + testing::rest("quarter", 4) + testing::rest("eighth", 2) + note("D5", "eighth", 2, upper) +
             upper_rest + note("E5", "quarter", 4, upper) + testing::backup(16) + note("B4", "quarter", 4, lower) +
             note("C5", "quarter", 4, lower) + note("A4", "quarter", 4, lower) + note("G4", "quarter", 4, lower)},
    };
    for (const Case& c : cases) {
        const auto score = score_of({c.bar});
        const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
            score, style, leland(), style.horizontal, {std::nullopt, style::SystemMode::continuous()});
        ASSERT_TRUE(layout) << layout.error().message();
        std::vector<std::pair<SourceId, shape::EngravingShape>> flags;
        std::map<std::size_t, shape::EngravingShape> rests;
        for (const scene::PlacedObject& object : *layout->scene.objects) {
            const auto* source = object.key.source_id();
            if (source == nullptr) {
                continue;
            }
            using stavel_model::identity::ComponentKind;
            if (source->component.kind() == ComponentKind::Flag) {
                flags.emplace_back(*source, object.shapes.shape);
            } else if (source->component.kind() == ComponentKind::Rest) {
                rests.emplace(source->event, object.shapes.shape);
            }
        }
        std::size_t measured = 0;
        for (const auto& [source, flag] : flags) {
            const auto next = rests.find(source.event + 1);
            if (next == rests.end()) {
                continue;
            }
            ++measured;
            constexpr int kSteps = 20;
            for (int step = 0; step <= kSteps; ++step) {
                const double dy = clearance * (2.0 * step / kSteps - 1.0);
                const auto moved = next->second.translated(0.0, dy);
                ASSERT_TRUE(moved);
                const auto move = moved->minimum_displacement_with_query_policy(
                    flag, shape::MoveDirection::Right, shape::DisplacementQueryPolicy::IgnoreApproximationError,
                    clearance - 1e-6);
                EXPECT_FALSE(move && move->distance > 0.0)
                    << c.what << ", event " << source.event << ", " << dy << " up or down: " << move->distance;
            }
        }
        EXPECT_GE(measured, 1u) << c.what;
    }
}

TEST(MeasureSpacing, GraceNotesStandAfterAllTheNoteInkBeforeThem) {
    // High graces before the second E could pass over the stem-down E before them by their outlines; a player reads
    // them after it, so the column they stand in keeps them clear of its whole width.
    const std::string grace_g = "<note><grace/><pitch><step>G</step><octave>5</octave></pitch><type>16th</type></note>";
    const std::string grace_a = "<note><grace/><pitch><step>A</step><octave>5</octave></pitch><type>16th</type></note>";
    const auto score = score_of({kFourFour + note("E5", "half", 8) + grace_g + grace_a + note("E5", "half", 8)});
    const style::LayoutStyle style;
    const auto attributes = attributes::AttrMaps::build(score);
    const auto times = attributes::effective_time_signatures(score, 1);
    const auto prepared = prepare::prepare_score({score, 1, attributes, times, style, leland()});
    double note_right = -1e9;
    double graces_left = 1e9;
    for (const PreparedGridShape& grid : prepared.grid_shapes[0]) {
        if (grid.time == Ratio() && !grid.grace) {
            note_right = std::max(note_right, grid.shape.bounds().max_x);
        } else if (grid.time == Ratio(1, 2) && grid.grace) {
            graces_left = std::min(graces_left, grid.shape.bounds().min_x);
        }
    }
    const auto result = spaced(score, style);
    const auto& segments = result.solved[0].segments;
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_GE(segments[1].x - segments[0].x, note_right - graces_left + style.segment_padding - 1e-9);
}

TEST(MeasureSpacing, GraceNotesThatEndANoteStandClearOfTheNotesAfterThem) {
    // The high graces that end the upper voice's last note stand in its column after it; the lower voice's quick
    // notes after that column could pass under them by their outlines, yet a player reads them after the graces.
    const std::string grace_g = "<note><grace/><pitch><step>G</step><octave>5</octave></pitch><type>16th</type></note>";
    const std::string grace_a = "<note><grace/><pitch><step>A</step><octave>5</octave></pitch><type>16th</type></note>";
    const std::string lower = "<voice>2</voice>";
    const auto score =
        score_of({kFourFour + note("E5", "half", 8) + note("E5", "half", 8) + grace_g + grace_a + testing::backup(16) +
                  note("C4", "half", 8, lower) + note("C4", "16th", 1, lower) + note("C4", "16th", 1, lower) +
                  note("C4", "eighth", 2, lower) + note("C4", "quarter", 4, lower)});
    const style::LayoutStyle style;
    const auto attributes = attributes::AttrMaps::build(score);
    const auto times = attributes::effective_time_signatures(score, 1);
    const auto prepared = prepare::prepare_score({score, 1, attributes, times, style, leland()});
    double graces_right = -1e9;
    double next_left = 1e9;
    for (const PreparedGridShape& grid : prepared.grid_shapes[0]) {
        if (grid.time == Ratio(1, 2) && grid.grace) {
            graces_right = std::max(graces_right, grid.shape.bounds().max_x);
        } else if (grid.time == Ratio(9, 16) && !grid.grace) {
            next_left = std::min(next_left, grid.shape.bounds().min_x);
        }
    }
    ASSERT_GT(graces_right, 0.0) << "the graces stand after the E's column";
    const auto result = spaced(score, style);
    const auto& segments = result.solved[0].segments;
    const auto graces = std::ranges::find(segments, Ratio(1, 2), &Segment::time);
    const auto next = std::ranges::find(segments, Ratio(9, 16), &Segment::time);
    ASSERT_NE(graces, segments.end());
    ASSERT_NE(next, segments.end());
    EXPECT_GE(next->x - graces->x, graces_right - next_left + style.segment_padding - 1e-9);
}

TEST(MeasureSpacing, AClefChangeStandsInFrontOfItsColumn) {
    const auto result =
        spaced(score_of({kFourFour + note("C5", "half", 8) +
                         attributes_xml("<clef><sign>F</sign><line>4</line></clef>") + note("D3", "half", 8)}));
    const auto& segments = *result.prepared[0].measures->front().measure.segments;
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].leading_extra, 0.0);
    EXPECT_GT(segments[1].leading_extra, 0.0);
    EXPECT_GT(result.solved[0].segments[0].width, 3.5 * 1.5);
}

TEST(MeasureSpacing, AClefChangedAtABarlineTakesItsRoomBeforeTheBarline) {
    // The small clef stands after the last column of the measure before, which keeps room for it and its clearance;
    // the measure it governs opens with no more than its own leading space.
    const style::LayoutStyle style;
    const auto plain = spaced(score_of({kFourFour + note("C5", "whole", 16), note("D3", "whole", 16)}));
    const auto changed =
        spaced(score_of({kFourFour + note("C5", "whole", 16),
                         attributes_xml("<clef><sign>F</sign><line>4</line></clef>") + note("D3", "whole", 16)}));
    const auto fclef = leland().glyph("fClef");
    ASSERT_TRUE(fclef);
    const double clef = 0.8 * std::max(fclef->advance_width, fclef->north_east.x - fclef->south_west.x);
    const auto& before = changed.prepared[0].measures->front().measure;
    EXPECT_NEAR(before.end_extra, clef + spacing::clef_clearance(style), 1e-9);
    EXPECT_NEAR(changed.solved[0].width, plain.solved[0].width + before.end_extra, 1e-9);
    EXPECT_EQ(changed.prepared[1].measures->front().measure.leading,
              plain.prepared[1].measures->front().measure.leading);
}

TEST(MeasureSpacing, APickupIsNarrowerAndMarkedImplicit) {
    auto score = score_of({kFourFour + note("G4", "quarter", 4), note("C5", "whole", 16)});
    score.parts[0].measures[0].implicit = true;
    const auto result = spaced(std::move(score));
    EXPECT_TRUE(result.prepared[0].implicit);
    EXPECT_DOUBLE_EQ(result.prepared[0].measures->front().measure.minimum_width,
                     style::LayoutStyle{}.min_measure_width / 4.0);
    EXPECT_FALSE(result.prepared[1].implicit);

    // The pickup's content may stand on the last of the most staves a part can have.
    auto many = score_of({kFourFour + "<note><pitch><step>G</step><octave>4</octave></pitch><duration>4</duration>"
                                      "<type>quarter</type><staff>255</staff></note>",
                          note("C5", "whole", 16)},
                         255);
    many.parts[0].measures[0].implicit = true;
    EXPECT_DOUBLE_EQ(spaced(std::move(many)).prepared[0].measures->front().measure.minimum_width,
                     style::LayoutStyle{}.min_measure_width / 4.0);
}

TEST(MeasureSpacing, SystemsFromSolvedMeasuresAreJustifiedAndALongMeasureStandsAlone) {
    std::vector<std::string> measures(
        6, note("C5", "quarter", 4) + note("D5", "quarter", 4) + note("E5", "quarter", 4) + note("F5", "quarter", 4));
    measures[0] = kFourFour + measures[0];
    std::string run;
    for (int i = 0; i < 32; ++i) {
        run += note(i % 2 ? "A#4" : "C5", "32nd", 1) + note("D5", "32nd", 1);
    }
    measures[3] = attributes_xml("<time><beats>16</beats><beat-type>4</beat-type></time>") + run;
    measures[4] = attributes_xml("<time><beats>4</beats><beat-type>4</beat-type></time>") + measures[4];
    const auto result = spaced(score_of(measures));

    std::vector<breaking::MeasurePackingInput> records;
    for (const MeasureX& measure : result.solved) {
        records.push_back({measure.springs, measure.width, measure.minimum_width, measure.stretched_width});
    }
    const double target = 3.0 * result.solved[0].width;
    ASSERT_GT(result.solved[3].minimum_width, target);
    breaking::FixedMeasuresContext context;
    const auto plan = breaking::pack_systems_with_targets_and_span_context(
        std::span(records), breaking::PackingRules{true, false, false}, context,
        breaking::PackingTargets{target, target, 0.3});
    ASSERT_TRUE(plan.has_value());
    EXPECT_THAT(plan->starts, ::testing::ElementsAre(0, 3, 4));
    EXPECT_NEAR(plan->systems[0].fitted_width, target, 1e-9);
    EXPECT_GT(plan->widths[0], result.solved[0].width);
    EXPECT_DOUBLE_EQ(plan->widths[3], result.solved[3].minimum_width);
}

TEST(MeasureSpacing, WordsOfLyricsGetRoomAndOpenQuarterColumns) {
    const auto lyric = [](std::string_view text) {
        return "<lyric number=\"1\"><syllabic>single</syllabic><text>" + std::string(text) + "</text></lyric>";
    };
    const auto plain = spaced(score_of({kFourFour + note("C5", "half", 8) + note("D5", "half", 8)}));
    const auto sung = spaced(score_of(
        {kFourFour + note("C5", "half", 8, lyric("Hallelujahjubilate")) + note("D5", "half", 8, lyric("amen"))}));
    ASSERT_EQ(sung.prepared[0].lyric_rows.size(), 1u);
    // The long word is wider than a half note's room: the gap after it grows to clear the next word.
    EXPECT_GT(sung.solved[0].segments[0].width, plain.solved[0].segments[0].width);
    // A column with a lyric counts a quarter as its shortest note.
    EXPECT_DOUBLE_EQ(sung.prepared[0].tick_widths[1], std::max(3.5, sung.prepared[0].tick_ink_widths[1]));
}

TEST(MeasureSpacing, ALongSyllableStaysInsideItsMeasure) {
    // Words far wider than their notes on the first note of a bar and just before its last: the first starts no
    // nearer the barline before it than a note would, so it never runs under the clef or across the barline, and
    // the other ends before the measure's content end.
    const auto lyric = [](std::string_view text) {
        return "<lyric number=\"1\"><syllabic>single</syllabic><text>" + std::string(text) + "</text></lyric>";
    };
    const style::LayoutStyle style;
    const auto result = spaced(score_of({kFourFour + note("D5", "eighth", 2, lyric("strengthening")) +
                                         note("C5", "eighth", 2) + note("B4", "quarter", 4) + note("A4", "quarter", 4) +
                                         note("G4", "eighth", 2, lyric("Throughout")) + note("F4", "eighth", 2)}),
                               style);
    const auto& rows = result.prepared[0].lyric_rows;
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = rows.begin()->second;
    ASSERT_EQ(row.size(), 2u);
    const auto& solved = result.solved[0];
    const double first_left = solved.segments[row[0].first].x + row[0].second.bounds().min_x;
    EXPECT_GE(first_left, style.measure_leading_space - 1e-9);
    const double last_right = solved.segments[row[1].first].x + row[1].second.bounds().max_x;
    EXPECT_LE(last_right, solved.content_end_x + 1e-9);
}

TEST(MeasureSpacing, WordsContinuedByDashesKeepTheirRoomUpToTheDashesEnd) {
    const std::string words =
        "<direction><direction-type><words>cresc. poco a poco</words></direction-type>"
        "<direction-type><dashes type=\"start\" number=\"1\"/></direction-type></direction>";
    const std::string stop =
        "<direction><direction-type><dashes type=\"stop\" number=\"1\"/></direction-type>"
        "</direction>";
    const auto plain = spaced(score_of({kFourFour + note("C5", "eighth", 2) + note("D5", "eighth", 2) +
                                        note("E5", "half", 8) + note("F5", "quarter", 4)}));
    const auto spanned = spaced(score_of({kFourFour + words + note("C5", "eighth", 2) + stop + note("D5", "eighth", 2) +
                                          note("E5", "half", 8) + note("F5", "quarter", 4)}));
    ASSERT_EQ(spanned.prepared[0].word_constraints.size(), 1u);
    const auto& constraint = spanned.prepared[0].word_constraints[0].constraint;
    EXPECT_EQ(constraint.from, 1u);
    EXPECT_EQ(constraint.to, 2u);
    // The words are far wider than an eighth: the first gap takes their room.
    EXPECT_GT(spanned.solved[0].segments[0].width, plain.solved[0].segments[0].width);
    EXPECT_GE(spanned.solved[0].segments[0].width, constraint.distance);
}

// A direction's authored x is measured from its own time, so its ink stays in its column: the marks after it
// follow it there, and one that an offset moved takes room where it sounds.
TEST(DirectionMarkingShapes, ComponentsFollowOneAnotherFromAnAuthoredXInTheirColumn) {
    using namespace stavel_model::score;
    prepare::ShapeCache cache;
    direction::Words words;
    words.text = "dolce";
    words.position.default_x = 10.0;
    direction::SegnoCoda segno;
    direction::Pedal silent;
    const std::vector<DirectionComponent> components{words, segno, silent};
    const auto shapes = direction_marking_shapes(components, leland(), cache);
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].anchor, HorizontalObjectAnchor::Grid);
    EXPECT_GE(shapes[0].shape.bounds().min_x, 9.9);
    EXPECT_EQ(shapes[1].anchor, HorizontalObjectAnchor::Grid);
    EXPECT_NEAR(shapes[1].shape.bounds().min_x - leland().glyph("segno")->south_west.x,
                shapes[0].shape.bounds().max_x + 0.3, 1e-6);
    const auto shifted = direction_marking_shapes(components, leland(), cache, true);
    ASSERT_EQ(shifted.size(), 2u);
    EXPECT_LT(shifted[0].shape.bounds().min_x, 1.0);
}

TEST(DirectionMarkingShapes, ADynamicIsCentredAfterTheWordsBeforeIt) {
    using namespace stavel_model::score;
    prepare::ShapeCache cache;
    direction::Words words;
    words.text = "dolce";
    words.position.default_x = 10.0;
    direction::Dynamics piano;
    piano.marks = {dynamic::Standard{"p"}};
    piano.text.text = "p";
    const std::vector<DirectionComponent> components{words, piano};
    const auto shapes = direction_marking_shapes(components, leland(), cache);
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[1].component, 1u);
    EXPECT_EQ(shapes[1].object_class, ObjectClass::Dynamic);
    EXPECT_EQ(shapes[1].anchor, HorizontalObjectAnchor::Grid) << "it follows hand-placed words in their column";
    // The glyph's optical centre stands 0.3 after the words' ink.
    const auto glyph = leland().glyph("dynamicPiano");
    const auto optical = leland().glyph_anchor("dynamicPiano", "opticalCenter");
    ASSERT_TRUE(glyph && optical);
    EXPECT_NEAR(shapes[1].shape.bounds().min_x, shapes[0].shape.bounds().max_x + 0.3 - optical->x + glyph->south_west.x,
                1e-6);
}

TEST(DirectionMarkingShapes, AFramedTextTakesTheRoomOfItsFrame) {
    using namespace stavel_model::score;
    prepare::ShapeCache cache;
    direction::Rehearsal plain;
    plain.text = "A";
    direction::Rehearsal boxed = plain;
    stavel_model::notation::StyledText styled{"A", {}, stavel_model::notation::TextRole::Rehearsal};
    styled.style.resolved.enclosure = stavel_model::notation::TextEnclosure::Rectangle;
    boxed.styled = {styled};
    const std::vector<DirectionComponent> bare{plain};
    const std::vector<DirectionComponent> framed{boxed};
    const auto a = direction_marking_shapes(bare, leland(), cache);
    const auto b = direction_marking_shapes(framed, leland(), cache);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_LT(b[0].shape.bounds().min_x, a[0].shape.bounds().min_x);
    EXPECT_GT(b[0].shape.bounds().max_x, a[0].shape.bounds().max_x);
    EXPECT_LT(b[0].shape.bounds().min_y, a[0].shape.bounds().min_y);
}

TEST(MeasureSpacing, ChordSymbolsTakeRoomUnlessPlacedByHand) {
    const auto harmony = [](std::string_view extra) {
        return "<harmony" + std::string(extra) +
               "><root><root-step>C</root-step></root><kind text=\"maj7(#11)\">"
               "major-seventh</kind></harmony>";
    };
    const std::string notes =
        note("C5", "eighth", 2) + note("D5", "eighth", 2) + note("E5", "half", 8) + note("F5", "quarter", 4);
    const auto plain = spaced(score_of({kFourFour + notes}));
    const auto symbol = spaced(score_of({kFourFour + harmony("") + notes}));
    const auto placed = spaced(score_of({kFourFour + harmony(" default-x=\"40\"") + notes}));
    EXPECT_GT(symbol.prepared[0].tick_ink_widths[0], plain.prepared[0].tick_ink_widths[0]);
    EXPECT_DOUBLE_EQ(placed.prepared[0].tick_ink_widths[0], plain.prepared[0].tick_ink_widths[0]);
    // Hand-placed ink must still end before the barline.
    EXPECT_GT(placed.solved[0].width, plain.solved[0].width);
}

// The second and third bars hold the same notes as the first, so their columns' clearances are the ones measured
// there; with or without the memory the bars come out the same.
TEST(MeasureSpacing, ColumnsOfTheSameInkTakeTheClearancesMeasuredBefore) {
    const std::string bar = note("C5", "eighth", 2) + note("A4", "eighth", 2) + note("B4", "quarter", 4) +
                            note("F5", "quarter", 4) + note("G4", "quarter", 4);
    const auto score = [&] { return score_of({kFourFour + bar, bar, bar}); };
    shape::DisplacementMemory memory;
    std::vector<std::size_t> kept;
    const auto remembered = spaced(score(), {}, &memory, &kept);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_GT(kept[0], 0u);
    EXPECT_EQ(kept[2], kept[1]);
    const auto measured = spaced(score());
    for (std::size_t m = 0; m < 3; ++m) {
        EXPECT_EQ(remembered.solved[m].width, measured.solved[m].width);
        ASSERT_EQ(remembered.solved[m].segments.size(), measured.solved[m].segments.size());
        for (std::size_t c = 0; c < measured.solved[m].segments.size(); ++c) {
            EXPECT_EQ(remembered.solved[m].segments[c].x, measured.solved[m].segments[c].x);
        }
    }
}

TEST(MetronomeIcons, ADottedQuarterHasAHeadAndADotAndNoFlag) {
    prepare::ShapeCache cache;
    std::vector<shape::EngravingShape> pieces;
    const double end =
        append_metronome_icon_shape(stavel_model::music::NoteBase::Quarter, 1, false, leland(), cache, pieces, 0.0);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_DOUBLE_EQ(end, leland().glyph("noteheadBlack")->advance_width + 0.2 +
                              leland().glyph("augmentationDot")->advance_width + 0.55);
    pieces.clear();
    append_metronome_icon_shape(stavel_model::music::NoteBase::Eighth, 0, false, leland(), cache, pieces, 0.0);
    EXPECT_EQ(pieces.size(), 2u);
}

TEST(DynamicRunMetrics, CentresOnTheGlyphsOrMeasuresPlainText) {
    const DynamicRunMetrics run = dynamic_run_metrics("sfz", {}, leland());
    const double advances = leland().glyph("dynamicSforzando")->advance_width +
                            leland().glyph("dynamicForte")->advance_width + leland().glyph("dynamicZ")->advance_width;
    EXPECT_DOUBLE_EQ(run.advance, advances);
    EXPECT_GT(run.centre, 0.0);
    EXPECT_LT(run.centre, run.advance);
    EXPECT_EQ(dynamic_run_metrics("", {}, leland()).advance, 0.0);
    // A blank is no dynamic letter: the whole text is measured as text and centred on its middle.
    const DynamicRunMetrics text = dynamic_run_metrics("f p", {}, leland());
    EXPECT_DOUBLE_EQ(text.advance, leland().text_width("f p", 2.49));
    EXPECT_DOUBLE_EQ(text.centre, text.advance / 2.0);
}

}  // namespace
}  // namespace stavel_layout::spacing
