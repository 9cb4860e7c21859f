// Finding a part again after the part list changed, by its voice key: exact keys first, then the first voice,
// then the most shared voices, and a score whose only voice was the default voice "1".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quova_app_racks::voice_keys {

using KeyList = std::vector<std::optional<std::string>>;

struct Matched {
    std::uint8_t priority = 0;
    std::size_t index = 0;
    bool operator==(const Matched&) const = default;
};
struct Ambiguous {
    bool operator==(const Ambiguous&) const = default;
};
struct Unmatched {
    bool operator==(const Unmatched&) const = default;
};
using KeyResolution = std::variant<Matched, Ambiguous, Unmatched>;

/// The runs of characters other than the space; empty runs are dropped.
[[nodiscard]] std::vector<std::string_view> key_pieces(std::string_view key);
/// True when some voice of one key is a voice of the other.
[[nodiscard]] bool voice_keys_share_a_voice(std::string_view a, std::string_view b);
/// True when the old list is exactly the one default voice "1".
[[nodiscard]] bool single_default(const KeyList& old_keys);
/// Where a voice key went in the new part list.
[[nodiscard]] KeyResolution resolve_key(std::string_view key, const KeyList& new_keys, bool single_default);
/// For each old part its new index (none: it left); absent when the new list is empty or a key is missing.
[[nodiscard]] std::optional<std::vector<std::optional<std::size_t>>> part_index_map(const KeyList& old_keys,
                                                                                    const KeyList& new_keys);

}  // namespace quova_app_racks::voice_keys
