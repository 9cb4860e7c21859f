/*
 * Turns a tempo map error into one line of English by visiting the variant with one lambda per
 * alternative. There is no catch-all lambda, so an alternative added to the variant without one
 * here fails to compile.
 */
#include "stavel/performance/tempo/tempo_map_error.h"

#include "base/overloaded.h"

namespace stavel_performance::tempo {

std::string message(const TempoMapError& error) {
    using stavel_model::ratio::to_string;
    return std::visit(
        base::overloaded{
            [](const tempo_error::ZeroTempo& e) {
                // The error's optional source is not part of the text; a caller that needs it has
                // to read it from the error.
                return "zero tempo at occurrence " + std::to_string(e.occurrence) + " qstamp " + to_string(e.qstamp);
            },
            [](const tempo_error::QstampOutsideOccurrence& e) {
                return "tempo qstamp " + to_string(e.qstamp) + " is outside occurrence " + std::to_string(e.occurrence);
            },
            [](const tempo_error::InvalidOccurrenceOrder& e) {
                return "invalid occurrence order at " + std::to_string(e.occurrence);
            },
            [](const tempo_error::UnknownOccurrence& e) {
                return "unknown occurrence " + std::to_string(e.occurrence);
            },
            [](const tempo_error::MeasureMismatch& e) {
                return "written measure " + std::to_string(e.written_measure) + " does not match occurrence measure " +
                       std::to_string(e.occurrence_measure);
            },
            [](const tempo_error::OutOfRange& e) { return std::string(e.quantity) + " out of range"; },
            [](const tempo_error::PositionAmbiguous& e) {
                return "rounded time " + std::to_string(e.rounded_ns) + "ns is position-ambiguous";
            },
            [](const tempo_error::Overflow& e) { return std::string(e.quantity) + " overflow"; },
            [](const tempo_error::InversePositionUnrepresentable&) {
                // std::visit needs the same return type from each lambda, and a bare literal would
                // make this one return a const char*.
                return std::string("inverse position exceeds Ratio representation");
            },
        },
        error);
}

}  // namespace stavel_performance::tempo
