// What score validation finds: each structural inconsistency of a finished score as one warning.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace stavel_model::score {

/// Why a spanner mark does not pair up. Stored as a byte.
enum class SpannerProblem : std::uint8_t {
    DuplicateStart,        ///< a start while an identical spanner is already open
    StopWithoutStart,      ///< a stop that matches no open spanner of its name and number
    ContinueWithoutStart,  ///< a continue that matches no open spanner of its name and number
    MismatchedEndpoint,    ///< name and number match an open spanner, but not its staff, voice or pitch
    Unterminated,          ///< still open at the end of the part
};

/// The warnings. `part_id` is the part's id text and `measure_number` the measure's number text as written.
/// `occurrences` starts at 1 and counts the equal findings merged into the warning, saturating.
namespace model_warning {
/// A playback value of the part is invalid; `measure_number` is absent for a value of the part itself.
struct InvalidPlayback {
    std::string code;
    std::string part_id;
    std::optional<std::string> measure_number;
    std::string subject;
    std::uint64_t occurrences = 1;

    friend bool operator==(const InvalidPlayback&, const InvalidPlayback&) = default;
};
/// A spanner mark does not pair up.
struct Spanner {
    SpannerProblem problem = SpannerProblem::Unterminated;
    std::string name;
    std::string part_id;
    std::string measure_number;
    std::uint8_t number = 0;
    std::uint8_t staff = 1;
    std::uint8_t voice = 1;
    std::uint64_t occurrences = 1;

    friend bool operator==(const Spanner&, const Spanner&) = default;
};
/// Two events of one staff and voice overlap in time.
struct LaneOverlap {
    std::string part_id;
    std::string measure_number;
    std::uint8_t staff = 1;
    std::uint8_t voice = 1;

    friend bool operator==(const LaneOverlap&, const LaneOverlap&) = default;
};
/// A staff and voice runs past the end of the measure.
struct MeasureOverfull {
    std::string part_id;
    std::string measure_number;
    std::uint8_t staff = 1;
    std::uint8_t voice = 1;

    friend bool operator==(const MeasureOverfull&, const MeasureOverfull&) = default;
};
/// No staff and voice of the measure reaches its end; names the one that comes closest.
struct MeasureUnderfull {
    std::string part_id;
    std::string measure_number;
    std::uint8_t staff = 1;
    std::uint8_t voice = 1;

    friend bool operator==(const MeasureUnderfull&, const MeasureUnderfull&) = default;
};
/// The members of a chord have different written durations.
struct ChordDurationMismatch {
    std::string part_id;
    std::string measure_number;

    friend bool operator==(const ChordDurationMismatch&, const ChordDurationMismatch&) = default;
};
/// The part has fewer measures than the longest part.
struct ShortPart {
    std::string part_id;

    friend bool operator==(const ShortPart&, const ShortPart&) = default;
};
/// The part has no measures.
struct EmptyPart {
    std::string part_id;

    friend bool operator==(const EmptyPart&, const EmptyPart&) = default;
};
}  // namespace model_warning

using ModelWarning =
    std::variant<model_warning::InvalidPlayback, model_warning::Spanner, model_warning::LaneOverlap,
                 model_warning::MeasureOverfull, model_warning::MeasureUnderfull, model_warning::ChordDurationMismatch,
                 model_warning::ShortPart, model_warning::EmptyPart>;

}  // namespace stavel_model::score
