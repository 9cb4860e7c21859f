/*
 * Runs an engine lap after lap against the data plane and replaces component state between laps.
 * run_realtime_worker_with_event_capacity starts the engine, builds one scratch that the laps
 * share, and lets the outcome of run_one_lap decide what follows: another lap, a state
 * synchronisation or the stop. A synchronisation reads its state from the control session, passes
 * it through apply_synchronised_state to the code for the engine's kind and answers with a status.
 * A stop consumes the engine in finish_engine, while errors return straight to the caller.
 */
#include "kavlo/isolation/realtime_worker.h"

#include <cstdlib>

#include "base/overloaded.h"
#include "kavlo/isolation/blockwire.h"
#include "kavlo/isolation/editor_worker.h"
#include "kavlo/isolation/host_session.h"
#include "kavlo/isolation/lap_loop.h"
#include "kavlo/vst3/hostside/memory_stream.h"

namespace kavlo_isolation::realtimeworker {
namespace {

namespace bw = blockwire;
namespace rt = kavlo::realtime;
namespace ts = tunla::session;
namespace vst = kavlo::sys::vst;
using kavlo::hostside::memory_stream::MemoryStream;
using statesync::StateSyncStatus;

// Replaces the component state as a transaction: suspend, back up, set, put the backup back on
// refusal, resume. SuspendFailed and RollbackFailed are returned without calling begin_processing;
// the other statuses come after an attempt to resume.
template <class S>
StateSyncStatus apply_to_plugin(rtworker::PluginEngine<S>& plugin, std::span<const std::uint8_t> state) {
    rt::RealtimeToken<S>& token = *plugin.token;
    if (!token.end_processing()) {
        return StateSyncStatus::SuspendFailed;
    }
    const auto& preparation = plugin.control->stream().preparation();
    vst::IComponent* component = preparation.has_owner() ? preparation.owner().plugin.component.get() : nullptr;
    auto backup = MemoryStream::with_capacity(kavlo::hostside::memory_stream::kStateLimit);
    // The new state is not offered without a complete backup, because a refusal could not be
    // undone. write_failed is tested beside the result, so a kResultOk from getState does not hide
    // a failed write.
    if (component == nullptr || component->getState(backup->stream()) != vst::kResultOk || backup->write_failed) {
        return token.begin_processing() ? StateSyncStatus::NotApplied : StateSyncStatus::ResumeFailed;
    }
    auto incoming = MemoryStream::with_contents(state);
    StateSyncStatus status = StateSyncStatus::Applied;
    if (component->setState(incoming->stream()) != vst::kResultOk) {
        auto previous = MemoryStream::with_contents(backup->data);
        if (component->setState(previous->stream()) != vst::kResultOk) {
            return StateSyncStatus::RollbackFailed;  // processing stays suspended
        }
        status = StateSyncStatus::Rejected;
    }
    // A failed resume outranks the outcome of the state: even an accepted state is reported as
    // ResumeFailed, since the processor is not running.
    return token.begin_processing() ? status : StateSyncStatus::ResumeFailed;
}

// Unlike apply_to_plugin, this makes no call of its own to stop or restart processing; the restore
// is a single call whose error kind is translated into a status.
StateSyncStatus apply_to_audio_unit(rtworker::AudioUnitEngine& unit, std::span<const std::uint8_t> state) {
    auto restored = kavlo::audio_unit::restore_component_state_for_unit(unit.engine->instance().unit(), state);
    if (restored) {
        return StateSyncStatus::Applied;
    }
    using Kind = kavlo::audio_unit::ComponentStateError::Kind;
    // The three kinds that break share the RollbackFailed return below. Without a default label, a
    // compiler that warns about unhandled enumerators can point out a newly added kind.
    switch (restored.error().kind) {
        case Kind::NotApplied:
            return StateSyncStatus::NotApplied;
        case Kind::RolledBack:
            return StateSyncStatus::Rejected;
        case Kind::RollbackFailed:
        case Kind::StateNotWritable:
        case Kind::InvalidUserPreset:
            break;
    }
    return StateSyncStatus::RollbackFailed;
}

// Moves the token into a stopped processor and hands that to the control. finish_realtime yields a
// stream on success and an error carrying one otherwise, so both paths finish the stream. Token
// and control are moved from, so the plug-in engine must not be used afterwards.
template <class S>
void finish_plugin(rtworker::PluginEngine<S>& plugin) {
    auto stopped = rt::StoppedRealtimeProcessor::from(rt::TokenInner(std::move(*plugin.token)));
    auto stream = std::move(*plugin.control).finish_realtime(std::move(stopped));
    if (stream) {
        [[maybe_unused]] auto finished = std::move(*stream).finish();
    } else {
        [[maybe_unused]] auto finished = std::move(stream.error().stream).finish();
    }
}

/// The processor handed back to its stream and the stream finished; the results are not reported.
void finish_engine(rtworker::RtWorkerEngine engine) {
    std::visit(
        base::overloaded{
            [](rtworker::PluginEngine<float>& plugin) { finish_plugin(plugin); },
            [](rtworker::PluginEngine<double>& plugin) { finish_plugin(plugin); },
            [](rtworker::AudioUnitEngine& unit) { [[maybe_unused]] auto finished = std::move(*unit.engine).finish(); },
            [](auto&) {},  // loopbacks are released; the owned kinds never run this loop
        },
        engine.value());
}

}  // namespace

StateSyncStatus apply_synchronised_state(rtworker::RtWorkerEngine& engine, std::span<const std::uint8_t> state) {
    // Overload resolution prefers the lambdas with an exact type, so the generic one takes just
    // the kinds not named. Loopback engines answer Applied without reading the bytes.
    return std::visit(base::overloaded{
                          [&](rtworker::PluginEngine<float>& plugin) { return apply_to_plugin(plugin, state); },
                          [&](rtworker::PluginEngine<double>& plugin) { return apply_to_plugin(plugin, state); },
                          [&](rtworker::AudioUnitEngine& unit) { return apply_to_audio_unit(unit, state); },
                          [](rtworker::LoopbackEngine&) { return StateSyncStatus::Applied; },
                          [](rtworker::LoopbackEngine64&) { return StateSyncStatus::Applied; },
                          [](auto&) { return StateSyncStatus::NotApplied; },  // the owned kinds
                      },
                      engine.value());
}

base::Result<void, SessionBootstrapError> run_realtime_worker_with_event_capacity(
    plane::DataPlane& plane, idleloop::ReceiverSession& session, rtworker::RtWorkerEngine engine,
    std::uint32_t output_channels, std::uint32_t max_frames, std::uint32_t command_capacity,
    std::uint32_t event_capacity, ts::AbsoluteDeadline deadline) {
    const auto input_channels = static_cast<std::uint32_t>(engine.input_channel_count(output_channels));
    engine.begin_processing();  // a refused start is latched and the laps report it
    laploop::WorkerScratch scratch = laploop::WorkerScratch::new_with_channel_counts_for_format(
        output_channels, input_channels, max_frames, command_capacity, event_capacity,
        engine.input_mode() == rtworker::RealtimeInputMode::NoPlaneInput,
        engine.is_f64() ? bw::kSampleFormatF64 : bw::kSampleFormatF32);
    // Laps count from 1, and a synchronisation uses up a number too: if lap 5 returns StateSync,
    // the next call runs lap 6.
    for (std::uint64_t lap = 1;; ++lap) {
        if (const auto* hooks = engine.hooks(); hooks != nullptr && hooks->die_at_lap == lap) {
            std::abort();  // the self-test of a worker that dies mid-lap: no cleanup, no reply
        }
        const laploop::LapOutcome outcome =
            TRY(laploop::run_one_lap(plane, engine, scratch, max_frames, command_capacity, lap, deadline));
        if (outcome == laploop::LapOutcome::Stopped) {
            finish_engine(std::move(engine));
            return {};
        }
        if (outcome == laploop::LapOutcome::StateSync) {
            const std::vector<std::uint8_t> state = TRY(edworker::receive_restore_state(session, deadline));
            const StateSyncStatus status = apply_synchronised_state(engine, state);
            const auto reply = statesync::encode_state_sync_reply(status);
            // The reply goes out before the usability check, so the host is sent the status even
            // when that status then ends the loop with an error.
            if (auto sent = session.send_control(statesync::kStateSyncReplyKind, reply, deadline); !sent) {
                return base::fail(session::session_bootstrap_failure(sent.error()));
            }
            if (!statesync::leaves_processing_usable(status)) {
                return base::fail(SessionBootstrapError(
                    session::bootstrap::EditorOp{"a realtime state transaction left processing unusable"}));
            }
        }
    }
}

}  // namespace kavlo_isolation::realtimeworker
