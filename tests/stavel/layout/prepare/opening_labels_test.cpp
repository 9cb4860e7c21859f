// The part names and abbreviations shaped for the openings of systems.
#include <gtest/gtest.h>

#include "stavel/layout/annotations/text_object.h"
#include "stavel/layout/prepare/opening_labels.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::prepare {
namespace {

TEST(OpeningLabels, NameAndAbbreviationFallingBackToTheName) {
    auto score = testing::score_of({testing::note("C5", "whole", 16)});
    score.parts[0].name = "Violin";
    score.parts[0].labels = {};
    auto labels = prepare_opening_labels(score, testing::leland());
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].kind, OpeningLabelKind::FullName);
    EXPECT_EQ(labels[1].kind, OpeningLabelKind::Abbreviation);
    ASSERT_TRUE(labels[0].text && labels[0].text->shape);
    EXPECT_EQ(labels[0].text->kind, annotations::TextObjectKind::PartName);

    score.parts[0].abbreviation = "Vl.";
    score.parts[0].labels.print_name = false;
    labels = prepare_opening_labels(score, testing::leland());
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].kind, OpeningLabelKind::Abbreviation);
    // The abbreviation's ink is narrower than the name's would be.
    EXPECT_LT(labels[0].text->shape->bounds().max_x - labels[0].text->shape->bounds().min_x, 5.0);

    // A name not to be printed is not printed as the abbreviation it stands in for either.
    score.parts[0].abbreviation.reset();
    EXPECT_TRUE(prepare_opening_labels(score, testing::leland()).empty());
}

// A part that the score leaves unnamed is called by its id, which is no name to print beside its staves.
TEST(OpeningLabels, APartWithoutANameShowsNoLabel) {
    const auto labels_of = [](std::string_view score_part) {
        const std::string xml = "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list>" +
                                std::string(score_part) + "</part-list>" +
                                testing::part_xml({testing::note("C5", "whole", 16)}, "P1") + "</score-partwise>";
        auto parsed = stavel_musicxml::parse_str(xml);
        EXPECT_TRUE(parsed.has_value()) << xml;
        return parsed ? prepare_opening_labels(parsed->score, testing::leland()) : std::vector<PreparedOpeningLabel>{};
    };
    EXPECT_TRUE(labels_of("<score-part id=\"P1\"><part-name/></score-part>").empty());
    EXPECT_TRUE(labels_of("<score-part id=\"P1\"><part-name>  </part-name></score-part>").empty());
    EXPECT_TRUE(labels_of("").empty());
    EXPECT_EQ(labels_of("<score-part id=\"P1\"><part-name>P1</part-name></score-part>").size(), 2u);
    const auto abbreviated =
        labels_of("<score-part id=\"P1\"><part-name/><part-abbreviation>Vl.</part-abbreviation></score-part>");
    ASSERT_EQ(abbreviated.size(), 1u);
    EXPECT_EQ(abbreviated[0].kind, OpeningLabelKind::Abbreviation);
}

}  // namespace
}  // namespace stavel_layout::prepare
