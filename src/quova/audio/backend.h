// The one open output stream and everything the UI thread and the audio callback share about it: the callback's
// flags, position, gains and peaks as atomics, the 64-entry command ring, the slot through which the callback
// borrows real-time engine state one callback at a time, and the park handshake that silences a playing stream
// without stopping the device. A backend plays a compiled score through the SoundFont or prerendered stems.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "base/spsc_ring.h"
#include "quova/audio/backend_telemetry.h"
#include "quova/audio/command.h"
#include "quova/audio/engine.h"
#include "quova/audio/output_selection.h"
#include "quova/audio/realtime_stems.h"
#include "quova/audio/shared_pcm.h"
#include "quova/audio/tempo.h"

namespace quova_audio::backend {

using backend_telemetry::StreamFailure;

/// Rack return peak slots of a real-time backend.
inline constexpr std::size_t kReturnPeakSlots = 4096;
/// The master gain the prerendered and real-time mixes start at.
inline constexpr float kStemMasterGain = 0.32f;

enum class ParkState : std::uint8_t {
    Running = 0,
    EndDrainRequested = 1,  // the material ended; live voices ring out
    ParkRequested = 2,      // asked to go silent
    Parked = 3,             // acknowledged: renders silence
};

/// A float kept as its bit pattern in an atomic word.
class AtomicFloat {
  public:
    explicit AtomicFloat(float value = 0.0f) : bits_(std::bit_cast<std::uint32_t>(value)) {}
    [[nodiscard]] float load() const { return std::bit_cast<float>(bits_.load(std::memory_order_acquire)); }
    void store(float value) { bits_.store(std::bit_cast<std::uint32_t>(value)); }

  private:
    std::atomic<std::uint32_t> bits_;
};

struct PeakPair {
    AtomicFloat left;
    AtomicFloat right;
};

struct RackReturnPeakSlot {
    std::uint64_t rack = 0;  // written only while the callback cannot publish
    std::uint64_t return_id = 0;
    AtomicFloat left;
    AtomicFloat right;
};

struct RackReturnPeak {
    std::uint64_t rack = 0;
    std::uint64_t return_id = 0;
    float left = 0.0f;
    float right = 0.0f;
    friend bool operator==(const RackReturnPeak&, const RackReturnPeak&) = default;
};

/// The state shared by the UI thread and the callback: words stored sequentially consistent, loaded acquire.
struct CallbackControl {
    CallbackControl(std::size_t parts, std::size_t return_slots, std::uint32_t sample_rate, std::uint16_t channels,
                    float master_gain);

    std::unique_ptr<PeakPair[]> part_peaks;
    std::size_t part_count = 0;
    backend_telemetry::CallbackTelemetry telemetry;
    std::unique_ptr<RackReturnPeakSlot[]> return_peaks;
    std::size_t return_slot_count = 0;
    std::atomic<std::uint64_t> position_frames{0};
    std::atomic<std::uint64_t> position_ticks{0};
    std::atomic<std::uint64_t> beat_micros{0};
    std::atomic<std::uint64_t> duration_frames{0};
    std::atomic<std::size_t> return_count{0};
    AtomicFloat master_gain;
    AtomicFloat master_peak_left;
    AtomicFloat master_peak_right;
    std::atomic<bool> playing{false};
    std::atomic<bool> flush{false};
    std::atomic<bool> natural_end{false};
    std::atomic<bool> completed{false};
    std::atomic<std::uint8_t> park_state{static_cast<std::uint8_t>(ParkState::ParkRequested)};

    /// Publishes a position; the beat counts only when above 0 and finite.
    void publish_position(std::uint64_t frames, std::uint64_t ticks, double beat);
};

/// Running or EndDrainRequested to ParkRequested.
bool request_callback_park(std::atomic<std::uint8_t>& park_state);
/// ParkRequested to Parked.
bool finish_callback_park(std::atomic<std::uint8_t>& park_state);
/// Running to EndDrainRequested.
bool request_callback_end_drain(std::atomic<std::uint8_t>& park_state);
/// EndDrainRequested to Parked once drained.
bool finish_callback_end_drain(std::atomic<std::uint8_t>& park_state, bool drained);

/// A return of the real-time engine with its current peaks, in the engine's own order (live racks in their
/// installed order with their return routes, then frozen racks with their returns).
struct ReturnPeakSource {
    std::uint64_t rack = 0;
    std::uint64_t return_id = 0;
    float left = 0.0f;
    float right = 0.0f;
};

[[nodiscard]] std::unique_ptr<RackReturnPeakSlot[]> return_peak_slots(std::size_t count);
/// Registers the returns, while the callback cannot publish (before the stream exists or while the UI holds the
/// engine); returns beyond the slots are not registered.
void refresh_return_peak_registry(CallbackControl& control, std::span<const ReturnPeakSource> returns);
/// Each callback lap: the peaks of the registered returns, 0 where a slot no longer matches its return.
void publish_return_peaks(CallbackControl& control, std::span<const ReturnPeakSource> returns);
/// Laps that render silence.
void clear_return_peaks(CallbackControl& control);

/// (left, right) peaks of the whole frames of an interleaved buffer; a NaN never wins.
[[nodiscard]] std::pair<float, float> master_peak_from_interleaved(std::span<const float> samples,
                                                                   std::size_t channels);

/// An owned value borrowed by the audio callback for one callback at a time, and claimed by the UI thread for one
/// short operation, spinning while the callback holds it. Once closed the slot stays empty.
template <class T>
class RtOwned {
  public:
    explicit RtOwned(std::unique_ptr<T> value) : slot_(value.release()) {}
    ~RtOwned() { delete slot_.load(std::memory_order_acquire); }
    RtOwned(const RtOwned&) = delete;
    RtOwned& operator=(const RtOwned&) = delete;

    /// Callback side: runs `body` on the value unless the slot is empty or the one swap fails; never retries.
    template <class F>
    using BorrowResult =
        std::conditional_t<std::is_void_v<std::invoke_result_t<F, T&>>, std::monostate, std::invoke_result_t<F, T&>>;

    template <class F>
    auto try_with_mut(F&& body) -> std::optional<BorrowResult<F>> {
        T* value = slot_.load(std::memory_order_acquire);
        if (value == nullptr || !slot_.compare_exchange_strong(value, nullptr)) {
            return std::nullopt;
        }
        struct PutBack {
            std::atomic<T*>& slot;
            T* value;
            ~PutBack() { slot.store(value); }
        } put_back{slot_, value};
        if constexpr (std::is_void_v<std::invoke_result_t<F, T&>>) {
            body(*value);
            return std::optional<std::monostate>(std::in_place);
        } else {
            return std::optional(body(*value));
        }
    }

    /// UI side: spins while the callback holds the value, then runs `body` on it; none once closed.
    template <class F>
    bool claim(F&& body) {
        T* value = take_spinning();
        if (value == nullptr) {
            return false;
        }
        struct PutBack {
            std::atomic<T*>& slot;
            T* value;
            ~PutBack() { slot.store(value); }
        } put_back{slot_, value};
        body(*value);
        return true;
    }

    /// Takes the value for good; the slot stays empty.
    std::unique_ptr<T> close() {
        T* value = take_spinning();
        closed_.store(true);
        return std::unique_ptr<T>(value);
    }

    [[nodiscard]] bool closed() const { return closed_.load(std::memory_order_acquire); }
    [[nodiscard]] bool held_elsewhere() const { return slot_.load(std::memory_order_acquire) == nullptr; }

  private:
    static void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    T* take_spinning() {
        while (true) {
            if (closed_.load(std::memory_order_acquire)) {
                return nullptr;
            }
            T* value = slot_.load(std::memory_order_acquire);
            if (value == nullptr) {
                spin_pause();
                continue;
            }
            if (slot_.compare_exchange_weak(value, nullptr)) {
                return value;
            }
        }
    }

    std::atomic<T*> slot_;
    std::atomic<bool> closed_{false};
};

/// The prerendered mixer's settings, owned by its callback.
struct StemMixState {
    std::vector<float> gains;
    std::vector<float> pans;
    std::vector<bool> mutes;
    std::vector<bool> solos;
    bool looping = false;

    explicit StemMixState(std::size_t stems);
};

/// Applies one command to prerendered playback: seek (held at the length), loop and the part controls.
void apply_stem_command(std::uint64_t& cursor, std::uint64_t length, StemMixState& mix,
                        const command::EngineCommand& command);
/// Mixes one block of interleaved output from the stems at their gains and pans; the new cursor.
std::uint64_t mix_stems_block(std::span<float> output, std::span<const shared_pcm::SharedPcm> stems,
                              std::size_t channels, std::uint64_t cursor, std::uint64_t length, const StemMixState& mix,
                              float master_gain, std::span<std::pair<float, float>> peaks);

struct BackendPosition {
    std::uint64_t frames = 0;
    std::uint64_t ticks = 0;
    double beat = 0.0;
};

/// Makes the plain engine for the output's rate and width.
using EngineBuilder = std::function<engine::AudioEngine(std::uint32_t sample_rate, std::uint16_t channels)>;
/// Makes the stems, interleaved at the output's width and rate.
using StemsBuilder =
    std::function<std::vector<shared_pcm::SharedPcm>(std::uint32_t sample_rate, std::uint16_t channels)>;
using PcmStemsBuilder =
    std::function<std::vector<std::vector<float>>(std::uint32_t sample_rate, std::uint16_t channels)>;
using PcmBuilder = std::function<std::vector<float>(std::uint32_t sample_rate, std::uint16_t channels)>;
/// Makes the real-time engine for the output's rate and width, or says why it cannot.
using RealtimeCoreBuilder = std::function<base::Result<std::unique_ptr<realtime_stems::RealtimeStemCore>, std::string>(
    std::uint32_t sample_rate, std::uint16_t channels)>;

/// The worker activity a real-time callback reports to the telemetry: the lap's counts; none while the engine is
/// held elsewhere; all 0 once it has been taken away.
[[nodiscard]] std::optional<backend_telemetry::ActivityCounts> realtime_callback_activity(
    const std::optional<realtime_stems::RealtimeProcessFacts>& facts, bool slot_open);
/// Dismantles an engine that never reached a running stream, retiring its voices; the number of items retired.
std::size_t retire_abandoned_realtime_core(std::unique_ptr<realtime_stems::RealtimeStemCore> core);

/// A refused metronome plan, handed back.
struct ClickPlanRefusal {
    std::unique_ptr<metronome::ClickPlan> plan;
};

class AudioOutputBackend {
  public:
    /// Plain SoundFont playback.
    [[nodiscard]] static base::Result<std::unique_ptr<AudioOutputBackend>, AudioBackendError> try_new_selected(
        const OutputSelection& selection, const EngineBuilder& build);
    /// Prerendered stems, one per part.
    [[nodiscard]] static base::Result<std::unique_ptr<AudioOutputBackend>, AudioBackendError>
    try_new_prerendered_shared_stems_selected(const OutputSelection& selection, tempo::BeatClock beat_clock,
                                              const StemsBuilder& build);
    [[nodiscard]] static base::Result<std::unique_ptr<AudioOutputBackend>, AudioBackendError>
    try_new_prerendered_stems_selected(const OutputSelection& selection, tempo::BeatClock beat_clock,
                                       const PcmStemsBuilder& build);
    /// One mixed stem.
    [[nodiscard]] static base::Result<std::unique_ptr<AudioOutputBackend>, AudioBackendError>
    try_new_prerendered_selected(const OutputSelection& selection, tempo::BeatClock beat_clock,
                                 const PcmBuilder& build);
    /// The real-time engine, borrowed by the callback one callback at a time.
    [[nodiscard]] static base::Result<std::unique_ptr<AudioOutputBackend>, AudioBackendError>
    try_new_realtime_stems_selected(const OutputSelection& selection, const tempo::BeatClock& beat_clock,
                                    const RealtimeCoreBuilder& build);

    ~AudioOutputBackend();

    base::Result<void, AudioBackendError> play();
    void pause();
    void stop();
    /// Whether the seek to frame 0 was queued; the published position is 0 at once either way.
    bool rewind();
    base::Result<void, AudioBackendError> start_stream_paused();
    bool send_command(const command::EngineCommand& command);
    bool set_metronome_enabled(bool enabled);
    bool set_metronome_level(float level);
    /// Whether a beat clock exists (then the seek was sent, queued or not).
    bool seek_beats(double beat);
    [[nodiscard]] std::optional<double> duration_beats() const;
    [[nodiscard]] std::uint64_t duration_samples() const;
    [[nodiscard]] BackendPosition position() const;
    void set_master_gain(float gain);
    [[nodiscard]] std::pair<float, float> master_peak() const;
    [[nodiscard]] std::vector<std::pair<float, float>> part_peaks() const;
    [[nodiscard]] std::vector<RackReturnPeak> rack_return_peaks() const;
    [[nodiscard]] bool playback_completed() const;
    bool take_natural_end();
    [[nodiscard]] std::optional<StreamFailure> stream_failure() const;
    /// (backend identity, callbacks so far).
    [[nodiscard]] std::optional<std::pair<std::uint64_t, std::uint64_t>> callback_heartbeat() const;
    [[nodiscard]] backend_telemetry::AudioTelemetrySnapshot telemetry_snapshot() const;
    [[nodiscard]] std::optional<std::uint32_t> output_block_frames() const;
    /// Whether a real-time engine is there to claim; the plain and prerendered kinds hold none.
    [[nodiscard]] bool is_realtime() const { return realtime_ && !realtime_->closed(); }
    /// Whether the callback holds the engine right now; an engine taken away for good is held by no one.
    [[nodiscard]] bool callback_holds_engine() const {
        return realtime_ && !realtime_->closed() && realtime_->held_elsewhere();
    }
    /// The frames of the latest device callback the real-time engine saw, shared with it; none for the other kinds.
    [[nodiscard]] const std::optional<realtime_stems::ObservedLap>& observed_lap() const { return observed_lap_; }
    /// The engine's output delay as of its last structural change; none without a real-time engine.
    [[nodiscard]] std::optional<std::uint64_t> peer_delay_frames() const;

    // Structural changes to the real-time engine, each claiming it from the callback for one short operation.
    // Whatever comes out (a displaced source, a removed rack, a refused install) is handed back to be retired
    // elsewhere.
    [[nodiscard]] base::Result<realtime_stems::RackPreparationContext, realtime_stems::RackPrepareError>
    rack_preparation_context() const;
    [[nodiscard]] std::optional<frozen_rack::FrozenRackPreparationContext> frozen_rack_preparation_context() const;
    [[nodiscard]] base::Result<void, realtime_stems::RackInstallRefusal> install_realtime_rack(
        realtime_stems::PreparedRackInstall install);
    std::unique_ptr<rack_worker::RackWorker> remove_realtime_rack(std::uint64_t rack_id);
    bool release_realtime_rack_members(std::uint64_t rack_id, std::span<const std::size_t> parts);
    [[nodiscard]] base::Result<void, realtime_stems::FrozenInstallRefusal> install_realtime_frozen_rack(
        frozen_rack::PreparedFrozenRackInstall install);
    [[nodiscard]] base::Result<std::optional<frozen_rack::FrozenRackArtifactSet>, realtime_stems::FrozenInstallRefusal>
    replace_realtime_frozen_rack(frozen_rack::PreparedFrozenRackInstall install);
    std::optional<frozen_rack::FrozenRackArtifactSet> remove_realtime_frozen_rack(std::uint64_t rack_id);
    /// The displaced source (none when it was silent), or the offered one handed back.
    [[nodiscard]] base::Result<std::optional<realtime_stems::PartSource>, realtime_stems::SourceSwapRefusal>
    try_swap_source_with_effects(std::size_t part, realtime_stems::PartSource source, bool frozen_effects);
    [[nodiscard]] base::Result<std::optional<realtime_stems::PartSource>, realtime_stems::SourceSwapRefusal>
    try_swap_realtime_source(std::size_t part, realtime_stems::PartSource source);
    [[nodiscard]] base::Result<std::optional<realtime_stems::PartSource>, realtime_stems::SourceSwapRefusal>
    try_swap_frozen_source(std::size_t part, shared_pcm::SharedPcm pcm);
    [[nodiscard]] base::Result<std::unique_ptr<effect_graph::RealtimeEffectGraph>, realtime_stems::EffectGraphRefusal>
    install_effect_graph(std::unique_ptr<effect_graph::RealtimeEffectGraph> graph,
                         std::span<const std::uint8_t> frozen_effects);
    std::unique_ptr<effect_graph::RealtimeEffectGraph> take_effect_graph();
    [[nodiscard]] base::Result<std::unique_ptr<metronome::ClickPlan>, ClickPlanRefusal> install_realtime_metronome_plan(
        std::unique_ptr<metronome::ClickPlan> plan);
    std::unique_ptr<metronome::ClickPlan> clear_realtime_metronome_plan();
    /// Whether the mix was queued; refused unless the gain is finite in 0..=2, the pan within -1..=1 and both ids
    /// nonzero.
    bool set_realtime_rack_return_mix(std::uint64_t rack_id, std::uint64_t return_id, float gain, float pan, bool mute,
                                      bool solo);
    /// Takes the engine for good: every later claim finds none and every later callback is silent.
    std::unique_ptr<realtime_stems::RealtimeStemCore> take_realtime_core();

    [[nodiscard]] const NegotiatedOutputConfig& config() const { return config_; }
    [[nodiscard]] std::size_t channels() const { return channels_; }
    [[nodiscard]] std::uint32_t sample_rate() const { return sample_rate_; }
    [[nodiscard]] const CallbackControl& control() const { return *control_; }

  private:
    AudioOutputBackend() = default;

    NegotiatedOutputConfig config_;
    std::optional<tempo::BeatClock> beat_clock_;
    std::unique_ptr<platform_audio::OutputStream> stream_;
    std::shared_ptr<CallbackControl> control_;
    std::mutex commands_lock_;
    std::optional<base::SpscProducer<command::EngineCommand>> commands_;
    std::size_t channels_ = 1;
    std::atomic<std::uint64_t> peer_delay_{0};
    std::optional<realtime_stems::ObservedLap> observed_lap_;
    std::uint32_t sample_rate_ = 0;
    std::shared_ptr<RtOwned<realtime_stems::RealtimeStemCore>> realtime_;

    /// Runs `body` on the claimed engine; false without one.
    template <class Body>
    bool with_core(Body&& body) const;
    /// Rewrites the return peak registry from the engine's returns, while the engine is held.
    void refresh_returns(const realtime_stems::RealtimeStemCore& core) const;
    /// After the engine is put back: the peer delay, the duration and, when asked, the position lowered to it.
    void publish_structure(std::uint64_t peer_delay, std::uint64_t duration, bool lower_position);

    friend struct BackendAssembly;
};

}  // namespace quova_audio::backend
