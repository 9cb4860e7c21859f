// The read-only views derived from a score document each time a new one is installed: the playback view (tempo,
// part routes and every sounding note in ticks, for the audio side), the studio timeline (a track a part, a lane a
// staff, a cell a measure) and the page view (an ordered list of anchors with their tick ranges). Each copies the
// document's revision, so a consumer can tell which document it belongs to.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quova/score/document.h"
#include "quova/score/event.h"
#include "quova/score/ids.h"
#include "quova/score/selection.h"
#include "quova/score/time.h"

namespace quova_score::projection {

using time::cover_ranges;
using time::MusicalRange;

// ---- Playback ----

struct TempoSegment {
    std::uint64_t start_tick = 0;
    std::uint16_t beats_per_minute = 120;
    friend bool operator==(const TempoSegment&, const TempoSegment&) = default;
};

struct PartRoute {
    std::string instrument;
    ids::PartId part;
    friend bool operator==(const PartRoute&, const PartRoute&) = default;
};

/// One note or chord: every key it sounds starts and ends together.
struct PlaybackNoteEvent {
    std::vector<std::uint8_t> keys;  // MIDI key numbers
    ids::EventId event;
    ids::PartId part;
    ids::StaffId staff;
    ids::VoiceId voice;
    std::uint64_t start_tick = 0;
    std::uint64_t duration_ticks = 0;
    std::uint8_t velocity = 0;
    friend bool operator==(const PlaybackNoteEvent&, const PlaybackNoteEvent&) = default;
};

struct PlaybackProjection {
    std::vector<TempoSegment> tempo;       // one a tempo mark, in the document's order
    std::vector<PartRoute> routes;         // in part order
    std::vector<PlaybackNoteEvent> notes;  // by start, part, staff, voice and event
    std::uint64_t end_tick = 0;            // where the last note ends
    std::uint32_t ticks_per_quarter = 960;
    std::uint64_t revision = 0;
};

// ---- Studio timeline ----

struct StudioMeasureEvent {
    event::ScoreEventKind kind;
    ids::EventId event;
    ids::VoiceId voice;
    std::uint64_t start = 0;
    std::uint64_t duration = 0;
    friend bool operator==(const StudioMeasureEvent&, const StudioMeasureEvent&) = default;
};

/// One cell of a lane: the measure's anchor first, then one anchor an event, in the order of `events`.
struct StudioMeasure {
    ids::MeasureId measure;
    MusicalRange range;
    std::vector<selection::ScoreAnchor> anchors;
    std::vector<StudioMeasureEvent> events;
    friend bool operator==(const StudioMeasure&, const StudioMeasure&) = default;
};

inline constexpr std::uint32_t studio_lane_height = 64;

struct StudioStaffLane {
    ids::StaffId staff;
    std::string name;
    document::StaffClef clef = document::StaffClef::Treble;
    std::uint32_t height = studio_lane_height;
    std::vector<StudioMeasure> measures;  // one an entry of the measure grid
    friend bool operator==(const StudioStaffLane&, const StudioStaffLane&) = default;
};

struct StudioPartTrack {
    ids::PartId part;
    std::string name;
    std::uint32_t colour = 0;  // 0xRRGGBB
    std::uint32_t height = 0;  // the sum of its lanes' heights
    std::vector<StudioStaffLane> lanes;
    // What the studio may show beside the track's name; this projection leaves them empty.
    std::optional<std::string> instrument_label;
    std::optional<std::string> status_label;
    bool frozen = false;
    friend bool operator==(const StudioPartTrack&, const StudioPartTrack&) = default;
};

struct StudioScoreTimelineProjection {
    std::vector<StudioPartTrack> tracks;  // one a part, in part order
    std::uint64_t revision = 0;
};

/// The track colour of a part: ten colours in turn, part 1 (and part 0) taking the first.
[[nodiscard]] std::uint32_t track_colour(ids::PartId part);

// ---- Page ----

struct PageAnchor {
    selection::ScoreAnchor anchor;
    std::uint64_t ordinal = 0;  // 1 for the first anchor of the list
    MusicalRange range;
    friend bool operator==(const PageAnchor&, const PageAnchor&) = default;
};

struct PageScoreProjection {
    std::vector<PageAnchor> anchors;
    std::uint64_t revision = 0;
};

// ---- Building ----

/// One event of the document with the ids of its owners.
struct EventRecord {
    const event::ScoreEvent* event = nullptr;
    ids::PartId part;
    ids::StaffId staff;
    ids::VoiceId voice;
};

/// Measure ids in ascending order with their ranges, all of the first meter's length and numbered from 1: the
/// grid assumes one meter for the whole score and does not look at where events lie.
using MeasureGrid = std::vector<std::pair<ids::MeasureId, MusicalRange>>;

[[nodiscard]] PlaybackProjection build_playback_projection(const document::ScoreDocument& document);
[[nodiscard]] StudioScoreTimelineProjection build_studio_score_timeline_projection(
    const document::ScoreDocument& document);
[[nodiscard]] PageScoreProjection build_page_score_projection(const document::ScoreDocument& document);

[[nodiscard]] MeasureGrid sorted_measure_ranges(const document::ScoreDocument& document);
/// Every event in document order: part, staff, voice, event.
[[nodiscard]] std::vector<EventRecord> event_records(std::span<const document::Part> parts);
[[nodiscard]] std::vector<StudioMeasure> studio_measures_for_staff(const document::Staff& staff,
                                                                   const MeasureGrid& grid);

/// The cover of every event's range; (0, 0) without events.
[[nodiscard]] MusicalRange score_range(const document::ScoreDocument& document);
[[nodiscard]] MusicalRange part_range(const document::Part& part);
[[nodiscard]] MusicalRange staff_range(const document::Staff& staff);
[[nodiscard]] MusicalRange voice_range(const document::Voice& voice);

}  // namespace quova_score::projection
