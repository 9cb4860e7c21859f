#include "stavel/performance/fingerprint/canonical_stream.h"

#include <cstring>

namespace stavel_performance::fingerprint {
namespace {

template <class Unsigned>
void write_little_endian(Sha256& hasher, Unsigned value) {
    for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
        hasher.update_byte(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void write_tag(Sha256& hasher, ItemTag tag) {
    hasher.update_byte(static_cast<std::uint8_t>(tag));
}

}  // namespace

void Sha256::update(std::span<const std::uint8_t> bytes) {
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
    write_tag(hasher, ItemTag::Bytes);
    write_little_endian<std::uint64_t>(hasher, bytes.size());
    hasher.update(bytes);
}

void write_text(Sha256& hasher, std::string_view text) {
    write_tag(hasher, ItemTag::Text);
    write_little_endian<std::uint64_t>(hasher, text.size());
    hasher.update(text);
}

void write_bool(Sha256& hasher, bool value) {
    write_tag(hasher, ItemTag::Bool);
    hasher.update_byte(value ? 1 : 0);
}

void write_u8(Sha256& hasher, std::uint8_t value) {
    write_tag(hasher, ItemTag::U8);
    hasher.update_byte(value);
}

void write_u16(Sha256& hasher, std::uint16_t value) {
    write_tag(hasher, ItemTag::U16);
    write_little_endian(hasher, value);
}

void write_u32(Sha256& hasher, std::uint32_t value) {
    write_tag(hasher, ItemTag::U32);
    write_little_endian(hasher, value);
}

void write_u64(Sha256& hasher, std::uint64_t value) {
    write_tag(hasher, ItemTag::U64);
    write_little_endian(hasher, value);
}

void write_i32(Sha256& hasher, std::int32_t value) {
    write_tag(hasher, ItemTag::I32);
    write_little_endian(hasher, static_cast<std::uint32_t>(value));
}

void write_count(Sha256& hasher, std::uint64_t count) {
    write_tag(hasher, ItemTag::Sequence);
    write_little_endian(hasher, count);
}

void write_ratio(Sha256& hasher, stavel_model::ratio::Ratio value) {
    const stavel_model::ratio::Ratio normal(value.num, value.den);
    write_tag(hasher, ItemTag::Ratio);
    write_little_endian(hasher, static_cast<std::uint64_t>(normal.num));
    write_little_endian(hasher, static_cast<std::uint64_t>(normal.den));
}

void write_option_absent(Sha256& hasher) {
    write_tag(hasher, ItemTag::Option);
    hasher.update_byte(0);
}

void write_option_present(Sha256& hasher) {
    write_tag(hasher, ItemTag::Option);
    hasher.update_byte(1);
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
    write_u8(hasher, present ? 1 : 0);
}

}  // namespace stavel_performance::fingerprint
