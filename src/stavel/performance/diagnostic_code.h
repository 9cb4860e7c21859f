// The one-byte code of a diagnostic: which check fired, with the small value some checks add (the part whose
// record stays, the measure used, a length, a limit). Producers name their codes in their own tables; this type
// only keeps the payload each code carries.
#pragma once

#include <array>
#include <cstdint>
#include <variant>

#include "stavel/model/ratio.h"
#include "stavel/performance/instrument_id.h"

namespace stavel_performance {

using stavel_model::ratio::Ratio;

/// The 43 codes, 0 to 42.
inline constexpr std::uint8_t kDiagnosticCodeCount = 43;

/// What a code carries besides its number.
enum class CodePayload : std::uint8_t { None, Instrument, Index, Length, Byte };

/// Codes 1 and 2 name an instrument; 6, 7, 12, 13 and 18 a part, measure or count; 24, 36 and 37 an exact value;
/// 25 and 38 a byte (38: the resource of a resource-limit finding). Every other code carries nothing.
[[nodiscard]] constexpr CodePayload code_payload(std::uint8_t tag) {
    switch (tag) {
        case 1:
        case 2:
            return CodePayload::Instrument;
        case 6:
        case 7:
        case 12:
        case 13:
        case 18:
            return CodePayload::Index;
        case 24:
        case 36:
        case 37:
            return CodePayload::Length;
        case 25:
        case 38:
            return CodePayload::Byte;
        default:
            return CodePayload::None;
    }
}

class DiagnosticCode {
  public:
    using Payload = std::variant<std::monostate, InstrumentId, std::uint32_t, Ratio, std::uint8_t>;

    /// Code 0.
    constexpr DiagnosticCode() = default;

    /// Each builder checks that its code carries that payload (a mismatch is a broken invariant).
    [[nodiscard]] static DiagnosticCode plain(std::uint8_t tag);
    [[nodiscard]] static DiagnosticCode with_instrument(std::uint8_t tag, InstrumentId instrument);
    [[nodiscard]] static DiagnosticCode with_index(std::uint8_t tag, std::uint32_t value);
    [[nodiscard]] static DiagnosticCode with_length(std::uint8_t tag, Ratio value);
    [[nodiscard]] static DiagnosticCode with_byte(std::uint8_t tag, std::uint8_t value);

    [[nodiscard]] constexpr std::uint8_t tag() const { return tag_; }
    [[nodiscard]] constexpr const Payload& payload() const { return payload_; }

    friend constexpr bool operator==(const DiagnosticCode&, const DiagnosticCode&) = default;

  private:
    constexpr DiagnosticCode(std::uint8_t tag, Payload payload) : tag_(tag), payload_(payload) {}

    std::uint8_t tag_ = 0;
    Payload payload_;
};

}  // namespace stavel_performance
