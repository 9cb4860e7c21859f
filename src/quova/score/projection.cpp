/*
 * Walks a score document's tree of parts, staves, voices and events and copies what it finds into
 * ordered lists for playback, the studio timeline and the page. The tree is either flattened into
 * records or walked level by level to widen a tick range or fill a lane. Records and the
 * per-measure groups point into the document, so it must stay unchanged while a builder runs; the
 * finished projections hold copies. The builders share no state and can be called in any order.
 */
#include "quova/score/projection.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <tuple>

namespace quova_score::projection {

namespace {

using document::Part;
using document::ScoreDocument;
using document::Staff;
using document::Voice;
using event::ScoreEvent;

constexpr std::array<std::uint32_t, 10> track_palette = {0x4da3ff, 0xffb84d, 0xc084fc, 0x34d399, 0xfb7185,
                                                         0x22d3ee, 0xfb923c, 0x818cf8, 0xa3e635, 0xf472b6};

MusicalRange event_range(const ScoreEvent& event) {
    return {event.start, event.duration};
}

/// Folds the ranges of `events` into `span`, which is empty until the first event arrives.
void widen(std::optional<MusicalRange>& span, const ScoreEvent& event) {
    // The empty optional stands for no event yet. Starting from a zero range instead would drag
    // the start to tick 0: an event at 960 lasting 480 must give (960, 480), not (0, 1440).
    span = span ? cover_ranges(*span, event_range(event)) : event_range(event);
}

void widen_by_voice(std::optional<MusicalRange>& span, const Voice& voice) {
    for (const ScoreEvent& event : voice.events) {
        widen(span, event);
    }
}

void widen_by_staff(std::optional<MusicalRange>& span, const Staff& staff) {
    for (const Voice& voice : staff.voices) {
        widen_by_voice(span, voice);
    }
}

void widen_by_part(std::optional<MusicalRange>& span, const Part& part) {
    for (const Staff& staff : part.staves) {
        widen_by_staff(span, staff);
    }
}

auto playback_order(const PlaybackNoteEvent& note) {
    return std::tuple(note.start_tick, note.part, note.staff, note.voice, note.event);
}

auto record_order(const EventRecord& record) {
    return std::tuple(record.event->start, record.part, record.staff, record.voice, record.event->id);
}

}  // namespace

std::uint32_t track_colour(ids::PartId part) {
    // Part 0 is caught first because 0 - 1 would wrap to the largest 64-bit number, whose
    // remainder by 10 is 5. Part 10 takes index 9 and part 11 is back at index 0.
    const std::uint64_t index = part.value == 0 ? 0 : (part.value - 1) % track_palette.size();
    return track_palette[index];
}

MusicalRange voice_range(const Voice& voice) {
    std::optional<MusicalRange> span;
    widen_by_voice(span, voice);
    return span.value_or(MusicalRange{});
}

MusicalRange staff_range(const Staff& staff) {
    std::optional<MusicalRange> span;
    widen_by_staff(span, staff);
    return span.value_or(MusicalRange{});
}

MusicalRange part_range(const Part& part) {
    std::optional<MusicalRange> span;
    widen_by_part(span, part);
    return span.value_or(MusicalRange{});
}

// One span runs through all parts instead of joining the results of `part_range`, because an empty
// part answers (0, 0) there and would pull the score's start to tick 0.
MusicalRange score_range(const ScoreDocument& document) {
    std::optional<MusicalRange> span;
    for (const Part& part : document.parts) {
        widen_by_part(span, part);
    }
    return span.value_or(MusicalRange{});
}

MeasureGrid sorted_measure_ranges(const ScoreDocument& document) {
    // The set drops repeats and sorts by id. A measure that no event names gets no entry: with a
    // length of 3840, events in measures 1 and 3 give ranges starting at 0 and 7680 and nothing
    // for measure 2.
    std::set<ids::MeasureId> measures;
    for (const EventRecord& record : event_records(document.parts)) {
        measures.insert(record.event->measure);
    }
    const std::uint64_t length = document::first_meter_measure_ticks(document);
    MeasureGrid grid;
    grid.reserve(measures.size());
    for (ids::MeasureId measure : measures) {
        // Measure 0 shares the start of measure 1, since subtracting 1 from it would wrap.
        const std::uint64_t start = measure.value == 0 ? 0 : (measure.value - 1) * length;
        grid.emplace_back(measure, MusicalRange{start, length});
    }
    return grid;
}

std::vector<EventRecord> event_records(std::span<const Part> parts) {
    std::vector<EventRecord> records;
    for (const Part& part : parts) {
        for (const Staff& staff : part.staves) {
            for (const Voice& voice : staff.voices) {
                for (const ScoreEvent& event : voice.events) {
                    // `event` is a reference, so the record keeps the address of the element
                    // inside the voice's own vector and is valid only while that vector is neither
                    // changed nor destroyed.
                    records.push_back({&event, part.id, staff.id, voice.id});
                }
            }
        }
    }
    return records;
}

PlaybackProjection build_playback_projection(const ScoreDocument& document) {
    PlaybackProjection projection;
    for (const document::TempoMark& mark : document.tempo_marks) {
        projection.tempo.push_back({mark.tick, mark.bpm});
    }
    for (const Part& part : document.parts) {
        projection.routes.push_back({part.instrument, part.id});
    }
    for (const EventRecord& record : event_records(document.parts)) {
        const ScoreEvent& event = *record.event;
        PlaybackNoteEvent note{{}, event.id, record.part, record.staff, record.voice, event.start, event.duration, 0};
        if (const auto* single = std::get_if<event::Note>(&event.kind)) {
            note.keys = {single->pitch};
            note.velocity = single->velocity;
        } else if (const auto* chord = std::get_if<event::Chord>(&event.kind)) {
            note.keys = chord->pitches;
            note.velocity = chord->velocity;
        } else {
            // Rests leave here, before the end tick is updated, so a rest after the last note does
            // not move it.
            continue;
        }
        // The note that starts last need not end last: one at 0 lasting 3840 outlasts one at 960
        // lasting 480, and the end stays 3840.
        projection.end_tick = std::max(projection.end_tick, time::saturating_add(event.start, event.duration));
        projection.notes.push_back(std::move(note));
    }
    std::ranges::stable_sort(projection.notes, {}, playback_order);
    projection.revision = document.revision;
    return projection;
}

std::vector<StudioMeasure> studio_measures_for_staff(const Staff& staff, const MeasureGrid& grid) {
    // Grouping goes by the measure id an event carries, not by its tick, so an event lands in that
    // measure's cell even if its start lies outside the cell's range.
    std::map<ids::MeasureId, std::vector<std::pair<ids::VoiceId, const ScoreEvent*>>> by_measure;
    for (const Voice& voice : staff.voices) {
        for (const ScoreEvent& event : voice.events) {
            by_measure[event.measure].emplace_back(voice.id, &event);
        }
    }
    std::vector<StudioMeasure> measures;
    measures.reserve(grid.size());
    for (const auto& [measure_id, range] : grid) {
        // Every grid entry gets a cell, holding the measure's anchor alone when the staff has no
        // events there, so equal positions in two lanes mean the same measure.
        StudioMeasure measure{measure_id, range, {selection::ScoreAnchor::measure(measure_id)}, {}};
        if (auto found = by_measure.find(measure_id); found != by_measure.end()) {
            auto& pairs = found->second;
            std::ranges::stable_sort(pairs, {}, [](const auto& pair) {
                return std::tuple(pair.second->start, pair.first, pair.second->id);
            });
            for (const auto& [voice, event] : pairs) {
                measure.anchors.push_back(selection::ScoreAnchor::event(event->id));
                measure.events.push_back({event->kind, event->id, voice, event->start, event->duration});
            }
        }
        measures.push_back(std::move(measure));
    }
    return measures;
}

StudioScoreTimelineProjection build_studio_score_timeline_projection(const ScoreDocument& document) {
    // One grid from the whole document serves all staves; a grid per staff would leave out the
    // measures in which that staff has no events.
    const MeasureGrid grid = sorted_measure_ranges(document);
    StudioScoreTimelineProjection projection;
    for (const Part& part : document.parts) {
        StudioPartTrack track;
        track.part = part.id;
        track.name = part.name;
        track.colour = track_colour(part.id);
        for (const Staff& staff : part.staves) {
            StudioStaffLane lane;
            lane.staff = staff.id;
            lane.name = staff.name;
            lane.clef = staff.clef;
            lane.measures = studio_measures_for_staff(staff, grid);
            track.height += lane.height;
            track.lanes.push_back(std::move(lane));
        }
        projection.tracks.push_back(std::move(track));
    }
    projection.revision = document.revision;
    return projection;
}

PageScoreProjection build_page_score_projection(const ScoreDocument& document) {
    PageScoreProjection projection;
    auto append = [&](selection::ScoreAnchor anchor, MusicalRange range) {
        // The ordinal is taken from the list's size before the anchor is added, so numbers follow
        // the order of the calls below. A score of one part, staff and voice takes 1 to 4, and its
        // first measure 5.
        projection.anchors.push_back({anchor, projection.anchors.size() + 1, range});
    };
    append(selection::ScoreAnchor::score(document.id), score_range(document));
    for (const Part& part : document.parts) {
        append(selection::ScoreAnchor::part(part.id), part_range(part));
        for (const Staff& staff : part.staves) {
            append(selection::ScoreAnchor::staff(staff.id), staff_range(staff));
            for (const Voice& voice : staff.voices) {
                append(selection::ScoreAnchor::voice(voice.id), voice_range(voice));
            }
        }
    }
    for (const auto& [measure, range] : sorted_measure_ranges(document)) {
        append(selection::ScoreAnchor::measure(measure), range);
    }
    std::vector<EventRecord> records = event_records(document.parts);
    std::ranges::stable_sort(records, {}, record_order);
    for (const EventRecord& record : records) {
        append(selection::ScoreAnchor::event(record.event->id), event_range(*record.event));
    }
    projection.revision = document.revision;
    return projection;
}

}  // namespace quova_score::projection
