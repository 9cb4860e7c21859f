// The score's header: part list and groups, credits and the texts derived from them, and text styles.
#include <gtest/gtest.h>

#include "reader_test_support.h"
#include "stavel/musicxml/parser/text_style.h"

namespace stavel_musicxml {
namespace {

namespace notation = stavel_model::notation;
namespace score = stavel_model::score;
using testing::notes_of;
using testing::read;
using testing::skipped_messages;

// The fixed part P1 with its empty measure lets the read succeed, since a score without parts is
// refused. header goes before the part-list, where MusicXML expects titles, identification and
// credits.
std::string document(std::string_view header, std::string_view part_list) {
    return "<score-partwise>" + std::string(header) + "<part-list>" + std::string(part_list) +
           "</part-list><part id=\"P1\"><measure number=\"1\"/></part></score-partwise>";
}

std::string score_part(std::string_view id, std::string_view content = "") {
    return "<score-part id=\"" + std::string(id) + "\">" + std::string(content) + "</score-part>";
}

// Group 1 opens before P1 and group 2 after it; both close after P3, so they span the zero-based,
// inclusive indexes 0 to 2 and 1 to 2. Group 2 closes first, yet group 1 is listed first because
// it started first. Group 3 has no part between start and stop and is dropped, and the stop for 9
// has no start; both leave a message.
TEST(PartList, GroupsCloseByNumberAndKeepTheOrderOfTheirStarts) {
    auto parsed = read(document("",
                                "<part-group type=\"start\" number=\"1\"><group-symbol> brace </group-symbol>"
                                "<group-barline>Yes</group-barline></part-group>" +
                                    score_part("P1") + "<part-group type=\"start\" number=\"2\"/>" + score_part("P2") +
                                    score_part("P3") +
                                    "<part-group type=\"stop\" number=\"2\"/><part-group type=\"stop\" "
                                    "number=\"1\"/><part-group type=\"start\" number=\"3\"/>"
                                    "<part-group type=\"stop\" number=\"3\"/><part-group type=\"stop\" "
                                    "number=\"9\"/>"));
    const auto& groups = parsed.score.part_groups;
    ASSERT_EQ(groups.size(), 2U);
    EXPECT_EQ(groups[0].number, "1");
    EXPECT_EQ(groups[0].symbol, score::GroupSymbol::Brace);
    // The value is matched by case: Yes is not yes, so the barline stays off and a message is
    // left.
    EXPECT_FALSE(groups[0].barline);
    EXPECT_EQ(groups[0].first_part, 0U);
    EXPECT_EQ(groups[0].last_part, 2U);
    EXPECT_EQ(groups[1].first_part, 1U);
    EXPECT_EQ(groups[1].last_part, 2U);
    EXPECT_EQ(skipped_messages(parsed),
              (std::vector<std::string>{"group-barline \"Yes\"", "part-group contains no parts",
                                        "unmatched part-group stop \"9\""}));
}

TEST(PartList, NamesLabelsAndDisplayOverrides) {
    auto parsed = read(
        document("", score_part("P1",
                                "<part-name print-object=\"no\">Clarinet</part-name><part-name-display "
                                "print-object=\"yes\"><display-text font-weight=\"bold\">Clarinet in B</display-text>"
                                "<accidental-text>flat</accidental-text></part-name-display>"
                                "<score-instrument id=\"I1\"><instrument-name>Clarinet</instrument-name>"
                                "</score-instrument><midi-instrument id=\"I1\"><midi-unpitched>40</midi-unpitched>"
                                "<midi-channel>17</midi-channel></midi-instrument>")));
    const auto& part = parsed.score.parts.at(0);
    EXPECT_EQ(part.name, "Clarinet");
    // The label joins the pieces of part-name-display, with flat turned into its sign, while
    // part.name keeps the plain part-name.
    EXPECT_EQ(part.labels.name->text, "Clarinet in B\u266d");
    EXPECT_EQ(part.labels.name->style.authored.font_weight, notation::FontWeight::Bold);
    // print-object no on part-name holds even though part-name-display says yes.
    EXPECT_FALSE(part.labels.print_name);
    ASSERT_EQ(part.labels.instruments.size(), 1U);
    EXPECT_EQ(part.labels.instruments[0].unpitched, 40);
    auto capability = notes_of<error::PlaybackCapability>(parsed);
    ASSERT_EQ(capability.size(), 1U);
    // MIDI has 16 channels, so 17 is reported. The finding comes from the part list, so its source
    // names a part but no measure.
    EXPECT_EQ(capability[0].code, "playback.midi_instrument.channel.invalid");
    EXPECT_EQ(capability[0].source.part, "P1");
    EXPECT_FALSE(capability[0].source.measure);
}

// The blank work-title is passed over, and the credit typed Title wins over the movement-title,
// with its blanks trimmed. The untyped second credit starts with the same Chorale and does not
// become the subtitle; Arranged from the third does. The creator type matches although it is
// written with a capital.
TEST(Credits, HeaderTextsFollowTheCreditTypes) {
    auto parsed = read(
        document("<work><work-title>  </work-title></work><movement-title>Movement</movement-title>"
                 "<identification><encoding/><creator type=\"Composer\">J. S. Bach</creator></identification>"
                 "<credit page=\"0\"><credit-type>Title</credit-type><credit-words justify=\"center\" halign=\"left\">"
                 "  Chorale </credit-words></credit><credit><credit-words>Chorale</credit-words><credit-words>Second"
                 "</credit-words></credit><credit><credit-words>Arranged</credit-words><credit-symbol/></credit>",
                 score_part("P1")));
    const auto& text = parsed.score.text;
    EXPECT_EQ(parsed.score.title, "Chorale");
    EXPECT_EQ(parsed.score.subtitle, "Arranged");
    EXPECT_EQ(text.composer->text, "J. S. Bach");
    EXPECT_FALSE(text.credits[0].page);
    // A bad page or alignment costs just that attribute, and the credit-symbol just itself: the
    // words of the same credits still gave the title and the subtitle.
    EXPECT_EQ(skipped_messages(parsed), (std::vector<std::string>{"credit page \"0\"", "credit-words halign \"left\"",
                                                                  "credit-words justify \"center\"", "credit-symbol"}));
}

TEST(TextStyles, ResolutionSubstitutesTheEngraverFont) {
    parser::ReaderNotes notes;
    notation::TextStyle authored;
    authored.font_family = {"Times New Roman", "serif"};
    authored.font_weight = notation::FontWeight::Bold;
    authored.font_style = notation::FontStyle::Italic;
    // Neither style names a script or language, so both script and direction come from the letters
    // of the text. The family, the italic and the no-break space give one fallback each, 3 in
    // total; the accented letters and the bold weight give none.
    auto resolution = parser::resolve_text_style(authored, {}, "Ñandú\u00a0", "credit 1", notes);
    EXPECT_EQ(resolution.effective.script, "Latn");
    EXPECT_EQ(resolution.effective.direction, notation::TextDirection::LeftToRight);
    EXPECT_EQ(resolution.resolved.font_family, std::vector<std::string>{"Academico"});
    // The bold cut draws a bold text; an italic is drawn as the upright face slanted, which is recorded.
    EXPECT_EQ(resolution.resolved.font_weight, notation::FontWeight::Bold);
    EXPECT_EQ(resolution.resolved.font_style, notation::FontStyle::Oblique);
    ASSERT_EQ(resolution.fallbacks.size(), 3U);
    EXPECT_TRUE(std::holds_alternative<notation::fallback::FontFamily>(resolution.fallbacks[0]));
    EXPECT_EQ(std::get<notation::fallback::FontStyle>(resolution.fallbacks[1]).used, notation::FontStyle::Oblique);
    EXPECT_EQ(std::get<notation::fallback::Character>(resolution.fallbacks[2]).character, U'\u00a0');

    notation::TextStyle hebrew;
    hebrew.language = "he-IL";
    // Digits belong to no particular script, so for 12 the language he-IL of the second style
    // decides, giving Hebr and right to left.
    auto by_language = parser::resolve_text_style({}, hebrew, "12", "lyric", notes);
    EXPECT_EQ(by_language.effective.script, "Hebr");
    EXPECT_EQ(by_language.effective.direction, notation::TextDirection::RightToLeft);
    // The same fallbacks again are not reported twice in one read.
    (void)parser::resolve_text_style(authored, {}, "x", "credit 2", notes);
    // notes is shared by the three calls, so this count covers them together. The last call names
    // credit 2 instead of credit 1, and a new place does not make a known fallback new.
    EXPECT_EQ(notes.list().size(), 4U);
}

TEST(TextStyles, AttributeValues) {
    EXPECT_EQ(parser::parse_text_size("12"), notation::FontSize{notation::PointSize{12}});
    EXPECT_EQ(parser::parse_text_size("medium"), notation::FontSize{notation::CssFontSize::Medium});
    // inf and 12pt are what a plain conversion such as strtod lets through: the first as a number,
    // the second as 12 with the rest ignored.
    for (const char* invalid : {"0", "-3", "inf", "12pt"}) {
        EXPECT_FALSE(parser::parse_text_size(invalid)) << invalid;
    }
    // Eight digits put alpha first: FF is alpha 255, the two 00 pairs are red and green, and 80 is
    // blue 128. Read with alpha last, the same text would be a half-transparent red. Six digits
    // give full opacity.
    EXPECT_EQ(parser::parse_text_color("#FF000080"), (notation::Rgba{0, 0, 128, 255}));
    EXPECT_EQ(parser::parse_text_color("#ff0000"), (notation::Rgba{255, 0, 0, 255}));
    // The three-digit short form known from CSS is refused, not expanded to ff0000.
    EXPECT_FALSE(parser::parse_text_color("#f00"));
    EXPECT_FALSE(parser::parse_text_color("#gg0000"));
}

}  // namespace
}  // namespace stavel_musicxml
