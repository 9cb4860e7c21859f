/*
 * Gives the application one object for transport, part mixing, metering and status, whether or not
 * an audio output could be opened. Factories for a projection or prerendered stems build it around
 * a backend, or return one without a backend whose status holds the reason. Transport and metering
 * calls test for the backend first and otherwise do nothing or report an empty value. Part mixing
 * passes through a retry table that also accepts values while there is no backend. Flags set by
 * the factories decide whether part controls and a tempo override are allowed.
 */
#include "quova/app/playback/app_audio.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/invariant.h"
#include "quova/app/playback/stem_render.h"
#include "quova/audio/engine.h"
#include "quova/audio/plan.h"

namespace quova_app_playback {

namespace backend = quova_audio::backend;
namespace command = quova_audio::command;
namespace shell = quova_app_shell;
using quova_audio::part_control_retry::CommandSender;

namespace {

/// Voices of the oscillator synthesiser the plain engine falls back to.
constexpr std::size_t kPlainEngineVoices = 64;

// Counts the identities handed out so far. It is atomic, so boards made on different threads
// cannot get the same number.
std::atomic<std::uint64_t> board_identity_counter{0};

// Gives all parts the same status and an empty text. Each call takes a new identity, so two boards
// with equal contents can still be told apart.
PartStatusBoard fresh_board(std::size_t parts, shell::PartPlayStatus status) {
    return PartStatusBoard{std::vector<shell::PartPlayStatus>(parts, status), std::vector<std::string>(parts),
                           next_board_identity(), 0};
}

}  // namespace

std::uint64_t next_board_identity() {
    // fetch_add returns the value before the addition, so the first caller gets 1 and the second
    // 2; the counter's starting value 0 is not handed out.
    return board_identity_counter.fetch_add(1) + 1;
}

std::string AudioStatus::label() const {
    switch (kind) {
        case Kind::Ready:
            return "audio ready";
        case Kind::RenderingUpdatedSound:
            return "audio: rendering updated track sound\u2026";
        case Kind::Message:
            return message;
    }
    // Reached only when kind matches none of the cases above.
    return message;
}

AppAudio::AppAudio() = default;
AppAudio::~AppAudio() {
    // The destructor body runs before any member is destroyed, so the backend and the other
    // members still exist during the release.
    release_realtime_engine();
}

// Stands in while new audio is rendered: with no backend, play() returns false and the other
// transport calls have no effect.
std::unique_ptr<AppAudio> AppAudio::pending_rebuild() {
    std::unique_ptr<AppAudio> audio(new AppAudio());
    audio->status_ = AudioStatus::rendering_updated_sound();
    audio->part_status_ = fresh_board(0, shell::PartPlayStatus::Silent);
    return audio;
}

// Error exit shared by the factories. The routed channels are kept so that a failed open does not
// lose the routing that came with the stems; callers without any leave the argument out.
std::unique_ptr<AppAudio> AppAudio::failed(std::string message, std::vector<std::optional<std::uint8_t>> routed) {
    std::unique_ptr<AppAudio> audio(new AppAudio());
    audio->status_ = AudioStatus::text(std::move(message));
    audio->routed_part_channels_ = std::move(routed);
    audio->part_status_ = fresh_board(0, shell::PartPlayStatus::Silent);
    return audio;
}

std::unique_ptr<AppAudio> AppAudio::from_playback_projection_selected(
    const quova_score::projection::PlaybackProjection& projection, bool reverb,
    const backend::OutputSelection& selection) {
    auto opened = backend::AudioOutputBackend::try_new_selected(selection, [&](std::uint32_t sample_rate,
                                                                               std::uint16_t channels) {
        // The plan is compiled inside the callback because the output's sample rate arrives only
        // as its argument.
        auto plan = quova_audio::plan::PlaybackPlan::compile(projection, sample_rate);
        // A reported channel count of 0 is raised to 1, so the engine is not configured without
        // channels.
        quova_audio::engine::OutputConfig output{std::max<std::uint16_t>(channels, 1), kPlainEngineVoices, sample_rate};
        return quova_audio::engine::AudioEngine::new_with_soundfont(std::move(plan), output, reverb);
    });
    if (!opened) {
        return failed("no audio: " + opened.error().message());
    }
    std::unique_ptr<AppAudio> audio(new AppAudio());
    audio->backend_ = std::move(*opened);
    audio->status_ = AudioStatus::ready();
    const std::size_t parts = projection.routes.size();
    audio->part_status_ = fresh_board(parts, shell::PartPlayStatus::GeneralMidi);
    audio->part_control_retry_ = quova_audio::part_control_retry::PartControlRetry(parts);
    // Any value other than 0 makes playback_tempo_override_available() return false while a
    // backend exists.
    audio->fixed_audio_parts_ = 1;
    audio->per_part_capable_ = false;
    // The part setters test only this flag, so gain, pan, mute and solo work here although
    // per_part_capable_ is false.
    audio->part_controls_enabled_ = true;
    return audio;
}

std::unique_ptr<AppAudio> AppAudio::from_score_session_selected(
    const quova_score::projection::PlaybackProjection* projection, bool reverb,
    const backend::OutputSelection& selection) {
    if (projection == nullptr) {
        return failed(std::string(kNoCompiledScore));
    }
    return from_playback_projection_selected(*projection, reverb, selection);
}

std::unique_ptr<AppAudio> AppAudio::from_musicxml_selected(
    std::string_view musicxml, const Humanization& humanization, bool reverb,
    std::span<const std::optional<quova_app_racks::PartInstrument>> instruments,
    std::span<const std::optional<quova_audio::shared_pcm::SharedPcm>> frozen,
    const backend::OutputSelection& selection) {
    // The output format is resolved before rendering because the stems are made for exactly this
    // rate and channel count.
    auto config = backend::resolve_current_output_config(selection);
    if (!config) {
        return failed("no audio: " + config.error().message());
    }
    auto stems = render_stems_with_mode(musicxml, reverb, humanization, config->sample_rate, config->channels,
                                        instruments, frozen, nullptr);
    if (!stems) {
        return failed(std::string(kNoMidiFromMusicXml));
    }
    // Nothing was carried in, so nothing is displaced.
    return from_rendered_stems_selected(std::move(*stems), {}, selection).audio;
}

// Takes the stems over. Each failure path moves the routed channels into the failed object, so
// they survive although the audio is dropped.
std::unique_ptr<AppAudio> AppAudio::from_prerendered_stems_selected(PrerenderedStems stems,
                                                                    const backend::OutputSelection& selection) {
    auto current = backend::resolve_current_output_config(selection);
    if (!current) {
        return failed("no audio: " + current.error().message(), std::move(stems.routed_part_channels));
    }
    // Stems are not converted here, so any difference in format is refused. Played frame for
    // frame, stems rendered at 44100 Hz would run about 9 percent fast on a 48000 Hz output.
    if (current->sample_rate != stems.sample_rate || current->channels != stems.channels) {
        backend::AudioBackendError changed;
        changed.kind = backend::AudioBackendError::Kind::GeometryChanged;
        changed.prepared_rate = stems.sample_rate;
        changed.current_rate = current->sample_rate;
        changed.prepared_channels = stems.channels;
        changed.current_channels = current->channels;
        return failed("no audio: " + changed.message(), std::move(stems.routed_part_channels));
    }
    // The count must be taken before the open, because the callback moves the stem list away.
    const std::size_t parts = stems.stems.size();
    auto opened = backend::AudioOutputBackend::try_new_prerendered_shared_stems_selected(
        selection, stems.clock, [&](std::uint32_t, std::uint16_t) { return std::move(stems.stems); });
    if (!opened) {
        return failed("no audio: " + opened.error().message(), std::move(stems.routed_part_channels));
    }
    std::unique_ptr<AppAudio> audio(new AppAudio());
    audio->backend_ = std::move(*opened);
    audio->status_ = AudioStatus::ready();
    audio->routed_part_channels_ = std::move(stems.routed_part_channels);
    audio->part_status_ = fresh_board(parts, shell::PartPlayStatus::Stem);
    audio->part_control_retry_ = quova_audio::part_control_retry::PartControlRetry(parts);
    // Rendered audio cannot follow a playback-tempo override.
    audio->fixed_audio_parts_ = parts == 0 ? 1 : parts;
    // Mixing needs at least two stems and a length above zero. With a single stem the part setters
    // return early and set_rack_return_mix() returns false.
    const bool mixable = parts >= 2 && audio->backend_->duration_samples() > 0;
    audio->per_part_capable_ = mixable;
    audio->part_controls_enabled_ = mixable;
    return audio;
}

// Returns true only if the backend accepted the start. A stream that has already failed is not
// restarted.
bool AppAudio::play() {
    if (!backend_ || backend_->stream_failure()) {
        return false;
    }
    // Material that has played to its end is rewound first, so that play starts it over instead of
    // resuming at the end.
    if (backend_->playback_completed()) {
        backend_->rewind();
    }
    return backend_->play().has_value();
}

void AppAudio::stop() {
    if (backend_) {
        backend_->stop();
    }
}

void AppAudio::rewind() {
    if (backend_) {
        backend_->rewind();
    }
}

// The gain is not stored here: without a backend it is lost, and a newly built object has to be
// given it again.
void AppAudio::set_master_gain(float gain) {
    if (backend_) {
        backend_->set_master_gain(gain);
    }
}

void AppAudio::pause() {
    if (backend_) {
        backend_->pause();
    }
}

bool AppAudio::take_natural_end() {
    return backend_ && backend_->take_natural_end();
}

bool AppAudio::playback_completed() const {
    return backend_ && backend_->playback_completed();
}

// A missing backend and a healthy stream both give None, so this alone does not show that audio is
// available. Any failure other than a device change is reported as Stopped.
shell::StreamFailure AppAudio::stream_failure() const {
    if (!backend_) {
        return shell::StreamFailure::None;
    }
    auto failure = backend_->stream_failure();
    if (!failure) {
        return shell::StreamFailure::None;
    }
    return *failure == backend::StreamFailure::DeviceChanged ? shell::StreamFailure::DeviceChanged
                                                             : shell::StreamFailure::Stopped;
}

std::optional<shell::CallbackHeartbeat> AppAudio::callback_heartbeat() const {
    if (!backend_) {
        return std::nullopt;
    }
    auto beat = backend_->callback_heartbeat();
    if (!beat) {
        return std::nullopt;
    }
    // The time records when a poll first saw a new callback count, not when the callback ran. If
    // polls at 0 s and 1 s both read 500 and one at 2 s reads 501, the time stays at 0 s and then
    // becomes 2 s. The test for an unset time stamps the first poll even if its count equals the
    // stored one.
    if (beat->second != heartbeat_callbacks_ || heartbeat_seen_ == std::chrono::steady_clock::time_point{}) {
        heartbeat_callbacks_ = beat->second;
        heartbeat_seen_ = std::chrono::steady_clock::now();
    }
    return shell::CallbackHeartbeat{beat->first, beat->second, heartbeat_seen_};
}

void AppAudio::seek_fraction(float fraction) {
    if (!backend_) {
        return;
    }
    // A NaN passes the clamp unchanged and seeks to the start below.
    const float x = fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
    // Beats are tried first; frames serve when there is no length in beats or the backend refuses
    // the seek.
    if (auto beats = backend_->duration_beats()) {
        if (backend_->seek_beats(*beats * static_cast<double>(x))) {
            return;
        }
    }
    const std::uint64_t frames = backend_->duration_samples();
    std::uint64_t target = 0;
    // The finite test keeps NaN away from llround, which has no defined result for it. A fraction
    // of 0.25 over 48000 frames gives frame 12000, and 1.0 gives 48000, one past the last frame.
    if (std::isfinite(x) && frames > 0) {
        target = static_cast<std::uint64_t>(std::llround(static_cast<double>(x) * static_cast<double>(frames)));
    }
    backend_->send_command(command::Seek{.frame = target});
}

bool AppAudio::seek_beats(double beats) {
    return backend_ && backend_->seek_beats(beats);
}

std::optional<std::uint64_t> AppAudio::duration_samples() const {
    // A length of zero is reported as no length, so callers do not divide by it.
    if (!backend_ || backend_->duration_samples() == 0) {
        return std::nullopt;
    }
    return backend_->duration_samples();
}

std::optional<double> AppAudio::position_fraction() const {
    if (!backend_) {
        return std::nullopt;
    }
    const auto position = backend_->position();
    // Beats come before frames as in seek_fraction(), so a position read here and a seek use the
    // same scale when both are available. The test against zero guards the division.
    if (auto beats = backend_->duration_beats(); beats && *beats > 0.0) {
        return std::clamp(position.beat / *beats, 0.0, 1.0);
    }
    if (const std::uint64_t frames = backend_->duration_samples(); frames > 0) {
        // Only the upper bound needs limiting because frames are unsigned: 36000 of 48000 gives
        // 0.75, and a position past the end gives 1.
        return std::min(static_cast<double>(position.frames) / static_cast<double>(frames), 1.0);
    }
    return std::nullopt;
}

void AppAudio::set_loop(bool loop) {
    if (backend_) {
        backend_->send_command(command::SetLoop{.enabled = loop});
    }
}

bool AppAudio::playback_tempo_override_available() const {
    if (!backend_) {
        // Without a backend there is no fixed audio to contradict an override, so it is allowed.
        return true;
    }
    return backend_->is_realtime() && fixed_audio_parts_ == 0;
}

// Lends the table to the body for the length of one call. A sender that led back into a part
// setter would change the table during its own update, and the busy flag turns that into an
// invariant failure.
template <class F>
void AppAudio::with_retry_table(F&& body) {
    base::invariant(!retry_table_busy_, "the part control retry table is not used re-entrantly");
    retry_table_busy_ = true;
    // The flag is cleared by a destructor so that it is also reset when the body throws; otherwise
    // the next use would fail the invariant.
    struct Release {
        bool& busy;
        ~Release() { busy = false; }
    } release{retry_table_busy_};
    body(part_control_retry_);
}

void AppAudio::set_part_gain(std::size_t part, float gain) {
    if (!part_controls_enabled_) {
        return;
    }
    with_retry_table([&](auto& table) {
        const CommandSender send = [this](const command::EngineCommand& c) { return backend_->send_command(c); };
        // The sender uses backend_ unchecked, so its address is passed only when a backend exists.
        // It points to a local object and is valid only during this call.
        table.set_gain(part, gain, backend_ ? &send : nullptr);
    });
}

void AppAudio::set_part_pan(std::size_t part, float pan) {
    if (!part_controls_enabled_) {
        return;
    }
    with_retry_table([&](auto& table) {
        const CommandSender send = [this](const command::EngineCommand& c) { return backend_->send_command(c); };
        table.set_pan(part, pan, backend_ ? &send : nullptr);
    });
}

// Follows the same path as gain and pan: ignored while part controls are disabled, and handed to
// the table with a null sender when there is no backend.
void AppAudio::set_part_mute(std::size_t part, bool mute) {
    if (!part_controls_enabled_) {
        return;
    }
    with_retry_table([&](auto& table) {
        const CommandSender send = [this](const command::EngineCommand& c) { return backend_->send_command(c); };
        table.set_mute(part, mute, backend_ ? &send : nullptr);
    });
}

void AppAudio::set_part_solo(std::size_t part, bool solo) {
    if (!part_controls_enabled_) {
        return;
    }
    with_retry_table([&](auto& table) {
        const CommandSender send = [this](const command::EngineCommand& c) { return backend_->send_command(c); };
        table.set_solo(part, solo, backend_ ? &send : nullptr);
    });
}

// Here the table takes the sender itself rather than a pointer that may be null, so the sender
// checks for the backend and answers false without one.
void AppAudio::retry_part_controls() {
    with_retry_table([&](auto& table) {
        const CommandSender send = [this](const command::EngineCommand& c) {
            return backend_ && backend_->send_command(c);
        };
        table.retry(send);
    });
}

std::uint64_t AppAudio::pending_part_controls() const {
    // Reads the table without the busy flag, since a const method cannot call with_retry_table().
    return part_control_retry_.pending();
}

// Unlike the part controls, a refused mix is not kept for a retry; on false the caller has to send
// it again.
bool AppAudio::set_rack_return_mix(std::uint64_t rack, std::uint32_t return_id, shell::RackReturnMix mix) {
    // Rack return mixes are mixing like the part controls: a single-part score or silent material has none.
    // The plain and prerendered backends refuse them too, having no rack returns to address.
    if (!backend_ || !part_controls_enabled_) {
        return false;
    }
    return backend_->set_realtime_rack_return_mix(rack, return_id, mix.gain, mix.pan, mix.mute, mix.solo);
}

shell::Peak AppAudio::master_peak() const {
    if (!backend_) {
        return {};
    }
    auto [left, right] = backend_->master_peak();
    return {left, right};
}

// The list is empty without a backend, so callers must check its size before indexing by part.
std::vector<shell::Peak> AppAudio::part_peaks() const {
    std::vector<shell::Peak> peaks;
    if (backend_) {
        for (auto [left, right] : backend_->part_peaks()) {
            peaks.push_back({left, right});
        }
    }
    return peaks;
}

std::vector<shell::RackReturnPeak> AppAudio::rack_return_peaks() const {
    std::vector<shell::RackReturnPeak> peaks;
    if (backend_) {
        for (const auto& peak : backend_->rack_return_peaks()) {
            // The return id is narrowed to the 32-bit type that set_rack_return_mix() takes, so a
            // peak can be matched to its mix.
            peaks.push_back({peak.rack, static_cast<std::uint32_t>(peak.return_id), peak.left, peak.right});
        }
    }
    return peaks;
}

// The backend's result is discarded, so this call does not tell the caller whether the stream
// started.
void AppAudio::start_stream_paused() {
    if (backend_) {
        (void)backend_->start_stream_paused();
    }
}

}  // namespace quova_app_playback
