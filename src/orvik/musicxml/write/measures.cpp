/*
 * Arranges a part's voices by measure for the writer, numbers its voices and overlays, and finds
 * the measures that no voice fills. `PartIndex` groups the measure records and events of each
 * voice by measure id, and `measure_sequences` uses it to build the lanes of one measure: a
 * voice's own events first, then its overlays. The lane numbers come from `part_voice_numbers`,
 * whose result must be passed to `overlay_voice_numbers` so that the two sets do not collide.
 * `short_measures` stands apart: it walks the whole score without the index.
 */
#include "orvik/musicxml/write/measures.h"

#include <algorithm>

#include "base/unicode.h"

namespace orvik_core::musicxml {

namespace {

// These values are compared with `kind.index()`, so they must follow the order of the alternatives
// in the event's variant. Reordering the variant without this list would silently change what
// every test below means.
enum TimedKind : std::size_t {
    TimedNote = 0,
    TimedChord = 1,
    TimedRest = 2,
    TimedSpacer = 3,
    TimedBarline = 4,
    TimedEnding = 5,
    TimedEndingClose = 6,
};

// The same tie to variant order holds here, for the kinds of overlay events.
enum OverlayKind : std::size_t { OverlayNote = 0, OverlayRest = 1, OverlaySpacer = 2 };

/// Whether anything hangs on the event; the same answer as `EventAttachments::empty`, without building an empty
/// record to compare with for every event of the score.
bool carries_anything(const model::EventAttachments& a) {
    // A new kind of attachment must be tested here too. Otherwise a lane of spacers carrying
    // nothing else would count as having no output and be left out.
    return !a.grace_groups.empty() || !a.chord_symbols.empty() || !a.annotations.empty() || !a.decorations.empty() ||
           !a.lyrics.empty() || !a.symbols.empty() || !a.ties.empty() || !a.slurs.empty() || !a.tuplets.empty() ||
           !a.carrier.empty();
}

}  // namespace

// An event wraps either a timed event or an overlay event. When `timed_` is null, `overlay_` is
// read without a check, so one of the two has to be set.
bool SequenceEvent::is_note() const {
    return timed_ != nullptr ? timed_->kind.index() == TimedNote : overlay_->kind.index() == OverlayNote;
}

// Overlay events have no chord kind, so for them the answer is false.
bool SequenceEvent::is_chord() const {
    return timed_ != nullptr && timed_->kind.index() == TimedChord;
}

bool SequenceEvent::is_rest() const {
    return timed_ != nullptr ? timed_->kind.index() == TimedRest : overlay_->kind.index() == OverlayRest;
}

// Only a note can carry the flag; rests, spacers and whole chord events answer false.
bool SequenceEvent::continues_chord() const {
    if (timed_ != nullptr) {
        const auto* note = std::get_if<model::NoteEvent>(&timed_->kind);
        return note != nullptr && note->chord_continuation;
    }
    const auto* note = std::get_if<model::TimelineNote>(&overlay_->kind);
    return note != nullptr && note->chord_continuation;
}

bool SequenceEvent::is_time_bearing() const {
    return is_note() || is_chord() || is_rest();
}

// Spacers, barlines and endings produce output only through what is attached to them. Timed kinds
// numbered past the closing ending count as output in themselves, as notes, chords and rests do.
bool SequenceEvent::emits_musicxml() const {
    if (timed_ != nullptr) {
        const std::size_t kind = timed_->kind.index();
        if (kind < TimedSpacer || kind > TimedEndingClose) {
            return true;
        }
    } else if (overlay_->kind.index() == OverlayNote || overlay_->kind.index() == OverlayRest) {
        return true;
    }
    return carries_anything(attachments());
}

}  // namespace orvik_core::musicxml

namespace orvik_core::musicxml::score {

namespace {

using model::Fraction;
using model::MeasureId;

/// Stable order by measure id of the positions 0..n-1, and the range each id covers.
template <class Item, class IdOf, class Range>
void group_by_measure(const std::vector<Item>& items, IdOf id_of, std::vector<std::uint32_t>& positions,
                      std::vector<Range>& ranges) {
    // The items stay where they are and only `positions` is ordered; each range is a half-open
    // stretch of `positions`, not of the items. Ids 1, 1, 2 give positions 0, 1, 2 with ranges [0,
    // 2) and [2, 3).
    positions.resize(items.size());
    for (std::uint32_t i = 0; i < positions.size(); ++i) {
        positions[i] = i;
    }
    // Ranges already in the vector are left alone: both the order test and the clean-up look only
    // from here on.
    const std::size_t first = ranges.size();
    const auto add_ranges = [&] {
        for (std::uint32_t i = 0; i < positions.size();) {
            const MeasureId id = id_of(items[positions[i]]);
            std::uint32_t end = i + 1;
            while (end < positions.size() && id_of(items[positions[end]]) == id) {
                ++end;
            }
            // The ids must rise strictly, because `PartIndex::find` searches the ranges by
            // bisection. Ids 2, 1, 2 stop at the second item; after the sort the positions are 1,
            // 0, 2, with [0, 1) for id 1 and [1, 3) for id 2.
            if (ranges.size() > first && !(ranges.back().id < id)) {
                return false;  // out of measure order
            }
            ranges.push_back(Range{id, i, end});
            i = end;
        }
        return true;
    };
    // Events arrive measure after measure, so the ranges are read in one pass over the records, which a measure of
    // hundreds of thousands of events makes the writer's longest. Sorting only repairs a model that does not keep
    // that order.
    if (!add_ranges()) {
        ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(first), ranges.end());
        // The sort has to be stable so that items of one measure keep the order in which the voice
        // stores them.
        std::stable_sort(positions.begin(), positions.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return id_of(items[a]) < id_of(items[b]); });
        add_ranges();
    }
}

}  // namespace

namespace {

/// Whether the voice's text writes some note right after the one before it.
bool joins_notes(const model::Voice& voice) {
    const auto joined = [](const auto& event) { return event.written_joined; };
    return std::ranges::any_of(voice.events, joined) || std::ranges::any_of(voice.measures, [&](const auto& measure) {
               return std::ranges::any_of(
                   measure.overlays, [&](const auto& overlay) { return std::ranges::any_of(overlay.events, joined); });
           });
}

}  // namespace

// Entry v of `voices_` belongs to voice v of the part, and later look-ups rely on that match. The
// ids are gathered from measure records alone, so an event whose measure has no record adds none.
PartIndex::PartIndex(const model::Part& part) : part_(part) {
    voices_.resize(part.voices.size());
    for (std::size_t v = 0; v < part.voices.size(); ++v) {
        const model::Voice& voice = part.voices[v];
        VoiceEntries& entries = voices_[v];
        group_by_measure(
            voice.measures, [](const model::Measure& m) { return m.measure; }, entries.measures,
            entries.measure_ranges);
        group_by_measure(
            voice.events, [](const model::TimedEvent& e) { return e.measure; }, entries.events, entries.event_ranges);
        for (const Range& range : entries.measure_ranges) {
            ids_.push_back(range.id);
        }
        // A single joined note anywhere in the voice, overlays included, sets this for the voice
        // as a whole, not measure by measure.
        entries.writes_beams = joins_notes(voice);
    }
    // Voices usually repeat one another's measure ids; sorting first brings the repeats together
    // for `unique` to drop.
    std::sort(ids_.begin(), ids_.end());
    ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
}

const PartIndex::Range* PartIndex::find(const std::vector<Range>& ranges, MeasureId id) {
    const auto at = std::lower_bound(ranges.begin(), ranges.end(), id,
                                     [](const Range& r, MeasureId wanted) { return r.id < wanted; });
    // The search stops at the first id not below the wanted one, which may be a later measure:
    // looking for 2 among 1 and 3 lands on 3, hence the equality test.
    return at != ranges.end() && at->id == id ? &*at : nullptr;
}

// Returns the records voice by voice, including repeated records of one id within a voice, whereas
// `voice_measure` gives just the first of them.
std::vector<const model::Measure*> PartIndex::measures(MeasureId id) const {
    std::vector<const model::Measure*> result;
    for (std::size_t v = 0; v < voices_.size(); ++v) {
        if (const Range* range = find(voices_[v].measure_ranges, id)) {
            for (std::uint32_t i = range->begin; i < range->end; ++i) {
                result.push_back(&part_.voices[v].measures[voices_[v].measures[i]]);
            }
        }
    }
    return result;
}

const model::Measure* PartIndex::voice_measure(std::size_t voice, MeasureId id) const {
    const Range* range = find(voices_[voice].measure_ranges, id);
    return range == nullptr ? nullptr : &part_.voices[voice].measures[voices_[voice].measures[range->begin]];
}

// The numbers are positions in the voice's own event vector. The span looks into this index, so it
// must not outlive it; a measure without events gives an empty span.
std::span<const std::uint32_t> PartIndex::voice_events(std::size_t voice, MeasureId id) const {
    const Range* range = find(voices_[voice].event_ranges, id);
    if (range == nullptr) {
        return {};
    }
    return std::span<const std::uint32_t>(voices_[voice].events).subspan(range->begin, range->end - range->begin);
}

// Builds a full index just to read its ids, so a caller that already holds a `PartIndex` can ask
// that instead.
std::vector<MeasureId> part_measure_ids(const model::Part& part) {
    return PartIndex(part).ids();
}

// The first label that is not blank wins, in the order the measures are given, and is returned
// untrimmed.
std::string measure_display_number(std::span<const model::Measure* const> measures, MeasureId id) {
    for (const model::Measure* measure : measures) {
        if (measure->label && !base::is_blank(*measure->label)) {
            return *measure->label;
        }
    }
    return std::to_string(id.number);
}

// For part "P1", the voice "P1" gives "1" and "P1#2" gives "2". "P10" gives nothing, because the
// character after the part id must be "#", and so does "P1#" with nothing behind it. What follows
// the "#" is not checked to be a number.
std::optional<std::string> reader_style_voice_number(std::string_view part_id, std::string_view voice_id) {
    if (voice_id == part_id) {
        return "1";
    }
    if (voice_id.size() > part_id.size() && voice_id.starts_with(part_id) && voice_id[part_id.size()] == '#') {
        const std::string_view rest = base::trim(voice_id.substr(part_id.size() + 1));
        if (!rest.empty()) {
            return std::string(rest);
        }
    }
    return std::nullopt;
}

// The counter moves past each number tried, so later calls do not start over; the caller must add
// the result to `used` itself. With "1" and "3" used and the counter at 1, the result is "2" and
// the counter stands at 3.
std::string next_free_voice_number(const std::vector<std::string>& used, std::uint32_t& counter) {
    while (true) {
        std::string candidate = std::to_string(counter);
        ++counter;
        if (std::find(used.begin(), used.end(), candidate) == used.end()) {
            return candidate;
        }
    }
}

// Gives one distinct number per voice, in voice order, and earlier voices have first claim. In
// part "P1" with voices "x" and "P1", "x" takes the free number "1", so "P1" finds its own number
// gone and gets "2".
std::vector<std::string> part_voice_numbers(const model::Part& part) {
    std::vector<std::string> numbers;
    std::uint32_t counter = 1;
    for (const model::Voice& voice : part.voices) {
        std::optional<std::string> candidate = reader_style_voice_number(part.id, voice.id.text);
        if (!candidate || std::find(numbers.begin(), numbers.end(), *candidate) != numbers.end()) {
            candidate = next_free_voice_number(numbers, counter);
        }
        numbers.push_back(std::move(*candidate));
    }
    return numbers;
}

// An overlay is keyed by its voice and its place within the measure, so the same place keeps one
// number through the whole part. With voices "1" and "2", the first overlay of the first voice
// gets "3" in every measure where it has events.
OverlayNumbers overlay_voice_numbers(const model::Part& part, const std::vector<std::string>& voice_numbers) {
    OverlayNumbers numbers;
    std::vector<std::string> used = voice_numbers;
    std::uint32_t counter = 1;
    for (std::size_t i = 0; i < part.voices.size(); ++i) {
        for (const model::Measure& measure : part.voices[i].measures) {
            for (std::size_t j = 0; j < measure.overlays.size(); ++j) {
                if (measure.overlays[j].events.empty() || numbers.contains({i, j})) {
                    continue;
                }
                std::string number = next_free_voice_number(used, counter);
                used.push_back(number);
                numbers.emplace(std::pair{i, j}, std::move(number));
            }
        }
    }
    return numbers;
}

namespace {

// Events with equal starts fall back on `order`, and the stable sort settles whatever is still
// tied.
void sort_by_start(std::vector<SequenceEvent>& events) {
    std::stable_sort(events.begin(), events.end(), [](const SequenceEvent& a, const SequenceEvent& b) {
        const auto order = a.start() <=> b.start();
        return order != 0 ? order < 0 : a.order() < b.order();
    });
}

bool any_emits(const std::vector<SequenceEvent>& events) {
    return std::any_of(events.begin(), events.end(), [](const SequenceEvent& event) { return event.emits_musicxml(); });
}

std::optional<Fraction> first_backup(const std::vector<SequenceEvent>& events) {
    for (const SequenceEvent& event : events) {
        if (event.attachments().carrier->sequence_backup) {
            return event.attachments().carrier->sequence_backup;
        }
    }
    return std::nullopt;
}

}  // namespace

// `index` must have been built from this same `part`, because the positions it returns are applied
// to the part's own vectors. Voices with nothing to write add no lane, so the result may be empty
// and its places do not match voice positions.
std::vector<MeasureSequence> measure_sequences(const model::Part& part, const PartIndex& index, MeasureId id,
                                               const std::vector<std::string>& voice_numbers,
                                               const OverlayNumbers& overlay_numbers) {
    std::vector<MeasureSequence> lanes;
    for (std::size_t i = 0; i < part.voices.size(); ++i) {
        const model::Voice& voice = part.voices[i];
        MeasureSequence lane;
        lane.voice_number = i < voice_numbers.size() ? voice_numbers[i] : std::to_string(i + 1);
        lane.voice_id = voice.id.text;
        if (voice.properties.clef) {
            lane.clef = voice.properties.clef->value;
        }
        lane.staff = voice.staff.number;
        lane.unpitched = voice.midi && voice.midi->unpitched;

        const auto staff = std::find_if(part.staves.begin(), part.staves.end(),
                                        [&](const model::Staff& s) { return s.number == voice.staff.number; });
        // Counts as one voice when the part lists no such staff, which keeps the overlay positions
        // below starting after the voice itself.
        std::size_t staff_voices = 1;
        if (staff != part.staves.end()) {
            staff_voices = staff->voices.size();
            const auto at = std::find_if(staff->voices.begin(), staff->voices.end(),
                                         [&](const model::VoiceId& v) { return v.text == voice.id.text; });
            lane.staff_position = at == staff->voices.end() ? 0 : static_cast<std::size_t>(at - staff->voices.begin());
        }

        const model::Measure* measure = index.voice_measure(i, id);
        // A voice may have events under an id for which it has no measure record; its lane is then
        // built without a length, measure rest or overlays.
        if (measure != nullptr) {
            lane.measure_length = measure->filled;
            lane.measure_rest = measure->measure_rest;
        }
        // Judged from the staff's list of voices and the measure's list of overlays, so it holds
        // even when the other voice or the overlay writes nothing here.
        lane.shares_staff =
            (staff != part.staves.end() && staff_voices >= 2) || (measure != nullptr && !measure->overlays.empty());
        lane.beams_as_written = index.voice_writes_beams(i);

        for (const std::uint32_t position : index.voice_events(i, id)) {
            const model::TimedEvent& event = voice.events[position];
            const std::size_t kind = event.kind.index();
            // Barlines and endings stay out of the lanes whatever is attached to them, so they
            // cannot make a lane count as having output.
            if (kind == TimedBarline || kind == TimedEnding || kind == TimedEndingClose) {
                continue;
            }
            lane.events.emplace_back(event, position);
        }
        // Read before the final sort, so this is the first backup in stored order, which need not
        // belong to the earliest event.
        lane.explicit_backup = first_backup(lane.events);
        // Only remembered here: the overlays still copy their clef, staff and voice id from this
        // lane, and they are written even when the lane itself is not.
        const bool own_lane = any_emits(lane.events);

        std::vector<MeasureSequence> overlays;
        if (measure != nullptr) {
            for (std::size_t j = 0; j < measure->overlays.size(); ++j) {
                const model::OverlaySegment& segment = measure->overlays[j];
                MeasureSequence overlay;
                for (std::size_t e = 0; e < segment.events.size(); ++e) {
                    const std::size_t kind = segment.events[e].kind.index();
                    if (kind == OverlayNote || kind == OverlayRest || kind == OverlaySpacer) {
                        overlay.events.emplace_back(segment.events[e], e);
                    }
                }
                // A skipped overlay still uses up its `j`, so the numbers and staff positions of
                // those after it do not shift.
                if (!any_emits(overlay.events)) {
                    continue;
                }
                const auto number = overlay_numbers.find({i, j});
                overlay.voice_number =
                    number != overlay_numbers.end() ? number->second : std::to_string(j + part.voices.size() + 1);
                overlay.voice_id = lane.voice_id;
                overlay.clef = lane.clef;
                overlay.staff = lane.staff;
                overlay.measure_length = segment.duration;
                // Overlays rank after all the voices of the staff: with two voices at 0 and 1, the
                // first overlay stands at 2.
                overlay.staff_position = staff_voices + j;
                overlay.explicit_backup = first_backup(overlay.events);
                overlay.unpitched = lane.unpitched;
                overlay.shares_staff = true;
                overlay.beams_as_written = lane.beams_as_written;
                overlays.push_back(std::move(overlay));
            }
        }
        if (own_lane) {
            lanes.push_back(std::move(lane));
        }
        for (MeasureSequence& overlay : overlays) {
            lanes.push_back(std::move(overlay));
        }
    }
    for (MeasureSequence& lane : lanes) {
        sort_by_start(lane.events);
    }
    return lanes;
}

namespace {

/// Whether a voice fills a measure: some content short of the meter, or all of it (a free meter counts as full).
struct MeasureFill {
    // Set when a voice has some content but less than the meter asks for. Both flags are only ever
    // raised, so one measure can end up with both as the voices are gone through.
    bool short_content = false;
    // One voice that reaches the meter is enough, and it outweighs any short voice in
    // `short_measures`.
    bool full = false;
};

// Adds one voice's findings to `fills`. The voice's own meter takes precedence over the score's.
// Measures and events are walked side by side in a single forward pass, so both are expected in
// measure order.
void fill_voice_measures(const model::Score& score, const model::Voice& voice,
                         std::map<model::MeasureId, MeasureFill>& fills) {
    const std::optional<model::MeterModel>& initial = voice.meter ? voice.meter : score.metadata.meter;
    // A free meter, or none, has no length: its measures count as full.
    Fraction length{0, 1};
    const auto follow = [&](const model::MeterModel& meter) { length = meter.measure_length.value_or(Fraction{0, 1}); };
    if (initial) {
        follow(*initial);
    }
    std::size_t e = 0;
    for (const model::Measure& measure : voice.measures) {
        // A meter change counts from the measure it opens; one inside a measure from the next.
        while (e < voice.events.size() &&
               (voice.events[e].measure < measure.measure ||
                (voice.events[e].measure == measure.measure && voice.events[e].start.is_zero()))) {
            // Other events are merely stepped over, since the pass needs only the meter in force
            // when the measure opens.
            if (const auto* meter = std::get_if<model::MeterModel>(&voice.events[e].kind)) {
                follow(*meter);
            }
            ++e;
        }
        // A measure rest fills whatever length the other voices give the measure, so it makes it neither short nor
        // full; a measure of nothing else keeps its meter.
        if (measure.measure_rest && !(*measure.measure_rest < measure.filled)) {
            continue;
        }
        MeasureFill& fill = fills[measure.measure];
        // With a measure length of 1, content of 3/4 is short and content of 1 or more is full. A
        // measure filled to zero sets neither flag, so an empty voice does not stop another voice
        // from making the measure short.
        if (length.is_zero() || !(measure.filled < length)) {
            fill.full = true;
        } else if (!measure.filled.is_zero()) {
            fill.short_content = true;
        }
    }
}

}  // namespace

// Pools the voices of all parts under each measure id before deciding. A measure filled to 1/4 in
// one voice and empty in the rest is returned; if any voice in any part fills it, it is not.
std::set<model::MeasureId> short_measures(const model::Score& score) {
    std::map<model::MeasureId, MeasureFill> fills;
    for (const model::Part& part : score.parts) {
        for (const model::Voice& voice : part.voices) {
            fill_voice_measures(score, voice, fills);
        }
    }
    std::set<model::MeasureId> ids;
    for (const auto& [id, fill] : fills) {
        if (fill.short_content && !fill.full) {
            ids.insert(id);
        }
    }
    return ids;
}

}  // namespace orvik_core::musicxml::score
