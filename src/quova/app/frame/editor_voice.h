// The hand-over of a part's instrument between its live voice and the plug-in editor. An instrument never runs
// in both at once: asking for an editor releases the part's live voice (or takes its shared rack out of play),
// the editor opens once that is confirmed, and the live voice comes back when the editor lets the part go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "quova/app/racks/instrument_rack.h"
#include "quova/app/shell/shell_action.h"

namespace quova_app_frame {

struct NativeApp;

/// The editor voice wait: the part whose editor opens once its live voice or its shared rack has let go.
struct PendingEditorVoice {
    /// The shared rack the part plays in, as it was when the editor was asked for.
    struct SharedRack {
        quova_app_racks::RackId id = 0;
        std::uint64_t lifecycle_generation = 0;
        std::uint64_t route_signature = 0;
    };
    std::size_t part = 0;
    /// The part's instrument when the editor was asked for; the wait ends when the part no longer plays it.
    quova_app_racks::PartInstrument instrument;
    std::optional<SharedRack> rack;
    /// The live voice, or the rack, has been asked to let go.
    bool release_requested = false;
};

/// Opens the part's editor at once, and gives back the live voices of the parts the editor no longer holds.
void open_plugin_editor_now(NativeApp& app, std::size_t part);
/// Gives the part its live sound back after an editor let it go: its own voice, or its shared rack's worker.
void restore_live_voice_after_editor(NativeApp& app, std::size_t part);
/// Drops the editor voice wait; the part's live voice comes back when it had been asked to let go.
void abandon_editor_voice_wait(NativeApp& app);
/// The editor's current or outgoing session belongs to the part, or an editor waits for the part's voice.
[[nodiscard]] bool editor_holds_part(const NativeApp& app, std::size_t part);

/// The frame's editor voice step: the wait is abandoned when its rack or the part's instrument changed, the
/// live voice is asked again to let go while it still plays, and the editor opens once it has and no freeze
/// holds the part.
void tick_editor_voice_wait(NativeApp& app);

/// A part's editor opened, shown again or closed, and the editor's notice dismissed, as the pass asked.
void apply_editor_requests(NativeApp& app, quova_app_shell::NativeShellAction& action);

inline constexpr std::string_view kEditorWaitsForRackEdit =
    "Finish the pending rack routing change before opening the editor.";
inline constexpr std::string_view kEditorWaitsForSessionAudio =
    "Wait for session audio to finish loading, then open the editor.";
inline constexpr std::string_view kEditorWaitsForFreeze = "Wait for the freeze to finish, then open the editor.";
inline constexpr std::string_view kRackNotReadyForEditor = "The rack is not ready for an editor yet.";
inline constexpr std::string_view kStuckEditorReset =
    "Forced the stuck plug-in editor helper to reset; the track is available for retry or replacement.";

}  // namespace quova_app_frame
