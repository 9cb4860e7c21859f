/*
 * Starts a plug-in worker and assembles what a live instrument needs from it: the control, the
 * audio-side voice and the captured program identities. Both public openers supply only the step
 * that starts their kind of plug-in and share one routine for the rest. That routine checks the
 * lap, finds the worker executable, builds the options, starts the worker, optionally reads the
 * identities, sends the transport context and then wraps the session as a voice. The control is
 * queried throughout, so it is moved into the result last. Failures come back as text, except that
 * a failed identity capture travels inside a successful result.
 */
#include "quova/audio/worker_voice_open.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

#include "quova/audio/combined_editor_host.h"
#include "quova/audio/effect_worker.h"
#include "quova/audio/render_stream.h"

namespace quova_audio::worker_voice {

namespace {

namespace rt = kavlo::realtime;
namespace wr = kavlo_isolation::worker_realtime;
namespace wer = kavlo_isolation::workereditorrealtime;
namespace pi = kavlo::program_identity;

constexpr double kFallbackBpm = 120.0;
// Bounds the stop only; the session itself is given no deadline in worker_voice_options.
constexpr std::chrono::milliseconds kStopBudget{500};
// Equal to kMaxWorkerChannels, the most channels a voice supports, so the worker is held to the
// same limit as the host; change the two together.
constexpr std::uint32_t kChannelCeiling = 64;
constexpr std::uint32_t kMissEscalationLimit = 250;
// The command lane holds the rack's pending-command bound of 8192; a lap carries at most 512 commands and events.
constexpr rt::RealtimeCapacities kVoiceCapacities{4096, 512, 8192, 512, 512, 256, 64};

// Clamping precedes the narrowing cast, which would otherwise wrap: 256 would become 0, but here
// gives 255, and 0 or -3 gives 1.
std::uint8_t signature_byte(std::int32_t value) {
    return static_cast<std::uint8_t>(std::clamp<std::int32_t>(value, 1, 255));
}

/// Identities the voices of this process are told apart by.
std::uint64_t next_voice_identity() {
    // Counting starts at 1, which leaves 0 to the default value of a voice's identity field.
    // Relaxed order is enough because only the uniqueness of the number matters, and no other data
    // is published through it.
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

/// Starts the worker; a failure is its text.
using Opener = std::function<base::Result<wer::Opened, std::string>(const wer::WorkerEditorRealtimeOptions&)>;

base::Result<OpenedWorkerVoice, std::string> open_voice(std::uint64_t lap_frames, std::uint32_t sample_rate,
                                                        std::optional<std::vector<std::uint8_t>> state,
                                                        std::optional<std::chrono::nanoseconds> read_budget,
                                                        const TransportContext& transport, bool capture_identities,
                                                        const Opener& open) {
    // Checked in 64 bits before the cast below: 4294967295 passes and fits a 32-bit value exactly,
    // while 4294967296 is refused instead of becoming 0. It also comes before any process is
    // started.
    if (lap_frames >= kWorkerBlockCeiling) {
        return base::fail(std::string("lap size exceeds the worker block ceiling"));
    }
    auto exe = vst3_render::worker_exe();
    if (!exe) {
        return base::fail(exe.error().message());
    }
    const auto lap = static_cast<std::uint32_t>(lap_frames);
    auto options =
        worker_voice_editor_realtime_options(std::move(*exe), sample_rate, lap, read_budget, std::move(state));
    auto opened = open(options);
    if (!opened) {
        return base::fail(std::move(opened.error()));
    }
    // These names refer into `opened`, so the later moves of `audio` and `control` empty it. On an
    // early return, whatever has not been moved is destroyed along with it.
    auto& [control, audio] = *opened;
    // The capture's error is kept rather than returned, so an instrument whose programs cannot be
    // read still opens. Without a capture the result is a successful empty list, not an error.
    ProgramIdentities identities = capture_identities ? capture_program_identities(control)
                                                      : ProgramIdentities(std::vector<pi::ProgramIdentitySnapshot>());
    // The context goes out through the handle before the voice exists, so it is sent ahead of any
    // command from the voice's later owner.
    rt::RealtimeHandle handle = control.handle();
    for (const rt::RealtimeCommand& command : transport_context_commands(transport)) {
        (void)handle.send(command);
    }
    // Buses and facts are taken while the control is still held here; it is moved away in the
    // final return. Latency and tail from the facts shape the voice, so they must be read from the
    // running worker first.
    const std::vector<kavlo::routing::AudioBusInfo> buses = control.buses().audio_outputs;
    const kavlo_isolation::session::ProcessorFacts facts = control.facts();
    auto voice = WorkerVoice::from_realtime_session(std::make_unique<IsolatedWorkerSession>(std::move(audio), lap),
                                                    handle, buses, next_voice_identity(), facts.latency_samples,
                                                    facts.tail_samples, sample_rate, lap);
    if (!voice) {
        return base::fail(std::move(voice.error()));
    }
    return OpenedWorkerVoice{WorkerVoiceControl(std::move(control)), std::move(*voice), std::move(identities)};
}

}  // namespace

// Turns the worker's typed error into text so that both openers fit the one Opener signature.
base::Result<wer::Opened, std::string> opened_or_text(
    base::Result<wer::Opened, wer::WorkerEditorRealtimeError> opened) {
    if (!opened) {
        return base::fail(wer::message(opened.error()));
    }
    return std::move(*opened);
}

// Holds the settings common to every voice in one place, with only the executable, rate, lap, read
// budget and saved state varying. An absent budget or state is passed on as absent, with no
// default put in here. The lap becomes the block size, matching the block_frames given to the
// session wrapper in open_voice.
wr::WorkerRealtimeOptions worker_voice_options(std::string worker_executable, std::uint32_t sample_rate,
                                               std::uint32_t lap_frames,
                                               std::optional<std::chrono::nanoseconds> read_budget,
                                               std::optional<std::vector<std::uint8_t>> state) {
    wr::WorkerRealtimeOptions options;
    options.worker_executable = std::move(worker_executable);
    options.component_state = std::move(state);
    options.stop_budget = kStopBudget;
    options.session_deadline = std::nullopt;
    options.read_budget = read_budget;
    options.sample_rate = static_cast<double>(sample_rate);
    options.capacities = kVoiceCapacities;
    options.block_size = lap_frames;
    options.channel_ceiling = kChannelCeiling;
    options.miss_escalation_limit = kMissEscalationLimit;
    return options;
}

wer::WorkerEditorRealtimeOptions worker_voice_editor_realtime_options(
    std::string worker_executable, std::uint32_t sample_rate, std::uint32_t lap_frames,
    std::optional<std::chrono::nanoseconds> read_budget, std::optional<std::vector<std::uint8_t>> state) {
    wer::WorkerEditorRealtimeOptions options;
    options.realtime =
        worker_voice_options(std::move(worker_executable), sample_rate, lap_frames, read_budget, std::move(state));
    // Its editor opens above the application's main window and carries our window class.
    editor_host::apply(options);
    return options;
}

std::vector<rt::RealtimeCommand> transport_context_commands(const TransportContext& context) {
    // The finite test is needed for infinity, which would pass the comparison with 0. A context of
    // NaN, 0 and 300 thus gives tempo 120 and a signature of 1 over 255.
    const double bpm = std::isfinite(context.bpm) && context.bpm > 0.0 ? context.bpm : kFallbackBpm;
    return {rt::command::Tempo{0, bpm},
            rt::command::TimeSignature{0, signature_byte(context.numerator), signature_byte(context.denominator)},
            rt::command::Transport{0, false}};
}

std::vector<ProgramIdentityCandidate> program_identity_candidates(const pi::ProgramIdentitySnapshot& root) {
    std::vector<ProgramIdentityCandidate> candidates;
    for (const auto& slot : root.units) {
        // The limit counts accepted units, not slots looked at, so skipped slots do not use it up.
        if (candidates.size() == kMaxProgramIdentityUnits) {
            break;
        }
        // The value is tested first because the later terms read through it. In VST 3, -1 is the
        // id for no program list: units 0, 1 and 2 with lists 5, -1 and 7 yield the pairs (0, 5)
        // and (2, 7).
        if (slot.value && slot.result_class == pi::ProgramResultClass::Ok && slot.value->program_list_id != -1) {
            candidates.push_back({slot.value->id, slot.value->program_list_id});
        }
    }
    return candidates;
}

ProgramIdentities capture_program_identities(wer::WorkerEditorRealtimeControl& control) {
    // Unit 0 is the VST 3 root unit, and its snapshot supplies the list of units the loop walks.
    // If none of them has a program list, the result is a successful empty list.
    auto root = control.observe_program_identity(0);
    if (!root) {
        return base::fail(wer::message(root.error()));
    }
    std::vector<pi::ProgramIdentitySnapshot> snapshots;
    for (const ProgramIdentityCandidate& candidate : program_identity_candidates(root->snapshot)) {
        // The root was already observed, so its snapshot is reused instead of asking the worker
        // again. It is copied, not moved, because later rounds still compare against its unit id.
        // The root is therefore included only when it has a program list itself, at its place in
        // candidate order.
        if (candidate.unit_id == root->snapshot.unit_id) {
            snapshots.push_back(root->snapshot);
            continue;
        }
        auto observed = control.observe_program_identity(static_cast<std::uint32_t>(candidate.unit_id));
        if (!observed) {
            return base::fail(wer::message(observed.error()));
        }
        snapshots.push_back(std::move(observed->snapshot));
    }
    return snapshots;
}

base::Result<OpenedWorkerVoice, std::string> open_identity_worker_voice_for_component(
    const instrument_component::InstrumentComponent& component, std::optional<std::vector<std::uint8_t>> state,
    std::uint32_t sample_rate, std::uint64_t lap_frames, std::optional<std::chrono::nanoseconds> read_budget,
    const TransportContext& transport) {
    // A component whose hosting is not enabled is turned away before it is converted or a worker
    // is started.
    if (auto enabled = component.ensure_hosting_enabled(); !enabled) {
        return base::fail(enabled.error().message());
    }
    // A failed conversion is not returned at once but from the opener below, so a lap that is too
    // large or a missing worker executable is reported in preference to it.
    auto native = component.to_native_component();
    // Only VST 3 components have their program identities captured; other kinds open with an empty
    // list.
    const bool vst3 = std::holds_alternative<instrument_component::Vst3Component>(component.variant());
    return open_voice(lap_frames, sample_rate, std::move(state), read_budget, transport, vst3,
                      [&](const wer::WorkerEditorRealtimeOptions& options) -> base::Result<wer::Opened, std::string> {
                          if (!native) {
                              return base::fail(native.error().message());
                          }
                          return opened_or_text(effect_graph::open_combined_worker(*native, options));
                      });
}

base::Result<OpenedWorkerVoice, std::string> open_identity_worker_voice_for_class(
    const std::filesystem::path& bundle_path, const kavlo::id::ClassId& class_id,
    std::optional<std::vector<std::uint8_t>> state, std::uint32_t sample_rate, std::uint64_t lap_frames,
    std::optional<std::chrono::nanoseconds> read_budget, const TransportContext& transport) {
    // The opener captures this string and the class id by reference, which holds because
    // open_voice calls it before returning and does not store it. Identities are captured
    // unconditionally here, since a class id names a VST 3 class.
    const std::string path = bundle_path.string();
    return open_voice(lap_frames, sample_rate, std::move(state), read_budget, transport, true,
                      [&](const wer::WorkerEditorRealtimeOptions& options) {
                          return opened_or_text(wer::WorkerEditorRealtimeControl::open(path, class_id, options));
                      });
}

}  // namespace quova_audio::worker_voice
