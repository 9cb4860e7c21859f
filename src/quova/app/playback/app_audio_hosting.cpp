// The coordinator as the audio side of the rack and voice managers: each request becomes one structural change
// of the real-time engine, and whatever leaves the engine goes back to the managers' thread to be retired.
#include <algorithm>
#include <limits>

#include "quova/app/playback/app_audio.h"
#include "quova/app/support/background_cleanup.h"
#include "quova/audio/voice_retirement.h"

namespace quova_app_playback {

namespace rs = quova_audio::realtime_stems;
namespace frozen = quova_audio::frozen_rack;
namespace manager = quova_app_racks_manager;
namespace voices = quova_app_racks_voices;
using quova_audio::worker_voice::WorkerVoice;

namespace {

// Stops at zero because the count is unsigned: 1 becomes 0, and a further lowering leaves 0
// instead of wrapping to the largest value.
void lower(std::uint64_t& count) {
    if (count > 0) {
        --count;
    }
}

constexpr std::string_view kOutputChanged = "the output changed since the rack was prepared";

void raise(std::uint64_t& count) {
    if (count < std::numeric_limits<std::uint64_t>::max()) {
        ++count;
    }
}

}  // namespace

bool AppAudio::has_realtime_engine() const {
    return backend_ && backend_->is_realtime();
}

// The return value is the worker that did not get in, so the caller still owns it and has to
// retire it. Null usually means the engine took it, but a refusal that comes back without its
// install gives null as well.
manager::RackWorkerPtr AppAudio::install_rack(rs::PreparedRackInstall install) {
    if (!has_realtime_engine()) {
        return std::move(install.worker);
    }
    auto installed = backend_->install_realtime_rack(std::move(install));
    if (!installed) {
        return installed.error().install != nullptr ? std::move(installed.error().install->worker) : nullptr;
    }
    return nullptr;
}

manager::RackWorkerPtr AppAudio::remove_realtime_rack(quova_app_racks::RackId rack) {
    return backend_ ? backend_->remove_realtime_rack(rack) : nullptr;
}

std::optional<frozen::FrozenRackArtifactSet> AppAudio::remove_frozen_rack(quova_app_racks::RackId rack) {
    if (!backend_) {
        return std::nullopt;
    }
    auto removed = backend_->remove_realtime_frozen_rack(rack);
    // The count follows what really left the engine: asking for a rack that is not installed
    // changes nothing.
    if (removed) {
        lower(fixed_audio_parts_);
    }
    return removed;
}

// The backend's answer has two layers. The outer one says whether the install was accepted, the
// inner one holds the set that was displaced, if there was one. On a refusal the caller gets its
// own set back when the error still carries it.
manager::FrozenReplacement AppAudio::replace_frozen_rack(frozen::PreparedFrozenRackInstall install) {
    if (!backend_) {
        return manager::FrozenInstallRefused{std::move(install.set)};
    }
    auto replaced = backend_->replace_realtime_frozen_rack(std::move(install));
    if (!replaced) {
        if (replaced.error().install == nullptr) {
            return manager::FrozenInstallRefused{};
        }
        return manager::FrozenInstallRefused{std::move(replaced.error().install->set)};
    }
    // Only an install that displaced nothing adds to the count. With two fixed sources counted, a
    // new rack makes three, while a newer render of a rack already installed leaves two.
    if (!*replaced) {
        raise(fixed_audio_parts_);
    }
    return manager::FrozenRenderReplaced{std::move(*replaced)};
}

void AppAudio::retire_frozen_racks_off_ui(std::vector<frozen::FrozenRackArtifactSet> sets) {
    // An empty list starts no background job.
    if (sets.empty()) {
        return;
    }
    auto held = std::make_shared<std::vector<frozen::FrozenRackArtifactSet>>(std::move(sets));
    quova_app_support::background_cleanup::detach("quova-frozen-rack-retire", [held]() mutable { held.reset(); });
}

void AppAudio::release_realtime_rack_members(quova_app_racks::RackId rack, std::span<const std::size_t> parts) {
    if (backend_) {
        (void)backend_->release_realtime_rack_members(rack, parts);
    }
}

void AppAudio::release_for_reroute(quova_audio::rack_worker::RackWorker& worker,
                                   quova_app_racks::ChannelMask channels) {
    (void)worker.release_for_reroute(channels);
}

// Returns `manager_board_`, which is separate from the `part_status_` the shell reads. It only
// grows: new parts start as Ready and earlier statuses are kept. Growing may move the statuses, so
// don't hold a reference to one across calls.
quova_app_racks::PartStatusBoard& AppAudio::part_status_board() {
    if (manager_board_.statuses.size() < routed_part_channels_.size()) {
        manager_board_.statuses.resize(routed_part_channels_.size(), quova_app_racks::play::Ready{});
    }
    return manager_board_;
}

base::Result<rs::RackPreparationContext, std::string> AppAudio::rack_preparation_context(
    const std::optional<quova_audio::backend::NegotiatedOutputConfig>& output) const {
    // An empty `output` skips the comparison below, so only a caller that names the output it
    // prepared for is protected against a change.
    if (!backend_) {
        return base::fail(std::string(kNoRealtimeBackend));
    }
    // A worker prepared for another output would play at the wrong rate or width.
    if (output && *output != backend_->config()) {
        return base::fail(std::string(kOutputChanged));
    }
    auto context = backend_->rack_preparation_context();
    if (!context) {
        return base::fail(context.error().message());
    }
    return *context;
}

base::Result<frozen::FrozenRackPreparationContext, std::string> AppAudio::frozen_rack_preparation_context() const {
    if (!backend_) {
        return base::fail(std::string(kNoRealtimeBackend));
    }
    auto context = backend_->frozen_rack_preparation_context();
    // The backend gives no reason here, so the text is borrowed from the rack preparation error
    // for an unavailable core.
    if (!context) {
        return base::fail(
            rs::RackPrepareError{quova_audio::rack_worker::RackPrepareErrorKind::CoreUnavailable}.message());
    }
    return *context;
}

// Three outcomes, each settling who owns the voice. Refused returns it because there is no
// backend, Failed returns it with a text, and Installed keeps it and hands over whatever source
// the part had before.
voices::VoiceInstallOutcome AppAudio::install_voice(std::size_t part, std::unique_ptr<WorkerVoice> voice) {
    if (!backend_) {
        return voices::install::Refused{std::move(voice)};
    }
    auto swapped = backend_->try_swap_realtime_source(part, rs::WorkerSource{std::move(voice)});
    if (!swapped) {
        rs::SourceSwapRefusal& refusal = swapped.error();
        std::string text = refusal.error ? refusal.error->message() : "the playback engine refused this voice";
        // The voice travelled inside a source variant, so it has to be unpacked from the refusal;
        // if the refusal holds another kind, Failed carries a null voice.
        auto* handed = std::get_if<rs::WorkerSource>(&refusal.source);
        return voices::install::Failed{std::move(text), handed != nullptr ? std::move(handed->voice) : nullptr};
    }
    // `*swapped` is the optional displaced source and `**swapped` the source itself. Frozen audio
    // giving way to a live voice means one fixed part fewer; any other displaced kind was never
    // counted.
    if (*swapped && std::holds_alternative<rs::PcmSource>(**swapped)) {
        lower(fixed_audio_parts_);
    }
    // A worker that already played the part is displaced like any other source: the voice manager retires it
    // on its own thread.
    return voices::install::Installed{std::move(*swapped)};
}

// There is a session only with a real-time backend, a live value of 1 and a measured lap above
// zero. `take_adopted_voices` waits for the same condition, and `rack_dispatch_session` builds on
// it.
std::optional<voices::VoiceSession> AppAudio::voice_session() const {
    if (!backend_ || !backend_->is_realtime() || realtime_session_.live != 1 || !observed_lap_ ||
        observed_lap_->frames() == 0) {
        return std::nullopt;
    }
    return voices::VoiceSession{realtime_session_.session, *observed_lap_, backend_->sample_rate(),
                                voices::SessionValues{realtime_session_.session, realtime_session_.live}};
}

std::optional<voices::RackDispatchSession> AppAudio::rack_dispatch_session() const {
    auto session = voice_session();
    if (!session || !framed_events_) {
        return std::nullopt;
    }
    return voices::RackDispatchSession{backend_->config(), framed_events_, session->values};
}

// Hands the displaced source to the caller and leaves the fixed count alone, so a caller that
// receives frozen audio has to call `lower_frozen_count` itself. `silence_part` does the counting
// and the retiring on its own.
std::optional<rs::PartSource> AppAudio::swap_to_silence(std::size_t part) {
    if (!backend_) {
        return std::nullopt;
    }
    auto swapped = backend_->try_swap_realtime_source(part, rs::SilentSource{});
    if (!swapped) {
        return std::nullopt;  // the refused source is the silence itself
    }
    if (*swapped && std::holds_alternative<rs::SilentSource>(**swapped)) {
        return std::nullopt;
    }
    return std::move(*swapped);
}

void AppAudio::lower_frozen_count() {
    lower(fixed_audio_parts_);
}

// Chooses the way out by the kind of source. An in-process voice leaves together with its control,
// a worker goes to the managers' thread as a job, and everything else is simply destroyed on
// return.
void AppAudio::retire_displaced(std::size_t part, rs::PartSource source) {
    if (auto* in_process = std::get_if<rs::InProcessSource>(&source)) {
        std::optional<quova_audio::live_voice::VoiceControl> control;
        if (part < voice_controls_.size()) {
            // Taking the control empties the part's slot, so a voice that is gone leaves no
            // control behind under its part number.
            control = std::exchange(voice_controls_[part], std::nullopt);
        }
        quova_audio::voice_retirement::retire_voice(std::move(in_process->voice), std::move(control));
        return;
    }
    if (std::holds_alternative<rs::WorkerSource>(source)) {
        // `back` starts out filled and means "still ours". Without a sender it stays filled, and a
        // send that fails fills it again; in both cases the worker is retired right here instead
        // of being lost.
        std::optional<voices::ThreadJob> back = voices::ThreadJob{voices::job::RetireSource{part, std::move(source)}};
        if (job_sender_) {
            back = job_sender_->send_or_return(std::move(*back));
        }
        if (back) {
            (void)quova_audio::voice_retirement::retire_source(
                std::move(std::get<voices::job::RetireSource>(*back).source));
        }
    }
    // A SoundFont voice or frozen audio is released with `source`.
}

void AppAudio::install_frozen_part(std::size_t part, quova_audio::shared_pcm::SharedPcm pcm) {
    if (!backend_) {
        return;
    }
    auto swapped = backend_->try_swap_frozen_source(part, std::move(pcm));
    // The refused source comes back in the error and goes through the same retirement as a
    // displaced one; the part and the count stay as they were.
    if (!swapped) {
        retire_displaced(part, std::move(swapped.error().source));
        return;
    }
    auto& displaced = *swapped;
    // Frozen audio replacing frozen audio leaves the count; a part that had no source counts too.
    if ((!displaced || !std::holds_alternative<rs::PcmSource>(*displaced)) &&
        fixed_audio_parts_ != std::numeric_limits<std::uint64_t>::max()) {
        ++fixed_audio_parts_;
    }
    if (displaced) {
        retire_displaced(part, std::move(*displaced));
    }
}

void AppAudio::silence_part(std::size_t part) {
    if (!backend_) {
        return;
    }
    auto swapped = backend_->try_swap_realtime_source(part, rs::SilentSource{});
    if (!swapped) {
        // A refusal normally returns the silence that was offered, which needs no retirement; any
        // other source in the error does.
        if (!std::holds_alternative<rs::SilentSource>(swapped.error().source)) {
            retire_displaced(part, std::move(swapped.error().source));
        }
        return;
    }
    auto& displaced = *swapped;
    // A part that was empty or already silent has nothing to count or retire.
    if (!displaced || std::holds_alternative<rs::SilentSource>(*displaced)) {
        return;
    }
    if (std::holds_alternative<rs::PcmSource>(*displaced) && fixed_audio_parts_ > 0) {
        --fixed_audio_parts_;
    }
    retire_displaced(part, std::move(*displaced));
}

void AppAudio::hand_rack_to_manager(std::unique_ptr<quova_audio::rack_worker::RackWorker> rack) {
    if (rack == nullptr) {
        return;
    }
    if (rack_retirement_) {
        auto retired = rack_retirement_->retire(std::move(rack));
        // The sink answers with the worker itself when it does not take it. `rack` is then filled
        // again, and the check below retires it here.
        if (auto* back = std::get_if<manager::RackWorkerPtr>(&retired)) {
            rack = std::move(*back);
        }
    }
    if (rack != nullptr) {
        (void)quova_audio::voice_retirement::retire_source(
            rs::WorkerSource{quova_audio::rack_worker::RackWorker::into_voice(std::move(rack))});
    }
}

// Sorts what the engine held by lap length. With a measured lap of 512 frames, a worker voice or
// rack built for 512 is carried and one built for 256 is retired. In-process voices are never
// carried.
DetachedLiveVoices AppAudio::detach_live_voices() {
    DetachedLiveVoices detached;
    if (!backend_ || !backend_->is_realtime()) {
        return detached;
    }
    // Zero stands for a lap not yet measured. Nothing can be compared with it, so every worker
    // voice and rack is then retired rather than carried.
    detached.lap_frames = observed_lap_ ? observed_lap_->frames() : 0;
    std::unique_ptr<rs::RealtimeStemCore> core = backend_->take_realtime_core();
    // The controls move to a local list along with the core, so the coordinator keeps none for
    // voices it no longer has, even if no core comes back.
    std::vector<std::optional<quova_audio::live_voice::VoiceControl>> controls = std::exchange(voice_controls_, {});
    if (core == nullptr) {
        return detached;
    }
    rs::RealtimeStemInventory inventory = rs::RealtimeStemCore::into_inventory(std::move(core));
    const std::uint64_t lap = detached.lap_frames;
    for (auto& [part, source] : inventory.sources) {
        if (auto* in_process = std::get_if<rs::InProcessSource>(&source)) {
            std::optional<quova_audio::live_voice::VoiceControl> control;
            if (part < controls.size()) {
                control = std::exchange(controls[part], std::nullopt);
            }
            quova_audio::voice_retirement::retire_voice(std::move(in_process->voice), std::move(control));
        } else if (auto* worker = std::get_if<rs::WorkerSource>(&source)) {
            if (lap != 0 && worker->voice != nullptr && worker->voice->lap_frames() == lap) {
                detached.voices.emplace_back(part, std::move(worker->voice));
            } else {
                retire_displaced(part, std::move(source));
            }
        }
    }
    for (auto& rack : inventory.racks) {
        if (lap != 0 && rack->lap_frames() == lap) {
            detached.racks.push_back(std::move(rack));
        } else {
            hand_rack_to_manager(std::move(rack));
        }
    }
    // Frozen racks are passed on without a lap check; `adopt_frozen_racks` compares their output
    // instead.
    detached.frozen_racks = std::move(inventory.frozen_racks);
    return detached;
}

// Returns the racks that were not adopted, in their given order. Without a backend or a
// preparation context that is the whole list, untouched.
std::vector<CarriedFrozenRack> AppAudio::adopt_frozen_racks(std::vector<CarriedFrozenRack> racks) {
    if (!backend_) {
        return racks;
    }
    auto context = backend_->frozen_rack_preparation_context();
    if (!context) {
        return racks;
    }
    std::vector<CarriedFrozenRack> kept;
    for (CarriedFrozenRack& carried : racks) {
        // A set rendered for another output is kept out of this engine but returned whole, so the
        // caller decides what becomes of it.
        if (carried.authority.output != backend_->config()) {
            kept.push_back(std::move(carried));
            continue;
        }
        auto prepared = frozen::prepare_frozen_rack_install(*context, std::move(carried.set));
        if (!prepared) {
            // Preparing consumed `carried.set`, so the set can only be recovered from the error.
            // If the error has none, the entry is dropped from the result. The install step below
            // follows the same rule.
            if (prepared.error().set != nullptr) {
                kept.push_back({std::move(*prepared.error().set), std::move(carried.authority), carried.block_frames});
            }
            continue;
        }
        auto installed = backend_->install_realtime_frozen_rack(std::move(*prepared));
        if (!installed) {
            if (installed.error().install != nullptr) {
                kept.push_back(
                    {std::move(installed.error().install->set), std::move(carried.authority), carried.block_frames});
            }
            continue;
        }
        // Adopted frozen racks play audio at the score's own tempo, so they count among the fixed parts.
        raise(fixed_audio_parts_);
    }
    return kept;
}

void AppAudio::release_realtime_engine() {
    if (!backend_) {
        return;
    }
    std::unique_ptr<rs::RealtimeStemCore> core = backend_->take_realtime_core();
    if (core == nullptr) {
        return;
    }
    // The graph is taken out before the core is broken up into its inventory, and leaves with its
    // control when there is one, so that both are released together away from this thread.
    if (auto graph = core->take_effect_graph()) {
        std::optional<ActiveEffects> active = std::exchange(active_effects_, std::nullopt);
        if (active && active->control) {
            release_effects_detached("quova-fx-retire", std::move(graph), std::move(active->control));
        } else {
            release_effects_detached("quova-fx-orphan", std::move(graph));
        }
    }
    std::vector<std::optional<quova_audio::live_voice::VoiceControl>> controls = std::exchange(voice_controls_, {});
    rs::RealtimeStemInventory inventory = rs::RealtimeStemCore::into_inventory(std::move(core));
    // Unlike `detach_live_voices`, nothing is kept for carrying: workers are retired whatever
    // their lap. `job_sender_` and `rack_retirement_` should still be set at this point, since
    // without them workers and racks are retired on the releasing thread.
    for (auto& [part, source] : inventory.sources) {
        if (auto* in_process = std::get_if<rs::InProcessSource>(&source)) {
            std::optional<quova_audio::live_voice::VoiceControl> control;
            if (part < controls.size()) {
                control = std::exchange(controls[part], std::nullopt);
            }
            quova_audio::voice_retirement::retire_voice(std::move(in_process->voice), std::move(control));
        } else if (std::holds_alternative<rs::WorkerSource>(source)) {
            retire_displaced(part, std::move(source));
        }
    }
    for (auto& rack : inventory.racks) {
        hand_rack_to_manager(std::move(rack));
    }
    retire_frozen_racks_off_ui(std::move(inventory.frozen_racks));
}

}  // namespace quova_app_playback
