// Little-endian fields of the records that cross between the application and a plug-in worker.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace kavlo_isolation::wire {

template <class T>
[[nodiscard]] inline T load(std::span<const std::uint8_t> bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

template <class T>
inline void store(std::span<std::uint8_t> bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

/// The offset of the first nonzero byte of [from, to), or `to` when every byte is zero.
[[nodiscard]] inline std::size_t first_nonzero(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (bytes[i] != 0) {
            return i;
        }
    }
    return to;
}

/// Whether the eight bytes at `offset` are the magic.
[[nodiscard]] inline bool has_magic(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view magic8) {
    return std::memcmp(bytes.data() + offset, magic8.data(), 8) == 0;
}

/// Appends `value` to the end of `out`.
template <class T>
inline void append(std::vector<std::uint8_t>& out, T value) {
    const std::size_t at = out.size();
    out.resize(at + sizeof(T));
    store(std::span<std::uint8_t>(out), at, value);
}

/// Appends the bytes of `text` (a magic or a name) to the end of `out` as they stand.
inline void append_bytes(std::vector<std::uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace kavlo_isolation::wire
