/*
 * Encodes typed values as tagged items and feeds them to a SHA-256 digest through a 256-byte
 * block. Fixed-size items are built directly in the block, while text and byte contents follow
 * their length item through update, which can bypass it. Both routes share the block and its fill
 * count, so pending bytes must reach the digest before any that go around it. A stream opens with
 * write_stream_start and ends with finish.
 */
#include "stavel/performance/fingerprint/canonical_stream.h"

#include <cstring>

namespace stavel_performance::fingerprint {
namespace {

template <class Unsigned>
void put_little_endian(std::uint8_t* at, Unsigned value) {
    // Shifting the value, rather than copying its memory, makes the result independent of the
    // host's byte order: a 16-bit 0x0102 becomes 02 01.
    for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

/// A tag and a little-endian body, written into the hasher's block in place.
template <class Unsigned>
void write_item(Sha256& hasher, ItemTag tag, Unsigned value) {
    std::uint8_t* at = hasher.append_space(1 + sizeof(Unsigned));
    at[0] = static_cast<std::uint8_t>(tag);
    put_little_endian(at + 1, value);
}

}  // namespace

void Sha256::update(std::span<const std::uint8_t> bytes) {
    // With 250 bytes buffered, a run of 6 fills the block exactly and waits for a later flush; a
    // run of 7 takes the direct route.
    if (bytes.size() <= block_.size() - buffered_) {
        std::memcpy(block_.data() + buffered_, bytes.data(), bytes.size());
        buffered_ += bytes.size();
        return;
    }
    // A long run goes to the digest straight from its own storage.
    flush();
    digest_.update(bytes);
}

void Sha256::update(std::string_view text) {
    update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

base::Sha256Digest Sha256::finish() {
    flush();
    return digest_.finish();
}

void Sha256::flush() {
    if (buffered_ > 0) {
        digest_.update(std::span<const std::uint8_t>(block_.data(), buffered_));
        buffered_ = 0;
    }
}

void write_header(Sha256& hasher) {
    hasher.update(std::string_view("stavel/canonical-fingerprint"));
    hasher.update_byte(0);
}

void write_stream_start(Sha256& hasher, std::string_view domain, std::uint32_t version) {
    write_header(hasher);
    write_text(hasher, domain);
    write_u32(hasher, version);
}

void write_bytes(Sha256& hasher, std::span<const std::uint8_t> bytes) {
    write_item<std::uint64_t>(hasher, ItemTag::Bytes, bytes.size());
    hasher.update(bytes);
}

void write_text(Sha256& hasher, std::string_view text) {
    // The length goes ahead of the content, so "ab" then "c" cannot give the same bytes as "a"
    // then "bc".
    write_item<std::uint64_t>(hasher, ItemTag::Text, text.size());
    hasher.update(text);
}

void write_bool(Sha256& hasher, bool value) {
    write_item<std::uint8_t>(hasher, ItemTag::Bool, value ? 1 : 0);
}

void write_u8(Sha256& hasher, std::uint8_t value) {
    write_item(hasher, ItemTag::U8, value);
}

void write_u16(Sha256& hasher, std::uint16_t value) {
    write_item(hasher, ItemTag::U16, value);
}

void write_u32(Sha256& hasher, std::uint32_t value) {
    write_item(hasher, ItemTag::U32, value);
}

void write_u64(Sha256& hasher, std::uint64_t value) {
    write_item(hasher, ItemTag::U64, value);
}

void write_i32(Sha256& hasher, std::int32_t value) {
    // The conversion wraps modulo 2^32, so -1 is written as FF FF FF FF, told apart from the
    // largest u32 by its tag.
    write_item(hasher, ItemTag::I32, static_cast<std::uint32_t>(value));
}

void write_count(Sha256& hasher, std::uint64_t count) {
    write_item(hasher, ItemTag::Sequence, count);
}

void write_ratio(Sha256& hasher, stavel_model::ratio::Ratio value) {
    const stavel_model::ratio::Ratio normal(value.num, value.den);
    // One tag byte and two 8-byte integers make 17, which puts the denominator at offset 9.
    std::uint8_t* at = hasher.append_space(17);
    at[0] = static_cast<std::uint8_t>(ItemTag::Ratio);
    put_little_endian(at + 1, static_cast<std::uint64_t>(normal.num));
    put_little_endian(at + 9, static_cast<std::uint64_t>(normal.den));
}

void write_option_absent(Sha256& hasher) {
    write_item<std::uint8_t>(hasher, ItemTag::Option, 0);
}

void write_option_present(Sha256& hasher) {
    write_item<std::uint8_t>(hasher, ItemTag::Option, 1);
}

void write_option_text(Sha256& hasher, const std::optional<std::string>& text) {
    if (!text) {
        write_option_absent(hasher);
        return;
    }
    write_option_present(hasher);
    write_text(hasher, *text);
}

void write_flag(Sha256& hasher, bool present) {
    // Gives 05 01 or 05 00, not the 03 of an option item, so swapping the two forms changes the
    // digest.
    write_u8(hasher, present ? 1 : 0);
}

}  // namespace stavel_performance::fingerprint
