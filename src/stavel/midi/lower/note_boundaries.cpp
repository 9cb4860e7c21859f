/*
 * Unfolds a performance plan into lists of notes, controls, instrument lanes and metadata, with
 * times still exact ratios rather than ticks. Times taken from the plan go through its
 * scheduled_qstamp together with an order class for the kind of event. Notes and metadata are
 * sorted by time with fixed tie-breaks, while controls and lanes keep the plan's order. The end
 * time is the latest of the plan's own end and the times in the lists.
 */
#include "stavel/midi/lower/note_boundaries.h"

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

namespace stavel_midi::lower {

namespace {

using stavel_performance::plan::PerformancePlan;

/// An instrument with a drum key for its unpitched notes, or one whose notes go to the percussion channel.
bool plays_drums(const stavel_performance::NormalizedInstrument& instrument) {
    return instrument.unpitched_key.has_value() || instrument.wire.channel == kPercussionChannel;
}

std::vector<NoteBoundaryEvent> note_boundaries(const PerformancePlan& plan) {
    std::vector<NoteBoundaryEvent> out;
    // Exactly two events come from each note, so the vector doesn't regrow.
    out.reserve(plan.notes.size() * 2);
    for (const auto& note : plan.notes) {
        NoteBoundaryEvent release{.boundary = Boundary::Release,
                                  .velocity = note.release_velocity,
                                  .pitch = note.sounding_pitch,
                                  .source = note.source,
                                  .time = plan.scheduled_qstamp(note.end, EventOrderClass::NoteOff),
                                  .instrument = note.instrument,
                                  .note = note.id,
                                  .secondary_id = note.occurrence,
                                  .part = note.part,
                                  .bank = note.wire_address.bank,
                                  .port = note.wire_address.port,
                                  .channel = note.wire_address.channel,
                                  .program = note.wire_address.program};
        // The attack starts as a copy of the release, so both share pitch, note id and wire
        // address; only boundary, velocity and time differ.
        NoteBoundaryEvent attack = release;
        attack.boundary = Boundary::Attack;
        attack.velocity = note.velocity;
        attack.time = plan.scheduled_qstamp(note.start, EventOrderClass::NoteOn);
        out.push_back(release);
        out.push_back(attack);
    }
    // Events at one time are grouped by boundary kind before note id: if notes 1 and 2 are
    // released just when note 3 is attacked, the two releases stay together, 1 before 2. Full ties
    // keep plan order.
    std::ranges::stable_sort(out, [](const NoteBoundaryEvent& a, const NoteBoundaryEvent& b) {
        if (a.time != b.time) {
            return a.time < b.time;
        }
        if (a.boundary != b.boundary) {
            return a.boundary < b.boundary;
        }
        return a.note < b.note;
    });
    return out;
}

std::vector<ExactMetadataEvent> metadata_events(const PerformancePlan& plan) {
    std::vector<ExactMetadataEvent> out;
    const MetadataTrack conductor{};
    if (plan.title) {
        // Title and part names belong to no occurrence or source and sit at the default Ratio,
        // without going through scheduled_qstamp.
        out.push_back({meta::SequenceName{*plan.title}, conductor, std::nullopt, std::nullopt, Ratio{}});
    }
    for (std::size_t i = 0; i < plan.part_names.size(); ++i) {
        // Clamped, since a plain cast would wrap a larger index round to a low part number.
        const auto part =
            static_cast<std::uint32_t>(std::min<std::size_t>(i, std::numeric_limits<std::uint32_t>::max()));
        out.push_back(
            {meta::TrackName{plan.part_names[i]}, MetadataTrack{false, part}, std::nullopt, std::nullopt, Ratio{}});
    }
    for (const auto& point : plan.tempo_points) {
        out.push_back({meta::Tempo{point.tempo}, conductor, point.occurrence, point.source,
                       plan.scheduled_qstamp(point.qstamp, EventOrderClass::Marker)});
    }
    for (const auto& point : plan.meter_points) {
        out.push_back({meta::TimeSignature{point.time_signature}, conductor, point.occurrence, point.source,
                       plan.scheduled_qstamp(point.qstamp, EventOrderClass::Marker)});
    }
    // Key points of one source share the key value of the first.
    std::map<SourceId, std::shared_ptr<const stavel_model::music::KeySignature>> key_of_source;
    for (const auto& point : plan.key_points) {
        // try_emplace leaves an existing entry alone, so a second point of the same source gets
        // the first point's pointer and its own is not used.
        const auto& key = key_of_source.try_emplace(point.source, point.key_signature).first->second;
        out.push_back({meta::KeySignature{key}, MetadataTrack{false, point.part}, point.occurrence, point.source,
                       plan.scheduled_qstamp(point.qstamp, EventOrderClass::Marker)});
    }
    for (const auto& marker : plan.markers) {
        // Stays null for marker kinds other than rehearsal and expression, which then give no
        // event.
        const SharedText* text = nullptr;
        if (const auto* rehearsal = std::get_if<stavel_performance::plan::marker_kind::Rehearsal>(&marker.kind)) {
            text = &rehearsal->text;
        } else if (const auto* words = std::get_if<stavel_performance::plan::marker_kind::Expression>(&marker.kind)) {
            text = &words->text;
        }
        if (text != nullptr) {
            out.push_back({meta::Marker{*text}, conductor, marker.occurrence, marker.source,
                           plan.scheduled_qstamp(marker.qstamp, EventOrderClass::Marker)});
        }
    }
    // Simultaneous events are ordered by the position of their type in the payload variant, then
    // by track, occurrence and source, so reordering the variant's alternatives would reorder the
    // output. The sort is stable: full ties keep the order in which they were added above.
    std::ranges::stable_sort(out, [](const ExactMetadataEvent& a, const ExactMetadataEvent& b) {
        if (a.time != b.time) {
            return a.time < b.time;
        }
        if (a.payload.index() != b.payload.index()) {
            return a.payload.index() < b.payload.index();
        }
        if (a.track != b.track) {
            return a.track < b.track;
        }
        if (a.occurrence != b.occurrence) {
            return a.occurrence < b.occurrence;  // absent first
        }
        return a.source < b.source;  // absent first
    });
    return out;
}

}  // namespace

NormalizedMidiEvents lower_note_boundaries(const PerformancePlan& plan) {
    NormalizedMidiEvents out;
    std::vector<NoteBoundaryEvent> notes = note_boundaries(plan);

    std::vector<ExactControlEvent> controls;
    controls.reserve(plan.controls.size());
    for (std::size_t i = 0; i < plan.controls.size(); ++i) {
        const auto& control = plan.controls[i];
        // The index records the control's place in the plan, and the time is scheduled under the
        // control's own order class.
        controls.push_back(
            {control, static_cast<std::uint32_t>(i), plan.scheduled_qstamp(control.qstamp, control.order_class)});
    }

    std::vector<ExactInstrumentLane> lanes;
    lanes.reserve(plan.instruments.size());
    for (const auto& instrument : plan.instruments) {
        lanes.push_back({instrument.id(), instrument.part_index, instrument.wire, plays_drums(instrument)});
    }

    std::vector<ExactMetadataEvent> metadata = metadata_events(plan);

    // The last occurrence closes the plan; a plan without occurrences starts from the default
    // Ratio.
    const Ratio plan_end = plan.occurrences.empty() ? Ratio{} : plan.occurrences[plan.occurrences.size() - 1].end;
    Ratio end = plan.scheduled_qstamp(plan_end, EventOrderClass::Marker);
    // Events may lie past the plan's end, and the end must cover them: with a plan end of 16 and a
    // last release at 33/2, it becomes 33/2.
    for (const auto& n : notes) {
        end = std::max(end, n.time);
    }
    for (const auto& c : controls) {
        end = std::max(end, c.time);
    }
    for (const auto& m : metadata) {
        end = std::max(end, m.time);
    }

    // The vectors are moved from here on, so the loops that look for the end have to run first.
    out.notes = SharedList<NoteBoundaryEvent>(std::move(notes));
    out.controls = SharedList<ExactControlEvent>(std::move(controls));
    out.lanes = SharedList<ExactInstrumentLane>(std::move(lanes));
    out.metadata = SharedList<ExactMetadataEvent>(std::move(metadata));
    out.revision = plan.revision;
    out.plan = plan.id;
    out.end_time = end;
    return out;
}

}  // namespace stavel_midi::lower
