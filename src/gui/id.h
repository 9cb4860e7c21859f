// Stable widget identities: a 64-bit hash built by combining salts along the path of regions.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace gui {

/// Names a widget, a region or a stored value across frames. Combining an id with a salt gives a child id;
/// the same path of salts always gives the same id.
class Id {
  public:
    constexpr Id() = default;
    static constexpr Id from_raw(std::uint64_t v) { return Id(v); }
    /// The root id of a path: the hash of a salt with nothing before it.
    template <class T>
    static Id of(const T& salt) {
        return Id(kSeed).with(salt);
    }

    /// This id combined with a salt: a text, an integer, an enumeration, an id or a tuple of those.
    template <class T>
    [[nodiscard]] Id with(const T& salt) const {
        if constexpr (std::is_same_v<T, Id>) {
            return Id(mix(value_, salt.value_ ^ 0x9e3779b97f4a7c15ull));
        } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            return Id(mix(value_, hash_text(std::string_view(salt))));
        } else if constexpr (std::is_enum_v<T>) {
            return Id(mix(value_, std::uint64_t(std::underlying_type_t<T>(salt)) + 0x51ull));
        } else if constexpr (std::is_integral_v<T>) {
            return Id(mix(value_, std::uint64_t(salt) * 0x2545f4914f6cdd1dull + 0x17ull));
        } else if constexpr (std::is_floating_point_v<T>) {
            double d = salt;
            std::uint64_t bits = 0;
            static_assert(sizeof d == sizeof bits);
            __builtin_memcpy(&bits, &d, sizeof bits);
            return Id(mix(value_, bits ^ 0xf1ull));
        } else {
            return std::apply([this](const auto&... parts) { return this->with_all(parts...); }, salt);
        }
    }

    [[nodiscard]] constexpr std::uint64_t value() const { return value_; }
    [[nodiscard]] constexpr bool is_null() const { return value_ == 0; }
    constexpr auto operator<=>(const Id&) const = default;

    static std::uint64_t hash_text(std::string_view text);

  private:
    explicit constexpr Id(std::uint64_t v) : value_(v) {}
    static constexpr std::uint64_t kSeed = 0x6a09e667f3bcc908ull;
    static std::uint64_t mix(std::uint64_t a, std::uint64_t b);
    template <class... P>
    Id with_all(const P&... parts) const {
        Id id = with(std::uint64_t(sizeof...(P)));
        ((id = id.with(parts)), ...);
        return id;
    }

    std::uint64_t value_ = 0;
};

}  // namespace gui

template <>
struct std::hash<gui::Id> {
    std::size_t operator()(gui::Id id) const noexcept { return std::size_t(id.value()); }
};
