// The engine state of real-time playback: every part's source (prerendered audio, a live SoundFont voice, a hosted
// instrument in process or in a worker, or silence) with its score events, shared racks and frozen racks, the
// effect graph and the metronome, mixed block by block on the audio callback. Each live voice and rack runs its
// own sample timeline; commands to it are stamped on that timeline, delayed by the difference between the largest
// latency in the engine (the peer delay) and the voice's own, and prerendered audio plays the peer delay late.
// Everything the callback touches is allocated when the engine is built.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "quova/audio/backend_telemetry.h"
#include "quova/audio/command.h"
#include "quova/audio/effect_graph.h"
#include "quova/audio/effective_clock.h"
#include "quova/audio/frozen_rack.h"
#include "quova/audio/live_voice.h"
#include "quova/audio/metronome.h"
#include "quova/audio/note_map.h"
#include "quova/audio/rack_worker.h"
#include "quova/audio/realtime_events.h"
#include "quova/audio/shared_pcm.h"
#include "quova/audio/soundfont_synth.h"
#include "quova/audio/tempo.h"
#include "quova/audio/transport.h"
#include "quova/audio/worker_voice.h"

namespace quova_audio::realtime_stems {

using rack_worker::RackPrepareError;
using realtime_events::FramedNote;
using realtime_events::FramedPartEvents;
using realtime_events::RealtimeMixState;
using realtime_events::SourceWorkState;

/// The most transport commands staged for one chunk.
inline constexpr std::size_t kStagedTransportCapacity = 16;

struct SoundFontSource {
    std::unique_ptr<soundfont_synth::RealtimeSoundFontVoice> voice;
};
struct InProcessSource {
    std::unique_ptr<live_voice::RealtimeVoice> voice;
};
struct WorkerSource {
    std::unique_ptr<worker_voice::WorkerVoice> voice;
};
struct PcmSource {
    shared_pcm::SharedPcm pcm;
};
struct SilentSource {};

/// The source of one part; the boxed kinds own their voice.
using PartSource = std::variant<SoundFontSource, InProcessSource, WorkerSource, PcmSource, SilentSource>;

[[nodiscard]] bool is_live(const PartSource& source);
[[nodiscard]] std::uint32_t source_latency(const PartSource& source);
[[nodiscard]] SourceWorkState initial_source_work_state(const PartSource& source);

struct RealtimeCoreConfig {
    transport::TempoContext tempo;
    std::optional<std::chrono::nanoseconds> collect_budget;  // a quarter of the lap when absent
    std::uint64_t min_timeline_frames = 0;
    std::size_t channels = 2;
    std::size_t max_block = 256;
    std::uint32_t sample_rate = 48'000;
};

/// The frame count of the last device callback, shared by the engine and the backend; 0 before the first.
class ObservedLap {
  public:
    [[nodiscard]] std::uint64_t frames() const { return frames_->load(std::memory_order_relaxed); }
    void store(std::uint64_t frames) const { frames_->store(frames, std::memory_order_relaxed); }

  private:
    std::shared_ptr<std::atomic<std::uint64_t>> frames_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

/// What one callback's processing found.
struct RealtimeProcessFacts {
    bool timed_collection = false;
    std::uint64_t collect_ticks = 0;
    std::uint32_t awaited_laps = 0;
    std::uint32_t pending_sources = 0;
    std::uint32_t pending_workers = 0;
    std::uint32_t tail_sources = 0;
    bool reached_end = false;
    bool laps_accepted = false;
    bool all_finished = false;
};

/// A dismantled engine: what the next one is built from.
struct RealtimeStemInventory {
    std::vector<std::pair<std::size_t, PartSource>> sources;
    std::vector<std::unique_ptr<rack_worker::RackWorker>> racks;
    std::vector<frozen_rack::FrozenRackArtifactSet> frozen_racks;
    std::unique_ptr<effect_graph::RealtimeEffectGraph> effect_graph;
};

/// The device facts against which a shared rack is prepared.
struct RackPreparationContext {
    std::uint64_t core_id = 0;
    std::uint64_t lap_frames = 0;
    std::uint64_t block_frames = 0;
    std::uint64_t total_frames = 0;
    std::size_t channels = 0;
    double effective_clock_density = 0.0;  // the most beats per second the effective clock can reach
    std::uint32_t sample_rate = 0;
};

/// A rack worker prepared against one engine.
struct PreparedRackInstall {
    std::unique_ptr<rack_worker::RackWorker> worker;
    std::uint64_t core_id = 0;

    /// New return settings that arrived while the rack was being prepared.
    base::Result<void, RackPrepareError> rebind_return_mixes(std::span<const rack_worker::ReturnMix> mixes) {
        return worker->rebind_return_mixes(mixes);
    }
};

/// A refused install, handed back whole.
struct RackInstallRefusal {
    RackPrepareError error;
    std::unique_ptr<PreparedRackInstall> install;
};
struct FrozenInstallRefusal {
    RackPrepareError error;
    std::unique_ptr<frozen_rack::PreparedFrozenRackInstall> install;
};
/// A refused source swap hands the offered source back.
struct SourceSwapRefusal {
    PartSource source;
    std::optional<RackPrepareError> error;  // none when the source simply cannot go there
};
struct EffectGraphRefusal {
    std::string message;
    std::unique_ptr<effect_graph::RealtimeEffectGraph> graph;
};

/// The peer delay that part latencies and racks imply.
[[nodiscard]] std::uint64_t retained_rack_peer_delay(std::span<const std::uint32_t> part_latencies,
                                                     std::span<const std::unique_ptr<rack_worker::RackWorker>> racks);
/// The first rack that cannot be aligned to a peer delay.
[[nodiscard]] std::optional<RackPrepareError> rack_alignment_horizon_error(
    std::span<const std::unique_ptr<rack_worker::RackWorker>> racks, std::uint64_t peer_delay);

class RealtimeStemCore {
  public:
    [[nodiscard]] static base::Result<std::unique_ptr<RealtimeStemCore>, std::string> create(
        std::vector<PartSource> sources, std::vector<FramedPartEvents> events, RealtimeCoreConfig config);
    [[nodiscard]] static base::Result<std::unique_ptr<RealtimeStemCore>, std::string> create_with_racks(
        std::vector<PartSource> sources, std::vector<FramedPartEvents> events, RealtimeCoreConfig config,
        std::vector<std::unique_ptr<rack_worker::RackWorker>> racks);
    ~RealtimeStemCore();
    RealtimeStemCore(const RealtimeStemCore&) = delete;
    RealtimeStemCore& operator=(const RealtimeStemCore&) = delete;

    // On the audio callback.
    void apply(const command::EngineCommand& command);
    void observe_device_lap(std::size_t frames);
    RealtimeProcessFacts process(std::span<float> output, bool playing, std::span<std::pair<float, float>> part_peaks,
                                 float master_gain);
    [[nodiscard]] double playback_beat() const;

    // On the UI thread while it holds the engine.
    [[nodiscard]] base::Result<PartSource, SourceSwapRefusal> try_swap_source(std::size_t part, PartSource source);
    [[nodiscard]] base::Result<std::unique_ptr<effect_graph::RealtimeEffectGraph>, EffectGraphRefusal>
    install_effect_graph(std::unique_ptr<effect_graph::RealtimeEffectGraph> graph,
                         std::span<const std::uint8_t> frozen_flags);
    std::unique_ptr<effect_graph::RealtimeEffectGraph> take_effect_graph();
    /// Marks a part's effect chain frozen into its source, when a graph is installed and knows the part.
    void set_frozen_effect(std::size_t part, bool frozen);
    void enforce_score_tempo_for_pcm();
    [[nodiscard]] base::Result<void, RackInstallRefusal> install_prepared_rack(
        std::unique_ptr<PreparedRackInstall> install);
    std::unique_ptr<rack_worker::RackWorker> remove_rack(std::uint64_t rack_id);
    bool release_rack_members(std::uint64_t rack_id, std::span<const std::size_t> parts);
    [[nodiscard]] base::Result<void, FrozenInstallRefusal> install_prepared_frozen_rack(
        std::unique_ptr<frozen_rack::PreparedFrozenRackInstall> prepared);
    [[nodiscard]] base::Result<std::optional<frozen_rack::FrozenRackArtifactSet>, FrozenInstallRefusal>
    replace_prepared_frozen_rack(std::unique_ptr<frozen_rack::PreparedFrozenRackInstall> prepared);
    std::optional<frozen_rack::FrozenRackArtifactSet> remove_frozen_rack(std::uint64_t rack_id);
    /// Exchanges the click plan, silencing a sounding click.
    std::unique_ptr<metronome::ClickPlan> exchange_click_plan(std::unique_ptr<metronome::ClickPlan> plan);
    [[nodiscard]] RackPreparationContext rack_preparation_context() const;
    [[nodiscard]] frozen_rack::FrozenRackPreparationContext frozen_rack_preparation_context() const;
    [[nodiscard]] static RealtimeStemInventory into_inventory(std::unique_ptr<RealtimeStemCore> core);

    // Timelines and ends.
    [[nodiscard]] std::uint64_t effective_end_frame() const;
    [[nodiscard]] std::uint64_t effective_source_audible_end_frame(std::size_t part) const;
    std::uint64_t refresh_source_end_frames();
    [[nodiscard]] std::uint64_t total_frames() const;
    [[nodiscard]] std::uint64_t peer_delay_frames() const;
    [[nodiscard]] std::size_t rack_return_count() const;
    /// Every return with its latest peaks: live racks in id order with their return routes, then frozen racks.
    template <class Visit>
    void for_each_return(Visit&& visit) const;

    // Clock handover and releases.
    void seed_part(std::size_t part, const transport::BlockTransport& transport, bool playing,
                   const transport::MusicalPosition& position);
    void adopt_part_clock(std::size_t part);
    [[nodiscard]] live_voice::PartClockHandover outgoing_part_clock(std::size_t part) const;
    void release_part_at(std::size_t part, std::uint64_t frame, const note_map::NoteMap& notes,
                         std::uint16_t pedal_mask);

    // Read by the backend and by tests.
    [[nodiscard]] std::size_t part_count() const { return sources_.size(); }
    [[nodiscard]] const PartSource& source(std::size_t part) const { return sources_[part]; }
    [[nodiscard]] SourceWorkState source_state(std::size_t part) const { return source_states_[part]; }
    [[nodiscard]] bool drain_requested(std::size_t part) const { return drain_requested_[part]; }
    [[nodiscard]] std::size_t event_cursor(std::size_t part) const { return cursors_[part]; }
    [[nodiscard]] std::uint64_t stream_cursor(std::size_t part) const { return stream_cursor_[part]; }
    [[nodiscard]] std::uint64_t event_floor(std::size_t part) const { return event_floor_[part]; }
    [[nodiscard]] const note_map::NoteMap& held_notes(std::size_t part) const { return held_notes_[part]; }
    [[nodiscard]] std::uint16_t channel_mask(std::size_t part) const { return channel_masks_[part]; }
    [[nodiscard]] bool rack_member(std::size_t part) const { return rack_members_[part]; }
    [[nodiscard]] const RealtimeMixState& mix() const { return mix_; }
    [[nodiscard]] const metronome::ClickVoice& click() const { return click_; }
    [[nodiscard]] const effective_clock::EffectiveClock& clock() const { return clock_; }
    [[nodiscard]] std::span<const std::unique_ptr<rack_worker::RackWorker>> racks() const { return racks_; }
    [[nodiscard]] std::span<const frozen_rack::FrozenRackArtifactSet> frozen_racks() const { return frozen_racks_; }
    [[nodiscard]] const effect_graph::RealtimeEffectGraph* effect_graph() const { return effect_graph_.get(); }
    [[nodiscard]] std::uint64_t position() const { return position_; }
    [[nodiscard]] std::uint64_t timeline_frames() const { return timeline_frames_; }
    [[nodiscard]] double end_beat() const { return end_beat_; }
    [[nodiscard]] std::uint64_t retained_peer_delay() const { return peer_delay_; }
    [[nodiscard]] std::uint32_t pending_racks() const { return pending_racks_; }
    [[nodiscard]] std::uint32_t pending_sources() const { return pending_sources_; }
    [[nodiscard]] std::uint32_t pending_workers() const { return pending_workers_; }
    [[nodiscard]] std::uint32_t tail_sources() const { return tail_sources_; }
    [[nodiscard]] std::uint64_t core_id() const { return core_id_; }
    [[nodiscard]] const ObservedLap& observed_lap() const { return observed_lap_; }
    [[nodiscard]] bool was_playing() const { return was_playing_; }
    [[nodiscard]] std::size_t max_block() const { return max_block_; }
    [[nodiscard]] std::size_t channels() const { return channels_; }
    [[nodiscard]] std::uint32_t sample_rate() const { return sample_rate_; }

  private:
    RealtimeStemCore(RealtimeCoreConfig config, effective_clock::AuthoredTempoMap authored,
                     tempo::BeatClock beat_clock);

    // Timelines, rearming and releases.
    [[nodiscard]] std::uint64_t alignment_delay(std::uint32_t latency) const;
    [[nodiscard]] std::uint64_t part_stamp_base(std::size_t part) const;
    [[nodiscard]] std::uint64_t rack_stamp_base(const rack_worker::RackWorker& rack) const;
    [[nodiscard]] std::uint64_t beat_frame_or_anchor(double beat) const;
    [[nodiscard]] std::uint64_t part_timeline_end(std::size_t part) const;
    [[nodiscard]] std::uint64_t rack_timeline_end(const rack_worker::RackWorker& rack) const;
    [[nodiscard]] std::uint64_t rack_audible_end(const rack_worker::RackWorker& rack) const;
    double rebase_all();
    void rearm_live_sources();
    void panic_all_against(std::uint64_t frame, bool deferred);
    void send_to_voices(const kavlo::realtime::RealtimeCommand& command);
    void click_reset();
    void forget_transport();
    void seek_to(std::uint64_t frame);
    void loop_wrap();
    [[nodiscard]] bool holds_prerendered_audio() const;
    [[nodiscard]] transport::MusicalPosition position_command_at(std::uint64_t frame) const;
    void recount_sources();

    // Construction.
    /// The timeline's length and the beat where the score ends; refuses a rack whose loop is shorter than its lap.
    base::Result<void, std::string> measure_timeline();
    /// The tempo, meter, stopped transport and position at the start, sent to every rack.
    void announce_transport_to_racks(const transport::BlockTransport& initial,
                                     const transport::MusicalPosition& initial_position);
    /// The block's scratch buffers and each part's cursors and held notes.
    void allocate_part_state();

    // The block.
    /// Renders `frames` frames into `output` in chunks of at most one block that end where a loop wraps.
    void process_span(std::span<float> output, std::size_t frames, bool playing,
                      std::span<std::pair<float, float>> part_peaks, float master_gain);
    /// The span starts where the stream cursors stand, and racks play the panics they were asked for.
    void begin_span();
    /// The next chunk's length of the `left` frames, wrapping the loop first when the position reached its end.
    [[nodiscard]] std::size_t chunk_length(std::size_t left, bool playing);
    /// Active workers' stream cursors stand `done` frames into the span.
    void resume_cursors_at(std::size_t done);
    /// On starting, the sources rebase to the position; on stopping, the voices are silenced.
    void follow_transport_edge(bool playing);
    /// Each rack's notes due in the chunk, and the window of its output the chunk takes.
    void render_racks(std::size_t done, std::size_t chunk, bool solo, bool dispatch, double beat1);
    /// The racks, the frozen racks, the master chain and the click into the master bus.
    void mix_chunk(std::size_t chunk, bool playing, bool solo, float master_gain,
                   std::span<std::pair<float, float>> part_peaks);
    /// The master bus, soft-clipped, into every channel of `output`: left into the first, right into the rest.
    void write_output(std::span<float> output, std::size_t done, std::size_t chunk, float master_gain) const;
    void stage_transport(std::size_t chunk, bool playing);
    [[nodiscard]] bool any_solo() const;
    /// A finished SoundFont part whose released notes still decay: it goes on rendering until they have.
    [[nodiscard]] bool rings_out(std::size_t part) const;
    void render_part(std::size_t part, std::size_t done, std::size_t chunk, bool dispatch, bool any_solo, double beat1,
                     bool playing, std::span<std::pair<float, float>> part_peaks);
    void dispatch_events(std::size_t part, std::size_t chunk, double beat1);
    void fill_pcm(std::span<const float> samples, std::size_t source_channels, std::uint64_t source_frames,
                  std::span<float> left, std::span<float> right, std::size_t chunk, bool playing) const;
    void mix_frozen_racks(std::size_t chunk, bool any_solo, std::span<float> left, std::span<float> right,
                          std::span<std::pair<float, float>> part_peaks);
    void run_master_chain(std::size_t chunk, bool playing, float master_gain);
    void advance(std::size_t chunk, bool playing);

    // Workers.
    void collect_laps(std::size_t frames, RealtimeProcessFacts& facts);
    bool publish_laps();
    void finish_drained();
    void detect_end();

    // Racks.
    [[nodiscard]] std::optional<std::size_t> rack_index(std::uint64_t rack_id) const;
    [[nodiscard]] std::optional<std::size_t> frozen_index(std::uint64_t rack_id) const;
    [[nodiscard]] std::uint64_t largest_part_latency() const;
    void realign_after(std::uint64_t old_peer_delay);
    [[nodiscard]] std::optional<RackPrepareError> check_frozen_members(
        const frozen_rack::FrozenRackArtifactSet& set, const frozen_rack::FrozenRackArtifactSet* old) const;

    // Clocks and tempo.
    effective_clock::EffectiveClock clock_;
    tempo::BeatClock beat_clock_;
    transport::TempoContext tempo_;
    double end_beat_ = 0.0;
    transport::LastSentTransport last_transport_;
    std::array<transport::TransportCommand, kStagedTransportCapacity> staged_transport_{};
    std::size_t staged_count_ = 0;

    // Geometry.
    std::size_t channels_ = 2;
    std::size_t max_block_ = 256;
    std::uint32_t sample_rate_ = 48'000;
    std::optional<std::chrono::nanoseconds> collect_budget_;
    backend_telemetry::CallbackClock timebase_;

    // Parts.
    std::vector<PartSource> sources_;
    std::vector<FramedPartEvents> events_;
    std::vector<std::uint32_t> source_latencies_;
    std::vector<std::uint16_t> channel_masks_;
    std::vector<bool> rack_members_;
    std::vector<SourceWorkState> source_states_;
    std::vector<bool> drain_requested_;
    std::vector<std::size_t> cursors_;
    std::vector<std::uint64_t> stream_cursor_;
    std::vector<std::uint64_t> span_cursor_;
    std::vector<std::uint64_t> event_floor_;
    std::vector<std::uint64_t> release_floor_;
    std::vector<note_map::NoteMap> held_notes_;
    std::vector<note_map::NoteMap> deferred_notes_;

    // Racks.
    std::vector<std::unique_ptr<rack_worker::RackWorker>> racks_;
    std::vector<SourceWorkState> rack_states_;
    std::vector<bool> rack_drain_requested_;
    std::vector<frozen_rack::FrozenRackArtifactSet> frozen_racks_;
    std::uint64_t peer_delay_ = 0;

    // Buses: `max_block` frames each.
    std::vector<std::vector<float>> part_left_;
    std::vector<std::vector<float>> part_right_;
    std::vector<float> master_left_;
    std::vector<float> master_right_;
    std::vector<float> rack_bus_left_;
    std::vector<float> rack_bus_right_;

    // Mix and effects.
    RealtimeMixState mix_;
    std::unique_ptr<effect_graph::RealtimeEffectGraph> effect_graph_;
    metronome::ClickVoice click_;
    std::unique_ptr<metronome::ClickPlan> click_plan_;

    // Position.
    std::uint64_t position_ = 0;
    std::uint64_t timeline_frames_ = 0;
    std::uint64_t min_timeline_frames_ = 0;
    bool was_playing_ = false;

    // Counters.
    std::uint32_t pending_racks_ = 0;
    std::uint32_t pending_sources_ = 0;
    std::uint32_t pending_workers_ = 0;
    std::uint32_t tail_sources_ = 0;

    // Identity.
    std::uint64_t core_id_ = 0;
    ObservedLap observed_lap_;
};

template <class Visit>
void RealtimeStemCore::for_each_return(Visit&& visit) const {
    for (const auto& rack : racks_) {
        for (const rack_worker::PreparedOutputRoute& route : rack->routes()) {
            if (const auto* ret = std::get_if<rack_worker::RackReturnDestination>(&route.destination)) {
                visit(rack->rack_id(), ret->return_id, route.peak_left, route.peak_right);
            }
        }
    }
    for (const frozen_rack::FrozenRackArtifactSet& set : frozen_racks_) {
        for (const frozen_rack::FrozenReturnPeak& peak : set.returns()) {
            visit(set.rack_id(), peak.return_id, peak.left, peak.right);
        }
    }
}

}  // namespace quova_audio::realtime_stems
