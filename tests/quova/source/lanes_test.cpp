/*
 * Checks how a score is divided into playback lanes, what name, program, channel and instrument
 * each lane reports, and how the MusicXML for a lane strip differs from that of the page. The
 * lookups take a lane's voice ids, find the part and voices that match, and fall from the part's
 * data to the voices' data. The early tests build scores by hand with the notation fixture, and
 * the later ones compile ABC, so that the lanes and the strip are also tried on scores the
 * compiler makes.
 */
#include <gtest/gtest.h>

#include "notation_fixture.h"
#include "quova/source/orvik.h"
#include "quova/source/part_extract.h"

namespace {

using namespace quova_source_tests;
using namespace quova_source::part_extract;

TEST(PlaybackLanes, MergedPianoHandsAreOneLane) {
    om::Score score;
    score.parts = {notation_part({"PianoRH"}), notation_part({"PianoLH"})};
    // Two parts go in and one lane comes out, with both voice ids joined by a space.
    EXPECT_EQ(lane_specs_from_score(score),
              (std::vector<LaneSpec>{{"P1", "Piano", "PianoRH PianoLH", std::nullopt, 2, std::nullopt}}));
}

TEST(PlaybackLanes, NamesFallFromThePartToTheVoiceLabel) {
    om::Score score;
    score.parts = {notation_part({"S"}), notation_part({"A", "T"}), notation_part({})};
    // A name of spaces counts as no name, so the lookup for S moves on to the voice's own label,
    // Soprano.
    score.parts[0].name = om::SpannedText{"  ", {}};
    score.parts[0].voices[0].properties.name = om::SpannedText{"Soprano", {}};
    score.parts[2].name = om::SpannedText{" Organ ", {}};
    EXPECT_EQ(lane_name(score, {"S"}), "Soprano");
    EXPECT_EQ(lane_name(score, {"A", "T"}), "Piano");
    // No part holds X, so the id itself serves as the name.
    EXPECT_EQ(lane_name(score, {"X"}), "X");
    // An empty id list matches the part without voices. Its name comes back with the spaces around
    // it, and as an empty string once the name is gone.
    EXPECT_EQ(lane_name(score, {}), " Organ ");
    score.parts[2].name.reset();
    EXPECT_EQ(lane_name(score, {}), "");
}

TEST(PlaybackLanes, ProgramsChannelsAndInstrumentsComeFromThePartThenTheVoices) {
    om::Score score;
    score.parts = {notation_part({"V1"}), notation_part({"V2"})};
    // This instrument has no name, no program and a channel outside 1 to 16, so the three lookups
    // below all end at the voice's MIDI data, where program 40 gives the name Violin.
    score.parts[0].instruments = {instrument(std::nullopt, std::nullopt, 17)};
    score.parts[0].voices[0].midi = om::MidiInstrumentModel{};
    score.parts[0].voices[0].midi->channel = 3;
    score.parts[0].voices[0].midi->program = 40;
    EXPECT_EQ(lane_score_channel(score, {"V1"}), 3);  // channel 17 is passed over
    EXPECT_EQ(lane_program(score, {"V1"}), 40);
    EXPECT_EQ(lane_instrument(score, {"V1"}), "Violin");

    // The blank first entry is skipped and the second supplies both name and program, so the
    // voice's 130 is not reached until the instruments are cleared.
    score.parts[1].instruments = {instrument(" "), instrument("Viola da gamba", 41)};
    score.parts[1].voices[0].midi = om::MidiInstrumentModel{};
    score.parts[1].voices[0].midi->program = 130;
    EXPECT_EQ(lane_program(score, {"V2"}), 41);
    EXPECT_EQ(lane_instrument(score, {"V2"}), "Viola da gamba");
    score.parts[1].instruments.clear();
    // A program past 127 still yields a name; only when no program is left is there no instrument
    // at all.
    EXPECT_EQ(lane_instrument(score, {"V2"}), "Unknown Program");
    score.parts[1].voices[0].midi.reset();
    EXPECT_EQ(lane_instrument(score, {"V2"}), std::nullopt);
}

TEST(PlaybackLanes, PercussionByChannelTenOrUnpitchedInstruments) {
    om::Score score;
    score.parts = {notation_part({"D"})};
    // The reference stays valid through the test because only the part's instruments are replaced,
    // never its list of voices.
    om::Voice& voice = score.parts[0].voices[0];
    voice.midi = om::MidiInstrumentModel{};
    voice.midi->channel = 10;
    EXPECT_TRUE(lane_is_percussion(score, {"D"}));
    // The part's first channel decides before the voice's.
    score.parts[0].instruments = {instrument("Kit", std::nullopt, 2)};
    EXPECT_FALSE(lane_is_percussion(score, {"D"}));
    // An unpitched instrument makes the lane percussion even though its channel is 2.
    score.parts[0].instruments = {instrument("Kit", std::nullopt, 2, true)};
    EXPECT_TRUE(lane_is_percussion(score, {"D"}));
    score.parts[0].instruments = {instrument("Kit", std::nullopt, 2)};
    // The part's channel 2 outranks the voice's channel 10, but an unpitched key on the voice
    // still counts.
    voice.midi->unpitched = 38;
    EXPECT_TRUE(lane_is_percussion(score, {"D"}));
}

TEST(PlaybackLanes, CompiledSourceListsItsLanes) {
    const auto result =
        quova_source::orvik::SourceCompiler{
            "X:1\nT:Duet\nM:4/4\nL:1/4\nK:C\nV:A name=\"Flute\"\n%%MIDI program 73\nCDEF|\nV:B\n%%MIDI channel "
            "10\nCDEF|\n",
            1, quova_source::model::SourceKind::Abc}
            .compile(std::nullopt);
    ASSERT_NE(result.compiled(), nullptr);
    const std::vector<LaneProgram> programs = lane_programs(*result.compiled());
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_EQ(programs[0].id, "P1");
    EXPECT_EQ(programs[0].program, 73);
    EXPECT_FALSE(programs[0].percussion);
    EXPECT_EQ(programs[1].voice_ids, (std::vector<std::string>{"B"}));
    EXPECT_TRUE(programs[1].percussion);
    // Lanes and document parts must agree in number, since both describe the same division of the
    // score.
    EXPECT_EQ(lane_specs(*result.compiled()).size(), result.compiled()->document.parts.size());

    quova_source::model::CompiledSource bare = *result.compiled();
    // The lanes are read from the notation score, so without it both lists are empty even though
    // the document still has its parts.
    bare.orvik_score.reset();
    EXPECT_TRUE(lane_specs(bare).empty());
    EXPECT_TRUE(lane_programs(bare).empty());
}

TEST(LaneStripMusicXml, LeavesThePageHeaderOutAndStopsWhenCancelled) {
    const auto result = quova_source::orvik::SourceCompiler{"X:1\nT:Heading\nC:Writer\nW:Credit line\nK:C\nCDEF|\n", 1,
                                                            quova_source::model::SourceKind::Abc}
                            .compile(std::nullopt);
    ASSERT_NE(result.compiled(), nullptr);
    const std::string& page = *result.compiled()->musicxml;
    constexpr std::string_view header_elements[] = {"<work-title>Heading", "<creator type=\"composer\">Writer",
                                                    "<credit-words>Credit line"};
    // The page must hold these elements first; otherwise their absence from the strip would prove
    // nothing.
    for (std::string_view header : header_elements) {
        EXPECT_NE(page.find(header), std::string::npos) << header << page;
    }
    const om::Score& score = *result.compiled()->orvik_score;
    const auto strip = bare_full_musicxml_from_score_cancellable(score, [] { return false; });
    ASSERT_TRUE(strip);
    // The shortened tag openings also catch elements that hold other text or carry attributes.
    for (std::string_view header : {"<work", "<creator", "<credit"}) {
        EXPECT_EQ(strip->find(header), std::string::npos) << header;
    }
    EXPECT_NE(strip->find("<note>"), std::string::npos);
    EXPECT_TRUE(score.metadata.title);  // the shared score is untouched

    // Cancelled at each of the four checks in turn.
    for (int cancel_at = 1; cancel_at <= 4; ++cancel_at) {
        // The callback counts how often it is asked and says yes from the chosen question on. With
        // cancel_at 3 it answers no, no, yes, and a count of exactly 3 shows that work stopped at
        // the first yes.
        int asked = 0;
        EXPECT_FALSE(bare_full_musicxml_from_score_cancellable(score, [&] { return ++asked >= cancel_at; }));
        EXPECT_EQ(asked, cancel_at);
    }
}

// A tune of one unnamed voice names its part by the title, and the page hides that name; its lane strip, laid out
// without the title, must hide it as well, or the studio shows the title as the instrument's name.
TEST(LaneStripMusicXml, HidesThePartNameThePageHides) {
    struct Case {
        std::string_view abc;
        std::string_view part_name;
    };
    // The second case gives its voice a name, which guards against hiding every part name alike.
    constexpr Case cases[] = {
        {"X:1\nT:Barry's Favourite\nK:D\nDEFG|\n", "<part-name print-object=\"no\">"},
        {"X:1\nT:Duet\nK:D\nV:1 name=\"Flute\"\nDEFG|\n", "<part-name>Flute</part-name>"},
    };
    for (const Case& c : cases) {
        const auto result =
            quova_source::orvik::SourceCompiler{std::string(c.abc), 1, quova_source::model::SourceKind::Abc}.compile(
                std::nullopt);
        ASSERT_NE(result.compiled(), nullptr) << c.abc;
        EXPECT_NE(result.compiled()->musicxml->find(c.part_name), std::string::npos) << *result.compiled()->musicxml;
        const auto strip =
            bare_full_musicxml_from_score_cancellable(*result.compiled()->orvik_score, [] { return false; });
        ASSERT_TRUE(strip);
        EXPECT_NE(strip->find(c.part_name), std::string::npos) << *strip;
    }
}

}  // namespace
