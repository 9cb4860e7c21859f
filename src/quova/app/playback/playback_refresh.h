// Keeps the application's sound in step with the open document: when the score or a playback setting changes,
// the score is prepared for playback again on "quova-playback-refresh", and a later frame installs a new audio
// coordinator from the result, keeping the play position when only the reverb changed. The UI thread starts,
// polls and installs; it never waits for the worker.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/thread.h"
#include "quova/app/playback/app_audio.h"
#include "quova/app/playback/control_sync.h"
#include "quova/app/playback/metronome_plan.h"
#include "quova/app/playback/refresh_freezes.h"
#include "quova/app/playback/stream_recovery.h"
#include "quova/app/racks/manager/rack_manager.h"
#include "quova/app/racks/voices/voice_manager.h"
#include "quova/app/shell/state.h"
#include "quova/app/support/retirement.h"
#include "quova/audio/output_selection.h"

namespace quova_app_playback {

/// Everything a build of the audio depends on, as the shell holds it.
struct AudioBuildInputs {
    std::uint64_t score_key = 0;  // the revision of the compiled MusicXML text
    bool reverb = false;
    std::string style;
    std::uint8_t swing_percent = 100;
    std::uint8_t expression_percent = 100;
    std::array<bool, 9> layers{};
    /// Under the AI pianist's style, the pianist's generation: an installed or removed model changes the
    /// performance. 0 under every other style.
    std::uint64_t pianist_generation = 0;
    /// Which parts play through shared racks: their own sources must be silent in the engine, so a change of
    /// rack membership rebuilds the audio. A part's own instrument is swapped in live and rebuilds nothing.
    std::uint64_t shared_rack_members = 0;
    friend bool operator==(const AudioBuildInputs&, const AudioBuildInputs&) = default;
};

[[nodiscard]] AudioBuildInputs audio_build_inputs(const quova_app_shell::ShellState& shell);
/// Frozen audio no longer matches once the performance is shaped differently; the score key and the reverb do
/// not count.
[[nodiscard]] bool refresh_drops_freezes(const AudioBuildInputs& before, const AudioBuildInputs& now);
/// Equal in every field but the reverb switch and the shared racks' members: the play position still means the
/// same music.
[[nodiscard]] bool same_music(const AudioBuildInputs& a, const AudioBuildInputs& b);

/// The shell's counters of part instruments and racks: a result prepared for other instruments is not installed.
struct InstrumentRevisions {
    std::uint64_t racks = 0;
    std::uint64_t routing = 0;
    friend bool operator==(const InstrumentRevisions&, const InstrumentRevisions&) = default;
};
[[nodiscard]] InstrumentRevisions instrument_revisions(const quova_app_shell::ShellState& shell);

/// A refresh worker that has been started and not yet received.
struct PendingRefresh {
    base::Receiver<std::optional<RenderedStems>> receiver;
    InstrumentRevisions instruments;
    std::uint64_t document_generation = 0;
    std::uint64_t output_generation = 0;
    AudioBuildInputs inputs;
    std::optional<base::JoinHandle<void>> worker;
    std::shared_ptr<std::atomic<bool>> cancel;
    bool requested = false;
    /// The frozen audio the worker was given, which the new engine plays from its first block.
    FrozenSlots frozen_slots;
};

/// Where to resume after audio was torn down under the musician: the position, whether to play on, and what
/// they belonged to. A plan made for another document, output or performance is not honoured; a transport or
/// playhead the musician moved since it was made takes precedence over it.
struct AudioResumePlan {
    std::optional<double> position;
    AudioBuildInputs inputs;
    std::uint64_t output_generation = 0;
    std::uint64_t document_generation = 0;
    std::uint64_t transport_revision = 0;
    std::uint64_t playhead_revision = 0;
    bool resume_playing = false;
};

/// The sample rate and channel count of an output, as the stems were prepared for it.
struct OutputGeometry {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    friend bool operator==(const OutputGeometry&, const OutputGeometry&) = default;
};

/// The application's playback refresh state.
struct PlaybackState {
    PlaybackState() = default;
    PlaybackState(const PlaybackState&) = delete;
    PlaybackState& operator=(const PlaybackState&) = delete;
    /// A refresh still running is cancelled and left to its own thread.
    ~PlaybackState();

    std::optional<PendingRefresh> pending_refresh;
    std::optional<AudioBuildInputs> last_audio_inputs;
    /// Asks for a refresh although no input changed.
    bool refresh_requested = false;
    std::optional<std::chrono::steady_clock::time_point> refresh_retry_at;
    /// Identifies the installed document; raised whenever another one is installed.
    std::uint64_t document_generation = 0;
    /// Raised each time a change of output discards the frozen audio.
    std::uint64_t output_generation = 0;
    /// The geometry frozen audio and prepared stems were last made for.
    std::optional<OutputGeometry> accepted_geometry;
    quova_audio::backend::OutputSelection output_selection = quova_audio::backend::AutomaticOutput{};
    /// A refresh is wanted but waits for the retirement worker to become idle, or for its retry delay to pass:
    /// frames keep coming until then, although nothing else may be left for them to poll.
    bool refresh_waiting = false;
    /// Values the retirement service did not admit yet; offered again each frame, never dropped here.
    std::vector<quova_app_support::retirement::RetiredLargeValue> awaiting_retirement;
    bool debug_rebuild = false;
    /// Start playing as soon as the first audio is ready.
    bool autoplay = false;
    StreamRecovery recovery;
    std::optional<HeartbeatWatch> heartbeat_watch;
    std::optional<AudioResumePlan> resume_plan;
    TransportSyncMarks sync_marks;
    RackReturnMixRetryQueue rack_return_mix_retry;
    /// Live plug-in voices taken out of the engine being replaced, for the next one to adopt without reopening.
    std::vector<CarriedVoice> carried_voices;
    /// The instrument revisions last looked at for a change of plug-in assignments.
    std::optional<InstrumentRevisions> seen_instruments;
};

/// What replaces the audio and so must wait until the live effect states have been captured.
enum class AudioReplacement : std::uint8_t { Refresh, Rebuild, StreamLossTeardown };

/// What the tick needs of the application.
struct RefreshHost {
    quova_app_shell::ShellState& shell;
    std::unique_ptr<quova_app_shell::AppAudioView>& audio;
    quova_app_support::retirement::LargeDataRetirement& retirement;
    /// The application's frozen audio; none where nothing is ever frozen.
    RefreshFreezes* freezes = nullptr;
    /// What the live voices were installed as, and where voices leaving an engine are retired; none where no
    /// plug-in plays (they are then retired here).
    quova_app_racks_voices::VoiceManager* voices = nullptr;
    /// The rack manager and the sink its workers are retired through: rack workers a reroute carried that no
    /// engine took leave with the carried voices. None where no rack plays.
    quova_app_racks_manager::RackManager* racks = nullptr;
    std::shared_ptr<quova_app_racks_manager::RackRetirementSink> rack_retirement;
    /// A rack routing change is under way: no audio is replaced until it is applied.
    std::function<bool()> rack_edit_pending;
    /// The effect guard: true when the effect graph is being captured first and the replacement is carried on
    /// afterwards; false (or absent) when no graph is installed and the caller goes on.
    std::function<bool(AudioReplacement)> hold_for_effects;
    /// Effect work is running or queued behind running work: the recovery waits for it.
    std::function<bool()> effects_busy;
    /// The output's geometry changed: which parts and racks may play live is resolved again, and until then
    /// neither manager admits any.
    std::function<void()> invalidate_voice_admission;
    /// Why a teardown after a lost stream cannot happen now; none when it may.
    std::function<std::optional<RebuildDeferral>()> rebuild_deferral;
    /// Keeps the open output as the one last known, for the freezes and editors that compare against it while no
    /// output is open.
    std::function<void()> remember_output_authority;
    /// A seek the window is still settling on no longer applies to the audio that replaces this one.
    std::function<void()> cancel_seek_relocation;
    /// The open score's metronome plan, given to every new coordinator; none while the score gives none.
    std::function<const ProjectedMetronomePlan*()> metronome_plan;
    /// The session's playback projection for plain playback where no MusicXML text plays; none when its source
    /// never compiled.
    std::function<const quova_score::projection::PlaybackProjection*()> session_playback;
};

/// Whether the audio must be rebuilt: the placeholder is showing, a refresh was asked for, or an input changed.
[[nodiscard]] bool refresh_wanted(const PlaybackState& state, const RefreshHost& host);

/// The per-frame step: receives a finished refresh and installs it when still current, or starts one. Nothing
/// happens while a restore of frozen audio is pending. A refresh for a performance shaped differently from the
/// last drops every freeze first; the others give the worker the frozen audio of each part.
void tick_playback_refresh(PlaybackState& state, RefreshHost& host,
                           std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

/// Builds the audio for the open score here and now, after the live effect states were captured: the transport
/// rewinds unless a resume plan for this output, document and performance says where to go on. An output whose
/// rate or width changed under the build asks for a refresh shortly, which goes back to where playback stood.
void rebuild_audio(PlaybackState& state, RefreshHost& host,
                   std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

/// The frame's audio steps in their order: the refresh, the part controls, the playback cursor, the stream's
/// health, and the transport controls sent last.
void playback_frame_step(PlaybackState& state, RefreshHost& host,
                         std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

/// Resends the part controls and rack return mixes the output did not take yet.
void tick_part_controls(PlaybackState& state, RefreshHost& host);
/// The playhead follows the audio, the start-up autoplay begins once the audio is ready, and the score's
/// natural end stops the transport.
void tick_playback_cursor(PlaybackState& state, RefreshHost& host);
/// Sends the shell's transport, mix and playback switches to the audio side.
void sync_transport_controls(PlaybackState& state, RefreshHost& host);

/// Notices a lost or stalled stream, backs off, and tears the audio down for a rebuild on the same output once
/// the output answers again; the position is kept and playback is not resumed.
void tick_stream_recovery(PlaybackState& state, RefreshHost& host,
                          std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

/// The teardown after a lost stream: none when it happened (or waits behind the effect capture that carries it
/// on), else why it must wait. Carried voices stay for the rebuild on the same output.
[[nodiscard]] std::optional<RebuildDeferral> rebuild_output_after_stream_loss(PlaybackState& state, RefreshHost& host);

/// The document is being replaced: the live plug-in voices leave the coordinator and are retired with those
/// still carried, and its rack workers go back to the rack manager.
void release_live_voices(PlaybackState& state, RefreshHost& host);

/// Retires what was carried across a replacement of the audio and is no longer wanted: the live voices, the
/// rack workers a reroute carried and no engine reused, and, with `with_frozen_racks`, the carried frozen racks
/// (a rebuild keeps those for the engine it builds).
void flush_carried_voices(PlaybackState& state, RefreshHost& host, bool with_frozen_racks = true);

/// The score was edited: the live plug-in voices and the racks' workers leave the coordinator and wait for the
/// engine that the refresh builds for the new score, which takes back each one whose plug-in, state and output
/// still fit its part and retires the others, so that an edit does not reload the parts' plug-ins.
void carry_live_voices(PlaybackState& state, RefreshHost& host);

/// A new document or a new score is installed: the coordinator becomes the placeholder and a refresh is asked
/// for. What was carried stays for the engine the refresh builds; a document replaced releases it first.
void document_installed(PlaybackState& state, RefreshHost& host);

/// The output changed: the audio is torn down and built again on `selection`, resuming where playback stood and
/// playing on when it played. Frozen audio made for the old output no longer counts.
void rebuild_on_output(PlaybackState& state, RefreshHost& host, quova_audio::backend::OutputSelection selection);

/// Cancels a running refresh; its worker is joined and its result dropped on "quova-refresh-retire".
void cancel_refresh(PlaybackState& state);

/// Hands a large value to the retirement service when it admits one, else keeps it for a later frame.
void retire_or_hold(PlaybackState& state, quova_app_support::retirement::LargeDataRetirement& retirement,
                    quova_app_support::retirement::RetiredLargeValue value);
/// Offers the held values again; those still refused stay held.
void offer_held_retirements(PlaybackState& state, quova_app_support::retirement::LargeDataRetirement& retirement);

}  // namespace quova_app_playback
