/*
 * Words an outcome as a note for the model, and sums up a source change as a short list of removed
 * and added lines. The note depends on the outcome's type and, for an applied change, on whether
 * the source has moved on since. The preview splits both texts into lines, drops what they share
 * at the start and at the end, and prints the rest up to a limit. Nothing here keeps state.
 */
#include "quova/app/assistant/outcome.h"

#include <vector>

#include "base/overloaded.h"

namespace quova_app_assistant {

namespace {

// Splits at line feeds into views of the caller's text, which must outlive them. There is always
// at least one line: an empty text gives one empty line, and "a\n" gives "a" and an empty one. So
// adding or dropping a final line feed shows up as a changed line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t feed = text.find('\n', start);
        lines.push_back(text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start));
        if (feed == std::string_view::npos) {
            return lines;
        }
        start = feed + 1;
    }
}

void append_lines(std::string& out, std::span<const std::string_view> lines, std::string_view mark, std::size_t limit,
                  std::string_view more) {
    // With a limit of 2 and 5 lines, two are printed and the last row counts 3 more. A limit of 0
    // prints the count alone.
    const std::size_t shown = std::min(limit, lines.size());
    for (std::size_t i = 0; i < shown; ++i) {
        out += std::string(mark) + std::string(lines[i]) + "\n";
    }
    if (lines.size() > shown) {
        out += "  … " + std::to_string(lines.size() - shown) + " " + std::string(more) + "\n";
    }
}

}  // namespace

bool is_resolving(const VovidarOutcome& outcome) {
    return std::holds_alternative<outcome::Applied>(outcome) || std::holds_alternative<outcome::Waiting>(outcome) ||
           std::holds_alternative<outcome::NotApplied>(outcome) ||
           std::holds_alternative<outcome::Superseded>(outcome) ||
           std::holds_alternative<outcome::ChatSwitched>(outcome);
}

std::optional<std::string> outcome_note(const VovidarOutcome& outcome, std::uint64_t current) {
    // Each alternative has its own handler and there is no catch-all, so a new outcome type does
    // not compile until it is given a note here. The handlers spell out their return type because
    // std::visit needs the same one from all of them, and strings and nullopt would deduce
    // differently.
    return std::visit(
        base::overloaded{
            [&](const outcome::Applied& o) -> std::optional<std::string> {
                const std::string r = std::to_string(o.revision);
                // An edit that became r7 is still in the source only for certain while the current
                // revision is 7; at r9 the note names both numbers and says that the edits may be
                // gone.
                if (o.revision == current) {
                    return "your edits were applied to the score (source revision r" + r +
                           "); the ABC above already includes them.";
                }
                return "your edits were applied to the score (source revision r" + r +
                       "), but the source has changed since (now r" + std::to_string(current) +
                       ": rolled back, restored from History, or edited by the user). The ABC above is current and "
                       "may not contain them.";
            },
            [](const outcome::Waiting& o) -> std::optional<std::string> {
                if (o.audio_engine) {
                    return "your edits are NOT in the score yet — they wait for an audio-engine update to finish. "
                           "The ABC above does not include them; do not say they were applied.";
                }
                return "your edits are NOT in the score yet — they wait for the user to stop playback. The ABC above "
                       "does not include them; do not say they were applied.";
            },
            [](const outcome::NotApplied& o) -> std::optional<std::string> {
                return "your edits were NOT applied (" + o.detail +
                       "). The score is unchanged and the ABC above is current; do not claim those changes were "
                       "made.";
            },
            [](const outcome::RolledBack& o) -> std::optional<std::string> {
                return "the user rolled back your edits (source revision r" + std::to_string(o.revision) +
                       "). The ABC above is current and does not contain them.";
            },
            [](const outcome::ReplyEnded&) -> std::optional<std::string> {
                return "the reply ended before its edits reached the score, so they were NOT applied. The ABC above "
                       "is current; do not claim those changes were made.";
            },
            [](const outcome::Superseded&) -> std::optional<std::string> {
                return "earlier edits were replaced by newer ones before they applied.";
            },
            [](const outcome::ChatSwitched&) -> std::optional<std::string> {
                return "those edits were discarded when the user switched chats; they were NOT applied.";
            },
            [](const outcome::NoChanges&) -> std::optional<std::string> {
                return "you did not change the score in that turn (no edit_abc or write_abc call); do not say you "
                       "changed it.";
            },
            [](const outcome::NotEditable&) -> std::optional<std::string> { return std::nullopt; },
            [](const outcome::Wiring& o) -> std::optional<std::string> { return o.outcome.model_note(); },
        },
        outcome);
}

std::string diff_preview(std::string_view old_text, std::string_view new_text, std::size_t limit) {
    const std::vector<std::string_view> before = lines_of(old_text);
    const std::vector<std::string_view> after = lines_of(new_text);
    std::size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    // The suffix may only use lines the prefix left over. Going from "a", "a" to "a", "a", "a",
    // the prefix takes 2, so the suffix stays 0 and one "a" counts as added; without the bound the
    // two would overlap and the unsigned lengths below would wrap round.
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
        ++suffix;
    }
    // All between the first and the last difference is one block, so unchanged lines inside it are
    // listed twice: "a", "b", "c" turned into "x", "b", "y" shows three removed and three added.
    const std::span<const std::string_view> removed(before.begin() + static_cast<std::ptrdiff_t>(prefix),
                                                    before.size() - prefix - suffix);
    const std::span<const std::string_view> added(after.begin() + static_cast<std::ptrdiff_t>(prefix),
                                                  after.size() - prefix - suffix);
    std::string out;
    append_lines(out, removed, "- ", limit, "more removed");
    append_lines(out, added, "+ ", limit, "more added");
    // Empty only when both texts are equal, since even a limit of 0 leaves a count row for a
    // change.
    return out.empty() ? std::string("(no textual change)\n") : out;
}

}  // namespace quova_app_assistant
