// The status bar's note: of everything that wants to speak there, the one that matters most now. An editor
// waiting for its track's instrument speaks first, then the phase of work in progress, then the outcome of what
// the musician did last (a file notice, or a short-lived note beside the audio recovery), and last a notice that
// stands for the whole run.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace quova_app_frame {

/// How long a transient note and the reconnection message stay.
inline constexpr std::chrono::seconds kTransientNoteLife{5};

struct TimedNote {
    std::string text;
    std::chrono::steady_clock::time_point at;
    /// A failure that must not pass unread: it stays until a later outcome takes its place, where other notes
    /// last kTransientNoteLife.
    bool stays = false;
};

struct StatusNoteInputs {
    std::chrono::steady_clock::time_point now;
    /// A plug-in editor waits for its part's live instrument to stop.
    bool editor_waits_for_voice = false;
    /// What the work in progress is doing (an export's phase), the first of those that have one.
    std::optional<std::string> phase_text;
    std::optional<std::string> lane_strip_message;
    /// The file notice, with when it showed: stands until the next file command replaces or clears it, and yields
    /// to a short-lived note only while that note is the newer.
    std::optional<TimedNote> second_notice;
    std::optional<TimedNote> transient;
    /// The stream recovery's message, translated, while the recovery is not idle.
    std::optional<std::string> recovery_message;
    /// The recovery gave up: its message, which sends the musician to the audio settings, stands alone.
    bool recovery_gave_up = false;
    /// A notice that stands for the whole run (there is no keyring): it speaks only when nothing else does, so
    /// that it never hides the outcome of an export or any other short-lived note.
    std::optional<std::string> standing_notice;
};

[[nodiscard]] std::optional<std::string> compose_status_note(const StatusNoteInputs& in);

}  // namespace quova_app_frame
