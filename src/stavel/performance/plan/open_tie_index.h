// The ties still waiting for their continuation while notes are built: a tie registered at a member's written end
// (a qstamp of the unrolled timeline) is continued by a member of the same acoustic identity whose written onset is
// that qstamp, so a tie reaches across a barline, a repeat or a jump whenever the next played measure continues it.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "stavel/model/ratio.h"
#include "stavel/model/source_id.h"
#include "stavel/performance/instrument_id.h"
#include "stavel/performance/normalized_records.h"
#include "stavel/performance/plan/plan_usage.h"
#include "stavel/performance/sounding_pitch.h"

namespace stavel_performance::plan {

using stavel_model::identity::SourceId;
using stavel_model::ratio::Ratio;

/// The identity under which written members may join: part, voice, instrument and the pitch without spelling.
struct AcousticTieKey {
    std::uint32_t part = 0;
    std::uint8_t group = 0;
    InstrumentId instrument;
    NormalizedAcousticPitch pitch;

    [[nodiscard]] static AcousticTieKey of(const NormalizedNote& note) {
        return {note.part_index, note.voice, note.instrument, note.pitch.acoustic()};
    }

    friend constexpr auto operator<=>(const AcousticTieKey&, const AcousticTieKey&) = default;
};

class OpenTieIndex {
  public:
    /// A note index is the caller's: a note under construction, a group of the route order, a finished note.
    using NoteIndex = std::size_t;

    /// Registers the tie the member `source` opens at `qstamp` (its written end) for `note`.
    void register_open(const AcousticTieKey& key, Ratio qstamp, const SourceId& source, NoteIndex note);

    /// The note a member continues and its tie removed: the one its named predecessor opened, else the oldest live
    /// tie at the key and qstamp. Counts examined and stale queue entries into `usage` when given.
    [[nodiscard]] std::optional<NoteIndex> take(const AcousticTieKey& key, const std::optional<SourceId>& predecessor,
                                                Ratio qstamp, PlanUsage* usage);

    /// Renumbers after notes were dropped: `renumbered[old]` is the new index, or none for a dropped note.
    void remap_builders(const std::vector<std::optional<NoteIndex>>& renumbered);

    /// The note the named predecessor's tie is open for, without taking it.
    [[nodiscard]] std::optional<NoteIndex> open_for(const AcousticTieKey& key, Ratio qstamp,
                                                    const SourceId& source) const;

    /// The queue of ties at a key and qstamp, oldest first; empty when none.
    [[nodiscard]] const std::deque<std::pair<SourceId, NoteIndex>>* queue(const AcousticTieKey& key,
                                                                          Ratio qstamp) const;

    [[nodiscard]] std::size_t open_count() const { return exact_.size(); }

    /// The notes with an open tie, ascending, each once.
    [[nodiscard]] std::vector<NoteIndex> open_notes() const;

  private:
    using ExactKey = std::tuple<AcousticTieKey, Ratio, SourceId>;
    using QueueKey = std::pair<AcousticTieKey, Ratio>;

    std::map<ExactKey, NoteIndex> exact_;
    std::map<QueueKey, std::deque<std::pair<SourceId, NoteIndex>>> fifo_;
};

}  // namespace stavel_performance::plan
