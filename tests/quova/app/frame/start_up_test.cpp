#include <gtest/gtest.h>

#include "quova/app/frame/event_loop.h"
#include "quova/app/frame/native_app.h"

namespace {

using namespace quova_app_frame;
using quova_app_shell::EffectTarget;

TEST(StartUp, WindowSizeFromText) {
    EXPECT_EQ(parse_window_size("1200x800"), (WindowSize{1200, 800}));
    EXPECT_EQ(parse_window_size("1200X800"), (WindowSize{1200, 800}));
    EXPECT_EQ(parse_window_size(" 1200 x 800 "), (WindowSize{1200, 800}));
    EXPECT_EQ(parse_window_size("1200"), WindowSize{});
    EXPECT_EQ(parse_window_size("abcx800"), WindowSize{});
}

TEST(StartUp, EffectsWindowTarget) {
    EXPECT_EQ(parse_effects_target("master"), (EffectTarget{EffectTarget::Kind::Master, 0}));
    EXPECT_EQ(parse_effects_target("3"), (EffectTarget{EffectTarget::Kind::Part, 3}));
    EXPECT_EQ(parse_effects_target("+3"), (EffectTarget{EffectTarget::Kind::Part, 3}));
    for (std::string_view none : {"-3", "3a", "", "+", "-", "99999999999999999999"})
        EXPECT_EQ(parse_effects_target(none), std::nullopt) << none;
}

}  // namespace
