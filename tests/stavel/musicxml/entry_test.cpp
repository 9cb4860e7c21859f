/*
 * Checks parse_str at its edges: the texts it refuses and their messages, and how the notes of an
 * accepted read are merged and ordered. The refusal test compares messages as strings; the others
 * build a small score from measure strings, read it and look at its warnings. Repeated notes with
 * the same code are expected as one entry that counts its occurrences and keeps the place and
 * value of the first.
 */
#include <gtest/gtest.h>

#include <string>

#include "reader_test_support.h"
#include "stavel/musicxml/parse.h"

namespace stavel_musicxml {
namespace {

using testing::kDivisionsOne;
using testing::notes_of;
using testing::one_part;
using testing::quarter;
using testing::read;

// Folds both outcomes into one string, so an input that is wrongly accepted shows up as ok in the
// failed comparison.
std::string error_text(std::string_view text) {
    auto parsed = parse_str(text);
    return parsed ? std::string("ok") : parsed.error().message();
}

// An empty text and a text with two roots are not well-formed XML. A score-part entry alone does
// not count as a part, and neither does a timewise measure without one. For XML errors just the
// prefix is compared, which leaves the detail after it free to change.
TEST(ReaderEntry, OnlyThreeConditionsRefuseAText) {
    EXPECT_TRUE(error_text("").starts_with("XML parse error: "));
    EXPECT_TRUE(error_text("<a/><b/>").starts_with("XML parse error: "));
    EXPECT_EQ(error_text("<score-partwise><part-list/></score-partwise>"), "score contains no parts");
    EXPECT_EQ(error_text("<score-partwise><part id=\"P1\"/></score-partwise>"), "score has no part-list");
    EXPECT_EQ(error_text("<score-timewise><part-list/><measure/></score-timewise>"), "score contains no parts");
    EXPECT_EQ(error_text("<score-partwise><part-list><score-part id=\"P1\"/></part-list></score-partwise>"),
              "score contains no parts");
    // A part without a part-list entry still counts, named by its id.
    auto parsed = parse_str("<score-partwise><part-list/><part id=\"Solo\"><measure/></part></score-partwise>");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->score.parts.at(0).name, "Solo");
}

TEST(ReaderEntry, DocumentTypeDeclarationIsAccepted) {
    std::string text = one_part({kDivisionsOne + quarter()});
    std::string with_doctype = text;
    // A document type declaration must stand before the root element; searching for the root keeps
    // whatever one_part writes ahead of it in front.
    with_doctype.insert(with_doctype.find("<score-partwise"),
                        "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
                        "\"http://www.musicxml.org/dtds/partwise.dtd\">");
    auto plain = read(text);
    auto declared = read(with_doctype);
    EXPECT_EQ(plain.score.parts.at(0).measures.at(0).events.size(),
              declared.score.parts.at(0).measures.at(0).events.size());
    EXPECT_EQ(plain.warnings.size(), declared.warnings.size());
}

// The two page-layout elements share an entry although scaling stands between them. The values
// maybe and x merge too, because the code is the key and not the value; measure 2 and maybe come
// from the first.
TEST(ReaderEntry, RepeatedLayoutHintsMergeAndValidationFindingsComeLast) {
    auto parsed = read(one_part({kDivisionsOne +
                                     "<attributes><time><beats>4</beats><beat-type>4</beat-type></time>"
                                     "</attributes>" +
                                     quarter(),
                                 "<print new-system=\"maybe\"/>" + quarter(), "<print new-system=\"x\"/>"},
                                "<defaults><page-layout/><scaling/><page-layout/></defaults>"));
    auto layout = notes_of<error::DiscardedLayout>(parsed);
    ASSERT_EQ(layout.size(), 3U);
    EXPECT_EQ(layout[0].code, "layout.defaults.page-layout");
    EXPECT_EQ(layout[0].occurrences, 2U);
    EXPECT_EQ(layout[1].code, "layout.defaults.scaling");
    EXPECT_EQ(layout[2].code, "layout.print.new-system.value");
    EXPECT_EQ(layout[2].occurrences, 2U);
    EXPECT_EQ(layout[2].location, "part P1 measure 2 print");
    EXPECT_EQ(layout[2].value, "maybe");
    // Underfull measures are found by validation, after every note of the walk.
    ASSERT_FALSE(parsed.warnings.empty());
    EXPECT_TRUE(std::holds_alternative<error::Model>(parsed.warnings.back()));
    // Once a Model warning has been seen, a later one of another type fails the check, so the
    // validation findings must form one block at the end.
    bool seen_model = false;
    for (const auto& warning : parsed.warnings) {
        bool model = std::holds_alternative<error::Model>(warning);
        EXPECT_FALSE(seen_model && !model);
        seen_model = seen_model || model;
    }
}

// The five navigation attributes hold a single space, which counts as empty, and each gives its
// own entry. The two tempo values share one code, so 5 + 1 = 6 entries are expected, and the last
// points at measure 6, where fast stands.
TEST(ReaderEntry, PlaybackFindingsMergeByCodeAndAreCapped) {
    std::vector<std::string> measures;
    const char* attributes[] = {"segno", "dalsegno", "coda", "tocoda", "fine"};
    for (const char* attribute : attributes) {
        measures.push_back(std::string("<sound ") + attribute + "=\" \"/>");
    }
    measures.push_back("<sound tempo=\"fast\"/>");
    measures.push_back("<sound tempo=\"slow\"/>");
    auto parsed = read(one_part(measures));
    auto capabilities = notes_of<error::PlaybackCapability>(parsed);
    ASSERT_EQ(capabilities.size(), 6U);
    EXPECT_EQ(capabilities[0].code, "playback.navigation.segno.empty");
    EXPECT_EQ(capabilities[5].code, "playback.sound.tempo.invalid");
    EXPECT_EQ(capabilities[5].occurrences, 2U);
    EXPECT_EQ(capabilities[5].value, "fast");
    EXPECT_EQ(capabilities[5].source.measure, "6");
}

}  // namespace
}  // namespace stavel_musicxml
