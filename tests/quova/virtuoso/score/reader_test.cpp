/*
 * Checks how MusicXML text is parsed into notes, directions, slurs, meters and tempo. Helpers put
 * the text together from the inside out: note() makes an element, part() wraps measure bodies and
 * gives the first one divisions and a meter, and score() wraps the parts. Parsing writes repeats
 * out, so a source measure can appear several times and measure_index tells which one a note came
 * from. Times are kept in ticks common to the parts and in seconds, at half a second per quarter
 * until a tempo is given. Failures come back as values with a kind and a text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quova/virtuoso/score/musicxml/document.h"

namespace quova_virtuoso::score::musicxml {
namespace {

using ::testing::ElementsAre;

// The duration is in ticks of the divisions in force. Under the divisions of 1 that part() sets, a
// tick is a quarter and note(4) fills a 4/4 measure.
std::string note(int duration, std::string extra = "") {
    return "<note><pitch><step>C</step><octave>4</octave></pitch><duration>" + std::to_string(duration) +
           "</duration>" + extra + "</note>";
}

// One part of the given measure bodies; the first measure sets divisions 1 and 4/4.
std::string part(const std::vector<std::string>& measures) {
    std::string text = "<part id=\"P1\">";
    for (std::size_t i = 0; i < measures.size(); ++i) {
        text += "<measure number=\"" + std::to_string(i + 1) + "\">";
        // Attributes hold until they are changed, so later measures need none. A body with
        // attributes of its own comes after these and can override them.
        if (i == 0)
            text +=
                "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></"
                "attributes>";
        text += measures[i] + "</measure>";
    }
    return text + "</part>";
}

std::string score(const std::vector<std::string>& parts) {
    std::string text = "<?xml version=\"1.0\"?><score-partwise>";
    for (const auto& p : parts)
        text += p;
    return text + "</score-partwise>";
}

// The measure elements' indices in playing order, read from the first note of each measure.
std::vector<std::int64_t> playing_order(const Document& document) {
    std::vector<std::int64_t> order;
    // The first note is read without a check, so a measure in a document passed here must hold at
    // least one note.
    for (const auto& measure : document.parts[0].measures)
        order.push_back(document.notes[measure.notes[0]].measure_index);
    return order;
}

const std::string whole = note(4);
const std::string forward_repeat = "<barline location=\"left\"><repeat direction=\"forward\"/></barline>";
const std::string backward_repeat = "<barline location=\"right\"><repeat direction=\"backward\"/></barline>";
std::string ending(const std::string& number, const std::string& type) {
    return "<barline><ending number=\"" + number + "\" type=\"" + type + "\"/></barline>";
}

TEST(ScoreReader, UnfoldsRepeatsEndingsAndDaCapo) {
    struct Case {
        const char* name;
        std::vector<std::string> measures;
        std::vector<std::int64_t> order;
    };
    // In the first ending row measure 1 is left out on the second pass, which goes on to measure
    // 2: 0, 1, 0, 2. The da capo row plays past Fine the first time and stops there after the
    // jump: 0, 1, 0. A backward repeat without a forward one returns to the start. An implied
    // forward repeat moves that return point, so in its first row the last repeat goes back to 2,
    // not to 0.
    const std::vector<Case> cases{
        {"repeat", {whole, forward_repeat + whole, whole + backward_repeat, whole}, {0, 1, 2, 1, 2, 3}},
        {"first ending",
         {forward_repeat + whole,
          ending("1", "start") + whole +
              "<barline><ending number=\"1\" type=\"stop\"/><repeat direction=\"backward\"/></barline>",
          ending("2", "start") + whole},
         {0, 1, 0, 2}},
        {"da capo",
         {whole + "<direction><direction-type><words>Fine</words></direction-type><sound fine=\"yes\"/></direction>",
          whole + "<direction><direction-type><words>D.C.</words></direction-type><sound dacapo=\"yes\"/></direction>"},
         {0, 1, 0}},
        {"backward without forward", {whole, whole + backward_repeat, whole}, {0, 1, 0, 1, 2}},
        // A forward repeat the file implies with a sound, as the ABC side writes after a part label.
        {"implied forward repeat",
         {whole, whole + backward_repeat, "<sound forward-repeat=\"yes\"/>" + whole, whole + backward_repeat},
         {0, 1, 0, 1, 2, 3, 2, 3}},
        {"implied forward repeat in a direction",
         {whole + backward_repeat, "<direction><sound tempo=\"90\" forward-repeat=\"yes\"/></direction>" + whole,
          whole + backward_repeat},
         {0, 0, 1, 2, 1, 2}},
    };
    for (const auto& c : cases) {
        const auto document = Document::parse(score({part(c.measures)}));
        ASSERT_TRUE(document.has_value()) << c.name << ": " << document.error().message();
        EXPECT_EQ(playing_order(*document), c.order) << c.name;
        // Positions run on through the unfolded measures.
        for (std::size_t m = 0; m < document->parts[0].measures.size(); ++m) {
            // Each measure lasts 4 ticks, so the m-th one played starts at 4m, even when it
            // repeats an earlier measure.
            EXPECT_EQ(document->parts[0].measures[m].start, static_cast<std::int64_t>(4 * m)) << c.name;
        }
    }
}

TEST(ScoreReader, ReadsTheMeasuresInThePlayedOrderAndLengths) {
    // The first part's second bar is a half note played as three quarters; the second part, in halves of a
    // quarter, has no second bar at all.
    const std::string second_part =
        "<part id=\"P2\"><measure number=\"1\"><attributes><divisions>2</divisions></attributes>" + note(8) +
        "</measure></part>";
    // Each entry is a source measure index and the length to play it for, in quarters. The list
    // overrides what is written: measure 1 holds a half note but takes 3 quarters.
    const std::vector<PlayedMeasure> played{{0, 4.0}, {1, 3.0}, {0, 4.0}};
    const auto document = Document::parse(score({part({whole, note(2), whole}), second_part}), played);
    ASSERT_TRUE(document.has_value()) << document.error().message();
    const auto starts = [&](std::size_t p) {
        std::vector<std::int64_t> out;
        for (const auto& measure : document->parts[p].measures)
            out.push_back(measure.start);
        return out;
    };
    EXPECT_THAT(playing_order(*document), ElementsAre(0, 1, 0));
    // Both parts are brought to 2 ticks per quarter, the finer of their divisions, so lengths of 4
    // and 3 quarters become 8 and 6 ticks and the third start is 8 + 6 = 14.
    EXPECT_THAT(starts(0), ElementsAre(0, 8, 14));
    // The second part leaves out the entry it has no measure for, but the time still passes, which
    // keeps the third entry level with the first part at 14.
    EXPECT_THAT(starts(1), ElementsAre(0, 14));
    const auto& repeated = document->notes[document->parts[1].measures[1].notes[0]];
    EXPECT_EQ(repeated.start, 14);
    // 14 ticks are 7 quarters, and at the default 120 to the minute 7 * 0.5 = 3.5 seconds.
    EXPECT_DOUBLE_EQ(repeated.start_seconds, 3.5);

    // A negative length and a list one entry over the limit are refused with the same kind of
    // error.
    for (const std::vector<PlayedMeasure>& broken :
         {std::vector<PlayedMeasure>{{0, -1.0}}, std::vector<PlayedMeasure>(max_unfolded_measures + 1, {0, 4.0})}) {
        EXPECT_EQ(Document::parse(score({part({whole})}), broken).error().kind, ScoreErrorKind::Unsupported);
    }
}

TEST(ScoreReader, ReadsNotesChordsGracesAndRests) {
    // The written durations do not add up on purpose. With the chord member's 9 ignored and the
    // rest's 2.7 cut to 2, the measure comes to 2 + 2 = 4 ticks and the next one starts at 4.
    const std::string measure =
        "<note><grace slash=\"yes\"/><pitch><step>D</step><octave>5</octave></pitch></note>" + note(2) +
        "<note><chord/><pitch><step>E</step><alter>-1</alter><octave>4</octave></pitch><duration>9</duration>"
        "<notations><slur type=\"start\"/><ornaments><trill-mark/></ornaments></notations></note>"
        "<note><rest/><duration>2.7</duration><voice>+2</voice></note>";
    const std::string rest_only =
        "<direction><direction-type><dynamics><ff/></dynamics></direction-type></direction>"
        "<forward><duration>4</duration></forward>";
    const auto document = Document::parse(score({part({measure, rest_only})}));
    ASSERT_TRUE(document.has_value()) << document.error().message();
    const auto& notes = document->notes;
    ASSERT_EQ(notes.size(), 5u);
    EXPECT_TRUE(notes[0].grace && notes[0].grace_slash);
    EXPECT_EQ(notes[0].duration, 0);
    // D5 is 12 * (5 + 1) + 2 = 74 as a MIDI number; the E flat below is 12 * (4 + 1) + 4 - 1 = 63.
    EXPECT_EQ(notes[0].pitch, 74);
    EXPECT_EQ(notes[1].pitch, 60);
    EXPECT_FALSE(notes[1].grace);
    // A chord member takes the previous note's start and duration, whatever its own says.
    EXPECT_EQ(notes[2].pitch, 63);
    EXPECT_EQ(notes[2].duration, 2);
    EXPECT_EQ(notes[2].start, 0);
    EXPECT_EQ(notes[2].chord_index, 1);
    EXPECT_TRUE(notes[2].trill);
    // Slurs are stored in the document and a note holds indices into that list. With at(), a note
    // without a slur throws and does not read past the end.
    EXPECT_EQ(document->slurs[notes[2].slurs.at(0)].type, "start");
    EXPECT_EQ(notes[3].duration, 2);
    // The chord member did not move time forward, so the rest starts right after the two ticks of
    // the C.
    EXPECT_EQ(notes[3].start, 2);
    EXPECT_EQ(notes[3].voice, 2);
    // A measure of a single forward is a rest, read after everything else in it.
    EXPECT_TRUE(notes[4].rest);
    EXPECT_EQ(notes[4].start, 4);
    EXPECT_EQ(notes[4].duration, 4);
    EXPECT_DOUBLE_EQ(notes[4].start_seconds, 2.0);
    ASSERT_EQ(document->directions.size(), 1u);
    EXPECT_EQ(document->directions[0].kind, "dynamic");
    EXPECT_EQ(document->directions[0].content, "ff");
}

TEST(ScoreReader, ReadsDirectionTypes) {
    struct Case {
        std::string type;
        std::optional<std::string> kind;
        std::optional<std::string> content;
    };
    // The symbol name becomes its letter inside dynamics, giving fp, but stays as text outside it.
    // When a direction has two types, the first sets the kind and the contents are joined, as in p
    // subito. A starting wedge has its type as kind and start as content, while a stop does not
    // say what it ends and gets the kind none.
    const std::vector<Case> cases{
        {"<dynamics><other-dynamics>&lt;sym&gt;dynamicForte&lt;/sym&gt;p</other-dynamics></dynamics>", "words", "fp"},
        {"<other-dynamics>&lt;sym&gt;dynamicForte&lt;/sym&gt;</other-dynamics>", "words", "<sym>dynamicForte</sym>"},
        {"<words>cresc.</words><words> poco</words>", "words", "cresc. poco"},
        {"<dynamics><p/></dynamics><words> subito</words>", "dynamic", "p subito"},
        {"<wedge type=\"stop\"/>", "none", "stop"},
        {"<wedge type=\"crescendo\" number=\"2\"/>", "crescendo", "start"},
        {"<pedal type=\"start\"/>", "pedal", "start"},
        {"<metronome><per-minute>60</per-minute></metronome>", "metronome", ""},
    };
    for (const auto& c : cases) {
        const auto document =
            Document::parse(score({part({whole + "<direction placement=\"below\"><direction-type>" + c.type +
                                         "</direction-type><staff>2</staff></direction>"})}));
        ASSERT_TRUE(document.has_value()) << c.type;
        const auto& direction = document->directions.at(0);
        EXPECT_EQ(direction.kind, c.kind) << c.type;
        EXPECT_EQ(direction.content, c.content) << c.type;
        EXPECT_EQ(direction.placement, "below");
        // The staff is kept as text, not as a number.
        EXPECT_EQ(direction.staff, "2");
        // The direction comes after a note of four ticks, so it stands at 4.
        EXPECT_DOUBLE_EQ(direction.position, 4);
    }
}

TEST(ScoreReader, TimeSignaturesAndTempoMap) {
    const std::string second =
        "<attributes><time symbol=\"single-number\"><beats>3</beats><beat-type>4</beat-type></time>"
        "<time><beats>5</beats><beat-type>4</beat-type></time></attributes>"
        "<direction><direction-type><words>Presto</words></direction-type><sound tempo=\"0\"/></direction>" +
        note(4);
    const std::string third = "<direction><sound tempo=\"60\"/></direction>" + note(4);
    const auto document = Document::parse(score({part({whole, second, third})}));
    ASSERT_TRUE(document.has_value()) << document.error().message();
    const auto signatures = document->time_signatures();
    // One signature comes from part() and one from the second measure, although that measure has
    // two time elements. The pair is recorded once, with a numerator of -1 and not 3 or 5.
    ASSERT_EQ(signatures.size(), 2u);
    EXPECT_EQ(signatures[1].numerator, -1);
    EXPECT_EQ(signatures[1].position, 4);
    // The written tempo of 0 is not taken over; the note has the default of 120.
    EXPECT_DOUBLE_EQ(document->notes[1].tempo, 120.0);
    EXPECT_DOUBLE_EQ(document->notes[2].tempo, 60.0);
    // Two measures at 120 take 8 * 0.5 = 4 seconds. The third has 4 quarters at 60, so it lasts
    // another 4 seconds.
    EXPECT_DOUBLE_EQ(document->notes[2].start_seconds, 4.0);
    EXPECT_DOUBLE_EQ(document->notes[2].duration_seconds, 4.0);
}

TEST(ScoreReader, UnifiesDivisionsAcrossParts) {
    // Each note lasts one quarter whatever the divisions, so the two parts must line up once they
    // share a unit.
    auto with_divisions = [](int divisions) {
        return "<part id=\"P\"><measure><attributes><divisions>" + std::to_string(divisions) +
               "</divisions></attributes>" + note(divisions) + note(divisions) + "</measure></part>";
    };
    const auto document = Document::parse(score({with_divisions(2), with_divisions(3)}));
    ASSERT_TRUE(document.has_value()) << document.error().message();
    // Ticks are rescaled to 6 per quarter, which both 2 and 3 divide. The second note moves from 2
    // to 6 in the first part and from 3 to 6 in the second.
    EXPECT_EQ(document->notes[1].start, 6);
    EXPECT_EQ(document->notes[1].divisions, 6);
    // The parts follow each other in one list of notes, so index 3 is the second note of the
    // second part.
    EXPECT_EQ(document->notes[3].start, 6);
    EXPECT_DOUBLE_EQ(document->notes[3].start_seconds, 0.5);
}

TEST(ScoreReader, Failures) {
    struct Case {
        std::string text;
        ScoreError error;
    };
    const auto unsupported_text = [](const char* text) { return unsupported(text); };
    // Rejected text is quoted unchanged, with the blank in the alter kept. The divisions of 0 come
    // after the valid ones that part() writes, so an earlier good value does not cover a later bad
    // one. In the same way, a second part without divisions is refused even though the first part
    // has them.
    const std::vector<Case> cases{
        {"<score-timewise><measure/></score-timewise>", unsupported_text("the score has no <part>")},
        {score({part({"<note><pitch><step>C</step><octave>4</octave></pitch><duration></duration></note>"})}),
         unsupported_text("note duration: \"\" is not an integer")},
        {score({part({"<note><pitch><step>c</step><octave>4</octave></pitch><duration>1</duration></note>"})}),
         unsupported_text("unknown pitch step \"c\"")},
        {score({part({"<note><pitch><step>C</step><alter> x</alter><octave>4</octave></pitch></note>"})}),
         unsupported_text("invalid alter \" x\"")},
        {score({part({"<attributes><divisions>0</divisions></attributes>" + whole})}),
         unsupported_text("divisions must be positive, got 0")},
        {score({part({"<note><pitch><step>C</step><octave>inf</octave></pitch></note>"})}),
         unsupported_text("octave: \"inf\" is not an integer")},
        {score({part({whole}), "<part id=\"P2\"><measure/></part>"}),
         unsupported_text("every part must use a single <divisions> value")},
        {score({part({ending("1", "start") + whole,
                      whole + "<direction><direction-type><words>D.C.</words></direction-type><sound "
                              "dacapo=\"yes\"/></direction>"})}),
         unsupported_text("first ending without an end")},
        // The ending's stop was read before its start: going on after it would read the start again for ever.
        {score({part({ending("1", "stop") + whole, ending("1", "start") + whole + backward_repeat})}),
         unsupported_text("a first ending ends before it starts")},
    };
    for (const auto& c : cases) {
        const auto document = Document::parse(c.text);
        ASSERT_FALSE(document.has_value()) << c.text;
        EXPECT_EQ(document.error(), c.error) << c.text;
    }
    // Elements left open make the text itself broken, a different kind from readable content that
    // is not supported. Just the kind is compared, which leaves the wording of the message free.
    const auto broken = Document::parse("<score-partwise><part>");
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().kind, ScoreErrorKind::Malformed);
}

}  // namespace
}  // namespace quova_virtuoso::score::musicxml
