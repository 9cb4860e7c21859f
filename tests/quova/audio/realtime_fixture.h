// Stand-ins for hosted instruments in real-time tests: a command lane that records what a voice was sent, an
// in-process session that renders a constant level, a worker session that plays back an impulse for each note-on
// a lap later, and a rack that only records what the engine asks of it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "kavlo/realtime/lanes.h"
#include "quova/audio/realtime_stems.h"

namespace quova_audio_tests {

namespace rt = kavlo::realtime;
using namespace quova_audio::realtime_stems;
using quova_audio::event_body::EventBody;
using quova_audio::event_body::EventKind;

/// A handle whose commands stay in its lane for the test to read.
struct RecordingLane {
    std::shared_ptr<rt::CommandLanes> lanes = std::make_shared<rt::CommandLanes>(4096, 64);
    std::shared_ptr<rt::SharedRealtimeState> shared = std::make_shared<rt::SharedRealtimeState>();
    // Has to stay below `lanes` and `shared`: members are initialised in the order of their
    // declaration and this one is built from both.
    rt::RealtimeHandle handle = rt::RealtimeHandle::create(lanes, shared, 48000.0);

    // Empties the lane and returns the commands in the order they were queued, without the rest of
    // each entry. A second call returns only what was sent in between.
    std::vector<rt::RealtimeCommand> drain() {
        std::vector<rt::RealtimeCommand> out;
        while (auto c = lanes->commands.try_pop()) {
            out.push_back(c->command);
        }
        return out;
    }
};

// Picks the commands of one type out of a drained list and copies them in their original order.
// The result is empty if there are none.
template <class T>
std::vector<T> of_kind(const std::vector<rt::RealtimeCommand>& commands) {
    std::vector<T> out;
    for (const auto& c : commands) {
        if (const T* t = std::get_if<T>(&c)) {
            out.push_back(*t);
        }
    }
    return out;
}

/// Renders `level` on both channels and records the frames of each block.
class LevelSession : public quova_audio::live_voice::RealtimeVoiceSession {
  public:
    // `blocks` is borrowed and may be null. When given, it has to outlive the session, which
    // appends to it on each call.
    explicit LevelSession(float level, std::vector<std::size_t>* blocks = nullptr) : level_(level), blocks_(blocks) {}
    std::size_t process(std::span<const std::span<float>> outputs, std::size_t frames) override {
        if (blocks_ != nullptr) {
            blocks_->push_back(frames);
        }
        for (auto channel : outputs) {
            // Bounded by the channel's own size, so a request for more frames than the buffer
            // holds does not write past its end.
            std::fill_n(channel.begin(), std::min(frames, channel.size()), level_);
        }
        return frames;
    }
    // Nothing runs in the background, so there is never anything to wait for before teardown.
    bool quiesce_acknowledged() const override { return true; }

  private:
    float level_;
    std::vector<std::size_t>* blocks_;
};

// The latency is only declared to the engine. LevelSession does not delay its output, so a test
// sees the engine's compensation and no real delay.
inline PartSource in_process_voice(RecordingLane& lane, float level = 0.0f, std::size_t channels = 2,
                                   std::vector<std::size_t>* blocks = nullptr, std::uint32_t latency = 0) {
    auto voice = std::make_unique<quova_audio::live_voice::RealtimeVoice>(quova_audio::live_voice::RealtimeVoice{
        std::make_unique<LevelSession>(level, blocks), lane.handle, 1, latency, channels, {}});
    return InProcessSource{std::move(voice)};
}

/// A worker that renders each lap when it is published: an impulse `latency` frames after every note-on stamped
/// inside the lap; the lap is collected at the next callback.
class ImpulseWorkerSession : public quova_audio::worker_voice::WorkerRealtimeSession {
  public:
    // `lanes` must be the same lanes the voice's handle writes to, as the session learns of notes
    // only by reading them. `rendered_` gets its full lap length here and is never resized.
    ImpulseWorkerSession(std::shared_ptr<rt::CommandLanes> lanes, std::size_t lap, std::uint64_t latency)
        : lanes_(std::move(lanes)), lap_(lap), latency_(latency), rendered_(lap, 0.0f) {}

    quova_audio::worker_voice::CollectOutcome collect_lap(std::span<const std::span<float>> outputs,
                                                          std::chrono::nanoseconds) override {
        // Counts attempts, including those that find no lap.
        ++collections;
        // Before the first publish, or after a lap has been collected, the outputs are left
        // untouched and the caller has to cope with NotReady.
        if (!has_lap_) {
            return quova_audio::worker_voice::CollectOutcome::NotReady;
        }
        for (auto channel : outputs) {
            // The same mono lap goes to every channel. Each channel must have room for `lap_`
            // samples, because the copy does not check.
            std::copy(rendered_.begin(), rendered_.end(), channel.begin());
        }
        has_lap_ = false;
        return quova_audio::worker_voice::CollectOutcome::Collected;
    }
    // Takes in the queued commands, then renders the window from `stream_` to `stream_ + lap_`.
    // With a lap of 256 and a latency of 100, a note-on at frame 200 sounds at 300: not in the
    // first lap (0 to 255) but at index 44 of the second.
    quova_audio::worker_voice::PublishOutcome publish_lap() override {
        ++publishes;
        // Leaves before the lane is read and before `stream_` moves, so the commands wait for the
        // next successful publish.
        if (outstanding) {
            return quova_audio::worker_voice::PublishOutcome::PreviousOutstanding;
        }
        while (auto c = lanes_->commands.try_pop()) {
            if (const auto* event = std::get_if<rt::command::Event>(&c->command)) {
                events.push_back(*event);
                // A note-on with velocity 0 means note-off in MIDI, so it is recorded as an event
                // but makes no impulse.
                if (const auto* on = std::get_if<rt::event::NoteOn>(&event->event); on && on->velocity > 0) {
                    onsets_.push_back(event->frame + latency_);
                }
            }
        }
        std::fill(rendered_.begin(), rendered_.end(), 0.0f);
        // Onsets are kept from lap to lap because latency can push one beyond the current window.
        // Those already behind `stream_` fail the first comparison, which also keeps the unsigned
        // subtraction below from wrapping.
        for (std::uint64_t onset : onsets_) {
            if (onset >= stream_ && onset < stream_ + lap_) {
                rendered_[onset - stream_] = 1.0f;
            }
        }
        stream_ += lap_;
        // There is room for one lap only: publishing again before it is collected replaces it.
        has_lap_ = true;
        return quova_audio::worker_voice::PublishOutcome::Published;
    }
    bool quiesce_acknowledged() const override { return true; }
    std::size_t output_channels() const override { return 2; }
    std::size_t block_frames() const override { return lap_; }
    // One bus, whose width has to match output_channels().
    std::vector<std::size_t> bus_channels() const override { return {2}; }

    // Grows over the whole run and is never cleared, so a test sees the events of all laps so far.
    std::vector<rt::command::Event> events;
    int collections = 0;
    int publishes = 0;
    // Set by a test to act as a worker that has not finished its previous lap.
    bool outstanding = false;

  private:
    std::shared_ptr<rt::CommandLanes> lanes_;
    std::size_t lap_;
    std::uint64_t latency_;
    std::vector<float> rendered_;
    std::vector<std::uint64_t> onsets_;
    std::uint64_t stream_ = 0;
    bool has_lap_ = false;
};

/// A worker voice over the impulse session; its delay in the engine is the plug-in's latency plus one lap.
inline std::unique_ptr<quova_audio::worker_voice::WorkerVoice> impulse_worker(
    std::size_t lap, std::uint32_t plugin_latency, ImpulseWorkerSession** session_out = nullptr,
    std::optional<rt::RealtimeHandle> handle = std::nullopt, std::uint32_t tail = 0) {
    // With a handle from the caller, its own lanes are used, so that the session reads exactly
    // what is sent through that handle. Without one, a private pair is made.
    auto lanes = handle ? handle->lanes() : std::make_shared<rt::CommandLanes>(4096, 64);
    if (!handle) {
        handle = rt::RealtimeHandle::create(lanes, std::make_shared<rt::SharedRealtimeState>(), 48000.0);
    }
    auto session = std::make_unique<ImpulseWorkerSession>(lanes, lap, plugin_latency);
    // The raw pointer is taken before ownership moves into the voice. It is for looking only, and
    // is good as long as the session lives.
    if (session_out != nullptr) {
        *session_out = session.get();
    }
    auto voice = quova_audio::worker_voice::WorkerVoice::from_realtime_session(std::move(session), handle, std::nullopt,
                                                                               7, plugin_latency, tail, 48000, lap);
    EXPECT_TRUE(voice.has_value());
    return std::move(*voice);
}

/// A rack that records what the engine asks of it and mixes nothing.
class RecordingRack : public quova_audio::rack_worker::RackWorker {
  public:
    explicit RecordingRack(quova_audio::rack_worker::RackWorkerParts parts) : RackWorker(std::move(parts)) {}
    // Keeps the stamps in order of arrival, so tests can check both when a panic came and how many
    // there were.
    void panic(std::uint64_t stamp) override { panics.push_back(stamp); }
    void update_midi_gate(const RealtimeMixState&, bool, std::uint64_t) override {}
    void send_due_beats(const quova_audio::effective_clock::EffectiveClock&, std::uint64_t, std::uint64_t, std::size_t,
                        double) override {
        ++sends;
    }
    void extract_window(std::size_t, std::size_t) override {}
    void mix_window(std::size_t, const RealtimeMixState&, bool, std::span<float>, std::span<float>,
                    std::span<std::pair<float, float>>) override {}

    std::vector<std::uint64_t> panics;
    int sends = 0;
};

// The default lap of 256 matches the stereo callback the rack tests run. It adds to the plug-in
// latency: 100 gives the rack a delay of 356 frames. `horizon` is the largest alignment shift the
// rack permits.
inline std::unique_ptr<RecordingRack> recording_rack(std::uint64_t id, std::vector<std::size_t> members,
                                                     std::uint32_t plugin_latency, std::uint64_t horizon,
                                                     std::size_t lap = 256, FramedPartEvents events = {}) {
    quova_audio::rack_worker::RackWorkerParts parts;
    parts.rack_id = id;
    parts.members = members;
    for (std::size_t part : members) {
        // Each member gets bus 0 sent to its own part. An empty member list leaves the rack
        // without routes.
        parts.routes.push_back(
            {quova_audio::rack_worker::OutputBus{0}, quova_audio::rack_worker::MemberPartDestination{part}});
    }
    parts.events = std::move(events);
    parts.subchunk_frames = 256;
    parts.alignment_horizon = horizon;
    parts.voice = impulse_worker(lap, plugin_latency);
    return std::make_unique<RecordingRack>(std::move(parts));
}

// Beats are derived from seconds at 120 BPM, the constant tempo in core_config, so the two must
// change together. An event at 0.5 seconds lies on beat 1 and, at 48 kHz, on frame 24000.
inline FramedPartEvents notes_at(std::initializer_list<std::pair<double, EventBody>> events) {
    std::vector<quova_audio::realtime_events::TimedEvent> timed;
    for (const auto& [seconds, body] : events) {
        timed.push_back({body, seconds, seconds * 2.0});  // 120 BPM: two beats a second
    }
    return FramedPartEvents::from_timed(timed, 48000);
}

// The parameters run key, channel but the body stores channel first, so the order is swapped here.
// Velocity is fixed at 100, above the 0 that would make it a note-off.
inline EventBody note_on(std::uint8_t key, std::uint8_t channel = 0) {
    return {EventKind::NoteOn, channel, key, 100, -1, {}};
}
inline EventBody note_off(std::uint8_t key, std::uint8_t channel = 0) {
    return {EventKind::NoteOff, channel, key, 0, -1, {}};
}

inline RealtimeCoreConfig core_config(std::size_t channels = 2, std::uint64_t min_timeline = 0) {
    RealtimeCoreConfig config;
    config.tempo = quova_audio::transport::TempoContext::constant(120.0);
    config.channels = channels;
    config.min_timeline_frames = min_timeline;
    return config;
}

inline PartSource pcm_source(std::vector<float> samples) {
    return PcmSource{quova_audio::shared_pcm::SharedPcm::from(std::move(samples))};
}

}  // namespace quova_audio_tests
