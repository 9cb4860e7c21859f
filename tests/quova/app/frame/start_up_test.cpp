/*
 * Checks the small decisions taken while the application starts: reading a window size and an
 * effects target from text, building the instrument for the rack scene, and holding playback back
 * for the first page. Each is a function of its arguments alone here, so no application or window
 * is made.
 */
#include <gtest/gtest.h>

#include "quova/app/frame/event_loop.h"
#include "quova/app/frame/first_page_hold.h"
#include "quova/app/frame/native_app.h"

namespace {

using namespace quova_app_frame;
using quova_app_shell::EffectTarget;

// Spaces around the numbers and a capital X are accepted. Text that does not parse gives the
// default WindowSize instead of an empty optional.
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
    // A single plus sign may lead the digits, but a sign alone is no number. The last text exceeds
    // even 64 bits and must be refused, not wrapped round to some other part.
    for (std::string_view none : {"-3", "3a", "", "+", "-", "99999999999999999999"})
        EXPECT_EQ(parse_effects_target(none), std::nullopt) << none;
}

TEST(StartUp, TheRackSceneInstrumentHasOneStereoBusPerIndex) {
    const auto instrument = rack_screenshot_instrument(3);
    using Bus = quova_app_catalog::RackAudioBusEvidence;
    // Indices count from 0 and names from 1, and only the first bus has its first flag set.
    EXPECT_EQ(instrument.capabilities.audio_outputs,
              (std::vector<Bus>{
                  {0, "Stereo 1", 2, true, true}, {1, "Stereo 2", 2, false, true}, {2, "Stereo 3", 2, false, true}}));
    EXPECT_EQ(instrument.capabilities.audio_output_buses, 3u);
    EXPECT_EQ(instrument.path, "/rack-review/SymphonicMulti.vst3");
}

TEST(StartUp, PlaybackWaitsForTheFirstPageOnlyWhileOneIsComing) {
    using namespace std::chrono_literals;
    struct Case {
        FirstPageHold hold;
        bool waits;
    };
    // The limit itself no longer waits, while one millisecond less still does. Cases that leave
    // out the fourth value are not taking a screenshot.
    for (const auto& [hold, waits] : {
             Case{{true, false, 200ms}, true}, Case{{true, true, 200ms}, false},  // the page is there, or failed
             Case{{false, false, 200ms}, false},                                  // nothing to engrave
             Case{{true, false, kFirstPageHoldLimit}, false},  // the page is late: the audio goes ahead
             Case{{true, false, kFirstPageHoldLimit - 1ms}, true},
             Case{{true, false, 200ms, true}, false},  // a screenshot shows the engine in place
         })
        EXPECT_EQ(playback_waits_for_first_page(hold), waits)
            << hold.has_score << hold.page_settled << hold.since_start.count();
}

}  // namespace
