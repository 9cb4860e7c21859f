// The completion of a read score for ABC, in its fixed order: key texts, the score tempo as an event, then for
// every voice its key text, tuplet ids, grace slurs, the marks of tempo and rehearsal marks, the gaps, the
// structural events of each measure and the accidentals.
#include "orvik/musicxml/read/complete.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "base/utf8.h"
#include "orvik/lower/voice/state.h"
#include "orvik/musicxml/read/measure_walk.h"

namespace orvik_core::musicxml::read {

namespace {

using model::Fraction;
using model::TimedEvent;

// Rests count as sounding because they take up time like notes do: they move the cursor in
// fill_gaps, end a pending tie and can receive marks. The invisible rests made here fall under the
// same rule.
bool is_sounding(const TimedEvent& event) {
    return std::holds_alternative<model::NoteEvent>(event.kind) ||
           std::holds_alternative<model::ChordEvent>(event.kind) ||
           std::holds_alternative<model::RestEvent>(event.kind);
}

// These three kinds describe the edge of a measure, not a beat inside it, so fill_gaps passes them
// through without reading their start.
bool is_structural(const TimedEvent& event) {
    return std::holds_alternative<model::MeasureBarline>(event.kind) ||
           std::holds_alternative<model::EndingEvent>(event.kind) ||
           std::holds_alternative<model::EndingCloseEvent>(event.kind);
}

// Covers just the three lists that prepend_attachments moves. An event that carries nothing but
// slurs, ties or tuplets counts as having no marks.
bool has_marks(const model::EventAttachments& attachments) {
    return !attachments.chord_symbols.empty() || !attachments.annotations.empty() || !attachments.decorations.empty();
}

// Start is beat zero whatever the event is, even for a barline that closes the measure. Where such
// an event stands is told by its place in the voice's list, so that order has to be kept.
TimedEvent structural_event(model::TimedEventKind kind, model::MeasureId measure) {
    return TimedEvent{.kind = std::move(kind), .measure = measure, .start = {0, 1}, .duration = {0, 1}};
}

TimedEvent invisible_rest(model::MeasureId measure, Fraction start, Fraction duration) {
    return TimedEvent{
        .kind = model::RestEvent{.invisible = true}, .measure = measure, .start = start, .duration = duration};
}

/// The tonic and mode of a key as K: writes them: the major key of its fifths, or, when it names a mode, the
/// tonic of that mode on the same signature ("Dm" for one flat and minor, "Ador" for none and dorian). A signature
/// of more than seven sharps or flats is written with seven, as the notes' accidentals are reckoned against it.
std::string key_tonic_for_abc(const model::KeySignatureModel& key) {
    const int fifths = std::clamp<int>(key.fifths, -7, 7);
    // Tonics along the circle of fifths, C at index 8; a mode's tonic lies a fixed number of fifths from the
    // major tonic of its signature.
    static constexpr std::array<std::string_view, 21> tonics{"Fb", "Cb", "Gb", "Db", "Ab", "Eb", "Bb",
                                                             "F",  "C",  "G",  "D",  "A",  "E",  "B",
                                                             "F#", "C#", "G#", "D#", "A#", "E#", "B#"};
    // The offsets run from -1 (lydian) to 5 (locrian). With fifths held to -7..7 and C at index 8,
    // the sum stays within 0..20, which is exactly the tonics table; a new mode with an offset
    // outside that range would need more tonics.
    struct ModeForm {
        model::KeyModeModel mode;
        int fifths_from_major;
        std::string_view suffix;
    };
    static constexpr std::array<ModeForm, 9> forms{{
        {model::KeyModeModel::Major, 0, ""},
        {model::KeyModeModel::Ionian, 0, "ion"},
        {model::KeyModeModel::Minor, 3, "m"},
        {model::KeyModeModel::Aeolian, 3, "aeo"},
        {model::KeyModeModel::Dorian, 2, "dor"},
        {model::KeyModeModel::Phrygian, 4, "phr"},
        {model::KeyModeModel::Lydian, -1, "lyd"},
        {model::KeyModeModel::Mixolydian, 1, "mix"},
        {model::KeyModeModel::Locrian, 5, "loc"},
    }};
    // A key that names no mode is written as plain major, with an empty suffix.
    ModeForm form = forms.front();
    if (key.mode) {
        // The found entry is dereferenced directly, so a mode that a key can carry needs its row
        // in the table above.
        form = *std::ranges::find(forms, *key.mode, &ModeForm::mode);
    }
    // One flat and minor gives -1 + 8 + 3 = 10, "D", and with the suffix "Dm". Dorian with one
    // sharp gives 1 + 8 + 2 = 11, "Ador"; with an empty signature it gives 10, "Ddor".
    std::string text(tonics[static_cast<std::size_t>(fifths + 8 + form.fifths_from_major)]);
    text += form.suffix;
    return text;
}

// Strictly after: equal positions give false, which keeps fill_gaps from inserting rests of zero
// length.
bool later(Fraction a, Fraction b) {
    return (a <=> b) > 0;
}

// A text that is already there is kept; just an empty one is derived from the signature.
void complete_key_text(std::optional<model::KeySignatureModel>& key) {
    if (key && key->text.empty()) {
        key->text = key_display_for_abc(*key);
    }
}

void move_score_tempo_to_first_voice(model::Score& score) {
    std::optional<model::TempoModel>& tempo = score.metadata.tempo;
    // A tempo stays in the metadata unless it has a beat and is marked sound_only, and there is a
    // first voice in the first part to take it.
    if (!tempo || !tempo->beat || !tempo->sound_only || score.parts.empty() || score.parts.front().voices.empty()) {
        return;
    }
    model::Voice& voice = score.parts.front().voices.front();
    model::MeasureId measure;
    // The event needs a measure to belong to, since the later steps group events by measure index.
    // The measure list is asked first, then the first event; a voice with neither leaves the tempo
    // where it was.
    if (!voice.measures.empty()) {
        measure = voice.measures.front().measure;
    } else if (!voice.events.empty()) {
        measure = voice.events.front().measure;
    } else {
        return;
    }
    voice.events.insert(voice.events.begin(), structural_event(std::move(*tempo), measure));
    // Moving out of the optional leaves it engaged with a moved-from value, so it has to be
    // emptied, or the score would still claim a tempo of its own.
    tempo.reset();
}

/// MusicXML numbers tuplets anew in every measure; ABC needs one id per tuplet across the voice.
void renumber_tuplets(model::Voice& voice) {
    // Maps the measure index and the id read there to the id for the voice. Id 1 in measure 0 and
    // id 1 in measure 1 become 1 and 2, while the notes of one tuplet look up the same pair and
    // share the result.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> ids;
    std::uint32_t next = 1;
    const auto renumber = [&](std::uint32_t measure, std::vector<model::TupletAttachment>& tuplets) {
        for (model::TupletAttachment& tuplet : tuplets) {
            // emplace leaves an existing entry alone, so `next` is used up just when the pair is
            // new.
            const auto [at, inserted] = ids.emplace(std::pair{measure, tuplet.id}, next);
            // The counter stops at the limit instead of wrapping round to ids already given out;
            // tuplets beyond that point share the last id.
            if (inserted && next != Fraction::saturated) {
                ++next;
            }
            tuplet.id = at->second;
        }
    };
    for (TimedEvent& event : voice.events) {
        renumber(event.measure.index, event.attachments.tuplets);
        // Chord members hold tuplet lists of their own. They go through the same map, so a member
        // and its chord that name the same tuplet end up with the same id.
        if (auto* chord = std::get_if<model::ChordEvent>(&event.kind)) {
            for (model::ChordMemberEvent& member : chord->members) {
                renumber(event.measure.index, member.attachments.tuplets);
            }
        }
    }
}

// Works in two passes, because whether a slur start stays on its grace note depends on a stop that
// may come on a later note of the group. The first pass collects the ids, the second sorts the
// slurs.
void reproject_one_grace_group_slurs(model::GraceGroupAttachment& group) {
    std::vector<std::uint32_t> stops;
    std::vector<std::uint32_t> starts;
    for (const model::GraceEvent& event : group.events) {
        for (const model::SlurAttachment& slur : event.slurs) {
            (slur.role == model::SlurRole::Stop ? stops : starts).push_back(slur.id);
        }
    }
    const auto contains = [](const std::vector<std::uint32_t>& ids, std::uint32_t id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    bool closes_inside = false;
    for (model::GraceEvent& event : group.events) {
        std::vector<model::SlurAttachment> kept;
        for (model::SlurAttachment& slur : event.slurs) {
            // With starts 1 and 2 and a stop 1 in the group, slur 1 stays on its notes and slur 2
            // moves to the group. The `continue` keeps the moved slur from being written twice.
            if (slur.role == model::SlurRole::Start && !contains(stops, slur.id)) {
                // A slur from a grace note to the main note opens on the whole group.
                group.slurs.push_back(slur);
                continue;
            }
            // Becomes true when a stop finds its start in the same group. A stop whose start lies
            // elsewhere stays on its note but does not count as closing inside.
            closes_inside = closes_inside || (slur.role == model::SlurRole::Stop && contains(starts, slur.id));
            kept.push_back(slur);
        }
        event.slurs = std::move(kept);
    }
    // The ABC writer closes a grace slur inside the braces when the slur lies before the group's end.
    if (closes_inside && group.span.end == 0) {
        group.span = {0, 1};
    }
}

void reproject_grace_group_slurs(model::Voice& voice) {
    for (TimedEvent& event : voice.events) {
        for (model::GraceGroupAttachment& group : event.attachments.grace_groups) {
            reproject_one_grace_group_slurs(group);
        }
        // Grace notes after the main note are kept apart in the carrier, which may be absent; they
        // follow the same slur rule.
        if (model::CarrierAttachments* facts = event.attachments.carrier.if_set()) {
            for (model::GraceGroupAttachment& group : facts->after_grace_groups) {
                reproject_one_grace_group_slurs(group);
            }
        }
    }
}

/// Marks on a tempo or rehearsal mark move to the first note, chord or rest after it in the same measure.
void reproject_zero_duration_prefixes_for_abc(model::Voice& voice) {
    std::vector<TimedEvent>& events = voice.events;
    std::vector<std::optional<std::size_t>> next_sounding(events.size());
    std::optional<std::size_t> next;
    // Runs backwards so that one pass finds the following sounding event for each position. The
    // entry is stored before the event itself becomes `next`, so an event is not its own target.
    for (std::size_t i = events.size(); i-- > 0;) {
        // Crossing into another measure forgets the target, as marks may not leave their measure.
        if (i + 1 < events.size() && events[i + 1].measure.index != events[i].measure.index) {
            next.reset();
        }
        next_sounding[i] = next;
        if (is_sounding(events[i])) {
            next = i;
        }
    }
    // Marks are gathered per target first and put in front in one go. If a tempo and then a
    // rehearsal mark point at the same note, their marks keep that order; prepending them one at a
    // time would turn it round.
    std::vector<model::EventAttachments> prefixes(events.size());
    for (std::size_t k = 0; k < events.size(); ++k) {
        TimedEvent& event = events[k];
        const bool mark_holder = std::holds_alternative<model::TempoModel>(event.kind) ||
                                 std::holds_alternative<model::PartLabelEvent>(event.kind);
        // With no sounding event left in the measure, the marks stay where they are.
        if (!mark_holder || !has_marks(event.attachments) || !next_sounding[k]) {
            continue;
        }
        model::EventAttachments& prefix = prefixes[*next_sounding[k]];
        model::EventAttachments& own = event.attachments;
        const auto move_all = [](auto& target, auto& source) {
            target.insert(target.end(), std::make_move_iterator(source.begin()), std::make_move_iterator(source.end()));
            // The elements have been moved from but still sit in the list; without the clear, the
            // tempo or label would keep hollow marks.
            source.clear();
        };
        move_all(prefix.chord_symbols, own.chord_symbols);
        move_all(prefix.annotations, own.annotations);
        move_all(prefix.decorations, own.decorations);
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (!prefixes[i].empty()) {
            prepend_attachments(events[i].attachments, std::move(prefixes[i]));
        }
    }
}

/// Every measure of the voice runs from its first beat to its length: gaps become invisible rests.
void fill_gaps(model::Voice& voice) {
    std::vector<TimedEvent> old = std::move(voice.events);
    std::vector<TimedEvent> filled;
    filled.reserve(old.size());
    std::size_t taken = 0;
    for (const model::Measure& measure : voice.measures) {
        Fraction cursor{0, 1};
        // Consumes one run of events per measure, so the events have to stand in the order of the
        // measure list. An event whose measure does not come up stops the run for the measures
        // after it too.
        while (taken < old.size() && old[taken].measure.index == measure.measure.index) {
            TimedEvent& event = old[taken++];
            if (is_structural(event)) {
                filled.push_back(std::move(event));
                continue;
            }
            // The rest goes in front of a tempo or key change as well as a note, so that whatever
            // follows is printed at its own beat.
            if (later(event.start, cursor)) {
                filled.push_back(invisible_rest(event.measure, cursor, fraction_difference(event.start, cursor)));
            }
            if (is_sounding(event)) {
                // The cursor takes the end of this event without comparing it with the earlier
                // cursor; the next gap is measured from here.
                cursor = fraction_sum(event.start, event.duration);
            } else if (later(event.start, cursor)) {
                cursor = event.start;
            }
            filled.push_back(std::move(event));
        }
        // Also covers a measure without events: the cursor is still zero, and one rest spans the
        // whole length.
        if (later(measure.filled, cursor)) {
            filled.push_back(invisible_rest(measure.measure, cursor, fraction_difference(measure.filled, cursor)));
        }
    }
    // Events the measure list did not reach are kept in order but get no rests.
    for (; taken < old.size(); ++taken) {
        filled.push_back(std::move(old[taken]));
    }
    voice.events = std::move(filled);
}

// Zero marks the left edge. The plain barline added in rebuild_measures has the span {1, 1} and so
// counts as an end barline.
bool at_measure_start(const model::MeasureBarline& barline) {
    return barline.span.start == 0;
}

/// Each measure's barlines and endings as events in the voice, with a plain barline between measures that have
/// none of their own.
void rebuild_measures(model::Voice& voice) {
    // Grouping keeps the order of events inside a measure, and the sorted map lets leftover groups
    // be appended by rising index.
    std::map<std::uint32_t, std::vector<TimedEvent>> groups;
    for (TimedEvent& event : voice.events) {
        groups[event.measure.index].push_back(std::move(event));
    }
    std::vector<TimedEvent> rebuilt;
    const std::vector<model::Measure>& measures = voice.measures;
    for (std::size_t m = 0; m < measures.size(); ++m) {
        const model::Measure& measure = measures[m];
        const model::MeasureId id = measure.measure;
        for (const model::MeasureBarline& barline : measure.barlines) {
            if (at_measure_start(barline)) {
                rebuilt.push_back(structural_event(barline, id));
            }
        }
        for (const model::RepeatEndingModel& ending : measure.endings) {
            rebuilt.push_back(structural_event(model::EndingEvent{ending.parts}, id));
        }
        bool holds_content = false;
        if (const auto group = groups.find(id.index); group != groups.end()) {
            for (TimedEvent& event : group->second) {
                // A tempo or key change alone does not count as content, so such a measure still
                // gets a spacer below and is not left empty.
                holds_content =
                    holds_content || is_sounding(event) || std::holds_alternative<model::SpacerEvent>(event.kind);
                rebuilt.push_back(std::move(event));
            }
            // Its events are moved out by now. Erasing the group keeps them from being appended
            // again with the leftovers at the end.
            groups.erase(group);
        }
        if (!holds_content) {
            rebuilt.push_back(structural_event(model::SpacerEvent{}, id));
        }
        for (const model::RepeatEndingCloseModel& close : measure.ending_closes) {
            rebuilt.push_back(structural_event(model::EndingCloseEvent{close.parts, close.close, close.side}, id));
        }
        bool has_end_barline = false;
        for (const model::MeasureBarline& barline : measure.barlines) {
            if (!at_measure_start(barline)) {
                rebuilt.push_back(structural_event(barline, id));
                has_end_barline = true;
            }
        }
        const bool last = m + 1 == measures.size();
        const bool next_starts_with_barline =
            !last && std::any_of(measures[m + 1].barlines.begin(), measures[m + 1].barlines.end(), at_measure_start);
        // Of three measures where just the third has a start barline, the first gets a plain
        // barline, the second none because the third's opens the border, and the last none because
        // nothing follows.
        if (!last && !has_end_barline && !next_starts_with_barline) {
            rebuilt.push_back(
                structural_event(model::MeasureBarline{.span = {1, 1}, .kind = model::BarlineKind::Regular}, id));
        }
    }
    // Groups still here belong to indices missing from the measure list; they are kept at the end,
    // without barlines.
    for (auto& [index, group] : groups) {
        rebuilt.insert(rebuilt.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
    }
    voice.events = std::move(rebuilt);
}

using AccidentalMap = std::map<std::pair<char32_t, std::int8_t>, std::int8_t>;

char32_t upper_letter(char32_t letter) {
    return letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter;
}

// Expects `letter` in upper case, as apply_pitch_rule passes it. An explicit accidental of the key
// beats the signature, and the search from the back lets the last of several for one letter win.
std::int8_t key_alteration(const model::KeySignatureModel& key, char32_t letter) {
    for (auto accidental = key.accidentals.rbegin(); accidental != key.accidentals.rend(); ++accidental) {
        if (upper_letter(accidental->letter) == letter) {
            return model::alteration(accidental->accidental);
        }
    }
    static constexpr std::array<char32_t, 7> sharps{'F', 'C', 'G', 'D', 'A', 'E', 'B'};
    static constexpr std::array<char32_t, 7> flats{'B', 'E', 'A', 'D', 'G', 'C', 'F'};
    const int fifths = key.fifths;
    // Position i in the order of sharps or flats is altered from i + 1 fifths on. Two sharps raise
    // F and C; three flats lower B, E and A. Beyond seven the result no longer changes.
    for (int i = 0; i < 7; ++i) {
        if (fifths >= i + 1 && sharps[static_cast<std::size_t>(i)] == letter) {
            return 1;
        }
        if (-fifths >= i + 1 && flats[static_cast<std::size_t>(i)] == letter) {
            return -1;
        }
    }
    return 0;
}

/// Writes out the accidental a pitch needs when the measure's earlier accidentals and the key would give it
/// another alteration, and remembers what the measure holds from here on. `carried` is the alteration an ABC tie
/// from the note before brings to this one.
void apply_pitch_rule(char32_t letter, std::int8_t octave, std::int8_t alter,
                      std::optional<model::WrittenAccidental>& written, const model::KeySignatureModel* key,
                      AccidentalMap& measure, std::optional<std::int8_t> carried = std::nullopt) {
    // Letter and octave together form the place, so a sharp in one octave says nothing about the
    // same letter in another.
    const std::pair place{upper_letter(letter), octave};
    // An accidental already written is left as it is, but it still sets what later notes at this
    // place are expected to be.
    if (written) {
        measure[place] = alter;
        return;
    }
    std::int8_t expected = 0;
    // In G major an F natural finds 1 expected from the key, gets a natural, and stores 0. An F
    // sharp later in the measure then finds 0 expected and gets its sharp.
    if (const auto found = measure.find(place); found != measure.end()) {
        expected = found->second;
    } else if (key != nullptr) {
        expected = key_alteration(*key, place.first);
    }
    // A MusicXML tie may lead to another alteration of the same letter; ABC would carry the tied note's
    // alteration over, so the accidental is written.
    const bool tie_would_change = carried && *carried != alter;
    // In C major a G sharp tied to a G natural across the barline has 0 expected and 0 wanted, yet
    // 1 is carried, so the natural is written. Alterations beyond two steps have no sign here and
    // leave the map unchanged.
    if ((alter == expected && !tie_would_change) || alter < -2 || alter > 2) {
        return;
    }
    // The cast relies on the enum running from double flat at 0 to double sharp at 4, so that
    // natural is 2.
    written = model::WrittenAccidental{.code = static_cast<model::Accidental>(alter + 2), .span = {}, .printed = true};
    measure[place] = alter;
}

// Grace notes read and write the same measure map as the full notes, so their accidentals count
// for what follows. No tie is carried into them.
void complete_grace_group_accidentals_for_abc(std::vector<model::GraceGroupAttachment>& groups,
                                              const model::KeySignatureModel* key, AccidentalMap& measure) {
    for (model::GraceGroupAttachment& group : groups) {
        for (model::GraceEvent& event : group.events) {
            if (auto* note = std::get_if<model::GraceNoteEvent>(&event.kind)) {
                apply_pitch_rule(note->letter, note->octave, note->alter, note->written_accidental, key, measure);
            } else if (auto* chord = std::get_if<model::GraceChord>(&event.kind)) {
                for (model::GraceNoteEvent& member : chord->members) {
                    apply_pitch_rule(member.letter, member.octave, member.alter, member.written_accidental, key,
                                     measure);
                }
            }
        }
    }
}

// The sum is done in int and held to the range of the octave type, so a large shift cannot wrap.
// The result serves as a map key; the note keeps its own octave.
std::int8_t shifted_octave(std::int8_t octave, int shift) {
    return static_cast<std::int8_t>(std::clamp(int{octave} - shift, -128, 127));
}

void complete_accidentals(model::Voice& voice, const std::optional<model::KeySignatureModel>& fallback_key) {
    for (TimedEvent& event : voice.events) {
        if (auto* key = std::get_if<model::KeySignatureModel>(&event.kind); key && key->text.empty()) {
            key->text = key_display_for_abc(*key);
        }
    }
    // The voice's own key comes before that of the score; with neither, notes are reckoned against
    // no signature. The pointer later refers into voice.events, so no event may be inserted or
    // removed while the loop below runs.
    const model::KeySignatureModel* key = voice.key ? &*voice.key : (fallback_key ? &*fallback_key : nullptr);
    const int shift = lower::voice::voice_octave_shift(voice.properties);
    AccidentalMap measure;
    std::optional<std::uint32_t> measure_index;
    // The tie starts of the last note or chord: ABC ties each to the next note of the same letter and octave.
    AccidentalMap tied;
    const auto carried_to = [&](char32_t letter, std::int8_t octave) -> std::optional<std::int8_t> {
        const auto found = tied.find({upper_letter(letter), octave});
        return found == tied.end() ? std::nullopt : std::optional(found->second);
    };
    const auto starts_tie = [](const model::EventAttachments& attachments) {
        return std::any_of(attachments.ties.begin(), attachments.ties.end(),
                           [](const model::SlurAttachment& tie) { return tie.role == model::SlurRole::Start; });
    };
    for (TimedEvent& event : voice.events) {
        // The index starts out unset, so the first event opens a measure as well. Written
        // accidentals end here, while `tied` is kept, because a tie may cross the barline.
        if (measure_index != event.measure.index) {
            measure.clear();
            measure_index = event.measure.index;
        }
        if (auto* change = std::get_if<model::KeySignatureModel>(&event.kind)) {
            // The measure map is not cleared: accidentals written earlier in the measure still
            // outrank the new key.
            key = change;
            continue;
        }
        // Barlines, spacers and tempos leave `tied` alone, so a tie passes over them. A rest does
        // get through and ends it.
        if (!is_sounding(event)) {
            continue;
        }
        // Follows the order of the printed text: grace notes before the note, the note, then the
        // grace notes after it. Another order would reckon accidentals against the wrong state of
        // the measure.
        complete_grace_group_accidentals_for_abc(event.attachments.grace_groups, key, measure);
        // Collected apart from `tied`, which the members of a chord still read; writing there
        // directly would let one member take another's new tie for one from the note before.
        AccidentalMap ties_here;
        if (auto* note = std::get_if<model::NoteEvent>(&event.kind)) {
            const std::int8_t octave = shifted_octave(note->octave, shift);
            apply_pitch_rule(note->letter, octave, note->alter, note->written_accidental, key, measure,
                             carried_to(note->letter, octave));
            if (starts_tie(event.attachments)) {
                ties_here[{upper_letter(note->letter), octave}] = note->alter;
            }
        } else if (auto* chord = std::get_if<model::ChordEvent>(&event.kind)) {
            for (model::ChordMemberEvent& member : chord->members) {
                const std::int8_t octave = shifted_octave(member.octave, shift);
                apply_pitch_rule(member.letter, octave, member.alter, member.written_accidental, key, measure,
                                 carried_to(member.letter, octave));
                // For a chord the ties are read from the member, not from the chord event, so a
                // chord may tie some of its notes and not others.
                if (starts_tie(member.attachments)) {
                    ties_here[{upper_letter(member.letter), octave}] = member.alter;
                }
            }
        }
        tied = std::move(ties_here);
        if (model::CarrierAttachments* facts = event.attachments.carrier.if_set()) {
            complete_grace_group_accidentals_for_abc(facts->after_grace_groups, key, measure);
        }
    }
}

}  // namespace

std::string key_display_for_abc(const model::KeySignatureModel& key) {
    // Indexed by the accidental's code, from double flat to double sharp; codes past the end take
    // the last form. An empty signature with F sharp and B flat added gives "C ^f _b".
    static constexpr std::array<std::string_view, 5> forms{"__", "_", "=", "^", "^^"};
    std::string text = key_tonic_for_abc(key);
    for (const model::KeyAccidentalModel& accidental : key.accidentals) {
        text += ' ';
        const auto code = static_cast<std::size_t>(accidental.accidental);
        text += forms[std::min<std::size_t>(code, forms.size() - 1)];
        base::append_utf8(
            text, accidental.letter >= 'A' && accidental.letter <= 'Z' ? accidental.letter + 32 : accidental.letter);
    }
    return text;
}

void prepend_attachments(model::EventAttachments& target, model::EventAttachments source) {
    if (!has_marks(source)) {
        return;
    }
    // The target's items are appended to the source's list, which then takes the target's place,
    // so the order is source first: [a] before [b] gives [a, b].
    const auto prepend = [](auto& into, auto& from) {
        from.insert(from.end(), std::make_move_iterator(into.begin()), std::make_move_iterator(into.end()));
        into = std::move(from);
    };
    prepend(target.chord_symbols, source.chord_symbols);
    prepend(target.annotations, source.annotations);
    prepend(target.decorations, source.decorations);
}

// The score key is completed first, as its copy serves voices without one, and the tempo is moved
// before the loop so that it goes through the first voice's steps like any other event.
void complete_score_for_abc(model::Score& score) {
    complete_key_text(score.metadata.key);
    const std::optional<model::KeySignatureModel> fallback_key = score.metadata.key;
    move_score_tempo_to_first_voice(score);
    for (model::Part& part : score.parts) {
        for (model::Voice& voice : part.voices) {
            complete_key_text(voice.key);
            renumber_tuplets(voice);
            reproject_grace_group_slurs(voice);
            // Has to come before fill_gaps: an invisible rest inserted between a tempo and its
            // note would otherwise be the next sounding event and take the marks.
            reproject_zero_duration_prefixes_for_abc(voice);
            // Rests come before the measures are rebuilt, so a measure with a length but no notes
            // has content by then and gets no spacer.
            fill_gaps(voice);
            rebuild_measures(voice);
            // Comes last because it walks the voice in its final order and keeps pointers to key
            // events in it.
            complete_accidentals(voice, fallback_key);
        }
    }
}

}  // namespace orvik_core::musicxml::read
