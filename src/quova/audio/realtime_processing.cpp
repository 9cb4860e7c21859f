// The real-time engine on the audio callback: the commands drained from the ring, one callback's processing with
// its bounded waits for worker laps, and the end of playback; and the structural changes the UI thread makes while
// it holds the engine: swapping a part's source, installing an effect graph, and keeping prerendered audio at the
// score's own tempo.
#include <algorithm>
#include <cmath>

#include "base/overloaded.h"
#include "quova/audio/realtime_core_support.h"
#include "quova/audio/realtime_stems.h"

namespace quova_audio::realtime_stems {

using namespace support;

namespace {

// Taking the rate and divisor as one product keeps fractions of a lap in a single division: 480
// frames over 2 * 48000 gives 5,000,000 ns, half of a 10 ms lap. A zero product yields 0.
std::uint64_t lap_nanoseconds(std::size_t frames, std::uint64_t divisor_times_rate) {
    if (divisor_times_rate == 0) {
        return 0;
    }
    double ns = static_cast<double>(frames) * 1e9 / static_cast<double>(divisor_times_rate);
    // Converting a double beyond the 64-bit range to an integer is undefined, so the limit is
    // tested before the cast.
    return ns >= 18446744073709551615.0 ? kMaxFrame : static_cast<std::uint64_t>(ns);
}

std::uint64_t ticks_to_ns(std::uint64_t ticks, const backend_telemetry::CallbackClock& clock) {
    double ns = static_cast<double>(ticks) * clock.numerator / clock.denominator;
    return ns >= 18446744073709551615.0 ? kMaxFrame : static_cast<std::uint64_t>(ns);
}

// Source kinds without a voice report false. The swap uses this to keep tail_sources_ balanced,
// asking it of both the outgoing and the incoming source.
bool tail_cut(const PartSource& source) {
    if (const auto* in_process = std::get_if<InProcessSource>(&source)) {
        return in_process->voice->tail.cut;
    }
    if (const auto* worker = std::get_if<WorkerSource>(&source)) {
        return worker->voice->tail().cut;
    }
    return false;
}

}  // namespace

// Part commands whose index is out of range are dropped without effect.
void RealtimeStemCore::apply(const command::EngineCommand& command) {
    std::size_t parts = sources_.size();
    command.visit(base::overloaded{
        [&](const command::Seek& c) { seek_to(c.frame); },
        [&](const command::SetPlaybackTempo& c) {
            // Left empty when the tempo is disabled or prerendered audio is held, so retime is
            // then called with no tempo requested.
            std::optional<double> requested;
            if (c.enabled && !holds_prerendered_audio()) {
                requested = c.bpm;
            }
            // retime may leave the clock as it was. Only a changed generation makes the rebasing
            // and resets below necessary.
            std::uint64_t before = clock_.generation();
            clock_.retime(position_, c.generation, requested);
            if (clock_.generation() != before) {
                rebase_all();
                forget_transport();
                click_reset();
            }
        },
        [&](const command::SetMetronomeEnabled& c) {
            click_.set_enabled(c.enabled);
            if (!c.enabled) {
                click_reset();
            }
        },
        [&](const command::SetMetronomeLevel& c) {
            click_.set_level(c.level);
            // The level is read back from the click instead of taken from the command, so the
            // value it really holds decides the reset.
            if (click_.level() == 0.0f) {
                click_reset();
            }
        },
        [&](const command::SetLoop& c) { mix_.looping = c.enabled; },
        [&](const command::SetPartGain& c) {
            if (c.part < parts) {
                // NaN is handled first because std::clamp would pass it through. A NaN gain
                // becomes silence, and a gain of 2.5 becomes 2.0.
                mix_.gains[c.part] = std::isnan(c.gain) ? 0.0f : std::clamp(c.gain, 0.0f, 2.0f);
            }
        },
        [&](const command::SetPartPan& c) {
            if (c.part < parts) {
                mix_.pans[c.part] = std::isnan(c.pan) ? 0.0f : std::clamp(c.pan, -1.0f, 1.0f);
            }
        },
        [&](const command::SetPartMute& c) {
            if (c.part < parts) {
                mix_.muted[c.part] = c.muted;
            }
        },
        [&](const command::SetPartSolo& c) {
            if (c.part < parts) {
                mix_.soloed[c.part] = c.soloed;
            }
        },
        [&](const command::SetRackReturnMix& c) {
            // A live rack with this id takes the command and ends the search; the frozen racks are
            // tried only when there is none. Unlike part gains, bad values are refused rather than
            // clamped, and the mute and solo sent with them are dropped too.
            if (auto index = rack_index(c.rack)) {
                if (!std::isfinite(c.gain) || c.gain < 0.0f || c.gain > 2.0f || !std::isfinite(c.pan) ||
                    std::fabs(c.pan) > 1.0f) {
                    return;
                }
                // The scan continues after a match, so every route that feeds the same return gets
                // the new mix.
                for (rack_worker::PreparedOutputRoute& route : racks_[*index]->routes()) {
                    auto* ret = std::get_if<rack_worker::RackReturnDestination>(&route.destination);
                    if (ret != nullptr && ret->return_id == c.return_id) {
                        *ret = {ret->return_id, c.gain, c.pan, c.muted, c.soloed};
                    }
                }
                return;
            }
            for (frozen_rack::FrozenRackArtifactSet& set : frozen_racks_) {
                if (set.rack_id() != c.rack || !std::isfinite(c.gain) || c.gain < 0.0f || c.gain > 2.0f ||
                    !std::isfinite(c.pan) || std::fabs(c.pan) > 1.0f) {
                    continue;
                }
                for (frozen_rack::FrozenRackOutput& output : set.outputs()) {
                    auto* ret = std::get_if<frozen_rack::FrozenReturnDestination>(&output.destination);
                    if (ret != nullptr && ret->return_id == c.return_id) {
                        *ret = {ret->return_id, c.gain, c.pan, c.muted, c.soloed};
                    }
                }
            }
        },
    });
}

// Zero is ignored so that it can't replace a known lap; install_effect_graph reads a stored zero
// as no lap seen yet.
void RealtimeStemCore::observe_device_lap(std::size_t frames) {
    if (frames != 0) {
        observed_lap_.store(frames);
    }
}

double RealtimeStemCore::playback_beat() const {
    return clock_.beat_at_frame(position_);
}

// Runs one callback: collect worker laps, mix the span, finish what was draining, look for the
// end, then publish the next laps. The pending counts in the result are taken at entry, before
// this callback finishes any source.
RealtimeProcessFacts RealtimeStemCore::process(std::span<float> output, bool playing,
                                               std::span<std::pair<float, float>> part_peaks, float master_gain) {
    RealtimeProcessFacts facts;
    facts.awaited_laps = pending_racks_;
    // Racks are counted in pending_sources_ as well, so any excess means that at least one part is
    // pending, and all such parts add one together. Two racks among five pending sources give 3.
    if (pending_sources_ > pending_racks_) {
        count_up(facts.awaited_laps);
    }
    facts.pending_sources = pending_sources_;
    facts.pending_workers = pending_workers_;
    facts.tail_sources = tail_sources_;

    // Peaks are cleared ahead of the early returns, so a callback that mixes nothing doesn't leave
    // old levels showing.
    std::ranges::fill(part_peaks, std::pair{0.0f, 0.0f});
    for (auto& rack : racks_) {
        for (rack_worker::PreparedOutputRoute& route : rack->routes()) {
            route.peak_left = 0.0f;
            route.peak_right = 0.0f;
        }
    }
    for (frozen_rack::FrozenRackArtifactSet& set : frozen_racks_) {
        for (frozen_rack::FrozenReturnPeak& peak : set.returns()) {
            peak.left = 0.0f;
            peak.right = 0.0f;
        }
    }
    // With less than one whole frame to fill, the output is left untouched.
    if (output.size() < channels_) {
        return facts;
    }
    std::size_t frames = output.size() / channels_;
    observed_lap_.store(frames);
    // A graph already waiting to be prepared again plays dry; clearing it on every callback would empty its
    // delay lines before the dry signal ever came through.
    if (effect_graph_ && frames != effect_graph_->max_block &&
        !effect_graph_->health->reprepare.load(std::memory_order_acquire)) {
        effect_graph_->invalidate();
    }
    // Rack laps have a fixed length. If one differs from this block, the whole block is silent and
    // nothing is collected, mixed or published.
    if (std::ranges::any_of(racks_, [&](const auto& rack) { return rack->lap_frames() != frames; })) {
        std::ranges::fill(output, 0.0f);
        return facts;
    }
    // The order matters. A lap collected from a draining worker must be mixed before
    // finish_drained retires it, and detect_end must run before publish_laps, which acts on the
    // drain requests it sets. Publishing ahead of finish_drained would retire a worker before its
    // last lap was collected.
    collect_laps(frames, facts);
    process_span(output, frames, playing, part_peaks, master_gain);
    finish_drained();
    if (playing && !mix_.looping) {
        detect_end();
    }
    facts.laps_accepted = publish_laps();
    std::uint64_t end = effective_end_frame();
    // A score of zero length counts as ended even while looping; otherwise looping playback
    // doesn't reach an end.
    facts.reached_end = playing && (end == 0 || (!mix_.looping && position_ >= end));
    bool finished = true;
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        // Sources that aren't live never hold this back. A live one must be finished and have
        // stopped ringing out.
        finished =
            finished && (!is_live(sources_[i]) || (source_states_[i] == SourceWorkState::Finished && !rings_out(i)));
    }
    for (SourceWorkState state : rack_states_) {
        finished = finished && state == SourceWorkState::Finished;
    }
    facts.all_finished = finished;
    return facts;
}

// Workers share one waiting budget, a quarter of a lap unless configured. At 48000 Hz, 480 frames
// last 10 ms, so the default is 2.5 ms in total, and no single wait may exceed 5 ms.
void RealtimeStemCore::collect_laps(std::size_t frames, RealtimeProcessFacts& facts) {
    bool usable = timebase_.valid();
    if (pending_workers_ == 0) {
        facts.timed_collection = usable;
        facts.collect_ticks = 0;
        return;
    }
    std::uint64_t half_lap = lap_nanoseconds(frames, 2 * std::uint64_t{sample_rate_});
    // A negative configured budget is treated as zero, which would otherwise turn into a huge
    // unsigned wait.
    std::uint64_t budget = collect_budget_
                               ? static_cast<std::uint64_t>(std::max<std::int64_t>(collect_budget_->count(), 0))
                               : lap_nanoseconds(frames, 4 * std::uint64_t{sample_rate_});
    std::uint64_t start = usable ? backend_telemetry::CallbackClock::now_ticks() : 0;
    std::uint64_t elapsed_ticks = 0;
    auto collect = [&](worker_voice::WorkerVoice& voice) {
        std::uint64_t wait = 0;
        // Time spent on earlier workers is taken off the budget: after 2 ms of a 2.5 ms budget,
        // the next may wait 0.5 ms. With the budget spent, or without a usable clock, the wait is
        // zero but collection is still tried.
        if (usable) {
            std::uint64_t now = backend_telemetry::CallbackClock::now_ticks();
            elapsed_ticks = sat_sub(now, start);
            wait = std::min(sat_sub(budget, ticks_to_ns(elapsed_ticks, timebase_)), half_lap);
        }
        // Cleared even when no lap can be taken, so a status from an earlier callback is not
        // mistaken for this one's.
        voice.collection_status.reset();
        if (voice.can_take_lap()) {
            voice.collection_status = voice.collect(std::chrono::nanoseconds(
                static_cast<std::int64_t>(std::min<std::uint64_t>(wait, static_cast<std::uint64_t>(INT64_MAX)))));
        }
    };
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        if (auto* worker = std::get_if<WorkerSource>(&sources_[i]);
            worker != nullptr && source_states_[i] != SourceWorkState::Finished) {
            collect(*worker->voice);
        }
    }
    for (std::size_t r = 0; r < racks_.size(); ++r) {
        if (rack_states_[r] != SourceWorkState::Finished) {
            collect(racks_[r]->voice());
        }
    }
    if (usable) {
        facts.timed_collection = true;
        facts.collect_ticks = sat_sub(backend_telemetry::CallbackClock::now_ticks(), start);
    }
}

// Returns false if some active worker still had its previous lap outstanding; other outcomes don't
// affect the result.
bool RealtimeStemCore::publish_laps() {
    bool accepted = true;
    // For a voice that is not active, nothing is published and the stream cursor simply follows
    // the span. Whenever the stream cursor is about to move back, the floor is first raised to its
    // old place plus the delay: going from 1920 to 1440 with a delay of 64 lifts it to at least
    // 1984.
    auto publish = [&](worker_voice::WorkerVoice& voice, SourceWorkState& state, bool& drain, std::uint64_t& stream,
                       std::uint64_t span, std::uint64_t& floor, std::uint64_t delay) {
        if (state != SourceWorkState::Active) {
            if (stream > span) {
                floor = std::max(floor, sat_add(stream, delay));
            }
            stream = span;
            return;
        }
        voice.collection_status.reset();
        // A voice without a session counts as published, so its cursor and any drain request still
        // move on.
        worker_voice::PublishOutcome outcome =
            voice.session() != nullptr ? voice.session()->publish_lap() : worker_voice::PublishOutcome::Published;
        // Only a published lap moves the stream one lap past the span: from 960 with laps of 480,
        // to 1440. Otherwise it stays at 960.
        std::uint64_t next =
            outcome == worker_voice::PublishOutcome::Published ? sat_add(span, voice.lap_frames()) : span;
        if (stream > next) {
            floor = std::max(floor, sat_add(stream, delay));
        }
        stream = next;
        // While the previous lap is outstanding the drain request stays set and is tried again
        // next callback. Any other outcome turns it into Draining.
        if (outcome == worker_voice::PublishOutcome::PreviousOutstanding) {
            accepted = false;
        } else if (drain) {
            drain = false;
            state = SourceWorkState::Draining;
        }
    };
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        auto* worker = std::get_if<WorkerSource>(&sources_[i]);
        if (worker == nullptr) {
            continue;
        }
        // State and drain flag are copied to locals for the lambda to change by reference, so both
        // must be written back afterwards.
        SourceWorkState state = source_states_[i];
        bool drain = drain_requested_[i];
        publish(*worker->voice, state, drain, stream_cursor_[i], span_cursor_[i], event_floor_[i],
                alignment_delay(source_latencies_[i]));
        source_states_[i] = state;
        drain_requested_[i] = drain;
    }
    for (std::size_t r = 0; r < racks_.size(); ++r) {
        rack_worker::RackWorker& rack = *racks_[r];
        SourceWorkState state = rack_states_[r];
        bool drain = rack_drain_requested_[r];
        publish(rack.voice(), state, drain, rack.cursors.stream_cursor, rack.cursors.span_cursor,
                rack.cursors.event_floor, alignment_delay(rack.latency()));
        rack_states_[r] = state;
        rack_drain_requested_[r] = drain;
    }
    return accepted;
}

// Runs after the mix, so a source marked Draining by an earlier publish_laps has had its
// collection turn before it is retired.
void RealtimeStemCore::finish_drained() {
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        if (source_states_[i] != SourceWorkState::Draining) {
            continue;
        }
        source_states_[i] = SourceWorkState::Finished;
        drain_requested_[i] = false;
        count_down(pending_sources_);
        if (std::holds_alternative<WorkerSource>(sources_[i])) {
            count_down(pending_workers_);
        }
    }
    for (std::size_t r = 0; r < racks_.size(); ++r) {
        if (rack_states_[r] != SourceWorkState::Draining) {
            continue;
        }
        rack_states_[r] = SourceWorkState::Finished;
        rack_drain_requested_[r] = false;
        // A live rack is counted in all three totals, so all three must drop together.
        count_down(pending_racks_);
        count_down(pending_sources_);
        count_down(pending_workers_);
    }
}

// Workers and racks are only asked to drain here; their pending counts fall later, in
// finish_drained. Other live sources finish at once.
void RealtimeStemCore::detect_end() {
    std::uint64_t effective_end = effective_end_frame();
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        const PartSource& source = sources_[i];
        if (!is_live(source) || source_states_[i] != SourceWorkState::Active) {
            continue;
        }
        // A part without events has no last note to measure from, so it runs to the end of the
        // whole score.
        std::uint64_t end = events_[i].empty() ? effective_end : effective_source_audible_end_frame(i);
        const auto* worker = std::get_if<WorkerSource>(&source);
        if (worker != nullptr) {
            // A worker is asked one lap early, since its drain still needs a lap published and
            // collected. With an end at 48000 and laps of 480, the request comes from position
            // 47520. An end shorter than a lap gives zero.
            end = sat_sub(end, worker->voice->lap_frames());
        }
        if (position_ < end) {
            continue;
        }
        if (worker != nullptr) {
            drain_requested_[i] = true;
        } else {
            source_states_[i] = SourceWorkState::Finished;
            count_down(pending_sources_);
            if (std::holds_alternative<SoundFontSource>(source)) {
                // Its last notes ring out from here; whatever still hangs on it, or on its pedal, is let go.
                release_part_at(i, stream_cursor_[i], std::exchange(held_notes_[i], {}), channel_masks_[i]);
            }
        }
    }
    for (std::size_t r = 0; r < racks_.size(); ++r) {
        const rack_worker::RackWorker& rack = *racks_[r];
        // The rack's own end is used only if its last note carries a frame; otherwise the score's
        // end applies. The empty check must come first, as back() needs an element.
        bool timed = !rack.events().empty() && rack.events().notes().back().frame != realtime_events::kNoFrame;
        std::uint64_t end = timed ? rack_audible_end(rack) : effective_end;
        if (rack_states_[r] == SourceWorkState::Active && position_ >= sat_sub(end, rack.lap_frames())) {
            rack_drain_requested_[r] = true;
        }
    }
}

// Every refusal comes before the first change to the engine and hands the offered source back, so
// a failed swap leaves playback as it was. Success returns the displaced source to the caller.
// Parts that belong to a rack can't be swapped.
base::Result<PartSource, SourceSwapRefusal> RealtimeStemCore::try_swap_source(std::size_t part, PartSource source) {
    auto refuse = [&](std::optional<RackPrepareError> error) {
        return base::fail(SourceSwapRefusal{std::move(source), error});
    };
    if (part >= sources_.size() || rack_members_[part]) {
        return refuse(std::nullopt);
    }
    if (const auto* in_process = std::get_if<InProcessSource>(&source);
        in_process != nullptr && in_process->voice->output_channels != 2) {
        return refuse(std::nullopt);
    }
    // Read now because the source is moved into its slot further down.
    std::uint32_t latency = source_latency(source);
    // Finds the largest delay after the swap, counting the new latency in place of the old one.
    // Delays the racks have retained also count: replacing a latency of 256 by 64 leaves 256 if a
    // rack still retains it.
    std::uint64_t candidate = 0;
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        candidate = std::max<std::uint64_t>(candidate, i == part ? latency : source_latencies_[i]);
    }
    for (const auto& rack : racks_) {
        candidate = std::max({candidate, std::uint64_t{rack->latency()}, rack->cursors.retained_peer_delay});
    }
    // Each rack must make up the gap between its own latency and the common delay. With a delay of
    // 1024 and a latency of 256 it needs 768, which a horizon of 512 refuses.
    for (const auto& rack : racks_) {
        std::uint64_t needed = sat_sub(candidate, rack->latency());
        if (needed > rack->alignment_horizon()) {
            return refuse(RackPrepareError{rack_worker::RackPrepareErrorKind::AlignmentShiftTooLarge, rack->rack_id(),
                                           needed, rack->alignment_horizon()});
        }
    }

    // Must be taken before the part's latency and source are overwritten, as it describes the
    // outgoing voice.
    live_voice::PartClockHandover outgoing = outgoing_part_clock(part);
    source_latencies_[part] = latency;
    PartSource displaced = std::exchange(sources_[part], std::move(source));
    if (auto* worker = std::get_if<WorkerSource>(&displaced)) {
        worker->voice->handover = outgoing;
    }
    const PartSource& incoming = sources_[part];
    // A finished part was already taken off these totals when it finished, and counting it down
    // again would upset them. The tail count below is independent of that state.
    if (source_states_[part] != SourceWorkState::Finished) {
        if (is_live(displaced)) {
            count_down(pending_sources_);
        }
        if (std::holds_alternative<WorkerSource>(displaced)) {
            count_down(pending_workers_);
        }
    }
    if (is_live(incoming)) {
        count_up(pending_sources_);
    }
    if (std::holds_alternative<WorkerSource>(incoming)) {
        count_up(pending_workers_);
    }
    if (tail_cut(displaced)) {
        count_down(tail_sources_);
    }
    if (tail_cut(incoming)) {
        count_up(tail_sources_);
    }
    source_states_[part] = initial_source_work_state(incoming);
    drain_requested_[part] = false;

    std::uint64_t old_peer_delay = peer_delay_;
    peer_delay_ = candidate;
    // Retained delays only grow here, which is why a later swap can't choose a smaller one.
    for (auto& rack : racks_) {
        rack->cursors.retained_peer_delay = std::max(rack->cursors.retained_peer_delay, peer_delay_);
    }
    refresh_source_end_frames();
    adopt_part_clock(part);
    seed_part(part,
              transport::effective_transport_for_frame(clock_, tempo_.meters, tempo_.ticks_per_quarter, position_),
              was_playing_, position_command_at(position_));
    // Starts the part at the first event not before the current beat, so the new source isn't sent
    // those already passed.
    cursors_[part] = events_[part].count_below(clock_.beat_at_frame(position_));
    // The common delay affects every part, not just this one, so a change silences and rebases
    // them all, using the larger of the two delays.
    if (peer_delay_ != old_peer_delay) {
        panic_all_against(std::max(old_peer_delay, peer_delay_), true);
        rebase_all();
    }
    // The incoming source may be prerendered, in which case a tempo override has to go, and
    // playback may seek.
    enforce_score_tempo_for_pcm();
    // The frozen mark described the displaced source's audio and must not carry over to the new
    // one.
    set_frozen_effect(part, false);
    return displaced;
}

base::Result<std::unique_ptr<effect_graph::RealtimeEffectGraph>, EffectGraphRefusal>
RealtimeStemCore::install_effect_graph(std::unique_ptr<effect_graph::RealtimeEffectGraph> graph,
                                       std::span<const std::uint8_t> frozen_flags) {
    // Zero means no callback size is known yet, and the block check is then skipped. A refusal
    // returns the graph along with its reason.
    std::uint64_t lap = observed_lap_.frames();
    if (graph->sample_rate != sample_rate_ || graph->parts.size() != sources_.size() ||
        (lap != 0 && graph->max_block != lap)) {
        return base::fail(EffectGraphRefusal{"Effect graph geometry changed during preparation", std::move(graph)});
    }
    if (frozen_flags.size() != sources_.size()) {
        return base::fail(EffectGraphRefusal{"Frozen effect part count does not match graph", std::move(graph)});
    }
    graph->baked_parts.assign(frozen_flags.begin(), frozen_flags.end());
    // The previous graph, possibly null, goes to the caller instead of being destroyed here.
    return std::exchange(effect_graph_, std::move(graph));
}

// Without a graph, or for a part beyond its flags, this does nothing.
void RealtimeStemCore::set_frozen_effect(std::size_t part, bool frozen) {
    if (effect_graph_ && part < effect_graph_->baked_parts.size()) {
        effect_graph_->baked_parts[part] = frozen ? 1 : 0;
    }
}

// Leaves the engine with no graph, a state that process and set_frozen_effect both check for.
std::unique_ptr<effect_graph::RealtimeEffectGraph> RealtimeStemCore::take_effect_graph() {
    return std::move(effect_graph_);
}

void RealtimeStemCore::enforce_score_tempo_for_pcm() {
    if (!holds_prerendered_audio() || !clock_.tempo_override()) {
        return;
    }
    // Read before the override is dropped, because the same position means another beat
    // afterwards. At 48000 Hz, frame 96000 under an override of 60 bpm is beat 2; if the score
    // runs at 120 bpm, beat 2 lies at frame 48000.
    double beat = clock_.beat_at_frame(position_);
    clock_.drop_override(position_);
    rebase_all();
    forget_transport();
    click_reset();
    // Prerendered audio sits at the authored frames: after playing at another tempo, the beat in progress lies
    // elsewhere on them, so playback moves to where the score puts it.
    std::uint64_t authored = tempo::frames_from_float(clock_.authored().seconds_at_beat(std::max(beat, 0.0)) *
                                                      static_cast<double>(sample_rate_));
    // A beat that isn't finite has no place in the score, so the position is kept.
    if (std::isfinite(beat) && authored != position_) {
        seek_to(authored);
    }
}

}  // namespace quova_audio::realtime_stems
