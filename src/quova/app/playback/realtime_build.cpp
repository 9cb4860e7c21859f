/*
 * Turns prepared stems into an open output and an engine with one source for each stem.
 * from_rendered_stems_selected first compares the geometry, then realtime_backend opens the output
 * and passes build_core as the callback that receives the rate and channel count. build_core
 * leaves statuses, details, controls and framed events in BuilderResults, which realtime_backend
 * reads once the open call returns. Carried voices are swapped in last, because they need a built
 * engine to enter. Those that do not get in, and the sources they replace, are handed back through
 * displaced.
 */
#include "quova/app/playback/realtime_build.h"

#include <algorithm>
#include <utility>

#include "quova/app/playback/stem_midis.h"
#include "quova/audio/soundfont_synth.h"
#include "quova/audio/transport.h"
#include "quova/audio/voice_retirement.h"

namespace quova_app_playback {

namespace {

namespace backend = quova_audio::backend;
namespace rs = quova_audio::realtime_stems;
namespace shell = quova_app_shell;
using quova_audio::realtime_events::FramedPartEvents;

constexpr std::string_view kWaitingForLiveVoice = "waiting for the live voice";
constexpr std::string_view kVoiceRefused = "the playback engine refused this voice";

std::atomic<std::uint64_t> realtime_session_seq{0};

// Starts out as a silent part without events, so a helper that cannot open its instrument only
// fills in detail and returns. One failing part therefore stays silent with a reason while the
// rest of the score still plays.
struct PartPlan {
    rs::PartSource source = rs::SilentSource{};
    FramedPartEvents events;
    shell::PartPlayStatus status = shell::PartPlayStatus::Silent;
    std::string detail;
    std::optional<quova_audio::live_voice::VoiceControl> control;
};

/// What the engine builder leaves behind for the build once the output is open.
struct BuilderResults {
    // Set as the last step of build_core, so it stays false when the engine could not be created.
    bool completed = false;
    SessionTransport transport;
    std::vector<FramedPartEvents> framed;
    std::vector<std::optional<quova_audio::live_voice::VoiceControl>> controls;
    std::vector<shell::PartPlayStatus> statuses;
    std::vector<std::string> details;
};

PartPlan soundfont_part(std::span<const std::uint8_t> stem, std::size_t part, std::uint32_t rate, bool reverb) {
    PartPlan plan;
    // The channel wraps at 16 to stay in the MIDI range: part 3 gets channel 3 and part 17 gets
    // channel 1.
    auto voice = quova_audio::soundfont_synth::RealtimeSoundFontVoice::from_midi(
        rate, stem, static_cast<std::uint8_t>(part % 16), 0, reverb, 1.0f);
    if (!voice) {
        plan.detail = voice.error().message();
        return plan;
    }
    plan.source = rs::SoundFontSource{std::move(*voice)};
    plan.status = shell::PartPlayStatus::GeneralMidi;
    return plan;
}

PartPlan default_instrument_part(const PartRenderTarget& target, std::uint32_t rate,
                                 const quova_audio::transport::BlockTransport& first) {
    PartPlan plan;
    auto opened = quova_audio::live_voice::open_realtime_voice(target.plugin_path, target.state, rate,
                                                               kInProcessVoiceBlock, first);
    if (!opened) {
        plan.detail = opened.error();
        return plan;
    }
    // The width is known only once the voice is open. A mono voice, for example, is turned down
    // here, and voice and control are retired together; the part keeps its silent source and shows
    // the refusal text.
    if (opened->voice->output_channels != 2) {
        plan.detail = stereo_voice_refusal(opened->voice->output_channels);
        quova_audio::voice_retirement::retire_voice(std::move(opened->voice), std::move(opened->control));
        return plan;
    }
    plan.source = rs::InProcessSource{std::move(opened->voice)};
    plan.control.emplace(std::move(opened->control));
    plan.status = shell::PartPlayStatus::Live;
    return plan;
}

/// The source of one part by its instrument; the part's events are framed already.
PartPlan plan_part(const RealtimeScore& score, std::size_t part, std::uint32_t rate,
                   const quova_audio::transport::BlockTransport& first) {
    // Null both when the part lies beyond the targets and when its entry is empty, so a score
    // without routing plays every part through the SoundFont.
    const PartRenderTarget* target =
        part < score.targets.size() && score.targets[part] ? &*score.targets[part] : nullptr;
    if (target == nullptr) {
        return soundfont_part(score.stems[part], part, rate, score.reverb);
    }
    // Tested before the live case, so a part that has frozen audio plays it even when its
    // instrument could play live.
    if (target->frozen_pcm) {
        PartPlan plan;
        plan.source = rs::PcmSource{*target->frozen_pcm};
        plan.status = shell::PartPlayStatus::Frozen;
        return plan;
    }
    // No worker is opened here. The part keeps the silent source and shows as rendering until a
    // voice is swapped in, which adopt does at the end of the build when a carried one fits. An
    // assigned instrument that does not play live falls through to the in-process voice below.
    if (target->assigned && target->plays_live) {
        PartPlan plan;
        plan.status = shell::PartPlayStatus::Rendering;
        plan.detail = std::string(kWaitingForLiveVoice);
        return plan;
    }
    return default_instrument_part(*target, rate, first);
}

// The returned pointer looks into score.targets, so it is valid only as long as the storage behind
// that span.
const PartRenderTarget* live_target(const RealtimeScore& score, std::size_t part) {
    if (part >= score.targets.size() || !score.targets[part] || !score.targets[part]->plays_live) {
        return nullptr;
    }
    return &*score.targets[part];
}

// Everything the worker was opened with must be unchanged: output configuration, plug-in path,
// class and state. The state is compared by hash, so an edited preset alone is enough to turn the
// voice away.
bool voice_fits(const CarriedVoice& carried, const RealtimeScore& score,
                const backend::NegotiatedOutputConfig& config) {
    const PartRenderTarget* target = live_target(score, carried.part);
    return carried.output == config && target != nullptr && carried.plugin_path == target->plugin_path &&
           carried.class_id == target->class_id && part_state_hash(target->state) == carried.state_hash;
}

std::uint64_t frozen_parts(const RealtimeScore& score) {
    return static_cast<std::uint64_t>(std::ranges::count_if(
        score.targets, [](const std::optional<PartRenderTarget>& t) { return t && t->frozen_pcm.has_value(); }));
}

// Runs as the output's engine builder, so the rate and channel count are those the output gives,
// not those the stems were prepared for. A part that fails to frame or open does not fail the
// build; only a refused core does.
base::Result<std::unique_ptr<rs::RealtimeStemCore>, std::string> build_core(const RealtimeScore& score,
                                                                            BuilderResults& results, std::uint32_t rate,
                                                                            std::uint16_t channels) {
    quova_audio::transport::TempoContext tempo = transport_tempo(score.tempo);
    // Describes the block at frame 0. In-process voices are opened with it, and its tempo and
    // meter become the session's starting transport. It reads tempo, so it has to come before
    // tempo is moved into the config.
    quova_audio::transport::BlockTransport first =
        quova_audio::transport::transport_for_block(score.beat_clock, tempo.meters, tempo.ticks_per_quarter, 0, rate);
    const std::size_t parts = score.stems.size();
    std::vector<rs::PartSource> sources;
    std::vector<FramedPartEvents> events;
    sources.reserve(parts);
    events.reserve(parts);
    // Emptied so that a repeated call leaves one entry for each part instead of appending to the
    // previous call's; adopt later indexes statuses and details by part.
    results.controls.clear();
    results.statuses.clear();
    results.details.clear();
    std::uint64_t longest = 0;
    for (std::size_t part = 0; part < parts; ++part) {
        auto framed = framed_stem_events(score.stems[part], rate);
        const PartRenderTarget* target =
            part < score.targets.size() && score.targets[part] ? &*score.targets[part] : nullptr;
        PartPlan plan;
        if (!framed) {
            // A frozen part plays its audio whatever its MIDI says.
            if (target != nullptr && target->frozen_pcm) {
                plan.source = rs::PcmSource{*target->frozen_pcm};
                plan.status = shell::PartPlayStatus::Frozen;
            } else {
                plan.detail = framed.error();
            }
        } else {
            // The timeline must cover the longest framed stem: with stems of 48000 and 96000
            // frames it is at least 96000. A stem that failed to frame adds nothing.
            longest = std::max(longest, framed->frames);
            plan = plan_part(score, part, rate, first);
            plan.events = framed->events;
        }
        sources.push_back(std::move(plan.source));
        events.push_back(plan.events);
        results.controls.push_back(std::move(plan.control));
        results.statuses.push_back(plan.status);
        results.details.push_back(std::move(plan.detail));
    }
    rs::RealtimeCoreConfig config;
    config.tempo = std::move(tempo);
    // Raises a reported channel count of 0 to 1; other counts pass unchanged.
    config.channels = std::max<std::uint16_t>(channels, 1);
    config.sample_rate = rate;
    config.min_timeline_frames = longest;
    // Copied before the events are moved into the core, because the build publishes its own framed
    // list afterwards.
    results.framed = events;
    auto core = rs::RealtimeStemCore::create(std::move(sources), std::move(events), std::move(config));
    if (!core) {
        return base::fail(core.error());
    }
    results.transport = SessionTransport{first.tempo_bpm, first.numerator, first.denominator};
    results.completed = true;
    return core;
}

std::string refusal_text(const rs::SourceSwapRefusal& refusal) {
    return refusal.error ? refusal.error->message() : std::string(kVoiceRefused);
}

/// Installs a carried voice that fits as its part's worker voice.
void adopt(RealtimeBuild& build, CarriedVoice carried) {
    const std::size_t part = carried.part;
    // Filled in before the swap, since the fault probe and lap length are read from the voice and
    // the swap takes it away. It is recorded only if the swap succeeds.
    quova_app_racks_voices::AdoptedVoice adopted{part,
                                                 carried.plugin_path,
                                                 carried.class_id,
                                                 carried.voice->fault_probe(),
                                                 carried.state_hash,
                                                 static_cast<std::uint64_t>(carried.voice->lap_frames())};
    auto swapped = (*build.backend)->try_swap_realtime_source(part, rs::WorkerSource{std::move(carried.voice)});
    if (!swapped) {
        build.part_status.statuses[part] = shell::PartPlayStatus::Silent;
        build.part_status.details[part] = refusal_text(swapped.error());
        // A refused swap hands the source back inside the error. It goes to displaced so that the
        // voice is not destroyed in this function.
        build.displaced.push_back({part, std::move(swapped.error().source)});
        return;
    }
    if (*swapped) {
        build.displaced.push_back({part, std::move(**swapped)});
    }
    build.part_status.statuses[part] = shell::PartPlayStatus::Live;
    // Removes the waiting text that plan_part left, which would otherwise stay beside the live
    // status.
    build.part_status.details[part].clear();
    build.adopted_voices.push_back(std::move(adopted));
}

void displace_all(RealtimeBuild& build, std::vector<CarriedVoice>& carried) {
    for (CarriedVoice& voice : carried) {
        build.displaced.push_back({voice.part, rs::WorkerSource{std::move(voice.voice)}});
    }
}

}  // namespace

std::string stereo_voice_refusal(std::size_t channels) {
    return "voice drains " + std::to_string(channels) + " channels; the realtime core requires stereo";
}

// fetch_add returns the value before the increment, so the first session is 1. That keeps it apart
// from the 0 a RealtimeBuild holds when no session was started.
std::uint64_t next_realtime_session() {
    return realtime_session_seq.fetch_add(1) + 1;
}

RealtimeBuild realtime_backend(const backend::OutputSelection& selection, const RealtimeScore& score,
                               std::vector<CarriedVoice> carried) {
    RealtimeBuild build;
    build.fixed_audio_parts = frozen_parts(score);
    build.part_status.identity = next_board_identity();
    BuilderResults results;
    build.backend = backend::AudioOutputBackend::try_new_realtime_stems_selected(
        selection, score.beat_clock,
        [&](std::uint32_t rate, std::uint16_t channels) { return build_core(score, results, rate, channels); });
    // Moved before the check below, so a failed build still reports whatever statuses and reasons
    // the builder gathered.
    build.part_status.statuses = std::move(results.statuses);
    build.part_status.details = std::move(results.details);
    build.voice_controls = std::move(results.controls);
    // Without a finished engine there is nothing to swap into, so all carried voices go back to
    // the caller. live and session stay 0.
    if (!build.backend || !results.completed) {
        displace_all(build, carried);
        return build;
    }
    build.framed_events = std::make_shared<const std::vector<FramedPartEvents>>(std::move(results.framed));
    build.transport = results.transport;
    build.session = next_realtime_session();
    build.live = 1;
    const backend::NegotiatedOutputConfig config = (*build.backend)->config();
    for (CarriedVoice& voice : carried) {
        if (voice.voice == nullptr) {
            continue;
        }
        if (voice_fits(voice, score, config)) {
            adopt(build, std::move(voice));
        } else {
            build.displaced.push_back({voice.part, rs::WorkerSource{std::move(voice.voice)}});
        }
    }
    return build;
}

RenderedStemsBuild AppAudio::from_rendered_stems_selected(RenderedStems stems, std::vector<CarriedVoice> carried,
                                                          const backend::OutputSelection& selection) {
    RenderedStemsBuild out;
    std::vector<std::optional<std::uint8_t>> routed = quova_app_playback::routed_part_channels(stems.stem_midis);
    const std::size_t parts = stems.stem_midis.size();
    // Moves out and routed away, so each use must be the return from the function. The retry state
    // is sized 0 because there is no engine whose parts could be controlled.
    auto fail = [&](const backend::AudioBackendError& error, std::vector<DisplacedSource> displaced) {
        out.audio = failed("no audio: " + error.message(), std::move(routed));
        out.audio->part_control_retry_ = quova_audio::part_control_retry::PartControlRetry(0);
        out.displaced = std::move(displaced);
        out.geometry_changed = error.kind == backend::AudioBackendError::Kind::GeometryChanged;
        return std::move(out);
    };
    // Compares before opening anything: stems prepared for 48000 Hz stereo are turned back if the
    // output now runs at 44100 Hz. A prepared rate of 0 skips the check, and so does an output
    // whose configuration cannot be resolved.
    if (auto current = backend::resolve_current_output_config(selection);
        current && stems.sample_rate != 0 &&
        (current->sample_rate != stems.sample_rate || current->channels != stems.channels)) {
        // The output changed while the stems were prepared.
        backend::AudioBackendError changed;
        changed.kind = backend::AudioBackendError::Kind::GeometryChanged;
        changed.prepared_rate = stems.sample_rate;
        changed.current_rate = current->sample_rate;
        changed.prepared_channels = static_cast<std::uint16_t>(stems.channels);
        changed.current_channels = current->channels;
        std::vector<DisplacedSource> displaced;
        displaced.reserve(carried.size());
        for (CarriedVoice& voice : carried) {
            displaced.push_back({voice.part, rs::WorkerSource{std::move(voice.voice)}});
        }
        return fail(changed, std::move(displaced));
    }
    // Its stems, targets and slots are views into the stems parameter, which outlives the build
    // call below.
    RealtimeScore score;
    score.beat_clock = stems.beat_clock;
    score.tempo = stems.tempo;
    score.stems = stems.stem_midis;
    if (stems.routing) {
        score.targets = stems.routing->targets;
    }
    score.reverb = stems.reverb;
    score.slots = stems.pcms;
    score.slot_sample_rate = stems.sample_rate;
    score.slot_channels = stems.channels;
    RealtimeBuild build = realtime_backend(selection, score, std::move(carried));
    if (!build.backend) {
        return fail(build.backend.error(), std::move(build.displaced));
    }
    std::unique_ptr<AppAudio> audio(new AppAudio());
    audio->backend_ = std::move(*build.backend);
    audio->status_ = AudioStatus::ready();
    audio->realtime_session_ = RealtimeSessionToken{build.live, build.transport, build.session};
    audio->voice_controls_ = std::move(build.voice_controls);
    audio->part_status_ = std::move(build.part_status);
    audio->adopted_voices_ = std::move(build.adopted_voices);
    audio->framed_events_ = std::move(build.framed_events);
    audio->observed_lap_ = audio->backend_->observed_lap();
    audio->routed_part_channels_ = std::move(routed);
    // Without a live session the count is set to 1 rather than taken from the targets.
    audio->fixed_audio_parts_ = build.live == 1 ? build.fixed_audio_parts : 1;
    audio->part_control_retry_ = quova_audio::part_control_retry::PartControlRetry(parts);
    // Per-part controls need at least two parts and some duration, so a score with a single stem
    // gets none.
    const bool mixable = parts >= 2 && audio->backend_->duration_samples() > 0;
    audio->per_part_capable_ = mixable;
    audio->part_controls_enabled_ = mixable;
    out.audio = std::move(audio);
    out.displaced = std::move(build.displaced);
    return out;
}

}  // namespace quova_app_playback
