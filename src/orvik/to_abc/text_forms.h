// The small text forms the ABC writer shares: carrier values, lengths, pitches, tempi and time symbols.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orvik/model/score.h"

namespace orvik_core::to_abc {

/// The tune's unit note length, L:1/8 or L:1/16; every length in the body is written relative to it.
struct UnitLength {
    std::uint32_t numerator = 1;
    std::uint32_t denominator = 8;
};

/// A text that a carrier value must carry in its "-hex" form: it holds "%", "]" or a control character.
[[nodiscard]] bool needs_hex(std::string_view text);

/// A value for a double-quoted carrier key: control characters become spaces, backslashes and quotes are escaped.
[[nodiscard]] std::string abc_carrier_quoted(std::string_view text);

/// The text with each line break (CR, LF or CR LF) made one space, so that it stays on the line it is written on.
[[nodiscard]] std::string on_one_line(std::string_view text);

/// The ABC length multiplier of a reduced fraction: "" for 1/1, "/" for 1/2, "/4", "3", "3/2".
[[nodiscard]] std::string length_ratio_str(std::uint32_t numerator, std::uint32_t denominator);

/// The note letter with its octave marks; octave 4 holds middle C ("C"), octave 5 is written in lower case ("c").
[[nodiscard]] std::string pitch_letter_str(char32_t letter, int octave);

/// The body of a Q: field: the quoted text, then "n/d=bpm"; empty when the tempo has neither.
[[nodiscard]] std::string tempo_display(const model::TempoModel& tempo);

/// The body of the tempo carrier; none when the tempo has neither text nor beat.
[[nodiscard]] std::optional<std::string> tempo_instruction(const model::TempoModel& tempo);

/// The time-symbol carrier, when the meter's symbol is not what its display text already shows.
[[nodiscard]] std::optional<std::string> time_symbol_instruction(const model::MeterModel& meter);

/// The ABC spelling of an accidental: "__", "_", "=", "^" or "^^".
[[nodiscard]] std::string_view accidental_str(model::Accidental accidental);

}  // namespace orvik_core::to_abc
