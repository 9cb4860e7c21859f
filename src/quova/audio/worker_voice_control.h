// The UI side of a live instrument's worker, kept by the voice manager while the audio side plays: the plug-in's
// channel context and Audio Unit factory presets are reached through it, and it finishes the worker once the
// engine has handed the audio side back. It never touches the audio-side voice.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "kavlo/isolation/editor_realtime_control.h"
#include "kavlo/isolation/worker_realtime.h"
#include "quova/audio/worker_voice.h"

namespace quova_audio::worker_voice {

/// The audio side of a real worker session as the engine drives it.
class IsolatedWorkerSession final : public WorkerRealtimeSession {
  public:
    IsolatedWorkerSession(kavlo_isolation::worker_realtime::WorkerRealtimeSession session, std::size_t block_frames);

    CollectOutcome collect_lap(std::span<const std::span<float>> outputs, std::chrono::nanoseconds wait) override;
    PublishOutcome publish_lap() override;
    [[nodiscard]] bool quiesce_acknowledged() const override { return session_.quiesce_acked(); }
    [[nodiscard]] std::size_t output_channels() const override;
    [[nodiscard]] std::size_t block_frames() const override { return block_frames_; }
    [[nodiscard]] std::vector<std::size_t> bus_channels() const override;

    [[nodiscard]] kavlo_isolation::worker_realtime::WorkerRealtimeSession& session() { return session_; }

  private:
    kavlo_isolation::worker_realtime::WorkerRealtimeSession session_;
    std::size_t block_frames_ = 0;
};

struct ChannelContextDelivered {
    friend bool operator==(const ChannelContextDelivered&, const ChannelContextDelivered&) = default;
};
struct ChannelContextUnsupported {
    std::string reason;
    friend bool operator==(const ChannelContextUnsupported&, const ChannelContextUnsupported&) = default;
};
struct ChannelContextFailed {
    std::string text;
    friend bool operator==(const ChannelContextFailed&, const ChannelContextFailed&) = default;
};
using ChannelContextOutcome = std::variant<ChannelContextDelivered, ChannelContextUnsupported, ChannelContextFailed>;

struct AudioUnitFactoryPresetProbe {
    std::vector<std::pair<std::int32_t, std::string>> rows;  // (preset number, display name)
    std::optional<std::vector<std::uint8_t>> state;          // captured after the requested preset was applied
};

/// The rows of an observed preset list: names trimmed, a blank or absent one shown as "Preset {number}".
[[nodiscard]] std::vector<std::pair<std::int32_t, std::string>> factory_preset_rows(
    const kavlo::audio_unit::AudioUnitPresetObservation& observation);

using WorkerVoiceFinish = std::variant<kavlo_isolation::worker_realtime::FinishReport,
                                       kavlo_isolation::workereditorrealtime::EditorRealtimeFinish>;

class WorkerVoiceControl {
  public:
    using Control = std::variant<kavlo_isolation::worker_realtime::WorkerRealtimeControl,
                                 kavlo_isolation::workereditorrealtime::WorkerEditorRealtimeControl>;

    explicit WorkerVoiceControl(kavlo_isolation::worker_realtime::WorkerRealtimeControl control);
    explicit WorkerVoiceControl(kavlo_isolation::workereditorrealtime::WorkerEditorRealtimeControl control);

    /// Gives the plug-in the name and colour of the channel strip it plays on.
    ChannelContextOutcome set_channel_context(std::string name, std::optional<std::uint32_t> color);
    /// Lists the Audio Unit's factory presets; with `apply`, selects that preset and captures the state it gives.
    base::Result<AudioUnitFactoryPresetProbe, std::string> audio_unit_factory_presets(
        std::optional<std::int32_t> apply);
    /// Ends the worker with the audio side the engine handed back; the control is spent afterwards.
    base::Result<WorkerVoiceFinish, std::string> finish(std::unique_ptr<WorkerRealtimeSession> stopped);

    [[nodiscard]] bool has_editor() const;
    /// The editor-and-real-time control, for the editor and program identities; none for a processor-only worker.
    [[nodiscard]] kavlo_isolation::workereditorrealtime::WorkerEditorRealtimeControl* editor_control();

  private:
    std::optional<Control> control_;  // none once finished
};

}  // namespace quova_audio::worker_voice
