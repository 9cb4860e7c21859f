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
using quova_audio::worker_voice::WorkerVoice;

namespace {

void lower(std::uint64_t& count) {
    if (count > 0) {
        --count;
    }
}

void raise(std::uint64_t& count) {
    if (count < std::numeric_limits<std::uint64_t>::max()) {
        ++count;
    }
}

}  // namespace

std::unique_ptr<rs::PreparedRackInstall> AppAudio::install_rack(std::unique_ptr<rs::PreparedRackInstall> install) {
    if (!backend_ || install == nullptr) {
        return install;
    }
    auto installed = backend_->install_realtime_rack(std::move(*install));
    if (!installed) {
        return std::move(installed.error().install);
    }
    return nullptr;
}

std::optional<RackSession> AppAudio::rack_session() const {
    if (!backend_ || !backend_->is_realtime() || realtime_session_.live != 1 || !framed_events_ || !observed_lap_ ||
        observed_lap_->frames() == 0) {
        return std::nullopt;
    }
    return RackSession{backend_->config(),          framed_events_,         *observed_lap_, realtime_session_.session,
                       realtime_session_.transport, backend_->sample_rate()};
}

std::optional<frozen::FrozenRackArtifactSet> AppAudio::remove_frozen_rack(quova_app_racks::RackId rack) {
    if (!backend_) {
        return std::nullopt;
    }
    auto removed = backend_->remove_realtime_frozen_rack(rack);
    if (removed) {
        lower(fixed_audio_parts_);
    }
    return removed;
}

FrozenRackReplacement AppAudio::replace_frozen_rack(frozen::FrozenRackArtifactSet set) {
    if (!backend_) {
        return FrozenRackHandedBack{std::move(set)};
    }
    auto context = backend_->frozen_rack_preparation_context();
    if (!context) {
        return FrozenRackHandedBack{std::move(set)};
    }
    auto prepared = frozen::prepare_frozen_rack_install(*context, std::move(set));
    if (!prepared) {
        if (prepared.error().set == nullptr) {
            return FrozenRackHandedBack{};
        }
        return FrozenRackHandedBack{std::move(*prepared.error().set)};
    }
    auto replaced = backend_->replace_realtime_frozen_rack(std::move(*prepared));
    if (!replaced) {
        if (replaced.error().install == nullptr) {
            return FrozenRackHandedBack{};
        }
        return FrozenRackHandedBack{std::move(replaced.error().install->set)};
    }
    if (!*replaced) {
        raise(fixed_audio_parts_);
    }
    return FrozenRackInstalled{std::move(*replaced)};
}

base::Result<rs::RackPreparationContext, std::string> AppAudio::rack_preparation_context() const {
    if (!backend_) {
        return base::fail(std::string(kNoRealtimeBackend));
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
    if (!context) {
        return base::fail(
            rs::RackPrepareError{quova_audio::rack_worker::RackPrepareErrorKind::CoreUnavailable}.message());
    }
    return *context;
}

VoiceInstall AppAudio::install_voice(std::size_t part, std::unique_ptr<WorkerVoice> voice) {
    if (!backend_) {
        return VoiceHandedBack{std::move(voice)};
    }
    auto swapped = backend_->try_swap_realtime_source(part, rs::WorkerSource{std::move(voice)});
    if (!swapped) {
        rs::SourceSwapRefusal& refusal = swapped.error();
        std::string text = refusal.error ? refusal.error->message() : "the playback engine refused this voice";
        auto* handed = std::get_if<rs::WorkerSource>(&refusal.source);
        return VoiceFailed{std::move(text), handed != nullptr ? std::move(handed->voice) : nullptr};
    }
    if (*swapped && std::holds_alternative<rs::PcmSource>(**swapped)) {
        lower(fixed_audio_parts_);
    }
    // A worker that already played the part is displaced like any other source: the voice manager retires it
    // on its own thread.
    return VoiceInstalled{std::move(*swapped)};
}

std::optional<VoiceSession> AppAudio::voice_session() const {
    if (!backend_ || !backend_->is_realtime() || realtime_session_.live != 1 || !observed_lap_ ||
        observed_lap_->frames() == 0) {
        return std::nullopt;
    }
    return VoiceSession{*observed_lap_, realtime_session_.session, realtime_session_.transport,
                        backend_->sample_rate()};
}

void AppAudio::retire_displaced(std::size_t part, rs::PartSource source) {
    if (auto* in_process = std::get_if<rs::InProcessSource>(&source)) {
        std::optional<quova_audio::live_voice::VoiceControl> control;
        if (part < voice_controls_.size()) {
            control = std::exchange(voice_controls_[part], std::nullopt);
        }
        quova_audio::voice_retirement::retire_voice(std::move(in_process->voice), std::move(control));
        return;
    }
    if (std::holds_alternative<rs::WorkerSource>(source)) {
        std::optional<DisplacedSource> back = DisplacedSource{part, std::move(source)};
        if (voice_jobs_) {
            back = voice_jobs_->send(std::move(*back));
        }
        if (back) {
            (void)quova_audio::voice_retirement::retire_source(std::move(back->source));
        }
    }
    // A SoundFont voice or frozen audio is released with `source`.
}

void AppAudio::install_frozen_part(std::size_t part, quova_audio::shared_pcm::SharedPcm pcm) {
    if (!backend_) {
        return;
    }
    auto swapped = backend_->try_swap_frozen_source(part, std::move(pcm));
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
        if (!std::holds_alternative<rs::SilentSource>(swapped.error().source)) {
            retire_displaced(part, std::move(swapped.error().source));
        }
        return;
    }
    auto& displaced = *swapped;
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
        rack = rack_retirement_->retire(std::move(rack));
    }
    if (rack != nullptr) {
        (void)quova_audio::voice_retirement::retire_source(
            rs::WorkerSource{quova_audio::rack_worker::RackWorker::into_voice(std::move(rack))});
    }
}

DetachedLiveVoices AppAudio::detach_live_voices() {
    DetachedLiveVoices detached;
    if (!backend_ || !backend_->is_realtime()) {
        return detached;
    }
    detached.lap_frames = observed_lap_ ? observed_lap_->frames() : 0;
    std::unique_ptr<rs::RealtimeStemCore> core = backend_->take_realtime_core();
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
    detached.frozen_racks = std::move(inventory.frozen_racks);
    return detached;
}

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
        if (carried.output != backend_->config()) {
            kept.push_back(std::move(carried));
            continue;
        }
        auto prepared = frozen::prepare_frozen_rack_install(*context, std::move(carried.set));
        if (!prepared) {
            if (prepared.error().set != nullptr) {
                kept.push_back({std::move(*prepared.error().set), std::move(carried.output)});
            }
            continue;
        }
        auto installed = backend_->install_realtime_frozen_rack(std::move(*prepared));
        if (!installed) {
            if (installed.error().install != nullptr) {
                kept.push_back({std::move(installed.error().install->set), std::move(carried.output)});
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
    if (!inventory.frozen_racks.empty()) {
        auto frozen_racks =
            std::make_shared<std::vector<frozen::FrozenRackArtifactSet>>(std::move(inventory.frozen_racks));
        quova_app_support::background_cleanup::detach("quova-frozen-rack-retire",
                                                      [frozen_racks]() mutable { frozen_racks.reset(); });
    }
}

}  // namespace quova_app_playback
