// What a layout run is asked to lay out and how it casts measures into systems.
#pragma once

#include <cstdint>
#include <optional>

namespace stavel_layout::style {

/// How measures are cast into systems. The byte is hashed into the layout's identity unchanged, so any value may
/// arrive; the named ones are those the application asks for.
struct SystemMode {
    std::uint8_t value = 0;

    [[nodiscard]] static constexpr SystemMode continuous() { return {0}; }
    [[nodiscard]] static constexpr SystemMode paged() { return {2}; }
    [[nodiscard]] static constexpr SystemMode paged_with_source_breaks() { return {3}; }

    /// One endless system: no page overrides of the style.
    [[nodiscard]] constexpr bool is_continuous() const { return value == 0; }
    /// Systems are packed to the page width and justified.
    [[nodiscard]] constexpr bool packs_pages() const { return value >= 2; }
    /// The packer breaks where the source asks for a new system or page.
    [[nodiscard]] constexpr bool honours_source_breaks() const { return (value & 1u) != 0; }

    friend constexpr bool operator==(SystemMode, SystemMode) = default;
};

struct LayoutProfile {
    /// The part laid out on its own, by its index in the score's part order; absent for the whole score.
    std::optional<std::uint64_t> part;
    SystemMode system_mode;

    friend bool operator==(const LayoutProfile&, const LayoutProfile&) = default;
};

}  // namespace stavel_layout::style
