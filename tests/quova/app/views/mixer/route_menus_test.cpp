/*
 * Checks how a part's route and a rack's returns become a RouteReadout, the record that
 * readout_layout then fits to a width. A part takes its text from TrackRoute and its text widths
 * from RouteMetrics, so the two must list the captions in the same order. A return is found in two
 * steps: the rack by its id, then the caption by the return's id within that rack.
 */
#include "quova/app/views/mixer/route_menus.h"

#include <gtest/gtest.h>

namespace quova_app_views_mixer {
namespace {

using track_sound_identity::ReturnLabels;
using track_sound_identity::RouteMetrics;
using track_sound_identity::TrackRoute;

TEST(RouteReadouts, APartReadsItsChannelCaptionsAndWhatIsWrongWithItsWiring) {
    TrackRoute bank;
    bank.channel_steps = {"B3 · Ch 2", "Ch 2"};
    bank.score_channel_badge = "1";
    bank.bank_colour = 0x4DA3FF;
    bank.bank_number = 3;
    bank.channel_clash = true;
    bank.advanced = true;
    RouteMetrics metrics;
    metrics.channel_widths = {40, 20};
    metrics.badge_width_small = 9;
    const RouteReadout r = part_readout(bank, metrics);
    EXPECT_TRUE(r.lamp);
    EXPECT_EQ(r.lamp_colour, 0x4DA3FFu);
    EXPECT_EQ(r.captions, bank.channel_steps);
    EXPECT_EQ(r.caption_widths, metrics.channel_widths);
    EXPECT_EQ(r.alternative, std::optional<std::string>("1"));
    EXPECT_EQ(r.alternative_width, 9);
    EXPECT_EQ(r.bank, std::optional<std::uint16_t>(3));
    EXPECT_TRUE(r.faulty);
    EXPECT_TRUE(r.dim);
    EXPECT_TRUE(r.halo);

    TrackRoute general_midi;
    general_midi.channel_steps = {"GM · Ch 1", "Ch 1"};
    // Neither colour, badge nor clash is set here, so lamp, alternative and fault must all stay
    // off. Default metrics still have to yield one width for each of the two captions, because the
    // layout pairs them by index.
    const RouteReadout gm = part_readout(general_midi, RouteMetrics{});
    EXPECT_FALSE(gm.lamp);
    EXPECT_FALSE(gm.alternative);
    EXPECT_FALSE(gm.faulty);
    EXPECT_EQ(gm.caption_widths.size(), 2u);
    EXPECT_EQ(readout_layout(gm, 100).caption, std::optional<std::size_t>(0));
}

TEST(RouteReadouts, AReturnShowsItsBanksProductAndFindsItsCaptionById) {
    track_sound_identity::RouteLabels labels;
    ReturnLabels bank;
    bank.rack_id = 7;
    bank.product = "Kontakt";
    bank.product_width = 30;
    bank.colour = 0xFFB84D;
    bank.returns = {{1, "Shared"}, {4, "Bank 2 · Out 3"}};
    labels.returns.push_back(bank);

    const ReturnLabels* found = rack_return_labels(labels, 7);
    // Both lookups answer null for an unknown id, so the assertions stop the test before a null is
    // dereferenced.
    ASSERT_TRUE(found);
    EXPECT_EQ(rack_return_labels(labels, 8), nullptr);
    ASSERT_TRUE(cached_return_label(*found, 4));
    EXPECT_EQ(*cached_return_label(*found, 4), "Bank 2 · Out 3");
    // Ids are matched, not positions: the list holds two entries, yet 4 finds the second and 2
    // finds nothing.
    EXPECT_EQ(cached_return_label(*found, 2), nullptr);

    const RouteReadout r = return_readout(*found);
    EXPECT_TRUE(r.lamp);
    EXPECT_EQ(r.lamp_colour, 0xFFB84Du);
    EXPECT_EQ(r.captions, std::vector<std::string>{"Kontakt"});
    EXPECT_FALSE(r.alternative);
    EXPECT_FALSE(r.dim);
    EXPECT_FALSE(r.bank);
}

}  // namespace
}  // namespace quova_app_views_mixer
