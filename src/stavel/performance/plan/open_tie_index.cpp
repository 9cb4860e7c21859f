/*
 * Keeps each open tie twice: in an exact map that decides whether the tie is still open, and in a
 * queue per key and qstamp that remembers the order of opening. Taking a tie by its predecessor
 * removes only the exact record and leaves the queue entry behind as stale. Taking the oldest tie
 * therefore checks queue entries against the exact map and skips the stale ones.
 */
#include "stavel/performance/plan/open_tie_index.h"

#include <algorithm>

#include "base/checked.h"

namespace stavel_performance::plan {

void OpenTieIndex::register_open(const AcousticTieKey& key, Ratio qstamp, const SourceId& source, NoteIndex note) {
    exact_.insert_or_assign(ExactKey{key, qstamp, source}, note);
    fifo_[QueueKey{key, qstamp}].emplace_back(source, note);
}

std::optional<OpenTieIndex::NoteIndex> OpenTieIndex::take(const AcousticTieKey& key,
                                                          const std::optional<SourceId>& predecessor, Ratio qstamp,
                                                          PlanUsage* usage) {
    // A named predecessor is final: when its tie is not open, the result is none, with no fallback
    // to the queue.
    if (predecessor) {
        const auto found = exact_.find(ExactKey{key, qstamp, *predecessor});
        if (found == exact_.end()) {
            return std::nullopt;
        }
        const NoteIndex note = found->second;
        exact_.erase(found);
        return note;
    }
    const auto queue = fifo_.find(QueueKey{key, qstamp});
    if (queue == fifo_.end()) {
        return std::nullopt;
    }
    std::optional<NoteIndex> accepted;
    // Suppose A and then B open ties here and A is taken by name. The next unnamed take pops A,
    // finds no record, counts it as stale, then pops B and returns its note: two entries examined,
    // one stale. If only stale entries remain, the result is none.
    while (!queue->second.empty() && !accepted) {
        const auto [source, note] = queue->second.front();
        queue->second.pop_front();
        if (usage) {
            usage->open_tie_entries_examined = base::saturating_add<std::uint64_t>(usage->open_tie_entries_examined, 1);
        }
        const auto record = exact_.find(ExactKey{key, qstamp, source});
        const bool live = record != exact_.end() && record->second == note;
        if (record != exact_.end()) {
            exact_.erase(record);
        }
        if (live) {
            accepted = note;
        } else if (usage) {
            usage->open_tie_entries_stale = base::saturating_add<std::uint64_t>(usage->open_tie_entries_stale, 1);
        }
    }
    if (queue->second.empty()) {
        fifo_.erase(queue);
    }
    return accepted;
}

void OpenTieIndex::remap_builders(const std::vector<std::optional<NoteIndex>>& renumbered) {
    const auto new_index = [&](NoteIndex old) -> std::optional<NoteIndex> {
        // An index beyond the table counts as a dropped note.
        return old < renumbered.size() ? renumbered[old] : std::nullopt;
    };
    // The exact records must be renumbered before the queues, because the queue pass compares its
    // new indexes with them.
    for (auto entry = exact_.begin(); entry != exact_.end();) {
        if (const auto moved = new_index(entry->second)) {
            entry->second = *moved;
            ++entry;
        } else {
            entry = exact_.erase(entry);
        }
    }
    for (auto queue = fifo_.begin(); queue != fifo_.end();) {
        std::deque<std::pair<SourceId, NoteIndex>> kept;
        for (const auto& [source, note] : queue->second) {
            const auto moved = new_index(note);
            if (!moved) {
                continue;
            }
            const auto record = exact_.find(ExactKey{queue->first.first, queue->first.second, source});
            // Entries whose tie was already taken fail this test, so renumbering also clears stale
            // entries out of the queues.
            if (record != exact_.end() && record->second == *moved) {
                kept.emplace_back(source, *moved);
            }
        }
        if (kept.empty()) {
            queue = fifo_.erase(queue);
        } else {
            queue->second = std::move(kept);
            ++queue;
        }
    }
}

std::optional<OpenTieIndex::NoteIndex> OpenTieIndex::open_for(const AcousticTieKey& key, Ratio qstamp,
                                                              const SourceId& source) const {
    const auto found = exact_.find(ExactKey{key, qstamp, source});
    if (found == exact_.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Gives a null pointer when nothing is queued. The queue may still list ties already taken by
// name; open_for tells whether one is still open.
const std::deque<std::pair<SourceId, OpenTieIndex::NoteIndex>>* OpenTieIndex::queue(const AcousticTieKey& key,
                                                                                    Ratio qstamp) const {
    const auto found = fifo_.find(QueueKey{key, qstamp});
    return found == fifo_.end() ? nullptr : &found->second;
}

std::vector<OpenTieIndex::NoteIndex> OpenTieIndex::open_notes() const {
    std::vector<NoteIndex> notes;
    notes.reserve(exact_.size());
    for (const auto& [key, note] : exact_) {
        notes.push_back(note);
    }
    // The map is ordered by tie key, not by note, and one note can hold several ties; sorting
    // brings equal indexes together, which unique needs to remove them.
    std::ranges::sort(notes);
    const auto [first, last] = std::ranges::unique(notes);
    notes.erase(first, last);
    return notes;
}

}  // namespace stavel_performance::plan
