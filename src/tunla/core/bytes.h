// Little-endian fields of wire records and region headers, read and written through byte copies.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace tunla_core {

static_assert(std::endian::native == std::endian::little, "wire records and region headers are little-endian");

template <class T>
[[nodiscard]] inline T load_le(std::span<const uint8_t> bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

template <class T>
inline void store_le(std::span<uint8_t> bytes, size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

/// Whether every byte of [offset, offset + length) is zero.
[[nodiscard]] inline bool all_zero(std::span<const uint8_t> bytes, size_t offset = 0, size_t length = SIZE_MAX) {
    auto part = bytes.subspan(offset, std::min(length, bytes.size() - offset));
    return std::all_of(part.begin(), part.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace tunla_core
