/*
 * Chooses the text of an outcome row by the outcome's type and has the i18n functions put it into
 * the interface language. Fixed texts go through plain, those with a revision or a detail through
 * filled. Wiring outcomes word themselves and are only handed the active language.
 */
#include "quova/app/assistant/outcome_text.h"

#include "quova/app/support/i18n.h"

namespace quova_app_assistant {

namespace {
namespace i18n = quova_app_support::i18n;

std::string plain(std::string_view text) {
    return std::string(i18n::tr(text));
}
// The pattern and its value are passed apart, so the text to translate stays the same for every
// revision or detail.
std::string filled(std::string_view pattern, std::string_view value) {
    return i18n::tr_fmt(pattern, {value});
}
}  // namespace

std::string display_text(const VovidarOutcome& outcome) {
    // Only the branch that fits O is compiled for it, which lets each one read fields that other
    // outcomes lack.
    return std::visit(
        []<class O>(const O& o) -> std::string {
            if constexpr (std::is_same_v<O, outcome::Applied>) {
                return filled("Applied to the score (r{})", std::to_string(o.revision));
            } else if constexpr (std::is_same_v<O, outcome::Waiting>) {
                return plain(o.audio_engine ? "Waiting: the edits apply when the audio engine is ready"
                                            : "Waiting: stop playback to apply these edits");
            } else if constexpr (std::is_same_v<O, outcome::NotApplied>) {
                // Only the compile and general texts show the detail. Other leaves the switch for
                // the return after it, which also covers a value outside the enumerators.
                switch (o.reason) {
                    case NotAppliedReason::Stale:
                        return plain("Not applied: the score changed after Vovidar read it — ask again");
                    case NotAppliedReason::Compile:
                        return filled("Not applied: the edited ABC did not compile ({})", o.detail);
                    case NotAppliedReason::Other:
                        break;
                }
                return filled("Not applied: {}", o.detail);
            } else if constexpr (std::is_same_v<O, outcome::RolledBack>) {
                return filled("Applied (r{}), then rolled back", std::to_string(o.revision));
            } else if constexpr (std::is_same_v<O, outcome::ReplyEnded>) {
                return plain("Not applied: the reply ended before its edits reached the score");
            } else if constexpr (std::is_same_v<O, outcome::Superseded>) {
                return plain("Not applied: replaced by newer edits");
            } else if constexpr (std::is_same_v<O, outcome::ChatSwitched>) {
                return plain("Not applied: the chat was switched before the edits could apply");
            } else if constexpr (std::is_same_v<O, outcome::NoChanges>) {
                return plain("No changes made to the score");
            } else if constexpr (std::is_same_v<O, outcome::Wiring>) {
                return o.outcome.display_text_in(i18n::active());
            } else {
                // The last branch is for NotEditable alone: a new alternative without its own
                // branch stops the build here instead of showing this text.
                static_assert(std::is_same_v<O, outcome::NotEditable>);
                return plain("Vovidar can't edit this score (MusicXML source), only discuss it");
            }
        },
        outcome);
}

}  // namespace quova_app_assistant
