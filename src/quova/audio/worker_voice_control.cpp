/*
 * Adapts an isolated worker process to the interfaces the host plays through: one class turns the
 * worker's lap results into collect and publish outcomes, the other keeps the control half for the
 * UI side. The control half is a variant of a processor-only and an editor-capable control, and
 * the calls that need an edit controller are answered with a refusal when only the processor is
 * there. Both halves meet again in finish, which needs the session the engine gave back and
 * empties the control, so it comes last.
 */
#include "quova/audio/worker_voice_control.h"

#include <numeric>

#include <fmt/format.h>

#include "base/overloaded.h"
#include "base/unicode.h"
#include "kavlo/channel_context.h"

namespace quova_audio::worker_voice {

namespace {

namespace wr = kavlo_isolation::worker_realtime;
namespace wer = kavlo_isolation::workereditorrealtime;

}  // namespace

IsolatedWorkerSession::IsolatedWorkerSession(wr::WorkerRealtimeSession session, std::size_t block_frames)
    : session_(std::move(session)), block_frames_(block_frames) {}

// Only the sign of the session's result is used: a positive value means a lap was written,
// anything else reads as NotReady. Failed is not among the answers here; a faulted session shows
// in publish_lap.
CollectOutcome IsolatedWorkerSession::collect_lap(std::span<const std::span<float>> outputs,
                                                  std::chrono::nanoseconds wait) {
    return session_.collect_lap(outputs, wait) > 0 ? CollectOutcome::Collected : CollectOutcome::NotReady;
}

PublishOutcome IsolatedWorkerSession::publish_lap() {
    using Kind = kavlo_isolation::remote::LapStatus::Kind;
    // InFlight and Skipped both mean that no new lap went out, so the caller sees one outcome for
    // them. Faulted leaves the switch and ends in Failed, as would a kind outside those listed.
    switch (session_.publish_lap().kind) {
        case Kind::Done:
            return PublishOutcome::Published;
        case Kind::InFlight:
        case Kind::Skipped:
            return PublishOutcome::PreviousOutstanding;
        case Kind::Faulted:
            break;
    }
    return PublishOutcome::Failed;
}

// Sums the buses, so buses of 2, 2 and 1 channels give 5, and no buses give 0. A vector is built
// on each call, which makes this a set-up query rather than one for the audio callback.
std::size_t IsolatedWorkerSession::output_channels() const {
    std::vector<std::size_t> buses = bus_channels();
    return std::accumulate(buses.begin(), buses.end(), std::size_t{0});
}

std::vector<std::size_t> IsolatedWorkerSession::bus_channels() const {
    std::vector<std::size_t> channels;
    for (const auto& bus : session_.output_buses()) {
        channels.push_back(bus.channel_count);
    }
    return channels;
}

std::vector<std::pair<std::int32_t, std::string>> factory_preset_rows(
    const kavlo::audio_unit::AudioUnitPresetObservation& observation) {
    std::vector<std::pair<std::int32_t, std::string>> rows;
    // An absent list gives the same empty result as a list without entries, so callers cannot tell
    // the two apart from the rows.
    if (!observation.factory_presets) {
        return rows;
    }
    for (const auto& preset : *observation.factory_presets) {
        // Trimming comes before the emptiness test, so a name of blanks counts as missing: preset
        // 7 named "   " becomes "Preset 7", while " Warm Pad " becomes "Warm Pad".
        std::string name = preset.name ? std::string(base::trim_ascii_white_space(*preset.name)) : std::string();
        rows.emplace_back(preset.number, name.empty() ? fmt::format("Preset {}", preset.number) : std::move(name));
    }
    return rows;
}

// The nested in-place tags build the chosen alternative directly inside the variant within the
// optional, from the moved control.
WorkerVoiceControl::WorkerVoiceControl(wr::WorkerRealtimeControl control)
    : control_(std::in_place, std::in_place_type<wr::WorkerRealtimeControl>, std::move(control)) {}

WorkerVoiceControl::WorkerVoiceControl(wer::WorkerEditorRealtimeControl control)
    : control_(std::in_place, std::in_place_type<wer::WorkerEditorRealtimeControl>, std::move(control)) {}

// False for a processor-only worker and also once finish has emptied the control.
bool WorkerVoiceControl::has_editor() const {
    return control_ && std::holds_alternative<wer::WorkerEditorRealtimeControl>(*control_);
}

// The pointer leads into this object's own storage, so it must not be kept across finish or a move
// of this control.
wer::WorkerEditorRealtimeControl* WorkerVoiceControl::editor_control() {
    return control_ ? std::get_if<wer::WorkerEditorRealtimeControl>(&*control_) : nullptr;
}

ChannelContextOutcome WorkerVoiceControl::set_channel_context(std::string name, std::optional<std::uint32_t> color) {
    wer::WorkerEditorRealtimeControl* editor = editor_control();
    if (editor == nullptr) {
        return ChannelContextUnsupported{"processor-only worker has no edit controller"};
    }
    // Two layers of result follow: the outer one fails when the call itself fails, the inner one
    // holds the plug-in's answer. A stated reason becomes Unsupported and an error becomes Failed,
    // so a caller can tell a plug-in that does not take the context from one that went wrong.
    auto outcome = editor->set_channel_context(kavlo::channel_context::ChannelContext{std::move(name), color});
    if (!outcome) {
        return ChannelContextFailed{wer::message(outcome.error())};
    }
    return std::visit(
        base::overloaded{
            [](std::monostate) -> ChannelContextOutcome { return ChannelContextDelivered{}; },
            [](kavlo::channel_context::ChannelContextReason reason) -> ChannelContextOutcome {
                return ChannelContextUnsupported{std::string(kavlo::channel_context::debug_text_of(reason))};
            },
            [](const kavlo::channel_context::ChannelContextError& error) -> ChannelContextOutcome {
                return ChannelContextFailed{kavlo::channel_context::message(error)};
            },
        },
        *outcome);
}

base::Result<AudioUnitFactoryPresetProbe, std::string> WorkerVoiceControl::audio_unit_factory_presets(
    std::optional<std::int32_t> apply) {
    wer::WorkerEditorRealtimeControl* editor = editor_control();
    if (editor == nullptr) {
        return base::fail(std::string("this instrument exposes no Audio Unit factory presets"));
    }
    // The list is read before anything is selected, so the rows describe the plug-in as it was
    // before `apply` took effect.
    auto observed = editor->audio_unit_presets();
    if (!observed) {
        return base::fail(wer::message(observed.error()));
    }
    AudioUnitFactoryPresetProbe probe;
    probe.rows = factory_preset_rows(*observed);
    // Selection must precede the save, or the captured state would be that of the old preset. If
    // either step fails, only the error text is returned and the rows are dropped, though a
    // selection already made is not undone here.
    if (apply) {
        if (auto selected = editor->select_audio_unit_factory_preset(*apply); !selected) {
            return base::fail(wer::message(selected.error()));
        }
        auto state = editor->save_component_state();
        if (!state) {
            return base::fail(wer::message(state.error()));
        }
        probe.state = std::move(*state);
    }
    return probe;
}

base::Result<WorkerVoiceFinish, std::string> WorkerVoiceControl::finish(
    std::unique_ptr<WorkerRealtimeSession> stopped) {
    // The cast gives null both for a null session and for another implementation of the interface.
    // Either is refused before the control is touched, so the control remains usable, while
    // `stopped` is destroyed on return.
    auto* isolated = dynamic_cast<IsolatedWorkerSession*>(stopped.get());
    if (!control_ || isolated == nullptr) {
        return base::fail(std::string("the worker's audio session is not its own"));
    }
    // Moving the value out leaves the optional engaged, so the reset is what makes has_editor and
    // a second finish see a spent control. This happens before the outcome is known: a failed
    // finish cannot be retried.
    Control control = std::move(*control_);
    control_.reset();
    if (auto* editor = std::get_if<wer::WorkerEditorRealtimeControl>(&control)) {
        auto finished = wer::WorkerEditorRealtimeControl::finish(std::move(*editor), std::move(isolated->session()));
        if (!finished) {
            return base::fail(wer::message(finished.error()));
        }
        return WorkerVoiceFinish(std::move(*finished));
    }
    auto& processor = std::get<wr::WorkerRealtimeControl>(control);
    // The processor-only control takes a stopped session, hence the conversion by into_stopped;
    // the editor control above takes the session as it is.
    auto finished = wr::WorkerRealtimeControl::finish(
        std::move(processor), wr::WorkerRealtimeSession::into_stopped(std::move(isolated->session())));
    if (!finished) {
        return base::fail(wr::message(finished.error()));
    }
    return WorkerVoiceFinish(std::move(*finished));
}

}  // namespace quova_audio::worker_voice
