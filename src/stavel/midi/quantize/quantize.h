// Exact times become MIDI ticks. The division is chosen so that, where the maximum allows, every time falls on a
// tick; each distinct time is rounded once, half up, and its error kept exactly.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "base/result.h"
#include "stavel/midi/lower/note_boundaries.h"

namespace stavel_midi::quantize {

using lower::Ratio;
using MidiTick = std::uint64_t;

struct AutomaticResolution {
    std::uint16_t maximum = 32'767;
};
struct FixedResolution {
    std::uint16_t ticks_per_quarter = 480;
};
using TickResolution = std::variant<AutomaticResolution, FixedResolution>;

struct QuantizationOptions {
    Ratio rounding_tolerance;
    TickResolution tick_resolution = AutomaticResolution{};
};

template <class Exact>
struct Quantized {
    Exact event;
    MidiTick tick = 0;
    Ratio rounding_error;  ///< tick - time x division, in ticks
};

using QuantizedNoteEvent = Quantized<lower::NoteBoundaryEvent>;
using QuantizedControlEvent = Quantized<lower::ExactControlEvent>;
using QuantizedMetadataEvent = Quantized<lower::ExactMetadataEvent>;

struct DivisionCapped {
    std::uint16_t maximum = 0;
};
struct RoundingErrorExceedsTolerance {
    std::uint64_t event_count = 0;
    Ratio time;
    Ratio error;
    Ratio tolerance;
};
using QuantizationDiagnostic = std::variant<DivisionCapped, RoundingErrorExceedsTolerance>;

enum class QuantizationErrorKind : std::uint8_t { InvalidDivision, InvalidTime, InvalidTolerance, TickOverflow };

struct QuantizationError {
    QuantizationErrorKind kind = QuantizationErrorKind::InvalidTime;
    std::uint32_t ticks_per_quarter = 0;
    Ratio value;  ///< the time or the tolerance concerned

    [[nodiscard]] std::string text() const;
};

struct QuantizedMidiEvents {
    lower::SharedList<QuantizedNoteEvent> notes;
    lower::SharedList<QuantizedControlEvent> controls;
    lower::SharedList<QuantizedMetadataEvent> metadata;
    lower::SharedList<QuantizationDiagnostic> diagnostics;
    std::uint16_t ticks_per_quarter = 480;
    Ratio end_time;
    MidiTick end_tick = 0;
    lower::SharedList<lower::ExactInstrumentLane> lanes;
    lower::ScoreRevisionId revision;
    lower::PerformancePlanId plan;
};

[[nodiscard]] base::Result<QuantizedMidiEvents, QuantizationError> quantize_note_boundaries(
    const lower::NormalizedMidiEvents& events, const QuantizationOptions& options);

}  // namespace stavel_midi::quantize
