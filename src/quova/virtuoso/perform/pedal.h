// The sustain and soft pedal of a performance, from each note's predicted pedal values: candidate events per kind,
// events that fall together merged, refreshes and cuts fitted between the sustain changes, soft pedal last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quova/virtuoso/perform/working_note.h"

namespace quova_virtuoso::perform::pedal {

struct Pedal {
    std::int64_t value = 0;     // 0 to 127
    double time = 0.0;          // seconds
    std::int64_t position = 0;  // divisions
    std::uint8_t controller = 64;
};

enum class Kind : std::uint8_t { AtEnd, AtStart, Refresh, Cut, Soft };

using Indices = std::vector<std::size_t>;

/// The events of one rendering. Events are only appended; lists of events are indices into the arena, so a change
/// made through one list is seen through every list that holds the same index.
class Pedals {
  public:
    [[nodiscard]] const std::vector<Pedal>& events() const { return events_; }
    [[nodiscard]] Pedal& operator[](std::size_t index) { return events_[index]; }

    /// One event of the kind for each note that asks for one, sorted.
    [[nodiscard]] Indices collect_from_notes(std::span<const WorkingNote> notes, Kind kind);
    /// Events of one position less than 0.03 s after the first of them become one event at the earliest time with
    /// their mean value.
    [[nodiscard]] Indices clean_overlapped(const Indices& sorted);
    /// The earliest event of each position.
    [[nodiscard]] Indices clean_refresh_or_cut(const Indices& sorted) const;
    /// The starts that do not fall within 0.03 s of the end in force at their position, and all ends, sorted.
    [[nodiscard]] Indices add_without_collision(const Indices& ends, const Indices& starts) const;
    /// The extra events that fit between the base's sustain changes, moved and lowered to fit, with the whole base,
    /// sorted.
    [[nodiscard]] Indices add_offsets(const Indices& base, const Indices& extra);
    /// Stable, by position, then time.
    void sort(Indices& list) const;

  private:
    std::size_t append(Pedal pedal);
    [[nodiscard]] std::vector<double> positions(const Indices& list) const;
    std::vector<Pedal> events_;
};

struct PedalChange {
    std::uint8_t controller = 64;
    std::int64_t value = 0;
    double time = 0.0;
};

/// The pedal changes of the notes (timed and in rendered order), in their final order.
[[nodiscard]] std::vector<PedalChange> predicted_pedals(std::span<const WorkingNote> notes);

}  // namespace quova_virtuoso::perform::pedal
