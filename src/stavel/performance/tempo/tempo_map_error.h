// Why a position of the unrolled timeline could not be turned into performance time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "stavel/model/ratio.h"
#include "stavel/model/source_id.h"

namespace stavel_performance::tempo {

using stavel_model::identity::SourceId;
using stavel_model::ratio::Ratio;

namespace tempo_error {
/// A tempo of 0 where a strict tempo map allows none.
struct ZeroTempo {
    std::uint32_t occurrence = 0;
    Ratio qstamp;
    std::optional<SourceId> source;

    friend bool operator==(const ZeroTempo&, const ZeroTempo&) = default;
};
struct QstampOutsideOccurrence {
    std::uint32_t occurrence = 0;
    Ratio qstamp;

    friend bool operator==(const QstampOutsideOccurrence&, const QstampOutsideOccurrence&) = default;
};
/// The occurrences are not numbered densely, do not follow one another or have no length.
struct InvalidOccurrenceOrder {
    std::uint32_t occurrence = 0;

    friend bool operator==(const InvalidOccurrenceOrder&, const InvalidOccurrenceOrder&) = default;
};
struct UnknownOccurrence {
    std::uint32_t occurrence = 0;

    friend bool operator==(const UnknownOccurrence&, const UnknownOccurrence&) = default;
};
struct MeasureMismatch {
    std::uint32_t written_measure = 0;
    std::uint32_t occurrence_measure = 0;

    friend bool operator==(const MeasureMismatch&, const MeasureMismatch&) = default;
};
/// `quantity` names the value, as in "unrolled qstamp".
struct OutOfRange {
    std::string_view quantity;

    friend bool operator==(const OutOfRange&, const OutOfRange&) = default;
};
struct PositionAmbiguous {
    std::uint64_t rounded_ns = 0;

    friend bool operator==(const PositionAmbiguous&, const PositionAmbiguous&) = default;
};
/// `quantity` names the value, as in "tempo duration integration".
struct Overflow {
    std::string_view quantity;

    friend bool operator==(const Overflow&, const Overflow&) = default;
};
struct InversePositionUnrepresentable {
    friend bool operator==(const InversePositionUnrepresentable&, const InversePositionUnrepresentable&) = default;
};
}  // namespace tempo_error

/// The declared order is the discriminant.
using TempoMapError =
    std::variant<tempo_error::ZeroTempo, tempo_error::QstampOutsideOccurrence, tempo_error::InvalidOccurrenceOrder,
                 tempo_error::UnknownOccurrence, tempo_error::MeasureMismatch, tempo_error::OutOfRange,
                 tempo_error::PositionAmbiguous, tempo_error::Overflow, tempo_error::InversePositionUnrepresentable>;

/// "zero tempo at occurrence 2 qstamp 4/1", "unrolled qstamp out of range", "tempo duration integration overflow".
[[nodiscard]] std::string message(const TempoMapError& error);

}  // namespace stavel_performance::tempo
