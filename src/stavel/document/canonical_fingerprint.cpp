/*
 * Turns typed values into one tagged byte stream and hashes it with SHA-256. The public writers
 * put down a tag byte and then a fixed-width or length-prefixed payload, all of it through
 * raw_byte or raw. Those two share the block and its fill count, and pass the block to the digest
 * when it runs out of room. The constructor writes the preamble ahead of the first item, and
 * finish flushes what is still buffered, so it has to be the last call.
 */
#include "stavel/document/canonical_fingerprint.h"

#include <bit>
#include <cstring>
#include <numeric>

namespace stavel_document {
namespace {

constexpr std::string_view kHeader = "stavel/canonical-fingerprint";

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

/// The magnitude of a signed value, exact also for the most negative one.
std::uint64_t magnitude(std::int64_t value) {
    // Subtracting in unsigned arithmetic wraps instead of overflowing: -2^63 casts to 2^63, and 0
    // - 2^63 is 2^63 again, where -value would be undefined.
    return value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

}  // namespace

CanonicalFingerprint::CanonicalFingerprint(std::string_view domain, std::uint32_t version) {
    raw(as_bytes(kHeader));
    // The zero byte ends the header, which carries neither tag nor length.
    raw_byte(0);
    text(domain);
    u32(version);
}

template <class T>
void CanonicalFingerprint::little_endian(T value) {
    // Shifting, rather than copying memory, makes the order independent of the host: a 16-bit
    // 0x0102 is written as 02 01.
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        raw_byte(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void CanonicalFingerprint::raw(std::span<const std::uint8_t> data) {
    // Data of 256 bytes or more bypasses the block, so the buffered bytes must go out first to
    // keep the stream in order.
    if (data.size() >= block_.size()) {
        flush();
        digest_.update(data);
        return;
    }
    // Shorter data fits whole once the block is empty. With 200 bytes buffered, 100 more force a
    // flush, while 56 fill the block exactly and stay.
    if (buffered_ + data.size() > block_.size()) {
        flush();
    }
    std::memcpy(block_.data() + buffered_, data.data(), data.size());
    buffered_ += data.size();
}

void CanonicalFingerprint::flush() {
    if (buffered_ > 0) {
        digest_.update(std::span<const std::uint8_t>(block_.data(), buffered_));
        buffered_ = 0;
    }
}

void CanonicalFingerprint::bytes(std::span<const std::uint8_t> value) {
    tag(ItemTag::Bytes);
    little_endian<std::uint64_t>(value.size());
    raw(value);
}

void CanonicalFingerprint::bytes(std::string_view value) {
    bytes(as_bytes(value));
}

void CanonicalFingerprint::text(std::string_view value) {
    tag(ItemTag::Text);
    little_endian<std::uint64_t>(value.size());
    raw(as_bytes(value));
}

void CanonicalFingerprint::optional_text(const std::optional<std::string>& value) {
    tag(ItemTag::OptionalText);
    // The presence byte keeps an absent text apart from an empty one, which still writes a Text
    // item of length 0.
    raw_byte(value ? 1 : 0);
    if (value) {
        text(*value);
    }
}

void CanonicalFingerprint::boolean(bool value) {
    tag(ItemTag::Bool);
    raw_byte(value ? 1 : 0);
}

void CanonicalFingerprint::u8(std::uint8_t value) {
    tag(ItemTag::U8);
    raw_byte(value);
}

void CanonicalFingerprint::u16(std::uint16_t value) {
    tag(ItemTag::U16);
    little_endian(value);
}

void CanonicalFingerprint::u32(std::uint32_t value) {
    tag(ItemTag::U32);
    little_endian(value);
}

void CanonicalFingerprint::u64(std::uint64_t value) {
    tag(ItemTag::U64);
    little_endian(value);
}

void CanonicalFingerprint::sequence(std::uint64_t count) {
    tag(ItemTag::Sequence);
    little_endian(count);
}

void CanonicalFingerprint::f64(double value) {
    tag(ItemTag::F64);
    little_endian(std::bit_cast<std::uint64_t>(value));
}

void CanonicalFingerprint::optional_f64(std::optional<double> value) {
    tag(ItemTag::OptionalF64);
    raw_byte(value ? 1 : 0);
    if (value) {
        f64(*value);
    }
}

void CanonicalFingerprint::ratio(std::int64_t numerator, std::int64_t denominator) {
    const std::uint64_t a = magnitude(numerator);
    const std::uint64_t b = magnitude(denominator);
    std::uint64_t g = std::gcd(a, b);
    // The gcd is 0 only for 0/0; dividing by 1 then writes two zeros instead of dividing by zero.
    if (g == 0) {
        g = 1;
    }
    const std::uint64_t reduced = a / g;
    tag(ItemTag::Ratio);
    // The sign returns in two's complement: -6/8 has g = 2, so 2^64 - 3 is written, then 4.
    little_endian(numerator < 0 ? std::uint64_t{0} - reduced : reduced);
    little_endian(b / g);
}

void CanonicalFingerprint::font_context(const stavel_layout::metrics::FontContextId& id) {
    tag(ItemTag::FontContext);
    little_endian(id.engraving);
    little_endian(id.text);
    little_endian(id.styles);
    little_endian(id.fallbacks);
}

base::Sha256Digest CanonicalFingerprint::finish() {
    flush();
    return digest_.finish();
}

}  // namespace stavel_document
