// One score note while its performance is rendered: the written note's facts, then its predicted timing,
// loudness and pedalling.
#pragma once

#include <cstdint>

namespace quova_virtuoso::perform {

struct WorkingNote {
    std::uint64_t index = 0;  // into the score's note list
    std::int64_t pitch = 0;
    std::int64_t position = 0;  // divisions
    std::int64_t duration = 0;  // divisions; 0 for grace notes
    std::int64_t divisions = 1;
    std::int64_t voice = 0;
    std::int64_t grace_count = 0;
    double onset_seconds = 0.0;  // the notated onset until the rendered one replaces it
    double duration_seconds = 0.0;
    double velocity = 64.0;
    std::int64_t pedal_at_start = 0;
    std::int64_t pedal_at_end = 0;
    std::int64_t pedal_refresh = 0;
    std::int64_t pedal_cut = 0;
    std::int64_t soft_pedal = 0;
    double pedal_refresh_time = 0.0;  // seconds after the onset
    double pedal_cut_time = 0.0;      // seconds after the end
    bool is_grace = false;
    bool overlapped = false;

    [[nodiscard]] std::int64_t end_position() const { return position + duration; }
    [[nodiscard]] double end_seconds() const { return onset_seconds + duration_seconds; }
};

}  // namespace quova_virtuoso::perform
