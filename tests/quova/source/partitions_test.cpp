/*
 * Checks how the voices of a notation score are grouped into partitions and how the score then
 * becomes the document, with its parts, staves, ids, names, marks and events placed in ticks. A
 * partition lists the pieces of one group in order, and the document tests show how those pieces
 * become staves and how their places set the ids. Most scores are built by hand with the notation
 * fixture, so that single fields can be varied. Two tests run the whole compile, to see that no
 * notes are lost and that measures begin where their music does.
 */
#include <gtest/gtest.h>

#include "notation_fixture.h"
#include "quova/source/orvik.h"

namespace {

using namespace quova_source_tests;
using quova_source::orvik::part_partitions;
using quova_source::orvik::Partition;
using quova_source::orvik::quova_score_from_orvik;

TEST(PartPartitions, PianoHandsInTwoPartsBecomeOneSynthesizedPart) {
    om::Score score;
    score.parts = {notation_part({"PianoRH"}), notation_part({"PianoLH"})};
    EXPECT_EQ(part_partitions(score), (std::vector<Partition>{{"PianoRH", "PianoLH"}}));

    const auto document = quova_score_from_orvik(score, std::nullopt);
    ASSERT_EQ(document.parts.size(), 1u);
    const auto& part = document.parts[0];
    EXPECT_EQ(part.name, "Piano");
    EXPECT_EQ(part.instrument, "Piano");
    ASSERT_EQ(part.staves.size(), 2u);
    // Ids are built from positions: 101 is the first staff of part 1, 102 its second, and 1021 the
    // first voice of staff 102.
    EXPECT_EQ(part.staves[0].id.value, 101u);
    EXPECT_EQ(part.staves[1].id.value, 102u);
    EXPECT_EQ(part.staves[0].voices.at(0).id.value, 1011u);
    EXPECT_EQ(part.staves[1].voices.at(0).id.value, 1021u);
    EXPECT_EQ(part.staves[0].name, "PianoRH");

    // Different instruments keep the hands apart.
    score.parts[0].instruments = {instrument("Grand")};
    // Each hand is still a part of its own in the notation score, so the two can carry instruments
    // that differ.
    score.parts[1].instruments = {instrument("Upright")};
    EXPECT_EQ(part_partitions(score), (std::vector<Partition>{{"PianoRH"}, {"PianoLH"}}));
    // The same program on both counts as one instrument.
    score.parts[0].instruments = {instrument(" ", 0)};
    score.parts[1].instruments = {instrument(std::nullopt, 0)};
    EXPECT_EQ(part_partitions(score).size(), 1u);
}

TEST(PartPartitions, BraceGroupKeepsItsPiecesAsWritten) {
    om::Score score;
    score.metadata.score_directives = {score_directive("(S A) {RH | LH}")};
    score.parts = {notation_part({"RH", "LH"})};
    // S and A name no voice of this score and so yield no partition. The bar stays in the brace
    // group as a piece of its own, which puts LH in third place.
    EXPECT_EQ(part_partitions(score), (std::vector<Partition>{{"RH", "|", "LH"}}));

    const auto document = quova_score_from_orvik(score, std::nullopt);
    ASSERT_EQ(document.parts.size(), 1u);
    EXPECT_EQ(document.parts[0].name, "Piano");
    ASSERT_EQ(document.parts[0].staves.size(), 2u);
    EXPECT_EQ(document.parts[0].staves[0].id.value, 101u);
    EXPECT_EQ(document.parts[0].staves[1].id.value, 103u);  // the bar's position is skipped
}

TEST(PartPartitions, GroupOfOneVoiceKeepsThatVoice) {
    om::Score score;
    score.metadata.score_directives = {score_directive("{A} B")};
    score.parts = {notation_part({"A", "B"}, true)};
    // A brace around one voice must neither merge it with its neighbour nor drop B, which stands
    // outside the group. The same holds below, where each voice has a part of its own.
    EXPECT_EQ(part_partitions(score), (std::vector<Partition>{{"A"}, {"B"}}));

    score.parts = {notation_part({"A"}), notation_part({"B"})};
    EXPECT_EQ(part_partitions(score), (std::vector<Partition>{{"A"}, {"B"}}));

    // Through the compile: every voice of the tune keeps its notes.
    const auto result = quova_source::orvik::SourceCompiler{"X:1\nL:1/4\n%%score {A} B\nK:C\nV:A\nCDEF|\nV:B\nGABc|\n",
                                                            1, quova_source::model::SourceKind::Abc}
                            .compile(std::nullopt);
    ASSERT_NE(result.compiled(), nullptr);
    // Counting events over all parts, staves and voices finds a lost voice wherever it should have
    // been: four notes in A and four in B make eight.
    std::size_t events = 0;
    for (const auto& part : result.compiled()->document.parts) {
        for (const auto& staff : part.staves) {
            for (const auto& voice : staff.voices) {
                events += voice.events.size();
            }
        }
    }
    EXPECT_EQ(events, 8u);
}

TEST(PartPartitions, SingleStaffVoicesEachBecomeAPartNamedByTheirLabel) {
    om::Score score;
    score.parts = {notation_part({"1", "2", "3"}, true)};
    // The second voice takes its part name from the subname, while the third, which has no label,
    // falls back to its id.
    score.parts[0].voices[1].properties.subname = om::SpannedText{"Alto", {}};
    EXPECT_EQ(part_partitions(score), (std::vector<Partition>{{"1"}, {"2"}, {"3"}}));
    const auto document = quova_score_from_orvik(score, std::nullopt);
    ASSERT_EQ(document.parts.size(), 3u);
    EXPECT_EQ(document.parts[1].name, "Alto");
    EXPECT_EQ(document.parts[2].name, "3");
    EXPECT_EQ(document.parts[2].id.value, 3u);

    // A group over voices of the one staff merges them where its first voice stands.
    score.metadata.score_directives = {score_directive("{2 3}")};
    // Voice 1 is not named by the directive and keeps its own partition, ahead of the merged pair.
    EXPECT_EQ(part_partitions(score), (std::vector<Partition>{{"1"}, {"2", "3"}}));
}

TEST(ScoreFromNotation, ConvertedPartsNameStavesAndPickClefs) {
    om::Score score;
    // The second part has no voices, to show that such a part still reaches the document.
    score.parts = {notation_part({"V1", "V2"}), notation_part({})};
    score.parts[0].name = om::SpannedText{"Cello", {}};
    score.parts[0].voices[1].properties.clef = om::SpannedText{"bass", {}};
    // The staff name follows this number, not the staff's position, so the second staff becomes
    // "Staff 7".
    score.parts[0].staves[1].number = 7;
    // The 88 passed here becomes the tempo mark. Title, key and meter are not set in the score, so
    // the document gets Untitled, C and 4/4.
    const auto document = quova_score_from_orvik(score, 88);
    EXPECT_EQ(document.metadata.title, "Untitled");
    EXPECT_EQ(document.tempo_marks.at(0).bpm, 88);
    EXPECT_EQ(document.key_marks.at(0).key, "C");
    EXPECT_EQ(document.meter_marks.at(0).numerator, 4);
    ASSERT_EQ(document.parts.size(), 2u);
    EXPECT_EQ(document.parts[0].instrument, "Cello");
    EXPECT_EQ(document.parts[0].staves[1].name, "Staff 7");
    EXPECT_EQ(document.parts[0].staves[1].clef, quova_score::document::StaffClef::Bass);
    EXPECT_EQ(document.parts[1].name, "Part 2");  // the part without voices matches itself
    EXPECT_EQ(document.parts[1].instrument, "Piano");
}

TEST(ScoreFromNotation, MeterTextAndPitchArithmetic) {
    struct Case {
        std::string meter;
        std::uint8_t numerator, denominator;
    };
    // Text that cannot be read as two numbers falls back to 4/4: an additive meter, a missing
    // numerator, or 300, which does not fit in eight bits. A leading plus is accepted, and a zero
    // denominator comes through unchanged.
    for (const Case& c : {Case{"6/8", 6, 8}, Case{"C", 4, 4}, Case{"2+3/8", 4, 4}, Case{"4/0", 4, 0},
                          Case{"+3/4", 3, 4}, Case{"300/4", 4, 4}, Case{"/4", 4, 4}}) {
        om::Score score;
        score.metadata.meter = om::MeterModel{};
        score.metadata.meter->text = c.meter;
        const auto mark = quova_score_from_orvik(score, std::nullopt).meter_marks.at(0);
        EXPECT_EQ(mark.numerator, c.numerator) << c.meter;
        EXPECT_EQ(mark.denominator, c.denominator) << c.meter;
    }

    om::Score score;
    score.parts = {notation_part({"V"})};
    om::Voice& voice = score.parts[0].voices[0];
    om::MeterModel odd;
    // Lengths are fractions of a whole note, which is 3840 ticks, so a measure of 3/1 lasts 11520
    // ticks.
    odd.measure_length = om::Fraction{3, 1};  // 3/0 read with a denominator of 1
    voice.meter = odd;
    voice.measures.resize(2);
    // The voice knows measures 0 and 1 only, so the last event below, in measure 9, matches
    // neither.
    voice.measures[1].measure = om::MeasureId::at(1);
    // Each event starts out a quarter note long, which is 960 ticks; its start is counted from the
    // beginning of its own measure.
    auto timed = [](om::TimedEventKind kind, std::uint32_t index, om::Fraction start) {
        om::TimedEvent event;
        event.kind = std::move(kind);
        event.measure = om::MeasureId::at(index);
        event.start = start;
        event.duration = om::Fraction{1, 4};
        return event;
    };
    om::ChordEvent chord;
    chord.members.push_back({});
    // B4 is MIDI note 71, and the sharp raises it to 72.
    chord.members[0].letter = U'B';
    chord.members[0].alter = 1;
    chord.members[0].octave = 4;
    chord.members.push_back({});
    // C in octave -2 would be note -12 and the flat makes it -13, which is why 0 is expected.
    chord.members[1].letter = U'C';
    chord.members[1].alter = -1;
    chord.members[1].octave = -2;  // below MIDI's range: clamped
    voice.events = {timed(chord, 0, {0, 1}), timed(om::RestEvent{}, 0, {1, 4}), timed(om::ClefEvent{}, 1, {0, 1}),
                    timed(om::RestEvent{}, 1, {1, 2}), timed(om::NoteEvent{}, 9, {1, 4})};
    // Starting at 1/4 and lasting 11/4, the rest ends at 3/1, exactly the measure's length. Left
    // at a quarter, measure 0 would hold only half a whole note and could be taken for a pickup,
    // which would move measure 1 forward.
    voice.events[1].duration = om::Fraction{11, 4};  // measure 0 is full: no pickup
    const auto document = quova_score_from_orvik(score, std::nullopt);
    const auto& events = document.parts.at(0).staves.at(0).voices.at(0).events;
    // Five events go in and four come out, because the clef change is not an event of the
    // document. The rest in measure 1 thus stands at index 2, and at 1/2 into its measure it adds
    // 1920 ticks to the 11520 before it.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, (quova_score::event::ScoreEventKind{quova_score::event::Chord{{72, 0}, 90}}));
    EXPECT_EQ(events[2].id.value, 3u);  // the clef took no id
    EXPECT_EQ(events[2].start, 11520u + 1920u);
    EXPECT_EQ(events[2].measure.value, 2u);
    EXPECT_EQ(events[3].start, 960u);  // its measure is unknown: placed from tick 0
    EXPECT_EQ(events[3].duration, 960u);
}

TEST(ScoreFromNotation, MeasuresFollowTheirMusicAcrossPickupsAndLongRests) {
    // A 3/4 measure is 2880 ticks. The pickup A starts at 0 and the three notes of the next
    // measure at 960, 1920 and 2880. Z2 gives two rests, at 3840 and 6720, and the last note
    // follows at 9600.
    const auto result = quova_source::orvik::SourceCompiler{"X:1\nM:3/4\nL:1/4\nK:C\nA|BcA|Z2|c3|]\n", 1,
                                                            quova_source::model::SourceKind::Abc}
                            .compile(std::nullopt);
    ASSERT_NE(result.compiled(), nullptr);
    auto starts_of = [](const quova_source::model::CompiledSource& compiled) {
        std::vector<std::uint64_t> starts;
        for (const auto& event : compiled.document.parts.at(0).staves.at(0).voices.at(0).events) {
            starts.push_back(event.start);
        }
        return starts;
    };
    // The pickup's quarter is followed at once by the first full measure; the rest fills two measures.
    EXPECT_EQ(starts_of(*result.compiled()), (std::vector<std::uint64_t>{0, 960, 1920, 2880, 3840, 6720, 9600}));

    // The same music read back from its MusicXML lies at the same ticks.
    const auto read =
        quova_source::orvik::SourceCompiler{*result.compiled()->musicxml, 2, quova_source::model::SourceKind::MusicXml}
            .compile(std::nullopt);
    ASSERT_NE(read.compiled(), nullptr);
    // The ticks are compared with those of the first compile, so a pickup or a long rest that
    // changed length on its way through MusicXML would shift every later start and show here.
    EXPECT_EQ(starts_of(*read.compiled()), starts_of(*result.compiled()));
}

}  // namespace
