// The canonical byte stream that every identity of the document layer digests: a header, a domain and a version,
// then the identity's fields as keys and tagged items. Integers are little-endian, texts, byte strings and
// sequences carry their lengths, so where one value ends never depends on the bytes of the next.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/sha2.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/model/ratio.h"

namespace stavel_document {

/// The tag byte that opens each item.
enum class ItemTag : std::uint8_t {
    Bytes = 0x01,
    Text = 0x02,
    OptionalText = 0x03,
    Bool = 0x04,
    U8 = 0x05,
    U16 = 0x06,
    U32 = 0x07,
    U64 = 0x08,
    Sequence = 0x09,
    F64 = 0x0a,
    OptionalF64 = 0x0b,
    Ratio = 0x0c,
    FontContext = 0x0d,
};

/// A SHA-256 of one canonical stream, fed item by item. Small items gather in a block of their own; long byte
/// strings go to the digest straight from the caller's bytes.
class CanonicalFingerprint {
  public:
    /// Writes the header, the domain as a text item and the version as a u32 item.
    CanonicalFingerprint(std::string_view domain, std::uint32_t version);

    void bytes(std::span<const std::uint8_t> value);
    void bytes(std::string_view value);
    /// A text item; also the form of every key.
    void text(std::string_view value);
    void optional_text(const std::optional<std::string>& value);
    void boolean(bool value);
    void u8(std::uint8_t value);
    void u16(std::uint16_t value);
    void u32(std::uint32_t value);
    void u64(std::uint64_t value);
    /// The head of a sequence item; the elements follow as their own items.
    void sequence(std::uint64_t count);
    /// The value's bit pattern as it stands: -0.0 and 0.0 differ, a NaN keeps its bits.
    void f64(double value);
    void optional_f64(std::optional<double> value);
    /// The ratio reduced, the numerator with its sign and the denominator as a magnitude.
    void ratio(std::int64_t numerator, std::int64_t denominator);
    void ratio(const stavel_model::ratio::Ratio& value) { ratio(value.num, value.den); }
    void font_context(const stavel_layout::metrics::FontContextId& id);

    /// The digest of everything written. The fingerprint is spent afterwards.
    [[nodiscard]] base::Sha256Digest finish();

  private:
    void tag(ItemTag tag) { raw_byte(static_cast<std::uint8_t>(tag)); }
    void raw_byte(std::uint8_t byte) {
        if (buffered_ == block_.size()) {
            flush();
        }
        block_[buffered_++] = byte;
    }
    void raw(std::span<const std::uint8_t> data);
    template <class T>
    void little_endian(T value);
    void flush();

    base::Sha256 digest_;
    std::array<std::uint8_t, 256> block_{};
    std::size_t buffered_ = 0;
};

}  // namespace stavel_document
