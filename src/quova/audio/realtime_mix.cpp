// One device callback's audio: the block cut into chunks of at most the engine's block size, each part's score
// events delivered to its voice, every source rendered, racks and frozen racks played, the effect graph run, the
// clicks added, the master gain and the soft clip applied, and the position advanced, wrapping when looping.
#include <algorithm>
#include <cmath>

#include "quova/audio/mixdown.h"
#include "quova/audio/realtime_core_support.h"
#include "quova/audio/realtime_stems.h"

namespace quova_audio::realtime_stems {

using namespace support;

namespace {

/// The balance law of parts and frozen outputs: the centre keeps both sides whole.
std::pair<float, float> pan_factors(float pan) {
    // Panning only turns the far side down: 0.25 gives 0.75 left and 1 right, and -1 gives 1 left
    // and 0 right.
    return {pan > 0.0f ? 1.0f - pan : 1.0f, pan < 0.0f ? 1.0f + pan : 1.0f};
}

// A NaN sample fails the comparison and leaves the running peak as it was.
float larger_magnitude(float current, float sample) {
    float magnitude = std::fabs(sample);
    return magnitude > current ? magnitude : current;
}

// The stored peak only rises here, so it gathers the maximum over the chunks of a callback.
void raise_peak(std::pair<float, float>& pair, float left, float right) {
    if (!std::isnan(left)) {
        pair.first = std::max(pair.first, left);
    }
    if (!std::isnan(right)) {
        pair.second = std::max(pair.second, right);
    }
}

// A NoteOn with velocity 0 is excluded here and counted by is_note_off, so an event is never both.
bool is_note_on(const event_body::EventBody& body) {
    return body.kind == event_body::EventKind::NoteOn && body.data2 > 0;
}

bool is_note_off(const event_body::EventBody& body) {
    return body.kind == event_body::EventKind::NoteOff ||
           (body.kind == event_body::EventKind::NoteOn && body.data2 == 0);
}

/// The source frame of a loop position: the position `delay` frames earlier on a loop of `length` frames.
std::uint64_t looped_source_frame(std::uint64_t frame, std::uint64_t delay, std::uint64_t length) {
    // On a loop of 1000 frames, frame 100 with a delay of 300 gives 100 + 700 = 800. The length
    // must not be 0; callers pass at least 1. Comparing first keeps the unsigned subtraction from
    // wrapping.
    std::uint64_t at = frame % length;
    std::uint64_t back = delay % length;
    return at >= back ? at - back : at + (length - back);
}

}  // namespace

// Fills `frames` interleaved frames, chunk by chunk. Each pass settles the chunk length and
// position first, then tells the voices about transport changes, renders racks and parts, mixes,
// writes and moves on. `done` is the chunk's offset within the callback, while position_ is the
// place in the score, which can jump back at a loop.
void RealtimeStemCore::process_span(std::span<float> output, std::size_t frames, bool playing,
                                    std::span<std::pair<float, float>> part_peaks, float master_gain) {
    begin_span();
    std::size_t done = 0;
    while (done < frames) {
        // This may wrap position_, so it has to come before anything that reads the position.
        const std::size_t chunk = chunk_length(frames - done, playing);
        resume_cursors_at(done);
        follow_transport_edge(playing);
        stage_transport(chunk, playing);
        std::fill_n(master_left_.begin(), chunk, 0.0f);
        std::fill_n(master_right_.begin(), chunk, 0.0f);
        bool solo = any_solo();
        double beat0 = clock_.beat_at_frame(position_);
        // The exclusive end of the chunk in beats: events below it are due now, and one exactly on
        // it falls to the next chunk.
        double beat1 = clock_.beat_at_frame(sat_add(position_, chunk));
        bool dispatch = playing && end_beat_ > 0.0 && beat0 < end_beat_;
        // Racks are extracted here but mixed later, in mix_chunk, after the parts have reached the
        // master buffers.
        render_racks(done, chunk, solo, dispatch, beat1);
        for (std::size_t i = 0; i < sources_.size(); ++i) {
            render_part(i, done, chunk, dispatch, solo, beat1, playing, part_peaks);
        }
        mix_chunk(chunk, playing, solo, master_gain, part_peaks);
        write_output(output, done, chunk, master_gain);
        done += chunk;
        advance(chunk, playing);
        // With a block size of 0, `done` would never grow and the loop would not end.
        if (chunk == 0) {
            break;
        }
    }
}

// Remembers where each stream stands at the start of the callback, so that resume_cursors_at can
// place later chunks relative to it. A rack's pending panic is taken out as it is read, so it is
// carried out once.
void RealtimeStemCore::begin_span() {
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        span_cursor_[i] = stream_cursor_[i];
    }
    for (auto& rack : racks_) {
        rack->cursors.span_cursor = rack->cursors.stream_cursor;
        if (auto stamp = std::exchange(rack->cursors.pending_panic, std::nullopt)) {
            rack->panic(*stamp);
        }
    }
}

// While looping, a chunk may not cross the loop end, as the whole chunk is rendered from one
// position. With the end at 1000, the position at 900 and a block size of 512, the chunk is 100
// frames.
std::size_t RealtimeStemCore::chunk_length(std::size_t left, bool playing) {
    std::size_t chunk = std::min(max_block_, left);
    if (playing && mix_.looping) {
        std::uint64_t end = effective_end_frame();
        if (end > 0) {
            if (position_ >= end) {
                // A position at or past the end is wrapped before measuring, and the end is read
                // again afterwards, not assumed unchanged.
                loop_wrap();
                end = effective_end_frame();
            }
            if (end > position_) {
                chunk = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, end - position_));
            }
        }
    }
    return chunk;
}

// Active workers and racks get their cursor back as callback start plus `done`, whatever moved it
// in between, because their windows are also addressed by `done`. Soundfont and in-process cursors
// are left to run on.
void RealtimeStemCore::resume_cursors_at(std::size_t done) {
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        if (std::holds_alternative<WorkerSource>(sources_[i]) && source_states_[i] == SourceWorkState::Active) {
            stream_cursor_[i] = sat_add(span_cursor_[i], done);
        }
    }
    for (std::size_t r = 0; r < racks_.size(); ++r) {
        if (rack_states_[r] == SourceWorkState::Active) {
            racks_[r]->cursors.stream_cursor = sat_add(racks_[r]->cursors.span_cursor, done);
        }
    }
}

// Acts only when `playing` differs from the previous chunk. Stopping sends the panic, and starting
// rebases, before the voices hear of the new transport state; was_playing_ must change last
// because the tests compare against it.
void RealtimeStemCore::follow_transport_edge(bool playing) {
    if (was_playing_ && !playing) {
        panic_all_against(peer_delay_, false);
    }
    if (playing && !was_playing_) {
        rebase_all();
    }
    if (playing != was_playing_) {
        send_to_voices(rt::command::Transport{0, playing});
    }
    was_playing_ = playing;
}

void RealtimeStemCore::render_racks(std::size_t done, std::size_t chunk, bool solo, bool dispatch, double beat1) {
    for (std::size_t r = 0; r < racks_.size(); ++r) {
        if (rack_states_[r] == SourceWorkState::Finished) {
            continue;
        }
        rack_worker::RackWorker& rack = *racks_[r];
        if (rack_states_[r] == SourceWorkState::Active) {
            // The gate and the due beats work from the same stream frame, the gate first, so the
            // beats are sent under the current mute and solo state.
            std::uint64_t rack_frame = sat_add(rack.cursors.stream_cursor, alignment_delay(rack.latency()));
            rack.update_midi_gate(mix_, solo, rack_frame);
            if (dispatch) {
                rack.send_due_beats(clock_, position_, rack_frame, chunk, beat1);
            }
        }
        // Draining racks are still extracted, as their last lap is in flight, but they get no new
        // beats and their cursor stays put.
        rack.extract_window(done, chunk);
        if (rack_states_[r] == SourceWorkState::Active) {
            rack.cursors.stream_cursor = sat_add(rack.cursors.stream_cursor, chunk);
        }
    }
}

// Adds racks, frozen racks and clicks to the parts already in the master buffers. With an effect
// graph they gather on a separate bus, since parts have been delayed by their own chains and the
// bus must be aligned before joining them; without one they go straight to the master.
void RealtimeStemCore::mix_chunk(std::size_t chunk, bool playing, bool solo, float master_gain,
                                 std::span<std::pair<float, float>> part_peaks) {
    std::span<float> dest_left = effect_graph_ ? std::span<float>(rack_bus_left_) : std::span<float>(master_left_);
    std::span<float> dest_right = effect_graph_ ? std::span<float>(rack_bus_right_) : std::span<float>(master_right_);
    dest_left = dest_left.first(chunk);
    dest_right = dest_right.first(chunk);
    if (effect_graph_) {
        std::fill_n(rack_bus_left_.begin(), chunk, 0.0f);
        std::fill_n(rack_bus_right_.begin(), chunk, 0.0f);
    }
    for (std::size_t r = 0; r < racks_.size(); ++r) {
        // A finished rack extracted nothing this window; mixing it would repeat its last one.
        if (rack_states_[r] != SourceWorkState::Finished) {
            racks_[r]->mix_window(chunk, mix_, solo, dest_left, dest_right, part_peaks);
        }
    }
    // Frozen racks are recordings read at the score position, so they sound only while the
    // transport runs.
    if (playing) {
        mix_frozen_racks(chunk, solo, dest_left, dest_right, part_peaks);
    }
    // Folds the bus into the master and leaves it zeroed, so what follows on the bus is clicks
    // alone.
    if (effect_graph_) {
        run_master_chain(chunk, playing, master_gain);
    }
    if (click_plan_) {
        click_.mix_planar_stereo(click_plan_->clicks(), clock_, position_, playing, dest_left, dest_right);
    } else if (!playing) {
        click_reset();
    }
    if (effect_graph_) {
        // Clicks pass the master gain but not the master chain.
        for (std::size_t j = 0; j < chunk; ++j) {
            master_left_[j] += master_gain * rack_bus_left_[j];
            master_right_[j] += master_gain * rack_bus_right_[j];
        }
    }
}

void RealtimeStemCore::write_output(std::span<float> output, std::size_t done, std::size_t chunk,
                                    float master_gain) const {
    // With a graph, run_master_chain and the click step have already applied the master gain;
    // applying it again would square it.
    float gain = effect_graph_ ? 1.0f : master_gain;
    for (std::size_t j = 0; j < chunk; ++j) {
        float left = mixdown::soft_clip(gain * master_left_[j]);
        float right = mixdown::soft_clip(gain * master_right_[j]);
        // Output is interleaved: with two channels, frame 128 starts at sample 256. Channel 0
        // takes the left side and each further channel the right.
        float* frame = output.data() + (done + j) * channels_;
        frame[0] = left;
        for (std::size_t c = 1; c < channels_; ++c) {
            frame[c] = right;
        }
    }
}

void RealtimeStemCore::advance(std::size_t chunk, bool playing) {
    if (!playing) {
        return;
    }
    std::uint64_t end = effective_end_frame();
    // Nothing to play: the position is held at the start.
    if (end == 0) {
        position_ = 0;
        return;
    }
    std::uint64_t next = sat_add(position_, chunk);
    // chunk_length cuts chunks at the loop end, so `next` normally lands exactly on it when the
    // wrap is due.
    if (mix_.looping && next >= end) {
        loop_wrap();
    } else if (mix_.looping) {
        position_ = next;
    } else {
        // Without looping the position stops at the end: from 900 with a chunk of 512 and an end
        // of 1000, it becomes 1000.
        position_ = std::min(next, end);
    }
}

// Sends the voices the tempo and meter changes that fall in this chunk. While stopped it does so
// only if the last sent values are unusable, so voices have a tempo and meter before playback
// starts.
void RealtimeStemCore::stage_transport(std::size_t chunk, bool playing) {
    const transport::LastSentTransport& last = last_transport_;
    bool unknown = !last.tempo_known || !std::isfinite(std::bit_cast<double>(last.tempo_bits)) || last.numerator < 1 ||
                   last.denominator < 1;
    if (!playing && !unknown) {
        return;
    }
    staged_count_ = 0;
    bool overflow = false;
    transport::for_each_effective_transport_command(clock_, tempo_.meters, tempo_.ticks_per_quarter, position_, chunk,
                                                    last_transport_, staged_transport_, staged_count_, overflow);
    // The commands that were staged are still sent below.
    if (overflow) {
        forget_transport();
    }
    for (std::size_t k = 0; k < staged_count_; ++k) {
        const transport::TransportCommand& staged = staged_transport_[k];
        if (staged.kind == transport::TransportCommand::Kind::Tempo) {
            send_to_voices(rt::command::Tempo{staged.offset, staged.bpm});
        } else {
            send_to_voices(rt::command::TimeSignature{staged.offset, staged.numerator, staged.denominator});
        }
    }
    // Uses the flag taken before staging, because `last` refers to last_transport_, which the
    // staging call also receives.
    if (unknown) {
        transport::MusicalPosition at = position_command_at(position_);
        send_to_voices(rt::command::MusicalPosition{0, at.quarter_notes, at.bar_start_quarter_notes});
    }
}

// One solo anywhere, on a part, a rack return or a frozen return, affects what is audible among
// all three, so each is searched.
bool RealtimeStemCore::any_solo() const {
    if (std::ranges::find(mix_.soloed, true) != mix_.soloed.end()) {
        return true;
    }
    for (const auto& rack : racks_) {
        for (const rack_worker::PreparedOutputRoute& route : rack->routes()) {
            const auto* ret = std::get_if<rack_worker::RackReturnDestination>(&route.destination);
            if (ret != nullptr && ret->solo) {
                return true;
            }
        }
    }
    for (const frozen_rack::FrozenRackArtifactSet& set : frozen_racks_) {
        for (const frozen_rack::FrozenRackOutput& output : set.outputs()) {
            const auto* ret = std::get_if<frozen_rack::FrozenReturnDestination>(&output.destination);
            if (ret != nullptr && ret->solo) {
                return true;
            }
        }
    }
    return false;
}

// A finished soundfont part keeps rendering while its voice still sounds, so releases are not cut
// off.
bool RealtimeStemCore::rings_out(std::size_t part) const {
    const auto* soundfont = std::get_if<SoundFontSource>(&sources_[part]);
    return soundfont != nullptr && source_states_[part] == SourceWorkState::Finished && soundfont->voice->sounding();
}

// Renders one part, runs its effects, then adds it to the master with gain and pan. Whether a part
// is audible is settled early but mostly applied at the end, so voices and effects keep running
// through a mute and return in step.
void RealtimeStemCore::render_part(std::size_t i, std::size_t done, std::size_t chunk, bool dispatch, bool solo,
                                   double beat1, bool playing, std::span<std::pair<float, float>> part_peaks) {
    PartSource& source = sources_[i];
    bool live = is_live(source);
    bool finished = source_states_[i] == SourceWorkState::Finished && !rings_out(i);
    // With a graph the part goes on with silent input, so its effects are still processed after
    // the source has finished.
    if (live && finished && !effect_graph_) {
        return;
    }
    // Mute wins over solo: a part that is both is silent.
    bool audible = mix_.gains[i] > 0.0f && !mix_.muted[i] && (!solo || mix_.soloed[i]);
    bool part_dispatch = dispatch && source_states_[i] == SourceWorkState::Active;
    std::span<float> left = std::span<float>(part_left_[i]).first(chunk);
    std::span<float> right = std::span<float>(part_right_[i]).first(chunk);
    // The graph reads these buffers even if no source writes to them, so old audio must be
    // cleared.
    if (effect_graph_) {
        std::ranges::fill(left, 0.0f);
        std::ranges::fill(right, 0.0f);
    }
    bool mixed = true;
    if (!(live && finished)) {
        if (auto* soundfont = std::get_if<SoundFontSource>(&source)) {
            if (part_dispatch) {
                dispatch_events(i, chunk, beat1);
            }
            // Runs even for a muted part, so the voice stays level with the cursor raised below.
            soundfont->voice->render_scheduled(stream_cursor_[i], left, right);
            stream_cursor_[i] = sat_add(stream_cursor_[i], chunk);
        } else if (auto* in_process = std::get_if<InProcessSource>(&source)) {
            if (part_dispatch) {
                dispatch_events(i, chunk, beat1);
            }
            std::array<std::span<float>, 2> planar{left, right};
            std::size_t rendered = in_process->voice->session->process(planar, chunk);
            stream_cursor_[i] = sat_add(stream_cursor_[i], chunk);
            // If nothing was rendered, the buffers may hold old audio. They are mixed only when a
            // graph exists, since they were zeroed for it above.
            mixed = rendered > 0 || effect_graph_ != nullptr;
        } else if (auto* worker = std::get_if<WorkerSource>(&source)) {
            if (part_dispatch) {
                dispatch_events(i, chunk, beat1);
            }
            // An inaudible worker's window is left unread when there is no graph, yet its events
            // were still dispatched above.
            if (effect_graph_ || audible) {
                std::ranges::fill(left, 0.0f);
                std::ranges::fill(right, 0.0f);
                worker->voice->consume_window(done, left, right, chunk);
            }
            if (source_states_[i] == SourceWorkState::Active) {
                stream_cursor_[i] = sat_add(stream_cursor_[i], chunk);
            }
        } else if (const auto* pcm = std::get_if<PcmSource>(&source)) {
            // PCM is read by position and keeps no state here, so skipping an inaudible part loses
            // nothing.
            if (effect_graph_ || audible) {
                fill_pcm(pcm->pcm.samples(), channels_, pcm->pcm.frames(channels_), left, right, chunk, playing);
            }
        } else {
            // A silent part's buffers hold whatever its earlier source left there: without a graph to zero them,
            // it is not mixed at all.
            mixed = effect_graph_ != nullptr;
        }
    }
    if (effect_graph_) {
        // Comes before the audibility test and the gain, so effects hear the part at full level
        // whatever its fader or mute.
        effect_graph_->process_part(i, left, right, position_, peer_delay_, clock_, tempo_, playing);
    }
    if (!audible || !mixed) {
        return;
    }
    float gain = mix_.gains[i];
    auto [left_factor, right_factor] = pan_factors(mix_.pans[i]);
    float peak_left = 0.0f;
    float peak_right = 0.0f;
    for (std::size_t j = 0; j < chunk; ++j) {
        // With gain 0.5 and pan 0.25, the left side is scaled by 0.375 and the right by 0.5. Peaks
        // are taken after this scaling.
        float l = left_factor * (gain * left[j]);
        float r = right_factor * (gain * right[j]);
        master_left_[j] += l;
        master_right_[j] += r;
        peak_left = larger_magnitude(peak_left, l);
        peak_right = larger_magnitude(peak_right, r);
    }
    if (i < part_peaks.size()) {
        raise_peak(part_peaks[i], peak_left, peak_right);
    }
}

// Sends the part's events due before beat1 to its voice, stamped on the voice's own stream
// timeline and not in score frames. It also tracks which notes are held, and keeps stamps from
// falling below the part's event floor.
void RealtimeStemCore::dispatch_events(std::size_t i, std::size_t chunk, double beat1) {
    std::span<const FramedNote> notes = events_[i].notes();
    // A cursor beyond the list gives an empty window instead of an invalid subspan.
    std::size_t start = std::min(cursors_[i], notes.size());
    std::span<const FramedNote> pending = notes.subspan(start);
    auto window_end = std::ranges::partition_point(pending, [&](const FramedNote& n) { return n.beat < beat1; });
    std::span<const FramedNote> window(pending.begin(), window_end);
    // Moves past the window before delivery, so an event the voice refuses is not tried again in
    // the next chunk.
    cursors_[i] = start + window.size();

    PartSource& source = sources_[i];
    auto* soundfont = std::get_if<SoundFontSource>(&source);
    const rt::RealtimeHandle* handle = handle_of(source);
    double beat_now = clock_.beat_at_frame(position_);
    std::uint64_t delay = alignment_delay(source_latencies_[i]);
    std::uint64_t floor = event_floor_[i];
    note_map::NoteMap& deferred = deferred_notes_[i];
    for (const FramedNote& note : window) {
        std::uint64_t offset = 0;
        // An event whose beat has already passed, or is not finite, keeps offset 0 and goes out at
        // the chunk's start.
        if (std::isfinite(note.beat) && note.beat >= beat_now) {
            if (auto frame = clock_.frame_for_future_beat(note.beat)) {
                // From position 1000 with a chunk of 256, a note at frame 1100 gets offset 100.
                // One computed at 1300 is held to 255, the last frame of the chunk.
                offset = std::min<std::uint64_t>(sat_sub(*frame, position_), chunk > 0 ? chunk - 1 : 0);
            }
        }
        // With the cursor at 5000, a delay of 64 and an offset of 100, the stamp is 5164.
        std::uint64_t stamp = sat_add(sat_add(stream_cursor_[i], delay), offset);
        const event_body::EventBody& body = note.body;
        std::uint8_t channel = body.channel & 15;
        std::uint8_t key = body.data1 & 127;
        if (is_note_on(body)) {
            // A note-on moved up to the floor is remembered, because its note-off may also lie
            // below the floor. With a floor of 5000, an on at 4990 goes to 5000 and its off at
            // 4995 goes to 5001, so the note does not start and end on one frame.
            if (stamp < floor) {
                stamp = floor;
                deferred.set(channel, key);
            }
        } else if (is_note_off(body)) {
            if (deferred.test(channel, key)) {
                deferred.clear(channel, key);
                stamp = std::max(stamp, sat_add(floor, 1));
            } else {
                // The note-on was not moved, so the floor itself is early enough for its release.
                stamp = std::max(stamp, floor);
            }
        } else {
            stamp = std::max(stamp, floor);
        }
        bool delivered = true;
        if (soundfont != nullptr) {
            delivered = soundfont->voice->enqueue({body, stamp});
        } else if (handle != nullptr) {
            if (auto command = event_command(body, stamp)) {
                (void)handle->send(*command);
            }
        }
        // A soundfont voice that refuses an event leaves the held notes as they were: a refused
        // note-on is not marked, and a refused note-off does not clear its note.
        if (!delivered) {
            continue;
        }
        if (is_note_on(body)) {
            held_notes_[i].set(channel, key);
        } else if (is_note_off(body)) {
            held_notes_[i].clear(channel, key);
        }
    }
}

// Copies one chunk of interleaved PCM into the planar buffers, read peer_delay_ frames behind the
// position. Each frame is written, with zeros where there is no material, so old contents cannot
// leak through.
void RealtimeStemCore::fill_pcm(std::span<const float> samples, std::size_t source_channels,
                                std::uint64_t source_frames, std::span<float> left, std::span<float> right,
                                std::size_t chunk, bool playing) const {
    std::uint64_t timeline = timeline_frames_;
    // A loop wraps at the effective end, which effect tails may place beyond the material: past the material the
    // part is silent rather than replaying its opening.
    std::uint64_t loop_length = mix_.looping ? std::max<std::uint64_t>(effective_end_frame(), 1) : timeline;
    for (std::size_t j = 0; j < chunk; ++j) {
        float l = 0.0f;
        float r = 0.0f;
        if (playing && timeline > 0) {
            std::uint64_t frame = sat_add(position_, j);
            std::optional<std::uint64_t> s;
            if (mix_.looping) {
                std::uint64_t looped = looped_source_frame(frame, peer_delay_, loop_length);
                // With a loop of 1200 frames, 1000 of material and a delay of 100, position 50
                // maps to 1150, which lies in the tail and stays silent.
                if (looped < timeline) {
                    s = looped;
                }
            } else if (position_ < timeline && frame >= peer_delay_ && frame - peer_delay_ < timeline) {
                // Without a loop, the first peer_delay_ frames are silent; with a delay of 100,
                // frame 250 reads source frame 150.
                s = frame - peer_delay_;
            }
            // The recording may be shorter than the timeline, so its own length is checked before
            // indexing.
            if (s && *s < source_frames) {
                std::size_t at = static_cast<std::size_t>(*s) * source_channels;
                l = samples[at];
                // A mono source feeds both sides.
                r = source_channels >= 2 ? samples[at + 1] : l;
            }
        }
        left[j] = l;
        right[j] = r;
    }
}

// Adds pre-rendered rack outputs using the same position mapping as fill_pcm. An output follows
// either its own return settings or the mixer settings of the part it belongs to, and its peak
// goes to the matching place.
void RealtimeStemCore::mix_frozen_racks(std::size_t chunk, bool solo, std::span<float> dest_left,
                                        std::span<float> dest_right, std::span<std::pair<float, float>> part_peaks) {
    std::uint64_t timeline = timeline_frames_;
    if (chunk == 0 || timeline == 0) {
        return;
    }
    std::uint64_t loop_length = mix_.looping ? std::max<std::uint64_t>(effective_end_frame(), 1) : timeline;
    for (frozen_rack::FrozenRackArtifactSet& set : frozen_racks_) {
        // When members share an output, soloing one of them must keep the shared returns audible,
        // though the returns themselves are not soloed.
        bool rack_solo = set.shared_output() && std::ranges::any_of(set.members(), [&](std::size_t part) {
                             return part < mix_.soloed.size() && mix_.soloed[part];
                         });
        std::span<const std::size_t> slots = set.return_slots();
        for (std::size_t o = 0; o < set.outputs().size(); ++o) {
            const frozen_rack::FrozenRackOutput& output = set.outputs()[o];
            float gain = 1.0f;
            float pan = 0.0f;
            bool audible = false;
            std::optional<std::size_t> part;
            if (const auto* ret = std::get_if<frozen_rack::FrozenReturnDestination>(&output.destination)) {
                gain = ret->gain;
                pan = ret->pan;
                audible = gain > 0.0f && !ret->mute && (ret->solo || !solo || rack_solo);
            } else {
                std::size_t p = std::get<frozen_rack::FrozenPartDestination>(output.destination).part;
                // An output naming a part outside the mixer's lists is skipped, since each list is
                // indexed below.
                if (p >= mix_.gains.size() || p >= mix_.pans.size() || p >= mix_.muted.size() ||
                    p >= mix_.soloed.size()) {
                    continue;
                }
                part = p;
                gain = mix_.gains[p];
                pan = mix_.pans[p];
                audible = gain > 0.0f && !mix_.muted[p] && (!solo || mix_.soloed[p]);
            }
            if (!audible) {
                continue;
            }
            std::span<const float> samples = output.pcm.samples();
            std::size_t set_channels = set.channels();
            std::uint64_t length = set.frames();
            auto [left_factor, right_factor] = pan_factors(pan);
            float peak_left = 0.0f;
            float peak_right = 0.0f;
            for (std::size_t j = 0; j < chunk; ++j) {
                std::uint64_t frame = sat_add(position_, j);
                std::optional<std::uint64_t> s;
                if (mix_.looping) {
                    std::uint64_t looped = looped_source_frame(frame, peer_delay_, loop_length);
                    // The sample must lie within both the timeline and the recording, as either
                    // may be the shorter.
                    if (looped < timeline && looped < length) {
                        s = looped;
                    }
                } else if (position_ < timeline && frame >= peer_delay_ &&
                           frame - peer_delay_ < std::min(timeline, length)) {
                    s = frame - peer_delay_;
                }
                if (!s) {
                    continue;
                }
                std::size_t at = static_cast<std::size_t>(*s) * set_channels;
                float l_sample = samples[at];
                float r_sample = set_channels >= 2 ? samples[at + 1] : l_sample;
                float l = l_sample * gain * left_factor;
                float r = r_sample * gain * right_factor;
                dest_left[j] += l;
                dest_right[j] += r;
                peak_left = larger_magnitude(peak_left, l);
                peak_right = larger_magnitude(peak_right, r);
            }
            if (part) {
                // The caller may pass fewer peak slots than there are parts.
                if (*part < part_peaks.size()) {
                    raise_peak(part_peaks[*part], peak_left, peak_right);
                }
            } else if (slots[o] < set.returns().size()) {
                frozen_rack::FrozenReturnPeak& peak = set.returns()[slots[o]];
                peak.left = std::max(peak.left, peak_left);
                peak.right = std::max(peak.right, peak_right);
            }
        }
    }
}

// Aligns the bus, adds it to the parts, applies the master gain and then runs the master effects,
// which therefore see the signal after the gain.
void RealtimeStemCore::run_master_chain(std::size_t chunk, bool playing, float master_gain) {
    effect_graph::RealtimeEffectGraph& graph = *effect_graph_;
    // What joins the master bus without a part chain is held back as long as the slowest chain.
    graph.master_alignment.process(std::span<float>(rack_bus_left_).first(chunk),
                                   std::span<float>(rack_bus_right_).first(chunk));
    for (std::size_t j = 0; j < chunk; ++j) {
        master_left_[j] += rack_bus_left_[j];
        master_right_[j] += rack_bus_right_[j];
        master_left_[j] *= master_gain;
        master_right_[j] *= master_gain;
    }
    // Tells each processor how far its input lags behind the position. With a peer delay of 100, a
    // slowest part chain of 64 and a first processor of latency 32, the first gets 164 and the
    // second 196.
    std::uint64_t offset = sat_add(peer_delay_, graph.max_part_latency);
    std::span<float> left = std::span<float>(master_left_).first(chunk);
    std::span<float> right = std::span<float>(master_right_).first(chunk);
    for (effect_graph::EffectProcessor& processor : graph.master) {
        processor.process(left, right, position_, offset, clock_, tempo_, playing, *graph.health);
        offset = sat_add(offset, processor.latency());
    }
    // mix_chunk adds this bus to the master once more after the clicks; racks left in it would be
    // heard twice.
    std::fill_n(rack_bus_left_.begin(), chunk, 0.0f);
    std::fill_n(rack_bus_right_.begin(), chunk, 0.0f);
}

}  // namespace quova_audio::realtime_stems
