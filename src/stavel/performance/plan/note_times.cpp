/*
 * Converts note positions to nanoseconds in two passes, each through a paused clock prepared from
 * a tempo map. The first pass rebuilds the list from the notes that keep a positive length, moving
 * each note's tie members along with it. The second pass rewrites the times in place and drops
 * nothing, so ids and tie ranges stay valid. A clock failure in either pass ends it with that
 * error.
 */
#include "stavel/performance/plan/note_times.h"

#include "base/checked.h"

namespace stavel_performance::plan {

tempo::TempoResult<MaterializedNotes> filter_quantized_notes(MaterializedNotes notes, const tempo::TempoMap& tempo_map,
                                                             DiagnosticCollector& diagnostics) {
    const tempo::PausedClock clock = tempo::PausedClock::prepare(tempo_map, tempo_map.pauses.view());
    MaterializedNotes kept;
    kept.notes.reserve(notes.notes.size());
    kept.tie_members.reserve(notes.tie_members.size());
    for (PerformedNote& note : notes.notes) {
        // Both ends use the same event class here, while the later pass tells note-on from
        // note-off.
        const std::uint64_t start = TRY(clock.time_at(note.start, EventOrderClass::Marker));
        const std::uint64_t end = TRY(clock.time_at(note.end, EventOrderClass::Marker));
        if (!(start < end)) {
            diagnostics.push_with([&] {
                return PerformanceDiagnostic{diagnostic::QuantizedNoteCollapsed{start, end},
                                             DiagnosticCode::plain(diagnostic_code::kSilentNote), note.source, 2,
                                             diagnostic_stage::kTempoMap};
            });
            continue;
        }
        note.start_ns = start;
        note.end_ns = end;
        note.id = base::saturating_cast<std::uint32_t>(kept.notes.size());
        const std::size_t members = notes.tie_members.size();
        // The range is clamped to the members that exist: start 5 with count 4 in a list of 7
        // gives 5 to 7, so the count becomes 2.
        const std::size_t first = std::min<std::size_t>(note.tie_member_start, members);
        const std::size_t last = std::min<std::size_t>(first + note.tie_member_count, members);
        // The new start must be read before the append below, while the size of the kept list is
        // still the index of this note's first member.
        note.tie_member_start = base::saturating_cast<std::uint32_t>(kept.tie_members.size());
        note.tie_member_count = base::saturating_cast<std::uint32_t>(last - first);
        kept.tie_members.insert(kept.tie_members.end(), notes.tie_members.begin() + static_cast<std::ptrdiff_t>(first),
                                notes.tie_members.begin() + static_cast<std::ptrdiff_t>(last));
        kept.notes.push_back(std::move(note));
    }
    return kept;
}

tempo::TempoResult<void> integrate_retained_note_times(std::vector<PerformedNote>& notes,
                                                       const tempo::TempoMap& tempo_map,
                                                       std::span<const PerformancePause> pauses) {
    const tempo::PausedClock clock = tempo::PausedClock::prepare(tempo_map, pauses);
    for (PerformedNote& note : notes) {
        note.start_ns = TRY(clock.time_at(note.start, EventOrderClass::NoteOn));
        note.end_ns = TRY(clock.time_at(note.end, EventOrderClass::NoteOff));
        // Stops at the first such note, when the notes before it already hold their new times.
        if (note.start_ns >= note.end_ns) {
            return base::fail(tempo::tempo_error::Overflow{"retained note collapsed in final tempo map"});
        }
    }
    return {};
}

}  // namespace stavel_performance::plan
