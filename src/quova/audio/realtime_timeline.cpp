// Where real-time playback ends, the length of its timeline, and the operations that put every voice back in
// step after a jump: reseeking event cursors, rearming sources, releasing sounding notes against a frame and
// sending transport changes to every hosted instrument on its own timeline.
#include <algorithm>
#include <cmath>

#include "quova/audio/realtime_core_support.h"
#include "quova/audio/realtime_stems.h"

namespace quova_audio::realtime_stems {

using namespace support;

namespace {

// Only hosted instruments, in process or in a worker, report a tail here; every other source adds
// 0 to the ends computed below.
std::uint64_t voice_tail(const PartSource& source) {
    if (const auto* in_process = std::get_if<InProcessSource>(&source)) {
        return in_process->voice->tail.applied_frames;
    }
    if (const auto* worker = std::get_if<WorkerSource>(&source)) {
        return worker->voice->tail().applied_frames;
    }
    return 0;
}

}  // namespace

// How long a voice of this latency must wait to line up with the slowest one: with a peer delay of
// 1000 and a latency of 300, its commands go 700 frames later. The slowest voice itself waits 0.
std::uint64_t RealtimeStemCore::alignment_delay(std::uint32_t latency) const {
    return sat_sub(peer_delay_, latency);
}

// The earliest stamp a new command to this part may carry, on the part's own timeline. Cursor 4800
// plus an alignment of 700 gives 5500, but an event floor of 6000 wins, so that a command cannot
// land before the floor.
std::uint64_t RealtimeStemCore::part_stamp_base(std::size_t part) const {
    return std::max(sat_add(stream_cursor_[part], alignment_delay(source_latencies_[part])), event_floor_[part]);
}

std::uint64_t RealtimeStemCore::rack_stamp_base(const rack_worker::RackWorker& rack) const {
    return std::max(sat_add(rack.cursors.stream_cursor, alignment_delay(rack.latency())), rack.cursors.event_floor);
}

// The anchor frame stands in when the clock has no frame for the beat, so callers always get a
// usable number.
std::uint64_t RealtimeStemCore::beat_frame_or_anchor(double beat) const {
    return clock_.frame_for_future_beat(beat).value_or(clock_.anchor_frame());
}

std::uint64_t RealtimeStemCore::part_timeline_end(std::size_t part) const {
    const PartSource& source = sources_[part];
    if (const auto* pcm = std::get_if<PcmSource>(&source)) {
        return pcm->pcm.samples().size() / channels_;
    }
    // Checking for kNoFrame keeps the sentinel out of the sums below, where it would be taken for
    // a real frame.
    if (!is_live(source) || events_[part].empty() || events_[part].notes().back().frame == realtime_events::kNoFrame) {
        return 0;
    }
    // The 1 turns the last event's frame into a length that contains it: last frame 9999, peer
    // delay 500 and tail 200 give 10700.
    return sat_add(sat_add(sat_add(events_[part].notes().back().frame, peer_delay_), 1), voice_tail(source));
}

std::uint64_t RealtimeStemCore::rack_timeline_end(const rack_worker::RackWorker& rack) const {
    if (rack.events().empty() || rack.events().notes().back().frame == realtime_events::kNoFrame) {
        return 0;
    }
    return sat_add(sat_add(sat_add(rack.events().notes().back().frame, peer_delay_), 1), rack.tail_frames());
}

// The caller must make sure the rack has events, because the last one is read unchecked.
std::uint64_t RealtimeStemCore::rack_audible_end(const rack_worker::RackWorker& rack) const {
    const FramedNote& last = rack.events().notes().back();
    return sat_add(sat_add(sat_add(beat_frame_or_anchor(last.beat), 1), peer_delay_), rack.tail_frames());
}

// Works from the last note's beat through the effective clock, whereas part_timeline_end uses the
// frame stored with the note. The two can differ once the effective clock departs from the stored
// frames. A 0 leaves the maximum in effective_end_frame unchanged.
std::uint64_t RealtimeStemCore::effective_source_audible_end_frame(std::size_t part) const {
    const PartSource& source = sources_[part];
    if (std::holds_alternative<SilentSource>(source)) {
        return 0;
    }
    if (const auto* pcm = std::get_if<PcmSource>(&source)) {
        return pcm->pcm.samples().size() / channels_;
    }
    if (events_[part].empty()) {
        return 0;
    }
    std::uint64_t last = beat_frame_or_anchor(events_[part].notes().back().beat);
    return sat_add(sat_add(sat_add(last, 1), peer_delay_), voice_tail(source));
}

std::uint64_t RealtimeStemCore::effective_end_frame() const {
    std::uint64_t end = beat_frame_or_anchor(end_beat_);
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        end = std::max(end, effective_source_audible_end_frame(i));
    }
    for (const auto& rack : racks_) {
        if (!rack->events().empty() && rack->events().notes().back().frame != realtime_events::kNoFrame) {
            end = std::max(end, rack_audible_end(*rack));
        }
        // Applies even to a rack without events, so the end is never shorter than one of its laps.
        end = std::max<std::uint64_t>(end, rack->lap_frames());
    }
    for (const frozen_rack::FrozenRackArtifactSet& set : frozen_racks_) {
        end = std::max(end, sat_add(peer_delay_, set.frames()));
    }
    if (effect_graph_) {
        // Effect tails ring at most thirty seconds past the score's last beat, plus the graph's latencies.
        std::uint64_t score_end = clock_.frame_for_future_beat(end_beat_).value_or(position_);
        // At 48000 Hz, a score end of 480000 puts the limit at 1920000. An end of 500000 with a
        // tail of 2000000 is held to that limit, and the output latency is added after the cap.
        std::uint64_t limit = sat_add(score_end, std::uint64_t{30} * sample_rate_);
        end = sat_add(std::min(limit, sat_add(end, effect_graph_->tail_frames)), effect_graph_->output_latency());
    }
    return end;
}

// Recomputes the stored timeline length first, then the score's end beat, and last the effective
// end, which reads that beat. Call it after sources, racks or their events change; otherwise
// timeline_frames_ and end_beat_ describe the old set.
std::uint64_t RealtimeStemCore::refresh_source_end_frames() {
    std::uint64_t timeline = min_timeline_frames_;
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        timeline = std::max(timeline, part_timeline_end(i));
    }
    for (const auto& rack : racks_) {
        timeline = std::max({timeline, rack_timeline_end(*rack), std::uint64_t{rack->lap_frames()}});
    }
    for (const frozen_rack::FrozenRackArtifactSet& set : frozen_racks_) {
        timeline = std::max(timeline, sat_add(peer_delay_, set.frames()));
    }
    timeline_frames_ = timeline;

    std::uint64_t score_end = min_timeline_frames_;
    auto raise = [&](const FramedPartEvents& list) {
        if (!list.empty()) {
            std::uint64_t frame = list.notes().back().frame;
            // A last note without a frame counts as 0 and so cannot push the score end out.
            score_end = std::max(score_end, frame == realtime_events::kNoFrame ? 0 : sat_add(frame, 1));
        }
    };
    for (const FramedPartEvents& list : events_) {
        raise(list);
    }
    for (const auto& rack : racks_) {
        raise(rack->events());
    }
    // The beat clock takes seconds: a last note at frame 95999 gives a score end of 96000, which
    // is 2.0 s at 48000 Hz.
    end_beat_ = beat_clock_.beats_at(static_cast<double>(score_end) / static_cast<double>(sample_rate_));
    std::uint64_t end = effective_end_frame();
    // A shorter end pulls the position back, so playback never stands beyond it.
    position_ = std::min(position_, end);
    return end;
}

// With an effect graph the end is worked out on each call, to include effect tails and latency;
// without one the stored length is enough.
std::uint64_t RealtimeStemCore::total_frames() const {
    return effect_graph_ ? effective_end_frame() : timeline_frames_;
}

// Points every event cursor at the first note not below the current beat: with notes at beats 0, 1
// and 2 and the position at beat 1, the cursor becomes 1 and that note still plays. Both position_
// and the clock's anchor must be set beforehand.
double RealtimeStemCore::rebase_all() {
    double beat = clock_.beat_at_frame(position_);
    for (std::size_t i = 0; i < cursors_.size() && i < events_.size(); ++i) {
        cursors_[i] = events_[i].count_below(beat);
    }
    for (auto& rack : racks_) {
        rack->cursors.event_cursor = rack->events().count_below(beat);
    }
    return beat;
}

// Puts finished and draining sources back to work and recounts what is pending. A rack counts as a
// source and as a worker: two racks, a live in-process part, a live worker part and a silent part
// give 2 racks, 4 sources and 3 workers.
void RealtimeStemCore::rearm_live_sources() {
    std::uint32_t racks = clamp_count(racks_.size());
    pending_racks_ = racks;
    pending_sources_ = racks;
    pending_workers_ = racks;
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        drain_requested_[i] = false;
        if (!is_live(sources_[i])) {
            source_states_[i] = SourceWorkState::Finished;
            continue;
        }
        source_states_[i] = SourceWorkState::Active;
        count_up(pending_sources_);
        if (std::holds_alternative<WorkerSource>(sources_[i])) {
            count_up(pending_workers_);
        }
    }
    std::ranges::fill(rack_states_, SourceWorkState::Active);
    std::fill(rack_drain_requested_.begin(), rack_drain_requested_.end(), false);
}

// Releases what sounds on each active voice. The deferred flag affects racks only; parts are
// released at once either way.
void RealtimeStemCore::panic_all_against(std::uint64_t frame, bool deferred) {
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        if (!is_live(sources_[i]) || source_states_[i] != SourceWorkState::Active) {
            continue;
        }
        // Taking the map leaves an empty one behind, so a second panic does not release the same
        // notes again.
        note_map::NoteMap notes = std::exchange(held_notes_[i], {});
        // When the frame is the peer delay, as in seek_to and loop_wrap, this equals
        // part_stamp_base.
        std::uint64_t stamp =
            std::max(sat_add(stream_cursor_[i], sat_sub(frame, source_latencies_[i])), event_floor_[i]);
        release_part_at(i, stamp, notes, channel_masks_[i]);
    }
    for (std::size_t r = 0; r < racks_.size(); ++r) {
        if (rack_states_[r] != SourceWorkState::Active) {
            continue;
        }
        rack_worker::RackWorker& rack = *racks_[r];
        std::uint64_t stamp = sat_add(rack.cursors.stream_cursor, sat_sub(frame, rack.latency()));
        if (deferred) {
            // Several deferred panics merge into one with the latest stamp: 5000 pending and 4200
            // new stays 5000.
            rack.cursors.pending_panic = std::max(rack.cursors.pending_panic.value_or(0), stamp);
        } else {
            rack.panic(stamp);
        }
    }
}

// The command is stamped separately for each voice, because every voice counts its own stream and
// has its own latency. Finished voices are skipped, as are sources without a handle.
void RealtimeStemCore::send_to_voices(const rt::RealtimeCommand& command) {
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        if (source_states_[i] != SourceWorkState::Active) {
            continue;
        }
        if (const rt::RealtimeHandle* handle = handle_of(sources_[i])) {
            (void)handle->send(raised(command, part_stamp_base(i)));
        }
    }
    for (std::size_t r = 0; r < racks_.size(); ++r) {
        if (rack_states_[r] == SourceWorkState::Active) {
            racks_[r]->send_command(raised(command, rack_stamp_base(*racks_[r])));
        }
    }
}

void RealtimeStemCore::click_reset() {
    click_.reset();
}

void RealtimeStemCore::forget_transport() {
    last_transport_ = {};
}

bool RealtimeStemCore::holds_prerendered_audio() const {
    return !frozen_racks_.empty() ||
           std::ranges::any_of(sources_, [](const PartSource& s) { return std::holds_alternative<PcmSource>(s); });
}

// The order matters: rearming comes before the panic, which passes over inactive voices, and the
// anchor before the rebase, which reads the beat from the clock. Rack panics are deferred to the
// start of the next span.
void RealtimeStemCore::seek_to(std::uint64_t frame) {
    std::uint64_t target = std::min(frame, timeline_frames_);
    double beat = beat_clock_.beats_at(static_cast<double>(target) / static_cast<double>(sample_rate_));
    position_ = target;
    if (effect_graph_) {
        effect_graph_->invalidate();
    }
    // A beat that is negative or not finite would spoil every later conversion, so beat 0 replaces
    // it.
    clock_.anchor(target, std::isfinite(beat) && beat >= 0.0 ? beat : 0.0);
    rearm_live_sources();
    panic_all_against(peer_delay_, true);
    rebase_all();
    click_reset();
    forget_transport();
}

// Follows the same order as seek_to, but frame 0 is beat 0 and needs no conversion. The wrap
// happens between chunks of a running span, so racks are panicked immediately.
void RealtimeStemCore::loop_wrap() {
    if (effect_graph_) {
        effect_graph_->invalidate();
    }
    position_ = 0;
    click_reset();
    clock_.anchor(0, 0.0);
    rearm_live_sources();
    panic_all_against(peer_delay_, false);
    rebase_all();
    forget_transport();
}

}  // namespace quova_audio::realtime_stems
