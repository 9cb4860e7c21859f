#include "orvik/musicxml/write/engrave/plan.h"

#include <algorithm>
#include <optional>
#include <variant>

#include "base/number_text.h"
#include "base/unicode.h"
#include "orvik/musicxml/write/engrave/beam.h"
#include "orvik/musicxml/write/engrave/stem.h"
#include "orvik/musicxml/write/notes.h"

namespace orvik_core::musicxml::note {

std::optional<std::pair<std::uint32_t, std::uint32_t>> meter_grid(const std::optional<model::MeterModel>& meter) {
    if (!meter || meter->free) {
        return std::nullopt;
    }
    const std::string_view text = base::trim(meter->text);
    if (text == "C|") {
        return std::pair{2U, 2U};
    }
    if (text == "C") {
        return std::pair{4U, 4U};
    }
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    const auto beats = base::parse_integer<std::uint32_t>(base::trim(text.substr(0, slash)));
    const auto beat_type = base::parse_integer<std::uint32_t>(base::trim(text.substr(slash + 1)));
    if (!beats || !beat_type) {
        return std::nullopt;
    }
    return std::pair{*beats, *beat_type};
}

namespace {

/// The distances with the clef's middle line already known: a lane works it out once for all its notes.
std::vector<std::int32_t> distances_to(const SequenceEvent& event, std::int32_t middle) {
    std::vector<std::int32_t> distances;
    const auto distance = [middle](char32_t step, std::int8_t octave) {
        return middle - engrave::stem::diatonic_number(step, octave);
    };
    if (const model::TimedEvent* timed = event.timed()) {
        if (const auto* note = std::get_if<model::NoteEvent>(&timed->kind)) {
            distances.push_back(distance(note->letter, note->octave));
        } else if (const auto* chord = std::get_if<model::ChordEvent>(&timed->kind)) {
            for (const model::ChordMemberEvent& member : chord->members) {
                distances.push_back(distance(member.letter, member.octave));
            }
        }
    } else if (const auto* note = std::get_if<model::TimelineNote>(&event.overlay()->kind)) {
        distances.push_back(distance(note->letter, note->octave));
    }
    return distances;
}

}  // namespace

std::vector<std::int32_t> event_distances(const SequenceEvent& event, std::optional<std::string_view> clef) {
    return distances_to(event, engrave::stem::middle_line(clef));
}

}  // namespace orvik_core::musicxml::note

namespace orvik_core::musicxml::engrave {

namespace {

/// 1920 ticks to the whole note.
std::int64_t ticks(model::Fraction f) {
    return static_cast<std::int64_t>(std::uint64_t{f.numerator} * 1920 / std::max<std::uint32_t>(f.denominator, 1));
}

struct Input {
    std::size_t event = 0;
    bool has_stem = false;
    std::vector<std::int32_t> distances;
};

Stem stem_from_distances(std::span<const std::int32_t> distances) {
    const std::int32_t highest = *std::max_element(distances.begin(), distances.end());
    const std::int32_t lowest = *std::min_element(distances.begin(), distances.end());
    const std::int32_t below = std::max(highest, 0);
    const std::int32_t above = std::max(-lowest, 0);
    if (below != above) {
        return below > above ? Stem::Up : Stem::Down;
    }
    const auto positive = std::count_if(distances.begin(), distances.end(), [](std::int32_t d) { return d > 0; });
    const auto negative = std::count_if(distances.begin(), distances.end(), [](std::int32_t d) { return d < 0; });
    // A lone note on the middle line takes a stem down.
    return positive > negative ? Stem::Up : Stem::Down;
}

/// What the plan reads of a lane: each note, chord or rest (a chord's continuing notes aside) as the beam
/// planner takes it, and beside it its event, whether it has a stem and its heads' distances to the middle line.
struct LaneInputs {
    std::vector<beam::BeamInput> beams;
    std::vector<Input> facts;
};

/// A measured tremolo's carrier gives its note a ratio of its own.
bool measured_tremolo(const model::EventAttachments& attachments) {
    return std::any_of(attachments.decorations.begin(), attachments.decorations.end(),
                       [](const model::DecorationAttachment& decoration) {
                           return notation::tremolo_time_modification(decoration.name).has_value();
                       });
}

LaneInputs lane_inputs(const MeasureSequence& sequence, std::int32_t middle) {
    LaneInputs lane;
    for (std::size_t i = 0; i < sequence.events.size(); ++i) {
        const SequenceEvent& event = sequence.events[i];
        if (!(event.is_note() || event.is_chord() || event.is_rest()) || (event.is_note() && event.continues_chord())) {
            continue;
        }
        const std::vector<model::TupletAttachment>& tuplets = event.attachments().tuplets;
        const TimeModification modification = TimeModification::composite(tuplets);
        note::NoteSpelling spelling = note::note_spelling(
            event.duration().numerator, event.duration().denominator,
            modification.is_some() ? std::optional(std::pair{modification.actual, modification.normal}) : std::nullopt);
        // A length written as tied notes stems as its first note and takes no beam. Only the voice's own notes,
        // chords and rests are so written, and none that a measured tremolo measures.
        bool tied = false;
        if (!modification.is_some() && event.timed() != nullptr && !measured_tremolo(event.attachments())) {
            if (const auto values = note::tied_values(event.duration()); !values.empty()) {
                spelling = note::note_spelling(values.front().numerator, values.front().denominator, std::nullopt);
                tied = true;
            }
        }
        beam::BeamInput input;
        for (const model::TupletAttachment& tuplet : tuplets) {
            input.tuplet = std::max(input.tuplet.value_or(0), tuplet.id);
        }
        input.start = ticks(event.start());
        input.duration = ticks(event.duration());
        input.is_rest = event.is_rest();
        input.beam_count = tied ? 0 : beam::beam_count(spelling.type_name);
        input.joined = event.written_joined();
        lane.beams.push_back(input);
        lane.facts.push_back(Input{i, !input.is_rest && stem::note_type_has_stem(spelling.type_name),
                                   note::distances_to(event, middle)});
    }
    return lane;
}

/// Voices sharing a staff take their stems by their place, the upper voice up; otherwise a note's stem, or a beam
/// group's, goes the way its heads ask.
void plan_stems(EngravePlan& result, const MeasureSequence& sequence, const LaneInputs& lane, const beam::Plan& beams) {
    const std::vector<Input>& facts = lane.facts;
    std::vector<const std::vector<std::size_t>*> group_of(lane.beams.size(), nullptr);
    for (const auto& group : beams.groups) {
        for (const std::size_t k : group) {
            group_of[k] = &group;
        }
    }
    for (std::size_t k = 0; k < lane.beams.size(); ++k) {
        if (!facts[k].has_stem || facts[k].distances.empty()) {
            continue;
        }
        Stem stem = Stem::Down;
        if (sequence.shares_staff) {
            stem = sequence.staff_position % 2 == 0 ? Stem::Up : Stem::Down;
        } else {
            std::vector<std::int32_t> distances;
            if (group_of[k] != nullptr) {
                for (const std::size_t member : *group_of[k]) {
                    distances.insert(distances.end(), facts[member].distances.begin(), facts[member].distances.end());
                }
            }
            stem = stem_from_distances(distances.empty() ? std::span<const std::int32_t>(facts[k].distances)
                                                         : std::span<const std::int32_t>(distances));
        }
        result.per_event_[facts[k].event].stem = stem;
    }
}

/// Each tuplet of the lane, in id order, with whether it needs a bracket.
void plan_tuplet_brackets(EngravePlan& result, const LaneInputs& lane, const beam::Plan& beams) {
    std::vector<std::uint32_t> tuplets;
    for (const beam::BeamInput& input : lane.beams) {
        if (input.tuplet) {
            tuplets.push_back(*input.tuplet);
        }
    }
    std::sort(tuplets.begin(), tuplets.end());
    tuplets.erase(std::unique(tuplets.begin(), tuplets.end()), tuplets.end());
    for (const std::uint32_t tuplet : tuplets) {
        std::vector<std::size_t> members;
        for (std::size_t k = 0; k < lane.beams.size(); ++k) {
            if (lane.beams[k].tuplet == tuplet) {
                members.push_back(k);
            }
        }
        // A tuplet that is exactly one beam needs no bracket: the beam shows the group.
        const bool beamed = std::find(beams.groups.begin(), beams.groups.end(), members) != beams.groups.end();
        result.brackets.emplace_back(tuplet, !beamed);
    }
}

/// An upper voice's rests sit four steps above the middle line, a lower voice's four steps below it.
void plan_rest_positions(EngravePlan& result, const MeasureSequence& sequence, const LaneInputs& lane,
                         std::int32_t middle) {
    static constexpr char steps[] = {'C', 'D', 'E', 'F', 'G', 'A', 'B'};
    constexpr std::int32_t kRestOffsetSteps = 4;
    constexpr std::uint8_t kStepsPerOctave = 7;
    const auto position = static_cast<std::uint8_t>(sequence.staff_position % 2 == 0 ? middle + kRestOffsetSteps
                                                                                     : middle - kRestOffsetSteps);
    for (std::size_t k = 0; k < lane.beams.size(); ++k) {
        if (lane.beams[k].is_rest) {
            result.per_event_[lane.facts[k].event].rest_position = RestPosition{
                steps[position % kStepsPerOctave], static_cast<std::int8_t>(position / kStepsPerOctave - 1)};
        }
    }
}

/// The meter the lane's notes stand under: one the lane itself sets before its first note, chord or rest (a tune
/// whose M: line follows its K: line sets its meter so, in its first measure), or else the meter in force.
std::optional<model::MeterModel> lane_meter(const MusicXmlWriter& writer, const MeasureSequence& sequence) {
    for (const SequenceEvent& event : sequence.events) {
        if (event.is_time_bearing()) {
            break;
        }
        if (const model::TimedEvent* timed = event.timed()) {
            if (const auto* meter = std::get_if<model::MeterModel>(&timed->kind)) {
                return *meter;
            }
        }
    }
    return writer.current_meter;
}

}  // namespace

EngravePlan build_engrave_plan(const MusicXmlWriter& writer, const MeasureSequence& sequence) {
    EngravePlan result;
    const WriterOptions& options = writer.options;
    if (!options.any()) {
        return result;
    }
    result.per_event_.resize(sequence.events.size());
    const std::int32_t middle = stem::middle_line(sequence.clef);
    LaneInputs lane = lane_inputs(sequence, middle);
    beam::Plan beams;
    if (const auto grid = note::meter_grid(lane_meter(writer, sequence))) {
        beams = beam::plan(lane.beams, grid->first, grid->second,
                           sequence.beams_as_written ? beam::Grouping::AsWritten : beam::Grouping::ByMeter);
        if (options.emit_beams) {
            for (std::size_t k = 0; k < lane.beams.size(); ++k) {
                result.per_event_[lane.facts[k].event].beams = std::move(beams.segments[k]);
            }
        }
    }
    if (options.emit_stems || options.emit_slur_placement || options.emit_tie_orientation) {
        plan_stems(result, sequence, lane, beams);
    }
    if (options.emit_tuplet_brackets) {
        plan_tuplet_brackets(result, lane, beams);
    }
    if (options.emit_rest_positions && sequence.shares_staff) {
        plan_rest_positions(result, sequence, lane, middle);
    }
    return result;
}

}  // namespace orvik_core::musicxml::engrave
