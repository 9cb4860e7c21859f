// Building the real-time engine, the clock a part's voice carries between engines, and taking an engine apart.
#include "quova/audio/realtime_stems.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <fmt/format.h>

#include "quova/audio/realtime_core_support.h"

namespace quova_audio::realtime_stems {

namespace {

using namespace support;

/// Every engine of the process is numbered, the first 1.
std::atomic<std::uint64_t> realtime_core_seq{0};

std::string geometry_error(const char* text) {
    return fmt::format("invalid realtime geometry: {}", text);
}

// Divides instead of multiplying, so the test itself cannot overflow. It accepts products below
// 2^61: with b at 2^60 the quotient is 1, so a may be 1 but not 2. A zero b passes and avoids the
// division.
bool product_representable(std::size_t a, std::size_t b) {
    constexpr std::size_t kLimit = std::size_t{1} << 61;
    return b == 0 || a <= (kLimit - 1) / b;
}

// One bit per MIDI channel the part uses: notes on channels 0 and 9 give 0x0201. A part with no
// such events gets channel 0, so the mask is never empty. outgoing_part_clock uses it to choose
// where pedals must be lifted.
std::uint16_t part_channel_mask(const FramedPartEvents& events) {
    std::uint16_t mask = 0;
    for (const FramedNote& note : events.notes()) {
        // Every kind up to pitch bend marks its channel; program changes and note expressions do not.
        if (note.body.kind <= event_body::EventKind::PitchBend) {
            mask |= static_cast<std::uint16_t>(1u << (note.body.channel & 15));
        }
    }
    return mask == 0 ? 1 : mask;
}

// Only an in-process voice states its own channel count; the other kinds are taken as stereo.
std::size_t drained_channels(const PartSource& source) {
    const auto* in_process = std::get_if<InProcessSource>(&source);
    return in_process != nullptr ? in_process->voice->output_channels : 2;
}

/// Every scratch size must be representable, and every part needs its events and a stereo source.
std::optional<std::string> core_shape_refusal(const std::vector<PartSource>& sources,
                                              const std::vector<FramedPartEvents>& events,
                                              const RealtimeCoreConfig& config) {
    if (config.max_block == 0) {
        return geometry_error("max_block must be positive");
    }
    if (config.channels == 0) {
        return geometry_error("channels must be positive");
    }
    if (config.sample_rate == 0) {
        return geometry_error("sample_rate must be positive");
    }
    // The limit on parts is tested before 2 * parts + 4 is formed, so that sum cannot wrap. It
    // counts the block buffers in allocate_part_state: a left and right per part, plus the rack
    // bus pair and the master pair. Two parts need 8 buffers, or 4096 samples at a block of 512.
    const std::size_t parts = sources.size();
    if (!product_representable(config.max_block, config.channels) || parts > (std::size_t{1} << 60) ||
        !product_representable(config.max_block, 2 * parts + 4)) {
        return geometry_error("max_block/channel scratch size is not representable");
    }
    // Later loops use one index for both lists, so their lengths must match.
    if (sources.size() != events.size()) {
        return fmt::format("{} sources for {} parts", sources.size(), events.size());
    }
    return std::nullopt;
}

std::optional<std::string> non_stereo_refusal(const std::vector<PartSource>& sources) {
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (std::size_t drained = drained_channels(sources[i]); drained != 2) {
            return fmt::format("voice {} drains {} channels; the realtime core requires stereo", i, drained);
        }
    }
    return std::nullopt;
}

/// Which parts the racks (sorted by id) play: each rack once, prepared for the core's block, naming parts that
/// exist, belong to no other rack and have a silent standalone source.
base::Result<std::vector<bool>, std::string> rack_membership(
    const std::vector<std::unique_ptr<rack_worker::RackWorker>>& racks, const std::vector<PartSource>& sources,
    const RealtimeCoreConfig& config) {
    const std::size_t parts = sources.size();
    std::vector<bool> members(parts, false);
    for (std::size_t r = 0; r < racks.size(); ++r) {
        const rack_worker::RackWorker& rack = *racks[r];
        // Comparing neighbours finds duplicates only because the caller has sorted the racks by
        // id.
        if (r > 0 && racks[r - 1]->rack_id() == rack.rack_id()) {
            return base::fail(fmt::format("duplicate realtime rack id {}", rack.rack_id()));
        }
        if (rack.subchunk_frames() != config.max_block) {
            return base::fail(fmt::format("rack {} prepared for {}-frame subchunks; core requires {}", rack.rack_id(),
                                          rack.subchunk_frames(), config.max_block));
        }
        for (std::size_t part : rack.members()) {
            if (part >= parts) {
                return base::fail(fmt::format("rack {} names missing part {}", rack.rack_id(), part));
            }
            // Flags are set as members are read, so this also catches a part listed twice within
            // one rack.
            if (members[part]) {
                return base::fail(fmt::format("part {} belongs to more than one realtime rack", part));
            }
            if (!std::holds_alternative<SilentSource>(sources[part])) {
                return base::fail(fmt::format("rack member part {} must have a silent standalone source", part));
            }
            members[part] = true;
        }
    }
    return members;
}

}  // namespace

// Live sources are those with a voice that renders. The rest, such as silent ones, start as
// finished and are not counted as pending.
bool is_live(const PartSource& source) {
    return std::holds_alternative<SoundFontSource>(source) || std::holds_alternative<InProcessSource>(source) ||
           std::holds_alternative<WorkerSource>(source);
}

// Only in-process and worker voices report a latency; a SoundFont or silent source counts as zero.
std::uint32_t source_latency(const PartSource& source) {
    if (const auto* in_process = std::get_if<InProcessSource>(&source)) {
        return in_process->voice->latency;
    }
    if (const auto* worker = std::get_if<WorkerSource>(&source)) {
        return worker->voice->latency();
    }
    return 0;
}

SourceWorkState initial_source_work_state(const PartSource& source) {
    return is_live(source) ? SourceWorkState::Active : SourceWorkState::Finished;
}

// Takes the highest of the part latencies, the rack latencies and the delays racks have retained.
// Parts at 0 and 256 with a rack of latency 128 that retained 1024 give 1024. Counting the
// retained value keeps the delay from falling while that rack stays.
std::uint64_t retained_rack_peer_delay(std::span<const std::uint32_t> part_latencies,
                                       std::span<const std::unique_ptr<rack_worker::RackWorker>> racks) {
    std::uint64_t delay = 0;
    for (std::uint32_t latency : part_latencies) {
        delay = std::max<std::uint64_t>(delay, latency);
    }
    for (const auto& rack : racks) {
        delay = std::max({delay, std::uint64_t{rack->latency()}, rack->cursors.retained_peer_delay});
    }
    return delay;
}

// Reports the first rack that cannot be held back far enough to line up with the peer delay. A
// rack of latency 100 under a delay of 600 needs a horizon of at least 500.
std::optional<RackPrepareError> rack_alignment_horizon_error(
    std::span<const std::unique_ptr<rack_worker::RackWorker>> racks, std::uint64_t peer_delay) {
    for (const auto& rack : racks) {
        std::uint64_t needed = sat_sub(peer_delay, rack->latency());
        if (rack->alignment_horizon() < needed) {
            return RackPrepareError{rack_worker::RackPrepareErrorKind::AlignmentShiftTooLarge, rack->rack_id(), needed,
                                    rack->alignment_horizon()};
        }
    }
    return std::nullopt;
}

// Sets up only what follows from the configuration. Sources, events, racks, counters and buffers
// are filled in by create_with_racks, so an engine straight from here is not ready to play.
RealtimeStemCore::RealtimeStemCore(RealtimeCoreConfig config, effective_clock::AuthoredTempoMap authored,
                                   tempo::BeatClock beat_clock)
    : clock_(std::move(authored), config.sample_rate),
      beat_clock_(std::move(beat_clock)),
      tempo_(std::move(config.tempo)),
      channels_(config.channels),
      max_block_(config.max_block),
      sample_rate_(config.sample_rate),
      collect_budget_(config.collect_budget),
      mix_(0),
      click_(config.sample_rate),
      min_timeline_frames_(config.min_timeline_frames) {}

RealtimeStemCore::~RealtimeStemCore() = default;

base::Result<std::unique_ptr<RealtimeStemCore>, std::string> RealtimeStemCore::create(
    std::vector<PartSource> sources, std::vector<FramedPartEvents> events, RealtimeCoreConfig config) {
    return create_with_racks(std::move(sources), std::move(events), std::move(config), {});
}

// Takes ownership of everything passed in. On failure the sources and racks are destroyed and the
// caller gets only the message, unlike installing on a running engine, where the prepared rack
// comes back.
base::Result<std::unique_ptr<RealtimeStemCore>, std::string> RealtimeStemCore::create_with_racks(
    std::vector<PartSource> sources, std::vector<FramedPartEvents> events, RealtimeCoreConfig config,
    std::vector<std::unique_ptr<rack_worker::RackWorker>> racks) {
    // Geometry first: every scratch size must be representable.
    if (auto refused = core_shape_refusal(sources, events, config)) {
        return base::fail(std::move(*refused));
    }
    // Both the duplicate check in rack_membership and the later binary searches by id need this
    // order.
    std::ranges::stable_sort(racks, {}, [](const auto& rack) { return rack->rack_id(); });
    if (auto refused = non_stereo_refusal(sources)) {
        return base::fail(std::move(*refused));
    }
    // Worked out while sources and racks are still local; both are moved into the engine below.
    std::vector<bool> members = TRY(rack_membership(racks, sources, config));
    const std::size_t parts = sources.size();

    // Values below 1 are raised to 1, so neither clock is built with a zero resolution.
    double ticks_per_quarter = std::max<double>(config.tempo.ticks_per_quarter, 1.0);
    auto authored = effective_clock::AuthoredTempoMap::from_tempo_map(config.tempo.tempos, ticks_per_quarter);
    auto beat_clock = tempo::BeatClock::from_tempo_map(config.tempo.tempos, ticks_per_quarter);
    std::unique_ptr<RealtimeStemCore> core(new RealtimeStemCore(config, std::move(authored), std::move(beat_clock)));
    RealtimeStemCore& c = *core;
    c.sources_ = std::move(sources);
    c.events_ = std::move(events);
    c.racks_ = std::move(racks);
    c.rack_members_ = std::move(members);
    for (const FramedPartEvents& part_events : c.events_) {
        c.channel_masks_.push_back(part_channel_mask(part_events));
    }

    transport::BlockTransport initial =
        transport::effective_transport_for_frame(c.clock_, c.tempo_.meters, c.tempo_.ticks_per_quarter, 0);
    transport::MusicalPosition initial_position = c.position_command_at(0);

    for (const PartSource& source : c.sources_) {
        c.source_latencies_.push_back(source_latency(source));
    }
    // Needs the part latencies and the racks in place. The horizon check follows at once, so a set
    // of racks that cannot be aligned is refused before a command has gone to any voice.
    c.peer_delay_ = retained_rack_peer_delay(c.source_latencies_, c.racks_);
    if (auto refused = rack_alignment_horizon_error(c.racks_, c.peer_delay_)) {
        return base::fail(refused->message());
    }
    for (auto& rack : c.racks_) {
        rack->cursors.retained_peer_delay = std::max(rack->cursors.retained_peer_delay, c.peer_delay_);
    }
    TRY(c.measure_timeline());

    // States are filled in before recount_sources, which reads them to decide what is pending.
    for (const PartSource& source : c.sources_) {
        c.source_states_.push_back(initial_source_work_state(source));
    }
    c.rack_states_.assign(c.racks_.size(), SourceWorkState::Active);
    c.rack_drain_requested_.assign(c.racks_.size(), false);
    c.recount_sources();
    c.announce_transport_to_racks(initial, initial_position);
    c.allocate_part_state();
    c.mix_ = RealtimeMixState(parts);
    // The id is one more than the previous counter value, so the first engine gets 1 and zero
    // never names an engine. Prepared racks carry this id, and installation refuses them if the
    // engine has since been replaced.
    c.core_id_ = realtime_core_seq.fetch_add(1) + 1;
    c.last_transport_ = {std::bit_cast<std::uint64_t>(initial.tempo_bpm), true, initial.numerator, initial.denominator};

    // Runs after allocate_part_state, because adopting writes to the per-part cursors and note
    // maps. Each part takes over its old clock and lets go of old notes before it is told the
    // tempo, meter and a stopped transport.
    for (std::size_t i = 0; i < parts; ++i) {
        c.adopt_part_clock(i);
        c.seed_part(i, initial, false, initial_position);
    }
    return core;
}

// Finds two lengths. timeline_frames_ covers the timeline ends of parts and racks, while the score
// end looks only at event positions and sets end_beat_. Neither goes below min_timeline_frames_.
base::Result<void, std::string> RealtimeStemCore::measure_timeline() {
    const std::size_t parts = sources_.size();
    timeline_frames_ = min_timeline_frames_;
    for (std::size_t i = 0; i < parts; ++i) {
        timeline_frames_ = std::max(timeline_frames_, part_timeline_end(i));
    }
    for (const auto& rack : racks_) {
        timeline_frames_ = std::max(timeline_frames_, rack_timeline_end(*rack));
    }
    std::uint64_t score_end = min_timeline_frames_;
    // One is added so that the last event's frame lies inside the score; an empty list or a last
    // frame of kNoFrame adds nothing. A last event at 47999 gives 48000 frames, which at 48000 Hz
    // is one second, or beat 2 at 120 BPM.
    auto raise_score_end = [&](const FramedPartEvents& list) {
        if (!list.empty() && list.notes().back().frame != realtime_events::kNoFrame) {
            score_end = std::max(score_end, sat_add(list.notes().back().frame, 1));
        }
    };
    for (const FramedPartEvents& list : events_) {
        raise_score_end(list);
    }
    for (const auto& rack : racks_) {
        raise_score_end(rack->events());
    }
    end_beat_ = beat_clock_.beats_at(static_cast<double>(score_end) / static_cast<double>(sample_rate_));
    // The same rule applies when a rack is installed later: a lap may not be longer than the
    // timeline.
    for (const auto& rack : racks_) {
        if (rack->lap_frames() > timeline_frames_) {
            return base::fail(RackPrepareError{rack_worker::RackPrepareErrorKind::LoopShorterThanLap, timeline_frames_,
                                               rack->lap_frames()}
                                  .message());
        }
    }
    return {};
}

// Racks created with the engine start their streams at frame zero, so the commands are stamped
// there with the transport stopped. A rack joining later gets its stamps from its own stream
// cursor instead.
void RealtimeStemCore::announce_transport_to_racks(const transport::BlockTransport& initial,
                                                   const transport::MusicalPosition& initial_position) {
    for (auto& rack : racks_) {
        rack->send_command(rt::command::Tempo{0, usable_tempo(initial.tempo_bpm)});
        rack->send_command(
            rt::command::TimeSignature{0, meter_byte(initial.numerator), meter_byte(initial.denominator)});
        rack->send_command(rt::command::Transport{0, false});
        rack->send_command(rt::command::MusicalPosition{initial_position.offset, initial_position.quarter_notes,
                                                        initial_position.bar_start_quarter_notes});
    }
}

// Every per-part list gets one entry per source, so a part number indexes all of them. Audio
// buffers are sized for the largest block and start silent; cursors and floors start at zero until
// adopt_part_clock sets them.
void RealtimeStemCore::allocate_part_state() {
    const std::size_t parts = sources_.size();
    rack_bus_left_.assign(max_block_, 0.0f);
    rack_bus_right_.assign(max_block_, 0.0f);
    master_left_.assign(max_block_, 0.0f);
    master_right_.assign(max_block_, 0.0f);
    part_left_.assign(parts, std::vector<float>(max_block_, 0.0f));
    part_right_.assign(parts, std::vector<float>(max_block_, 0.0f));
    drain_requested_.assign(parts, false);
    cursors_.assign(parts, 0);
    stream_cursor_.assign(parts, 0);
    span_cursor_.assign(parts, 0);
    event_floor_.assign(parts, 0);
    release_floor_.assign(parts, 0);
    held_notes_.assign(parts, {});
    deferred_notes_.assign(parts, {});
}

// Counts from scratch. Every rack is taken as pending whatever its state, which fits creation,
// where all racks have just been set to Active. Two racks, a SoundFont part, a worker part and a
// silent part give 2 pending racks, 4 pending sources and 3 pending workers.
void RealtimeStemCore::recount_sources() {
    std::uint32_t racks = clamp_count(racks_.size());
    pending_racks_ = racks;
    pending_sources_ = racks;
    pending_workers_ = racks;
    tail_sources_ = 0;
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        const PartSource& source = sources_[i];
        if (is_live(source) && source_states_[i] != SourceWorkState::Finished) {
            count_up(pending_sources_);
            if (std::holds_alternative<WorkerSource>(source)) {
                count_up(pending_workers_);
            }
        }
        // A source with a cut tail is counted even when it is finished, so this total is
        // independent of the pending ones.
        if (const auto* in_process = std::get_if<InProcessSource>(&source); in_process && in_process->voice->tail.cut) {
            count_up(tail_sources_);
        }
        if (const auto* worker = std::get_if<WorkerSource>(&source); worker && worker->voice->tail().cut) {
            count_up(tail_sources_);
        }
    }
    for (const auto& rack : racks_) {
        if (rack->tail_bounded()) {
            count_up(tail_sources_);
        }
    }
}

// Converts the frame to a beat through the effective clock, then lets the meters place that beat
// within its bar.
transport::MusicalPosition RealtimeStemCore::position_command_at(std::uint64_t frame) const {
    return transport::musical_position_command(tempo_.meters, tempo_.ticks_per_quarter, 0, clock_.beat_at_frame(frame));
}

// Tells a voice the tempo, meter, play state and position, all on its own stream. Parts without a
// real-time handle are skipped.
void RealtimeStemCore::seed_part(std::size_t part, const transport::BlockTransport& transport, bool playing,
                                 const transport::MusicalPosition& position) {
    const rt::RealtimeHandle* handle = handle_of(sources_[part]);
    if (handle == nullptr) {
        return;
    }
    // The position command lands later by its own offset: with a stamp of 4800 and an offset of
    // 120 it is due at 4920, while the other three are due at 4800.
    std::uint64_t stamp = part_stamp_base(part);
    (void)handle->send(rt::command::Tempo{stamp, usable_tempo(transport.tempo_bpm)});
    (void)handle->send(
        rt::command::TimeSignature{stamp, meter_byte(transport.numerator), meter_byte(transport.denominator)});
    (void)handle->send(rt::command::Transport{stamp, playing});
    (void)handle->send(rt::command::MusicalPosition{sat_add(stamp, position.offset), position.quarter_notes,
                                                    position.bar_start_quarter_notes});
}

// Lets a worker voice that outlived its previous engine continue on the same stream clock. Sources
// without a handover start at frame zero.
void RealtimeStemCore::adopt_part_clock(std::size_t part) {
    std::optional<live_voice::PartClockHandover> handover;
    if (auto* worker = std::get_if<WorkerSource>(&sources_[part])) {
        // The handover is taken out of the voice, so it can be adopted only once.
        handover = std::exchange(worker->voice->handover, std::nullopt);
    }
    // The new engine starts with no held notes on record. Anything still sounding from the old one
    // must therefore be released below, as no later note-off would be matched to it here.
    held_notes_[part].clear_all();
    deferred_notes_[part].clear_all();
    release_floor_[part] = 0;
    if (!handover) {
        stream_cursor_[part] = 0;
        event_floor_[part] = 0;
        return;
    }
    stream_cursor_[part] = handover->stream_cursor;
    // The event floor starts at the release frame, the same frame at which the old notes and
    // pedals are let go.
    event_floor_[part] = handover->release_frame;
    if (handover->held_notes.any() || handover->pedal_mask != 0) {
        release_part_at(part, handover->release_frame, handover->held_notes, handover->pedal_mask);
    }
}

// Captures where the part's stream stands and what may still be sounding. It only reads engine
// state, so it must run while the engine's per-part lists still exist.
live_voice::PartClockHandover RealtimeStemCore::outgoing_part_clock(std::size_t part) const {
    live_voice::PartClockHandover handover;
    handover.held_notes = held_notes_[part];
    handover.stream_cursor = stream_cursor_[part];
    // A release already stamped further ahead wins: with a stamp base of 9000 and a release floor
    // of 9600 the handover says 9600.
    handover.release_frame = std::max(part_stamp_base(part), release_floor_[part]);
    // A pedal may be down during playback even with no note held, so playing alone is enough to
    // pass on the channel mask. When the part is stopped with no notes held the mask is zero, and
    // the next engine sends no release.
    bool sounding = held_notes_[part].any() || was_playing_;
    handover.pedal_mask = sounding ? channel_masks_[part] : 0;
    return handover;
}

// Silences a part in three steps: note-offs for the given notes, then sustain pedals up, then a
// general release for whatever remains.
void RealtimeStemCore::release_part_at(std::size_t part, std::uint64_t frame, const note_map::NoteMap& notes,
                                       std::uint16_t pedal_mask) {
    using event_body::EventBody;
    using event_body::EventKind;
    // The floor only moves forward, and it is raised even for a source with nothing to release.
    release_floor_[part] = std::max(release_floor_[part], frame);
    PartSource& source = sources_[part];
    auto* soundfont = std::get_if<SoundFontSource>(&source);
    const rt::RealtimeHandle* handle = handle_of(source);
    if (soundfont == nullptr && handle == nullptr) {
        return;
    }
    // A SoundFont voice handles the event at once and ignores the frame. A voice behind a handle
    // gets it as a command stamped with the frame, and a body that has no matching command is
    // dropped.
    auto deliver = [&](const EventBody& body) {
        if (soundfont != nullptr) {
            (void)soundfont->voice->process_event(body);
        } else if (auto command = event_command(body, frame)) {
            (void)handle->send(*command);
        }
    };
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        for (std::uint8_t key = 0; key < 128; ++key) {
            if (notes.test(channel, key)) {
                deliver({EventKind::NoteOff, channel, key, 0, -1, {}});
            }
        }
    }
    // Controller 64 is the MIDI sustain pedal. While it is down, released notes go on ringing, so
    // it is lifted on each channel in the mask: 0x0201 covers channels 0 and 9.
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        if ((pedal_mask >> channel) & 1u) {
            deliver({EventKind::ControlChange, channel, 64, 0, -1, {}});
        }
    }
    if (soundfont != nullptr) {
        soundfont->voice->release();
    } else {
        (void)handle->send(rt::command::AllNotesOff{frame});
    }
}

// Takes the engine apart so its sources, racks and effect graph can be reused. The engine is
// destroyed on return, along with anything not moved out, such as the click plan. A null engine
// gives an empty inventory.
RealtimeStemInventory RealtimeStemCore::into_inventory(std::unique_ptr<RealtimeStemCore> core) {
    RealtimeStemInventory inventory;
    if (!core) {
        return inventory;
    }
    for (std::size_t i = 0; i < core->sources_.size(); ++i) {
        // The clock is written into the voice before the source is moved out, and adopt_part_clock
        // of the next engine picks it up. Each source keeps its part number, so the caller can
        // match it to a part again.
        if (auto* worker = std::get_if<WorkerSource>(&core->sources_[i])) {
            worker->voice->handover = core->outgoing_part_clock(i);
        }
        inventory.sources.emplace_back(i, std::move(core->sources_[i]));
    }
    inventory.racks = std::move(core->racks_);
    inventory.frozen_racks = std::move(core->frozen_racks_);
    inventory.effect_graph = std::move(core->effect_graph_);
    return inventory;
}

// A snapshot for preparing a rack away from the engine. Installation compares the core id and lap
// again, so a rack prepared from an outdated snapshot is refused.
RackPreparationContext RealtimeStemCore::rack_preparation_context() const {
    const effective_clock::AuthoredTempoMap& authored = clock_.authored();
    double base_bpm = authored.base_bpm();
    double largest = base_bpm;
    for (const effective_clock::AuthoredSegment& segment : authored.segments()) {
        // Segments store beats per second, so 2.5 becomes 150 BPM. Segments whose rate is not a
        // number are left out of the maximum.
        double bpm = segment.beats_per_second * 60.0;
        if (!std::isnan(bpm)) {
            largest = std::max(largest, bpm);
        }
    }
    // The highest beat rate per second, reached when the override limit scales the fastest
    // segment. With a base of 120, a fastest segment of 180 and a limit of 480, it is 480 / 120 *
    // 180 / 60 = 12.
    double density = (effective_clock::kMaxOverrideBpm / base_bpm) * largest / 60.0;
    return {core_id_, observed_lap_.frames(), max_block_, timeline_frames_, channels_, density, sample_rate_};
}

// Frozen audio is checked only against the engine id, channel count and sample rate, so no lap or
// timeline is passed on.
frozen_rack::FrozenRackPreparationContext RealtimeStemCore::frozen_rack_preparation_context() const {
    return {core_id_, channels_, sample_rate_};
}

// The click state is reset before the swap, so the new plan does not start from the old plan's
// state. The previous plan goes back to the caller, who decides when it is freed; either plan may
// be null.
std::unique_ptr<metronome::ClickPlan> RealtimeStemCore::exchange_click_plan(
    std::unique_ptr<metronome::ClickPlan> plan) {
    click_reset();
    return std::exchange(click_plan_, std::move(plan));
}

}  // namespace quova_audio::realtime_stems
