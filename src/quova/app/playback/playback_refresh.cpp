#include "quova/app/playback/playback_refresh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "base/fnv1a.h"
#include "base/number_text.h"
#include "quova/app/ai_pianist/service.h"
#include "quova/app/playback/assignment_routing.h"
#include "quova/app/playback/rendered_stems.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/play_request.h"
#include "quova/app/shell/transport.h"
#include "quova/app/support/background_cleanup.h"
#include "quova/app/support/i18n.h"
#include "quova/audio/voice_retirement.h"
#include "quova/performer/style.h"

namespace quova_app_playback {

namespace retirement = quova_app_support::retirement;
namespace shell = quova_app_shell;

namespace {

/// How long a refresh that could not start, or ended without a result, waits before the next try.
constexpr std::chrono::milliseconds kRefreshRetryDelay{250};
/// What a refresh's large values are charged: they go only while the service is otherwise idle.
constexpr std::uint64_t kRefreshValueCharge = 2'147'483'648;

bool blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool shows_placeholder(const shell::AppAudioView& audio) {
    return audio.status_label() == AudioStatus::rendering_updated_sound().label();
}

/// Sends the score's metronome plan and the shell's mix, loop, master volume and rack return mixes to a new
/// coordinator; what the command ring refuses is kept for a later frame.
void resync_audio_controls(PlaybackState& state, const RefreshHost& host, shell::AppAudioView& audio) {
    const shell::ShellState& s = host.shell;
    if (auto* coordinator = dynamic_cast<AppAudio*>(&audio); coordinator && coordinator->backend()) {
        auto* backend = coordinator->backend();
        const ProjectedMetronomePlan* plan = host.metronome_plan ? host.metronome_plan() : nullptr;
        if (plan != nullptr) {
            (void)backend->install_realtime_metronome_plan(
                std::make_unique<quova_audio::metronome::ClickPlan>(plan->plan));
        } else {
            (void)backend->clear_realtime_metronome_plan();
        }
    }
    state.sync_marks = {};
    for (std::size_t part = 0; part < s.part_mix.size(); ++part) {
        audio.set_part_gain(part, s.part_mix[part].gain);
        audio.set_part_pan(part, s.part_mix[part].pan);
    }
    for (const auto& entry : s.track_controls) {
        audio.set_part_mute(entry.part, entry.controls.mute);
        audio.set_part_solo(entry.part, entry.controls.solo);
    }
    audio.set_loop(s.loop_enabled);
    audio.set_master_gain(s.master_volume);
    state.rack_return_mix_retry.retain_returns_of(*s.racks);
    for (const auto& rack : *s.racks) {
        for (const auto& route : rack.returns) {
            send_rack_return_mix(
                state.rack_return_mix_retry, audio,
                {rack.id, route.id, shell::RackReturnMix{route.gain, route.pan, route.mute, route.solo}});
        }
    }
}

/// The playhead follows the audio's published beat, while playing and also after a seek made while paused or
/// stopped, so that the playhead and the beat counter show where playback will go on.
void follow_playhead(shell::ShellState& s, AppAudio* audio) {
    if (audio == nullptr || audio->backend() == nullptr) {
        return;
    }
    const double beat = audio->backend()->position().beat;
    if (std::isfinite(beat) && beat >= 0 && beat != s.playhead_beats) {
        s.playhead_beats = beat;
        s.cached_transport_text.reset();
        // Playback draws every frame; a still transport is drawn again only when something changed.
        if (s.transport != shell::Transport::Playing) {
            s.changed = true;
        }
    }
}

void replace_audio(PlaybackState& state, RefreshHost& host, std::unique_ptr<shell::AppAudioView> next) {
    host.audio->stop();
    std::unique_ptr<shell::AppAudioView> old = std::exchange(host.audio, std::move(next));
    // The old coordinator may hold whole rendered stems; it is released off the UI thread. It waits for the
    // next frame's offer, so that a caller that checked the service's admission for its own values keeps it.
    state.awaiting_retirement.push_back(retirement::RetiredLargeValue::unknown(std::move(old)));
    host.shell.routed_part_channels = host.audio->routed_part_channels();
    ++host.shell.routed_channels_generation;
    host.shell.changed = true;
}

/// A source that leaves an engine goes to the voice manager's thread to be retired, or is retired here without
/// one.
void retire_carried(RefreshHost& host, std::size_t part, quova_audio::realtime_stems::PartSource source) {
    if (host.voices != nullptr) {
        host.voices->retire(part, std::move(source));
    } else {
        (void)quova_audio::voice_retirement::retire_source(std::move(source));
    }
}

void retire_displaced_sources(RefreshHost& host, std::vector<DisplacedSource> displaced) {
    for (DisplacedSource& d : displaced) {
        retire_carried(host, d.part, std::move(d.source));
    }
}

/// Takes the live worker voices out of the engine about to be replaced. A voice the voice manager installed, on
/// an open output, is carried for the next engine, which adopts it when its plug-in, state and output still
/// match; any other is retired, and the engine's rack workers and frozen racks leave with it.
void detach_live_voices(PlaybackState& state, RefreshHost& host) {
    auto* old = dynamic_cast<AppAudio*>(host.audio.get());
    if (old == nullptr || old->backend() == nullptr) {
        return;
    }
    const auto output = old->backend()->config();
    const auto block_frames = old->backend()->output_block_frames();
    DetachedLiveVoices detached = old->detach_live_voices();
    for (auto& [part, voice] : detached.voices) {
        const auto identity = host.voices != nullptr ? host.voices->installed_identity(part) : std::nullopt;
        if (identity) {
            state.carried_voices.push_back(CarriedVoice{output, identity->bundle_path, identity->class_uid,
                                                        std::move(voice), part, identity->state_hash});
        } else {
            retire_carried(host, part, quova_audio::realtime_stems::WorkerSource{std::move(voice)});
        }
    }
    if (host.racks != nullptr && host.rack_retirement != nullptr) {
        // Rack workers that still serve their racks wait in the rack manager for the next engine, so that a
        // change of reverb does not reopen them; it retires the others.
        host.racks->park_detached_racks(std::move(detached.racks), *host.shell.racks, *host.rack_retirement, output,
                                        detached.lap_frames);
    } else {
        for (auto& rack : detached.racks) {
            old->hand_rack_to_manager(std::move(rack));
        }
    }
    if (host.freezes != nullptr) {
        host.freezes->carry_frozen_racks(std::move(detached.frozen_racks), output, block_frames);
    } else {
        old->retire_frozen_racks_off_ui(std::move(detached.frozen_racks));
    }
}

}  // namespace

void flush_carried_voices(PlaybackState& state, RefreshHost& host, bool with_frozen_racks) {
    for (CarriedVoice& carried : std::exchange(state.carried_voices, {})) {
        retire_carried(host, carried.part, quova_audio::realtime_stems::WorkerSource{std::move(carried.voice)});
    }
    if (host.racks != nullptr && host.rack_retirement != nullptr) {
        host.racks->flush_carried(*host.rack_retirement);
    }
    if (with_frozen_racks && host.freezes != nullptr) {
        host.freezes->flush_carried_frozen_racks();
    }
}

namespace {

/// Where playback stands now, for the rebuild after a teardown.
AudioResumePlan current_resume_plan(const PlaybackState& state, const RefreshHost& host, bool resume_playing) {
    AudioResumePlan plan;
    plan.position = host.audio->position_fraction();
    plan.inputs = state.last_audio_inputs.value_or(audio_build_inputs(host.shell));
    plan.output_generation = state.output_generation;
    plan.document_generation = state.document_generation;
    plan.transport_revision = host.shell.transport_generation;
    plan.playhead_revision = host.shell.playhead_generation;
    plan.resume_playing = resume_playing;
    return plan;
}

void call(const std::function<void()>& hook) {
    if (hook) {
        hook();
    }
}

/// Replaces the audio with the placeholder after a lost stream, noting where playback stood so that the rebuild
/// on the same output goes back there; playing is not resumed. Audio that never opened its output knows no
/// position: the place noted when the stream was lost stays, so that failed attempts to reconnect do not lose it.
void tear_down_for_rebuild(PlaybackState& state, RefreshHost& host) {
    cancel_refresh(state);
    if (host.audio->audio_ready() || !state.resume_plan) {
        state.resume_plan = current_resume_plan(state, host, false);
    }
    state.resume_plan->resume_playing = false;
    host.audio->stop();
    detach_live_voices(state, host);
    call(host.invalidate_voice_admission);
    call(host.remember_output_authority);
    call(host.cancel_seek_relocation);
    replace_audio(state, host, AppAudio::pending_rebuild());
}

std::optional<OutputGeometry> geometry_of(
    const base::Result<quova_audio::backend::NegotiatedOutputConfig, quova_audio::backend::AudioBackendError>& config) {
    if (!config) {
        return std::nullopt;
    }
    return OutputGeometry{config->sample_rate, config->channels};
}

/// The output now has another rate or channel count than frozen audio was made for: unless the stream's recovery
/// refuses it (the audio is then left silent with its reason), frozen audio is dropped and the new geometry
/// becomes the accepted one. False when refused.
bool accept_new_geometry(PlaybackState& state, RefreshHost& host, OutputGeometry geometry,
                         std::chrono::steady_clock::time_point now) {
    if (state.recovery.refuse_geometry_change(now)) {
        call(host.cancel_seek_relocation);
        replace_audio(state, host,
                      AppAudio::failed(std::string(quova_app_support::i18n::tr_in(
                          quova_app_support::i18n::active_is_spanish(), kDeviceChanged))));
        return false;
    }
    if (host.freezes != nullptr) {
        host.freezes->drop_all_freezes();
    }
    ++state.output_generation;
    if (state.resume_plan) {
        state.resume_plan->output_generation = state.output_generation;
    }
    state.accepted_geometry = geometry;
    if (host.invalidate_voice_admission) {
        host.invalidate_voice_admission();
    }
    return true;
}

/// Frozen audio a worker was given may be the last hold on it once its part was unfrozen meanwhile.
void retire_frozen_slots(PlaybackState& state, RefreshHost& host, FrozenSlots slots) {
    if (std::any_of(slots.begin(), slots.end(), [](const auto& slot) { return slot.has_value(); })) {
        retire_or_hold(state, host.retirement, retirement::RetiredLargeValue::unknown(std::move(slots)));
    }
}

/// Whether a resume plan still speaks of the music and the output that are about to play.
bool plan_is_usable(const PlaybackState& state, const AudioResumePlan& plan, const AudioBuildInputs& inputs) {
    return plan.output_generation == state.output_generation && plan.document_generation == state.document_generation &&
           same_music(plan.inputs, inputs);
}

/// Where the new audio starts and whether it plays: from a usable resume plan, unless the musician moved the
/// transport or the playhead since it was made; without one the position is kept only for the same music.
struct Resumption {
    bool keep_position = false;
    bool resume = false;
    std::optional<double> position;
    /// The usable plan it came from.
    std::optional<AudioResumePlan> plan;
};

Resumption resumption(PlaybackState& state, RefreshHost& host, const AudioBuildInputs& inputs) {
    const bool playing = host.shell.transport == shell::Transport::Playing;
    const auto plan = std::exchange(state.resume_plan, std::nullopt);
    if (!plan || !plan_is_usable(state, *plan, inputs)) {
        return {state.last_audio_inputs && same_music(*state.last_audio_inputs, inputs), playing,
                host.audio->position_fraction()};
    }
    const bool transport_unmoved = host.shell.transport_generation == plan->transport_revision;
    const bool playhead_unmoved = host.shell.playhead_generation == plan->playhead_revision;
    Resumption out;
    out.plan = plan;
    out.keep_position = true;
    out.resume = transport_unmoved ? plan->resume_playing : playing;
    out.position =
        (transport_unmoved || playhead_unmoved) && plan->position ? plan->position : host.audio->position_fraction();
    return out;
}

/// The output changed while the stems were prepared: the new engine is not installed, and a refresh for the new
/// output runs shortly, going back to where playback stood.
void retry_on_changed_geometry(PlaybackState& state, RefreshHost& host, const AudioBuildInputs& inputs,
                               const Resumption& resume, std::chrono::steady_clock::time_point now) {
    const auto geometry = geometry_of(quova_audio::backend::resolve_current_output_config(state.output_selection));
    if (geometry && geometry != state.accepted_geometry && !accept_new_geometry(state, host, *geometry, now)) {
        return;
    }
    state.refresh_requested = true;
    state.refresh_retry_at = now + kRefreshRetryDelay;
    AudioResumePlan plan;
    plan.position = resume.position;
    plan.inputs = inputs;
    plan.output_generation = state.output_generation;
    plan.document_generation = state.document_generation;
    plan.transport_revision = host.shell.transport_generation;
    plan.playhead_revision = host.shell.playhead_generation;
    plan.resume_playing = resume.resume;
    state.resume_plan = plan;
}

/// Audio that could not open its output played nothing of the plan it was built to resume: the plan waits for the
/// next audio, unless a newer one took its place.
void keep_unplayed_plan(PlaybackState& state, RefreshHost& host, Resumption& resume) {
    if (!host.audio->audio_ready() && !state.resume_plan && resume.plan) {
        state.resume_plan = std::move(resume.plan);
    }
}

/// The position as the 32-bit fraction the coordinator reports it in, in its shortest form: "Some(0.5)" or "None".
std::string debug_position(const std::optional<double>& position) {
    return position ? "Some(" + base::float_text(static_cast<float>(*position)) + ")" : "None";
}

void debug_swapped(const PlaybackState& state, bool reverb, const Resumption& resume) {
    if (state.debug_rebuild) {
        std::fprintf(stderr, "REFRESH dbg: swapped reverb=%s pos=%s playing=%s\n", reverb ? "true" : "false",
                     debug_position(resume.position).c_str(), resume.resume ? "true" : "false");
    }
}

void install_refresh(PlaybackState& state, RefreshHost& host, const AudioBuildInputs& inputs, RenderedStems stems,
                     FrozenSlots frozen_slots, std::chrono::steady_clock::time_point now) {
    const bool reverb = stems.sample_rate != 0 && inputs.reverb;
    Resumption resume = resumption(state, host, inputs);
    const OutputGeometry prepared_for{stems.sample_rate, static_cast<std::uint16_t>(stems.channels)};
    host.audio->stop();
    detach_live_voices(state, host);
    // Nothing carried is flushed for new music: an edit of the score keeps its parts' plug-ins, and the new engine
    // adopts each carried voice whose plug-in, state and output still match and gives up the others, as the rack
    // manager does with the rack workers it parked and the freezes with the frozen racks still current.
    RenderedStemsBuild built = AppAudio::from_rendered_stems_selected(
        std::move(stems), std::exchange(state.carried_voices, {}), state.output_selection);
    retire_displaced_sources(host, std::move(built.displaced));
    if (built.geometry_changed) {
        // The old engine's voices are gone with it: the coordinator without sound says why until the retry.
        replace_audio(state, host, std::move(built.audio));
        retry_on_changed_geometry(state, host, inputs, resume, now);
        keep_unplayed_plan(state, host, resume);
        debug_swapped(state, reverb, resume);
        retire_frozen_slots(state, host, std::move(frozen_slots));
        return;
    }

    call(host.cancel_seek_relocation);
    replace_audio(state, host, std::move(built.audio));
    call(host.remember_output_authority);
    state.last_audio_inputs = inputs;
    resync_audio_controls(state, host, *host.audio);
    if (auto* coordinator = dynamic_cast<AppAudio*>(host.audio.get())) {
        if (coordinator->backend() != nullptr) {
            state.accepted_geometry = prepared_for;
        }
        if (host.freezes != nullptr) {
            host.freezes->reinstall(*coordinator, frozen_slots);
            host.freezes->adopt_carried_frozen_racks(*coordinator);
        }
        coordinator->start_stream_paused();
    }
    retire_frozen_slots(state, host, std::move(frozen_slots));
    keep_unplayed_plan(state, host, resume);
    bool playing = resume.resume;
    if (!resume.keep_position) {
        shell::rewind_playhead(host.shell);
        host.audio->rewind();
    } else {
        if (resume.position) {
            host.audio->seek_fraction(static_cast<float>(*resume.position));
        }
        if (playing && host.shell.transport == shell::Transport::Playing && !host.audio->play()) {
            playing = false;
        }
    }
    if (!playing && host.shell.transport == shell::Transport::Playing) {
        shell::set_transport(host.shell, shell::Transport::Stopped);
    }
    debug_swapped(state, reverb, resume);
}

/// Where the rebuilt audio starts: a resume plan for the same output, document and performance is honoured as
/// far as the musician has not moved the transport or the playhead since it was made.
struct RebuildResumption {
    bool honoured = false;
    std::optional<double> position;
    bool resume = false;
};

RebuildResumption rebuild_resumption(PlaybackState& state, const RefreshHost& host, const AudioBuildInputs& inputs) {
    RebuildResumption out;
    out.position = host.audio->position_fraction();
    out.resume = host.shell.transport == shell::Transport::Playing;
    const auto plan = std::exchange(state.resume_plan, std::nullopt);
    out.honoured = plan && plan_is_usable(state, *plan, inputs) && plan->inputs.reverb == inputs.reverb;
    if (!out.honoured) {
        return out;
    }
    if (host.shell.transport_generation == plan->transport_revision) {
        out.position = plan->position;
        out.resume = plan->resume_playing;
    } else if (host.shell.playhead_generation == plan->playhead_revision) {
        out.position = plan->position;
    } else {
        out.position.reset();
    }
    return out;
}

/// A new coordinator for the open score, built on this thread: the real-time core for a MusicXML text, else plain
/// SoundFont playback of the session.
std::unique_ptr<AppAudio> build_audio_now(const PlaybackState& state, const RefreshHost& host,
                                          const AudioBuildInputs& inputs, const FrozenSlots& frozen) {
    const std::shared_ptr<const std::string> text = host.shell.musicxml_text;
    if (!text || blank(*text)) {
        return AppAudio::from_score_session_selected(host.session_playback ? host.session_playback() : nullptr,
                                                     inputs.reverb, state.output_selection);
    }
    const std::shared_ptr<const shell::PartInstruments> instruments = host.shell.part_instruments;
    return AppAudio::from_musicxml_selected(
        *text, humanization_of(inputs.style, inputs.swing_percent, inputs.expression_percent, inputs.layers),
        inputs.reverb,
        instruments ? std::span(*instruments) : std::span<const std::optional<quova_app_racks::PartInstrument>>{},
        frozen, state.output_selection);
}

}  // namespace

void rebuild_audio(PlaybackState& state, RefreshHost& host, std::chrono::steady_clock::time_point now) {
    if (host.hold_for_effects && host.hold_for_effects(AudioReplacement::Rebuild)) {
        return;
    }
    if (host.rack_edit_pending && host.rack_edit_pending()) {
        return;
    }
    const AudioBuildInputs inputs = audio_build_inputs(host.shell);
    const auto before = geometry_of(quova_audio::backend::resolve_current_output_config(state.output_selection));
    RebuildResumption resume = rebuild_resumption(state, host, inputs);
    host.audio->stop();
    if (!resume.honoured) {
        shell::rewind_playhead(host.shell);
        host.audio->rewind();
    }
    detach_live_voices(state, host);
    // The frozen racks this rebuild carries stay for the new engine.
    flush_carried_voices(state, host, false);
    FrozenSlots frozen;
    if (host.freezes != nullptr) {
        frozen = host.freezes->frozen_slots();
    }
    call(host.cancel_seek_relocation);
    replace_audio(state, host, build_audio_now(state, host, inputs, frozen));
    call(host.remember_output_authority);
    auto* coordinator = dynamic_cast<AppAudio*>(host.audio.get());
    if (coordinator != nullptr && host.freezes != nullptr) {
        host.freezes->reinstall(*coordinator, frozen);
        host.freezes->adopt_carried_frozen_racks(*coordinator);
    }
    retire_frozen_slots(state, host, std::move(frozen));
    const auto after = geometry_of(quova_audio::backend::resolve_current_output_config(state.output_selection));
    state.last_audio_inputs = inputs;
    resync_audio_controls(state, host, *host.audio);
    if (!host.audio->audio_ready() && before && after && before != after) {
        // The output changed under the build: the freezes made for the old one go, and a refresh for the new
        // one shortly goes back to where playback stood.
        if (after != state.accepted_geometry && !accept_new_geometry(state, host, *after, now)) {
            return;
        }
        state.refresh_requested = true;
        state.refresh_retry_at = now + kRefreshRetryDelay;
        state.resume_plan = AudioResumePlan{resume.position,
                                            inputs,
                                            state.output_generation,
                                            state.document_generation,
                                            host.shell.transport_generation,
                                            host.shell.playhead_generation,
                                            resume.resume};
        return;
    }
    if (!resume.honoured) {
        return;
    }
    if (coordinator != nullptr) {
        coordinator->start_stream_paused();
    }
    if (resume.position) {
        host.audio->seek_fraction(static_cast<float>(*resume.position));
    }
    if (host.shell.transport == shell::Transport::Playing && resume.resume && !host.audio->play()) {
        shell::set_transport(host.shell, shell::Transport::Stopped);
    }
}

namespace {

void receive_refresh(PlaybackState& state, RefreshHost& host, std::chrono::steady_clock::time_point now) {
    auto& pending = *state.pending_refresh;
    auto received = pending.receiver.try_receive();
    if (!received && received.error() == base::ReceiveError::Empty) {
        return;
    }
    PendingRefresh done = std::move(*state.pending_refresh);
    state.pending_refresh.reset();
    if (!received) {
        // The worker ended without a result.
        state.refresh_requested = state.refresh_requested || done.requested;
        state.refresh_retry_at = now + kRefreshRetryDelay;
        retire_frozen_slots(state, host, std::move(done.frozen_slots));
        return;
    }
    const bool same_instruments = done.instruments == instrument_revisions(host.shell);
    const bool current = same_instruments && done.document_generation == state.document_generation &&
                         done.output_generation == state.output_generation &&
                         done.inputs == audio_build_inputs(host.shell);
    if (!current) {
        if (!same_instruments && done.requested) {
            state.refresh_requested = true;
        }
        if (*received) {
            retire_or_hold(state, host.retirement,
                           retirement::RetiredLargeValue(std::move(**received), kRefreshValueCharge));
        }
        retire_frozen_slots(state, host, std::move(done.frozen_slots));
        return;
    }
    if (!*received) {
        // The worker failed: the audio is built here and now instead, which says why when it cannot sound.
        retire_frozen_slots(state, host, std::move(done.frozen_slots));
        rebuild_audio(state, host, now);
        return;
    }
    install_refresh(state, host, done.inputs, std::move(**received), std::move(done.frozen_slots), now);
}

void start_refresh(PlaybackState& state, RefreshHost& host, std::chrono::steady_clock::time_point now) {
    const bool requested = std::exchange(state.refresh_requested, false);
    const AudioBuildInputs inputs = audio_build_inputs(host.shell);
    auto config = quova_audio::backend::resolve_current_output_config(state.output_selection);
    const auto geometry = geometry_of(config);
    if (geometry && state.accepted_geometry && geometry != state.accepted_geometry) {
        if (!accept_new_geometry(state, host, *geometry, now)) {
            state.refresh_requested = state.refresh_requested || requested;
            return;
        }
    } else {
        if (geometry) {
            state.accepted_geometry = geometry;
        }
        // Frozen audio was rendered with the old style, swing, expression and layers.
        if (host.freezes != nullptr && state.last_audio_inputs &&
            refresh_drops_freezes(*state.last_audio_inputs, inputs)) {
            host.freezes->drop_all_freezes();
        }
    }
    // The stems are prepared for the output as it resolves now, else for the open one, else for the last accepted.
    std::optional<OutputGeometry> prepare_for = geometry;
    if (auto* coordinator = dynamic_cast<AppAudio*>(host.audio.get()); coordinator && coordinator->backend()) {
        const auto open = coordinator->backend()->config();
        state.accepted_geometry = OutputGeometry{open.sample_rate, open.channels};
        prepare_for = prepare_for.value_or(*state.accepted_geometry);
    } else if (!prepare_for) {
        prepare_for = state.accepted_geometry;
    }
    std::shared_ptr<const std::string> text = host.shell.musicxml_text;
    if (!prepare_for || !text || blank(*text)) {
        rebuild_audio(state, host, now);
        return;
    }
    FrozenSlots frozen;
    if (host.freezes != nullptr) {
        frozen = host.freezes->frozen_slots();
    }
    auto [sender, receiver] = base::make_channel<std::optional<RenderedStems>>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const std::uint32_t rate = prepare_for->sample_rate;
    const std::uint16_t channels = prepare_for->channels;
    const bool reverb = inputs.reverb;
    const Humanization humanization =
        humanization_of(inputs.style, inputs.swing_percent, inputs.expression_percent, inputs.layers);
    std::shared_ptr<const shell::PartInstruments> instruments = host.shell.part_instruments;
    auto worker = base::spawn(
        "quova-playback-refresh", [sender, text, cancel, rate, channels, reverb, humanization, instruments, frozen] {
            auto outcome = base::guarded("quova-playback-refresh", [&] {
                return render_stems_with_mode(*text, reverb, humanization, rate, channels,
                                              instruments
                                                  ? std::span(*instruments)
                                                  : std::span<const std::optional<quova_app_racks::PartInstrument>>{},
                                              frozen, cancel.get());
            });
            sender.send(outcome ? std::move(*outcome) : std::nullopt);
        });
    if (state.debug_rebuild) {
        std::fprintf(stderr, "REFRESH dbg: spawned reverb=%s\n", reverb ? "true" : "false");
    }
    if (!worker) {
        state.refresh_requested = state.refresh_requested || requested;
        state.refresh_retry_at = now + kRefreshRetryDelay;
        retire_frozen_slots(state, host, std::move(frozen));
        return;
    }
    state.refresh_retry_at.reset();
    state.pending_refresh = PendingRefresh{std::move(receiver),
                                           instrument_revisions(host.shell),
                                           state.document_generation,
                                           state.output_generation,
                                           inputs,
                                           std::move(*worker),
                                           std::move(cancel),
                                           requested,
                                           std::move(frozen)};
}

}  // namespace

PlaybackState::~PlaybackState() {
    cancel_refresh(*this);
}

namespace {

std::uint64_t shared_rack_members(const shell::ShellState& s) {
    base::Fnv1a64 digest;
    for (const auto& rack : *s.racks) {
        if (shell::is_dedicated_rack(rack) && !rack.bank) {
            continue;
        }
        digest.update_u64(rack.id).update_u64(rack.members.size());
        for (const auto& member : rack.members) {
            digest.update_u64(member.part_index);
        }
    }
    return digest.value();
}

}  // namespace

InstrumentRevisions instrument_revisions(const shell::ShellState& s) {
    return {s.rack_generation, s.routing_generation};
}

AudioBuildInputs audio_build_inputs(const shell::ShellState& s) {
    const bool pianist_plays =
        quova_performer::style::from_name(s.playback_style) == quova_performer::style::PlaybackStyle::AiPianist;
    return AudioBuildInputs{s.musicxml_revision,
                            s.reverb,
                            s.playback_style,
                            s.swing_percent,
                            s.expression_percent,
                            s.interpretation,
                            pianist_plays ? quova_app_ai_pianist::generation() : 0,
                            shared_rack_members(s)};
}

bool refresh_drops_freezes(const AudioBuildInputs& before, const AudioBuildInputs& now) {
    return before.style != now.style || before.swing_percent != now.swing_percent ||
           before.expression_percent != now.expression_percent || before.layers != now.layers ||
           before.pianist_generation != now.pianist_generation;
}

bool same_music(const AudioBuildInputs& a, const AudioBuildInputs& b) {
    AudioBuildInputs other = b;
    other.reverb = a.reverb;
    other.shared_rack_members = a.shared_rack_members;
    return a == other;
}

namespace {

/// Plug-in assignments changed while the audio plays without a live real-time session: a refresh builds one when
/// the new assignments call for plug-in routing.
void notice_assignment_change(PlaybackState& state, RefreshHost& host) {
    const InstrumentRevisions now = instrument_revisions(host.shell);
    const auto seen = std::exchange(state.seen_instruments, now);
    if (!seen || *seen == now) {
        return;
    }
    const auto* coordinator = dynamic_cast<const AppAudio*>(host.audio.get());
    const std::shared_ptr<const std::string> text = host.shell.musicxml_text;
    if (coordinator == nullptr || coordinator->realtime_session().live != 0 || !text || blank(*text)) {
        return;
    }
    const std::shared_ptr<const shell::PartInstruments> instruments = host.shell.part_instruments;
    if (instruments && assignments_would_build_realtime(*text, *instruments)) {
        state.refresh_requested = true;
    }
}

}  // namespace

bool refresh_wanted(const PlaybackState& state, const RefreshHost& host) {
    if (shows_placeholder(*host.audio) || state.refresh_requested) {
        return true;
    }
    return !state.last_audio_inputs || *state.last_audio_inputs != audio_build_inputs(host.shell);
}

void tick_playback_refresh(PlaybackState& state, RefreshHost& host, std::chrono::steady_clock::time_point now) {
    offer_held_retirements(state, host.retirement);
    notice_assignment_change(state, host);
    // The live effect states are captured before the audio they run in is replaced; the capture carries the
    // refresh on once it is done.
    if (host.hold_for_effects && refresh_wanted(state, host) && host.hold_for_effects(AudioReplacement::Refresh)) {
        return;
    }
    if (host.rack_edit_pending && host.rack_edit_pending()) {
        return;
    }
    if (host.freezes != nullptr && host.freezes->restore_pending()) {
        return;
    }
    // Whatever a refresh displaces goes to the retirement worker, which takes it only while idle: nothing is
    // received or started until it is.
    state.refresh_waiting = false;
    if (!host.retirement.is_idle()) {
        state.refresh_waiting = state.pending_refresh.has_value() || refresh_wanted(state, host);
        return;
    }
    if (state.pending_refresh) {
        receive_refresh(state, host, now);
        return;
    }
    if (state.refresh_retry_at && now < *state.refresh_retry_at) {
        state.refresh_waiting = refresh_wanted(state, host);
        return;
    }
    if (!refresh_wanted(state, host)) {
        return;
    }
    start_refresh(state, host, now);
}

void playback_frame_step(PlaybackState& state, RefreshHost& host, std::chrono::steady_clock::time_point now) {
    tick_playback_refresh(state, host, now);
    tick_part_controls(state, host);
    tick_playback_cursor(state, host);
    tick_stream_recovery(state, host, now);
    sync_transport_controls(state, host);
}

void tick_part_controls(PlaybackState& state, RefreshHost& host) {
    auto* coordinator = dynamic_cast<AppAudio*>(host.audio.get());
    if (coordinator == nullptr) {
        return;
    }
    coordinator->retry_part_controls();
    if (coordinator->part_controls_enabled() && coordinator->backend() != nullptr) {
        state.rack_return_mix_retry.retry([&](const PendingRackReturnMix& pending) {
            return coordinator->set_rack_return_mix(pending.rack, pending.return_id, pending.mix);
        });
    }
}

void tick_playback_cursor(PlaybackState& state, RefreshHost& host) {
    follow_playhead(host.shell, dynamic_cast<AppAudio*>(host.audio.get()));
    if (state.autoplay && host.audio->audio_ready() && !state.pending_refresh) {
        state.autoplay = false;
        (void)shell::handle_play_request(host.shell, *host.audio);
    }
    if (host.audio->take_natural_end()) {
        shell::stop_at_natural_end(host.shell);
    }
}

void sync_transport_controls(PlaybackState& state, RefreshHost& host) {
    sync_transport_audio_controls(state.sync_marks, host.shell, dynamic_cast<AppAudio*>(host.audio.get()));
}

void tick_stream_recovery(PlaybackState& state, RefreshHost& host, std::chrono::steady_clock::time_point now) {
    if (auto report = settle_stream_health(host.shell, *host.audio, state.heartbeat_watch, now)) {
        std::optional<quova_audio::backend::NegotiatedOutputConfig> output;
        if (auto* coordinator = dynamic_cast<AppAudio*>(host.audio.get()); coordinator && coordinator->backend()) {
            output = coordinator->backend()->config();
        }
        if (state.recovery.report_loss(*report, std::move(output), now)) {
            host.shell.changed = true;
        }
    }
    const bool blocked = shows_placeholder(*host.audio) || state.pending_refresh.has_value() ||
                         (host.effects_busy && host.effects_busy());
    const auto heartbeat = host.audio->callback_heartbeat();
    const auto& lost = state.recovery.lost_stream();
    const bool restarted = heartbeat ? lost != heartbeat->backend : lost.has_value();
    const bool idle_or_reconnected = state.recovery.state() == StreamRecovery::State::Idle ||
                                     state.recovery.state() == StreamRecovery::State::Reconnected;
    const bool healthy = host.audio->audio_ready() && host.audio->stream_failure() == shell::StreamFailure::None &&
                         (idle_or_reconnected || restarted);
    const auto status_before = state.recovery.status();
    if (state.recovery.step(now, blocked, healthy) &&
        state.recovery.probed(now, probe_output(state.output_selection, state.recovery.loss_output()))) {
        if (const auto deferral = rebuild_output_after_stream_loss(state, host)) {
            state.recovery.rebuild_deferred(now, *deferral);
        } else {
            state.recovery.rebuilding();
        }
    }
    if (state.recovery.status() != status_before) {
        host.shell.changed = true;
    }
}

std::optional<RebuildDeferral> rebuild_output_after_stream_loss(PlaybackState& state, RefreshHost& host) {
    if (host.rebuild_deferral) {
        if (auto deferral = host.rebuild_deferral()) {
            return deferral;
        }
    }
    auto* coordinator = dynamic_cast<AppAudio*>(host.audio.get());
    if (coordinator != nullptr && coordinator->backend() != nullptr &&
        coordinator->backend()->callback_holds_engine()) {
        return RebuildDeferral::EngineBusy;
    }
    if (host.hold_for_effects && host.hold_for_effects(AudioReplacement::StreamLossTeardown)) {
        return std::nullopt;
    }
    tear_down_for_rebuild(state, host);
    return std::nullopt;
}

void release_live_voices(PlaybackState& state, RefreshHost& host) {
    detach_live_voices(state, host);
    flush_carried_voices(state, host);
}

void carry_live_voices(PlaybackState& state, RefreshHost& host) {
    host.audio->stop();
    detach_live_voices(state, host);
}

void document_installed(PlaybackState& state, RefreshHost& host) {
    cancel_refresh(state);
    ++state.document_generation;
    replace_audio(state, host, AppAudio::pending_rebuild());
    state.refresh_requested = true;
    state.refresh_retry_at.reset();
}

void rebuild_on_output(PlaybackState& state, RefreshHost& host, quova_audio::backend::OutputSelection selection) {
    state.output_selection = std::move(selection);
    cancel_refresh(state);
    auto plan = std::exchange(state.resume_plan, std::nullopt);
    if (!plan) {
        plan = current_resume_plan(state, host, host.shell.transport == shell::Transport::Playing);
    }
    host.audio->stop();
    detach_live_voices(state, host);
    flush_carried_voices(state, host);
    ++state.output_generation;
    plan->output_generation = state.output_generation;
    if (host.invalidate_voice_admission) {
        host.invalidate_voice_admission();
    }
    if (const auto geometry =
            geometry_of(quova_audio::backend::resolve_current_output_config(state.output_selection))) {
        state.accepted_geometry = geometry;
    }
    state.resume_plan = std::move(plan);
    call(host.cancel_seek_relocation);
    replace_audio(state, host, AppAudio::pending_rebuild());
    state.refresh_requested = true;
    state.refresh_retry_at.reset();
}

void cancel_refresh(PlaybackState& state) {
    if (!state.pending_refresh) {
        return;
    }
    PendingRefresh pending = std::move(*state.pending_refresh);
    state.pending_refresh.reset();
    pending.cancel->store(true, std::memory_order_release);
    auto owned = std::make_shared<PendingRefresh>(std::move(pending));
    // Without a thread of its own the refresh is left to finish, and is joined here once it has.
    quova_app_support::background_cleanup::detach_or_run_here("quova-refresh-retire", [owned] {
        (void)owned->receiver.receive();
        if (owned->worker) {
            (void)owned->worker->join();
        }
    });
}

void retire_or_hold(PlaybackState& state, retirement::LargeDataRetirement& service,
                    retirement::RetiredLargeValue value) {
    state.awaiting_retirement.push_back(std::move(value));
    offer_held_retirements(state, service);
}

void offer_held_retirements(PlaybackState& state, retirement::LargeDataRetirement& service) {
    while (!state.awaiting_retirement.empty()) {
        auto& next = state.awaiting_retirement.front();
        if (!service.admits(1, next.bytes())) {
            return;
        }
        std::vector<retirement::RetiredLargeValue> one;
        one.push_back(std::move(next));
        state.awaiting_retirement.erase(state.awaiting_retirement.begin());
        service.retire_many(std::move(one));
    }
}

}  // namespace quova_app_playback
