/*
 * Matches the voice keys of an old part list to those of a new one, so that what belonged to a
 * part can follow it. part_index_map asks resolve_key about each old key and gets a match with a
 * priority, an ambiguity or nothing. It then hands out the new parts in priority order, lower
 * numbers first, and gives each new part to at most one old part. Keys are compared by their
 * space-separated pieces, which key_pieces cuts out.
 */
#include "quova/app/racks/voice_keys.h"

#include <algorithm>
#include <set>
#include <string_view>

namespace quova_app_racks::voice_keys {

namespace {

// Callers pass a non-empty list, since an empty one would come back as Ambiguous instead of moving
// on to the next rule.
KeyResolution one_or_many(const std::vector<std::size_t>& found, std::uint8_t priority) {
    if (found.size() == 1) {
        return Matched{priority, found.front()};
    }
    return Ambiguous{};
}

}  // namespace

// The pieces are views into the key's own characters, so the key must outlive them.
std::vector<std::string_view> key_pieces(std::string_view key) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < key.size()) {
        while (i < key.size() && key[i] == ' ') {
            ++i;
        }
        std::size_t start = i;
        while (i < key.size() && key[i] != ' ') {
            ++i;
        }
        if (i > start) {
            out.push_back(key.substr(start, i - start));
        }
    }
    return out;
}

bool voice_keys_share_a_voice(std::string_view a, std::string_view b) {
    auto theirs = key_pieces(b);
    for (auto piece : key_pieces(a)) {
        if (std::find(theirs.begin(), theirs.end(), piece) != theirs.end()) {
            return true;
        }
    }
    return false;
}

bool single_default(const KeyList& old_keys) {
    return old_keys.size() == 1 && old_keys[0] && *old_keys[0] == "1";
}

KeyResolution resolve_key(std::string_view key, const KeyList& new_keys, bool single_default_flag) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < new_keys.size(); ++i) {
        if (new_keys[i] && *new_keys[i] == key) {
            found.push_back(i);
        }
    }
    if (!found.empty()) {
        return one_or_many(found, 0);
    }
    // A key that is empty or all spaces can only match exactly; with no first voice the rules
    // below have nothing to compare.
    auto wanted = key_pieces(key);
    if (wanted.empty()) {
        return Unmatched{};
    }
    for (std::size_t i = 0; i < new_keys.size(); ++i) {
        if (!new_keys[i]) {
            continue;
        }
        auto p = key_pieces(*new_keys[i]);
        if (!p.empty() && p.front() == wanted.front()) {
            found.push_back(i);
        }
    }
    if (!found.empty()) {
        return one_or_many(found, 1);
    }
    std::size_t best = 0;
    for (std::size_t i = 0; i < new_keys.size(); ++i) {
        if (!new_keys[i]) {
            continue;
        }
        std::size_t overlap = 0;
        for (auto piece : key_pieces(*new_keys[i])) {
            overlap += std::count(wanted.begin(), wanted.end(), piece) > 0 ? 1 : 0;
        }
        // Only the new parts that tie for the highest overlap stay in found. For "1 2 3" against
        // "4 1" and "5 2 3" the overlaps are 1 and 2, so the second clears the first and the
        // result is Matched{2, 1}.
        if (overlap == 0 || overlap < best) {
            continue;
        }
        if (overlap > best) {
            best = overlap;
            found.clear();
        }
        found.push_back(i);
    }
    if (!found.empty()) {
        return one_or_many(found, 2);
    }
    // Last resort for an old list that was just "1": against "2" and "3" no rule above matches,
    // and the part goes to index 0 with priority 3.
    if (key == "1" && single_default_flag && !new_keys.empty()) {
        bool named_one = false;
        for (const auto& k : new_keys) {
            if (k) {
                for (auto piece : key_pieces(*k)) {
                    named_one = named_one || piece == "1";
                }
            }
        }
        if (!named_one) {
            return Matched{3, 0};
        }
    }
    return Unmatched{};
}

std::optional<std::vector<std::optional<std::size_t>>> part_index_map(const KeyList& old_keys,
                                                                      const KeyList& new_keys) {
    if (new_keys.empty()) {
        return std::nullopt;
    }
    // One missing key rules out the whole map, which also makes the dereference of each old key
    // below valid.
    for (const auto* list : {&old_keys, &new_keys}) {
        for (const auto& k : *list) {
            if (!k) {
                return std::nullopt;
            }
        }
    }
    bool flag = single_default(old_keys);
    struct Entry {
        std::uint8_t priority;
        std::size_t old_index;
        std::optional<std::size_t> new_index;
    };
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < old_keys.size(); ++i) {
        KeyResolution r = resolve_key(*old_keys[i], new_keys, flag);
        if (auto* m = std::get_if<Matched>(&r)) {
            entries.push_back({m->priority, i, m->index});
        } else if (std::holds_alternative<Ambiguous>(r)) {
            // An ambiguous part falls back to its own position if the new list is long enough.
            // Priority 4 lets every real match claim its part first.
            entries.push_back({4, i, i < new_keys.size() ? std::optional(i) : std::nullopt});
        } else {
            entries.push_back({0, i, std::nullopt});
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::pair(a.priority, a.old_index) < std::pair(b.priority, b.old_index);
    });
    std::vector<std::optional<std::size_t>> map(old_keys.size());
    std::set<std::size_t> taken;
    for (const auto& e : entries) {
        // Old keys "1 2" and "1" both resolve to a lone new "1", with priorities 1 and 0. The
        // exact match claims it, and the other old part stays without an index.
        if (e.new_index && taken.insert(*e.new_index).second) {
            map[e.old_index] = e.new_index;
        }
    }
    return map;
}

}  // namespace quova_app_racks::voice_keys
