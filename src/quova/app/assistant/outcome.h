// What became of a turn's source change, kept as a transcript row and reported to the model at the start of
// the next request, so that the model is never told a change happened unless it did.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "quova/app/assistant/wiring_outcome.h"

namespace quova_app_assistant {

enum class NotAppliedReason : std::uint8_t {
    Stale = 0,    // the score changed after the assistant read it
    Compile = 1,  // the edited ABC did not compile
    Other = 2,
};

namespace outcome {
struct Applied {
    std::uint64_t revision = 0;  // the source revision the change became
    friend bool operator==(const Applied&, const Applied&) = default;
};
struct Waiting {
    bool audio_engine = false;  // false: for playback to stop; true: for the audio engine
    friend bool operator==(const Waiting&, const Waiting&) = default;
};
struct NotApplied {
    std::string detail;
    NotAppliedReason reason = NotAppliedReason::Other;
    friend bool operator==(const NotApplied&, const NotApplied&) = default;
};
struct RolledBack {
    std::uint64_t revision = 0;
    friend bool operator==(const RolledBack&, const RolledBack&) = default;
};
struct ReplyEnded {
    friend bool operator==(const ReplyEnded&, const ReplyEnded&) = default;
};
struct Superseded {
    friend bool operator==(const Superseded&, const Superseded&) = default;
};
struct ChatSwitched {
    friend bool operator==(const ChatSwitched&, const ChatSwitched&) = default;
};
struct NoChanges {
    friend bool operator==(const NoChanges&, const NoChanges&) = default;
};
struct NotEditable {
    friend bool operator==(const NotEditable&, const NotEditable&) = default;
};
/// What became of the wiring: a proposal applied, refused or rejected, or how a score edit left the parts wired.
struct Wiring {
    WiringOutcome outcome;
    friend bool operator==(const Wiring&, const Wiring&) = default;
};
}  // namespace outcome

using VovidarOutcome =
    std::variant<outcome::Applied, outcome::Waiting, outcome::NotApplied, outcome::RolledBack, outcome::ReplyEnded,
                 outcome::Superseded, outcome::ChatSwitched, outcome::NoChanges, outcome::NotEditable, outcome::Wiring>;

/// The outcomes that settle what became of a pending change.
[[nodiscard]] bool is_resolving(const VovidarOutcome& outcome);

/// The note to the model about an outcome, given the source revision when the note is made; nothing for an
/// outcome the model need not hear about.
[[nodiscard]] std::optional<std::string> outcome_note(const VovidarOutcome& outcome, std::uint64_t current_revision);

/// The changed lines of a source change: up to `limit` removed ("- ") and added ("+ ") lines, each ending in a
/// line feed, with a count of the ones left out.
[[nodiscard]] std::string diff_preview(std::string_view old_text, std::string_view new_text, std::size_t limit);

}  // namespace quova_app_assistant
