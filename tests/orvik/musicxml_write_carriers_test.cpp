// Every carrier of the ABC side reaches the MusicXML document: each fact that plain ABC cannot state and the
// lowering kept is written where MusicXML says it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "musicxml_write_support.h"

namespace orvik_test {
namespace {

// The cross-voice slur has a test of its own below.
TEST(MusicXmlCarriers, EveryCarrierFactIsWritten) {
    // Each row is one whole tune: the label, the header lines, the music, and a piece of the
    // document that must come out of it. The durations in the rows follow from eight divisions to
    // a quarter note. In the clef-cursor row, back-n=1 and back-d=2 ask for half a whole note,
    // which is 16, and the forward of 16 brings the cursor back to where it stood.
    const struct {
        // Only names the row in failure messages; neither the lowering nor the writer sees it.
        std::string_view carrier;
        // Holds complete header lines, each with its own line break, because the loop sets them
        // straight after the unit length line.
        std::string_view header;
        // May hold more than notes: some rows bring their own voice lines, instrument directives
        // or lyric lines.
        std::string_view music;
        // Compared as a substring, so a row that begins or ends with a neighbour's tag also fixes
        // the position. The forward row starts at the closing note tag and ends at the closing
        // measure tag, so nothing may stand between them.
        std::string_view expected;
    } cases[] = {
        {"tempo", "M:4/4\n", "[I:orvik-tempo role=printed text=\"Lento\" bpm=60 beat-n=1 beat-d=4] C4 |",
         "<direction placement=\"above\"><direction-type><words>Lento</words></direction-type><direction-type>"
         "<metronome><beat-unit>quarter</beat-unit><per-minute>60</per-minute></metronome></direction-type>"
         "<sound tempo=\"60\"/></direction><note>"},
        {"sound-tempo", "M:4/4\n", "C2 [I:orvik-sound-tempo bpm=90] C2 |",
         "<direction placement=\"above\"><direction-type><words></words></direction-type><sound tempo=\"90\"/>"
         "</direction>"},
        {"clef-cursor", "M:4/4\n", "C2 [I:orvik-clef-cursor clef=bass back-n=1 back-d=2] C2 |",
         "<backup><duration>16</duration></backup><attributes><clef><sign>F</sign><line>4</line></clef></attributes>"
         "<forward><duration>16</duration></forward>"},
        {"time-symbol", "I:orvik-time-symbol symbol=cut\nM:2/2\n", "C4 |", "<time symbol=\"cut\"><beats>2</beats>"},
        {"ending-close", "M:4/4\n", "C4 |[1 D4 [I:ov ec t=d n=1] :| E4 |]",
         "<ending number=\"1\" type=\"discontinue\"/>"},
        {"barline-style", "M:4/4\n", "C4 [I:orvik-barline-style style=dashed] | D4 |", "<bar-style>dashed</bar-style>"},
        {"measure-number", "M:4/4\n", "C4 | [I:orvik-measure-number n=12a] D4 |", "<measure number=\"12a\">"},
        {"key-restatement", "M:4/4\n", "C4 | [I:ov kr] [K:C] D4 |",
         "<measure number=\"2\"><attributes><key><fifths>0</fifths></key></attributes>"},
        {"meter-restatement", "M:4/4\n", "C4 | [I:ov mr] [M:4/4] D4 |",
         "<measure number=\"2\"><attributes><time><beats>4</beats>"},
        {"forward", "M:4/4\n", "C2 [I:ov mf] x2 |", "</note><forward><duration>16</duration></forward></measure>"},
        {"after-grace", "M:4/4\n", "C4 [I:orvik-after-grace] {DE} |",
         "<type>whole</type></note><note><grace/><pitch><step>D</step>"},
        {"sequence-backup", "M:4/4\n%%score (A B)\n", "V:A\nC4 |\nV:B\n[I:orvik-musicxml-sequence-backup n=1 d=2] E2 |",
         "<type>whole</type></note><backup><duration>16</duration></backup>"},
        {"wide-tuplet", "M:4/4\n",
         "[I:orvik-musicxml-tuplet id=9 actual=11 normal=8 role=start] C [I:orvik-musicxml-tuplet id=9 actual=11 "
         "normal=8 role=stop] D |",
         "<time-modification><actual-notes>11</actual-notes><normal-notes>8</normal-notes></time-modification>"},
        {"initial-meter", "M:4/4\n", "[I:orvik-initial-meter display=3/4] C3 |",
         "<time><beats>3</beats><beat-type>4</beat-type></time>"},
        {"initial-key", "M:4/4\n", "[I:orvik-initial-key fifths=-2] C4 |", "<key><fifths>-2</fifths></key>"},
        {"note-instrument", "M:4/4\n", "V:1\n%%orvik-musicxml-instrument id=tr\n[I:orvik-note-instrument id=tr] C4 |",
         "<instrument id=\"tr\"/>"},
        {"harmony-text", "M:4/4\n", "[I:ov ht text=min7] \"Cm7\" C4 |", "<kind text=\"min7\">minor-seventh</kind>"},
        {"direction-placement", "M:4/4\n", "[I:ov dp=a] !p! C4 |",
         "<direction placement=\"above\"><direction-type>"
         "<dynamics><p/></dynamics>"},
        {"lyric-extend", "M:4/4\n", "[I:ov le=1] C2 C2 |\nw: la *",
         "<lyric number=\"1\"><syllabic>single</syllabic><text>la</text><extend/></lyric>"},
        {"lyric-duplicate", "M:4/4\n", "[I:orvik-lyric-duplicate verse=1 text=bis] C4 |\nw: la",
         "<text>la</text></lyric><lyric number=\"1\"><syllabic>single</syllabic><text>bis</text></lyric>"},
        {"part-instrument", "M:4/4\n",
         "V:1\n%%orvik-musicxml-instrument id=fl name=\"Flute\" program=73 channel=2 volume-cc=100 pan-cc=32\nC4 |",
         "<score-instrument id=\"fl\"><instrument-name>Flute</instrument-name></score-instrument><midi-instrument "
         "id=\"fl\"><midi-channel>2</midi-channel><midi-program>74</midi-program><volume>78.74</volume>"
         "<pan>-44.65</pan></midi-instrument>"},
    };
    // All rows run in one test, so each check below adds the carrier's label to its message.
    for (const auto& c : cases) {
        // The unit length is a quarter in every row, so C4 is a whole note and C2 a half note of
        // 16 divisions.
        const std::string header = "L:1/4\n" + std::string(c.header);
        const Lowered lowered = lower_tune(c.music, header);
        // A carrier the lowering complains about fails its row even if the expected text appears.
        // The failure does not stop the loop, so all complaints of a tune are listed.
        for (const auto& diagnostic : lowered.lowered.diagnostics) {
            if (diagnostic.severity == orvik_core::diagnostic::Severity::Info) {
                // Messages of Info severity are no complaint and may accompany a carrier that
                // works.
                continue;
            }
            ADD_FAILURE() << c.carrier << ": " << diagnostic.code << " " << diagnostic.message;
        }
        // Ends the whole test, not just this row, because the next step needs a lowered score.
        ASSERT_TRUE(lowered.lowered.value) << c.carrier;
        const Written written = write_score(lowered.score());
        EXPECT_THAT(written.flat, testing::HasSubstr(c.expected)) << c.carrier;
    }
}

TEST(MusicXmlCarriers, ASlurAcrossVoicesClosesWithTheNumberItOpenedWith) {
    // The slur opens in voice A and closes in voice B, and the score directive puts both voices
    // into one group. The two ends are matched only by pair=1 in their carriers.
    const Written written = write_tune(
        "V:A\n[I:orvik-xvoice-slur pair=1 role=start] C4 |\nV:B\n[I:orvik-xvoice-slur pair=1 role=stop] E4 |",
        "L:1/4\n%%score (A B)\n");
    // Collects the slurs of both voices in document order. A missing attribute becomes empty text,
    // so a slur without a number gives "start " and fails the comparison.
    std::vector<std::string> slurs;
    for (const base::XmlNode slur : written.all("slur")) {
        slurs.push_back(std::string(slur.attribute("type").value_or("")) + " " +
                        std::string(slur.attribute("number").value_or("")));
    }
    // Exactly two slurs, the start first because voice A is written before voice B. A stop that
    // took a fresh number in the second voice would show here as "stop 2".
    EXPECT_THAT(slurs, testing::ElementsAre("start 1", "stop 1"));
}

}  // namespace
}  // namespace orvik_test
