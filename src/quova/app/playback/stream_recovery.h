// Noticing that the output stream died under the application (the device went away or changed, or the callback
// stopped being called), stopping the transport, and rebuilding the audio on the same output once it is usable,
// backing off 1, 2, 4 and 8 seconds between attempts before giving up. The user is told what happens through a
// status text. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "quova/app/shell/audio_view.h"
#include "quova/app/shell/state.h"
#include "quova/audio/output_selection.h"

namespace quova_app_playback {

using Instant = std::chrono::steady_clock::time_point;

inline constexpr std::string_view kReconnecting = "Audio device stopped \u2014 reconnecting\u2026";
inline constexpr std::string_view kPlaybackStopped = "Audio device stopped \u2014 playback stopped";
inline constexpr std::string_view kDeviceUnavailable =
    "Audio device unavailable \u2014 open Audio Settings to reconnect";
inline constexpr std::string_view kDeviceChanged = "Audio device changed \u2014 open Audio Settings to reconnect";
inline constexpr std::string_view kWaitingForEngine =
    "Audio device stopped \u2014 waiting for the audio engine to respond";
inline constexpr std::string_view kReconnected = "Audio output reconnected";
inline constexpr std::string_view kFinishRoutingToReconnect =
    "Audio device stopped \u2014 finish the routing change to reconnect";
inline constexpr std::string_view kCloseEditorToReconnect =
    "Audio device stopped \u2014 close the plug-in editor to reconnect";
inline constexpr std::string_view kFinishFreezeToReconnect =
    "Audio device stopped \u2014 finish or cancel Freeze to reconnect";
inline constexpr std::string_view kRetryEffectsToReconnect = "Audio device stopped \u2014 retry effects to reconnect";

enum class LossKind : std::uint8_t { Stopped = 0, DeviceChanged = 1, Stalled = 2 };

struct LossReport {
    std::optional<std::uint64_t> lost_backend;
    bool playback_stopped = false;
    LossKind kind = LossKind::Stalled;
};

/// The last callback heartbeat seen while playing, with when it was first seen.
struct HeartbeatWatch {
    std::uint64_t backend = 0;
    std::uint64_t callbacks = 0;
    Instant since;
};

/// Reports a failed stream, or a callback whose count has not moved for 3 s while playing; stops the transport
/// when it was playing.
[[nodiscard]] std::optional<LossReport> settle_stream_health(quova_app_shell::ShellState& shell,
                                                             quova_app_shell::AppAudioView& audio,
                                                             std::optional<HeartbeatWatch>& watch, Instant now);

enum class ProbeOutcome : std::uint8_t { Same = 0, Changed = 1, Unavailable = 2 };

/// Why a rebuild could not happen now. The first four wait for the musician and are tried again every 5 s
/// without end; an audio engine that does not answer counts as a failed attempt.
enum class RebuildDeferral : std::uint8_t {
    RackEditPending = 0,
    EditorBusy = 1,
    FreezeBusy = 2,
    EffectsNeedRetry = 3,
    EngineBusy = 4,
};

class StreamRecovery {
  public:
    enum class State : std::uint8_t {
        Idle = 0,
        Waiting = 1,
        Rebuilding = 2,
        Confirming = 3,
        Reconnected = 4,
        GaveUp = 5
    };

    /// Whether a redraw is needed.
    bool report_loss(const LossReport& report, std::optional<quova_audio::backend::NegotiatedOutputConfig> output,
                     Instant now);
    /// True when it is time to probe the output.
    bool step(Instant now, bool blocked, bool healthy);
    /// True when the caller should rebuild now.
    bool probed(Instant now, ProbeOutcome outcome);
    void rebuild_deferred(Instant now, RebuildDeferral reason);
    void rebuilding() { state_ = State::Rebuilding; }
    /// While rebuilding, an output whose rate or channels changed is not taken: the episode backs off with the
    /// device-changed text, and the caller leaves the audio silent. False (nothing changes) in any other state.
    bool refuse_geometry_change(Instant now);

    [[nodiscard]] State state() const { return state_; }
    [[nodiscard]] std::optional<std::string_view> status() const { return status_; }
    [[nodiscard]] std::uint32_t attempts() const { return attempts_; }
    [[nodiscard]] const std::optional<std::uint64_t>& lost_stream() const { return lost_stream_; }
    [[nodiscard]] const std::optional<quova_audio::backend::NegotiatedOutputConfig>& loss_output() const {
        return loss_output_;
    }
    [[nodiscard]] std::optional<Instant> deadline() const;

  private:
    void failed_attempt(Instant now, bool keep_status = false);

    std::optional<std::uint64_t> lost_stream_;
    State state_ = State::Idle;
    Instant state_at_;  // the deadline while waiting, else when the state began
    std::optional<quova_audio::backend::NegotiatedOutputConfig> loss_output_;
    std::optional<Instant> last_loss_;
    std::optional<std::string_view> status_;
    std::uint32_t attempts_ = 0;
    bool device_changed_ = false;
};

/// Compares what the output resolves to now with the output that was lost.
[[nodiscard]] ProbeOutcome probe_output(const quova_audio::backend::OutputSelection& selection,
                                        const std::optional<quova_audio::backend::NegotiatedOutputConfig>& lost);

}  // namespace quova_app_playback
