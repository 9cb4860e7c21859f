// The one-byte code of a diagnostic: which check fired, with the small value some checks add (the part whose
// record stays, the measure used, a length, a limit). Every code is named here, and producers raise them by name.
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

/// The checks, by their numbers. Where several stages raise one code, the check is one check seen from each.
/// Codes 15 and 28 are raised by no stage.
namespace diagnostic_code {
inline constexpr std::uint8_t kModelWarning = 0;          ///< a warning the score model carries
inline constexpr std::uint8_t kFallbackInstrument = 1;    ///< with the instrument played instead
inline constexpr std::uint8_t kUndeclaredInstrument = 2;  ///< with the instrument played instead
inline constexpr std::uint8_t kUnmatchedTie = 3;          ///< a tie or continuation whose next note is missing
inline constexpr std::uint8_t kUnterminatedTie = 4;       ///< a tie still open at the end
inline constexpr std::uint8_t kSilentNote = 5;  ///< a note that does not sound: misplaced, unplayable, collapsed, a cue
inline constexpr std::uint8_t kRetainedPart = 6;     ///< with the part whose record stays
inline constexpr std::uint8_t kPlacementUsed = 7;    ///< with the measure or boundary used
inline constexpr std::uint8_t kForwardRepeat = 8;    ///< a forward repeat's times; a section left open
inline constexpr std::uint8_t kAfterJump = 9;        ///< an after-jump attribute that does not apply
inline constexpr std::uint8_t kInstruction = 10;     ///< navigation instructions and targets
inline constexpr std::uint8_t kFilterAlone = 11;     ///< a pass filter without an instruction
inline constexpr std::uint8_t kPartThatStays = 12;   ///< with the part that stays
inline constexpr std::uint8_t kSingleFallback = 13;  ///< with the measure of the only target
inline constexpr std::uint8_t kReused = 14;          ///< an instruction met again after it was used
inline constexpr std::uint8_t kJumpOverRepeat = 16;  ///< a jump taken instead of a repeat
inline constexpr std::uint8_t kTimesAtEnding = 17;   ///< repeat times ignored at an ending
inline constexpr std::uint8_t kImpliedPasses = 18;   ///< with the passes the ending implies
inline constexpr std::uint8_t kZeroTimes = 19;
inline constexpr std::uint8_t kImplicitFrame = 20;
inline constexpr std::uint8_t kEndingNumbers = 21;
inline constexpr std::uint8_t kUnmatchedEnding = 22;  ///< empty or unmatched ending numbers
inline constexpr std::uint8_t kEndingNeverStopped = 23;
inline constexpr std::uint8_t kMeasureLength = 24;   ///< with a length in quarter notes
inline constexpr std::uint8_t kExpansionLimit = 25;  ///< with the expansion limit
inline constexpr std::uint8_t kWrittenEndUsed = 26;  ///< sounding times rejected, the written ones used
inline constexpr std::uint8_t kEndKept = 27;
inline constexpr std::uint8_t kSoundTempoNotKept = 29;
inline constexpr std::uint8_t kUnsupportedFine = 30;
inline constexpr std::uint8_t kContinuationInactive = 31;
inline constexpr std::uint8_t kMalformedFilter = 32;
inline constexpr std::uint8_t kUnsupportedPedal = 33;
inline constexpr std::uint8_t kVelocityAboveFull = 34;
inline constexpr std::uint8_t kZeroTempo = 35;
inline constexpr std::uint8_t kReplacedByPrevious = 36;  ///< with the tempo kept
inline constexpr std::uint8_t kDefaultTempo = 37;        ///< with the default tempo
inline constexpr std::uint8_t kResourceLimit = 38;       ///< with the resource
inline constexpr std::uint8_t kControllerLifecycle = 39;
inline constexpr std::uint8_t kRealization = 40;       ///< a notation realization finding
inline constexpr std::uint8_t kTransformClamped = 41;  ///< a transform's value clamped
inline constexpr std::uint8_t kTransformRefused = 42;  ///< a transform's move or change refused
}  // namespace diagnostic_code

/// What a code carries besides its number.
enum class CodePayload : std::uint8_t { None, Instrument, Index, Length, Byte };

/// The instrument codes carry an instrument, the part, measure and count codes an index, the tempo and measure
/// lengths an exact value, and the limits a byte (the resource of a resource-limit finding). Every other code
/// carries nothing.
[[nodiscard]] constexpr CodePayload code_payload(std::uint8_t tag) {
    using namespace diagnostic_code;
    switch (tag) {
        case kFallbackInstrument:
        case kUndeclaredInstrument:
            return CodePayload::Instrument;
        case kRetainedPart:
        case kPlacementUsed:
        case kPartThatStays:
        case kSingleFallback:
        case kImpliedPasses:
            return CodePayload::Index;
        case kMeasureLength:
        case kReplacedByPrevious:
        case kDefaultTempo:
            return CodePayload::Length;
        case kExpansionLimit:
        case kResourceLimit:
            return CodePayload::Byte;
        default:
            return CodePayload::None;
    }
}

class DiagnosticCode {
  public:
    using Payload = std::variant<std::monostate, InstrumentId, std::uint32_t, Ratio, std::uint8_t>;

    /// The model-warning code.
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

    std::uint8_t tag_ = diagnostic_code::kModelWarning;
    Payload payload_;
};

}  // namespace stavel_performance
