#include "quova/app/shell/play_request.h"

#include "quova/app/shell/audio_view.h"
#include "quova/app/shell/state.h"
#include "quova/app/shell/transport.h"

namespace quova_app_shell {

namespace {

/// A playhead this close to the end has nothing left to play.
constexpr double kAtTheEnd = 0.9999;

}  // namespace

bool handle_play_request(ShellState& s, AppAudioView& audio) {
    const bool has_effects = s.effects && !s.effects->is_empty();
    if (has_effects && !s.effects_ready) {
        s.effects_ui.notice = std::string(kEffectsNotReady);
        s.play_after_effects = true;
        s.changed = true;
        return false;
    }
    if (!s.loop_enabled && !audio.playback_completed() && audio.position_fraction().value_or(0.0) >= kAtTheEnd) {
        audio.rewind();
        if (has_effects) {
            ++s.transport_generation;
        }
    }
    const bool playing = audio.play();
    if (!playing && audio.preparing_sound()) {
        // The press waits for the sound; a second press takes it back, as a pause would.
        s.play_when_ready = !s.play_when_ready;
        s.changed = true;
        return false;
    }
    s.play_when_ready = false;
    if (playing && s.transport != Transport::Playing) {
        set_transport(s, Transport::Playing);
    } else if (!playing && s.transport == Transport::Playing) {
        set_transport(s, Transport::Stopped);
    }
    return playing;
}

WaitingPlay start_waiting_play(ShellState& s, AppAudioView& audio) {
    if (!s.play_when_ready || audio.preparing_sound()) {
        return WaitingPlay::None;
    }
    s.play_when_ready = false;
    s.changed = true;
    if (!audio.audio_ready()) {
        return WaitingPlay::CannotStart;
    }
    audio.set_loop(s.loop_enabled);
    s.page_user_scrolled = false;
    s.studio_follow_suspended = false;
    if (handle_play_request(s, audio)) {
        return WaitingPlay::Started;
    }
    // Chains that are prepared again for the new sound keep the request, as for a press made while they are.
    return s.play_after_effects ? WaitingPlay::WaitsForEffects : WaitingPlay::CannotStart;
}

}  // namespace quova_app_shell
