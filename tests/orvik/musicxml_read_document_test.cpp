// The reader's document level: the parse and the root, the header, the part list with instruments and groups,
// and how a part's MusicXML voices become voices and staves with the staff-grouping directive.
#include <gtest/gtest.h>

#include "musicxml_read_support.h"

namespace orvik_test {
namespace {

using orvik_core::diagnostic::Severity;

// Puts the body straight into a partwise root, so a test spells out only the elements it is about.
// Nothing is escaped or reordered: the caller passes well-formed XML with header elements first,
// then the part list, then the parts. The view is turned into a string first because a literal and
// a view have no common `+`.
std::string partwise(std::string_view body) {
    return "<?xml version=\"1.0\"?><score-partwise version=\"4.0\">" + std::string(body) + "</score-partwise>";
}

/// A part list of the ids and the parts themselves, each with one measure of `measure` content.
std::string parts(std::initializer_list<std::string_view> ids, std::string_view measure = "",
                  std::string_view part_list_extra = "") {
    // The list and the parts grow side by side in one loop, so an id given here is both declared
    // and present, in the same order. `part_list_extra` lands in front of the opening
    // `<part-list>` tag, which is where header elements would stand.
    std::string list = "<part-list>";
    std::string body;
    for (const std::string_view id : ids) {
        // The id doubles as the part name, so a test can expect "P1" both as an id and as a
        // printed name.
        list +=
            "<score-part id=\"" + std::string(id) + "\"><part-name>" + std::string(id) + "</part-name></score-part>";
        body +=
            "<part id=\"" + std::string(id) + "\"><measure number=\"1\">" + std::string(measure) + "</measure></part>";
    }
    return std::string(part_list_extra) + list + "</part-list>" + body;
}

// Two elements are left open, so the parse itself fails. The reader still returns a result,
// holding one error and an empty score, and nothing after the parse adds a second message.
TEST(MusicXmlReadDocument, TextThatIsNotXmlIsTheOneError) {
    const ReadScore read = read_xml("<score-partwise><part-list>");
    // An assertion, because the lines below index the first diagnostic.
    ASSERT_EQ(read.diagnostics.size(), 1U);
    EXPECT_EQ(read.diagnostics[0].code, "musicxml.read.parse_error");
    EXPECT_EQ(read.diagnostics[0].severity, Severity::Error);
    // Only the fixed beginning is compared; what follows the colon may be worded in another way
    // without failing the test.
    EXPECT_TRUE(read.diagnostics[0].message.starts_with("MusicXML is not well-formed XML: "));
    EXPECT_TRUE(read.score.parts.empty());
}

// A wrong root is a warning, while broken XML is an error: the document was readable but held
// nothing the reader takes. The declared part P1 must not appear in the score either.
TEST(MusicXmlReadDocument, ATimewiseScoreIsReportedAndGivesNoParts) {
    const ReadScore read =
        read_xml("<score-timewise><part-list><score-part id=\"P1\"/></part-list><measure/></score-timewise>");
    EXPECT_EQ(messages_of(read.diagnostics),
              std::vector<std::string>{
                  "expected a <score-partwise> root, found <score-timewise>; only partwise scores are read"});
    EXPECT_EQ(read.diagnostics[0].severity, Severity::Warning);
    EXPECT_TRUE(read.score.parts.empty());
}

// A part list without parts is accepted silently. The score keeps its defaults: no title, and
// divisions of 1 rather than 0.
TEST(MusicXmlReadDocument, AnEmptyPartListGivesAnEmptyScore) {
    const ReadScore read = read_xml(partwise("<part-list/>"));
    EXPECT_TRUE(read.diagnostics.empty());
    EXPECT_TRUE(read.score.parts.empty());
    EXPECT_FALSE(read.score.metadata.title);
    EXPECT_EQ(read.score.divisions, 1U);
}

TEST(MusicXmlReadDocument, HeaderTitleComposersAndCredits) {
    // The title, then the subtitles.
    const auto titles = [](std::string_view header) {
        const auto metadata = read_xml(partwise(std::string(header) + "<part-list/>")).score.metadata;
        std::vector<std::string> texts;
        // The title comes first in the list, so {"Dichterliebe", "II. Aus meinen Tränen"} reads as
        // a title followed by one subtitle.
        if (metadata.title) {
            texts.push_back(metadata.title->value);
        }
        for (const auto& subtitle : metadata.subtitles) {
            texts.push_back(subtitle.text);
        }
        return texts;
    };
    // The rows pin how the two title elements share the title. An empty or missing work title
    // gives way to the movement title; a single space counts as text and is kept as it is; two
    // different titles become title and subtitle; two equal ones are written once, not repeated as
    // a subtitle.
    const struct {
        std::string_view header;
        std::vector<std::string> titles;
    } cases[] = {
        {"<work><work-title/></work><movement-title>Largo</movement-title>", {"Largo"}},
        {"<work><work-title> </work-title></work>", {" "}},
        {"<work/><movement-title>Largo</movement-title>", {"Largo"}},
        {"<work><work-title>Dichterliebe</work-title></work><movement-title>II. Aus meinen "
         "Tr\u00e4nen</movement-title>",
         {"Dichterliebe", "II. Aus meinen Tr\u00e4nen"}},
        {"<work><work-title>Largo</work-title></work><movement-title>Largo</movement-title>", {"Largo"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(titles(c.header), c.titles) << c.header;
    }

    // One header mixes what is kept with what is dropped, so the counts below show that skipped
    // elements do not disturb their neighbours. The arranger holds only a space and is passed over
    // without a message, unlike the lyricist, who has a name to lose.
    const ReadScore read =
        read_xml(partwise("<movement-number>2</movement-number><identification><creator "
                          "type=\"composer\">Clara</creator><creator type=\"lyricist\">Heine</creator>"
                          "<creator type=\"composer\">Robert</creator><creator type=\"arranger\"> </creator>"
                          "<rights>Public Domain</rights><source>http://example.org/jeanie</source></identification>"
                          "<credit><credit-words>One</credit-words><credit-words>ignored</credit-words></credit>"
                          "<credit><credit-words> Two </credit-words></credit>"
                          "<credit page=\"1\"><credit-words>Three</credit-words></credit>"
                          "<credit page=\"2\"><credit-words>2</credit-words></credit>"
                          "<credit page=\"3\"><credit-words>Running title</credit-words></credit><part-list/>"));
    // The lyricist between the two composers is left out and the composers keep their document
    // order.
    ASSERT_EQ(read.score.metadata.composers.size(), 2U);
    EXPECT_EQ(read.score.metadata.composers[0].text, "Clara");
    EXPECT_EQ(read.score.metadata.composers[1].text, "Robert");
    // The order of the messages is the reader's own, not the document's: `<movement-number>`
    // stands first in the text, but its message comes after those of the creators, rights and
    // source.
    EXPECT_EQ(messages_of(read.diagnostics),
              (std::vector<std::string>{
                  "<creator type=\"lyricist\"> has no ABC field; skipped", "<rights> has no ABC field; skipped",
                  "<source> is not kept in the ABC; skipped", "<movement-number> has no ABC field; skipped",
                  "a <credit> keeps only its first <credit-words> in the ABC; a later one is skipped"}));
    // Words of later pages (page numbers, running titles) are left to the engraver.
    ASSERT_EQ(read.score.metadata.words.size(), 3U);
    // Credit words keep their outer spaces, in contrast to tempo words, whose spaces are
    // collapsed.
    EXPECT_EQ(read.score.metadata.words[1].text, " Two ");
    EXPECT_EQ(read.score.metadata.words[2].text, "Three");
}

// Each row sets one MIDI element and names the one field it should fill. The other fields must
// stay unset, and a rejected value must leave its own field unset too.
TEST(MusicXmlReadDocument, MidiSettingsAreReadIntoTheirModelRanges) {
    struct Case {
        std::string_view setting;
        std::optional<int> program, volume, pan, channel;
        std::string_view warning;
    };
    // Programs count from 1 in MusicXML and from 0 in the model, so 1 becomes 0. Volume is a
    // percentage scaled to 127: 50 gives 63.5, rounded to 64, and 101 gives 128, which is refused.
    // Pan runs from -90 to 90: 0 gives 90 / 180 * 127 = 63.5, so 64, and 180 gives 190.5, so 191,
    // which is refused. Channels are taken unchanged, with an optional plus sign.
    const Case cases[] = {
        {"<midi-program>1</midi-program>", 0, {}, {}, {}, ""},
        {"<midi-program>129</midi-program>",
         {},
         {},
         {},
         {},
         "<midi-program> `129` is out of the 1-based GM range; ignored"},
        {"<midi-program>0</midi-program>",
         {},
         {},
         {},
         {},
         "<midi-program> `0` is out of the 1-based GM range; ignored"},
        {"<volume>100</volume>", {}, 127, {}, {}, ""},
        {"<volume>50</volume>", {}, 64, {}, {}, ""},
        {"<volume>101</volume>",
         {},
         {},
         {},
         {},
         "<volume> `101` maps to CC 128, outside the valid 0-127 range; ignored"},
        {"<pan>-90</pan>", {}, {}, 0, {}, ""},
        {"<pan>0</pan>", {}, {}, 64, {}, ""},
        {"<pan>90</pan>", {}, {}, 127, {}, ""},
        {"<pan>180</pan>", {}, {}, {}, {}, "<pan> `180` maps to CC 191, outside the valid 0-127 range; ignored"},
        {"<midi-channel>17</midi-channel>", {}, {}, {}, 17, ""},
        {"<midi-channel>+3</midi-channel>", {}, {}, {}, 3, ""},
        {"<midi-channel>-1</midi-channel>", {}, {}, {}, {}, "<midi-channel> `-1` is not a valid 0-255 integer"},
    };
    for (const Case& c : cases) {
        const ReadScore read = read_xml(
            partwise("<part-list><score-part id=\"P1\"><part-name>Flute</part-name><score-instrument id=\"P1-I1\">"
                     "<instrument-name>Flute</instrument-name></score-instrument><midi-instrument id=\"P1-I1\">" +
                     std::string(c.setting) + "</midi-instrument></score-part></part-list><part id=\"P1\"/>"));
        // The part has no measures at all, yet it must be in the score with its instrument, since
        // instruments come from the part list.
        const auto& instruments = read.score.parts.at(0).instruments;
        ASSERT_EQ(instruments.size(), 1U) << c.setting;
        const auto& midi = instruments[0].midi;
        // Widens the byte to an int, so that it compares with the row's type and a failure prints
        // a number instead of a character.
        const auto value = [](const std::optional<std::uint8_t>& v) {
            return v ? std::optional<int>(*v) : std::nullopt;
        };
        // A refused setting may leave the instrument without a MIDI block or with an empty field
        // in it; both count as no value here.
        EXPECT_EQ(midi ? value(midi->program) : std::nullopt, c.program) << c.setting;
        EXPECT_EQ(midi ? value(midi->volume) : std::nullopt, c.volume) << c.setting;
        EXPECT_EQ(midi ? value(midi->pan) : std::nullopt, c.pan) << c.setting;
        EXPECT_EQ(midi ? value(midi->channel) : std::nullopt, c.channel) << c.setting;
        EXPECT_EQ(messages_of(read.diagnostics),
                  c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::string(c.warning)})
            << c.setting;
    }
}

// The MIDI element names an instrument that no `<score-instrument>` declares. The reader adds one
// under that id, without a name, instead of losing the channel.
TEST(MusicXmlReadDocument, AMidiInstrumentWithoutScoreInstrumentAddsOne) {
    const ReadScore read = read_xml(
        partwise("<part-list><score-part id=\"P1\"><midi-instrument id=\"P1-I1\"><midi-channel>2</midi-channel>"
                 "</midi-instrument></score-part></part-list><part id=\"P1\"><measure/></part>"));
    const auto& instruments = read.score.parts.at(0).instruments;
    ASSERT_EQ(instruments.size(), 1U);
    EXPECT_EQ(instruments[0].id, "P1-I1");
    EXPECT_FALSE(instruments[0].name);
    // The channel also reaches the voice, which exists although the part's only measure is empty.
    EXPECT_EQ(read.score.parts[0].voices.at(0).midi->channel, 2);
}

// "X1" is not a number, so the second measure takes its position, 2, as its number. The written
// text is not lost: it stays as the label.
TEST(MusicXmlReadDocument, MeasureNumbersFallBackToTheirPosition) {
    const ReadScore read = read_xml(one_part("<measure number=\"1\"/><measure number=\"X1\"/><measure number=\"3\"/>"));
    const auto& measures = read.score.parts.at(0).voices.at(0).measures;
    ASSERT_EQ(measures.size(), 3U);
    EXPECT_EQ(measures[1].measure.number, 2U);
    EXPECT_EQ(measures[1].label, "X1");
    EXPECT_EQ(measures[2].measure.number, 3U);
}

// Both backups return to the start of the measure, so the three voices sound together. Voices 1
// and 2 begin on staff 1 and voice 5 on staff 2, which is what the staves and the directive are
// derived from.
TEST(MusicXmlReadDocument, VoicesOfAPianoPartLieOnTheStavesOfTheirFirstNotes) {
    const std::string piano = one_part(
        "<measure number=\"1\"><attributes><divisions>1</divisions><staves>2</staves><clef number=\"1\"><sign>G</sign>"
        "<line>2</line></clef><clef number=\"2\"><sign>F</sign><line>4</line></clef></attributes>" +
        note_xml("C5", 4, "<voice>1</voice><staff>1</staff>") + "<backup><duration>4</duration></backup>" +
        note_xml("A4", 4, "<voice>2</voice><staff>1</staff>") + "<backup><duration>4</duration></backup>" +
        note_xml("C3", 4, "<voice>5</voice><staff>2</staff>") + "</measure>");
    const ReadScore read = read_xml(piano);
    const auto& part = read.score.parts.at(0);
    ASSERT_EQ(part.voices.size(), 3U);
    // The first voice bears the part's own id; later ones add a hash sign and their MusicXML voice
    // number, so the 5 stays a 5 although it is the third voice.
    EXPECT_EQ(part.voices[0].id.text, "P1");
    EXPECT_EQ(part.voices[1].id.text, "P1#2");
    EXPECT_EQ(part.voices[2].id.text, "P1#5");
    EXPECT_EQ(part.voices[2].staff.number, 2U);
    EXPECT_EQ(part.voices[2].properties.clef->value, "bass");
    ASSERT_EQ(part.staves.size(), 2U);
    EXPECT_EQ(part.staves[0].voices.size(), 2U);
    EXPECT_EQ(part.staves[1].voices.at(0).text, "P1#5");
    ASSERT_EQ(read.score.metadata.score_directives.size(), 1U);
    // The braces hold the staves of the one part together, and the parentheses mark the two voices
    // that share its first staff.
    EXPECT_EQ(read.score.metadata.score_directives[0].text, "{(P1 P1#2) P1#5}");
}

// Compared as text, "10" would come before "2". The expected order shows that voice names are
// compared as numbers, and that one that is no number goes last. The voice numbered 1 gets the
// plain part id although it is written third.
TEST(MusicXmlReadDocument, VoicesAreOrderedByTheirNumbers) {
    std::string measure = "<measure number=\"1\">";
    for (const char* voice : {"10", "2", "1", "x"}) {
        // Backing up after each note makes all four voices start at the same place, so time cannot
        // decide their order.
        measure +=
            note_xml("C4", 1, std::string("<voice>") + voice + "</voice>") + "<backup><duration>1</duration></backup>";
    }
    const ReadScore read = read_xml(one_part(measure + "</measure>"));
    std::vector<std::string> ids;
    for (const auto& voice : read.score.parts.at(0).voices) {
        ids.push_back(voice.id.text);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"P1", "P1#2", "P1#10", "P1#x"}));
}

// 4000000000 still fits an unsigned 32-bit integer, so parsing alone would let it through. The
// reader has to limit the count before it makes staves of it.
TEST(MusicXmlReadDocument, AHostileStaffCountCannotSizeTheStaves) {
    const ReadScore read =
        read_xml(one_part("<measure number=\"1\"><attributes><staves>4000000000</staves></attributes>" +
                          note_xml("C4", 1, "<staff>4000000000</staff>") + "</measure>"));
    const auto& part = read.score.parts.at(0);
    EXPECT_LE(part.staves.size(), 64U);
    // A note on a staff beyond the limit is moved to the last staff, so the voice's number, which
    // counts from 1, still names a staff that exists.
    EXPECT_EQ(part.voices.at(0).staff.number, part.staves.size());
}

// The title is " P1 " with spaces and still matches the part name "P1", so the comparison ignores
// outer spaces. With one part the name would only repeat the title; with two parts it tells them
// apart, so both keep theirs, even the one equal to the title.
TEST(MusicXmlReadDocument, PartNamesNameFirstVoicesUnlessASinglePartIsNamedLikeTheTitle) {
    const std::string title = "<work><work-title> P1 </work-title></work>";
    const ReadScore alone = read_xml(partwise(title + parts({"P1"})));
    EXPECT_FALSE(alone.score.parts.at(0).voices.at(0).properties.name);
    const ReadScore two = read_xml(partwise(title + parts({"P1", "P2"})));
    EXPECT_EQ(two.score.parts.at(0).voices.at(0).properties.name->value, "P1");
    EXPECT_EQ(two.score.parts.at(1).voices.at(0).properties.name->value, "P2");
}

// A tune names a voice only to print the name, so a name the score hides names no voice, nor does its instrument's;
// the instrument keeps its name.
TEST(MusicXmlReadDocument, AHiddenPartNameNamesNoVoice) {
    // Only the `<part-name>` element varies between the two reads, so every difference in the
    // results comes from its print attribute.
    const auto read_part = [](std::string_view part_name) {
        return read_xml(partwise("<part-list><score-part id=\"P1\">" + std::string(part_name) +
                                 "<score-instrument id=\"P1-I1\"><instrument-name>Grand</instrument-name>"
                                 "</score-instrument></score-part></part-list><part id=\"P1\"><measure number=\"1\">"
                                 "</measure></part>"));
    };
    const ReadScore hidden = read_part("<part-name print-object=\"no\">Piano</part-name>");
    const auto& part = hidden.score.parts.at(0);
    EXPECT_FALSE(part.name);
    EXPECT_FALSE(part.voices.at(0).properties.name);
    // `nm` would otherwise carry the instrument's name, as the shown part below does with "Grand";
    // hiding the part name has to clear both.
    EXPECT_FALSE(part.voices.at(0).properties.nm);
    ASSERT_EQ(part.instruments.size(), 1U);
    EXPECT_EQ(part.instruments[0].name, "Grand");

    const ReadScore shown = read_part("<part-name>Piano</part-name>");
    EXPECT_EQ(shown.score.parts.at(0).voices.at(0).properties.name->value, "Piano");
    EXPECT_EQ(shown.score.parts.at(0).voices.at(0).properties.nm->value, "Grand");
}

// The score takes its key and meter from the first part, so P1 repeats neither. P2 has one flat
// against two sharps and keeps its key, but its 3/4 equals the score's and is left out: key and
// meter are decided separately.
TEST(MusicXmlReadDocument, OnlyAPartInAnotherKeyThanTheScoreKeepsItsKey) {
    const std::string body = partwise(
        "<part-list><score-part id=\"P1\"/><score-part id=\"P2\"/></part-list>"
        "<part id=\"P1\"><measure><attributes><key><fifths>2</fifths></key><time><beats>3</beats><beat-type>4"
        "</beat-type></time></attributes></measure></part>"
        "<part id=\"P2\"><measure><attributes><key><fifths>-1</fifths></key><time><beats>3</beats><beat-type>4"
        "</beat-type></time></attributes></measure></part>");
    const ReadScore read = read_xml(body);
    EXPECT_EQ(read.score.metadata.key->fifths, 2);
    EXPECT_EQ(read.score.metadata.meter->text, "3/4");
    EXPECT_FALSE(read.score.parts.at(0).voices.at(0).key);
    EXPECT_FALSE(read.score.parts.at(0).voices.at(0).meter);
    EXPECT_EQ(read.score.parts.at(1).voices.at(0).key->fifths, -1);
    EXPECT_FALSE(read.score.parts.at(1).voices.at(0).meter);
}

TEST(MusicXmlReadDocument, PartGroupsBecomeTheStaffGroupingDirective) {
    // Without a symbol the element closes itself, which is the form the stops need.
    const auto group = [](int number, std::string_view type, std::string_view symbol = "") {
        std::string text = "<part-group number=\"" + std::to_string(number) + "\" type=\"" + std::string(type) + "\"";
        if (symbol.empty()) {
            return text + "/>";
        }
        return text + "><group-symbol>" + std::string(symbol) + "</group-symbol></part-group>";
    };
    // Reads a score with the given part list and one empty measure for each id, and returns the
    // first directive. "(none)" stands for no directive at all, so that case cannot be confused
    // with an empty text.
    const auto directive = [&](std::string_view list, std::initializer_list<std::string_view> ids) {
        std::string body = "<part-list>" + std::string(list) + "</part-list>";
        for (const std::string_view id : ids) {
            body += "<part id=\"" + std::string(id) + "\"><measure/></part>";
        }
        const ReadScore read = read_xml(partwise(body));
        const auto& directives = read.score.metadata.score_directives;
        return directives.empty() ? std::string("(none)") : directives[0].text;
    };
    const auto part = [](std::string_view id) { return "<score-part id=\"" + std::string(id) + "\"/>"; };

    // A single part outside any group has nothing to group, so no directive is written.
    EXPECT_EQ(directive(part("P1"), {"P1"}), "(none)");
    EXPECT_EQ(directive(group(1, "start", "bracket") + part("P1") + part("P2") + group(1, "stop") + part("P3"),
                        {"P1", "P2", "P3"}),
              "[P1 P2] P3");
    // Groups 1 and 2 end at the same place; the inner one has to close first to give "]}" and not
    // a crossed pair.
    EXPECT_EQ(directive(group(1, "start", "brace") + part("P1") + part("P2") + group(2, "start", "bracket") +
                            part("P3") + part("P4") + group(2, "stop") + group(1, "stop"),
                        {"P1", "P2", "P3", "P4"}),
              "{P1 P2 [P3 P4]}");
    // The line symbol has no mark of its own, but the parts are still listed.
    EXPECT_EQ(directive(group(1, "start", "line") + part("P1") + part("P2") + group(1, "stop"), {"P1", "P2"}), "P1 P2");
    // Of two groups with one number, the stop closes the later one.
    EXPECT_EQ(directive(group(1, "start", "brace") + part("P1") + group(1, "start", "bracket") + part("P2") +
                            part("P3") + group(1, "stop") + group(1, "stop"),
                        {"P1", "P2", "P3"}),
              "{P1 [P2 P3]}");
}

TEST(MusicXmlReadDocument, GroupsWithoutPartsVanishAndUnclosedGroupsAreReported) {
    // Group 1 opens and closes with no part between and leaves no trace, not even a message. Group
    // 2 is never closed, so its extent is unknown; it is reported and dropped, and the lone part
    // then needs no directive.
    const ReadScore read = read_xml(
        partwise("<part-list><part-group number=\"1\" type=\"start\"/><part-group number=\"1\" type=\"stop\"/>"
                 "<part-group number=\"2\" type=\"start\"/><score-part id=\"P1\"/></part-list><part id=\"P1\"/>"));
    EXPECT_EQ(messages_of(read.diagnostics),
              std::vector<std::string>{
                  "<part-group number=\"2\" type=\"start\"> has no matching stop; the group is dropped"});
    EXPECT_TRUE(read.score.metadata.score_directives.empty());
}

// The part-group tags carry no number and must still pair up. The id "A\|B" holds a bar, which is
// also a mark of the directive language.
TEST(MusicXmlReadDocument, DirectiveTokensSplitNamesAtGroupMarks) {
    const ReadScore read =
        read_xml(partwise("<part-list><part-group type=\"start\"><group-symbol>bracket</group-symbol></part-group>"
                          "<score-part id=\"A|B\"/><score-part id=\"C\"/><part-group type=\"stop\"/></part-list>"
                          "<part id=\"A|B\"><measure/></part><part id=\"C\"><measure/></part>"));
    const auto& directive = read.score.metadata.score_directives.at(0);
    // The text keeps the id whole; only the tokens divide it, into the word A, a bar and the word
    // B, before the word C.
    EXPECT_EQ(directive.text, "[A|B C]");
    using orvik_core::model::ScoreTokenKind;
    std::vector<ScoreTokenKind> kinds;
    for (const auto& token : directive.tokens) {
        kinds.push_back(token.token);
    }
    EXPECT_EQ(kinds, (std::vector<ScoreTokenKind>{ScoreTokenKind::Open, ScoreTokenKind::Word, ScoreTokenKind::Bar,
                                                  ScoreTokenKind::Word, ScoreTokenKind::Word, ScoreTokenKind::Close}));
    EXPECT_EQ(directive.tokens[1].word, "A");
}

TEST(MusicXmlReadDocument, AValidDocumentGivesWarningsAtOffsetZeroOnly) {
    // Divisions that are no number, and a type that does not fit the duration, make the reader
    // complain without making the document unreadable.
    const ReadScore read = read_xml(one_part("<measure><attributes><divisions>x</divisions></attributes>" +
                                             note_xml("C4", 1, "<type>256th</type>") + "</measure>"));
    ASSERT_FALSE(read.diagnostics.empty());
    // Elements carry no source position here, so a diagnostic points to an empty span at 0 and has
    // neither a reference nor a note. The shared code prefix lets callers tell the reader's
    // messages from those of other stages.
    for (const auto& diagnostic : read.diagnostics) {
        EXPECT_EQ(diagnostic.severity, Severity::Warning);
        EXPECT_TRUE(diagnostic.span.empty() && diagnostic.span.start == 0);
        EXPECT_FALSE(diagnostic.spec_reference);
        EXPECT_FALSE(diagnostic.note);
        EXPECT_TRUE(diagnostic.code.starts_with("musicxml.read."));
    }
    // The score carries the same list, in the same order, as the result beside it.
    EXPECT_EQ(read.score.diagnostics, read.diagnostics);
}

}  // namespace
}  // namespace orvik_test
