// The document frame and the part list: header texts, part identifiers and names, instruments with their MIDI
// settings, and the groups a %%score directive draws.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "musicxml_write_support.h"
#include "orvik/musicxml/write/part_list.h"
#include "orvik/musicxml/write/xml_writer.h"

namespace orvik_test {
namespace {

using orvik_core::model::Part;
using orvik_core::model::Score;
using orvik_core::model::Voice;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Builds the smallest part the writer accepts here: one voice without measures on one staff. The
// two identifiers are separate so that tests can tell a part from its voice.
Part part_with_voice(std::string id, std::string voice_id) {
    Part part;
    part.id = std::move(id);
    Voice voice;
    voice.id.text = std::move(voice_id);
    part.voices.push_back(std::move(voice));
    // The staff refers to the voice by identifier, read from the stored voice because the
    // parameter has already been moved from.
    part.staves.push_back(orvik_core::model::Staff{.voices = {part.voices[0].id}, .number = 1});
    return part;
}

TEST(MusicXmlDocument, EmptyScoreIsAFrameWithAnEmptyPartList) {
    const Written written = write_score(Score{});
    // Compares the raw text and not the flat form, so this is where the declaration, the
    // indentation and the line breaks are fixed.
    EXPECT_EQ(written.output.text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<score-partwise version=\"4.0\">\n"
              "  <part-list>\n"
              "  </part-list>\n"
              "</score-partwise>\n");
    EXPECT_TRUE(written.output.diagnostics.empty());
}

TEST(MusicXmlDocument, HeaderTextsAreEscapedAndBlankCreditsSkipped) {
    Score score;
    score.metadata.title = orvik_core::parse::field::SpannedText{"Tom & Jerry's <Song>", {}};
    // An empty composer is still written, as an empty creator element; only credits are skipped
    // when blank.
    score.metadata.composers = {{"Trad.", {}}, {"", {}}};
    // The three spaces count as blank and give no credit, while the spaces around the other text
    // are kept as they are.
    score.metadata.words = {{"   ", {}}, {" words by \"us\" ", {}}};
    const Written written = write_score(score);
    EXPECT_THAT(written.flat, HasSubstr("<work><work-title>Tom &amp; Jerry&apos;s &lt;Song&gt;</work-title></work>"
                                        "<identification><creator type=\"composer\">Trad.</creator>"
                                        "<creator type=\"composer\"></creator></identification>"
                                        "<credit page=\"1\"><credit-words> words by &quot;us&quot; </credit-words>"
                                        "</credit><part-list>"));
}

TEST(MusicXmlDocument, SubtitlesAreCreditsOfTheirOwnTypeBeforeTheWords) {
    Score score;
    score.metadata.title = orvik_core::parse::field::SpannedText{"The Lark", {}};
    // The blank second subtitle must leave no credit behind, or it would stand between the two
    // expected ones.
    score.metadata.subtitles = {{"or The Clear Air", {}}, {" ", {}}};
    score.metadata.words = {{"Verse two", {}}};
    const Written written = write_score(score);
    EXPECT_THAT(written.flat, HasSubstr("<credit page=\"1\"><credit-type>subtitle</credit-type>"
                                        "<credit-words>or The Clear Air</credit-words></credit>"
                                        "<credit page=\"1\"><credit-words>Verse two</credit-words></credit>"
                                        "<part-list>"));
}

TEST(MusicXmlDocument, CharactersXmlCannotCarryAreDropped) {
    // The literal is split so that a hexadecimal escape does not take in the letter after it, as
    // 01 followed by b would. Length 13 takes in the closing null character too, which must be
    // dropped with the two control characters and U+FFFE; tab and line feed stay.
    EXPECT_EQ(orvik_core::musicxml::escape_xml(std::string("a\x01"
                                                           "b\tc\x1f"
                                                           "d\xef\xbf\xbe"
                                                           "e\n",
                                                           13)),
              "ab\tcde\n");
    // Valid UTF-8 passes through unchanged, while a stray byte is not dropped but replaced by
    // U+FFFD.
    EXPECT_EQ(orvik_core::musicxml::escape_xml("caf\xc3\xa9 \xff"), "caf\xc3\xa9 \xef\xbf\xbd");

    Score score;
    // Length 15 again includes the closing null character. Only the escape character itself goes,
    // so the [1m after it stays in the title as plain text.
    score.metadata.title = orvik_core::parse::field::SpannedText{std::string("Reel\x07 in\x1b[1m A", 15), {}};
    score.parts.push_back(part_with_voice("P1", "P1"));
    const Written written = write_score(score);  // parses back: the document is well-formed
    EXPECT_THAT(written.texts("work-title"), ElementsAre("Reel in[1m A"));
}

TEST(MusicXmlDocument, PartIdentifiersAreXmlNames) {
    const struct {
        std::string id;
        // Counts from zero, but the identifier made for a blank name counts from one: index 2
        // gives P3.
        std::size_t index;
        // Outer spaces are cut and inner ones become underscores. A first character that may not
        // start an XML name, such as a digit or a hyphen, gets a P in front. The two bytes of the
        // accented letter give one underscore, so characters are replaced and not bytes.
        std::string expected;
    } cases[] = {
        {"  violin 1 ", 0, "violin_1"},
        {"1st", 0, "P1st"},
        {"", 2, "P3"},
        {"   ", 1, "P2"},
        {"2nd violin", 0, "P2nd_violin"},
        {"\xc3\xa9", 0, "_"},
        {"a.b-c_d", 0, "a.b-c_d"},
        {"-x", 0, "P-x"},
    };
    for (const auto& c : cases) {
        Part part;
        part.id = c.id;
        EXPECT_EQ(orvik_core::musicxml::score::part_xml_id(part, c.index), c.expected) << "'" << c.id << "'";
    }
}

TEST(MusicXmlDocument, PartNameFallsBackToVoiceNameThenTitleThenMusic) {
    Score score;
    // The same part and score gain one better source at a time, from the weakest to the strongest,
    // so each check also shows that the new source beats all earlier ones. The order of these
    // steps must stay.
    Part part = part_with_voice("P1", "V");
    EXPECT_EQ(orvik_core::musicxml::score::part_name(part, score), "Music");
    score.metadata.title = orvik_core::parse::field::SpannedText{"Minuet", {}};
    EXPECT_EQ(orvik_core::musicxml::score::part_name(part, score), "Minuet");
    part.voices[0].properties.nm = orvik_core::parse::field::SpannedText{"Vln.", {}};
    EXPECT_EQ(orvik_core::musicxml::score::part_name(part, score), "Vln.");
    part.voices[0].properties.name = orvik_core::parse::field::SpannedText{"Violin", {}};
    EXPECT_EQ(orvik_core::musicxml::score::part_name(part, score), "Violin");
    // The name is used with its outer spaces, unlike the identifier, which is trimmed.
    part.name = orvik_core::parse::field::SpannedText{" Flute ", {}};
    EXPECT_EQ(orvik_core::musicxml::score::part_name(part, score), " Flute ");
}

TEST(MusicXmlDocument, ATuneWithoutNamedVoicesHidesItsStandInPartName) {
    const auto part_list = [](std::string_view abc) {
        const Lowered lowered = lower(std::string(abc));
        const std::string flat = write_score(lowered.score()).flat;
        // Keeps only the part list, since the title also appears in the work title and could match
        // there.
        return flat.substr(flat.find("<part-list>"), flat.find("</part-list>") - flat.find("<part-list>"));
    };
    // The title or the word Music stands in for a missing name, because the element must have some
    // text, and print-object keeps it off the page. A name given by the voice is printed.
    EXPECT_THAT(part_list("X:1\nT:A Waltz\nM:3/4\nL:1/4\nK:G\nd2B|\n"),
                HasSubstr("<part-name print-object=\"no\">A Waltz</part-name>"));
    EXPECT_THAT(part_list("X:1\nL:1/4\nK:G\nd2B|\n"), HasSubstr("<part-name print-object=\"no\">Music</part-name>"));
    EXPECT_THAT(part_list("X:1\nT:A Waltz\nL:1/4\nK:G\nV:1 name=\"Fiddle\"\nd2B|\n"),
                HasSubstr("<part-name>Fiddle</part-name>"));
}

// The page shows a part's short name beside every system after the first, so a voice's subname must reach it.
TEST(MusicXmlDocument, VoiceSubnameBecomesThePartAbbreviation) {
    const auto part_list = [](std::string_view abc) {
        const Lowered lowered = lower(std::string(abc));
        const std::string flat = write_score(lowered.score()).flat;
        return flat.substr(flat.find("<part-list>"), flat.find("</part-list>") - flat.find("<part-list>"));
    };
    // Both spellings, snm here and subname below, must lead to the same element.
    EXPECT_THAT(part_list("X:1\nL:1/4\nK:G\nV:1 name=\"Flute\" snm=\"Fl.\"\nd2B|\n"),
                HasSubstr("<part-name>Flute</part-name><part-abbreviation>Fl.</part-abbreviation>"));
    EXPECT_THAT(part_list("X:1\nL:1/4\nK:G\nV:1 name=\"Flute\" subname=\"Fl.\"\nd2B|\n"),
                HasSubstr("<part-abbreviation>Fl.</part-abbreviation>"));
    // Without a short name the element is left out instead of being written empty.
    EXPECT_THAT(part_list("X:1\nL:1/4\nK:G\nV:1 name=\"Flute\"\nd2B|\n"), Not(HasSubstr("part-abbreviation")));
}

TEST(MusicXmlDocument, VoiceMidiSettingsBecomeInstruments) {
    Score score;
    Part part = part_with_voice("P1", "A");
    // Programs count from 0 in the model and from 1 in MusicXML, so 40 becomes 41. The volume is a
    // share of 127 in percent, so 127 is 100.00.
    part.voices[0].midi = orvik_core::model::MidiInstrumentModel{.program = 40, .volume = 127, .pan = 64};
    Voice second;
    second.id.text = "B";
    second.midi = orvik_core::model::MidiInstrumentModel{.channel = 10};
    // The only name in the part, so it becomes the part's name as well.
    second.properties.name = orvik_core::parse::field::SpannedText{"Drums", {}};
    part.voices.push_back(second);
    Voice third;
    third.id.text = "C";
    // Has no program and no name, so its instrument takes the part's name, Drums. Pan runs over
    // 127 steps from -90 to 90: 63 gives 63 * 180 / 127 - 90 = -0.71, whereas 64 in the first
    // voice is the centre and is written as exactly 0.00.
    third.midi = orvik_core::model::MidiInstrumentModel{.volume = 0, .pan = 63};
    part.voices.push_back(third);
    score.parts.push_back(part);
    const Written written = write_score(score);
    // Identifiers follow the voices' positions, and all score instruments come before the first
    // MIDI instrument. A setting that was not given has no element.
    EXPECT_THAT(written.flat,
                HasSubstr("<score-part id=\"P1\"><part-name>Drums</part-name>"
                          "<score-instrument id=\"P1-I1\"><instrument-name>violin</instrument-name></score-instrument>"
                          "<score-instrument id=\"P1-I2\"><instrument-name>Drums</instrument-name></score-instrument>"
                          "<score-instrument id=\"P1-I3\"><instrument-name>Drums</instrument-name></score-instrument>"
                          "<midi-instrument id=\"P1-I1\"><midi-program>41</midi-program><volume>100.00</volume>"
                          "<pan>0.00</pan></midi-instrument>"
                          "<midi-instrument id=\"P1-I2\"><midi-channel>10</midi-channel></midi-instrument>"
                          "<midi-instrument id=\"P1-I3\"><volume>0.00</volume><pan>-0.71</pan></midi-instrument>"
                          "</score-part>"));
}

TEST(MusicXmlDocument, PartInstrumentsTakeTheirOwnIdsAndNames) {
    Score score;
    Part part = part_with_voice("P1", "A");
    // The blank identifier drops the first entry although it has a name. The second has no name
    // and takes one from program 0, and its unpitched value is written unchanged while the program
    // goes up by one.
    part.instruments = {
        {.id = " ", .name = "skipped"},
        {.id = "P1-I7", .midi = orvik_core::model::MidiInstrumentModel{.program = 0, .pan = 0, .unpitched = 38}},
        {.id = "flute", .name = "Flauto", .midi = orvik_core::model::MidiInstrumentModel{.pan = 127}},
    };
    part.voices[0].midi = orvik_core::model::MidiInstrumentModel{.program = 1};  // not used beside a list
    score.parts.push_back(part);
    const Written written = write_score(score);
    // Exactly two names: neither the blank entry nor the voice's own program 1 may add a third.
    EXPECT_THAT(written.texts("instrument-name"), ElementsAre("acoustic_grand_piano", "Flauto"));
    EXPECT_THAT(written.flat, HasSubstr("<midi-instrument id=\"P1-I7\"><midi-program>1</midi-program>"
                                        "<midi-unpitched>38</midi-unpitched><pan>-90.00</pan></midi-instrument>"
                                        "<midi-instrument id=\"flute\"><pan>90.00</pan></midi-instrument>"));
}

TEST(MusicXmlDocument, ScoreDirectiveGroupsNestOverConsecutiveParts) {
    // The bracket over V1 and V2 lies inside the brace over all four voices, and both end at the
    // same part, which makes the closing order matter.
    const Lowered lowered =
        lower("X:1\n%%score { RH LH [ V1 V2 ] }\nL:1/4\nK:C\nV:RH\nC4|\nV:LH\nC4|\nV:V1\nC4|\nV:V2\nC4|\n");
    ASSERT_TRUE(lowered.lowered.value);
    Score score = lowered.score();
    ASSERT_EQ(score.parts.size(), 4U) << "each voice of the directive is its own part";
    const Written written = write_score(score);
    // Groups are numbered as they open, and each start stands directly before its first part: the
    // brace before P1, the bracket before P3.
    EXPECT_THAT(written.flat, HasSubstr("<part-list><part-group number=\"1\" type=\"start\"><group-symbol>brace"
                                        "</group-symbol></part-group><score-part id=\"P1\">"));
    EXPECT_THAT(written.flat, HasSubstr("</score-part><part-group number=\"2\" type=\"start\"><group-symbol>bracket"
                                        "</group-symbol></part-group><score-part id=\"P3\">"));
    // The inner group closes first, so the stops run 2 and then 1, with nothing between them and
    // the end of the list.
    EXPECT_THAT(written.flat,
                HasSubstr("<score-part id=\"P4\"><part-name print-object=\"no\">Music</part-name></score-part>"
                          "<part-group number=\"2\" type=\"stop\"/>"
                          "<part-group number=\"1\" type=\"stop\"/></part-list>"));
}

TEST(MusicXmlDocument, GroupsOverOnePartOrAGapAreDroppedAndKeepTheirNumbers) {
    Score score;
    for (const char* voice : {"A", "B", "C"}) {
        score.parts.push_back(part_with_voice(std::string("P") + voice, voice));
    }
    using orvik_core::model::ScoreDirectiveTokenModel;
    using orvik_core::model::ScoreTokenKind;
    // These helpers build directive tokens by hand: brackets carry a character and no word, words
    // carry a name and no character.
    const auto open = [](char c) { return ScoreDirectiveTokenModel{ScoreTokenKind::Open, c, "", {}}; };
    const auto close = [](char c) { return ScoreDirectiveTokenModel{ScoreTokenKind::Close, c, "", {}}; };
    const auto word = [](const char* w) { return ScoreDirectiveTokenModel{ScoreTokenKind::Word, 0, w, {}}; };
    orvik_core::model::ScoreDirectiveModel named;
    // Three groups in turn: A alone, A with C, and B with C. The first covers one part, and the
    // second leaves out B, which lies between its ends, so only the third can be drawn.
    named.tokens = {open('['),  word("A"), close(']'), open('{'), word("A"), word("C"),
                    close('}'), open('['), word("B"),  word("C"), close(']')};
    orvik_core::model::ScoreDirectiveModel marks_only;
    // A brace around nothing must give no group and must not disturb the ones before it.
    marks_only.tokens = {open('{'), close('}')};
    score.metadata.score_directives = {named, marks_only};
    const auto groups = orvik_core::musicxml::score::score_part_groups(score);
    ASSERT_EQ(groups.size(), 1U);
    // The surviving group runs from index 1 to index 2, parts B and C counted from zero. Its
    // number is 3, not 1, because the two dropped groups had already taken theirs.
    EXPECT_EQ(groups[0], (orvik_core::musicxml::score::PartGroupSpan{"bracket", 1, 2, 3}));
}

}  // namespace
}  // namespace orvik_test
