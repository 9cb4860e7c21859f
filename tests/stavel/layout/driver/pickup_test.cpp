// A pickup lasts only what it holds, marked implicit or not, so the first full measure starts where the upbeat ends,
// in quarter notes and in milliseconds alike, as playback has it; a measure rest beside it lasts no longer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stavel/layout/driver/layout_target.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"
#include "stavel/musicxml/parse.h"

namespace stavel_layout {
namespace {

using stavel_model::ratio::Ratio;
using testing::leland;
using testing::note;

/// Four-four, a one-quarter upbeat, then two full measures.
std::string upbeat_score(bool implicit) {
    const std::string bar = note("C5") + note("D5") + note("E5") + note("F5");
    std::string part = testing::part_xml(
        {testing::attributes("<time><beats>4</beats><beat-type>4</beat-type></time>") + note("G4"), bar, bar}, "P1");
    if (implicit) {
        const std::string first = "<measure number=\"1\">";
        part.replace(part.find(first), first.size(), "<measure number=\"0\" implicit=\"yes\">");
    }
    return "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list><score-part id=\"P1\"><part-name>Part"
           "</part-name></score-part></part-list>" +
           part + "</score-partwise>";
}

LayoutScore laid_out(const stavel_model::score::Score& score) {
    const style::LayoutStyle style;
    auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score, style, leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    EXPECT_TRUE(layout) << layout.error().message();
    return layout ? std::move(*layout) : LayoutScore{};
}

LayoutScore laid_out(const std::string& xml) {
    auto parsed = stavel_musicxml::parse_str(xml);
    EXPECT_TRUE(parsed.has_value()) << xml;
    return laid_out(parsed ? parsed->score : stavel_model::score::Score{});
}

TEST(Pickup, LastsWhatItHoldsMarkedImplicitOrNot) {
    struct Case {
        bool implicit;
        double first_bar_start;  ///< quarter notes
        Ratio upbeat_length;     ///< whole notes
    };
    // A measure lasts as long as its content, as playback hears it, whether or not the file says implicit.
    for (const Case& c : {Case{true, 1.0, Ratio(1, 4)}, Case{false, 1.0, Ratio(1, 4)}}) {
        const LayoutScore layout = laid_out(upbeat_score(c.implicit));
        ASSERT_EQ(layout.measures.size(), 3U);
        const LayoutMeasure& upbeat = layout.measures[0];
        const LayoutMeasure& first_bar = layout.measures[1];
        EXPECT_DOUBLE_EQ(upbeat.qstamp_end, c.first_bar_start) << c.implicit;
        EXPECT_DOUBLE_EQ(first_bar.qstamp_start, c.first_bar_start) << c.implicit;
        EXPECT_DOUBLE_EQ(layout.measures[2].qstamp_end, c.first_bar_start + 8.0) << c.implicit;
        // The clock runs at one tempo: the upbeat takes its share of a full measure's milliseconds.
        EXPECT_DOUBLE_EQ(first_bar.ms_start, upbeat.ms_end) << c.implicit;
        EXPECT_NEAR((upbeat.ms_end - upbeat.ms_start) * 4.0,
                    (first_bar.ms_end - first_bar.ms_start) * c.first_bar_start, 1e-9)
            << c.implicit;
        // A time inside the upbeat finds its x: the end of its time is the end of its content.
        ASSERT_FALSE(upbeat.anchors.empty());
        EXPECT_EQ(upbeat.anchors.back().first, c.upbeat_length) << c.implicit;
    }
}

TEST(Pickup, AMeasureRestLastsTheBarTheOtherPartMakes) {
    const auto measure_rest = [](int sixteenths) {
        return "<note><rest measure=\"yes\"/><duration>" + std::to_string(sixteenths) + "</duration></note>";
    };
    const std::string three_four = testing::attributes("<time><beats>3</beats><beat-type>4</beat-type></time>");
    const std::string bar = note("C5") + note("D5") + note("E5");
    // An upbeat beside a rest of the whole meter, marked implicit or not, a full bar, then a bar of rests that carry
    // a half note's duration.
    for (const bool implicit : {false, true}) {
        stavel_model::score::Score score = testing::score_of(std::vector<std::vector<std::string>>{
            {three_four + note("G4"), bar, measure_rest(8)},
            {three_four + measure_rest(12), bar, measure_rest(8)},
        });
        for (stavel_model::score::Part& part : score.parts) {
            part.measures[0].implicit = implicit;
        }
        const LayoutScore layout = laid_out(score);
        ASSERT_EQ(layout.measures.size(), 3U);
        EXPECT_DOUBLE_EQ(layout.measures[0].qstamp_end, 1.0) << implicit;
        EXPECT_DOUBLE_EQ(layout.measures[1].qstamp_end, 4.0) << implicit;
        EXPECT_DOUBLE_EQ(layout.measures[2].qstamp_end, 7.0) << implicit;
    }
}

}  // namespace
}  // namespace stavel_layout
