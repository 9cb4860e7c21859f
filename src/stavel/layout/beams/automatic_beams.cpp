/*
 * Turns unbeamed notes into beam marks in three steps. Notes short enough for a beam are sorted
 * into beat groups by onset, each group is split into runs wherever time is not continuous or a
 * lyric asks for a break, and each run is then marked level by level. Notes that get no marks have
 * no entry in the result.
 */
#include "stavel/layout/beams/automatic_beams.h"

#include <algorithm>
#include <cstddef>
#include <tuple>
#include <vector>

namespace stavel_layout::beams {

namespace {

using stavel_model::music::NoteBase;
using stavel_model::notation::Beam;
using stavel_model::notation::BeamMark;

// The value at which notes begin to carry beams.
constexpr int kFirstBeamedType = static_cast<int>(NoteBase::Eighth);

// Beams one run of notes that follow each other without a gap: per level, consecutive notes that reach that level
// share a beam, and a note alone at its level gets a hook pointing into the run.
void beam_run(std::span<const AutomaticBeamNote* const> run, AutomaticBeams& result) {
    const std::size_t n = run.size();
    if (n < 2) {
        return;
    }
    int deepest = 0;
    for (const AutomaticBeamNote* note : run) {
        deepest = std::max(deepest, beam_count(note->note_type));
    }
    std::vector<std::vector<Beam>> marks(n);
    for (int level = 1; level <= deepest; ++level) {
        std::size_t i = 0;
        while (i < n) {
            // Callers pass only notes with at least one beam, so level 1 spans the whole run. For
            // an eighth and two sixteenths, level 1 gives Begin, Continue, End and level 2 gives
            // Begin, End on the last two.
            if (beam_count(run[i]->note_type) < level) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end + 1 < n && beam_count(run[end + 1]->note_type) >= level) {
                ++end;
            }
            const auto number = static_cast<std::uint8_t>(level);
            if (end == i) {
                // Only the run's last note hooks backward: a dotted eighth then a sixteenth gives
                // a backward hook, the reverse order a forward one.
                marks[i].push_back(
                    {.number = number, .value = i + 1 < n ? BeamMark::ForwardHook : BeamMark::BackwardHook});
            } else {
                for (std::size_t k = i; k <= end; ++k) {
                    const BeamMark value = k == i ? BeamMark::Begin : k == end ? BeamMark::End : BeamMark::Continue;
                    marks[k].push_back({.number = number, .value = value});
                }
            }
            i = end + 1;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        result.insert_or_assign(run[i]->source, shape::share(std::move(marks[i])));
    }
}

}  // namespace

int beam_count(NoteBase note_type) {
    // An eighth gives 1 and a sixteenth 2; longer values would fall to zero or below and are
    // clamped to 0.
    return std::max(0, static_cast<int>(note_type) - kFirstBeamedType + 1);
}

AutomaticBeams automatic_beams(std::span<const AutomaticBeamNote> notes,
                               const stavel_model::music::TimeSignature& time) {
    AutomaticBeams result;
    const std::vector<Ratio> boundaries = time.beam_group_boundaries();
    if (boundaries.empty()) {
        return result;
    }
    // Beat group of a note: how many boundaries lie at or before its onset.
    std::map<std::size_t, std::vector<const AutomaticBeamNote*>> groups;
    for (const AutomaticBeamNote& note : notes) {
        if (beam_count(note.note_type) == 0) {
            continue;
        }
        // The search needs ascending boundaries. With boundaries at 1/4 and 1/2, an onset of 1/8
        // falls in group 0 and one of exactly 1/4 in group 1.
        const auto group =
            static_cast<std::size_t>(std::ranges::upper_bound(boundaries, note.onset) - boundaries.begin());
        groups[group].push_back(&note);
    }
    for (auto& [index, members] : groups) {
        std::ranges::stable_sort(members, [](const AutomaticBeamNote* a, const AutomaticBeamNote* b) {
            return std::tie(a->onset, a->source) < std::tie(b->onset, b->source);
        });
        std::size_t start = 0;
        for (std::size_t i = 1; i <= members.size(); ++i) {
            // The end test comes first because `members[i]` does not exist there. The times are
            // exact ratios, so plain inequality finds gaps and overlaps, including two notes at
            // the same onset.
            const bool breaks = i == members.size() ||
                                members[i - 1]->onset + members[i - 1]->duration != members[i]->onset ||
                                members[i]->lyric_break;
            if (breaks) {
                beam_run(std::span(members).subspan(start, i - start), result);
                start = i;
            }
        }
    }
    return result;
}

}  // namespace stavel_layout::beams
