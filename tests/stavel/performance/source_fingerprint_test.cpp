/*
 * Checks that a score's source digest is the digest of a fixed byte stream, and that sound-related
 * fields enter the stream while layout and ids stay out. Most tests build a model score, append
 * the expected bytes by hand to a Bytes value and compare both digests as hex. one_measure builds
 * the score and one_measure_stream writes the matching stream up to the events, after which the
 * test appends one record per event in list order. Call order matters, because each call extends
 * the same stream. The last test goes through the MusicXML parser instead and compares digests
 * with each other.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/hex.h"
#include "fingerprint_test_support.h"
#include "stavel/model/score_fixture.h"
#include "stavel/musicxml/parse.h"
#include "stavel/performance/fingerprint/source_fingerprint.h"

namespace stavel_performance::fingerprint {
namespace {

namespace model = stavel_model;
using model::ratio::Ratio;
using model::testing::at;
using testing::Bytes;

std::string fingerprint_hex(const model::score::Score& score) {
    return base::to_hex(fingerprint_score_source(score));
}

// Each hand-written stream starts here, so a change to this name or number in the fingerprint code
// has to be repeated here, and it also changes the two literal digests below.
Bytes source_stream() {
    return testing::stream_start("stavel/performance-source", 3);
}

/// One part "P1" of one staff with one measure "1" without barlines, holding these events.
model::score::Score one_measure(std::vector<model::score::Event> events) {
    return model::testing::score_of({model::testing::part("P1", {model::testing::measure("1", std::move(events))})});
}

/// The stream of `one_measure` up to the events, which `events` continues.
Bytes one_measure_stream(std::size_t event_count) {
    Bytes bytes = source_stream();
    // In order: one part, its name, its staff count, no instruments, no playback actions, one
    // measure. The two zero counts must be written, since an empty list still contributes its
    // length.
    bytes.count(1).text("P1").raw({0x05, 0x01}).count(0).count(0).count(1);
    // The count is written before the events, so event_count has to equal the number of event
    // records the caller appends.
    bytes.text("1").raw({0x04, 0x00}).count(0).count(event_count);
    return bytes;
}

TEST(SourceFingerprint, EmptyScoreHasTheKnownDigest) {
    // The literal pins the digest itself. The comparison with source_stream() alone would still
    // pass if the fingerprint and the Bytes helper changed in the same way.
    EXPECT_EQ(fingerprint_hex(model::score::Score{}),
              "17f7c3eb5de5d01802c49f490f3db36fff2b44797e4384a596096ae4faabd3a7");
    EXPECT_EQ(fingerprint_hex(model::score::Score{}), source_stream().count(0).digest_hex());
    // One part "P1", one staff, one empty measure "1": a stored identity too.
    EXPECT_EQ(fingerprint_hex(one_measure({})), "9263a137e729eaa5235df4de21ef2f1c8301f04a53f1dbfbe9a7f400329e57ee");
}

TEST(SourceFingerprint, PartsMeasuresAndBarlinesAreWrittenInStoredOrder) {
    model::score::Score score = one_measure({});
    model::score::BarlineMark barline;
    barline.offset = Ratio(1, 1);
    barline.repeat = model::score::RepeatMark{model::score::RepeatDirection::Backward, std::uint16_t{2}, {}, {}};
    model::score::EndingMark ending;
    ending.number = "1, 2";
    // An ending's text and its parsed numbers are separate fields and both are written: the text
    // "1, 2", then a count of 2 and the numbers 1 and 2.
    ending.numbers = {1, 2};
    barline.ending = ending;
    barline.segno = "";
    score.parts[0].measures[0].barlines.push_back(barline);

    Bytes expected = source_stream();
    expected.count(1).text("P1").raw({0x05, 0x01}).count(0).count(0).count(1).text("1").raw({0x04, 0x00}).count(1);
    expected.raw({0x0B}).le64(1).le64(1).raw({0x05, 0x02});
    // The row ends with the repeat mark's 16-bit 2, stored low byte first as 0x02 0x00.
    expected.raw({0x05, 0x01, 0x05, 0x01, 0x05, 0x00, 0x05, 0x01, 0x06, 0x02, 0x00});
    expected.raw({0x05, 0x01}).text("1, 2").count(2).raw({0x07, 1, 0, 0, 0, 0x07, 2, 0, 0, 0, 0x05, 0x00});
    // A mark that is set writes 0x03 0x01 and then its text, while one that is not set writes only
    // 0x03 0x00. The final zero is the event count, which follows the barlines.
    expected.raw({0x03, 0x01}).text("").raw({0x03, 0x00}).count(0);
    EXPECT_EQ(fingerprint_hex(score), expected.digest_hex());
}

TEST(SourceFingerprint, AttributeEventsWriteTheirRecords) {
    model::music::TimeSignature common = model::music::TimeSignature::simple(4, 4);
    std::get<model::music::MeasuredTime>(common.form).symbol = model::music::TimeSymbol::Common;
    model::music::Transpose transpose;
    transpose.number = 2;
    transpose.diatonic = -1;
    transpose.chromatic = Ratio(-2, 1);
    transpose.octave_change = -1;
    transpose.double_octave = model::music::TransposeDouble::Above;
    // The id has no counterpart in the expected bytes, so the digests match only if the
    // fingerprint leaves it out.
    transpose.id = "ignored";
    const model::score::Score score = one_measure({
        at(common, Ratio()),
        at(transpose, Ratio()),
        at(model::score::event::Forward{Ratio(2, 8)}, Ratio(3, 4), 1, 2),
        at(model::score::event::Tempo{120.0, model::music::NoteBase::Half}, Ratio()),
        at(model::score::event::Dynamics{"mf", true}, Ratio()),
        at(model::music::KeySignature{}, Ratio()),
    });

    Bytes expected = one_measure_stream(6);
    // Every event record opens with its offset as numerator and denominator, then staff and voice.
    // The lambda appends to expected, so it has to be called just before that event's own bytes.
    const auto head = [&](Ratio offset, int staff, int voice) {
        expected.raw({0x0B}).le64(static_cast<std::uint64_t>(offset.num)).le64(static_cast<std::uint64_t>(offset.den));
        expected.raw({0x05, staff, 0x05, voice});
    };
    head(Ratio(), 1, 1);
    expected.raw({0x05, 0x03, 0x05, 0x00, 0x05, 0x01}).count(1).count(1).raw({0x07, 4, 0, 0, 0, 0x07, 4, 0, 0, 0});
    head(Ratio(), 1, 1);
    expected.raw({0x05, 0x04, 0x05, 0x01, 0x05, 0x02, 0x05, 0x01, 0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0x0B});
    // Casting -2 to an unsigned 64-bit value keeps its two's complement bits, which is how the
    // negative numerator of the chromatic shift is stored. The -1 values next to it are four 0xFF
    // bytes.
    expected.le64(static_cast<std::uint64_t>(-2)).le64(1).raw({0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x01, 0x04, 0x01});
    head(Ratio(3, 4), 1, 2);
    // Forward was given 2/8 but 1/4 is expected: ratios reach the stream in lowest terms, so equal
    // lengths give equal bytes.
    expected.raw({0x05, 0x02, 0x0B}).le64(1).le64(4);
    head(Ratio(), 1, 1);
    // The eight bytes are the double 120.0 (0x405E000000000000), low byte first. The event's Half
    // beat unit adds no bytes of its own.
    expected.raw({0x05, 0x06, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5E, 0x40});
    head(Ratio(), 1, 1);
    expected.raw({0x05, 0x07}).text("mf").raw({0x04, 0x01});
    head(Ratio(), 1, 1);
    expected.raw({0x05, 0x08});
    EXPECT_EQ(fingerprint_hex(score), expected.digest_hex());
}

TEST(SourceFingerprint, DirectionsWriteTheirSoundAndComponents) {
    model::score::DirectionMark direction;
    model::score::direction::Wedge wedge;
    wedge.placement = model::notation::Placement::Below;
    direction.components.push_back(wedge);
    model::score::direction::Pedal pedal;
    direction.components.push_back(pedal);
    model::score::direction::Words words;
    words.text = "dolce";
    direction.components.push_back(words);
    direction.components.push_back(model::score::direction::Metronome{});
    // 100/2 is deliberately unreduced; the stream holds 50 and 1.
    direction.sound.damper_pedal = model::playback::pedal::Depth{Ratio(100, 2)};
    direction.id = "ignored";
    const model::score::Score score = one_measure({at(direction, Ratio())});

    Bytes expected = one_measure_stream(1);
    expected.raw({0x0B}).le64(0).le64(1).raw({0x05, 0x01, 0x05, 0x01, 0x05, 0x05});
    expected.raw({0x05, 0x00, 0x05, 0x00, 0x03, 0x00}).count(0);
    expected.raw({0x05, 0x00, 0x05, 0x00, 0x05, 0x00, 0x05, 0x00, 0x05, 0x00, 0x05, 0x00});
    expected.raw({0x05, 0x03, 0x0B}).le64(50).le64(1).raw({0x05, 0x00, 0x05, 0x00}).count(0);
    // The component count comes first and the components follow in the order they were pushed. The
    // default metronome is counted too, although it contributes just the last two bytes.
    expected.raw({0x05, 0x00, 0x05, 0x00}).count(4);
    expected.raw({0x05, 0x05, 0x05, 0x01, 0x05, 0x00, 0x04, 0x00});
    expected.raw({0x05, 0x04, 0x05, 0x00, 0x05, 0x01});
    expected.raw({0x05, 0x01}).text("dolce").raw({0x05, 0x05});
    EXPECT_EQ(fingerprint_hex(score), expected.digest_hex());
}

TEST(SourceFingerprint, NotesWriteTheirPerformanceFields) {
    model::score::Note rest;
    rest.written.base = model::music::NoteBase::Quarter;
    rest.duration = Ratio(1, 4);
    rest.articulations.push_back({model::notation::articulation::BreathMark{}});
    model::score::Note grace = model::testing::grace();
    grace.pitch->octave = -1;
    const model::score::Score score = one_measure({at(rest, Ratio()), at(grace, Ratio(1, 4))});

    Bytes expected = one_measure_stream(2);
    // Both notes end with the same run of default fields, and only the articulation list differs:
    // the rest has one breath mark with its own record, the grace note has a count of zero.
    const auto common_tail = [&](bool breath_mark) {
        expected.raw({0x05, 0x00}).count(0).raw({0x05, 0x00, 0x05, 0x00, 0x05, 0x00, 0x05, 0x00, 0x05, 0x00});
        expected.raw({0x03, 0x00}).count(0).count(0).raw({0x04, 0x00, 0x04, 0x00, 0x04, 0x00});
        expected.count(breath_mark ? 1 : 0);
        if (breath_mark) {
            expected.raw({0x05, 0x07, 0x05, 0x00});
        }
        expected.count(0).count(0).count(0);
    };
    expected.raw({0x0B}).le64(0).le64(1).raw({0x05, 0x01, 0x05, 0x01, 0x05, 0x00});
    expected.raw({0x05, 0x00, 0x05, 0x00, 0x0B}).le64(1).le64(4).raw({0x0B}).le64(1).le64(4).raw({0x05, 0x00});
    common_tail(true);
    expected.raw({0x0B}).le64(1).le64(4).raw({0x05, 0x01, 0x05, 0x01, 0x05, 0x00});
    expected.raw({0x05, 0x01, 0x05, 0x00, 0x0B}).le64(0).le64(1).raw({0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x00});
    // The grace note writes 1/4 and then 0/1. The rest above has 1/4 in both places, so only this
    // record would reveal the two lengths being swapped.
    expected.raw({0x0B}).le64(1).le64(4).raw({0x0B}).le64(0).le64(1);
    expected.raw({0x05, 0x02, 0x05, 0x00, 0x05, 0x00, 0x05, 0x00, 0x05, 0x00});
    common_tail(false);
    EXPECT_EQ(fingerprint_hex(score), expected.digest_hex());
}

TEST(SourceFingerprint, LabelsChordsTextsAndTimeFormsWriteTheirRecords) {
    model::score::Score score = one_measure({});
    model::score::Part& part = score.parts[0];
    model::score::InstrumentLabel absent_key;
    absent_key.id = "I1";
    model::score::InstrumentLabel key_zero;
    key_zero.id = "I2";
    // Zero is a real value here, not a missing one: I1 without a key writes 0x05 0x00, while I2
    // writes 0x05 0x01 followed by its zero.
    key_zero.unpitched = 0;
    part.labels.instruments = {absent_key, key_zero};
    part.labels.playback.actions = {model::playback::MidiDevice{}};
    model::score::BarlineMark discontinued;
    discontinued.location = model::score::BarlineLocation::Left;
    discontinued.ending = model::score::EndingMark{};
    discontinued.ending->number = "x";
    discontinued.ending->ending_type = model::score::EndingType::Discontinue;
    part.measures[0].barlines = {discontinued};
    model::score::event::Chord chord;
    // The member has its own staff 2 and voice 1, written ahead of its note fields, although the
    // chord event itself sits on staff 1.
    chord.members = {{model::testing::note(), 2, 1}};
    model::music::MeasuredTime compound;
    // The two forms both add up to five eighths but must not share bytes: (3+2)/8 is one component
    // with two beat numbers, 3/8 + 2/8 is two components with one each.
    compound.components = {{{3, 2}, 8}};
    model::music::MeasuredTime split;
    split.components = {{{3}, 8}, {{2}, 8}};
    part.measures[0].events = {
        at(model::score::event::Chord{}, Ratio()),
        at(chord, Ratio()),
        at(model::score::event::Tempo{-0.0, model::music::NoteBase::Quarter}, Ratio()),
        at(model::score::event::Words{"mf", false}, Ratio()),
        at(model::music::TimeSignature{compound}, Ratio()),
        at(model::music::TimeSignature{split}, Ratio()),
        at(model::music::TimeSignature{model::music::SenzaMisura{}}, Ratio()),
        at(model::music::TimeSignature{model::music::SenzaMisura{""}}, Ratio()),
        at(model::music::Transpose{}, Ratio()),
    };

    Bytes expected = source_stream();
    expected.count(1).text("P1").raw({0x05, 0x01}).count(2).text("I1").raw({0x05, 0x00});
    expected.text("I2").raw({0x05, 0x01, 0x05, 0x00}).count(1).raw({0x05, 0x01, 0x03, 0x00, 0x05, 0x00}).text("");
    expected.count(1).text("1").raw({0x04, 0x00}).count(1).raw({0x0B}).le64(0).le64(1).raw({0x05, 0x00, 0x05, 0x00});
    expected.raw({0x05, 0x01}).text("x").count(0).raw({0x05, 0x02, 0x03, 0x00, 0x03, 0x00}).count(9);
    // All nine events sit at offset 0 on staff 1, voice 1, so this head takes no arguments.
    const auto head = [&] { expected.raw({0x0B}).le64(0).le64(1).raw({0x05, 0x01, 0x05, 0x01}); };
    head();
    expected.raw({0x05, 0x01}).count(0);
    head();
    expected.raw({0x05, 0x01}).count(1).raw({0x05, 0x02, 0x05, 0x01, 0x05, 0x01, 0x05, 0x00, 0x0B}).le64(0).le64(1);
    expected.raw({0x09, 4, 0, 0, 0, 0x05, 0x00, 0x0B}).le64(1).le64(4).raw({0x0B}).le64(1).le64(4);
    expected.raw({0x05, 0x00, 0x05, 0x00}).count(0).raw({0x05, 0x00, 0x05, 0x00, 0x05, 0x00, 0x05, 0x00, 0x05, 0x00});
    expected.raw({0x03, 0x00}).count(0).count(0).raw({0x04, 0x00, 0x04, 0x00, 0x04, 0x00}).count(0).count(0);
    expected.count(0).count(0);
    head();
    // Only the sign bit of -0.0 is set, giving seven zero bytes and then 0x80. The double's bits
    // are written as they are, so -0.0 and 0.0 are different sources.
    expected.raw({0x05, 0x06, 0x08, 0, 0, 0, 0, 0, 0, 0, 0x80});
    head();
    // The Words event uses the same 0x05 0x07 record as the Dynamics event in the attribute test;
    // the final byte is 0 here and 1 there.
    expected.raw({0x05, 0x07}).text("mf").raw({0x04, 0x00});
    head();
    expected.raw({0x05, 0x03, 0x05, 0x00, 0x05, 0x00}).count(1).count(2).raw({0x07, 3, 0, 0, 0, 0x07, 2, 0, 0, 0});
    expected.raw({0x07, 8, 0, 0, 0});
    head();
    expected.raw({0x05, 0x03, 0x05, 0x00, 0x05, 0x00}).count(2).count(1).raw({0x07, 3, 0, 0, 0, 0x07, 8, 0, 0, 0});
    expected.count(1).raw({0x07, 2, 0, 0, 0, 0x07, 8, 0, 0, 0});
    head();
    expected.raw({0x05, 0x03, 0x05, 0x01, 0x03, 0x00});
    head();
    expected.raw({0x05, 0x03, 0x05, 0x01, 0x03, 0x01}).text("");
    head();
    expected.raw({0x05, 0x04, 0x05, 0x00, 0x05, 0x00, 0x0B}).le64(0).le64(1).raw({0x09, 0, 0, 0, 0, 0x05, 0x00});
    EXPECT_EQ(fingerprint_hex(score), expected.digest_hex());
}

// The note is spliced in after the attributes. With divisions of 1 a duration of 4 is four
// quarters, which fills the 4/4 measure.
std::string musicxml(std::string_view note) {
    return std::string(R"(<?xml version="1.0"?><score-partwise version="4.0"><part-list>
<score-part id="P1"><part-name>Flute</part-name></score-part></part-list><part id="P1"><measure number="1">
<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>)") +
           std::string(note) + "</measure></part></score-partwise>";
}

TEST(SourceFingerprint, LayoutChangesKeepTheIdentityAndSoundChangesAlterIt) {
    const auto identity_of = [](std::string_view note) {
        auto parsed = stavel_musicxml::parse_str(musicxml(note));
        EXPECT_TRUE(parsed.has_value());
        return fingerprint_score_source(parsed->score);
    };
    const auto base = identity_of(
        "<note><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note>");
    // This variant differs from the base only in the horizontal position and the stem, neither of
    // which may reach the digest. The two variants after it each change one sounding property,
    // first the pitch step and then the dynamics value.
    EXPECT_EQ(base, identity_of("<note default-x=\"12\"><pitch><step>C</step><octave>4</octave></pitch>"
                                "<duration>4</duration><type>whole</type><stem>up</stem></note>"));
    EXPECT_NE(base, identity_of("<note><pitch><step>D</step><octave>4</octave></pitch><duration>4</duration>"
                                "<type>whole</type></note>"));
    EXPECT_NE(base, identity_of("<note dynamics=\"80\"><pitch><step>C</step><octave>4</octave></pitch>"
                                "<duration>4</duration><type>whole</type></note>"));
}

}  // namespace
}  // namespace stavel_performance::fingerprint
