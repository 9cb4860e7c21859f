// The canonical byte stream that every content identity of the performance compiler is the SHA-256 digest of: a
// header, a domain and a format version, then every field as a self-describing item (a tag byte and a fixed body).
// Integers are little-endian, texts and sequences carry their lengths, ratios are written in normal form, so equal
// values always give equal bytes, on every machine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/sha2.h"
#include "stavel/model/ratio.h"

namespace stavel_performance::fingerprint {

/// The tag byte of each item.
enum class ItemTag : std::uint8_t {
    Bytes = 0x01,
    Text = 0x02,
    Option = 0x03,  ///< 0x00 absent, or 0x01 and the present value's own item
    Bool = 0x04,
    U8 = 0x05,
    U16 = 0x06,
    U32 = 0x07,
    U64 = 0x08,
    I32 = 0x09,
    Sequence = 0x0A,  ///< the element count, then the elements
    Ratio = 0x0B,
};

/// A streaming SHA-256 that items are written into. Small writes gather in a block of its own, so a plan of
/// millions of records costs a digest update per block, not per byte. A copy goes on from the same point as the
/// original, independently of it.
class Sha256 {
  public:
    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view text);
    void update_byte(std::uint8_t byte) {
        if (buffered_ == block_.size()) {
            flush();
        }
        block_[buffered_++] = byte;
    }
    /// Room for `count` bytes (at most the block's size) at the end of the block, which the caller fills: an
    /// item's tag and fixed body go in with one bounds check.
    [[nodiscard]] std::uint8_t* append_space(std::size_t count) {
        if (block_.size() - buffered_ < count) {
            flush();
        }
        std::uint8_t* at = block_.data() + buffered_;
        buffered_ += count;
        return at;
    }
    [[nodiscard]] base::Sha256Digest finish();

  private:
    void flush();

    base::Sha256 digest_;
    std::array<std::uint8_t, 256> block_{};
    std::size_t buffered_ = 0;
};

/// "stavel/canonical-fingerprint" and one zero byte, with no tag: the first bytes of every canonical stream.
void write_header(Sha256& hasher);
/// The header, the domain as a text item and the domain's format version as a u32 item.
void write_stream_start(Sha256& hasher, std::string_view domain, std::uint32_t version);

void write_bytes(Sha256& hasher, std::span<const std::uint8_t> bytes);
void write_text(Sha256& hasher, std::string_view text);
void write_bool(Sha256& hasher, bool value);
void write_u8(Sha256& hasher, std::uint8_t value);
void write_u16(Sha256& hasher, std::uint16_t value);
void write_u32(Sha256& hasher, std::uint32_t value);
void write_u64(Sha256& hasher, std::uint64_t value);
void write_i32(Sha256& hasher, std::int32_t value);
/// The head of a sequence item: its tag and element count; the elements follow as their own items.
void write_count(Sha256& hasher, std::uint64_t count);
/// The ratio in normal form: a stored 6/8 is written as 3/4, a zero numerator or denominator as 0/1.
void write_ratio(Sha256& hasher, stavel_model::ratio::Ratio value);

/// The option item of an absent value (0x03 0x00), and the head of a present one (0x03 0x01) that its own item
/// follows.
void write_option_absent(Sha256& hasher);
void write_option_present(Sha256& hasher);
/// An option item holding a text item, or absent.
void write_option_text(Sha256& hasher, const std::optional<std::string>& text);

/// The flagged optional form: a u8 item 0 when absent; a u8 item 1 ahead of the present value's item.
void write_flag(Sha256& hasher, bool present);

}  // namespace stavel_performance::fingerprint
