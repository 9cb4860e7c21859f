// Constant tables between enumerators and the names they are shown or stored under.
//
//   inline constexpr auto palette_names = base::enum_names<Palette>({
//       {Palette::StudioDark, "Studio Dark"}, ..., {Palette::Zezizu, "Glacier"},  // an older name, read only
//   });
//   palette_names.name(Palette::StudioDark) == "Studio Dark";  palette_names.find("Glacier") == Palette::Zezizu
//
// The first entry of an enumerator gives its name; later entries for the same enumerator are aliases that are
// read but never written. Names are compared exactly (case-sensitive).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "base/invariant.h"

namespace base {

template <class E>
struct EnumName {
    E value;
    std::string_view name;
};

template <class E, std::size_t N>
class EnumNames {
  public:
    constexpr explicit EnumNames(std::array<EnumName<E>, N> entries) : entries_(entries) {}

    /// The enumerator's name; none for an enumerator the table lacks.
    [[nodiscard]] constexpr std::optional<std::string_view> find_name(E value) const {
        for (const auto& entry : entries_) {
            if (entry.value == value) {
                return entry.name;
            }
        }
        return std::nullopt;
    }

    /// The enumerator's name, for tables that name every enumerator (a missing one is a broken invariant).
    [[nodiscard]] constexpr std::string_view name(E value) const {
        auto found = find_name(value);
        if (!found) {
            invariant_failed("every enumerator has a name in its table");
        }
        return *found;
    }

    /// The enumerator with this name or alias; none for any other text.
    [[nodiscard]] constexpr std::optional<E> find(std::string_view name) const {
        for (const auto& entry : entries_) {
            if (entry.name == name) {
                return entry.value;
            }
        }
        return std::nullopt;
    }

    [[nodiscard]] constexpr const std::array<EnumName<E>, N>& entries() const { return entries_; }

  private:
    std::array<EnumName<E>, N> entries_;
};

/// Builds a table from a braced list: `base::enum_names<Palette>({{Palette::StudioDark, "Studio Dark"}, ...})`.
template <class E, std::size_t N>
[[nodiscard]] constexpr EnumNames<E, N> enum_names(const EnumName<E> (&entries)[N]) {
    std::array<EnumName<E>, N> table{};
    for (std::size_t i = 0; i < N; ++i) {
        table[i] = entries[i];
    }
    return EnumNames<E, N>(table);
}

}  // namespace base
