// Playing a hosted instrument while its editor is open, outside the score's playback: the plug-in runs in one
// editor-and-real-time worker, whose editor window is the worker's own, and the worker's output plays on an output
// stream of its own on the device the audio settings select. The audition keyboard's notes go to the worker at its
// current stream position. When no output can be opened the editor still opens, silent, with a note saying why;
// its worker's laps then run on a clock of the audition's own, so that the plug-in still takes its editor's edits.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "kavlo/isolation/editor_realtime_control.h"
#include "kavlo/realtime/lanes.h"
#include "platform/audio/output.h"
#include "quova/audio/backend.h"
#include "quova/audio/instrument_component.h"
#include "quova/audio/output_selection.h"
#include "quova/audio/worker_voice.h"

namespace quova_audio::audition {

/// The block of a silent audition when the caller asks for none.
inline constexpr std::uint32_t kSilentBlockFrames = 512;
/// How long the first callback of a new audition stream is waited for, and how often it is looked for.
inline constexpr std::chrono::seconds kFirstCallbackWait{1};
inline constexpr std::chrono::milliseconds kFirstCallbackPoll{5};
/// The deadline of each editor operation of an audition's worker while it opens: loading the plug-in, restoring
/// its state and showing its editor may take minutes. The caller shortens it once the editor is shown.
inline constexpr std::chrono::seconds kEditorOpenDeadline{180};

/// What the audition stream's callback owns.
struct AuditionCallbackState {
    std::vector<float> left;
    std::vector<float> right;
    std::unique_ptr<worker_voice::WorkerVoice> voice;

    /// Sizes the scratch to `block_frames` and installs the voice in place of any earlier one.
    void install(std::unique_ptr<worker_voice::WorkerVoice> worker, std::size_t block_frames);
    /// Fills the interleaved device buffer with the voice's latest lap; the first call records its frame count in
    /// `block_frames`.
    void render(std::span<float> buffer, std::size_t channels, std::uint32_t sample_rate,
                std::atomic<std::size_t>& block_frames);
};

using AuditionSlot = backend::RtOwned<AuditionCallbackState>;

/// A started output stream with the slot its callback plays from.
struct PreparedAuditionOutput {
    std::unique_ptr<platform_audio::OutputStream> stream;
    std::shared_ptr<AuditionSlot> slot;
    std::size_t block_frames = 0;  // of the stream's first callback
};

/// Opens and starts a stream on the selected device at the rate the editor is opened for, and waits for its first
/// callback to learn the block size.
[[nodiscard]] base::Result<PreparedAuditionOutput, std::string> prepare_audition_output(
    std::uint32_t sample_rate, const backend::OutputSelection& selection);

class EditorRealtimeAudition {
  public:
    struct LiveOutput {
        std::unique_ptr<platform_audio::OutputStream> stream;
        std::shared_ptr<AuditionSlot> slot;
    };
    /// No device: a clock calls the same callback once a block into a buffer that nobody hears.
    struct SilentOutput {
        std::unique_ptr<platform_audio::OutputStream> clock;
        std::shared_ptr<AuditionSlot> slot;
    };
    using Output = std::variant<LiveOutput, SilentOutput>;

    EditorRealtimeAudition(kavlo::realtime::RealtimeHandle handle, Output output);

    /// Sends one MIDI event at the worker's current stream position; true when it could not be queued.
    bool send_event(kavlo::realtime::command::Event event) const;
    /// Sends all-notes-off at the worker's current stream position; true when it could not be queued.
    bool panic() const;
    /// Why the audition has failed; none while it plays.
    [[nodiscard]] std::optional<std::string> fault() const;
    [[nodiscard]] bool silent() const { return std::holds_alternative<SilentOutput>(output_); }

    /// Stops the audition and gives back the worker's session for the control's finish.
    [[nodiscard]] static base::Result<kavlo_isolation::worker_realtime::WorkerRealtimeSession, std::string>
    into_stopped(EditorRealtimeAudition audition);

  private:
    kavlo::realtime::RealtimeHandle handle_;
    Output output_;
};

struct OpenedAudition {
    EditorRealtimeAudition audition;
    kavlo_isolation::workereditorrealtime::WorkerEditorRealtimeControl control;
    std::optional<std::string> note;
};

[[nodiscard]] base::Result<OpenedAudition, std::string> open_editor_realtime_selected_class(
    const std::filesystem::path& bundle_path, const kavlo::id::ClassId& class_id,
    std::optional<std::vector<std::uint8_t>> state, std::optional<std::uint32_t> sample_rate,
    std::optional<std::size_t> block_frames, const backend::OutputSelection& selection,
    std::chrono::nanoseconds deadline = kEditorOpenDeadline);
[[nodiscard]] base::Result<OpenedAudition, std::string> open_editor_realtime_selected_component(
    const instrument_component::InstrumentComponent& component, std::optional<std::vector<std::uint8_t>> state,
    std::optional<std::uint32_t> sample_rate, std::optional<std::size_t> block_frames,
    const backend::OutputSelection& selection, std::chrono::nanoseconds deadline = kEditorOpenDeadline);

}  // namespace quova_audio::audition
