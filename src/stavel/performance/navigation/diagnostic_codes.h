// The codes that navigation and play-order expansion give their findings: which check fired.
#pragma once

#include <cstdint>

namespace stavel_performance::navigation::code {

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
inline constexpr std::uint8_t kResourceLimit = 38;   ///< with the plan resource

}  // namespace stavel_performance::navigation::code
