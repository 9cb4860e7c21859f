/*
 * Detects a dead output stream and decides when a rebuild may be tried. settle_stream_health makes
 * the LossReport, and report_loss starts an episode from it or folds it into the running one. From
 * then on step says when to probe, probed says whether to rebuild, and after rebuilding() further
 * step calls judge the new stream until it is confirmed or the attempts run out. The class opens
 * no stream and reads no clock: the caller does the work and passes in the time.
 */
#include "quova/app/playback/stream_recovery.h"

#include "quova/app/shell/transport.h"

namespace quova_app_playback {

namespace shell = quova_app_shell;
using std::chrono::seconds;

namespace {

/// A callback whose count stands still this long while playing has stalled.
constexpr seconds kStallTime{3};
/// A loss within this time of the previous one continues its episode's attempt count.
constexpr seconds kEpisodeMemory{30};
constexpr std::uint32_t kMaxAttempts = 4;
constexpr seconds kConfirmTime{2};
constexpr seconds kReconnectedShown{5};
/// A rebuild held back by the musician's own work is tried again this often, for as long as it takes.
constexpr seconds kMusicianRetry{5};

// Doubles the wait: attempts 1, 2, 3 and 4 give 1, 2, 4 and 8 s. The count must be at least 1, as
// 0 would make the shift invalid; callers also keep it within kMaxAttempts.
seconds back_off(std::uint32_t attempts) {
    return seconds(1LL << (attempts - 1));
}

// Stops at the top instead of wrapping to 0, which would read as a fresh episode.
std::uint32_t saturating_increment(std::uint32_t value) {
    return value == UINT32_MAX ? value : value + 1;
}

// Part seconds are dropped, so 2.9 s does not reach 3. A start later than now counts as not
// elapsed.
bool whole_seconds_since(Instant since, Instant now, seconds at_least) {
    return now >= since && std::chrono::duration_cast<seconds>(now - since) >= at_least;
}

}  // namespace

std::optional<LossReport> settle_stream_health(shell::ShellState& s, shell::AppAudioView& audio,
                                               std::optional<HeartbeatWatch>& watch, Instant now) {
    const auto heartbeat = audio.callback_heartbeat();
    const bool playing = s.transport == shell::Transport::Playing;
    const auto failure = audio.stream_failure();
    std::optional<LossReport> report;
    if (failure == shell::StreamFailure::None) {
        // Forgetting the watch here keeps time spent not playing from counting towards a stall.
        if (!playing || !heartbeat) {
            watch.reset();
            return std::nullopt;
        }
        // A moved count or another backend restarts the stall time; only an unchanged pair grows
        // older.
        if (!watch || watch->backend != heartbeat->backend || watch->callbacks != heartbeat->callbacks) {
            watch = HeartbeatWatch{heartbeat->backend, heartbeat->callbacks, now};
            return std::nullopt;
        }
        if (!whole_seconds_since(watch->since, now, kStallTime)) {
            return std::nullopt;
        }
        watch.reset();
        report = LossReport{std::nullopt, false, LossKind::Stalled};
    } else {
        // A failure the stream reports itself needs no waiting time and is reported even when
        // nothing plays. It comes back on each call while it lasts, and report_loss absorbs the
        // repeats.
        watch.reset();
        report = LossReport{std::nullopt, false,
                            failure == shell::StreamFailure::Stopped ? LossKind::Stopped : LossKind::DeviceChanged};
    }
    if (heartbeat) {
        report->lost_backend = heartbeat->backend;
    }
    if (playing) {
        audio.stop();
        shell::set_transport(s, shell::Transport::Stopped);
        report->playback_stopped = true;
    }
    return report;
}

bool StreamRecovery::report_loss(const LossReport& report,
                                 std::optional<quova_audio::backend::NegotiatedOutputConfig> output, Instant now) {
    const bool in_episode = state_ == State::Waiting || state_ == State::Rebuilding || state_ == State::Confirming ||
                            state_ == State::GaveUp;
    // The same stream reported again within an episode neither adds an attempt nor moves the
    // deadline. Two reports without a backend also compare as the same.
    if (in_episode && report.lost_backend == lost_stream_) {
        // Only the plain reconnecting text is replaced; a more specific one, such as a request to
        // close an editor, stays.
        if (state_ != State::GaveUp && report.playback_stopped && status_ == kReconnecting) {
            status_ = kPlaybackStopped;
        }
        return report.playback_stopped;
    }
    // Measured from the previous loss, so the window slides: losses at 0, 20 and 40 s, with no
    // failed attempt between, give counts 0, 1 and 2. A gap of 30 s or more starts again at 0,
    // which probes without waiting.
    attempts_ =
        last_loss_ && now >= *last_loss_ && now - *last_loss_ < kEpisodeMemory ? saturating_increment(attempts_) : 0;
    last_loss_ = now;
    lost_stream_ = report.lost_backend;
    loss_output_ = std::move(output);
    device_changed_ = false;
    status_ = report.playback_stopped ? kPlaybackStopped : kReconnecting;
    if (attempts_ > kMaxAttempts) {
        status_ = kDeviceUnavailable;
        state_ = State::GaveUp;
    } else {
        state_ = State::Waiting;
        state_at_ = attempts_ == 0 ? now : now + back_off(attempts_);
    }
    return true;
}

bool StreamRecovery::step(Instant now, bool blocked, bool healthy) {
    switch (state_) {
        case State::Idle:
            return false;
        case State::Reconnected:
            // Handled before the blocked test, so the reconnected text expires even while recovery
            // is blocked.
            if (whole_seconds_since(state_at_, now, kReconnectedShown)) {
                state_ = State::Idle;
                status_.reset();
            }
            return false;
        default:
            break;
    }
    if (blocked) {
        return false;
    }
    switch (state_) {
        case State::Waiting:
            // The stream may come back without a rebuild; it then has to pass the same
            // confirmation.
            if (healthy) {
                state_ = State::Confirming;
                state_at_ = now;
                return false;
            }
            // Changes no state, so it stays true on each call until probed, rebuild_deferred or
            // rebuilding moves the episode on.
            return now >= state_at_;
        case State::Rebuilding:
            if (healthy) {
                state_ = State::Confirming;
                state_at_ = now;
            } else {
                // There is no grace time: the first unblocked step that finds the rebuilt stream
                // unhealthy ends the attempt.
                failed_attempt(now);
            }
            return false;
        case State::Confirming:
            if (!healthy) {
                failed_attempt(now);
            } else if (whole_seconds_since(state_at_, now, kConfirmTime)) {
                state_ = State::Reconnected;
                state_at_ = now;
                status_ = kReconnected;
            }
            return false;
        case State::GaveUp:
            // The attempt count is kept, so an unhealthy step during this confirmation leads
            // straight back to GaveUp.
            if (healthy) {
                state_ = State::Confirming;
                state_at_ = now;
            }
            return false;
        default:
            return false;
    }
}

bool StreamRecovery::probed(Instant now, ProbeOutcome outcome) {
    switch (outcome) {
        case ProbeOutcome::Same:
            return true;
        case ProbeOutcome::Changed:
            device_changed_ = true;
            status_ = kDeviceChanged;
            // A changed device uses up an attempt like any failure, but its text is kept, even
            // when this attempt is the last.
            failed_attempt(now, true);
            return false;
        case ProbeOutcome::Unavailable:
            failed_attempt(now);
            return false;
    }
    return false;
}

void StreamRecovery::rebuild_deferred(Instant now, RebuildDeferral reason) {
    if (state_ == State::GaveUp) {
        return;
    }
    static constexpr std::string_view kWaitingForMusician[] = {
        kFinishRoutingToReconnect,
        kCloseEditorToReconnect,
        kFinishFreezeToReconnect,
        kRetryEffectsToReconnect,
    };
    // The reason indexes the table, so the table must keep the order of RebuildDeferral.
    // EngineBusy is 4, past the four texts, and falls through. The waits taken here leave the
    // attempt count alone, which is why they can go on without end.
    if (const auto index = static_cast<std::size_t>(reason); index < std::size(kWaitingForMusician)) {
        status_ = kWaitingForMusician[index];
        state_ = State::Waiting;
        state_at_ = now + kMusicianRetry;
        return;
    }
    status_ = kWaitingForEngine;
    // The text just set lasts only while attempts remain; on giving up it is replaced.
    failed_attempt(now);
}

bool StreamRecovery::refuse_geometry_change(Instant now) {
    if (state_ != State::Rebuilding) {
        return false;
    }
    device_changed_ = true;
    status_ = kDeviceChanged;
    failed_attempt(now, true);
    return true;
}

std::optional<Instant> StreamRecovery::deadline() const {
    if (state_ == State::Waiting) {
        return state_at_;
    }
    return std::nullopt;
}

void StreamRecovery::failed_attempt(Instant now, bool keep_status) {
    // After a first loss the probe is immediate. Four failures bring waits of 1, 2, 4 and 8 s, and
    // the fifth raises the count to 5, above the limit, and gives up.
    attempts_ = saturating_increment(attempts_);
    if (attempts_ <= kMaxAttempts) {
        state_ = State::Waiting;
        state_at_ = now + back_off(attempts_);
        return;
    }
    if (!keep_status) {
        // A device change seen earlier in the episode still decides the final text, even if the
        // last failure was of another kind.
        status_ = device_changed_ ? kDeviceChanged : kDeviceUnavailable;
    }
    state_ = State::GaveUp;
}

ProbeOutcome probe_output(const quova_audio::backend::OutputSelection& selection,
                          const std::optional<quova_audio::backend::NegotiatedOutputConfig>& lost) {
    auto now = quova_audio::backend::resolve_output_with_device_rate(selection);
    if (!now) {
        return ProbeOutcome::Unavailable;
    }
    // With no lost output to compare against, sameness cannot be shown, so the answer is Changed
    // and probed holds the rebuild back.
    if (!lost) {
        return ProbeOutcome::Changed;
    }
    const auto& config = now->config;
    // The device's own rate must match too when it is known: with 48000 lost and the device now at
    // 44100, the result is Changed even if the resolved configuration still says 48000.
    const bool same = config.device_id == lost->device_id && config.sample_rate == lost->sample_rate &&
                      config.channels == lost->channels && config.buffer == lost->buffer &&
                      (!now->device_rate || *now->device_rate == lost->sample_rate);
    return same ? ProbeOutcome::Same : ProbeOutcome::Changed;
}

}  // namespace quova_app_playback
