// The Audio page of the settings window: the output device, sample rate, channels and buffer, chosen only among
// the configurations the devices report, and below them what actually runs. Apply leaves the choice as a
// request; the application saves it and reopens the output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gui/context.h"
#include "quova/app/settings/audio_settings_ui.h"
#include "quova/app/shell/shell_action.h"

namespace quova_app_views_settings {

/// The output stream that is open.
struct ActiveOutput {
    std::string device_name;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
};

/// What the page shows of the running audio; each part only when known.
struct RunningAudio {
    std::optional<ActiveOutput> output;
    /// Frames the device asks for on each callback.
    std::optional<std::uint32_t> callback_frames;
    /// The engine's alignment latency.
    std::optional<std::uint64_t> alignment_frames;
};

/// Draws the page while the state is open; Apply writes `action.audio_output_request`.
void audio_settings_window(gui::Context& ctx, quova_app_settings::AudioSettingsUi& state, const RunningAudio& running,
                           quova_app_shell::NativeShellAction& action);

}  // namespace quova_app_views_settings
