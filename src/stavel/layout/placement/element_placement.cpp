/*
 * Walks the score part by part and measure by measure and gathers all placed elements, sources,
 * lanes and collisions in one output. place_elements builds the tables shared by all parts, then
 * runs one PartPlacement for each. Within a measure, the marks pass receives a callback that
 * places notes, and the clef, key and time changes follow. Words and tempo records pile up across
 * the parts, so the passes that use them run after the last part. The accidentals may be prepared
 * beforehand with prepare_part_accidentals and handed in; otherwise they are prepared here.
 */
#include "stavel/layout/placement/element_placement.h"

#include <algorithm>
#include <map>
#include <utility>

#include "base/invariant.h"
#include "stavel/layout/attributes/rhythmic_display.h"
#include "stavel/layout/chords/measure_accidentals.h"
#include "stavel/layout/placement/beam_directions.h"
#include "stavel/layout/placement/change_groups.h"
#include "stavel/layout/placement/marks.h"
#include "stavel/layout/placement/note_events.h"
#include "stavel/layout/placement/note_requests.h"
#include "stavel/layout/prepare/staff_profiles.h"

namespace stavel_layout::placed {

namespace {

namespace score = stavel_model::score;
using stavel_model::ratio::Ratio;

// An event before the measure's start is treated as standing at the start.
Ratio clamped(const Ratio& offset) {
    return offset <= Ratio(0, 1) ? Ratio(0, 1) : offset;
}

// Staff 0 is read as staff 1 and a number past the part's last staff as the last: staff 3 of 2
// gives min(3, 2) - 1 = 1.
std::uint8_t staff_within(const score::Part& part, std::uint8_t staff_number) {
    const std::uint8_t staves = std::max<std::uint8_t>(part.staves, 1);
    const std::uint8_t from_one = std::max<std::uint8_t>(staff_number, 1);
    return static_cast<std::uint8_t>(std::min<int>(from_one, staves) - 1);
}

// Notes of a staff shown as beat repeats, or hidden under a multimeasure rest or measure repeat, are not placed.
bool shows_notes(const attributes::RhythmicDisplay& display) {
    return !std::holds_alternative<attributes::rhythmic::Suppressed>(display) &&
           !std::holds_alternative<attributes::rhythmic::BeatRepeat>(display);
}

// The walk of one part.
class PartPlacement {
  public:
    PartPlacement(const ElementPlacementInput& input, const PartAccidentals& accidentals, PlacedElements& output,
                  MarkOutput& marks, const attributes::RhythmicDisplays& displays,
                  const prepare::StaffProfiles& profiles, std::size_t part)
        : input_(input),
          accidentals_table_(accidentals),
          output_(output),
          marks_(marks),
          displays_(displays),
          profiles_(profiles),
          part_(part),
          score_part_(input.score.parts[part]),
          context_{part, score_part_, input.measures, profiles, input.style, input.metrics},
          part_marks_(begin_part_marks(context_)) {}

    void place() {
        // Notes need both a score measure and a layout measure, so the shorter list decides. The
        // frame below still covers the whole layout.
        const std::size_t count = std::min(score_part_.measures.size(), input_.measures.size());
        for (std::size_t m = 0; m < count; ++m) {
            place_measure(m);
        }
        place_part_frame(output_.elements, output_.lanes[part_], part_, score_part_, input_.measures, input_.style,
                         input_.metrics);
    }

  private:
    void place_measure(std::size_t m) {
        const score::Measure& measure = score_part_.measures[m];
        // The beam directions and accidentals are members that the note callback reads, so both
        // must be replaced before place_measure_marks runs; otherwise notes would use those of the
        // previous measure.
        beam_directions_ = beam_stem_directions(measure, part_, m, input_.attributes);
        accidentals_ = accidentals_of(m);
        if (accidentals_ != nullptr) {
            std::vector<Ratio> onsets;
            for (const Segment& segment : input_.measures[m].segments) {
                onsets.push_back(segment.time);
            }
            // Collisions are asked for at the onsets of the layout's segments, and those of all
            // parts are appended to one list.
            const auto records = accidentals_->collisions(onsets);
            output_.collisions.insert(output_.collisions.end(), records.begin(), records.end());
        }
        place_measure_marks(marks_, part_marks_, context_, m,
                            [&](const score::Event& event, std::size_t index, std::size_t position) {
                                place_notes(m, event, index, position);
                            });
        // Without grid shapes for the measure an empty span is passed, and changes are then
        // aligned to the column itself instead of to note ink. The binary search needs
        // changes_drawn_by_opening in ascending order.
        const ChangeGroupContext changes{part_,
                                         m,
                                         score_part_,
                                         input_.measures,
                                         input_.attributes,
                                         profiles_,
                                         input_.style,
                                         input_.metrics,
                                         m < input_.prepared.grid_shapes.size()
                                             ? std::span(input_.prepared.grid_shapes[m])
                                             : std::span<const spacing::PreparedGridShape>(),
                                         std::ranges::binary_search(input_.changes_drawn_by_opening, m)};
        place_change_groups(output_.elements, collect_change_groups(changes), changes);
    }

    // Returns null for a measure whose entry is empty. Otherwise the pointer leads into the table,
    // which must outlive the walk.
    const chords::PreparedMeasureAccidentals* accidentals_of(std::size_t m) const {
        base::invariant(part_ < accidentals_table_.size() && m < accidentals_table_[part_].size(),
                        "the prepared accidentals hold every measure placed");
        const auto& accidentals = accidentals_table_[part_][m];
        return accidentals ? &*accidentals : nullptr;
    }

    // Where the notes of an event stand: at their time, or for graces that end the note before, at that note's.
    Ratio onset_of(std::size_t m, const score::Event& event, std::size_t index) const {
        // The key uses the event's index within its measure, so the index must be counted here as
        // it was when after_grace_positions was filled.
        const auto& after = input_.prepared.after_grace_positions;
        const auto found = after.find({part_, m, index});
        return found != after.end() ? found->second : clamped(event.offset);
    }

    void place_notes(std::size_t m, const score::Event& event, std::size_t index, std::size_t position) {
        // Visibility is judged at the event's own time. The moved position of graces is looked up
        // later, in place.
        const Ratio onset = clamped(event.offset);
        if (!shows_notes(displays_.rhythmic_display(part_, m, event.staff, onset))) {
            return;
        }
        if (const auto* note = std::get_if<score::Note>(&event.kind)) {
            // The list must be sorted by EventPlace for this search to find its entries.
            if (std::ranges::binary_search(input_.rests_left_out, EventPlace{part_, m, index})) {
                return;
            }
            // A note that is not printed gets no head, yet its lyrics are still placed.
            if (!is_printed(*note)) {
                place_unprinted_note_lyrics(output_of_notes(), note_context(m, event.staff), *note, onset);
                return;
            }
            const score::Note* notes[] = {note};
            const std::uint64_t members[] = {0};
            // A measure without a known duration passes 0 to the whole-measure rest test.
            const Ratio duration = m < input_.measure_durations.size() ? input_.measure_durations[m] : Ratio(0, 1);
            place(m, event, index, position, notes, members, event.staff, event.voice, score::is_grace(note->kind),
                  is_whole_measure_rest(score_part_.measures[m], event, *note, duration));
            return;
        }
        // Whatever is not a note must be a chord here; std::get throws for any other kind of
        // event.
        const auto& chord = std::get<score::event::Chord>(event.kind);
        // Members can lie on other staves than the event, so each one's own staff must show notes
        // before its lyrics are placed.
        for (const auto& member : chord.members) {
            if (!is_printed(member.note) && shows_notes(displays_.rhythmic_display(part_, m, member.staff, onset))) {
                place_unprinted_note_lyrics(output_of_notes(), note_context(m, member.staff), member.note, onset);
            }
        }
        // A chord spread over staves or voices becomes one note event per pair: members 0 and 1 on
        // staff 1 and member 2 on staff 2 lead to two calls, with {0, 1} and {2}. The loop checks
        // each staff again because the test at the top covered only the event's own.
        for (const auto& [key, group] : printed_chord_groups(chord)) {
            const auto [staff_number, voice] = key;
            if (!shows_notes(displays_.rhythmic_display(part_, m, staff_number, onset))) {
                continue;
            }
            std::vector<const score::Note*> notes;
            // Runs parallel to notes and keeps each note's number within the full chord, which a
            // position within the group would lose.
            std::vector<std::uint64_t> members;
            for (const auto& [member, note] : group) {
                notes.push_back(note);
                members.push_back(member);
            }
            place(m, event, index, position, notes, members, staff_number, voice, score::is_grace(notes.front()->kind),
                  false);
        }
    }

    void place(std::size_t m, const score::Event& event, std::size_t index, std::size_t position,
               std::span<const score::Note* const> notes, std::span<const std::uint64_t> members,
               std::uint8_t staff_number, std::uint8_t voice, bool grace, bool whole_measure_rest) {
        // The stem request and the note event must use the same onset, including the moved one of
        // graces after a note.
        const Ratio onset = onset_of(m, event, index);
        const std::uint8_t staff = staff_within(score_part_, staff_number);
        const auto stem = stem_request(input_.prepared.stem_directions, beam_directions_,
                                       {part_, m, staff, staff_number, voice, onset, grace});
        place_note_event(output_of_notes(), note_context(m, staff_number),
                         {notes, members, onset, staff_number, voice, position, index, stem, whole_measure_rest});
    }

    // open_ is not reset between measures, so a span opened in one measure can be closed in a
    // later one of the same part.
    NotePlacementOutput output_of_notes() { return {output_.elements, output_.sources, output_.lanes[part_], open_}; }

    // Carries the accidentals of the measure being placed, so it is valid only after place_measure
    // has set them for m.
    NotePlacementContext note_context(std::size_t m, std::uint8_t staff_number) const {
        return {part_,
                staff_within(score_part_, staff_number),
                m,
                input_.measures[m],
                input_.attributes,
                accidentals_,
                part_marks_.below_line,
                input_.style,
                input_.metrics};
    }

    const ElementPlacementInput& input_;
    const PartAccidentals& accidentals_table_;
    PlacedElements& output_;
    MarkOutput& marks_;
    const attributes::RhythmicDisplays& displays_;
    const prepare::StaffProfiles& profiles_;
    std::size_t part_;
    // Members are initialised in declaration order: context_ reads score_part_, and part_marks_
    // reads context_, so these must stay in this sequence.
    const score::Part& score_part_;
    MarkContext context_;
    PartMarks part_marks_;
    OpenNoteSpans open_;
    BeamStemDirections beam_directions_;
    const chords::PreparedMeasureAccidentals* accidentals_ = nullptr;
};

}  // namespace

// The outer index is the part and the inner one the measure. Every measure of the score gets an
// entry, even an empty one, so that indexes match those of the score.
PartAccidentals prepare_part_accidentals(const AccidentalPreparationInput& input) {
    PartAccidentals accidentals(input.score.parts.size());
    for (std::size_t p = 0; p < input.score.parts.size(); ++p) {
        const score::Part& part = input.score.parts[p];
        accidentals[p].reserve(part.measures.size());
        for (std::size_t m = 0; m < part.measures.size(); ++m) {
            accidentals[p].push_back(chords::prepare_measure_accidentals(
                part.measures[m],
                {p, m, std::max<std::uint8_t>(part.staves, 1), input.attributes, input.prepared.stem_directions,
                 input.style, input.metrics, input.clearances, &input.prepared.after_grace_positions}));
        }
    }
    return accidentals;
}

PlacedElements place_elements(const ElementPlacementInput& input) {
    PlacedElements output;
    // The lanes must exist before the walk, since each PartPlacement refers to its own by part
    // index.
    output.lanes.resize(input.score.parts.size());
    std::vector<WordsRecord> words;
    std::vector<TempoRecord> tempos;
    MarkOutput marks{output.elements, output.sources, output.lanes, words, tempos};
    const auto displays = attributes::RhythmicDisplays::build(input.score);
    const auto profiles = prepare::StaffProfiles::build(input.score);
    // Declared outside the branch so that the reference taken below stays valid until the end of
    // the function.
    PartAccidentals own;
    if (input.accidentals == nullptr) {
        own = prepare_part_accidentals({input.score, input.attributes, input.prepared, input.style, input.metrics});
    }
    const PartAccidentals& accidentals = input.accidentals != nullptr ? *input.accidentals : own;
    for (std::size_t p = 0; p < input.score.parts.size(); ++p) {
        // A fresh object for each part means that open spans and part marks do not carry over into
        // the next.
        PartPlacement(input, accidentals, output, marks, displays, profiles, p).place();
    }
    // Needs the word records of all parts, so it cannot run inside the loop; the tempo marks below
    // wait for the same reason.
    remove_duplicated_words(output.elements, output.sources, words, input.prepared.word_owners);
    place_tempo_marks(output.elements, output.lanes, tempos, input.measures);
    place_rests_among_voices(output.elements, input.measures, input.style, input.metrics);
    return output;
}

}  // namespace stavel_layout::placed
