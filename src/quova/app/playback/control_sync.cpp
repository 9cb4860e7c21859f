/*
 * Pushes the shell's tempo override and metronome settings to the audio backend, and holds rack
 * return mixes that were refused until a later attempt gets through. Each transport control pairs
 * a generation counter in the shell state with a mark of the last generation the backend took, so
 * a refused command is tried again on the next call. A rack return mix is sent directly first and
 * enters the queue only when refused. The retry pass then works through the queue, and the retain
 * methods drop entries whose return no longer exists.
 */
#include "quova/app/playback/control_sync.h"

#include <algorithm>

#include "quova/app/playback/app_audio.h"
#include "quova/audio/command.h"

namespace quova_app_playback {

void sync_transport_audio_controls(TransportSyncMarks& marks, quova_app_shell::ShellState& s, AppAudio* audio) {
    auto* backend = audio != nullptr ? audio->backend() : nullptr;
    const bool followable = backend != nullptr && backend->is_realtime() && audio->fixed_audio_parts() == 0;
    // Bumping the generation makes the tempo block below send the disabled state in this same
    // call. Without a backend the override is left as it is.
    if (backend != nullptr && !followable && s.tempo_override_bpm) {
        s.tempo_override_bpm.reset();
        ++s.tempo_generation;
        s.changed = true;
    }
    if (backend == nullptr) {
        return;
    }
    if (!marks.tempo.valid || marks.tempo.revision != s.tempo_generation) {
        const bool active = s.tempo_override_bpm.has_value();
        if (!active || followable) {
            quova_audio::command::SetPlaybackTempo tempo{.enabled = active,
                                                         .generation = s.tempo_generation,
                                                         .bpm = static_cast<double>(s.tempo_override_bpm.value_or(0))};
            if (backend->send_command(tempo)) {
                marks.tempo = {true, s.tempo_generation};
            }
        }
    }
    if (!marks.metronome.valid || marks.metronome.revision != s.metronome_generation) {
        // Both setters run before either result is tested, so a refused switch does not hold back
        // the level. If one fails, both are sent again.
        const bool enabled = backend->set_metronome_enabled(s.metronome_enabled);
        const bool level = backend->set_metronome_level(s.metronome_level);
        if (enabled && level) {
            marks.metronome = {true, s.metronome_generation};
        }
    }
}

void RackReturnMixRetryQueue::enqueue(const PendingRackReturnMix& pending) {
    auto same = std::ranges::find_if(entries_, [&](const PendingRackReturnMix& entry) {
        return entry.rack == pending.rack && entry.return_id == pending.return_id;
    });
    // The entry keeps its place and takes the newest mix, so a full queue can still update returns
    // it already holds.
    if (same != entries_.end()) {
        same->mix = pending.mix;
        return;
    }
    if (entries_.size() < kCapacity) {
        entries_.push_back(pending);
    }
}

void RackReturnMixRetryQueue::remove(std::uint64_t rack, std::uint32_t return_id) {
    std::erase_if(entries_, [&](const PendingRackReturnMix& entry) {
        return entry.rack == rack && entry.return_id == return_id;
    });
}

void RackReturnMixRetryQueue::retain_current(const std::set<std::pair<std::uint64_t, std::uint32_t>>& returns) {
    std::erase_if(entries_, [&](const PendingRackReturnMix& entry) {
        return !returns.contains({entry.rack, entry.return_id});
    });
}

void RackReturnMixRetryQueue::retain_returns_of(const std::vector<quova_app_racks::InstrumentRack>& racks) {
    std::set<std::pair<std::uint64_t, std::uint32_t>> returns;
    for (const auto& rack : racks) {
        for (const auto& route : rack.returns) {
            returns.emplace(rack.id, route.id);
        }
    }
    retain_current(returns);
}

void RackReturnMixRetryQueue::retry(const Sender& send) {
    std::size_t attempts = 0;
    std::size_t index = 0;
    // Erasing slides the next entry into the same index, so the index moves only past refusals.
    // With 100 entries all refused, 64 are tried and the order stays unchanged.
    while (index < entries_.size() && attempts < kAttemptsPerFrame) {
        ++attempts;
        if (send(entries_[index])) {
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
        } else {
            ++index;
        }
    }
}

void send_rack_return_mix(RackReturnMixRetryQueue& queue, quova_app_shell::AppAudioView& audio,
                          const PendingRackReturnMix& mix) {
    if (audio.set_rack_return_mix(mix.rack, mix.return_id, mix.mix)) {
        // The queue may still hold an older mix for this return, which a later retry would send
        // over the newer one.
        queue.remove(mix.rack, mix.return_id);
    } else {
        queue.enqueue(mix);
    }
}

}  // namespace quova_app_playback
