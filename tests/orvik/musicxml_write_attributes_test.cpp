// Attributes, barlines and endings: clefs, keys, meters and transposition at the start of a part, and the
// barlines, repeats and variant endings around each measure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "musicxml_read_support.h"
#include "musicxml_write_support.h"
#include "orvik/musicxml/write/attributes.h"

namespace orvik_test {
namespace {

using orvik_core::musicxml::attributes::ClefModel;
using orvik_core::musicxml::attributes::MeterPart;
using testing::ElementsAre;
using testing::HasSubstr;

/// The measures of the first part with their notes and attributes taken out: what is left is barlines.
std::vector<std::string> barlines_by_measure(const Written& written) {
    // Entries follow document order over all parts: two voices written as two parts of two bars
    // give four entries, the first part's two before the second's.
    std::vector<std::string> result;
    for (const base::XmlNode measure : written.all("measure")) {
        std::string text;
        for (const base::XmlNode barline : measure.elements("barline")) {
            // A barline without a location shows as `?`, so it fails a comparison instead of
            // passing unseen.
            text += std::string(barline.attribute("location").value_or("?")) + ":";
            for (const base::XmlNode child : barline.elements()) {
                text += " " + std::string(child.name());
                for (const auto& attribute : child.attributes()) {
                    // Only the values are kept, in the order of the attributes, so `<ending
                    // number="1" type="start">` becomes `ending 1 start`. An expected text
                    // therefore also fixes the attribute order.
                    text += " " + std::string(attribute.value);
                }
                if (const auto content = child.text()) {
                    text += " '" + std::string(*content) + "'";
                }
            }
            // The semicolon ends each barline, which keeps a left and a right one in the same
            // measure apart.
            text += ";";
        }
        // A measure without barlines still adds an empty string, so an index in the result is the
        // index of the measure.
        result.push_back(text);
    }
    return result;
}

TEST(MusicXmlAttributes, ClefNamesGiveSignLineAndOctave) {
    const struct {
        std::optional<std::string_view> clef;
        ClefModel expected;
    } cases[] = {
        {std::nullopt, {"G", "2", 0}},    {"Bass+8", {"F", "4", 1}},  {"treble-8", {"G", "2", -1}},
        {"mezzo", {"G", "2", 0}},         {"alto", {"C", "3", 0}},    {"tenor-15", {"C", "4", -2}},
        {"perc", {"percussion", "2", 0}}, {"bass+15", {"F", "4", 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orvik_core::musicxml::attributes::clef_model(c.clef), c.expected) << c.clef.value_or("none");
    }
}

TEST(MusicXmlAttributes, MeterTextsSplitIntoBeatsAndBeatTypes) {
    using orvik_core::musicxml::attributes::meter_parts;
    EXPECT_EQ(meter_parts(" C "), orvik_core::musicxml::attributes::meter_parts_with_symbol("4", "4", "common"));
    EXPECT_EQ(meter_parts("C|"), orvik_core::musicxml::attributes::meter_parts_with_symbol("2", "2", "cut"));
    // A sum of full fractions gives one part for each term, while the bracketed sum below stays a
    // single part whose beats are the text `2+3`.
    EXPECT_THAT(meter_parts("2/8 + 3/8")->parts, ElementsAre(MeterPart{"2", "8"}, MeterPart{"3", "8"}));
    EXPECT_THAT(meter_parts("(2+3)/8")->parts, ElementsAre(MeterPart{"2+3", "8"}));
    EXPECT_THAT(meter_parts("6/8")->parts, ElementsAre(MeterPart{"6", "8"}));
    // Digits carry no symbol even where one exists for the meter; only the letter forms above set
    // it.
    EXPECT_FALSE(meter_parts("6/8")->symbol);
    // `2+3/8` without brackets is refused along with the free meters, unlike `(2+3)/8` above.
    for (const char* nothing : {"none", "M:none", "", "free", "2+3/8"}) {
        EXPECT_FALSE(meter_parts(nothing)) << nothing;
    }
}

// Each case goes from a K: line to MusicXML and back to a K: line. Key steps hold no tonic, so a
// key written that way returns as K:C with accidentals: `K:Dm ^c` has the flat B of D minor and
// the raised C, and comes back as `K:C _b ^c`. A natural can also shorten a signature: D has F and
// C sharp, `=c` removes one, and the single sharp left is G.
TEST(MusicXmlAttributes, AKeyWithAccidentalsOfItsOwnIsWrittenStepByStepAndReadsBackAsThatKey) {
    // The alter and the accidental name are passed separately and nothing here ties them together,
    // so a new case must give a matching pair, such as 2 with double-sharp.
    const auto step = [](std::string_view letter, std::string_view alter, std::string_view name) {
        return "<key-step>" + std::string(letter) + "</key-step><key-alter>" + std::string(alter) +
               "</key-alter><key-accidental>" + std::string(name) + "</key-accidental>";
    };
    const struct {
        std::string_view key;
        std::string written;
        std::string_view read_back;
    } cases[] = {
        {"K:Eb", "<key><fifths>-3</fifths></key>", "K:Eb"},
        {"K:C ^f _a _b",
         "<key>" + step("F", "1", "sharp") + step("A", "-1", "flat") + step("B", "-1", "flat") + "</key>",
         "K:C ^f _a _b"},
        // Freygish: the signature of D phrygian, then the raised third.
        {"K:D Phr ^f", "<key>" + step("B", "-1", "flat") + step("E", "-1", "flat") + step("F", "1", "sharp") + "</key>",
         "K:C _b _e ^f"},
        {"K:Dm ^c", "<key>" + step("B", "-1", "flat") + step("C", "1", "sharp") + "</key>", "K:C _b ^c"},
        {"K:G ^^f", "<key>" + step("F", "2", "double-sharp") + "</key>", "K:C ^^f"},
        // Accidentals that only spell out a signature are that signature, with the mode where it is the key's own.
        {"K:D exp ^f ^c", "<key><fifths>2</fifths></key>", "K:D"},
        {"K:Bb exp _e _b", "<key><fifths>-2</fifths></key>", "K:Bb"},
        {"K:Dmaj ^f", "<key><fifths>2</fifths><mode>major</mode></key>", "K:D"},
        {"K:D =c", "<key><fifths>1</fifths></key>", "K:G"},
        {"K:F =b", "<key><fifths>0</fifths></key>", "K:C"},
    };
    for (const auto& c : cases) {
        const Written written = write_tune("C4|", "L:1/4\n" + std::string(c.key) + "\n");
        // The leading `</divisions>` pins the key to the place right after the divisions, so
        // nothing may be written between them.
        EXPECT_THAT(written.flat, HasSubstr("</divisions>" + c.written)) << c.key;
        const AbcRoundTrip trip = through_abc(written.output.text);
        // The line breaks on both sides make this a match of the whole line; without them `K:C`
        // would also be found in `K:C _b ^c`.
        EXPECT_THAT(trip.abc, HasSubstr("\n" + std::string(c.read_back) + "\n")) << c.key;
        EXPECT_TRUE(trip.read.diagnostics.empty()) << c.key;
    }
}

// The fifths come from the tonic and the mode together. D has two sharps; minor takes three fifths
// away and gives -1, dorian takes two and gives 0. G has one sharp, and mixolydian takes it away.
TEST(MusicXmlAttributes, AKeyThatNamesAModeWritesIt) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"K:Dm\n", "<key><fifths>-1</fifths><mode>minor</mode></key>"},
        {"K:D minor\n", "<key><fifths>-1</fifths><mode>minor</mode></key>"},
        {"K:Ddor\n", "<key><fifths>0</fifths><mode>dorian</mode></key>"},
        {"K:G mix\n", "<key><fifths>0</fifths><mode>mixolydian</mode></key>"},
        {"K:Gmaj\n", "<key><fifths>1</fifths><mode>major</mode></key>"},
        // A bare tonic is major by default and says nothing more.
        {"K:G\n", "<key><fifths>1</fifths></key>"},
    };
    for (const auto& [key, expected] : cases) {
        // The expected text runs to the closing `</key>`, so a mode written for the bare `K:G`
        // would fail here.
        EXPECT_THAT(write_tune("C4|", "L:1/4\n" + std::string(key)).flat, HasSubstr(expected)) << key;
    }
}

TEST(MusicXmlAttributes, AKeyModeReadFromMusicXmlSurvivesTheWayThroughAbc) {
    const std::string xml = one_part(R"(<measure number="1"><attributes><divisions>1</divisions>
<key><fifths>-1</fifths><mode>minor</mode></key></attributes>)" +
                                     note_xml("D4", 4) + "</measure>");
    const AbcRoundTrip trip = through_abc(xml);
    EXPECT_THAT(trip.abc, HasSubstr("K:Dm\n"));
    // Written from the score compiled from the ABC, not from the one first read, so the mode has
    // to be carried by the ABC text itself.
    EXPECT_THAT(write_score(trip.again.score()).flat, HasSubstr("<key><fifths>-1</fifths><mode>minor</mode></key>"));
}

TEST(MusicXmlAttributes, TimeSignaturesFollowTheMeterAndItsSymbol) {
    EXPECT_THAT(write_tune("C2|", "L:1/4\nM:C|\n").flat,
                HasSubstr("<time symbol=\"cut\"><beats>2</beats><beat-type>2</beat-type></time>"));
    // The digits 4/4 alone give no symbol; the I: line before the meter supplies it.
    EXPECT_THAT(write_tune("C2|", "L:1/4\nI:orvik-time-symbol symbol=common\nM:4/4\n").flat,
                HasSubstr("<time symbol=\"common\"><beats>4</beats>"));
    EXPECT_TRUE(write_tune("C2|", "L:1/4\nM:none\n").all("time").empty());
    const Written change = write_tune("C2 | [M:3/4] C3 | [M:none] C |", "L:1/4\nM:2/4\n");
    // The change writes attributes that hold nothing but the time, and they stand before the first
    // note of the measure.
    EXPECT_THAT(change.flat, HasSubstr("<attributes><time><beats>3</beats><beat-type>4</beat-type></time>"
                                       "</attributes><note>"));
    // Two are the opening 2/4 and the change to 3/4; the change to `M:none` adds none.
    EXPECT_EQ(change.all("time").size(), 2U) << "a free meter writes no time signature";
}

TEST(MusicXmlAttributes, TransposeTakesTheFirstNumericVoiceAndWarnsForText) {
    // The score line groups both voices, so they compete for one transposition. A comes first but
    // holds text, which makes B's -2 the first usable value.
    const Lowered lowered = lower_tune("V:A transpose=abc\nC4|\nV:B transpose=-2\nC4|\n", "L:1/4\n%%score (A B)\n");
    ASSERT_TRUE(lowered.lowered.value);
    const Written written = write_score(lowered.score());
    EXPECT_THAT(written.flat, HasSubstr("<transpose><chromatic>-2</chromatic></transpose></attributes>"));
    // An ASSERT, since the next check reads the first diagnostic and needs one to be there.
    ASSERT_THAT(written.codes(), ElementsAre("abc.musicxml.transpose.unsupported"));
    // The span leads back into the ABC source and covers the value alone, not the `transpose=`
    // before it.
    EXPECT_EQ(lowered.text(written.output.diagnostics[0].span), "abc");
}

// The score is put together by hand so that a staff can exist with no voice on it. Staff 1 takes
// the bass clef of its voice, and staff 2, with nothing to take one from, falls back to treble.
TEST(MusicXmlAttributes, EveryStaffGetsItsClefAndTheStaffCount) {
    orvik_core::model::Score score;
    orvik_core::model::Part part;
    part.id = "P1";
    orvik_core::model::Voice voice;
    voice.id.text = "RH";
    voice.properties.clef = orvik_core::parse::field::SpannedText{"bass", {}};
    part.voices.push_back(voice);
    // Staves refer to voices by id, so the id here must equal the one set on the voice above.
    part.staves = {{.voices = {voice.id}, .number = 1}, {.number = 2}};
    score.parts.push_back(part);
    // Added through the score because `push_back` copied the part and the voice; a change to the
    // local `voice` would no longer reach it.
    score.parts[0].voices[0].measures.push_back({});
    const Written written = write_score(score);
    EXPECT_THAT(written.flat, HasSubstr("<staves>2</staves><clef number=\"1\"><sign>F</sign><line>4</line></clef>"
                                        "<clef number=\"2\"><sign>G</sign><line>2</line></clef>"));
}

// The opening clef must be the one in force at the start, not one that a later field sets. In `C D
// E F | [K:bass] C, D, E, F, |` the part opens with G and changes to F in the second bar. The
// voice that sets bass in its first field, before any note, is expected to list F twice.
TEST(MusicXmlAttributes, AVoiceOpensWithTheClefItHasBeforeItsFirstNote) {
    struct Case {
        std::string_view header;
        std::string_view music;
        std::vector<std::string> signs;  // of every `<clef>`, in document order
    };
    const Case cases[] = {
        {"L:1/4\n", "C D E F | [K:bass] C, D, E, F, |", {"G", "F"}},
        {"L:1/4\nV:1\n", "C D E F | [V:1 clef=bass] C, D, E, F, |", {"G", "F"}},
        {"L:1/4\nV:1 clef=alto\n", "C D E F | [K:bass] C, D, E, F, | [K:treble] C D E F |", {"C", "F", "G"}},
        {"L:1/4\nV:1 clef=alto\n", "C D E F | [K:bass] C, D, E, F, | [K:alto] C D E F |", {"C", "F", "C"}},
        {"L:1/4\nV:1\n", "[V:1 clef=bass] C, D, E, F, |", {"F", "F"}},
        {"L:1/4\nV:1 clef=bass\n", "C, D, E, F, |", {"F"}},
    };
    for (const Case& c : cases) {
        const Written written = write_tune(c.music, c.header);
        std::vector<std::string> signs;
        for (const base::XmlNode clef : written.all("clef")) {
            // A clef without a sign is listed as empty text, so it upsets the comparison instead
            // of being passed over.
            signs.emplace_back(clef.child("sign").text().value_or(""));
        }
        EXPECT_EQ(signs, c.signs) << c.music;
    }

    // Read from MusicXML: a clef changed after a forward, before the voice's first note, still opens in the clef of
    // the part's first attributes.
    const orvik_test::ReadScore read = orvik_test::read_xml(orvik_test::one_part(
        "<measure><attributes><divisions>1</divisions><clef><sign>F</sign><line>4</line></clef></attributes><forward>"
        "<duration>1</duration></forward><attributes><clef><sign>G</sign><line>2</line></clef></attributes>" +
        orvik_test::note_xml("C4", 1) + "</measure>"));
    // The written document outlives the loop over its nodes.
    const Written read_written = write_score(read.score);
    std::vector<std::string> signs;
    for (const base::XmlNode clef : read_written.all("clef")) {
        signs.emplace_back(clef.child("sign").text().value_or(""));
    }
    // If the clef after the forward were taken for the opening one, the list would start with G.
    EXPECT_EQ(signs, (std::vector<std::string>{"F", "G"}));
}

TEST(MusicXmlBarlines, RepeatsAndNumberedEndingsOpenAndClose) {
    // Seven bars. The `::` is shared out between two of them: an end repeat on the right of the
    // `e4` bar and a start repeat on the left of the `f4` bar.
    const Written written = write_tune("A4 |: B4 |[1 c4 :|[2 d4 |] e4 :: f4 | g4 |", "L:1/4\n");
    EXPECT_THAT(barlines_by_measure(written),
                ElementsAre("", "left: bar-style 'heavy-light' repeat forward;",
                            "left: ending 1 start;right: bar-style 'light-heavy' ending 1 stop repeat backward;",
                            "left: ending 2 start;right: bar-style 'light-heavy' ending 2 stop;",
                            "right: bar-style 'light-heavy' repeat backward;",
                            "left: bar-style 'heavy-light' repeat forward;", ""));
}

// Barlines written side by side with no music between them make no bar of their own, whether the tune has one
// voice or several, and a barline the page shows stands once.
TEST(MusicXmlBarlines, BarlinesWrittenTogetherMakeNoEmptyBar) {
    struct Case {
        std::string_view music;
        std::string_view header;
        // One entry for each measure, so the length of the list also proves that no extra bar was
        // made. With two voices the first part's entries come first.
        std::vector<std::string> barlines;
    };
    // The two barlines of a single bar that is repeated by itself, the left one before the right.
    const std::string repeated =
        "left: bar-style 'heavy-light' repeat forward;right: bar-style 'light-heavy' repeat backward;";
    const Case cases[] = {
        {"| |: C4 D4 :|", "L:1/4\n", {repeated}},
        {"C4 || || D4 |", "L:1/4\n", {"right: bar-style 'light-light';", ""}},
        // before the music
        {"|| || C4 D4 |", "L:1/4\n", {""}},
        {"|] |] C4 D4 |", "L:1/4\n", {""}},
        {"|: |: C4 D4 :|", "L:1/4\n", {repeated}},
        {"[|] [|] C4 D4 |", "L:1/4\n", {""}},
        // each voice's part: two bars
        {"[V:1] C4 | | | D4 |\n[V:2] E4 | | | F4 |", "L:1/4\nV:1\nV:2\n", {"", "", "", ""}},
        {"[V:1] C4 |\n|: || |: D4 :|\n[V:2] E4 |\n|: || |: F4 :|",
         "L:1/4\nV:1\nV:2\n",
         {"right: bar-style 'light-light';", repeated, "right: bar-style 'light-light';", repeated}},
        // a barline the page shows after plain ones in a bar of several voices stands where that bar starts
        {"[V:1] C4 | | |: D4 :|\n[V:2] E4 | | |: F4 :|", "L:1/4\nV:1\nV:2\n", {"", repeated, "", repeated}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(barlines_by_measure(write_tune(c.music, c.header)), c.barlines) << c.music;
    }
}

// What stands before `[|` decides its side. After a `|`, over a line break too, or at the start of
// the tune, no bar is open and it goes on the left of the next one. Straight after notes it closes
// their bar and goes on the right.
TEST(MusicXmlBarlines, AThickThinBarlineThatOpensABarIsWrittenThere) {
    struct Case {
        std::string_view music;
        std::string_view header;
        std::vector<std::string> barlines;
    };
    const std::string opening = "left: bar-style 'heavy-light';";
    const Case cases[] = {
        {"C4 D4 | [| E4 F4 |", "L:1/4\n", {"", opening}},
        {"C4 D4 |\n[| E4 F4 |", "L:1/4\n", {"", opening}},
        {"[| C4 D4 |", "L:1/4\n", {opening}},
        {"[V:1] C4 | [| D4 |\n[V:2] E4 | [| F4 |", "L:1/4\nV:1\nV:2\n", {"", opening, "", opening}},
        // one that closes a bar stays at its end; one with a repeat is the repeat's
        {"C4 D4 [| E4 F4 |", "L:1/4\n", {"right: bar-style 'heavy-light';", ""}},
        {"C4 D4 | [|: E4 F4 :|",
         "L:1/4\n",
         {"", "left: bar-style 'heavy-light' repeat forward;right: bar-style 'light-heavy' repeat backward;"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(barlines_by_measure(write_tune(c.music, c.header)), c.barlines) << c.music;
    }
}

// Where an end repeat has no start repeat, the writer marks the measure to go back to with a sound
// element. The expected numbers count measures from zero: in the first tune the notes C D E F G A
// fill measures 0 to 5, the double bar follows F, and the mark stands at G, measure 4.
TEST(MusicXmlBarlines, AnEndRepeatWithNoneOpenGoesBackToTheLastDoubleBar) {
    const auto implied = [](const Written& written) {
        std::vector<std::size_t> measures;
        const std::vector<base::XmlNode> all = written.all("measure");
        for (std::size_t m = 0; m < all.size(); ++m) {
            for (const base::XmlNode sound : all[m].elements("sound")) {
                // A sound without this attribute, such as one that only sets a tempo, does not
                // compare equal to "yes" and is left out.
                if (sound.attribute("forward-repeat") == "yes") {
                    // Added once for each mark, so a measure marked twice would appear twice and
                    // fail the comparison.
                    measures.push_back(m);
                }
            }
        }
        return measures;
    };
    // The third strain repeats from the double bar, never from after the first strain's repeat.
    EXPECT_THAT(implied(write_tune("|: C4 | D4 :| E4 | F4 || G4 | A4 :|", "L:1/4\n")), ElementsAre(4));
    // After a final barline as well, and the end repeat of the first strain needs nothing.
    EXPECT_THAT(implied(write_tune("C4 | D4 :| E4 |] F4 | G4 :|", "L:1/4\n")), ElementsAre(3));
    // Without a double bar, the second strain repeats from the end of the first.
    EXPECT_THAT(implied(write_tune("|: C4 :| D4 | E4 :|", "L:1/4\n")), ElementsAre(1));
    // A start repeat leaves nothing to imply.
    EXPECT_THAT(implied(write_tune("C4 || |: D4 | E4 :|", "L:1/4\n")), ElementsAre());
    // Alternative endings: the repeat of a later ending belongs to its group, and the next section begins after
    // the group's last ending.
    EXPECT_THAT(implied(write_tune("|: C4 |1 D4 :|2 E4 :|3 F4 |] G4 | A4 :|", "L:1/4\n")), ElementsAre(4));
    // The double bar closes the second ending of the first group. C, D and E fill measures 0 to 2,
    // so the repeat after G goes back to F, measure 3.
    EXPECT_THAT(implied(write_tune("|: C4 |1 D4 :|2 E4 || F4 |1 G4 :|2 A4 |]", "L:1/4\n")), ElementsAre(3));
}

// The first ending covers two bars and finishes on a plain barline. Its stop still needs a barline
// element to stand in, so the right one of the `c4` bar is written without a bar-style.
TEST(MusicXmlBarlines, AnEndingWithoutABarlineStopsBeforeTheNextEnding) {
    const Written written = write_tune("A4 |[1 B4 | c4 |[2 d4 |]", "L:1/4\n");
    EXPECT_THAT(barlines_by_measure(written),
                ElementsAre("", "left: ending 1 start;", "right: ending 1 stop;",
                            "left: ending 2 start;right: bar-style 'light-heavy' ending 2 stop;"));
}

// An ending named by text has no number of its own, so 33 is written on both its start and its
// stop. The text itself appears only at the start.
TEST(MusicXmlBarlines, TextEndingsAreNumberedThirtyThree) {
    const Written written = write_tune("A4 |[\"First time\" B4 :|[\"Second\" c4 |]", "L:1/4\n");
    // Index 1 is the bar of the first ending, as `A4` fills measure 0. A plain string as matcher
    // means equality, so nothing else may stand in that bar.
    EXPECT_THAT(barlines_by_measure(written)[1],
                "left: ending 33 start 'First time';right: bar-style 'light-heavy' ending 33 stop repeat backward;");
}

TEST(MusicXmlBarlines, StyledBarlinesAndEndingClosesKeepTheirKind) {
    // The dashed style comes from the I: field before a plain `|`. The field before `:|` makes
    // ending 1 close with discontinue in place of stop, and the backward repeat is written all the
    // same.
    const Written written = write_tune(
        "A4 .| B4 || c4 [I:orvik-barline-style style=dashed] | d4 |[1 e4 [I:ov ec t=d n=1] :| f4 |]", "L:1/4\n");
    EXPECT_THAT(
        barlines_by_measure(written),
        ElementsAre("right: bar-style 'dotted';", "right: bar-style 'light-light';", "right: bar-style 'dashed';", "",
                    "left: ending 1 start;right: bar-style 'light-heavy' ending 1 discontinue repeat backward;",
                    "right: bar-style 'light-heavy';"));
}

TEST(MusicXmlBarlines, MultiMeasureRestsCarryTheirCount) {
    const Written written = write_tune("C4 | Z3 | D4 |", "L:1/4\nM:4/4\n");
    // `Z3` is written out as three measures, which with the two bars of notes makes five.
    EXPECT_EQ(written.all("measure").size(), 5U);
    EXPECT_THAT(written.flat, HasSubstr("<measure number=\"2\"><attributes><measure-style><multiple-rest>3"
                                        "</multiple-rest></measure-style></attributes><note><rest measure=\"yes\"/>"));
    // Only the first of the three rest measures carries the count; the two after it must not
    // repeat it.
    EXPECT_EQ(written.all("multiple-rest").size(), 1U);
}

}  // namespace
}  // namespace orvik_test
