// The measure walk and its notes: voices, rests, chords, grace runs, ties, slurs, tuplets, lyrics, `<backup>` and
// `<forward>`, and how each voice's part of the measure ends.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <tuple>

#include "base/unicode.h"
#include "orvik/musicxml/direction_marks.h"
#include "orvik/musicxml/note_types.h"
#include "orvik/musicxml/read/codes.h"
#include "orvik/musicxml/read/complete.h"
#include "orvik/musicxml/read/measure_walk.h"

namespace orvik_core::musicxml::read {

using model::Fraction;

namespace {

/// More tuplets open at once in one voice than any score nests; a file with more is not followed further, so
/// that every note's tuplet list stays short.
constexpr std::size_t most_open_tuplets = 16;

/// Lyric verses a note may carry.
constexpr std::uint32_t most_verses = 100;

/// The written value of a grace note by its `<type>`.
constexpr const auto& grace_types = notation::note_type_lengths;

// Holds at the saturated value instead of wrapping to 0. A wrapped tuplet id would match one given
// out earlier and tie two unrelated tuplets to one ratio; read_grace_note counts dots the same
// way.
std::uint32_t saturating_increment(std::uint32_t value) {
    return value == Fraction::saturated ? value : value + 1;
}

/// A dynamic marks the onset of the whole chord: written with a later tone, it joins the chord's own marks.
void move_dynamics(std::vector<model::DecorationAttachment>& from, std::vector<model::DecorationAttachment>& to) {
    // The predicate is true for marks that are not dynamics, so those gather at the front and
    // `dynamics` points at the first mark to move. The stable form keeps both groups in their
    // written order.
    const auto dynamics = std::stable_partition(from.begin(), from.end(), [](const model::DecorationAttachment& mark) {
        return !direction::dynamic_decoration(mark.name);
    });
    // The marks are moved out before the tail is erased; both steps use the same iterator, so
    // nothing may touch `from` between them.
    to.insert(to.end(), std::make_move_iterator(dynamics), std::make_move_iterator(from.end()));
    from.erase(dynamics, from.end());
}

/// A head of another shape than the plain one (a cross, a diamond, a slash), or in parentheses: ABC writes every
/// head plain.
void report_notehead(Reader& reader, base::XmlNode note) {
    const base::XmlNode notehead = child_element(note, "notehead");
    if (!notehead) {
        return;
    }
    const std::string_view shape = trimmed_text(notehead);
    const bool parenthesized = notehead.attribute("parentheses") == "yes";
    // An empty shape counts as the normal one, but parentheses are reported even around a normal
    // head, since they too are lost.
    if ((shape.empty() || shape == "normal") && !parenthesized) {
        return;
    }
    reader.warn(codes::unsupported_notation,
                fmt::format("<notehead> `{}`{} has no ABC form; written as a plain head",
                            shape.empty() ? "normal" : shape, parenthesized ? " in parentheses" : ""));
}

// A note may hold several <notations> elements. They are gathered once because ties, slurs,
// tuplets and decorations are each read in a pass of their own.
std::vector<base::XmlNode> notations_of(base::XmlNode note) {
    std::vector<base::XmlNode> all;
    for (const base::XmlNode notations : note.elements("notations")) {
        all.push_back(notations);
    }
    return all;
}

// Gives nothing when the name is blank or when the reader does not know it. The pitch's own
// alteration is read apart from this, so a note without a written accidental still keeps its
// `alter`.
std::optional<model::WrittenAccidental> written_accidental(Reader& reader, base::XmlNode note) {
    const std::string_view name = trimmed_text(child_element(note, "accidental"));
    if (name.empty()) {
        return std::nullopt;
    }
    const std::optional<model::Accidental> code = reader.accidental_from_name(name);
    if (!code) {
        return std::nullopt;
    }
    return model::WrittenAccidental{.code = *code, .span = {}, .printed = true};
}

/// A grace run as a grace group: lengths relative to an eighth for a lone grace note, to a sixteenth otherwise.
model::GraceGroupAttachment finish_grace_group(GraceGroupBuilder builder) {
    // An event is a note, a chord or a rest, so a lone grace chord also takes the factor 8. A lone
    // eighth gives 1/8 * 8 = 1; in a run of two, a sixteenth gives 1/16 * 16 = 1 and an eighth 1/8
    // * 16 = 2.
    const std::uint64_t factor = builder.events.size() == 1 ? 8 : 16;
    const auto scale = [factor](model::GraceNoteEvent& note) {
        // The 64-bit factor makes the product 64 bits wide, and it is clamped before it goes back
        // into a fraction. A zero denominator is read as 1.
        const std::uint64_t numerator = std::min<std::uint64_t>(note.length.numerator * factor, Fraction::saturated);
        note.length = Fraction::reduced_or_saturated(numerator, std::max<std::uint32_t>(note.length.denominator, 1));
    };
    // Each member of a chord is scaled by itself. Grace rests match neither branch and pass
    // through as they are.
    for (model::GraceEvent& event : builder.events) {
        if (auto* note = std::get_if<model::GraceNoteEvent>(&event.kind)) {
            scale(*note);
        } else if (auto* chord = std::get_if<model::GraceChord>(&event.kind)) {
            for (model::GraceNoteEvent& member : chord->members) {
                scale(member);
            }
        }
    }
    // Counted before the return statement, because the initializer moves the events out ahead of
    // the line that fills `grace_count`.
    const std::size_t count = builder.events.size();
    return model::GraceGroupAttachment{
        .slash = builder.slash,
        .events = std::move(builder.events),
        .slurs = {},
        .span = {},
        .grace_count = static_cast<std::uint32_t>(std::min<std::size_t>(count, Fraction::saturated))};
}

}  // namespace

// ---- Arithmetic ----

Fraction fraction_sum(Fraction a, Fraction b) {
    return model::saturating_sum(a, b);
}

// Subtracts by cross-multiplying in 128 bits and stops at zero instead of going negative. For 3/4
// - 1/8 the two sides are 24 and 4, and the result is 20/32, that is 5/8. Because of the floor, a
// backup longer than the time so far lands on the start of the measure.
Fraction fraction_difference(Fraction a, Fraction b) {
    const model::UInt128 left = model::UInt128{a.numerator} * std::max<std::uint32_t>(b.denominator, 1);
    const model::UInt128 right = model::UInt128{b.numerator} * std::max<std::uint32_t>(a.denominator, 1);
    if (left <= right) {
        return Fraction{0, 1};
    }
    return Fraction::reduced_or_saturated(left - right, model::UInt128{std::max<std::uint32_t>(a.denominator, 1)} *
                                                            std::max<std::uint32_t>(b.denominator, 1));
}

// ---- Tuplet ratios ----

std::uint32_t TupletRatios::cell_of(std::uint32_t id) const {
    // Ids are given out one by one from 0; only a saturated id could lie past the end.
    return cell_of_id_[std::min<std::size_t>(id, cell_of_id_.size() - 1)];
}

// Finds the cell that holds the ratio for a whole group of joined tuplets. Cells form trees
// through `parent_`, and a cell that is its own parent is the top of its tree.
std::uint32_t TupletRatios::root(std::uint32_t cell) {
    std::uint32_t top = cell;
    while (parent_[top] != top) {
        top = parent_[top];
    }
    // Second pass: every cell on the way up is pointed straight at the top, which keeps later
    // lookups short. The exchange hands back the old parent before it is overwritten, and that is
    // the next cell to visit.
    while (parent_[cell] != top) {
        cell = std::exchange(parent_[cell], top);
    }
    return top;
}

// Gives the tuplet a fresh cell that is its own root, so while it is open its ratio can change
// without touching another tuplet's. `parent_` and `ratio_of_cell_` must grow together, since one
// cell number indexes both.
void TupletRatios::open(std::uint32_t id, Ratio ratio) {
    const auto cell = static_cast<std::uint32_t>(parent_.size());
    parent_.push_back(cell);
    ratio_of_cell_.push_back(ratio);
    // An id past the end is appended, which puts it in the right slot only if ids arrive one after
    // another without gaps. An id seen before, as a saturated one is, gets pointed at the new
    // cell.
    if (id >= cell_of_id_.size()) {
        cell_of_id_.push_back(cell);
    } else {
        cell_of_id_[id] = cell;
    }
}

// Closed tuplets of equal ratio share one tree, with its root listed in `closed_by_ratio_`. That
// lets regroup_closed change them together by a single write.
void TupletRatios::close(std::uint32_t id) {
    const std::uint32_t cell = root(cell_of(id));
    const Ratio ratio = ratio_of_cell_[cell];
    const auto [at, inserted] = closed_by_ratio_.emplace(ratio, cell);
    // A group with this ratio exists already, so the cell is hung under its root. From then on the
    // ratio is read from that root, not from this cell.
    if (!inserted) {
        parent_[cell] = at->second;
    }
}

// Meant for a tuplet that is still open, whose root is its own cell. On a closed one the write
// would reach every tuplet in its group and leave `closed_by_ratio_` listing them under the old
// ratio.
void TupletRatios::set_open_ratio(std::uint32_t id, Ratio ratio) {
    ratio_of_cell_[root(cell_of(id))] = ratio;
}

// Gives the closed group at `from` the ratio `to`, joining it to a group already there. With no
// such group, or with equal ratios, nothing changes.
void TupletRatios::regroup_closed(Ratio from, Ratio to) {
    const auto found = closed_by_ratio_.find(from);
    if (found == closed_by_ratio_.end() || from == to) {
        return;
    }
    const std::uint32_t moved = found->second;
    // The old key has to go: left in place, a tuplet closed later at `from` would be hung under
    // the moved root and take the ratio `to`.
    closed_by_ratio_.erase(found);
    ratio_of_cell_[moved] = to;
    const auto [at, inserted] = closed_by_ratio_.emplace(to, moved);
    if (!inserted) {
        parent_[moved] = at->second;
    }
}

// Reads through the root, so an id sees changes made to its group after it was closed. It is not
// const because root shortens the paths it walks.
TupletRatios::Ratio TupletRatios::ratio(std::uint32_t id) {
    return ratio_of_cell_[root(cell_of(id))];
}

// ---- The walk ----

MeasureWalk::MeasureWalk(Reader& reader, const MeasureContext& context)
    : reader_(reader), context_(context), divisions_(context.divisions), leading_attributes_(context.first_of_part) {
    result_.id = context.id;
}

// Finds the state of a voice, or starts one on first sight. `voices_` keeps the order of first
// appearance, and the map holds indexes into it, which stay right as it grows.
VoiceMeasureState& MeasureWalk::voice_state(std::string_view voice) {
    if (const auto found = voice_positions_.find(voice); found != voice_positions_.end()) {
        return voices_[found->second].state;
    }
    // The size before the push is the index the new entry will get, so the map entry has to be
    // made first.
    voice_positions_.emplace(std::string(voice), voices_.size());
    voices_.push_back(VoiceEntry{std::string(voice), {}});
    return voices_.back().state;
}

// An element that names no voice belongs to the voice of the last note read.
std::string MeasureWalk::voice_of(base::XmlNode element) const {
    const std::string_view voice = trimmed_text(child_element(element, "voice"));
    return voice.empty() ? current_voice_ : std::string(voice);
}

// The event starts with no length; read_note sets the real duration afterwards.
model::TimedEvent MeasureWalk::event_at_cursor(model::TimedEventKind kind) const {
    return model::TimedEvent{.kind = std::move(kind), .measure = context_.id, .start = cursor_, .duration = {0, 1}};
}

// Walks the measure's children once, then finishes each voice. The result is moved out at the end,
// so a walk object can be run just once.
MeasureResult MeasureWalk::run() {
    const base::XmlNode measure = context_.measure;
    if (const auto number = measure.attribute("number")) {
        if (const std::string_view trimmed = base::trim(*number); !trimmed.empty()) {
            result_.number_text = std::string(trimmed);
        }
    }
    // `implicit` marks a pickup only in the first measure of a part; the same attribute on a later
    // measure has no such effect here.
    result_.pickup = context_.first_of_part && measure.attribute("implicit") == "yes";
    // Children are handled strictly in document order. Notes, backups and forwards move one shared
    // cursor, and backups and forwards act on the voice of the note before them, so no kind can be
    // read ahead of the others.
    for (const base::XmlNode child : measure.elements()) {
        const std::string_view name = child.name();
        if (name == "note") {
            read_note(child);
        } else if (name == "backup") {
            read_backup(child);
        } else if (name == "forward") {
            read_forward(child);
        } else if (name == "direction") {
            read_direction(child);
        } else if (name == "sound") {
            read_sound(child);
        } else if (name == "harmony") {
            read_harmony(child);
        } else if (name == "barline") {
            read_barline(child);
        } else if (name == "attributes") {
            read_attributes(child);
        } else if (name == "figured-bass") {
            // ABC has no figured bass.
            reader_.warn(codes::unsupported_notation, "<figured-bass> has no ABC form; skipped");
        }
    }
    for (VoiceEntry& entry : voices_) {
        VoiceMeasure measure_of_voice;
        finish_voice(entry.state, measure_of_voice);
        result_.voices.emplace_back(entry.voice, std::move(measure_of_voice));
    }
    // Voices are put in numeric order. Those with equal keys keep the order in which the measure
    // first named them, which is why the sort is stable.
    std::stable_sort(result_.voices.begin(), result_.voices.end(), [](const auto& a, const auto& b) {
        return numeric_voice_key(a.first) < numeric_voice_key(b.first);
    });
    // Hands back the divisions as they stand after the last child, not as the context supplied
    // them.
    result_.divisions = divisions_;
    return std::move(result_);
}

// ---- Notes ----

namespace {

/// The first instrument the note names.
std::optional<parse::field::SpannedText> note_instrument(base::XmlNode note) {
    // An <instrument> whose id is missing or blank is passed over, so a later one that has an id
    // still counts.
    for (const base::XmlNode instrument : note.elements("instrument")) {
        if (const std::string_view id = base::trim(instrument.attribute("id").value_or("")); !id.empty()) {
            return parse::field::SpannedText{std::string(id), {}};
        }
    }
    return std::nullopt;
}

/// Ties from `<tied>`, or from `<tie>` when the notations have none, then slurs.
void read_curves(Reader& reader, base::XmlNode note, std::span<const base::XmlNode> notations,
                 model::EventAttachments& attachments) {
    for (const base::XmlNode element : notations) {
        for (const base::XmlNode tied : element.elements("tied")) {
            if (auto tie = reader.read_tie(tied)) {
                attachments.ties.push_back(*tie);
            }
        }
    }
    // MusicXML commonly writes one tie both as a sounding <tie> and as a printed <tied>, and
    // reading both would attach it twice. The test is on what was read: if read_tie accepted no
    // <tied>, the <tie> elements still get their turn.
    if (attachments.ties.empty()) {
        for (const base::XmlNode tie_element : note.elements("tie")) {
            if (auto tie = reader.read_tie(tie_element)) {
                attachments.ties.push_back(*tie);
            }
        }
    }
    for (const base::XmlNode element : notations) {
        for (const base::XmlNode slur : element.elements("slur")) {
            if (auto read = reader.read_slur(slur)) {
                attachments.slurs.push_back(*read);
            }
        }
    }
}

// Reads how many notes stand in the time of how many, so 3 actual and 2 normal give {3, 2}.
// Without the element there is no warning; with a missing, unreadable or zero count there is one,
// and the note goes on as if it had no time modification.
std::optional<TupletRatios::Ratio> time_modification(Reader& reader, base::XmlNode note) {
    const base::XmlNode element = child_element(note, "time-modification");
    if (!element) {
        return std::nullopt;
    }
    const auto actual = parse_u32_text(trimmed_text(child_element(element, "actual-notes")));
    const auto normal = parse_u32_text(trimmed_text(child_element(element, "normal-notes")));
    if (actual && normal && *actual > 0 && *normal > 0) {
        return TupletRatios::Ratio{*actual, *normal};
    }
    reader.warn(codes::invalid_time_modification,
                "<time-modification> lacks positive actual-notes/normal-notes; ignored");
    return std::nullopt;
}

/// A tuplet start's bracket and number display, carried as a decoration when ABC has one for it.
void read_tuplet_displays(Reader& reader, std::span<const base::XmlNode> notations,
                          model::EventAttachments& attachments) {
    for (const base::XmlNode element : notations) {
        for (const base::XmlNode tuplet : element.elements("tuplet")) {
            if (tuplet.attribute("type") != "start") {
                continue;
            }
            const std::optional<std::string_view> bracket = tuplet.attribute("bracket");
            std::optional<notation::TupletDetailText> actual;
            std::optional<notation::TupletDetailText> normal;
            if (const base::XmlNode detail = child_element(tuplet, "tuplet-actual")) {
                actual = reader.read_tuplet_display_detail(detail);
            }
            if (const base::XmlNode detail = child_element(tuplet, "tuplet-normal")) {
                normal = reader.read_tuplet_display_detail(detail);
            }
            // A start that asks for no particular display has nothing to carry and is passed over
            // without a warning.
            if (!bracket && !actual && !normal) {
                continue;
            }
            if (auto name = notation::tuplet_display_decoration_name(bracket, actual, normal)) {
                attachments.decorations.push_back(model::DecorationAttachment{.name = std::move(*name)});
            } else {
                reader.warn(codes::unsupported_tuplet_display,
                            "<tuplet> display metadata has no ABC carrier inverse; skipped");
            }
        }
    }
}

}  // namespace

// Handles one <note> from voice lookup to placement. Three kinds leave early: grace notes join the
// open run, chord members join the last event, and skipped notes add no event. What remains
// becomes an event at the cursor, which then moves on by its duration.
void MeasureWalk::read_note(base::XmlNode note) {
    const std::string voice = voice_of(note);
    VoiceMeasureState& state = voice_state(voice);
    // Set only after voice_of has used the old value. Later elements without a voice, and each
    // <backup> and <forward>, refer to this one.
    current_voice_ = voice;
    // Kept for finish_voice, which puts attachments that found no note at this time. It is brought
    // forward again once the note has taken its duration.
    state.position = cursor_;

    // Grace notes take no measure time, so they leave before a duration is looked for and without
    // moving the cursor.
    if (child_element(note, "grace")) {
        read_grace_note(note, state);
        return;
    }
    // The first note that is not a grace note ends the run. The finished group waits in the state
    // because this note may still be skipped or turn out to be a chord member; it is attached
    // where the event is built.
    if (state.grace_builder) {
        state.pending_grace_groups.push_back(finish_grace_group(std::move(*state.grace_builder)));
        state.grace_builder.reset();
    }

    // Durations are counted in the current divisions. A note without one is still placed, and the
    // next note then starts at the same time.
    std::optional<Fraction> duration = reader_.read_duration(note, divisions_);
    if (!duration) {
        reader_.warn(codes::note_missing_duration, "<note> has no <duration>; treated as zero-length");
        duration = Fraction{0, 1};
    }
    const bool chord_member = static_cast<bool>(child_element(note, "chord"));
    const bool hidden = note.attribute("print-object") == "no";
    const bool cue = static_cast<bool>(child_element(note, "cue"));
    model::TimedEventKind kind;
    // Rests are tested first, so a hidden cue rest is taken as an ordinary invisible rest and does
    // not reach the cue branch.
    if (const base::XmlNode rest = child_element(note, "rest")) {
        kind = model::RestEvent{.invisible = hidden};
        // A whole-measure rest states the voice's length itself; finish_voice prefers it to the
        // furthest point reached.
        if (rest.attribute("measure") == "yes") {
            state.measure_rest = *duration;
        }
    } else if (hidden && cue) {
        // A hidden cue note is neither seen nor heard: it only keeps its time, as a hidden rest does. The other
        // tones of its chord add nothing to that.
        if (chord_member) {
            return;
        }
        kind = model::RestEvent{.invisible = true};
    } else {
        report_notehead(reader_, note);
        if (cue) {
            reader_.warn(codes::unsupported_cue_note,
                         "a cue <note> is written as a full note that sounds; ABC has no "
                         "cue notes");
        } else if (hidden) {
            reader_.warn(codes::unsupported_hidden_note,
                         "a hidden <note> is written as a note that shows; ABC hides only rests");
        }
        const std::optional<Pitch> pitch = reader_.read_pitch(note);
        if (!pitch) {
            return;  // the note is skipped; a grace run already closed still waits for the next note
        }
        kind = model::NoteEvent{.written_accidental = written_accidental(reader_, note),
                                .span = {},
                                .letter = pitch->letter,
                                .alter = pitch->alter,
                                .octave = pitch->octave,
                                .chord_continuation = chord_member};
    }

    model::EventAttachments attachments;
    if (auto instrument = note_instrument(note)) {
        attachments.carrier.set().note_instrument = std::move(instrument);
    }
    const std::vector<base::XmlNode> notations = notations_of(note);
    read_curves(reader_, note, notations, attachments);
    const std::optional<TupletRatios::Ratio> modification = time_modification(reader_, note);
    // Runs for chord members as well as heads, so a tuplet start or stop written on a later tone
    // of a chord still opens or closes the tuplet.
    read_tuplets(notations, modification, state, attachments);

    read_tuplet_displays(reader_, notations, attachments);
    for (const base::XmlNode element : notations) {
        reader_.read_decorations(element, attachments.decorations);
    }
    read_lyrics(note, attachments);
    const auto sung = [](const model::AlignedLyric& lyric) { return lyric.kind == model::LyricKind::Syllable; };
    if (std::holds_alternative<model::RestEvent>(kind) && std::ranges::any_of(attachments.lyrics, sung)) {
        reader_.warn(codes::unsupported_lyric, "a <lyric> on a rest has no ABC inverse; ABC words go with notes");
    }
    content_seen_ = true;
    if (hidden && cue) {
        attachments.ties.clear();  // a rest holds no tie
    }

    // Chord members return before the cursor moves, so the tones of a chord share the start of its
    // head. They also leave pending attachments and grace groups for the next note that makes an
    // event of its own.
    if (chord_member) {
        if (!std::holds_alternative<model::NoteEvent>(kind)) {
            reader_.warn(codes::chord_member_not_note, "a <chord/> member is not a pitched note; ignored");
            return;
        }
        bind_chord_member(std::get<model::NoteEvent>(std::move(kind)), *duration, std::move(attachments), state);
        return;
    }

    // Takes what was gathered for the voice before this note and empties the store, so that it is
    // attached once. `pending_since` is the place of those same attachments and has to be cleared
    // along with them.
    model::EventAttachments waiting = std::exchange(state.pending, {});
    state.pending_since.reset();
    prepend_attachments(attachments, std::move(waiting));
    attachments.grace_groups.insert(attachments.grace_groups.end(),
                                    std::make_move_iterator(state.pending_grace_groups.begin()),
                                    std::make_move_iterator(state.pending_grace_groups.end()));
    state.pending_grace_groups.clear();

    model::TimedEvent event = event_at_cursor(std::move(kind));
    event.attachments = std::move(attachments);
    event.duration = *duration;
    state.events.push_back(std::move(event));
    // An index, not a pointer: `events` keeps growing, and a pointer into it could be left
    // dangling.
    state.last_event = state.events.size() - 1;
    // A note has come after these clefs, so a later <forward> must not claim one of them as the
    // start of its gap.
    state.unplaced_clefs.clear();

    cursor_ = fraction_sum(cursor_, *duration);
    state.position = cursor_;
    // The cursor can go back on a <backup>, so the furthest point is tracked apart from it; it
    // gives the voice's length.
    state.furthest = std::max(state.furthest, cursor_, [](Fraction a, Fraction b) { return (a <=> b) < 0; });
}

void MeasureWalk::bind_chord_member(model::NoteEvent note, Fraction duration, model::EventAttachments attachments,
                                    VoiceMeasureState& state) {
    if (!state.last_event) {
        reader_.warn(codes::chord_member_without_head, "a <chord/> member has no preceding note to attach to; ignored");
        return;
    }
    model::TimedEvent& head = state.events[*state.last_event];
    // Done before the head's kind is looked at, so the dynamics stay with the head event even when
    // the tone itself is then ignored.
    move_dynamics(attachments.decorations, head.attachments.decorations);
    model::ChordMemberEvent member{.attachments = std::move(attachments),
                                   .span = {},
                                   .letter = note.letter,
                                   .alter = note.alter,
                                   .octave = note.octave,
                                   .written_accidental = note.written_accidental,
                                   .duration = duration};
    // From the third tone on, the head is already a chord and the tone is simply added. The event
    // keeps the head's duration, whatever length the member has.
    if (auto* chord = std::get_if<model::ChordEvent>(&head.kind)) {
        chord->members.push_back(std::move(member));
        return;
    }
    // A second tone turns a plain note into a chord. A rest, for one, cannot be turned, so the
    // tone is dropped.
    const auto* first = std::get_if<model::NoteEvent>(&head.kind);
    if (first == nullptr) {
        reader_.warn(codes::chord_member_without_head, "a <chord/> member follows a non-note event; ignored");
        return;
    }
    // The chord id stands in both ends of the chord's span, counted per voice and measure from 1000000.
    const std::uint64_t id = state.next_chord_id;
    state.next_chord_id = id == UINT64_MAX ? id : id + 1;
    model::ChordEvent chord{.span = {static_cast<std::size_t>(id), static_cast<std::size_t>(id)}};
    // The head note becomes the first member. Its attachments are copied, not moved, so they stand
    // both on the event and on the member, and finish_voice has to settle both copies.
    chord.members.push_back(model::ChordMemberEvent{.attachments = head.attachments,
                                                    .span = {},
                                                    .letter = first->letter,
                                                    .alter = first->alter,
                                                    .octave = first->octave,
                                                    .written_accidental = first->written_accidental,
                                                    .duration = head.duration});
    chord.members.push_back(std::move(member));
    // Replacing the kind destroys the note that `first` points at, so everything needed from it
    // has to be copied before this line.
    head.kind = std::move(chord);
}

void MeasureWalk::read_tuplets(const std::vector<base::XmlNode>& notations,
                               std::optional<TupletRatios::Ratio> modification, VoiceMeasureState& state,
                               model::EventAttachments& attachments) {
    // Starts and stops from all <notations> go into one list in written order, so that the checks
    // below see the note as a whole.
    std::vector<TupletEnd> ends;
    for (const base::XmlNode element : notations) {
        std::vector<TupletEnd> found = reader_.read_tuplet_ends(element);
        ends.insert(ends.end(), found.begin(), found.end());
    }
    const bool has_start = std::any_of(ends.begin(), ends.end(), [](const TupletEnd& end) { return end.start; });
    const bool has_stop = std::any_of(ends.begin(), ends.end(), [](const TupletEnd& end) { return !end.start; });
    // Stores the tuplet's ratio as it is known now. It may change with a later note, and
    // finish_voice writes the last value over it.
    const auto attach = [&](std::uint32_t id, model::TupletRole role) {
        const TupletRatios::Ratio ratio = state.tuplet_ratios.ratio(id);
        attachments.tuplets.push_back(
            model::TupletAttachment{.span = {}, .id = id, .actual = ratio.first, .normal = ratio.second, .role = role});
    };
    const auto continue_open = [&] {
        for (const OpenTuplet& open : state.open_tuplets) {
            attach(open.id, model::TupletRole::Continue);
        }
    };

    if (!has_start && !has_stop) {
        // A note with neither a tuplet mark nor a time modification is taken to lie outside the
        // tuplets, even while one is open.
        if (!modification) {
            return;
        }
        // With a single tuplet open, the note's ratio can only be that tuplet's. With several open
        // it cannot be pinned to one of them, so their ratios stay.
        if (state.open_tuplets.size() == 1) {
            const std::uint32_t id = state.open_tuplets.front().id;
            const TupletRatios::Ratio old = state.tuplet_ratios.ratio(id);
            if (old != *modification) {
                // The note says the open tuplet's ratio is another one: the tuplet and every closed tuplet that
                // shared its old ratio are re-read, the closed ones by the proportion between the two ratios.
                state.tuplet_ratios.set_open_ratio(id, *modification);
                // Say an outer and an inner triplet start on one note marked 9:4, so both open at
                // 9:4, and the inner one closes. The next note says 3:2. The outer becomes 3:2,
                // and the proportion is 9 * 2 over 4 * 3 = 18/12 = 3/2, so the closed inner one
                // also becomes 3:2; together they give 9:4 again.
                const model::UInt128 numerator = model::UInt128{old.first} * modification->second;
                const model::UInt128 denominator = model::UInt128{old.second} * modification->first;
                if (denominator != 0) {
                    if (const auto proportion = Fraction::reduced(numerator, denominator)) {
                        state.tuplet_ratios.regroup_closed(old, {proportion->numerator, proportion->denominator});
                    }
                }
            }
        }
        continue_open();
        return;
    }

    // Ends are taken in the order written, so a tuplet started and stopped on the same note is
    // opened before it is closed.
    for (const TupletEnd& end : ends) {
        if (end.start) {
            TupletRatios::Ratio ratio{1, 1};
            if (modification) {
                ratio = *modification;
            } else {
                reader_.warn(codes::tuplet_without_time_modification,
                             "<tuplet type=\"start\"> has no <time-modification>; treating as a display-only bracket "
                             "(1:1, no time compression)");
            }
            // Counts the tuplets open in this voice at this moment, not those opened over the
            // measure; closing one makes room again.
            if (state.open_tuplets.size() >= most_open_tuplets) {
                reader_.warn(codes::tuplet_nesting_too_deep,
                             fmt::format("<tuplet type=\"start\"> would open more than {} tuplets at once; ignored",
                                         most_open_tuplets));
                continue;
            }
            const std::uint32_t id = state.next_tuplet_id;
            state.next_tuplet_id = saturating_increment(id);
            // The ratio has to be on record before `attach`, which looks it up by id.
            state.tuplet_ratios.open(id, ratio);
            state.open_tuplets.push_back(OpenTuplet{id, end.number});
            attach(id, model::TupletRole::Start);
            continue;
        }
        if (state.open_tuplets.empty()) {
            reader_.warn(codes::tuplet_stop_without_start,
                         "<tuplet type=\"stop\"> has no open tuplet to close; ignored");
            continue;
        }
        // Searches from the innermost tuplet outward for the same number. If none matches, the
        // stop closes the innermost one, so a wrongly numbered stop still ends something.
        auto taken = std::find_if(state.open_tuplets.rbegin(), state.open_tuplets.rend(),
                                  [&](const OpenTuplet& open) { return open.number == end.number; });
        if (taken == state.open_tuplets.rend()) {
            taken = state.open_tuplets.rbegin();
        }
        const std::uint32_t id = taken->id;
        // A reverse iterator's base points one past its element, so it is stepped on first to
        // erase the tuplet that was found. The id was copied above because this ends the element's
        // life.
        state.open_tuplets.erase(std::next(taken).base());
        attach(id, model::TupletRole::Stop);
        // Moves the tuplet into the closed group of its ratio, where a later note that corrects an
        // open tuplet can still re-read it.
        state.tuplet_ratios.close(id);
    }
    // A note that only ends tuplets may still lie inside outer ones. Those it closed are gone from
    // the list by now, so they do not get a second role.
    if (has_stop && !has_start && modification) {
        continue_open();
    }
}

void MeasureWalk::read_lyrics(base::XmlNode note, model::EventAttachments& attachments) {
    for (const base::XmlNode lyric : note.elements("lyric")) {
        const std::optional<std::string_view> number = lyric.attribute("number");
        // A missing or unreadable number means the first verse.
        const std::uint32_t verse = parse_u32_text(number.value_or("")).value_or(1);
        // A missing number has become verse 1, so this branch is reached only when the attribute
        // is there, and reading it in the message is sound.
        if (verse > most_verses) {
            reader_.warn(codes::lyric_number_out_of_range,
                         fmt::format("<lyric number=\"{}\"> is above the supported {} verses; not reconstructed",
                                     base::trim(*number), most_verses));
            continue;
        }
        const bool extend = static_cast<bool>(child_element(lyric, "extend"));
        if (child_element(lyric, "text")) {
            // Syllables elided on one note are one syllable with a space between them, which ABC writes "~"; the
            // syllabic after the last of them says whether a hyphen follows the note.
            std::string text;
            std::string_view syllabic;
            bool first = true;
            bool elided = false;
            // Walks the children in order because the meaning lies in the sequence: "A",
            // <elision>, "B" gives "A B", while two texts with no elision between them are joined
            // without a space. Each <syllabic> overwrites the one before, so the last decides
            // about the hyphen.
            for (const base::XmlNode part : lyric.elements()) {
                if (part.name() == "text") {
                    text += first || !elided ? "" : " ";
                    text += raw_text(part);
                    first = false;
                    elided = false;
                } else if (part.name() == "elision") {
                    elided = true;
                } else if (part.name() == "syllabic") {
                    syllabic = trimmed_text(part);
                }
            }
            attachments.lyrics.push_back(model::AlignedLyric{
                .text = std::move(text), .verse = verse, .extend = extend, .kind = model::LyricKind::Syllable});
            // The hyphen is an entry of its own, right after its syllable and in the same verse.
            if (syllabic == "begin" || syllabic == "middle") {
                attachments.lyrics.push_back(
                    model::AlignedLyric{.text = "-", .verse = verse, .kind = model::LyricKind::Hyphen});
            }
        } else if (extend) {
            // An <extend> without text holds on an earlier syllable, so it becomes an entry of its
            // own; beside a text it is only a flag on that syllable.
            attachments.lyrics.push_back(model::AlignedLyric{.verse = verse, .kind = model::LyricKind::Extender});
        } else {
            reader_.warn(codes::lyric_without_text, "<lyric> has neither <text> nor <extend>; not reconstructed");
        }
    }
}

void MeasureWalk::read_grace_note(base::XmlNode note, VoiceMeasureState& state) {
    if (!state.grace_builder) {
        state.grace_builder = GraceGroupBuilder{};
    }
    GraceGroupBuilder& builder = *state.grace_builder;
    // One slashed note marks the whole run, and a later note without a slash does not take it
    // back.
    if (child_element(note, "grace").attribute("slash") == "yes") {
        builder.slash = true;
    }
    const bool chord_member = static_cast<bool>(child_element(note, "chord"));
    const std::vector<base::XmlNode> notations = notations_of(note);
    std::vector<model::SlurAttachment> slurs;
    for (const base::XmlNode element : notations) {
        std::vector<model::SlurAttachment> found = reader_.read_grace_slurs(element);
        slurs.insert(slurs.end(), found.begin(), found.end());
    }

    if (child_element(note, "rest")) {
        builder.events.push_back(model::GraceEvent{
            .slurs = std::move(slurs), .kind = model::GraceRest{.invisible = note.attribute("print-object") == "no"}});
        content_seen_ = true;
        return;
    }
    const std::optional<Pitch> pitch = reader_.read_pitch(note);
    if (!pitch) {
        return;
    }
    model::GraceNoteEvent grace{.letter = pitch->letter,
                                .alter = pitch->alter,
                                .octave = pitch->octave,
                                .written_accidental = written_accidental(reader_, note)};
    const std::string_view type = trimmed_text(child_element(note, "type"));
    // An unknown or missing type falls back to the eighth set below, with a warning.
    const auto written =
        std::find_if(grace_types.begin(), grace_types.end(), [&](const auto& entry) { return entry.name == type; });
    Fraction value{1, 8};
    if (written != grace_types.end()) {
        value = written->length;
    } else {
        reader_.warn(codes::grace_missing_type, "a grace <note> has no recognised <type>; assuming eighth");
    }
    std::uint32_t dots = 0;
    for ([[maybe_unused]] const base::XmlNode dot : note.elements("dot")) {
        dots = saturating_increment(dots);
    }
    // This is still the written length. It is scaled in finish_grace_group, because the factor
    // depends on how many events the finished run has.
    grace.length = Fraction::dotted(value, dots);
    for (const base::XmlNode element : notations) {
        reader_.read_decorations(element, grace.decorations);
    }
    // ABC ties and sings only its main notes.
    if (std::any_of(notations.begin(), notations.end(), [](base::XmlNode element) { return element.child("tied"); })) {
        reader_.warn(codes::unsupported_notation, "<tied> on a grace note has no ABC inverse; skipped");
    }
    if (child_element(note, "lyric")) {
        reader_.warn(codes::unsupported_lyric, "a <lyric> on a grace note has no ABC inverse; ABC words go with notes");
    }
    content_seen_ = true;

    // With no event in the run yet there is nothing to join, and the tone starts an event of its
    // own.
    if (chord_member && !builder.events.empty()) {
        model::GraceEvent& last = builder.events.back();
        // A rest cannot take on tones. Neither return below is reached, so the note falls through
        // and is added as a separate event.
        if (std::holds_alternative<model::GraceRest>(last.kind)) {
            reader_.warn(codes::grace_chord_on_rest,
                         "a grace <chord/> follows a grace rest; treated as a separate note");
        } else if (auto* chord = std::get_if<model::GraceChord>(&last.kind)) {
            chord->members.push_back(std::move(grace));
            return;
        } else {
            // The first note is moved out before `kind` is replaced, since the assignment destroys
            // what it held. The chord stays one event, which matters for the lone-event factor in
            // finish_grace_group.
            model::GraceNoteEvent first = std::get<model::GraceNoteEvent>(std::move(last.kind));
            last.kind = model::GraceChord{.members = {std::move(first), std::move(grace)}};
            return;
        }
    }
    builder.events.push_back(model::GraceEvent{.slurs = std::move(slurs), .kind = std::move(grace)});
}

// ---- Backup and forward ----

void MeasureWalk::read_backup(base::XmlNode backup) {
    // Without a usable duration the cursor stays where it is, and the voice is not marked as
    // backed up.
    const std::optional<Fraction> duration = reader_.read_duration(backup, divisions_);
    if (!duration) {
        return;
    }
    VoiceMeasureState& state = voice_state(current_voice_);
    // Remembers where the voice stood before going back. read_forward uses it to tell how far a
    // clef lies behind that point.
    state.backed_up = true;
    state.before_backup = cursor_;
    cursor_ = fraction_difference(cursor_, *duration);
}

void MeasureWalk::read_forward(base::XmlNode forward) {
    const std::optional<Fraction> duration = reader_.read_duration(forward, divisions_);
    if (!duration) {
        return;
    }
    const Fraction old_cursor = cursor_;
    const Fraction new_cursor = fraction_sum(cursor_, *duration);
    // The gap is counted for the voice of the last note read; the element itself is not asked for
    // a voice.
    VoiceMeasureState& state = voice_state(current_voice_);
    // A forward that does not move the cursor makes no gap, so it leaves the waiting clefs alone.
    if ((new_cursor <=> old_cursor) > 0) {
        // A clef change followed by a forward stands inside the voice's time: the clef cursor carries how far
        // back it lies and how long the gap after it is.
        if (const auto clefs = state.unplaced_clefs.find(old_cursor); clefs != state.unplaced_clefs.end()) {
            // Several clefs can wait at one time; the one added last is taken. The list is never
            // empty here, because the lines below drop an entry as soon as its last index is used.
            const std::size_t index = clefs->second.back();
            clefs->second.pop_back();
            if (clefs->second.empty()) {
                state.unplaced_clefs.erase(clefs);
            }
            model::TimedEvent& event = state.events[index];
            auto& clef = std::get<model::ClefEvent>(event.kind);
            // Without a backup before it the clef stands where the voice is: it leads by nothing.
            const Fraction reach = state.backed_up ? state.before_backup : old_cursor;
            // Say the voice backed up from 1 to 1/2, has a clef there, and goes forward by 1/4.
            // Then `reach` is 1, `pre_back` is 1 - 1/2 = 1/2, `back` is 3/4 - 1/2 = 1/4, and the
            // event's start moves from 1/2 to 1.
            clef.pre_back = fraction_difference(reach, old_cursor);
            clef.back = fraction_difference(new_cursor, old_cursor);
            if (state.backed_up) {
                // The clef stands where the backup began, as the clef-cursor carrier has it: written there, the
                // backup by its lead lands on the clef's own time again.
                event.start = reach;
            }
            // The gap just used becomes the new reference point. If another clef and forward
            // follow at once, `reach` equals that clef's own time and it leads by nothing.
            state.backed_up = true;
            state.before_backup = new_cursor;
        }
    }
    // A gap counts as time of the voice, so a voice that ends on a <forward> is as long as if
    // notes had filled it.
    state.furthest = std::max(state.furthest, new_cursor, [](Fraction a, Fraction b) { return (a <=> b) < 0; });
    cursor_ = new_cursor;
    content_seen_ = true;
}

// ---- End of the measure ----

void MeasureWalk::finish_voice(VoiceMeasureState& state, VoiceMeasure& measure) {
    // A run still open has had no main note after it in this voice, so it is bound behind the last
    // event as an after-grace. With no event at all it is dropped with a warning.
    if (state.grace_builder) {
        model::GraceGroupAttachment group = finish_grace_group(std::move(*state.grace_builder));
        state.grace_builder.reset();
        if (state.last_event) {
            state.events[*state.last_event].attachments.carrier.set().after_grace_groups.push_back(std::move(group));
        } else {
            reader_.warn(codes::orphan_grace,
                         "a trailing <grace> run has no preceding note to bind as an after-grace; dropped");
        }
    }
    // These groups were closed by a note that was then skipped or joined a chord, and no later
    // note took them. They fall back to the last event placed.
    if (!state.pending_grace_groups.empty()) {
        if (state.last_event) {
            auto& groups = state.events[*state.last_event].attachments.grace_groups;
            groups.insert(groups.begin(), std::make_move_iterator(state.pending_grace_groups.begin()),
                          std::make_move_iterator(state.pending_grace_groups.end()));
        } else {
            reader_.warn(codes::orphan_before_grace,
                         "a <grace> run had no following note to bind as a before-grace group; dropped");
        }
        state.pending_grace_groups.clear();
    }
    // Attachments that no note came to take are held by a spacer of zero length, which adds no
    // time to the voice.
    if (!state.pending.empty()) {
        model::TimedEvent anchor{.attachments = std::move(state.pending),
                                 .kind = model::SpacerEvent{},
                                 .measure = context_.id,
                                 .start = state.position,
                                 .duration = {0, 1}};
        // `pending_since` gives the place among the events, or the end if it was not set, and the
        // index is clamped to the list. The insertion shifts later events, so it has to come after
        // both uses of `last_event` above.
        const std::size_t at = state.pending_since.value_or(state.events.size());
        state.events.insert(state.events.begin() + static_cast<std::ptrdiff_t>(std::min(at, state.events.size())),
                            std::move(anchor));
    }
    // Tuplet ratios may have changed after an attachment was made; every attachment takes its tuplet's last one.
    const auto settle = [&](model::EventAttachments& attachments) {
        for (model::TupletAttachment& tuplet : attachments.tuplets) {
            std::tie(tuplet.actual, tuplet.normal) = state.tuplet_ratios.ratio(tuplet.id);
        }
    };
    // No tuplet was opened in this voice, so there is no ratio to bring up to date.
    if (state.next_tuplet_id > 0) {
        for (model::TimedEvent& event : state.events) {
            settle(event.attachments);
            // Members carry attachments of their own, the first of them a copy of the head's, so
            // settling the event alone would leave old ratios inside the chord.
            if (auto* chord = std::get_if<model::ChordEvent>(&event.kind)) {
                for (model::ChordMemberEvent& member : chord->members) {
                    settle(member.attachments);
                }
            }
        }
    }
    // The events leave the state here, so a voice can be finished once only.
    measure.events = std::move(state.events);
    measure.measure_rest = state.measure_rest;
    // Without a whole-measure rest, the length is the furthest point that notes and forwards
    // reached, not the final cursor, which a backup may have set earlier.
    measure.length = state.measure_rest.value_or(state.furthest);
}

}  // namespace orvik_core::musicxml::read
