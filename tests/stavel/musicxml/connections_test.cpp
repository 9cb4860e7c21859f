// Ties, slurs, tuplets and lyrics of a note: phases, numbers, curve controls, tuplet portions and lyric syllables.
#include <gtest/gtest.h>

#include "reader_test_support.h"

namespace stavel_musicxml {
namespace {

namespace notation = stavel_model::notation;
namespace score = stavel_model::score;
using stavel_model::ratio::Ratio;
using testing::kDivisionsOne;
using testing::note_event;
using testing::one_part;
using testing::quarter;
using testing::read;
using testing::skipped_messages;

using Messages = std::vector<std::string>;

TEST(Curves, PhasesNumbersAndControls) {
    // Each kind of curve gets a usable element beside a faulty one, and the tuplet only a faulty
    // one, so refusing one element can be seen to leave its neighbours in place.
    auto parsed = read(one_part({kDivisionsOne + quarter("C",
                                                         "<notations><tied type=\"let-ring\"/><tied type=\"over\"/>"
                                                         "<slur/><slur type=\"start\" number=\"0\" bezier-x2=\"4\"/>"
                                                         "<slur type=\"continue\" number=\"300\" bezier-x2=\"4\" "
                                                         "bezier-offset=\"x\"/><tuplet/></notations>")}));
    const auto& note = note_event(parsed, 0, 0);
    ASSERT_EQ(note.tied.size(), 1U);
    EXPECT_EQ(note.tied[0].phase, score::LifecyclePhase::LetRing);
    // The slur without a type is refused whole, since its phase is unknown. The two with a type
    // are kept whatever is wrong with their other attributes.
    ASSERT_EQ(note.slurs.size(), 2U);
    // Number 0 is kept as written. The 300 of the next slur cannot be used and falls back to 1,
    // without a note.
    EXPECT_EQ(note.slurs[0].number, 0);
    // A start has no second control point, so its bezier-x2 is reported and dropped. Only the
    // continue keeps one.
    EXPECT_FALSE(note.slurs[0].bezier.second);
    EXPECT_EQ(note.slurs[1].number, 1);
    ASSERT_TRUE(note.slurs[1].bezier.second);
    // The file gives the position in tenths, so 4 becomes 0.4.
    EXPECT_EQ(note.slurs[1].bezier.second->x, 0.4);
    // A bad offset is reported but the control stays without it.
    EXPECT_TRUE(note.tuplets.empty());
    EXPECT_EQ(skipped_messages(parsed),
              (Messages{"tied type \"over\"", "slur type \"\"", "slur bezier-x2 is only valid on slur type continue",
                        "slur bezier-offset \"x\"", "tuplet type \"\""}));
}

TEST(Curves, BezierOffsetIsInDivisions) {
    auto parsed = read(one_part({"<attributes><divisions>2</divisions></attributes>" +
                                 quarter("C", "<notations><slur type=\"start\" bezier-offset=\"1.5\"/></notations>")}));
    const auto& slur = note_event(parsed, 0, 0).slurs.at(0);
    ASSERT_TRUE(slur.bezier.first);
    // With 2 divisions to the quarter, 1.5 divisions are 3/4 of a quarter, which is 3/16 of a
    // whole note. The offset alone is enough to create the first control point.
    EXPECT_EQ(slur.bezier.first->offset, Ratio(3, 16));
}

TEST(Tuplets, PortionsAndTheirRepairs) {
    // 256 dots are one more than the largest count a portion can hold, 255.
    std::string dots;
    for (int i = 0; i < 256; ++i) {
        dots += "<tuplet-dot/>";
    }
    // The normal portion stands before the actual one, against the order of the format, and the
    // actual portion has its own children out of order as well. Both are reported but still read.
    auto parsed = read(one_part(
        {kDivisionsOne + quarter("C",
                                 "<notations><tuplet type=\"start\" show-number=\"both\" show-type=\"all\" "
                                 "line-shape=\"curved\" bracket=\"maybe\"><tuplet-normal><tuplet-number>1000"
                                 "</tuplet-number>" +
                                     dots +
                                     "</tuplet-normal><tuplet-actual><tuplet-type>eighth</tuplet-type>"
                                     "<tuplet-number>3</tuplet-number><tuplet-dot>x</tuplet-dot><tuplet-number>4"
                                     "</tuplet-number><extra/></tuplet-actual><tuplet-actual/><other/></tuplet>"
                                     "</notations>")}));
    const auto& tuplet = note_event(parsed, 0, 0).tuplets.at(0);
    // Asserted first, as the lines below dereference both portions.
    ASSERT_TRUE(tuplet.tuplet_actual && tuplet.tuplet_normal);
    // The number 3 is kept although it follows the type, the second number 4 is ignored as a
    // duplicate, and the dot with text inside still counts as one.
    EXPECT_EQ(*tuplet.tuplet_actual, (score::TupletPortion{3, stavel_model::music::NoteBase::Eighth, 1}));
    EXPECT_EQ(*tuplet.tuplet_normal, (score::TupletPortion{255, std::nullopt, 255}));
    // The separate number fields repeat the counts of the portions, the cap of 255 included.
    EXPECT_EQ(tuplet.actual_number, 3);
    EXPECT_EQ(tuplet.normal_number, 255);
    EXPECT_EQ(tuplet.show_number, score::TupletShowNumber::Both);
    // An unknown show-type falls back to None with a note, while the unknown bracket value is left
    // unset and has no message in the list below.
    EXPECT_EQ(tuplet.show_type, score::TupletShowType::None);
    EXPECT_EQ(tuplet.line_shape, notation::LineShape::Curved);
    EXPECT_FALSE(tuplet.bracket);
    // The children are reported in document order and the attribute of the tuplet after them. The
    // second tuplet-actual gives two messages, one for its place and one for being a duplicate.
    EXPECT_EQ(skipped_messages(parsed), (Messages{
                                            "tuplet-normal tuplet-number \"1000\" capped at 255",
                                            "tuplet-normal tuplet-dot count exceeds 255",
                                            "tuplet-actual after tuplet-normal",
                                            "out-of-order tuplet-actual tuplet-number",
                                            "tuplet-actual nonempty tuplet-dot",
                                            "duplicate tuplet-actual tuplet-number",
                                            "tuplet-actual child extra",
                                            "tuplet-actual after tuplet-normal",
                                            "duplicate tuplet-actual",
                                            "tuplet child other",
                                            "tuplet show-type \"all\"",
                                        }));
}

TEST(Lyrics, NumbersVersesSyllablesAndComponents) {
    auto parsed = read(one_part({kDivisionsOne + quarter("C",
                                                         "<lyric><syllabic>begin</syllabic><text>Ky</text></lyric>"
                                                         "<lyric number=\"a\"><syllabic>Middle</syllabic><text>a</text>"
                                                         "<elision> </elision><text>b</text><end-line/>"
                                                         "<extend type=\"stop\"/><extend type=\"sideways\"/></lyric>"
                                                         "<lyric number=\"7\"><text/><extend/></lyric>")}));
    const auto& lyrics = note_event(parsed, 0, 0).lyrics;
    ASSERT_EQ(lyrics.size(), 3U);
    // A lyric without a number is given number 1.
    EXPECT_EQ(lyrics[0].number, "1");
    EXPECT_EQ(lyrics[0].verse, 1);
    EXPECT_EQ(lyrics[0].syllabic, score::Syllabic::Begin);
    EXPECT_EQ(lyrics[0].extend, score::LyricExtend::None);
    EXPECT_EQ(lyrics[1].number, "a");
    // The letter a is kept as the number but cannot be a verse, so the verse is 2, matching its
    // place as the second lyric of the note.
    EXPECT_EQ(lyrics[1].verse, 2);
    // The capitalized Middle is refused and the syllable reads as Single.
    EXPECT_EQ(lyrics[1].syllabic, score::Syllabic::Single);
    // The two texts and the elision between them make three components, and the space inside the
    // elision joins the text to "a b".
    EXPECT_EQ(lyrics[1].components.size(), 3U);
    EXPECT_EQ(lyrics[1].text, "a b");
    EXPECT_EQ(lyrics[1].extend, score::LyricExtend::Start);  // the later, unreadable extend wins as Start
    EXPECT_TRUE(lyrics[1].extender);
    EXPECT_EQ(lyrics[2].verse, 7);
    // An empty text does not drop the lyric; it stays to carry its extender line.
    EXPECT_EQ(lyrics[2].text, "");
    EXPECT_TRUE(lyrics[2].extender);
    const std::string lyric = "part P1 measure 1 note lyric a";
    const std::vector<error::Skipped> expected{
        {"part P1 measure 1 note", "syllabic Middle"},
        {lyric, "end-line"},
        {lyric, "multiple extend elements"},
        {lyric, "extend type \"sideways\""},
    };
    // The refused syllabic is located at the note, the other three at the lyric by its number a.
    // Comparing the whole list also shows that the first and third lyrics leave no note.
    EXPECT_EQ(testing::notes_of<error::Skipped>(parsed), expected);
}

TEST(Lyrics, SyllablesElidedOnOneNoteTakeTheHyphenBeforeFromTheFirstAndAfterFromTheLast) {
    struct Case {
        const char* first;
        const char* last;
        score::Syllabic syllabic;
    };
    // End or middle at the front means a hyphen before, and begin or middle at the back a hyphen
    // after. So end with begin gives Middle, and begin with end gives Single, because the hyphen
    // between them falls inside the one note.
    for (const Case& c : {Case{"single", "begin", score::Syllabic::Begin}, Case{"end", "single", score::Syllabic::End},
                          Case{"end", "begin", score::Syllabic::Middle}, Case{"begin", "end", score::Syllabic::Single},
                          Case{"middle", "end", score::Syllabic::End}}) {
        const std::string lyric = std::string("<lyric><syllabic>") + c.first + "</syllabic><text>che</text><elision/>" +
                                  "<syllabic>" + c.last + "</syllabic><text>io</text></lyric>";
        auto parsed = read(one_part({kDivisionsOne + quarter("C", lyric)}));
        EXPECT_EQ(note_event(parsed, 0, 0).lyrics.at(0).syllabic, c.syllabic) << c.first << " " << c.last;
    }
}

TEST(Lyrics, DefaultsOfTheirNumberOfNoneAndOfTheirNameApplyInListOrder) {
    // The entries overlap on purpose: by number, by name, by both and by neither, so that each
    // lyric is reached by a different set of them.
    const std::string defaults =
        "<defaults><lyric-font number=\"2\" font-size=\"10\"/><lyric-font font-size=\"8\"/>"
        "<lyric-font name=\"chorus\" font-style=\"italic\"/><lyric-language number=\"2\" xml:lang=\"de\"/>"
        "<lyric-font number=\"3\" name=\"verse\" font-size=\"12\"/></defaults>";
    // A later matching entry overrides only the fields it sets. Lyric 3, named chorus, gets size
    // 8, then italic by its name, then size 12 by its number, and stays italic.
    auto parsed = read(one_part({kDivisionsOne +
                                 quarter("C",
                                         "<lyric number=\"1\"><text>a</text></lyric>"
                                         "<lyric number=\"2\"><text>b</text></lyric>"
                                         "<lyric number=\"3\" name=\"chorus\"><text>c</text></lyric>"
                                         "<lyric number=\"4\" name=\"verse\"><text>d</text></lyric>") +
                                 quarter("D", "<lyric number=\"2\"><text>e</text></lyric>")},
                                defaults));
    struct Expected {
        double points;
        std::optional<notation::FontStyle> style;
        std::optional<std::string> language;
    };
    // Number 2 takes its own size and then the size for every lyric, which comes later in the list, and its language
    // from the lyric-language of the same number, merged into its first entry. The last entry applies to number 3
    // by its number and to the verse lyric by its name.
    const Expected expected[] = {{8, std::nullopt, std::nullopt},
                                 {8, std::nullopt, "de"},
                                 {12, notation::FontStyle::Italic, std::nullopt},
                                 {12, std::nullopt, std::nullopt}};
    const auto& lyrics = note_event(parsed, 0, 0).lyrics;
    // The count has to match the expected array, which the loop indexes with the same i.
    ASSERT_EQ(lyrics.size(), 4U);
    for (std::size_t i = 0; i < lyrics.size(); ++i) {
        // The effective style is the one compared, as it includes what came from the defaults; the
        // lyrics themselves state no style.
        const auto& effective = lyrics[i].style.effective;
        EXPECT_EQ(effective.font_size, notation::FontSize{notation::PointSize{expected[i].points}}) << i;
        EXPECT_EQ(effective.font_style, expected[i].style) << i;
        EXPECT_EQ(effective.language, expected[i].language) << i;
    }
    // The defaults go by the lyric's number and not by its place: lyric 2 is the only one on this
    // second note and gets the same style as the second lyric of the first.
    EXPECT_EQ(note_event(parsed, 0, 1).lyrics.at(0).style.effective, lyrics[1].style.effective);
}

}  // namespace
}  // namespace stavel_musicxml
