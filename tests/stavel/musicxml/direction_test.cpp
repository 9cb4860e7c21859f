// Directions: components and their single-kind copies, split playback, metronome tempos, harmony texts.
#include <gtest/gtest.h>

#include "reader_test_support.h"
#include "stavel/musicxml/parser/harmony.h"

namespace stavel_musicxml {
namespace {

namespace score = stavel_model::score;
using stavel_model::ratio::Ratio;
using testing::kDivisionsOne;
using testing::one_part;
using testing::quarter;
using testing::read;
using testing::skipped_messages;

// Returns a reference into parsed, so the caller must keep the ParsedScore in a named variable
// while it reads the events. The at() calls throw when a read gives no part or no measure, which
// fails the test instead of reading out of bounds.
const std::vector<score::Event>& events_of(const ParsedScore& parsed) {
    return parsed.score.parts.at(0).measures.at(0).events;
}

// types goes inside a single direction-type, and rest follows it as siblings, which is where
// MusicXML puts offset, staff and sound. A test that needs several direction-type elements in one
// direction has to write out its XML.
std::string direction(std::string_view types, std::string_view rest = "") {
    return "<direction><direction-type>" + std::string(types) + "</direction-type>" + std::string(rest) +
           "</direction>";
}

// Four directions go in and six events come out: the words, the dynamics and the first wedge each
// give a DirectionMark followed by its single-kind copy, at indexes 0 and 1, 2 and 3, 4 and 5. The
// empty words leave neither an event nor a message.
TEST(Directions, WordsAndDynamicsGetTheirSingleKindCopies) {
    auto parsed = read(one_part({direction("<words>Allegro</words>") + direction("<words></words>") +
                                 direction("<dynamics><sf/><p/></dynamics><dynamics><foo/></dynamics>") +
                                 direction("<wedge type=\"crescendo\" number=\"0\"/><wedge/>", "<staff>2</staff>")}));
    const auto& events = events_of(parsed);
    ASSERT_EQ(events.size(), 6U);
    const auto& allegro = std::get<score::DirectionMark>(events[0].kind);
    EXPECT_EQ(std::get<score::direction::Words>(allegro.components.at(0)).placement,
              stavel_model::notation::Placement::Above);
    EXPECT_EQ(std::get<score::event::Words>(events[1].kind).text, "Allegro");
    EXPECT_TRUE(std::get<score::event::Words>(events[1].kind).above);
    // sf and p are siblings in one dynamics element and join in written order. The unknown foo
    // gives a message and adds nothing to the text.
    EXPECT_EQ(std::get<score::event::Dynamics>(events[3].kind).text, "sfp");
    const auto& wedge = std::get<score::event::Wedge>(events[5].kind);
    EXPECT_EQ(wedge.number, 0);
    EXPECT_FALSE(wedge.placed);
    EXPECT_EQ(events[5].staff, 2);
    EXPECT_EQ(skipped_messages(parsed), (std::vector<std::string>{"dynamic foo", "wedge type \"\""}));
}

TEST(Directions, DynamicsAmongANotesNotationsStandAtTheNote) {
    // The fp of the first note, and the dynamic of a chord member on the lower staff, are read as directions
    // written just before the chord; the chord stays the last event, so its third note still joins it.
    auto parsed = read(one_part(
        {kDivisionsOne + quarter("D") +
         quarter("C", "<notations><dynamics placement=\"below\"><fp/></dynamics></notations>") +
         "<note><chord/><pitch><step>E</step><octave>3</octave></pitch><duration>1</duration><type>quarter</type>"
         "<staff>2</staff><notations><articulations><accent/></articulations><dynamics placement=\"above\">"
         "<other-dynamics>più p</other-dynamics></dynamics></notations></note>"
         "<note><chord/><pitch><step>G</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type>"
         "<notations><dynamics><bogus/></dynamics></notations></note>"}));
    // Expected order: the note D, the mark and copy of fp, the mark and copy of più p, then the
    // chord. The bogus dynamic on the third chord note gives a message but no event.
    const auto& events = events_of(parsed);
    ASSERT_EQ(events.size(), 6U);
    EXPECT_TRUE(std::holds_alternative<score::Note>(events[0].kind));
    const auto& fp = std::get<score::DirectionMark>(events[1].kind);
    EXPECT_EQ(std::get<score::direction::Dynamics>(fp.components.at(0)).placement,
              stavel_model::notation::Placement::Below);
    // Offsets are fractions of a whole note: with one division to the quarter, D ends at 1/4, and
    // the dynamics take the chord's onset there.
    EXPECT_EQ(events[1].offset, Ratio(1, 4));
    EXPECT_EQ(std::get<score::event::Dynamics>(events[2].kind).text, "fp");
    EXPECT_FALSE(std::get<score::event::Dynamics>(events[2].kind).above);
    EXPECT_TRUE(std::holds_alternative<score::DirectionMark>(events[3].kind));
    EXPECT_EQ(events[3].staff, 2);
    const auto& piu = std::get<score::event::Dynamics>(events[4].kind);
    EXPECT_EQ(piu.text, "più p");
    EXPECT_TRUE(piu.above);
    EXPECT_EQ(events[4].offset, Ratio(1, 4));
    EXPECT_EQ(std::get<score::event::Chord>(events[5].kind).members.size(), 3U);
    EXPECT_EQ(skipped_messages(parsed), std::vector<std::string>{"dynamic bogus"});
}

// Components keep the written order across direction-type elements, so the printed other-direction
// lands between the two brackets. The one with print-object no is left out without a message.
TEST(Directions, AnOtherDirectionPrintsItsTextInItsPlace) {
    auto parsed =
        read(one_part({"<direction><direction-type><words>Calmo (</words></direction-type>"
                       "<direction-type><other-direction>metronome 50</other-direction></direction-type>"
                       "<direction-type><words>)</words></direction-type>"
                       "<direction-type><other-direction print-object=\"no\">hidden</other-direction>"
                       "</direction-type></direction>"}));
    const auto& mark = std::get<score::DirectionMark>(events_of(parsed).at(0).kind);
    std::vector<std::string> texts;
    for (const auto& component : mark.components) {
        // std::get throws when a component is of another kind, so this loop also checks that an
        // other-direction is stored as Words.
        texts.push_back(std::get<score::direction::Words>(component).text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Calmo (", "metronome 50", ")"}));
    EXPECT_TRUE(skipped_messages(parsed).empty());
}

// The offset of 1 division is a quarter, or 1/4. The note before ends at 1/4, so the marks stand
// at 1/4 + 1/4 = 1/2, while the sound stays at 1/4: in MusicXML an offset moves the playback just
// when its sound attribute is yes. One direction therefore becomes two marks, followed by the
// copies of both.
TEST(Directions, PlaybackAtAnotherTimeSplitsTheDirection) {
    auto parsed = read(one_part(
        {kDivisionsOne + quarter() + direction("<words>a tempo</words>", "<offset>1</offset><sound tempo=\"120\"/>")}));
    const auto& events = events_of(parsed);
    ASSERT_EQ(events.size(), 5U);
    const auto& marks = std::get<score::DirectionMark>(events[1].kind);
    EXPECT_EQ(events[1].offset, Ratio(1, 2));
    // The tempo is left off the visible mark and set on the playback one, so one direction does
    // not set it at two times.
    EXPECT_FALSE(marks.semantic_tempo);
    // The written offset stays on the mark although the event's own offset already includes it;
    // adding the two would move the words twice.
    EXPECT_EQ(marks.offset->duration, Ratio(1, 4));
    const auto& playback = std::get<score::DirectionMark>(events[2].kind);
    EXPECT_EQ(events[2].offset, Ratio(1, 4));
    EXPECT_TRUE(playback.components.empty());
    EXPECT_EQ(playback.semantic_tempo->quarters_per_minute, Ratio(120, 1));
    EXPECT_EQ(events[3].offset, Ratio(1, 2));  // the words at the marks
    EXPECT_EQ(std::get<score::event::Tempo>(events[4].kind).bpm, 120.0);
    EXPECT_EQ(events[4].offset, Ratio(1, 4));  // the tempo with the playback
}

std::string metronome(std::string_view content) {
    return direction("<metronome>" + std::string(content) + "</metronome>");
}

// In the first metronome 60 dotted quarters a minute make 60 x 3/2 = 90 quarters. The second is
// printed but has no plain number to play, so its mark has no tempo and no Tempo event follows.
// The third equates two beat units and gives no Tempo event either. The last names no beat unit
// and gives no event, which leaves 2 + 1 + 1 = 4.
TEST(Metronome, PerMinuteValueBecomesTheTempo) {
    auto parsed =
        read(one_part({metronome("<beat-unit>quarter</beat-unit><beat-unit-dot/><per-minute>60</per-minute>") +
                       metronome("<beat-unit>quarter</beat-unit><per-minute>ca. 60</per-minute>") +
                       metronome("<beat-unit>half</beat-unit><beat-unit>quarter</beat-unit>") +
                       metronome("<per-minute>60</per-minute>")}));
    const auto& events = events_of(parsed);
    ASSERT_EQ(events.size(), 4U);
    const auto& dotted = std::get<score::DirectionMark>(events[0].kind);
    EXPECT_EQ(dotted.semantic_tempo->quarters_per_minute, Ratio(90, 1));
    const auto& mark = std::get<score::direction::Metronome>(dotted.components.at(0)).mark;
    EXPECT_EQ(mark.per_minute_value, 60.0);
    EXPECT_EQ(mark.beat_dots, 1);
    EXPECT_EQ(std::get<score::event::Tempo>(events[1].kind).bpm, 90.0);
    EXPECT_FALSE(std::get<score::DirectionMark>(events[2].kind).semantic_tempo);
    EXPECT_TRUE(std::holds_alternative<score::metronome::BeatEquation>(
        std::get<score::direction::Metronome>(std::get<score::DirectionMark>(events[3].kind).components.at(0))
            .mark.content));
    EXPECT_EQ(skipped_messages(parsed),
              (std::vector<std::string>{"metronome semantic bpm \"ca. 60\"", "metronome missing content"}));
}

// The string is copied out before parsed goes out of scope. An input that gives no event, or a
// first event of another kind, throws here and fails the test.
std::string harmony_text(std::string_view content) {
    auto parsed = read(one_part({"<harmony>" + std::string(content) + "</harmony>"}));
    return std::get<score::HarmonyMark>(events_of(parsed).at(0).kind).text.text;
}

// Without a kind text the symbol is the root, its accidental and a suffix for the kind; a bass
// follows after a slash, and degrees follow the suffix in written order, where an alter of 0 adds
// no sign. An alter of 0.5 prints as the number +0.5. An empty kind text suppresses the suffix,
// giving D, and an unknown kind is printed as it stands. Numeral root 8 is outside 1 to 7 and
// prints nothing, so just the minor suffix m is left.
TEST(Harmony, DisplayTextIsComposedFromTheSymbol) {
    const std::pair<const char*, const char*> cases[] = {
        {"<root><root-step>C</root-step><root-alter>1</root-alter></root><kind>minor-seventh</kind>"
         "<bass><bass-step>G</bass-step><bass-alter>1</bass-alter></bass>",
         "C\u266fm7/G\u266f"},
        {"<root><root-step>D</root-step></root><kind text=''>dominant</kind>", "D"},
        {"<root><root-step>E</root-step></root><kind>tonic-ish</kind>", "Etonic-ish"},
        {"<root><root-step>F</root-step><root-alter>0.5</root-alter></root><kind>major</kind>", "F+0.5"},
        {"<root><root-step>B</root-step><root-alter>-2</root-alter></root><kind>diminished</kind>",
         "B\u266d\u266d\u00b0"},
        {"<root><root-step>G</root-step></root><kind>dominant</kind><degree><degree-value>9</degree-value>"
         "<degree-alter>0</degree-alter><degree-type>add</degree-type></degree><degree><degree-value>5"
         "</degree-value><degree-alter>-1</degree-alter><degree-type>alter</degree-type></degree>",
         "G7add9alt\u266d5"},
        {"<numeral><numeral-root text='iv'>4</numeral-root><numeral-alter location='right'>-1</numeral-alter>"
         "</numeral><kind>minor</kind>",
         "iv\u266dm"},
        {"<numeral><numeral-root>8</numeral-root></numeral><kind>minor</kind>", "m"},
        // A kind text that starts with the root's letter, or with a bracket before it, is the whole symbol as
        // written (chord symbols from ABC), its root and bass spelt with accidental signs; any other kind text
        // follows the root.
        {"<root><root-step>A</root-step></root><kind text='Am'>minor</kind>", "Am"},
        {"<root><root-step>F</root-step><root-alter>1</root-alter></root><kind text=' F#7b9/A'>dominant</kind>"
         "<bass><bass-step>A</bass-step></bass>",
         "F\u266f7b9/A"},
        {"<root><root-step>B</root-step><root-alter>-1</root-alter></root><kind text='Bb'>major</kind>", "B\u266d"},
        {"<root><root-step>E</root-step><root-alter>-1</root-alter></root><kind text='Ebm/Gb'>minor</kind>"
         "<bass><bass-step>G</bass-step><bass-alter>-1</bass-alter></bass>",
         "E\u266dm/G\u266d"},
        {"<root><root-step>C</root-step></root><kind text='C/Bb'>major</kind>"
         "<bass><bass-step>B</bass-step><bass-alter>-1</bass-alter></bass>",
         "C/B\u266d"},
        {"<root><root-step>B</root-step><root-alter>-1</root-alter></root><kind text='(Bb7)'>dominant</kind>",
         "(B\u266d7)"},
        {"<root><root-step>B</root-step></root><kind text='Bb'>major</kind>", "Bb"},
        {"<root><root-step>C</root-step></root><kind text='m7'>minor-seventh</kind>", "Cm7"},
        {"<root><root-step>C</root-step></root><kind text='(7)'>dominant</kind>", "C(7)"},
        {"<root><root-step>C</root-step></root><kind text='Aug'>augmented</kind>", "CAug"},
    };
    // The later rows hang on comparing the kind text with the root: Bb gets a flat sign when
    // root-alter is -1 but stays Bb when the root is a plain B. In F#7b9/A the sharp belongs to
    // the root and is respelt, while the b before 9 stays a letter. Aug starts with a letter other
    // than the root C, so it counts as a suffix and gives CAug.
    for (const auto& [content, expected] : cases) {
        EXPECT_EQ(harmony_text(content), expected) << content;
    }
}

// The prefix flat becomes a sign before the number, and parentheses on the element wrap the
// figure. The backslash suffix adds no character to this text and no message.
TEST(FiguredBass, FiguresShowTheirSymbols) {
    auto parsed =
        read(one_part({"<figured-bass parentheses=\"yes\"><figure><prefix>flat</prefix>"
                       "<figure-number>6</figure-number><suffix>backslash</suffix></figure>"
                       "<figure/></figured-bass><figured-bass><figure/></figured-bass>"}));
    const auto& events = events_of(parsed);
    ASSERT_EQ(events.size(), 1U);
    const auto& mark = std::get<score::FiguredBassMark>(events[0].kind);
    ASSERT_EQ(mark.figures.size(), 1U);
    EXPECT_EQ(mark.figures[0].text.text, "(\u266d6)");
    // Both empty figures are reported. The second figured-bass then has no figure left, so it gets
    // a third message and no event, which is why a single event is expected above.
    EXPECT_EQ(skipped_messages(parsed),
              (std::vector<std::string>{"empty figured-bass figure", "empty figured-bass figure",
                                        "figured-bass has no displayable figures"}));
}

}  // namespace
}  // namespace stavel_musicxml
