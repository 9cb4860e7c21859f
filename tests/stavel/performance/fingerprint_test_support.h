// Expected canonical streams written out byte by byte, for comparing digests with the encoders'.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/hex.h"
#include "base/sha2.h"

namespace stavel_performance::testing {

struct Bytes {
    std::vector<std::uint8_t> data;

    Bytes& raw(std::initializer_list<int> bytes) {
        for (int byte : bytes) {
            data.push_back(static_cast<std::uint8_t>(byte));
        }
        return *this;
    }
    Bytes& raw(std::string_view text) {
        data.insert(data.end(), text.begin(), text.end());
        return *this;
    }
    Bytes& le64(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
        return *this;
    }
    /// A text item.
    Bytes& text(std::string_view text) { return raw({0x02}).le64(text.size()).raw(text); }
    /// The head of a sequence item.
    Bytes& count(std::uint64_t count) { return raw({0x0A}).le64(count); }

    [[nodiscard]] std::string digest_hex() const { return base::to_hex(base::sha256(data)); }
};

/// The opening of a stream: the header, the domain item and the version item.
inline Bytes stream_start(std::string_view domain, std::uint32_t version) {
    Bytes bytes;
    bytes.raw("stavel/canonical-fingerprint").raw({0}).text(domain).raw({0x07});
    for (int i = 0; i < 4; ++i) {
        bytes.data.push_back(static_cast<std::uint8_t>(version >> (8 * i)));
    }
    return bytes;
}

}  // namespace stavel_performance::testing
