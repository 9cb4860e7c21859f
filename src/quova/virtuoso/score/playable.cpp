/*
 * Turns a parsed document into the list of notes to play, one part at a time, then joins the parts
 * into one playing order. Notes travel as indices into document.notes, and the passes write their
 * findings back into the notes and slurs, where later passes read them. Graces and ties are
 * resolved in document order; the list is sorted after that, and the passes on unisons, rests,
 * trills and slurs rely on the sorted order. The trill pass also drops notes, so slurs are
 * resolved on what remains.
 */
#include "quova/virtuoso/score/playable.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "base/checked.h"
#include "quova/virtuoso/score/positions.h"

namespace quova_virtuoso::score::playable {

namespace {

using musicxml::Document;
using musicxml::WavyLine;
using musicxml::XmlNote;
using Indices = std::vector<std::size_t>;

std::int64_t pitch_of(const XmlNote& note) {
    return note.pitch.value_or(0);
}

/// Lengths from a file are added without overflow; a sum past the range stays at its end.
constexpr auto saturating_add = base::saturating_add<std::int64_t>;

std::int64_t end_of(const XmlNote& note) {
    return saturating_add(note.start, note.duration);
}

// Graces numbered -2 and -1 come in that order, and a chord of 60 and 67 lists 67 first. The sort
// is stable, so notes equal in all three keys keep the order they came in.
void sort_playing_order(const Document& document, Indices& notes) {
    std::ranges::stable_sort(notes, [&](std::size_t a, std::size_t b) {
        const XmlNote& x = document.notes[a];
        const XmlNote& y = document.notes[b];
        return std::tuple(x.start, x.grace_order, -pitch_of(x)) < std::tuple(y.start, y.grace_order, -pitch_of(y));
    });
}

// Entry k belongs to notes[k], so the result goes stale once the list is reordered or shortened.
std::vector<double> starts_of(const Document& document, const Indices& notes) {
    std::vector<double> starts;
    starts.reserve(notes.size());
    for (const std::size_t note : notes) {
        starts.push_back(static_cast<double>(document.notes[note].start));
    }
    return starts;
}

// Adds ten per part to the voice, so voice 2 of the third part becomes 22. The sum is stored in
// the note itself, so a second run over the same document would add it again.
Indices collect(Document& document, std::size_t part_index) {
    Indices notes;
    const auto p = static_cast<std::int64_t>(part_index);
    std::int64_t ordinal = 0;
    for (const auto& measure : document.parts[part_index].measures) {
        ++ordinal;
        for (const std::size_t index : measure.notes) {
            XmlNote& note = document.notes[index];
            if (note.unpitched) {
                continue;
            }
            note.voice = saturating_add(note.voice, 10 * p);
            note.measure_index = ordinal;
            note.part_index = p;
            notes.push_back(index);
        }
    }
    return notes;
}

// The split made by number_graces, both lists in document order. Rests that are not printed are in
// neither.
struct Sorted {
    Indices playable;
    Indices rests;
};

/// Graces wait for the next main note of their voice, which numbers them back from itself.
Sorted number_graces(Document& document, const Indices& notes) {
    Sorted out;
    Indices pending;
    for (const std::size_t index : notes) {
        XmlNote& note = document.notes[index];
        if (note.grace && note.pitch) {
            pending.push_back(index);
            out.playable.push_back(index);
            continue;
        }
        if (note.rest) {
            if (note.print_object) {
                out.rests.push_back(index);
            }
            continue;
        }
        if (!pending.empty()) {
            // Walking back from the main note gives the nearest grace -1. Two single graces get -1
            // and -2 and leave order at -3, so grace_count becomes 3 - 1 = 2 for both.
            std::int64_t order = -1;
            Indices set_aside;
            Indices still_pending;
            for (auto g = pending.rbegin(); g != pending.rend(); ++g) {
                XmlNote& grace = document.notes[*g];
                if (grace.voice != note.voice) {
                    still_pending.push_back(*g);  // latest first, as the model learned them
                    continue;
                }
                note.preceded_by_grace = true;
                grace.grace_order = order;
                // Only chord_index 0 moves the number on. When that note is written first in its
                // chord, the backward walk meets it last, and the whole grace chord shares one
                // number.
                if (grace.chord_index == 0) {
                    --order;
                }
                set_aside.push_back(*g);
            }
            for (const std::size_t g : set_aside) {
                document.notes[g].grace_count = -order - 1;
            }
            pending = std::move(still_pending);
        }
        out.playable.push_back(index);
    }
    return out;
}

/// The other notes of a chord that a grace leads into are led into as well.
void mark_grace_chords(Document& document, const Indices& playable) {
    // number_graces marks only the first main note it meets in a voice, so onset and voice
    // together identify the rest of that chord.
    std::set<std::pair<std::int64_t, std::int64_t>> led;
    for (const std::size_t index : playable) {
        const XmlNote& note = document.notes[index];
        if (note.preceded_by_grace) {
            led.emplace(note.start, note.voice);
        }
    }
    for (const std::size_t index : playable) {
        XmlNote& note = document.notes[index];
        if (!note.grace && led.contains({note.start, note.voice})) {
            note.preceded_by_grace = true;
        }
    }
}

/// A tie chain becomes its first note, lasting as long as the whole chain.
Indices merge_ties(Document& document, const Indices& playable) {
    Indices kept;
    // An entry stays after a stop, so a chain can run over several notes: lengths 4, 4 and 2 end
    // as one note of 10. The key is the pitch alone, not the voice.
    std::map<std::int64_t, std::size_t> open_tie_by_pitch;  // the latest kept note that starts a tie, per pitch
    for (const std::size_t index : playable) {
        XmlNote& note = document.notes[index];
        // The stop is tested first, so a middle note with both marks is added to the chain's first
        // note and does not become a start itself. A note with a stop is left out even when no
        // start is open.
        if (note.tie_stop) {
            if (const auto start = open_tie_by_pitch.find(pitch_of(note)); start != open_tie_by_pitch.end()) {
                XmlNote& first = document.notes[start->second];
                first.duration = saturating_add(first.duration, note.duration);
                first.duration_seconds += note.duration_seconds;
                // The absorbed note is not visited again, so its slur marks move along;
                // resolve_slurs then gives them the first note's onset.
                first.slurs.insert(first.slurs.end(), note.slurs.begin(), note.slurs.end());
            }
            continue;
        }
        kept.push_back(index);
        if (note.tie_start) {
            open_tie_by_pitch[pitch_of(note)] = index;
        }
    }
    return kept;
}

/// Of two same-pitch notes that start together, the shorter (or, when equal, the first) is overlapped.
void mark_overlapping_unisons(Document& document, const Indices& sorted) {
    std::map<std::int64_t, std::size_t> first_of_pitch;
    std::optional<std::int64_t> group_start;
    for (const std::size_t index : sorted) {
        XmlNote& note = document.notes[index];
        if (note.grace) {
            continue;
        }
        if (group_start != note.start) {
            first_of_pitch.clear();
            group_start = note.start;
        }
        const auto [first, inserted] = first_of_pitch.emplace(pitch_of(note), index);
        if (inserted) {
            continue;
        }
        // With lengths 8 then 4 the second note is marked; with 4 and 4 the test is false and the
        // first one is.
        XmlNote& earlier = document.notes[first->second];
        (note.duration < earlier.duration ? note : earlier).overlapped = true;
    }
}

/// Back-to-back rests of one voice join up (never the part's last rest); each rest then belongs to the notes of
/// its voice that end where it starts.
void apply_rest_to_note(Document& document, const Indices& rests, const Indices& sorted) {
    const std::size_t n = rests.size();
    // The bounds keep the last rest from being extended or absorbed. Rests of one voice at 0, 4
    // and 8 with lengths 4, 4 and 6 end with lengths 8, 0 and 6.
    for (std::size_t i = 0; i + 2 < n; ++i) {
        XmlNote& rest = document.notes[rests[i]];
        std::int64_t end = end_of(rest);
        for (std::size_t j = i + 1; j + 1 < n; ++j) {
            XmlNote& next = document.notes[rests[j]];
            if (next.duration == 0 || next.start > end) {
                break;
            }
            if (next.voice != rest.voice || next.start != end) {
                continue;
            }
            rest.duration = saturating_add(rest.duration, next.duration);
            end = saturating_add(end, next.duration);
            next.duration = 0;
            rest.fermata = rest.fermata || next.fermata;
        }
    }
    const std::vector<double> starts = starts_of(document, sorted);
    // binary_index answers 0 for an empty list too, and sorted[0] would then be out of range.
    if (sorted.empty()) {
        return;
    }
    for (const std::size_t r : rests) {
        const XmlNote& rest = document.notes[r];
        if (rest.duration == 0) {
            continue;
        }
        // Walks back from the last note that starts no later than the rest. A note of length 4 at
        // 0 before a rest of length 8 at 4 gets following_rest 8. The walk goes on to reach other
        // notes ending there, until one of the voice ended earlier.
        for (std::size_t k = positions::binary_index(starts, static_cast<double>(rest.start)) + 1; k-- > 0;) {
            XmlNote& note = document.notes[sorted[k]];
            if (note.voice != rest.voice) {
                continue;
            }
            const std::int64_t end = end_of(note);
            if (end < rest.start) {
                break;
            }
            if (end == rest.start) {
                note.following_rest = rest.duration;
                if (rest.fermata) {
                    note.followed_by_fermata_rest = true;
                }
            }
        }
    }
}

// Onset and pitch of a trill on an unprinted note, kept so that resolve_trills can place it after
// that note has left the list.
struct HiddenTrill {
    std::int64_t start;
    std::int64_t pitch;
};

/// A trill on a chord goes to the highest notes of its voice.
void move_trill_up(Document& document, const Indices& sorted, std::size_t i) {
    XmlNote& trilled = document.notes[sorted[i]];
    bool moved = false;
    // Not just the top note takes the mark: in a chord of 60, 64 and 67 in one voice with the
    // trill on 60, both 64 and 67 end up trilled.
    const auto take = [&](std::size_t k) {
        XmlNote& other = document.notes[sorted[k]];
        if (other.voice == trilled.voice && !other.grace && pitch_of(other) > pitch_of(trilled)) {
            other.trill = true;
            moved = true;
        }
    };
    for (std::size_t k = i + 1; k < sorted.size() && document.notes[sorted[k]].start == trilled.start; ++k) {
        take(k);
    }
    for (std::size_t k = i; k > 0 && document.notes[sorted[k - 1]].start == trilled.start; --k) {
        take(k - 1);
    }
    if (moved) {
        trilled.trill = false;
    }
}

/// Each wavy-line stop closes the nearest earlier start of its number; only closed lines remain.
std::vector<WavyLine> combine_wavy_lines(std::vector<WavyLine> lines) {
    // Holds the latest start of the same number before line j. The lookup precedes the recording,
    // so a start never refers to itself.
    std::vector<std::optional<std::size_t>> start_before(lines.size());
    std::map<std::string, std::size_t> last_start;
    for (std::size_t j = 0; j < lines.size(); ++j) {
        if (const auto found = last_start.find(lines[j].number); found != last_start.end()) {
            start_before[j] = found->second;
        }
        if (lines[j].type == "start") {
            last_start[lines[j].number] = j;
        }
    }
    // Going backwards lets the nearest stop write last: a start at 0 with stops at 8 and 16 ends
    // at 8.
    for (std::size_t j = lines.size(); j-- > 0;) {
        if (lines[j].type == "stop" && start_before[j]) {
            lines[*start_before[j]].end = lines[j].start;
        }
    }
    // An end of 0 means the line was not closed, so lines must arrive with their end cleared.
    std::erase_if(lines, [](const WavyLine& line) { return line.type == "stop" || line.end == 0; });
    return lines;
}

/// A trilled note under a wavy line lasts the whole line; its written-out repetitions go.
void apply_wavy_lines(Document& document, const std::vector<WavyLine>& lines, Indices& sorted) {
    if (sorted.empty()) {
        return;
    }
    const std::vector<double> starts = starts_of(document, sorted);
    std::set<std::size_t> removed;
    for (const WavyLine& line : lines) {
        // Lands on the last note listed at that onset and climbs until the pitch is within 3 of
        // the line's. For a line on 67 over 60 and 67 it starts at 60, 7 away, and moves to 67.
        // Without a match it stops at the onset's first note.
        std::size_t k = positions::binary_index(starts, static_cast<double>(line.start));
        while (k > 0 && std::abs(pitch_of(document.notes[sorted[k]]) - line.pitch) >= 4 &&
               document.notes[sorted[k - 1]].start == document.notes[sorted[k]].start) {
            --k;
        }
        XmlNote& trilled = document.notes[sorted[k]];
        trilled.duration = line.end - line.start;
        // For a line from 0 to 16, repeats at 4 and 12 go and one at 16 stays. Erasing them here
        // would shift the list against starts.
        for (std::size_t after = k + 1; after < sorted.size() && document.notes[sorted[after]].start < line.end;
             ++after) {
            if (pitch_of(document.notes[sorted[after]]) == pitch_of(trilled)) {
                removed.insert(after);
            }
        }
    }
    Indices kept;
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        if (!removed.contains(k)) {
            kept.push_back(sorted[k]);
        }
    }
    sorted = std::move(kept);
}

// Marks are read while unprinted notes are still listed. Those notes then leave, and only
// afterwards are hidden trills handed over and wavy lines applied, so both land on printed notes.
void resolve_trills(Document& document, Indices& sorted) {
    std::set<std::size_t> hidden;
    std::vector<HiddenTrill> hidden_trills;
    std::vector<WavyLine> lines;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        XmlNote& note = document.notes[sorted[i]];
        if (!note.print_object) {
            hidden.insert(i);
            if (note.trill) {
                hidden_trills.push_back({note.start, pitch_of(note)});
            }
        }
        if (note.wavy_line) {
            note.wavy_line->start = note.start;
            note.wavy_line->pitch = pitch_of(note);
            WavyLine copy = *note.wavy_line;
            copy.end = 0;
            lines.push_back(std::move(copy));
        }
        if (note.trill) {
            move_trill_up(document, sorted, i);
        }
    }
    lines = combine_wavy_lines(std::move(lines));

    Indices visible;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (!hidden.contains(i)) {
            visible.push_back(sorted[i]);
        }
    }
    sorted = std::move(visible);

    // A hidden trilled note hands its trill to the visible note it sounds with.
    for (const HiddenTrill& trill : hidden_trills) {
        const auto first = std::ranges::lower_bound(sorted, trill.start, {},
                                                    [&](std::size_t index) { return document.notes[index].start; });
        for (auto it = first; it != sorted.end() && document.notes[*it].start == trill.start; ++it) {
            XmlNote& note = document.notes[*it];
            if (!note.grace && std::abs(pitch_of(note) - trill.pitch) <= 3) {
                note.trill = true;
                break;
            }
        }
    }
    apply_wavy_lines(document, lines, sorted);
}

// The first pass pairs starts with stops; the second spreads closed slurs to unmarked notes and
// needs both ends known. A slur that is not closed takes in no further notes.
void resolve_slurs(Document& document, const Indices& sorted) {
    std::vector<std::size_t> open;
    std::map<std::int64_t, std::vector<std::size_t>> closed_by_voice;
    for (const std::size_t index : sorted) {
        XmlNote& note = document.notes[index];
        // A copy, because the loop erases from and appends to note.slurs.
        const std::vector<std::size_t> marks = note.slurs;
        for (auto s = marks.rbegin(); s != marks.rend(); ++s) {
            musicxml::Slur& slur = document.slurs[*s];
            slur.start = note.start;
            slur.voice = note.voice;
            if (slur.type == "start") {
                open.push_back(*s);
                note.slur_start = true;
            } else if (slur.type == "stop") {
                note.slur_stop = true;
                const auto match = std::ranges::find_if(open, [&](std::size_t o) {
                    return document.slurs[o].number == slur.number && document.slurs[o].voice == slur.voice;
                });
                if (match == open.end()) {
                    continue;
                }
                const std::size_t closed = *match;
                open.erase(match);
                document.slurs[closed].end = note.start;
                closed_by_voice[document.slurs[closed].voice].push_back(closed);
                // The stop's entry gives way to the start's, so both end notes name one slur. With
                // start 3 at onset 0 and stop 5 at onset 12, the later note's 5 becomes 3 and slur
                // 3 ends at 12.
                if (const auto stop = std::ranges::find(note.slurs, *s); stop != note.slurs.end()) {
                    note.slurs.erase(stop);
                }
                note.slurs.push_back(closed);
            }
        }
    }
    // Notes under a slur but without a mark of their own join it.
    for (const std::size_t index : sorted) {
        XmlNote& note = document.notes[index];
        if (!note.slurs.empty()) {
            continue;
        }
        const auto voice = closed_by_voice.find(note.voice);
        if (voice == closed_by_voice.end()) {
            continue;
        }
        for (const std::size_t s : voice->second) {
            const musicxml::Slur& slur = document.slurs[s];
            // Both ends count as inside: under a slur from 0 to 12, an unmarked note at 12 joins
            // as a stop and one at 6 as a continuation.
            if (slur.start > note.start || note.start > slur.end) {
                continue;
            }
            note.slurs.push_back(s);
            if (note.start == slur.start) {
                note.slur_start = true;
            } else if (note.start == slur.end) {
                note.slur_stop = true;
            } else {
                note.slur_continue = true;
            }
        }
    }
}

}  // namespace

std::vector<std::size_t> playable_notes(Document& document) {
    Indices result;
    for (std::size_t p = 0; p < document.parts.size(); ++p) {
        const Indices notes = collect(document, p);
        Sorted graced = number_graces(document, notes);
        mark_grace_chords(document, graced.playable);
        Indices sorted = merge_ties(document, graced.playable);
        sort_playing_order(document, sorted);
        mark_overlapping_unisons(document, sorted);
        apply_rest_to_note(document, graced.rests, sorted);
        resolve_trills(document, sorted);
        resolve_slurs(document, sorted);
        result.insert(result.end(), sorted.begin(), sorted.end());
    }
    // The parts were appended one after another. The sort is stable, so notes that compare equal
    // across parts stay in part order.
    sort_playing_order(document, result);
    return result;
}

}  // namespace quova_virtuoso::score::playable
