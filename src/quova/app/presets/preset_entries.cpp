/*
 * Turns the raw preset index into what a browser lists for one plug-in. entries_for_target filters
 * the index by target, derives folders and scope from each path's place under a root, and sorts
 * the result; folder_tree counts folders from such entries, and matches tests a single entry
 * against query words. Sorting and searching work on lower-cased copies while the entries keep
 * their original spelling.
 */
#include "quova/app/presets/preset_entries.h"

#include <algorithm>
#include <map>

#include "base/text_case.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace quova_app_presets {

namespace {

[[nodiscard]] std::vector<std::string> lowercase_all(const std::vector<std::string>& names) {
    std::vector<std::string> lowered;
    lowered.reserve(names.size());
    for (const std::string& name : names) {
        lowered.push_back(base::to_lowercase(name));
    }
    return lowered;
}

// Splits at white space and lower-cases each finished word; a run of white space gives no empty
// word, so "Grand  Piano" becomes "grand" and "piano".
[[nodiscard]] std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t at = 0; at < text.size();) {
        const base::Utf8Step step = base::decode_utf8(text, at);
        // A step of at least one byte guarantees that the loop moves on; an undecodable byte joins
        // the current word instead of splitting it.
        const std::size_t length = std::max<std::size_t>(step.length, 1);
        if (step.valid && base::is_white_space(step.code_point)) {
            if (!word.empty()) {
                words.push_back(base::to_lowercase(word));
                word.clear();
            }
        } else {
            word.append(text.substr(at, length));
        }
        at += length;
    }
    if (!word.empty()) {
        words.push_back(base::to_lowercase(word));
    }
    return words;
}

[[nodiscard]] std::string file_stem_text(const std::filesystem::path& path) {
    return path.has_filename() ? base::utf8_lossy(path.stem().string()) : std::string();
}

}  // namespace

bool PresetEntry::matches(std::string_view query) const {
    const std::vector<std::string> words = words_of(query);
    if (words.empty()) {
        return true;
    }
    std::string text = base::to_lowercase(name);
    for (const std::string& folder : folders) {
        // The line break keeps fields apart: query words hold no white space, so "softpiano"
        // cannot match the name "Soft" followed by the folder "Piano".
        text += '\n';
        text += base::to_lowercase(folder);
    }
    for (const auto* field : {&meta.instrument, &meta.category, &meta.style, &meta.character}) {
        if (*field) {
            text += '\n';
            text += base::to_lowercase(**field);
        }
    }
    // Words may match in different fields, in any order, and inside longer words.
    return std::ranges::all_of(words, [&](const std::string& word) { return text.find(word) != std::string::npos; });
}

std::vector<PresetEntry> entries_for_target(const PresetIndex& index, const PresetTarget& target) {
    std::vector<PresetEntry> entries;
    for (const auto& [dir, record] : index.dirs) {
        for (const IndexedPreset& preset : record.presets) {
            if (preset.target != target) {
                continue;
            }
            auto place = place_under_root(preset.path, index.roots);
            // Without a place under a root there are no folders and no scope to show, so the
            // preset is left out.
            if (!place) {
                continue;
            }
            entries.push_back({preset.path, preset.name.value_or(file_stem_text(preset.path)),
                               std::move(place->folders), preset.meta, place->scope});
        }
    }
    sort_entries(entries);
    return entries;
}

void sort_entries(std::vector<PresetEntry>& entries) {
    struct Key {
        std::vector<std::string> folders;
        std::string name;
    };
    // Keys are built once per entry rather than in each comparison, and travel with their entries
    // through the sort.
    std::vector<std::pair<Key, PresetEntry>> keyed;
    keyed.reserve(entries.size());
    for (PresetEntry& entry : entries) {
        Key key{lowercase_all(entry.folders), base::to_lowercase(entry.name)};
        keyed.emplace_back(std::move(key), std::move(entry));
    }
    std::ranges::stable_sort(keyed, [](const auto& a, const auto& b) {
        if (a.first.folders != b.first.folders) {
            // Vectors compare element by element and a prefix comes first: {"bass"}, then {"bass",
            // "deep"}, then {"keys"}.
            return a.first.folders < b.first.folders;
        }
        if (a.first.name != b.first.name) {
            return a.first.name < b.first.name;
        }
        if (a.second.scope != b.second.scope) {
            return a.second.scope < b.second.scope;
        }
        return a.second.path < b.second.path;
    });
    entries.clear();
    for (auto& [key, entry] : keyed) {
        entries.push_back(std::move(entry));
    }
}

std::vector<PresetFolder> folder_tree(const std::vector<PresetEntry>& entries) {
    std::vector<PresetFolder> folders;
    std::map<std::vector<std::string>, std::size_t> seen;
    for (const PresetEntry& entry : entries) {
        // An entry counts for each prefix of its folders: one preset in Keys/Soft and one in Keys
        // give Keys 2 and Keys/Soft 1.
        for (std::size_t n = 1; n <= entry.folders.size(); ++n) {
            std::vector<std::string> path(entry.folders.begin(), entry.folders.begin() + static_cast<long>(n));
            // `seen` maps a folder to its position in `folders`, which holds only because sorting
            // waits until counting is done. try_emplace copies the key from the lvalue, so `path`
            // may be moved below. Spelling matters here: "Bass" and "bass" are two folders.
            const auto [at, fresh] = seen.try_emplace(path, folders.size());
            if (fresh) {
                folders.push_back({std::move(path), 1});
            } else {
                ++folders[at->second].count;
            }
        }
    }
    std::vector<std::pair<std::vector<std::string>, PresetFolder>> keyed;
    keyed.reserve(folders.size());
    for (PresetFolder& folder : folders) {
        keyed.emplace_back(lowercase_all(folder.path), std::move(folder));
    }
    std::ranges::stable_sort(keyed, [](const auto& a, const auto& b) { return a.first < b.first; });
    folders.clear();
    for (auto& [key, folder] : keyed) {
        folders.push_back(std::move(folder));
    }
    return folders;
}

// The result points into `entries` and lasts only while that vector is unchanged. Whole components
// are compared, letter case included.
const PresetEntry* entry_by_path_tail(const std::vector<PresetEntry>& entries, const std::vector<std::string>& tail) {
    for (const PresetEntry& entry : entries) {
        std::vector<std::string> components;
        for (const auto& component : entry.path) {
            components.push_back(base::utf8_lossy(component.string()));
        }
        // The length check must come first, or the subtraction would reach before the first
        // component.
        if (components.size() >= tail.size() &&
            std::equal(tail.begin(), tail.end(), components.end() - static_cast<long>(tail.size()))) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace quova_app_presets
