// Random MusicXML measures, well-formed but full of odd values, through the reader, the completion, the ABC
// writer and a second compile: nothing crashes, nothing grows without bound, and the ABC always compiles.
#include <gtest/gtest.h>

#include <random>

#include "musicxml_read_support.h"
#include "orvik/musicxml/write/write_musicxml.h"

namespace orvik_test {
namespace {

// Draws random documents from a seeded generator and drives each one through the whole chain of
// reader, ABC writer, second compile and MusicXML writer. The generator works downwards: a
// document is a run of measures, a measure a run of children, and a child is a note or one of six
// other elements. They all draw from one engine, so adding, removing or reordering a draw changes
// everything that a seed gives after it. The tags are fixed text and stay balanced; the randomness
// lies in which elements appear and in their values. The test demands clean diagnostics at each
// stage, but asks for a lowered score only where something sounds.
class RandomMeasures {
  public:
    explicit RandomMeasures(std::uint32_t seed) : random_(seed) {}

    std::string document() {
        std::string measures;
        const int count = pick(1, 6);
        for (int m = 0; m < count; ++m) {
            // The numbers are drawn apart from each other, so they repeat, run backwards or are
            // missing within one document; 4000000000 is above the range of a signed 32-bit
            // integer.
            measures += "<measure number=\"" + pick_of({"1", "2", "x", "", "4000000000"}) + "\">";
            // Zero children is a wanted case: it gives a measure with nothing in it.
            const int children = pick(0, 14);
            for (int c = 0; c < children; ++c) {
                measures += child();
            }
            measures += "</measure>";
        }
        return one_part(measures);
    }

  private:
    // Both ends are included, so `pick(0, 5) == 0` holds one time in six. The distribution
    // requires that low is not above high.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    std::string pick_of(std::initializer_list<const char*> options) {
        // The list must not be empty: its size less one would be -1, below the lower end that
        // `pick` passes on. The chosen text is copied into the returned string, so it outlives the
        // list.
        return *(options.begin() + pick(0, static_cast<int>(options.size()) - 1));
    }
    // Shared by durations, divisions, fifths, staves, lines and tuplet ratios, so zero also lands
    // where a reader would divide by it. 4294967295 is the largest unsigned 32-bit value, and
    // adding to it there wraps around.
    std::string number() { return pick_of({"0", "1", "2", "3", "7", "-1", "+4", "x", "", "4294967295", "96"}); }

    std::string note() {
        std::string text = "<note>";
        if (pick(0, 5) == 0) {
            text += pick_of({"<grace/>", "<grace slash=\"yes\"/>"});
        }
        // Drawn without a look at what came before, so a chord tone can open a measure or be a
        // rest or a grace note as well.
        if (pick(0, 3) == 0) {
            text += "<chord/>";
        }
        if (pick(0, 5) == 0) {
            text += pick_of({"<rest/>", "<rest measure=\"yes\"/>"});
        } else {
            text += "<pitch><step>" + pick_of({"C", "D", "E", "F", "G", "A", "B", "c", ""}) + "</step><alter>" +
                    pick_of({"0", "1", "-1", "2", "-2", "0.5", "3", "x"}) + "</alter><octave>" +
                    pick_of({"4", "5", "3", "0", "9", "-1", "127"}) + "</octave></pitch>";
        }
        // Written for grace notes too, and drawn apart from the type below, so the two lengths
        // seldom agree.
        text += "<duration>" + number() + "</duration>";
        if (pick(0, 3) == 0) {
            text += "<tie type=\"" + pick_of({"start", "stop", "x"}) + "\"/>";
        }
        text += "<voice>" + pick_of({"1", "2", "", "3"}) + "</voice><type>" +
                pick_of({"eighth", "quarter", "16th", "256th", ""}) + "</type>";
        if (pick(0, 3) == 0) {
            text += "<accidental>" + pick_of({"sharp", "flat", "natural", "quarter-sharp", ""}) + "</accidental>";
        }
        if (pick(0, 3) == 0) {
            text += "<time-modification><actual-notes>" + number() + "</actual-notes><normal-notes>" + number() +
                    "</normal-notes></time-modification>";
        }
        if (pick(0, 2) == 0) {
            text += "<notations>";
            const int marks = pick(1, 3);
            for (int i = 0; i < marks; ++i) {
                // Starts and stops are drawn singly, so spans are left open or closed without a
                // start. The fingering holds a quote, a percent sign and a bracket, which mean
                // something in ABC.
                text += pick_of({"<tied type=\"start\"/>", "<tied type=\"stop\"/>", "<slur type=\"start\"/>",
                                 "<slur type=\"stop\" number=\"2\"/>", "<tuplet type=\"start\" bracket=\"no\"/>",
                                 "<tuplet type=\"stop\"/>", "<fermata/>", "<articulations><staccato/></articulations>",
                                 "<ornaments><tremolo type=\"start\">3</tremolo></ornaments>",
                                 "<technical><fingering>x\"%]</fingering></technical>", "<glissando>\n</glissando>"});
            }
            text += "</notations>";
        }
        if (pick(0, 4) == 0) {
            text += "<lyric number=\"" + number() + "\"><syllabic>begin</syllabic><text>" +
                    pick_of({"la", "a b", "-", "_", "%", "x\ny"}) + "</text></lyric>";
        }
        return text + "</note>";
    }

    std::string child() {
        // Six cases have one chance in ten each; the default takes 6 to 9, so four children in ten
        // are notes.
        switch (pick(0, 9)) {
            case 0:
                // Nothing keeps the duration within what has been written so far, so a backup can
                // reach before the start of the measure.
                return "<backup><duration>" + number() + "</duration></backup>";
            case 1:
                return "<forward><duration>" + number() + "</duration></forward>";
            case 2:
                return "<attributes><divisions>" + number() + "</divisions><key><fifths>" + number() +
                       "</fifths></key><time><beats>" + pick_of({"3", "2+3", "", "x]"}) + "</beats><beat-type>" +
                       pick_of({"4", "8", ""}) + "</beat-type></time><staves>" + number() + "</staves><clef number=\"" +
                       number() + "\"><sign>" + pick_of({"G", "F", "C", "percussion", "TAB"}) + "</sign><line>" +
                       number() + "</line></clef></attributes>";
            case 3:
                return "<direction placement=\"" + pick_of({"above", "below", ""}) + "\"><direction-type>" +
                       pick_of({"<words>Allegro\nmolto</words>", "<words> \"quoted\" </words>",
                                "<dynamics><p/></dynamics>", "<wedge type=\"crescendo\"/>",
                                "<rehearsal>[A]</rehearsal>", "<segno/>",
                                "<metronome><beat-unit>quarter</beat-unit><per-minute>-1</per-minute></metronome>",
                                "<metronome><beat-unit>eighth</beat-unit><per-minute>90</per-minute></metronome>"}) +
                       "</direction-type>" + pick_of({"", "<voice>2</voice>", "<sound tempo=\"60\"/>"}) +
                       "</direction>";
            case 4:
                // The quote is written as an entity because a bare one would end the attribute and
                // leave the document malformed.
                return "<harmony><root><root-step>" + pick_of({"C", "x", ""}) + "</root-step></root><kind text=\"" +
                       pick_of({"C7", "%", "&quot;q", "a\\", ""}) + "\">" + pick_of({"major", "pedal", ""}) +
                       "</kind></harmony>";
            case 5:
                return "<barline location=\"" + pick_of({"left", "right", "middle"}) + "\"><bar-style>" +
                       pick_of({"light-heavy", "heavy-light", "dashed", "regular", ""}) + "</bar-style>" +
                       pick_of({"", "<repeat direction=\"backward\"/>", "<repeat direction=\"forward\"/>"}) +
                       pick_of(
                           {"", "<ending number=\"1, 2\" type=\"start\"/>", "<ending number=\"1\" type=\"stop\"/>"}) +
                       "</barline>";
            default:
                return note();
        }
    }

    std::mt19937 random_;
};

TEST(MusicXmlRobustness, RandomMeasuresAlwaysGiveAbcThatCompiles) {
    for (std::uint32_t seed = 1; seed <= 500; ++seed) {
        // A new engine for each seed keeps the cases independent: a failing seed can be run alone
        // and gives the same document.
        RandomMeasures random(seed);
        const std::string xml = random.document();
        const AbcRoundTrip trip = through_abc(xml);
        // An ASSERT leaves the test at the first bad seed, and the XML is printed because it is
        // all that is needed to replay the case.
        ASSERT_FALSE(has_error(trip.read.diagnostics)) << xml;
        ASSERT_FALSE(has_error(trip.again.parsed.diagnostics)) << xml << "\n" << trip.abc;
        bool sounds = false;
        for (const auto& voice : trip.read.score.parts.at(0).voices) {
            sounds = sounds || !sounding_events(voice).empty();
        }
        // The parse of the ABC was checked above, before this skip, so silent documents are held
        // to that much.
        if (!sounds) {
            continue;  // ABC withholds a tune without notes or rests
        }
        ASSERT_FALSE(has_error(trip.again.lowered.diagnostics)) << xml << "\n" << trip.abc;
        const auto written =
            orvik_core::write_musicxml_with_options(trip.again.score(), orvik_core::musicxml::WriterOptions{});
        EXPECT_FALSE(written.text.empty());
    }
}

}  // namespace
}  // namespace orvik_test
