// The application's one owner of sound output. It holds the open output backend with its engine, the per-part
// bookkeeping the shell reads (routed channels, play status, meters) and the part controls a full command ring
// refused, and it is replaced whole whenever audio is rebuilt for another document, instrument set or output.
// The shell drives it only through `AppAudioView`; everything here runs on the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quova/app/playback/audio_hosts.h"
#include "quova/app/playback/carried_voices.h"
#include "quova/app/playback/effect_hosting.h"
#include "quova/app/playback/performance_midi.h"
#include "quova/app/playback/rendered_stems.h"
#include "quova/app/racks/manager/rack_host.h"
#include "quova/app/racks/part_status.h"
#include "quova/app/racks/voices/rack_dispatch.h"
#include "quova/app/racks/voices/voice_host.h"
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

class AppAudio final : public quova_app_shell::AppAudioView,
                       public quova_app_racks_manager::RackHost,
                       public quova_app_racks_voices::VoiceHost,
                       public FrozenPartHost {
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
    /// Real-time playback of a MusicXML text, part by part, prepared on the calling thread (the playback refresh
    /// prepares in the background instead); the frozen parts play their audio.
    [[nodiscard]] static std::unique_ptr<AppAudio> from_musicxml_selected(
        std::string_view musicxml, const Humanization& humanization, bool reverb,
        std::span<const std::optional<quova_app_racks::PartInstrument>> instruments,
        std::span<const std::optional<quova_audio::shared_pcm::SharedPcm>> frozen,
        const quova_audio::backend::OutputSelection& selection);
    /// Plain SoundFont playback of a score session's playback projection; none when its source never compiled.
    [[nodiscard]] static std::unique_ptr<AppAudio> from_score_session_selected(
        const quova_score::projection::PlaybackProjection* projection, bool reverb,
        const quova_audio::backend::OutputSelection& selection);
    /// Playback of part stems rendered ahead; `stems` must have been made for the output the selection resolves
    /// to, and a change of its rate or width fails with the geometry error.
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
    /// The stand-in installed while a refresh renders the new sound.
    [[nodiscard]] bool preparing_sound() const override { return status_ == AudioStatus::rendering_updated_sound(); }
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
    [[nodiscard]] const PartStatusBoard& play_status_board() const { return part_status_; }
    [[nodiscard]] const RealtimeSessionToken& realtime_session() const { return realtime_session_; }
    [[nodiscard]] std::uint64_t fixed_audio_parts() const { return fixed_audio_parts_; }
    [[nodiscard]] bool part_controls_enabled() const { return part_controls_enabled_; }
    [[nodiscard]] std::uint64_t pending_part_controls() const;
    // The audio side of the rack and voice managers; without a real-time backend every request is handed back
    // or refused.
    [[nodiscard]] bool has_realtime_engine() const override;
    quova_app_racks_manager::RackWorkerPtr install_rack(
        quova_audio::realtime_stems::PreparedRackInstall install) override;
    quova_app_racks_manager::RackWorkerPtr remove_realtime_rack(quova_app_racks::RackId rack) override;
    std::optional<quova_audio::frozen_rack::FrozenRackArtifactSet> remove_frozen_rack(
        quova_app_racks::RackId rack) override;
    [[nodiscard]] base::Result<quova_audio::realtime_stems::RackPreparationContext, std::string>
    rack_preparation_context(const std::optional<quova_audio::backend::NegotiatedOutputConfig>& output) const override;
    [[nodiscard]] base::Result<quova_audio::frozen_rack::FrozenRackPreparationContext, std::string>
    frozen_rack_preparation_context() const override;
    quova_app_racks_manager::FrozenReplacement replace_frozen_rack(
        quova_audio::frozen_rack::PreparedFrozenRackInstall install) override;
    void retire_frozen_racks_off_ui(std::vector<quova_audio::frozen_rack::FrozenRackArtifactSet> sets) override;
    void release_realtime_rack_members(quova_app_racks::RackId rack, std::span<const std::size_t> parts) override;
    void release_for_reroute(quova_audio::rack_worker::RackWorker& worker,
                             quova_app_racks::ChannelMask channels) override;
    [[nodiscard]] quova_app_racks::PartStatusBoard& part_status_board() override;
    quova_app_racks_voices::VoiceInstallOutcome install_voice(
        std::size_t part, std::unique_ptr<quova_audio::worker_voice::WorkerVoice> voice) override;
    [[nodiscard]] std::optional<quova_app_racks_voices::VoiceSession> voice_session() const override;
    void retire_displaced(std::size_t part, quova_audio::realtime_stems::PartSource source) override;
    [[nodiscard]] bool has_job_sender() const override { return job_sender_.has_value(); }
    void set_job_sender(base::Sender<quova_app_racks_voices::ThreadJob> jobs) override {
        job_sender_.emplace(std::move(jobs));
    }
    /// Carried voices installed again, for the voice manager to register; taken once.
    /// The voices carried into this engine reach the voice manager once the engine has measured its first lap:
    /// the manager starts over when the engine's session appears, and would forget a voice handed to it before.
    [[nodiscard]] std::vector<quova_app_racks_voices::AdoptedVoice> take_adopted_voices() override {
        if (!voice_session()) {
            return {};
        }
        return std::exchange(adopted_voices_, {});
    }
    std::optional<quova_audio::realtime_stems::PartSource> swap_to_silence(std::size_t part) override;
    void lower_frozen_count() override;
    /// The session shared racks are opened against; none until the engine has measured a lap.
    [[nodiscard]] std::optional<quova_app_racks_voices::RackDispatchSession> rack_dispatch_session() const;
    void install_frozen_part(std::size_t part, quova_audio::shared_pcm::SharedPcm pcm) override;
    void silence_part(std::size_t part) override;

    /// Takes the live voices and racks out before the coordinator is replaced: workers measured against the
    /// current lap are kept for carrying, the rest retired or handed back.
    [[nodiscard]] DetachedLiveVoices detach_live_voices();
    /// Gives a rack worker that is no longer wanted back to the rack manager, or retires it here without one.
    void hand_rack_to_manager(std::unique_ptr<quova_audio::rack_worker::RackWorker> rack);
    /// Installs the frozen racks made for this output; those not adopted come back.
    [[nodiscard]] std::vector<CarriedFrozenRack> adopt_frozen_racks(std::vector<CarriedFrozenRack> racks);
    void set_rack_retirement(std::shared_ptr<quova_app_racks_manager::RackRetirementSink> sink) {
        rack_retirement_ = std::move(sink);
    }
    [[nodiscard]] bool has_rack_retirement() const { return rack_retirement_ != nullptr; }

    /// Installs the effect graph with its control, or says why not; a graph that does not play is released
    /// away from this thread.
    base::Result<void, std::string> install_effect_graph(
        std::unique_ptr<quova_audio::effect_graph::RealtimeEffectGraph> graph,
        std::shared_ptr<SharedEffectControl> control, std::span<const std::uint8_t> frozen_flags);
    /// The installed graph with its control, taken out of the engine; none without both.
    [[nodiscard]] std::optional<DetachedEffects> take_effect_graph();
    [[nodiscard]] bool holds_effect_control() const { return active_effects_.has_value(); }
    /// The installed graph's shared control and status; none without a graph.
    [[nodiscard]] const std::optional<ActiveEffects>& active_effects() const { return active_effects_; }

    /// The score events the real-time engine plays, shared; none without one.
    [[nodiscard]] const std::shared_ptr<const std::vector<quova_audio::realtime_events::FramedPartEvents>>&
    framed_part_events() const {
        return framed_events_;
    }
    /// The open backend, for the engine commands beyond the shell's (metronome, playback tempo).
    [[nodiscard]] quova_audio::backend::AudioOutputBackend* backend() { return backend_.get(); }
    [[nodiscard]] const quova_audio::backend::AudioOutputBackend* backend() const { return backend_.get(); }

  private:
    AppAudio();
    /// Runs `body` on the retry table, which re-entrant use would corrupt.
    template <class F>
    void with_retry_table(F&& body);
    /// On release: the engine is taken from the callback and every voice, rack and graph in it retired as it
    /// must be, the slow ones away from the releasing thread.
    void release_realtime_engine();

    std::unique_ptr<quova_audio::backend::AudioOutputBackend> backend_;
    AudioStatus status_;
    RealtimeSessionToken realtime_session_;
    std::vector<std::optional<std::uint8_t>> routed_part_channels_;
    PartStatusBoard part_status_;
    quova_audio::part_control_retry::PartControlRetry part_control_retry_{0};
    bool retry_table_busy_ = false;
    std::uint64_t fixed_audio_parts_ = 0;
    std::vector<std::optional<quova_audio::live_voice::VoiceControl>> voice_controls_;
    std::vector<quova_app_racks_voices::AdoptedVoice> adopted_voices_;
    std::shared_ptr<const std::vector<quova_audio::realtime_events::FramedPartEvents>> framed_events_;
    std::optional<quova_audio::realtime_stems::ObservedLap> observed_lap_;
    std::optional<base::Sender<quova_app_racks_voices::ThreadJob>> job_sender_;
    std::shared_ptr<quova_app_racks_manager::RackRetirementSink> rack_retirement_;
    // The managers' view of each part, sized to the parts on first use.
    quova_app_racks::PartStatusBoard manager_board_ = quova_app_racks::PartStatusBoard::fresh();
    std::optional<ActiveEffects> active_effects_;
    bool per_part_capable_ = false;
    bool part_controls_enabled_ = false;
    // The heartbeat's time is when the callback count was last seen to move.
    mutable std::uint64_t heartbeat_callbacks_ = 0;
    mutable std::chrono::steady_clock::time_point heartbeat_seen_;
};

}  // namespace quova_app_playback
