// The `%%score` directive of a score read from MusicXML: voices that share a staff in parentheses, the staves of
// one part in braces, and the part list's bracket and brace groups around the parts they hold.
#include <fmt/format.h>

#include <set>
#include <string_view>

#include "base/unicode.h"
#include "base/utf8.h"
#include "orvik/musicxml/read/part_list.h"

namespace orvik_core::musicxml::read {

namespace {

// Writes a score directive as text and then cuts that text into tokens. Each part is first turned
// into a block of voice ids, and each group is given its nearest enclosing group. A walk over the
// parts in document order then writes either the outermost group that starts at a part or the
// part's own block, and groups render the groups inside them recursively. A group is known
// throughout by its index in the one groups list, so the list of parents must keep the same order
// and length. Nothing is written when no part has two voices and there are no groups.
struct PartScoreBlock {
    std::string part;
    std::string text;
    bool multi_voice = false;
};

std::string joined(const std::vector<std::string>& items) {
    return fmt::format("{}", fmt::join(items, " "));
}

// A single voice stands bare, as `V1`, and two become `(V1 V2)`. An empty list would give `()`, so
// part_score_blocks calls this only with at least one voice.
std::string voice_list(const std::vector<model::VoiceId>& voices) {
    if (voices.size() == 1) {
        return voices.front().text;
    }
    std::vector<std::string> ids;
    ids.reserve(voices.size());
    for (const model::VoiceId& voice : voices) {
        ids.push_back(voice.text);
    }
    return "(" + joined(ids) + ")";
}

// Gives one block for each part, in the same order. A part whose first staff holds V1 and V2 and
// whose second holds V3 becomes `{(V1 V2) V3}`; the same three voices without a second staff
// become `(V1 V2 V3)`.
std::vector<PartScoreBlock> part_score_blocks(const std::vector<model::Part>& parts) {
    std::vector<PartScoreBlock> blocks;
    for (const model::Part& part : parts) {
        // Voices are counted over the whole part, so a part with two staves of one voice each also
        // counts as multi-voice and is enough to call for a directive.
        PartScoreBlock block{.part = part.id, .multi_voice = part.voices.size() >= 2};
        if (part.staves.size() >= 2) {
            std::vector<std::string> pieces;
            for (const model::Staff& staff : part.staves) {
                if (!staff.voices.empty()) {
                    pieces.push_back(voice_list(staff.voices));
                }
            }
            block.text = "{" + joined(pieces) + "}";
        } else if (part.voices.empty()) {
            // A part without voices is written under its own id, so it keeps its place among the
            // others.
            block.text = part.id;
        } else if (part.voices.size() == 1) {
            block.text = part.voices.front().id.text;
        } else {
            std::vector<model::VoiceId> ids;
            ids.reserve(part.voices.size());
            for (const model::Voice& voice : part.voices) {
                ids.push_back(voice.id);
            }
            block.text = voice_list(ids);
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

/// The nearest enclosing group of each group: the smallest group holding all its parts (of two groups over the
/// same parts, the one that started first encloses the other).
std::vector<std::optional<std::size_t>> group_parents(const std::vector<PartGroupEntry>& groups) {
    // The sets hold views into the member strings of `groups`, which must stay unchanged while
    // they are in use. They make the test for shared parts independent of the order in which a
    // group lists them.
    std::vector<std::set<std::string_view>> member_sets;
    member_sets.reserve(groups.size());
    for (const PartGroupEntry& group : groups) {
        member_sets.emplace_back(group.members.begin(), group.members.end());
    }
    std::vector<std::optional<std::size_t>> parents(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // std::all_of is true for an empty range, so a group without members would otherwise seem
        // to lie inside every other group that has some.
        if (groups[g].members.empty()) {
            continue;
        }
        for (std::size_t c = 0; c < groups.size(); ++c) {
            const PartGroupEntry& candidate = groups[c];
            if (c == g || candidate.members.empty()) {
                continue;
            }
            const bool holds_all =
                std::all_of(groups[g].members.begin(), groups[g].members.end(),
                            [&](const std::string& member) { return member_sets[c].contains(member); });
            // When two groups hold the same parts, only the one with the lower order encloses the
            // other. Without this test each would become the parent of the other, and neither
            // would be found at the top level.
            const bool encloses =
                groups[g].members.size() < candidate.members.size() || candidate.order < groups[g].order;
            if (!holds_all || !encloses) {
                continue;
            }
            if (!parents[g]) {
                parents[g] = c;
                continue;
            }
            // The smallest enclosing group wins, and at equal size the one that started last, as
            // it is the innermost. For a group of P1 inside two groups of P1 P2 with orders 0 and
            // 1 and one of P1 P2 P3, the parent is the one with order 1.
            const PartGroupEntry& best = groups[*parents[g]];
            if (candidate.members.size() < best.members.size() ||
                (candidate.members.size() == best.members.size() && candidate.order > best.order)) {
                parents[g] = c;
            }
        }
    }
    return parents;
}

// Turns one group and all it encloses into text. It keeps references only, so the three lists must
// outlive the renderer.
class GroupRenderer {
  public:
    GroupRenderer(const std::vector<PartGroupEntry>& groups, const std::vector<std::optional<std::size_t>>& parents,
                  const std::vector<PartScoreBlock>& blocks)
        : groups_(groups), parents_(parents), blocks_(blocks) {}

    [[nodiscard]] std::string block_text(std::string_view part) const {
        for (const PartScoreBlock& block : blocks_) {
            if (block.part == part) {
                return block.text;
            }
        }
        // A group may name a part that has no block; its name is then written as it stands.
        return std::string(part);
    }

    /// Groups nest at most as deep as the part list may open them, so the recursion is shallow.
    [[nodiscard]] std::string render(std::size_t g) const {
        const PartGroupEntry& group = groups_[g];
        std::vector<std::size_t> children;
        // Only direct children are gathered, since deeper groups are reached through the
        // recursion. Groups without members are passed over because the search below reads the
        // first member of each child.
        for (std::size_t c = 0; c < groups_.size(); ++c) {
            if (!groups_[c].members.empty() && parents_[c] == g) {
                children.push_back(c);
            }
        }
        std::vector<std::string> items;
        // Counts the members that a child group has already written. The count relies on the
        // child's parts standing in a row in this group's list: with members P1 P2 P3 and a child
        // of P1 P2, the child is rendered at P1, skip becomes 1, P2 is passed over and P3 is
        // written by itself.
        std::size_t skip = 0;
        for (const std::string& member : group.members) {
            if (skip > 0) {
                --skip;
                continue;
            }
            std::optional<std::size_t> chosen;
            for (const std::size_t c : children) {
                if (groups_[c].members.front() == member &&
                    (!chosen || groups_[c].members.size() >= groups_[*chosen].members.size())) {
                    // Of children that start at the same part, the one with the most members is
                    // taken, and at equal size the later one in the list.
                    chosen = c;
                }
            }
            if (chosen) {
                items.push_back(render(*chosen));
                skip = groups_[*chosen].members.size() - 1;
            } else {
                items.push_back(block_text(member));
            }
        }
        std::string inner = joined(items);
        if (group.symbol == '[') {
            return "[" + inner + "]";
        }
        if (group.symbol == '{') {
            return "{" + inner + "}";
        }
        // A group with any other symbol gets no bracket of its own, but its parts and inner groups
        // are still written together at this place.
        return inner;
    }

  private:
    const std::vector<PartGroupEntry>& groups_;
    const std::vector<std::optional<std::size_t>>& parents_;
    const std::vector<PartScoreBlock>& blocks_;
};

std::optional<std::string> build_score_text(const std::vector<model::Part>& parts,
                                            const std::vector<PartGroupEntry>& groups) {
    const std::vector<PartScoreBlock> blocks = part_score_blocks(parts);
    const bool multi_voice =
        std::any_of(blocks.begin(), blocks.end(), [](const PartScoreBlock& block) { return block.multi_voice; });
    if (!multi_voice && groups.empty()) {
        return std::nullopt;
    }
    const std::vector<std::optional<std::size_t>> parents = group_parents(groups);
    // Groups that nothing encloses are the starting points of the rendering; the others are
    // written by their parents.
    std::vector<std::size_t> top_level;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (!groups[g].members.empty() && !parents[g]) {
            top_level.push_back(g);
        }
    }
    // Finds a group only by its first member, with the same choice between rivals as in render, so
    // a later member of a group yields nothing here.
    const auto group_starting_at = [&](std::string_view part) -> std::optional<std::size_t> {
        std::optional<std::size_t> chosen;
        for (const std::size_t g : top_level) {
            if (groups[g].members.front() == part &&
                (!chosen || groups[g].members.size() >= groups[*chosen].members.size())) {
                chosen = g;
            }
        }
        return chosen;
    };

    // First the groups the walk will write; a part that one of them holds then stands only inside it, also when
    // the document lists the part before the group's first part.
    std::set<std::string_view> written;
    std::set<std::string_view> inside_written_groups;
    for (const model::Part& part : parts) {
        if (written.contains(part.id)) {
            continue;
        }
        if (const auto g = group_starting_at(part.id)) {
            for (const std::string& member : groups[*g].members) {
                written.insert(member);
                inside_written_groups.insert(member);
            }
        }
    }

    const GroupRenderer renderer(groups, parents, blocks);
    // The second walk must start from an empty set. With the entries of the first walk left in,
    // the first part of each group would be passed over and the group never rendered.
    written.clear();
    std::vector<std::string> items;
    for (const model::Part& part : parts) {
        if (written.contains(part.id)) {
            continue;
        }
        if (const auto g = group_starting_at(part.id)) {
            items.push_back(renderer.render(*g));
            for (const std::string& member : groups[*g].members) {
                written.insert(member);
            }
        } else if (!inside_written_groups.contains(part.id)) {
            // With parts listed as P2 P1 and a group of P1 P2, P2 writes nothing when its turn
            // comes, and P1 then writes the whole group.
            items.push_back(renderer.block_text(part.id));
        }
    }
    std::string text = joined(items);
    // Groups without any parts to walk lead here, and an empty text counts as no directive.
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

// A comma or a star does not end a name: `a*b` stays one word, while `*b` gives a star and then
// the word `b`.
bool ends_name(char32_t c) {
    return base::is_white_space(c) || c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == '|';
}

// White space only separates tokens and leaves none itself, so `(V1 V2)` gives Open, two Words and
// Close. The text is read by code point, which keeps every cut on a character boundary.
std::vector<model::ScoreDirectiveTokenModel> score_tokens(std::string_view text) {
    using model::ScoreTokenKind;
    std::vector<model::ScoreDirectiveTokenModel> tokens;
    std::size_t at = 0;
    while (at < text.size()) {
        const base::Utf8Step step = base::decode_utf8(text, at);
        const char32_t c = step.code_point;
        if (base::is_white_space(c)) {
            at += step.length;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            tokens.push_back({.token = ScoreTokenKind::Open, .bracket = static_cast<char>(c)});
        } else if (c == ')' || c == ']' || c == '}') {
            tokens.push_back({.token = ScoreTokenKind::Close, .bracket = static_cast<char>(c)});
        } else if (c == '|') {
            tokens.push_back({.token = ScoreTokenKind::Bar});
        } else if (c == ',') {
            tokens.push_back({.token = ScoreTokenKind::Comma});
        } else if (c == '*') {
            tokens.push_back({.token = ScoreTokenKind::Star});
        } else {
            // The first code point belongs to the word whatever follows, so the scan moves forward
            // on each round.
            std::size_t end = at + step.length;
            while (end < text.size()) {
                const base::Utf8Step next = base::decode_utf8(text, end);
                if (ends_name(next.code_point)) {
                    break;
                }
                end += next.length;
            }
            tokens.push_back({.token = ScoreTokenKind::Word, .word = std::string(text.substr(at, end - at))});
            // `at` now stands on the character that ended the word. The shared advance below is
            // left out, since it would step over that character and lose, for example, the `)`
            // after `V2`.
            at = end;
            continue;
        }
        at += step.length;
    }
    return tokens;
}

}  // namespace

std::optional<model::ScoreDirectiveModel> score_directive(const std::vector<model::Part>& parts,
                                                          const std::vector<PartGroupEntry>& groups) {
    std::optional<std::string> text = build_score_text(parts, groups);
    if (!text) {
        return std::nullopt;
    }
    // The tokens are cut from the finished text, so the two agree. This has to come before the
    // text is moved into the model.
    std::vector<model::ScoreDirectiveTokenModel> tokens = score_tokens(*text);
    return model::ScoreDirectiveModel{.text = std::move(*text), .tokens = std::move(tokens)};
}

}  // namespace orvik_core::musicxml::read
