// The application's one owner of sound output. It holds the open output backend with its engine, the per-part
// bookkeeping the shell reads (routed channels, play status, meters) and the part controls a full command ring
// refused, and it is replaced whole whenever audio is rebuilt for another document, instrument set or output.
// The shell drives it only through `AppAudioView`; everything here runs on the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quova/app/playback/carried_voices.h"
#include "quova/app/playback/performance_midi.h"
#include "quova/app/playback/rendered_stems.h"
#include "quova/app/shell/audio_view.h"
#include "quova/audio/backend.h"
#include "quova/audio/live_voice.h"
#include "quova/audio/output_selection.h"
#include "quova/audio/part_control_retry.h"
#include "quova/audio/shared_pcm.h"
#include "quova/audio/tempo.h"
#include "quova/score/projection.h"

namespace quova_app_playback {

/// What `status_label` shows.
struct AudioStatus {
    enum class Kind : std::uint8_t { Ready, RenderingUpdatedSound, Message };
    Kind kind = Kind::Ready;
    std::string message;  // the whole text of a `Message`

    [[nodiscard]] static AudioStatus ready() { return {}; }
    [[nodiscard]] static AudioStatus rendering_updated_sound() { return {Kind::RenderingUpdatedSound, {}}; }
    [[nodiscard]] static AudioStatus text(std::string message) { return {Kind::Message, std::move(message)}; }
    [[nodiscard]] std::string label() const;
    friend bool operator==(const AudioStatus&, const AudioStatus&) = default;
};

inline constexpr std::string_view kNoCompiledScore = "No audio: repair and apply the source first.";
inline constexpr std::string_view kNoMidiFromMusicXml = "no audio: could not render MIDI from MusicXML";

/// The tempo and meter a real-time session started with.
struct SessionTransport {
    double beats_per_minute = 120.0;
    std::uint32_t numerator = 4;
    std::uint32_t denominator = 4;
    friend bool operator==(const SessionTransport&, const SessionTransport&) = default;
};

/// Identity of the real-time session a coordinator owns; managers compare it before installing anything.
struct RealtimeSessionToken {
    std::uint64_t live = 0;
    SessionTransport transport;
    std::uint64_t session = 0;
    friend bool operator==(const RealtimeSessionToken&, const RealtimeSessionToken&) = default;
};

/// Per-part play statuses with the identity of the board and a revision raised by every change.
struct PartStatusBoard {
    std::vector<quova_app_shell::PartPlayStatus> statuses;
    std::vector<std::string> details;  // per part: why it is silent, or what it waits for; empty when it plays
    std::uint64_t identity = 0;
    std::uint64_t revision = 0;
};
/// A board identity no other coordinator of this process has taken.
[[nodiscard]] std::uint64_t next_board_identity();

/// Per-part audio rendered ahead of playback, interleaved at the output's rate and width.
struct PrerenderedStems {
    std::vector<quova_audio::shared_pcm::SharedPcm> stems;
    quova_audio::tempo::BeatClock clock;
    std::vector<std::optional<std::uint8_t>> routed_part_channels;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
};

class AppAudio;

/// A coordinator built from rendered stems, with the sources its build displaced (to be retired by the caller)
/// and whether it failed only because the output's rate or width changed while the stems were prepared.
struct RenderedStemsBuild {
    std::unique_ptr<AppAudio> audio;
    std::vector<DisplacedSource> displaced;
    bool geometry_changed = false;
};

class AppAudio final : public quova_app_shell::AppAudioView {
  public:
    /// The placeholder held while a new backend is built after an output change or a lost stream.
    [[nodiscard]] static std::unique_ptr<AppAudio> pending_rebuild();
    /// A coordinator without sound whose status says why.
    [[nodiscard]] static std::unique_ptr<AppAudio> failed(std::string message,
                                                          std::vector<std::optional<std::uint8_t>> routed = {});
    /// Plain SoundFont playback of a playback projection; never fails as a call.
    [[nodiscard]] static std::unique_ptr<AppAudio> from_playback_projection_selected(
        const quova_score::projection::PlaybackProjection& projection, bool reverb,
        const quova_audio::backend::OutputSelection& selection);
    /// Playback of part stems rendered ahead; `stems` must have been made for the output the selection resolves
    /// to, and a change of its rate or width fails with the geometry error.
    /// Playback of a MusicXML text, part by part, prepared on the calling thread (the playback refresh prepares
    /// in the background instead).
    [[nodiscard]] static std::unique_ptr<AppAudio> from_musicxml_selected(
        std::string_view musicxml, const Humanization& humanization, bool reverb,
        const quova_audio::backend::OutputSelection& selection);
    [[nodiscard]] static std::unique_ptr<AppAudio> from_prerendered_stems_selected(
        PrerenderedStems stems, const quova_audio::backend::OutputSelection& selection);
    /// Real-time playback of stems prepared in the background: every part sounds live through its instrument,
    /// and the carried voices that still fit play on without being reopened.
    [[nodiscard]] static RenderedStemsBuild from_rendered_stems_selected(
        RenderedStems stems, std::vector<CarriedVoice> carried, const quova_audio::backend::OutputSelection& selection);

    ~AppAudio() override;
    AppAudio(const AppAudio&) = delete;
    AppAudio& operator=(const AppAudio&) = delete;

    bool play() override;
    void stop() override;
    void rewind() override;
    [[nodiscard]] std::string status_label() const override { return status_.label(); }
    [[nodiscard]] bool audio_ready() const override { return backend_ != nullptr; }
    void set_master_gain(float gain) override;
    [[nodiscard]] std::vector<std::optional<std::uint8_t>> routed_part_channels() const override {
        return routed_part_channels_;
    }
    void pause() override;
    bool take_natural_end() override;
    [[nodiscard]] bool playback_completed() const override;
    [[nodiscard]] quova_app_shell::StreamFailure stream_failure() const override;
    [[nodiscard]] std::optional<quova_app_shell::CallbackHeartbeat> callback_heartbeat() const override;
    void seek_fraction(float fraction) override;
    bool seek_beats(double beats) override;
    [[nodiscard]] std::optional<std::uint64_t> duration_samples() const override;
    [[nodiscard]] std::optional<double> position_fraction() const override;
    void set_loop(bool loop) override;
    [[nodiscard]] bool playback_tempo_override_available() const override;
    void set_part_gain(std::size_t part, float gain) override;
    void set_part_pan(std::size_t part, float pan) override;
    void set_part_mute(std::size_t part, bool mute) override;
    void set_part_solo(std::size_t part, bool solo) override;
    bool set_rack_return_mix(std::uint64_t rack, std::uint32_t output, quova_app_shell::RackReturnMix mix) override;
    [[nodiscard]] quova_app_shell::Peak master_peak() const override;
    [[nodiscard]] std::vector<quova_app_shell::Peak> part_peaks() const override;
    [[nodiscard]] std::vector<quova_app_shell::RackReturnPeak> rack_return_peaks() const override;
    [[nodiscard]] bool per_part_capable() const override { return per_part_capable_; }
    [[nodiscard]] std::vector<quova_app_shell::PartPlayStatus> part_status() const override {
        return part_status_.statuses;
    }

    /// Resends the part controls a full ring refused; once a frame.
    void retry_part_controls();
    /// Starts the stream with playback paused, so the device is live; an error is dropped.
    void start_stream_paused();

    [[nodiscard]] const AudioStatus& status() const { return status_; }
    [[nodiscard]] const PartStatusBoard& part_status_board() const { return part_status_; }
    [[nodiscard]] const RealtimeSessionToken& realtime_session() const { return realtime_session_; }
    [[nodiscard]] std::uint64_t fixed_audio_parts() const { return fixed_audio_parts_; }
    [[nodiscard]] bool part_controls_enabled() const { return part_controls_enabled_; }
    [[nodiscard]] std::uint64_t pending_part_controls() const;
    /// Carried voices installed again, for the voice manager to register; taken once.
    [[nodiscard]] std::vector<AdoptedVoice> take_adopted_voices() { return std::exchange(adopted_voices_, {}); }
    /// The score events the real-time engine plays, shared; none without one.
    [[nodiscard]] const std::shared_ptr<const std::vector<quova_audio::realtime_events::FramedPartEvents>>&
    framed_part_events() const {
        return framed_events_;
    }
    [[nodiscard]] bool holds_voice_control(std::size_t part) const {
        return part < voice_controls_.size() && voice_controls_[part].has_value();
    }
    /// The open backend, for the engine commands beyond the shell's (metronome, playback tempo).
    [[nodiscard]] quova_audio::backend::AudioOutputBackend* backend() { return backend_.get(); }
    [[nodiscard]] const quova_audio::backend::AudioOutputBackend* backend() const { return backend_.get(); }

  private:
    AppAudio();
    /// Runs `body` on the retry table, which re-entrant use would corrupt.
    template <class F>
    void with_retry_table(F&& body);

    std::unique_ptr<quova_audio::backend::AudioOutputBackend> backend_;
    AudioStatus status_;
    RealtimeSessionToken realtime_session_;
    std::vector<std::optional<std::uint8_t>> routed_part_channels_;
    PartStatusBoard part_status_;
    quova_audio::part_control_retry::PartControlRetry part_control_retry_{0};
    bool retry_table_busy_ = false;
    std::uint64_t fixed_audio_parts_ = 0;
    std::vector<std::optional<quova_audio::live_voice::VoiceControl>> voice_controls_;
    std::vector<AdoptedVoice> adopted_voices_;
    std::shared_ptr<const std::vector<quova_audio::realtime_events::FramedPartEvents>> framed_events_;
    bool per_part_capable_ = false;
    bool part_controls_enabled_ = false;
    // The heartbeat's time is when the callback count was last seen to move.
    mutable std::uint64_t heartbeat_callbacks_ = 0;
    mutable std::chrono::steady_clock::time_point heartbeat_seen_{};
};

}  // namespace quova_app_playback
