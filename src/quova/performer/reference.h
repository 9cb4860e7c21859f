// A reference performance of the score's piano parts made by the AI pianist: when each written note was played,
// how long and how loud, where the pedal moved, and a timeline from score quarter notes to seconds. The
// humaniser turns it into a plan in the file's ticks, blended with the file's own timing by the intensity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "quova/performer/rules.h"
#include "quova/performer/smf_tempo.h"

namespace quova_performer::reference {

struct TimelinePoint {
    double quarter = 0.0;
    double seconds = 0.0;
    friend bool operator==(const TimelinePoint&, const TimelinePoint&) = default;
};

/// Score position to performance time, piecewise linear; its questions need at least two points.
struct Timeline {
    std::vector<TimelinePoint> points;

    [[nodiscard]] double seconds_at(double quarter) const;
    [[nodiscard]] double quarter_at(double seconds) const;
    /// For each point number in [first, last): (its quarter, the tempo of its segment in microseconds a quarter).
    [[nodiscard]] std::vector<std::pair<double, std::uint32_t>> tempo_changes(std::size_t first,
                                                                              std::size_t last) const;
};

struct ReferenceNote {
    std::size_t part = 0;
    double quarter = 0.0;  // the written note's position
    double onset = 0.0;    // seconds
    double release = 0.0;  // seconds
    std::uint8_t pitch = 0;
    std::uint8_t velocity = 64;  // 1 to 127
    friend bool operator==(const ReferenceNote&, const ReferenceNote&) = default;
};

struct ReferencePedal {
    double time = 0.0;  // seconds
    std::uint8_t value = 0;
    friend bool operator==(const ReferencePedal&, const ReferencePedal&) = default;
};

struct ReferencePerformance {
    Timeline timeline;
    std::vector<ReferenceNote> notes;
    std::vector<ReferencePedal> pedals;
    std::vector<std::size_t> piano_parts;  // the score parts the pianist performed

    /// The usable timeline points (finite, strictly increasing in both quarter and seconds) shifted so that
    /// quarter 0 falls at 0 seconds, and the shift.
    [[nodiscard]] std::pair<Timeline, double> normalized() const;
};

struct ReferenceOnset {
    std::uint64_t onset = 0;
    std::uint64_t release = 0;
    std::uint8_t velocity = 0;
};

struct ReferencePlan {
    smf_tempo::TempoList tempo;  // replaces the conductor tempo
    std::map<rules::NoteKey, std::deque<ReferenceOnset>> queues;
    std::map<std::uint64_t, std::uint64_t> onset_map;  // score tick to the earliest piano onset played there
    std::vector<std::pair<std::uint64_t, std::uint8_t>> pedals;
    std::vector<std::size_t> piano_parts;

    [[nodiscard]] bool plays_part(std::size_t part) const;

    /// None when the reference keeps fewer than two usable timeline points.
    [[nodiscard]] static std::optional<ReferencePlan> make(const ReferencePerformance& reference,
                                                           const smf_tempo::TempoList& conductor,
                                                           double ticks_per_quarter, double intensity);
};

}  // namespace quova_performer::reference
