/*
 * Derives the identifiers, labels and groups of parts from the score model, with no state kept
 * between calls. The name functions return views rather than copies, so the text behind them must
 * outlive the result. `score_part_groups` replays the tokens of one directive against a stack of
 * open groups, and emits a span when a group closes.
 */
#include "orvik/musicxml/write/part_list.h"

#include <algorithm>
#include <optional>

#include "base/unicode.h"

namespace orvik_core::musicxml::score {

namespace {

bool ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool id_character(char c) {
    return ascii_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

}  // namespace

// For example, "2é b" becomes "2__b" and then "P2__b", while a blank id at index 0 becomes "P1".
std::string part_xml_id(const model::Part& part, std::size_t index) {
    const std::string_view own = base::trim(part.id);
    if (own.empty()) {
        return "P" + std::to_string(index + 1);
    }
    std::string id;
    id.reserve(own.size() + 1);
    // A character outside ASCII is one "_", however many bytes it takes.
    for (std::size_t at = 0; at < own.size();) {
        // A plain `char` may be signed, and bytes from 0x80 up would then be negative and pass the
        // ASCII test.
        const auto byte = static_cast<unsigned char>(own[at]);
        if (byte < 0x80) {
            id += id_character(own[at]) ? own[at] : '_';
            ++at;
            continue;
        }
        id += '_';
        ++at;
        while (at < own.size() && (static_cast<unsigned char>(own[at]) & 0xC0) == 0x80) {
            ++at;
        }
    }
    // `front()` is valid because `own` is not empty and each pass of the loop adds one character.
    // A leading digit, "-" or "." cannot begin an XML id.
    if (!ascii_letter(id.front()) && id.front() != '_') {
        id.insert(id.begin(), 'P');
    }
    return id;
}

std::string_view part_name(const model::Part& part, const model::Score& score) {
    if (part.name) {
        return part.name->value;
    }
    // Voice order counts before the kind of name: an earlier voice's `nm` wins over a later
    // voice's `name`.
    for (const model::Voice& voice : part.voices) {
        if (voice.properties.name) {
            return voice.properties.name->value;
        }
        if (voice.properties.nm) {
            return voice.properties.nm->value;
        }
    }
    if (score.metadata.title) {
        return score.metadata.title->value;
    }
    return "Music";
}

bool part_name_is_printed(const model::Part& part, const model::Score& score) {
    const bool voice_named = std::any_of(part.voices.begin(), part.voices.end(), [](const model::Voice& voice) {
        return voice.properties.name || voice.properties.nm;
    });
    // A single-voice tune's part is named by its title, which the page already shows above the music.
    const bool named_by_title = score.metadata.title && part.name && part.name->value == score.metadata.title->value;
    // A named voice is enough by itself, even where the part's name equals the title.
    return voice_named || (part.name && !named_by_title);
}

std::optional<std::string_view> part_abbreviation(const model::Part& part) {
    for (const model::Voice& voice : part.voices) {
        if (voice.properties.subname) {
            return voice.properties.subname->value;
        }
        if (voice.properties.snm) {
            return voice.properties.snm->value;
        }
    }
    return std::nullopt;
}

// For `{ [ A B ] C }` with the voices in parts 0, 1 and 2, the brace opens as number 1 and the
// bracket as number 2. The bracket closes first, so the result is the bracket over 0 to 1, then
// the brace over 0 to 2.
std::vector<PartGroupSpan> score_part_groups(const model::Score& score) {
    using model::ScoreTokenKind;
    const auto& directives = score.metadata.score_directives;
    const auto names_a_voice = [](const model::ScoreDirectiveModel& directive) {
        return std::any_of(directive.tokens.begin(), directive.tokens.end(),
                           [](const auto& token) { return token.token == ScoreTokenKind::Word; });
    };
    // Searching from the back finds the last directive with a word in it; later ones without words
    // are passed over.
    const auto chosen = std::find_if(directives.rbegin(), directives.rend(), names_a_voice);
    if (chosen == directives.rend()) {
        return {};
    }

    struct OpenGroup {
        std::uint64_t number = 0;
        char bracket = 0;
        std::vector<std::size_t> parts;  // sorted, distinct
    };
    // The first part with a voice of that id wins. A word that matches no voice gives nothing, and
    // the token loop then skips it.
    const auto part_of_voice = [&](std::string_view name) -> std::optional<std::size_t> {
        for (std::size_t p = 0; p < score.parts.size(); ++p) {
            for (const model::Voice& voice : score.parts[p].voices) {
                if (voice.id.text == name) {
                    return p;
                }
            }
        }
        return std::nullopt;
    };

    std::vector<PartGroupSpan> spans;
    std::vector<OpenGroup> stack;
    std::uint64_t counter = 0;
    for (const model::ScoreDirectiveTokenModel& token : chosen->tokens) {
        switch (token.token) {
            case ScoreTokenKind::Open:
                // Other opening signs are not pushed and use up no number. The closing case
                // filters the same way, so they cannot pop a brace or bracket.
                if (token.bracket == '{' || token.bracket == '[') {
                    stack.push_back(OpenGroup{++counter, token.bracket, {}});
                }
                break;
            case ScoreTokenKind::Word:
                if (const auto part = part_of_voice(token.word)) {
                    // A voice belongs to every group it stands in, not only the innermost.
                    for (OpenGroup& group : stack) {
                        // Inserting in order without duplicates keeps the list sorted and
                        // distinct, which the test at closing relies on. Two voices of one part
                        // count as one part.
                        const auto at = std::lower_bound(group.parts.begin(), group.parts.end(), *part);
                        if (at == group.parts.end() || *at != *part) {
                            group.parts.insert(at, *part);
                        }
                    }
                }
                break;
            case ScoreTokenKind::Close:
                if ((token.bracket == '}' || token.bracket == ']') && !stack.empty()) {
                    OpenGroup group = std::move(stack.back());
                    stack.pop_back();
                    // In a sorted, distinct list, the range from first to last equals the count
                    // only when there is no gap: parts 1, 2, 3 give 3 and pass, while 0 and 2 give
                    // 3 against a count of 2 and are dropped.
                    if (group.parts.size() >= 2 && group.parts.back() - group.parts.front() + 1 == group.parts.size()) {
                        spans.push_back(PartGroupSpan{group.bracket == '{' ? "brace" : "bracket", group.parts.front(),
                                                      group.parts.back(), group.number});
                    }
                }
                break;
            default:
                break;
        }
    }
    // Groups still open when the tokens end remain on the stack and give no span.
    return spans;
}

}  // namespace orvik_core::musicxml::score
