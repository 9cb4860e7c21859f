// Grace groups as grace notes, and the time modification of a note: composed tuplet ratios and the ratio of a
// measured tremolo.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "musicxml_write_support.h"
#include "orvik/musicxml/write/time_modification.h"

namespace orvik_test {
namespace {

using orvik_core::model::TupletAttachment;
using orvik_core::model::TupletRole;
using orvik_core::musicxml::TimeModification;
using testing::ElementsAre;
using testing::HasSubstr;

// A grace note counts as an eighth when it is the one note of its group and as a sixteenth when
// there are more; a written length multiplies that unit. In {g3/2ab} the g is 3/2 of a sixteenth,
// a dotted sixteenth.
TEST(MusicXmlGrace, GraceNotesAreEighthsAloneAndSixteenthsInGroups) {
    const Written written = write_tune("{g}A {ga}A {g3/2ab}A ({zg}A) |", "L:1/8\n");
    std::vector<std::string> types;
    for (const base::XmlNode note : written.all("note")) {
        if (note.child("grace")) {
            // The label joins type, dot and rest mark, so one list checks spelling and order
            // together.
            types.emplace_back(std::string(note.child("type").text().value_or("")) + (note.child("dot") ? "." : "") +
                               (note.child("rest") ? " rest" : ""));
            EXPECT_FALSE(note.child("duration")) << "grace notes take no time";
        }
    }
    // The z in {zg} does not count as a note, so g is still alone and both events stay eighths,
    // while {ga} has two notes and gets sixteenths.
    EXPECT_THAT(types, ElementsAre("eighth", "16th", "16th", "16th.", "16th", "16th", "eighth rest", "eighth"));
    // A slur that opens before the group starts on its first grace event, even a rest.
    EXPECT_THAT(written.flat, HasSubstr("<note><grace/><rest/><voice>1</voice><type>eighth</type><notations>"
                                        "<slur type=\"start\" number=\"1\""));
}

TEST(MusicXmlGrace, AcciaccaturasAreSlashedAndGraceChordTonesFollowTheirFirst) {
    const Written written = write_tune("{/[ce]g}A2 |", "L:1/8\n");
    EXPECT_THAT(written.flat, HasSubstr("<note><grace slash=\"yes\"/><pitch><step>C</step>"));
    // The slash is repeated on the chord tone, and chord comes right after grace, as the MusicXML
    // element order demands.
    EXPECT_THAT(written.flat, HasSubstr("<note><grace slash=\"yes\"/><chord/><pitch><step>E</step>"));
    EXPECT_EQ(written.all("chord").size(), 1U);
}

TEST(MusicXmlGrace, FlaggedGraceNotesOfAGroupShareABeam) {
    // Each grace note (the first tone of a chord for the chord) with its beams, as "number value" pairs.
    const auto beams_of = [](std::string_view music) {
        const Written written = write_tune(music, "L:1/8\n");
        std::vector<std::string> notes;
        for (const base::XmlNode note : written.all("note")) {
            // Main notes and further chord tones are left out, so each grace event gives one
            // entry; [ce]g gives two, not three.
            if (!note.child("grace") || note.child("chord")) {
                continue;
            }
            std::string beams;
            for (const base::XmlNode beam : note.elements("beam")) {
                beams += (beams.empty() ? "" : ",") + std::string(beam.attribute("number").value_or("")) + " " +
                         std::string(beam.text().value_or(""));
            }
            // A note without beams still adds an empty string, which lets the cases below tell a
            // broken beam from a missing note.
            notes.push_back(beams);
        }
        return notes;
    };
    EXPECT_THAT(beams_of("{ga}A |"), ElementsAre("1 begin,2 begin", "1 end,2 end"));
    EXPECT_THAT(beams_of("{gab}A |"), ElementsAre("1 begin,2 begin", "1 continue,2 continue", "1 end,2 end"));
    // An eighth and a sixteenth: the sixteenth's second beam is a hook.
    EXPECT_THAT(beams_of("{g2a}A |"), ElementsAre("1 begin", "1 end,2 backward hook"));
    EXPECT_THAT(beams_of("{[ce]g}A |"), ElementsAre("1 begin,2 begin", "1 end,2 end"));
    // A lone grace keeps its flag; a rest or a quarter between graces breaks the beam.
    EXPECT_THAT(beams_of("{g}A |"), ElementsAre(""));
    // The rest leaves g and a without a neighbour to join, and a beam needs two notes next to each
    // other.
    EXPECT_THAT(beams_of("{gza}A |"), ElementsAre("", "", ""));
    // g4 is four sixteenths, a quarter, which has no flag to beam; a and b after it form their own
    // pair.
    EXPECT_THAT(beams_of("{g4ab}A |"), ElementsAre("", "1 begin,2 begin", "1 end,2 end"));
}

TEST(MusicXmlGrace, AGroupWithoutGraceEventsIsReportedAndItsNoteWritten) {
    const Lowered lowered = lower_tune("A2 B2 |", "L:1/8\n");
    ASSERT_TRUE(lowered.lowered.value);
    orvik_core::model::Score score = lowered.score();
    auto& first = score.parts[0].voices[0].events[0].attachments;
    // The group claims two grace notes while the score holds no grace events for it, which is what
    // triggers the report; the count of 0 in the next group keeps that one silent.
    first.grace_groups.push_back({.span = {9, 11}, .grace_count = 2});
    first.grace_groups.push_back({.span = {20, 21}, .grace_count = 0});  // nothing was written, nothing to say
    const Written written = write_score(score);
    ASSERT_THAT(written.codes(), ElementsAre("abc.musicxml.grace.unsupported"));
    EXPECT_EQ(written.output.diagnostics[0].span, (orvik_core::diagnostic::Span{9, 11}));
    EXPECT_EQ(written.output.diagnostics[0].message, "Grace group has no semantic grace-note events to export");
    EXPECT_EQ(written.all("note").size(), 2U);
}

TEST(MusicXmlGrace, TupletRatiosMultiplyOncePerTuplet) {
    const auto composite = [](std::vector<TupletAttachment> tuplets) { return TimeModification::composite(tuplets); };
    const TimeModification::State some = TimeModification::State::Some;
    EXPECT_EQ(composite({}), TimeModification{});
    // The ids differ, so both ratios count: 3 times 3 to 2 times 2 gives 9:4.
    EXPECT_EQ(composite({{.id = 1, .actual = 3, .normal = 2}, {.id = 2, .actual = 3, .normal = 2}}),
              (TimeModification{some, 9, 4}));
    EXPECT_EQ(composite({{.id = 1, .actual = 3, .normal = 2}, {.id = 1, .actual = 3, .normal = 2}}),
              (TimeModification{some, 3, 2}))
        << "one tuplet listed twice";
    EXPECT_EQ(composite({{.id = 1, .actual = 2, .normal = 2}}), TimeModification{}) << "1:1 is no modification";
    std::vector<TupletAttachment> sevens;
    // Seven distinct ids stop the tuplets from being merged as repeats, so the result is 7 to the
    // seventh over 4 to the seventh.
    for (std::uint32_t id = 0; id < 7; ++id) {
        sevens.push_back({.id = id, .actual = 7, .normal = 4});
    }
    EXPECT_EQ(composite(sevens), (TimeModification{some, 823543, 16384})) << "not reduced";
    // 65537 squared is 4295098369, above the 32-bit maximum of 4294967295, so the state reports
    // the overflow instead of a wrapped ratio.
    EXPECT_EQ(composite({{.id = 1, .actual = 65537, .normal = 2}, {.id = 2, .actual = 65537, .normal = 2}}).state,
              TimeModification::State::Overflow);
}

TEST(MusicXmlGrace, OverflowingTupletsKeepTheirMarksWithoutATimeModification) {
    const Lowered lowered = lower_tune("(3ABc |", "L:1/8\n");
    ASSERT_TRUE(lowered.lowered.value);
    orvik_core::model::Score score = lowered.score();
    for (auto& event : score.parts[0].voices[0].events) {
        for (auto& tuplet : event.attachments.tuplets) {
            tuplet.actual = 65537;
        }
        if (!event.attachments.tuplets.empty()) {
            // The copy is taken before the push, so growth of the vector cannot invalidate it. It
            // also needs a new id to be a second tuplet; with the same id it would count once and
            // 65537 would fit.
            auto inner = event.attachments.tuplets.front();
            inner.id += 100;
            // Without a role the inner tuplet adds its ratio but no start or stop mark, so the two
            // marks counted below come from the outer one.
            inner.role.reset();
            event.attachments.tuplets.push_back(inner);
        }
    }
    const Written written = write_score(score);
    // Only the ratio the spelling of a third of a quarter implies is left.
    EXPECT_THAT(written.texts("actual-notes"), ElementsAre("3", "3", "3"));
    EXPECT_EQ(written.all("tuplet").size(), 2U);
    // One warning for each of the three notes, since the ratio is worked out per note.
    EXPECT_THAT(written.codes(), ElementsAre("abc.musicxml.tuplet.time_modification_overflow",
                                             "abc.musicxml.tuplet.time_modification_overflow",
                                             "abc.musicxml.tuplet.time_modification_overflow"));
}

TEST(MusicXmlGrace, MeasuredTremoloCarriersRecordTheirRatio) {
    using orvik_core::musicxml::notation::tremolo_time_modification;
    using Ratio = std::pair<std::uint32_t, std::uint32_t>;
    // The last two fields are the actual and the normal count; the 3 after start is the number of
    // tremolo strokes.
    EXPECT_EQ(tremolo_time_modification("musicxml-tremolo-start-3-tm-2-1"), (Ratio{2, 1}));
    EXPECT_EQ(tremolo_time_modification("musicxml-tremolo-stop-2-tm-+3-2"), (Ratio{3, 2}));
    // Refused in turn: a normal count of zero, a missing one, a field too many, no ratio at all, a
    // bare prefix, and a marker other than tm.
    for (const char* none :
         {"musicxml-tremolo-start-3-tm-2-0", "musicxml-tremolo-start-3-tm-2", "musicxml-tremolo-start-3-tm-2-1-9",
          "musicxml-tremolo-start-3", "musicxml-tremolo-", "musicxml-tremolo-start-3-xx-2-1"}) {
        EXPECT_FALSE(tremolo_time_modification(none)) << none;
    }
    const Written written =
        write_tune("!musicxml-tremolo-start-3-tm-2-1!C !musicxml-tremolo-stop-3-tm-2-1!E |", "L:1/4\n");
    EXPECT_THAT(written.flat, HasSubstr("<time-modification><actual-notes>2</actual-notes><normal-notes>1"
                                        "</normal-notes></time-modification>"));
    EXPECT_THAT(written.flat, HasSubstr("<ornaments><tremolo type=\"start\">3</tremolo></ornaments>"));
}

}  // namespace
}  // namespace orvik_test
