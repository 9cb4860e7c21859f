/*
 * Reads small MusicXML scores, put together from strings, and checks the expression data taken
 * from them: the measure grid, notes, level segments, slurs, pedal marks and tempo marks. The
 * builders nest: note and direction give fragments, a test joins them into measure bodies, and
 * score wraps those into parts. The reader is called either with text alone or with a parsed
 * document and the list of measures as played. Positions and lengths in the results are in
 * quarters. The two numbers passed last are the level used where no dynamic is written, 72, and
 * the depth of a hairpin without a goal, 18.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "quova/performer/expression.h"

namespace quova_performer::expression {
namespace {

/// A partwise score whose parts hold the given measure bodies.
std::string score(const std::vector<std::vector<std::string>>& parts) {
    // Both loops number the parts from P1, so each part's id matches its entry in the part list.
    std::string text = "<?xml version=\"1.0\"?><!DOCTYPE score-partwise><score-partwise><part-list>";
    for (std::size_t p = 0; p < parts.size(); ++p) {
        text += "<score-part id=\"P" + std::to_string(p + 1) + "\"><part-name>Part</part-name></score-part>";
    }
    text += "</part-list>";
    for (std::size_t p = 0; p < parts.size(); ++p) {
        text += "<part id=\"P" + std::to_string(p + 1) + "\">";
        for (const std::string& body : parts[p]) {
            // A body that brings its own measure tag is used as it stands, which lets a test set
            // attributes such as implicit; other bodies are wrapped.
            text += body.starts_with("<measure") ? body : "<measure>" + body + "</measure>";
        }
        text += "</part>";
    }
    return text + "</score-partwise>";
}

// Has to open the first measure of a score. With one division a quarter, a duration in the tests
// equals its length in quarters, and a full bar is 4.
const std::string kFourFour =
    "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type>"
    "</time></attributes>";

// The extra markup goes in after the duration and still inside the note, the place for ties and
// notations.
std::string note(std::string_view step, int octave, int duration, std::string_view extra = "") {
    return "<note><pitch><step>" + std::string(step) + "</step><octave>" + std::to_string(octave) +
           "</octave></pitch><duration>" + std::to_string(duration) + "</duration>" + std::string(extra) + "</note>";
}

std::string direction(std::string_view type_body) {
    return "<direction><direction-type>" + std::string(type_body) + "</direction-type></direction>";
}

TEST(ExpressionReader, TextThatIsNotAScoreGivesTheDefaults) {
    // Empty text, text that does not parse, and well-formed XML that is not a score all end the
    // same way: no parts and a single 4/4 measure at 0.
    for (std::string_view text : {"", "not xml at all", "<a><b></a>"}) {
        const ScoreExpression e = parse_expression_with(text, 72, 18);
        EXPECT_TRUE(e.parts.empty());
        EXPECT_EQ(e.measure_starts, std::vector<double>{0.0});
        EXPECT_EQ(e.last_measure_length, 4.0);
        EXPECT_EQ(e.beats, 4);
        EXPECT_EQ(e.beat_type, 4);
    }
}

TEST(ExpressionReader, TheGridsBarsAreThePlayedBarsOrTheWrittenOnes) {
    const std::string pickup = kFourFour + note("C", 4, 1);
    const std::string full = note("C", 4, 4);
    // The same one-quarter pickup twice. Marked implicit it lasts the 1 quarter it holds, so the
    // next bar starts at 1; unmarked it is given the full meter and the next bar starts at 4.
    const std::string marked = score({{"<measure implicit=\"yes\">" + pickup + "</measure>", full, full}});
    const std::string unmarked = score({{pickup, full, full}});
    struct Case {
        std::string_view what;
        // A reference to one of the two scores above, which outlive the cases.
        const std::string& text;
        // Each entry is the index of the written measure, its start and its length in quarters. An
        // empty list means that the written bars make the grid.
        std::vector<PlayedMeasure> played;
        // Repeats add to the grid: with measures 1 and 2 played again at 9 and 13, three written
        // bars give five starts.
        std::vector<double> starts;
        double last_length;
    };
    const std::vector<Case> cases{
        {"a pickup marked implicit, from the text alone", marked, {}, {0, 1, 5}, 4},
        {"the same pickup unmarked, from the text alone", unmarked, {}, {0, 4, 8}, 4},
        {"the unmarked pickup as it is played", unmarked, {{0, 0, 1}, {1, 1, 4}, {2, 5, 4}}, {0, 1, 5}, 4},
        {"the last two bars repeated",
         unmarked,
         {{0, 0, 1}, {1, 1, 4}, {2, 5, 4}, {1, 9, 4}, {2, 13, 4}},
         {0, 1, 5, 9, 13},
         4},
        {"a pickup played on its own", unmarked, {{0, 0, 1}}, {0}, 1},
    };
    for (const Case& c : cases) {
        const auto document = base::XmlDocument::parse(c.text);
        ASSERT_TRUE(document) << c.what;
        const ScoreExpression e = parse_expression_with(*document, c.played, 72, 18);
        EXPECT_EQ(e.measure_starts, c.starts) << c.what;
        EXPECT_EQ(e.last_measure_length, c.last_length) << c.what;
    }
}

TEST(ExpressionReader, ARepeatedMeasureIsReadAgainOnEveryPass) {
    // Played twice through: forte in the first bar, piano in the second, whose divisions are finer. The first bar
    // writes no divisions of its own, so its second pass still counts in the one division a quarter in force where
    // it is written, not in the two of the bar played before it.
    const std::string text =
        score({{"<attributes><time><beats>4</beats><beat-type>4</beat-type></time></attributes>" +
                    direction("<dynamics><f/></dynamics>") + note("C", 4, 4),
                "<attributes><divisions>2</divisions></attributes>" + direction("<dynamics><p/></dynamics>") +
                    note("D", 4, 8, "<notations><articulations><staccato/></articulations></notations>")}});
    const auto document = base::XmlDocument::parse(text);
    ASSERT_TRUE(document);
    // The two written bars in the order 0, 1, 0, 1, each 4 quarters long.
    const std::vector<PlayedMeasure> played{{0, 0, 4}, {1, 4, 4}, {0, 8, 4}, {1, 12, 4}};
    const ScoreExpression e = parse_expression_with(*document, played, 72, 18);
    ASSERT_EQ(e.parts.size(), 1u);
    const PartExpression& part = e.parts.front();
    std::vector<std::tuple<double, double, int, bool>> notes;
    for (const auto& n : part.notes) {
        notes.emplace_back(n.onset, n.duration, n.pitch, n.staccato);
    }
    // Were the first bar's second pass counted in the later two divisions, its C would last 2
    // quarters, not 4. The staccato comes back with each pass of its bar.
    EXPECT_EQ(notes, (std::vector<std::tuple<double, double, int, bool>>{
                         {0, 4, 60, false}, {4, 4, 62, true}, {8, 4, 60, false}, {12, 4, 62, true}}));
    // Samples one quarter into each played bar: f is 90 and p is 46, and each pass sets its
    // dynamic again.
    for (auto [at, level] : {std::pair{1.0, 90.0}, {5.0, 46.0}, {9.0, 90.0}, {13.0, 46.0}}) {
        EXPECT_EQ(level_at(part.segments, at, 0), level) << at;
    }
    EXPECT_EQ(part.end, 16);
}

TEST(ExpressionReader, ASlurIntoTheBarAfterARepeatEndsWithThePassThatGoesBack) {
    // The slur leads from the repeated bar into the one after the repeat, which only the last pass plays: the first
    // pass goes back to the opening bar instead, and the opening bar, played again, is not under that slur, nor is
    // anything after the slur has ended on the last pass.
    const std::string text =
        score({{kFourFour + note("C", 4, 4), note("D", 4, 4, "<notations><slur type=\"start\"/></notations>"),
                note("E", 4, 4, "<notations><slur type=\"stop\"/></notations>"), note("F", 4, 4)}});
    const auto document = base::XmlDocument::parse(text);
    ASSERT_TRUE(document);
    // Bars 0 and 1 are played, then played again, and only then come bars 2 and 3.
    const std::vector<PlayedMeasure> played{{0, 0, 4}, {1, 4, 4}, {0, 8, 4}, {1, 12, 4}, {2, 16, 4}, {3, 20, 4}};
    const ScoreExpression e = parse_expression_with(*document, played, 72, 18);
    ASSERT_EQ(e.parts.size(), 1u);
    const PartExpression& part = e.parts.front();
    std::vector<std::pair<double, bool>> slurred;
    for (const auto& n : part.notes) {
        slurred.emplace_back(n.onset, n.slurred);
    }
    // The D at 4 counts as slurred although its pass never reaches the stop, while the C at 8 does
    // not inherit the open slur.
    EXPECT_EQ(slurred, (std::vector<std::pair<double, bool>>{
                           {0, false}, {4, true}, {8, false}, {12, true}, {16, true}, {20, false}}));
    // Only the pass that reaches the stop yields a span. It runs from the onset of the D at 12 to
    // the end of the E, 16 + 4 = 20.
    EXPECT_EQ(part.slurs, (std::vector<SlurSpan>{{12, 20}}));
}

TEST(ExpressionReader, TheLongerPartDecidesTheGrid) {
    const std::string m = note("C", 4, 4);
    // One bar against three: the grid has to reach over the longer part, whichever place that part
    // has in the score.
    const auto e = parse_expression_with(score({{kFourFour + m}, {kFourFour + m, m, m}}), 72, 18);
    EXPECT_EQ(e.measure_starts, (std::vector<double>{0, 4, 8}));
    EXPECT_EQ(e.parts.size(), 2u);
    EXPECT_EQ(e.parts[1].notes.size(), 3u);
}

TEST(ExpressionReader, HairpinsRampBetweenDynamics) {
    const std::string rest = "<note><rest/><duration>4</duration></note>";
    const std::string mf = direction("<dynamics><mf/></dynamics>");
    const std::string cresc = direction("<wedge type=\"crescendo\"/>");
    const std::string stop = direction("<wedge type=\"stop\"/>");
    // mf at 0, a crescendo from 4 to 8 and nothing after it: the hairpin's depth.
    auto e = parse_expression_with(score({{kFourFour + mf + rest, cresc + rest, stop + rest}}), 72, 18);
    // A segment is start, end, level at the start and level at the end. The crescendo climbs by
    // the depth, 74 + 18 = 92, and that level then holds to infinity.
    EXPECT_EQ(e.parts[0].segments, (std::vector<Segment>{{0, 4, 74, 74}, {4, 8, 74, 92}, {8, kInfinity, 92, 92}}));

    // An f a quarter after the stop is the hairpin's goal; one later than half a quarter is not.
    const std::string f_soon = "<forward><duration>1</duration></forward>" + direction("<dynamics><f/></dynamics>");
    e = parse_expression_with(score({{kFourFour + mf + rest, cresc + rest, stop + f_soon}}), 72, 18);
    // Divisions of 1 put the f at 9; a hairpin stop at 8 reaches only to 8.5.
    EXPECT_EQ(e.parts[0].segments[1], (Segment{4, 8, 74, 92}));

    // Finer divisions are needed to place a dynamic less than half a quarter after the stop. A 4/4
    // bar is now 16 divisions long.
    const std::string quarter_divs =
        "<attributes><divisions>4</divisions><time><beats>4</beats><beat-type>4</beat-type>"
        "</time></attributes>";
    const std::string rest16 = "<note><rest/><duration>16</duration></note>";
    const std::string f_after = "<forward><duration>1</duration></forward>" + direction("<dynamics><f/></dynamics>");
    e = parse_expression_with(score({{quarter_divs + mf + rest16, cresc + rest16, stop + f_after}}), 72, 18);
    // One division is 0.25 of a quarter, which puts the f at 8.25, inside the reach of 8.5. The
    // ramp therefore aims at its level of 90 and not at 74 + 18 = 92.
    EXPECT_EQ(e.parts[0].segments[1], (Segment{4, 8, 74, 90}));

    // A diminuendo from pppp cannot go below 8.
    const std::string pppp = direction("<dynamics><pppp/></dynamics>");
    const std::string dim = direction("<wedge type=\"diminuendo\"/>");
    e = parse_expression_with(score({{kFourFour + pppp + dim + rest, stop + rest}}), 72, 18);
    // The last segment is the level held after the ramp, so its start value shows where the
    // diminuendo stopped.
    EXPECT_EQ(e.parts[0].segments.back().from_value, 8.0);

    // A dynamic inside a hairpin cancels it.
    const std::string p = direction("<dynamics><p/></dynamics>");
    e = parse_expression_with(score({{kFourFour + mf + cresc + rest, p + rest, stop + rest}}), 72, 18);
    // The crescendo opened at 0 leaves no ramp: mf stays flat up to the p at 4. The stop at 8
    // still begins a segment, but at the same level.
    EXPECT_EQ(e.parts[0].segments, (std::vector<Segment>{{0, 4, 74, 74}, {4, 8, 46, 46}, {8, kInfinity, 46, 46}}));
}

TEST(ExpressionReader, CrescPocoAPocoRunsFourMeasures) {
    const std::string rest = "<note><rest/><duration>4</duration></note>";
    const std::string words = direction("<words>cresc. poco a poco</words>");
    // Nine bars leave room after the crescendo, so that its end comes from the four-measure rule
    // and not from the end of the score.
    std::vector<std::string> measures(9, rest);
    measures[0] = kFourFour + rest;
    measures[3] = words + rest;
    const auto e = parse_expression_with(score({measures}), 72, 18);
    // The words stand in the fourth bar, at 12. Four bars of 4 quarters lead to 28, and the level
    // rises from 72 by 18 to 90.
    EXPECT_EQ(e.parts[0].segments, (std::vector<Segment>{{0, 12, 72, 72}, {12, 28, 72, 90}, {28, kInfinity, 90, 90}}));

    // A "dim." ends at the end of its dashes, or at the next dynamic when that comes first.
    measures.assign(4, rest);
    measures[0] = kFourFour + direction("<words>dim.</words>") + rest;
    measures[1] = direction("<dashes type=\"stop\"/>") + rest;
    auto dim = parse_expression_with(score({measures}), 72, 18);
    // The dashes stop at 4, so the fall of 18 from 72 to 54 fits into a single bar.
    EXPECT_EQ(dim.parts[0].segments, (std::vector<Segment>{{0, 4, 72, 54}, {4, kInfinity, 54, 54}}));
    measures[1] = rest;
    // The p comes after three of the bar's four quarters. It ends the diminuendo at 3 and gives
    // the goal, 46, in place of 72 - 18 = 54.
    measures[0] = kFourFour + direction("<words>dim.</words>") + "<note><rest/><duration>3</duration></note>" +
                  direction("<dynamics><p/></dynamics>") + "<note><rest/><duration>1</duration></note>";
    dim = parse_expression_with(score({measures}), 72, 18);
    EXPECT_EQ(dim.parts[0].segments, (std::vector<Segment>{{0, 3, 72, 46}, {3, kInfinity, 46, 46}}));
}

TEST(ExpressionReader, WrittenNotesChordsTiesAndPitches) {
    // Seven written notes, of which four are kept. The E shares the onset of the C, the second C
    // only continues a tie, H is no step, and the raised B of octave 9 would be key 132, above the
    // MIDI limit of 127.
    const std::string body =
        kFourFour + note("C", 4, 1, "<tie type=\"start\"/>") +
        "<note><chord/><pitch><step>E</step><octave>4</octave>"
        "</pitch><duration>1</duration></note>" +
        note("C", 4, 1, "<tie type=\"stop\"/>") + note("D", 4, 1, "<tie type=\"stop\"/><tie type=\"start\"/>") +
        "<note><pitch><step>H</step><octave>4</octave></pitch><duration>1</duration></note>" +
        "<note><pitch><step>B</step><alter>1</alter><octave>9</octave></pitch><duration>1</duration></note>" +
        "<note><pitch><step>F</step><alter>1</alter><octave>4</octave></pitch><duration>1</duration></note>";
    const auto e = parse_expression_with(score({{body}}), 72, 18);
    const auto& notes = e.parts[0].notes;
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ((std::pair(notes[0].onset, notes[0].pitch)), (std::pair(0.0, std::uint8_t{60})));
    EXPECT_EQ((std::pair(notes[1].onset, notes[1].pitch)), (std::pair(0.0, std::uint8_t{64})));
    EXPECT_EQ((std::pair(notes[2].onset, notes[2].pitch)), (std::pair(2.0, std::uint8_t{62})));
    // The notes left out still take their time: the F sharp comes at 5, after five quarters of
    // other notes.
    EXPECT_EQ((std::pair(notes[3].onset, notes[3].pitch)), (std::pair(5.0, std::uint8_t{66})));
    // The tied C at 1 is neither a note of its own nor added to the length of the first.
    EXPECT_EQ(notes[0].duration, 1.0);
    // Six of the seven notes move the position on by a quarter; the chord note does not.
    EXPECT_EQ(e.parts[0].end, 6.0);
}

TEST(ExpressionReader, ArticulationsSlursPedalsAndTempoMarks) {
    const std::string body =
        kFourFour + direction("<pedal type=\"start\"/>") + direction("<words>rit.</words>") +
        note("C", 4, 1,
             "<notations><articulations><staccato/><strong-accent/></articulations>"
             "<slur number=\"1\" type=\"start\"/><slur number=\"2\" type=\"start\"/></notations>") +
        note("D", 4, 1, "<notations><dynamics><sfz/></dynamics><fermata/></notations>") +
        note("E", 4, 1, "<notations><slur number=\"2\" type=\"stop\"/></notations>") +
        note("F", 4, 1,
             "<notations><slur number=\"1\" type=\"stop\"/><slur number=\"3\" type=\"stop\"/>"
             "</notations>") +
        direction("<pedal type=\"stop\"/>") + "<direction><sound tempo=\"90\"/></direction>";
    const auto e = parse_expression_with(score({{body}}), 72, 18);
    const PartExpression& part = e.parts[0];
    ASSERT_EQ(part.notes.size(), 4u);
    EXPECT_TRUE(part.notes[0].staccato && part.notes[0].strong_accent && part.notes[0].slurred);
    // The D has no slur mark of its own; it is slurred because it lies between the starts and the
    // stops.
    EXPECT_TRUE(part.notes[1].sforzando && part.notes[1].slurred);
    EXPECT_FALSE(part.notes[1].staccato);
    // Spans come in the order in which they end. Number 2 closes with the E at 3, number 1 with
    // the F at 4, and the stop of number 3, which was never started, gives none.
    EXPECT_EQ(part.slurs, (std::vector<SlurSpan>{{0, 3}, {0, 4}}));
    EXPECT_EQ(part.pedal_marks,
              (std::vector<pedal::PedalMark>{{0, pedal::PedalMarkKind::Start}, {4, pedal::PedalMarkKind::Stop}}));
    // The fermata is placed at the onset of the D that carries it.
    EXPECT_EQ(part.tempo_marks.fermatas, std::vector<double>{1.0});
    // The sound element stands after four quarters, so its tempo change is at 4.
    EXPECT_EQ(part.tempo_marks.tempo_changes, std::vector<double>{4.0});
    ASSERT_EQ(part.tempo_marks.words.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<tempo_words::Gradual>(part.tempo_marks.words[0].second));
}

}  // namespace
}  // namespace quova_performer::expression
