/*
 * Checks the short texts on a strip and the ink colours they are drawn in. Each function is pure,
 * so the cases are plain input and output pairs. Most of them sit at edges: silence, rounding to
 * zero, a missing chain, an unusable file name.
 */
#include "quova/app/views/mixer/strip_texts.h"

#include <gtest/gtest.h>

namespace quova_app_views_mixer {
namespace {

using quova_app_shell::EffectTarget;
using quova_audio::fx::EffectSlot;

TEST(StripTexts, GainReadoutShowsTenthsOfADecibelAndNeverNegativeZero) {
    struct Case {
        bool shown;
        float gain;
        const char* text;
    };
    // Decibels are 20 × log10(gain). 0.999 gives about -0.009, which would round to "-0.0" and
    // must lose its sign; 2 gives 6.02, shown as 6.0. Zero and negative gains have no logarithm
    // and read as -inf.
    constexpr Case cases[] = {
        {false, 1, "—"},          {true, 0, "-inf dB"}, {true, -0.5f, "-inf dB"}, {true, 1, "0.0 dB"},
        {true, 0.999f, "0.0 dB"}, {true, 2, "6.0 dB"},  {true, 0.5f, "-6.0 dB"},  {true, 0.1f, "-20.0 dB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gain_readout_text(c.shown, c.gain), c.text) << c.gain;
}

TEST(StripTexts, EffectSlotLabelCountsBypassedSlotsAndFlagsAFault) {
    quova_audio::fx::EffectGraphConfig graph;
    graph.parts.resize(3);
    const auto slot = [](std::uint64_t id, bool bypass) {
        return EffectSlot{
            id, quova_audio::instrument_component::Vst3Component{"/fx/Plate.vst3", "0001"}, "Plate", "1.0", {}, bypass};
    };
    graph.parts[2] = {slot(1, false), slot(2, true), slot(3, false)};
    graph.master = {slot(9, false)};
    const auto part = [](std::size_t i) { return EffectTarget{EffectTarget::Kind::Part, i}; };

    // Part 7 does not exist in a graph of three parts; it reads as an empty chain, just like part
    // 0.
    EXPECT_EQ(effect_slot_label(chain_of(graph, part(7)), {}), "+ FX");
    EXPECT_EQ(effect_slot_label(chain_of(graph, part(0)), {}), "+ FX");
    EXPECT_EQ(effect_slot_label(chain_of(graph, part(2)), {}), "FX · 3");
    const std::uint64_t faulted[] = {2};
    // A faulted id replaces the count even though slot 2 is bypassed. The default target below
    // selects the master chain, which does not hold id 2, so its count stays.
    EXPECT_EQ(effect_slot_label(chain_of(graph, part(2)), faulted), "FX !");
    EXPECT_EQ(effect_slot_label(chain_of(graph, EffectTarget{}), faulted), "FX · 1");
}

TEST(StripTexts, RackIsNamedByItsPluginFileOrItsId) {
    quova_app_racks::InstrumentRack rack;
    rack.id = 9001;
    rack.path = "/Screenshot/Kontakt.vst3";
    EXPECT_EQ(rack_display_label(rack), "Kontakt");
    rack.path.clear();
    EXPECT_EQ(rack_display_label(rack), "Rack 9001");
    // These bytes are not valid UTF-8, so the name cannot be shown as text and the id takes its
    // place.
    rack.path = "/plugins/\xff\xfe.vst3";
    EXPECT_EQ(rack_display_label(rack), "Rack 9001");
}

TEST(StripTexts, InksReadOnTheirBackground) {
    EXPECT_NEAR(relative_luminance(kPlateDarkInk), 0.006901618, 1e-9);
    EXPECT_NEAR(relative_luminance(kScaleDarkInk), 0.0073033017, 1e-9);
    // This literal has eight decimals, whose rounding alone can reach 5e-9, hence the wider
    // tolerance than above.
    EXPECT_NEAR(relative_luminance(kLightInk), 0.94553798, 1e-7);
    EXPECT_EQ(plate_ink(0xFFFFFF), kPlateDarkInk);
    EXPECT_EQ(plate_ink(0x000000), kLightInk);
    // By the standard sRGB formula this blue has a luminance of about 0.35, which contrasts about
    // 7 to 1 with the dark ink and 2.5 to 1 with the light one.
    EXPECT_EQ(plate_ink(0x4DA3FF), kPlateDarkInk);
    EXPECT_EQ(scale_ink(0x2A3340, 0x1C232D), kLightInk);
    EXPECT_EQ(scale_ink(0xF4F6F9, 0xDDE2E8), kScaleDarkInk);
}

}  // namespace
}  // namespace quova_app_views_mixer
