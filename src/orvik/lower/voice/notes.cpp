// Notes, rests and chords of a voice: durations, octaves, the accidental memory and the attachments they take.
#include <algorithm>
#include <utility>

#include "base/checked.h"
#include "base/number_text.h"
#include "orvik/lower/diagnostics.h"
#include "orvik/lower/voice/state.h"
#include "orvik/syntax/chars.h"
#include "orvik/syntax/text.h"

namespace orvik_core::lower::voice {

namespace {

using model::Accidental;
using model::UInt128;

// Saturates at -128 and 127 before the narrowing cast, so a note with hundreds of octave marks
// stays at the limit instead of wrapping round to the other end of the range.
std::int8_t clamp_octave(int octave) {
    return static_cast<std::int8_t>(std::clamp(octave, -128, 127));
}

// A missing length counts as 1/1, the neutral factor, so multiplying by it leaves the unit length
// or the chord length as it was.
Fraction length_value(const syntax::Boxed<music::LengthSyntax>& length) {
    if (!length) {
        return Fraction{1, 1};
    }
    return Fraction{length->value.numerator, length->value.denominator};
}

std::optional<Accidental> written_code(const std::optional<music::AccidentalSyntax>& accidental) {
    if (!accidental) {
        return std::nullopt;
    }
    return accidental->kind;
}

std::optional<Span> written_span(const std::optional<music::AccidentalSyntax>& accidental) {
    if (!accidental) {
        return std::nullopt;
    }
    return accidental->span;
}

/// The standard octave of a middle= letter: the octave of the line that letter names in the treble clef reading.
int standard_middle_octave(char32_t letter) {
    switch (letter) {
        case 'A':
        case 'D':
        case 'F':
            return 3;
        default:
            return 4;
    }
}

// Gives the shift in whole octaves: the standard octave of the letter minus the octave the value
// is written in. "B" gives 4 - 4 = 0, "D," gives 3 - 3 = 0 and "d" gives 3 - 5 = -2. A missing,
// blank or malformed value shifts nothing.
int middle_line_shift(const std::optional<parse::field::SpannedText>& middle) {
    if (!middle) {
        return 0;
    }
    const std::string_view text = chars::trim(middle->value);
    if (text.empty()) {
        return 0;
    }
    // Going through unsigned char keeps a byte above 127 from being sign-extended where char is
    // signed; it stays a small value that the letter range below rejects.
    const char32_t written = static_cast<unsigned char>(text.front());
    const char32_t letter = chars::ascii_upper(written);
    if (letter < 'A' || letter > 'G') {
        return 0;
    }
    int marks = 0;
    bool raised = false;
    // One character other than an apostrophe or a comma discards the whole value, letter included,
    // rather than only the tail.
    for (const char c : text.substr(1)) {
        if (c == '\'') {
            raised = true;
        } else if (c != ',') {
            return 0;
        }
        ++marks;
    }
    // The letter is unchanged by upper-casing only when it was written as a capital, which stands
    // for octave 4; a small letter stands for octave 5. written_octave reads the notes themselves
    // the same way.
    const int base_octave = written == letter ? 4 : 5;
    const int written_octave = base_octave + (raised ? marks : -marks);
    return standard_middle_octave(letter) - written_octave;
}

}  // namespace

// ---- Octave shifts of a voice ----

std::int8_t clef_octave_shift(std::string_view clef) {
    // The text is searched anywhere in the clef, and the first match in this order wins:
    // "treble-8" gives -1 and "bass+15" gives 2.
    if (clef.find("-15") != std::string_view::npos) {
        return -2;
    }
    if (clef.find("+15") != std::string_view::npos) {
        return 2;
    }
    if (clef.find("-8") != std::string_view::npos) {
        return -1;
    }
    if (clef.find("+8") != std::string_view::npos) {
        return 1;
    }
    return 0;
}

// The value is parsed in 64 bits and held to -9..9 before it is narrowed, so octave=40 acts as 9.
// An absent or blank value, a lone sign or text that does not parse counts as 0.
int voice_octave_param(const model::VoicePropertiesModel& properties) {
    if (!properties.octave) {
        return 0;
    }
    const std::string_view text = chars::trim(properties.octave->value);
    if (text.empty() || text == "+" || text == "-") {
        return 0;
    }
    auto value = base::parse_integer<std::int64_t>(text);
    if (!value) {
        return 0;
    }
    return static_cast<int>(std::clamp<std::int64_t>(*value, -9, 9));
}

// Adds the three sources of a shift: octave=-1 with the clef treble-8 and no middle= gives -2. The
// middle= part has no limit of its own, because its marks are simply counted, so the sum is held
// to -12..12 here.
int voice_octave_shift(const model::VoicePropertiesModel& properties) {
    const int clef = properties.clef ? clef_octave_shift(properties.clef->value) : 0;
    return std::clamp(voice_octave_param(properties) + clef + middle_line_shift(properties.middle), -12, 12);
}

// ---- State ----

LoweringState::LoweringState(std::string id, Span voice_span, model::VoicePropertiesModel voice_properties,
                             std::uint32_t unit_numerator, std::uint32_t unit_denominator,
                             const std::optional<parse::field::KeySignature>& start_key,
                             std::optional<Fraction> start_measure_length, bool compound)
    : voice_id{std::move(id), voice_span},
      key_policy(accidental::key_accidental_policy(start_key)),
      initial_properties(voice_properties),
      properties(std::move(voice_properties)),
      key(start_key),
      definition_span(voice_span),
      unit_length{unit_numerator, unit_denominator},
      measure_length(start_measure_length),
      compound_meter(compound) {}

// Null both for an event that is not timed and for a timed one whose atom is not a note, so
// callers can go through mixed events with this single test.
const model::AtomNote* LoweredEvent::note() const {
    const TimedEvent* event = timed();
    return event == nullptr ? nullptr : event->atom.note();
}

// An empty span at the end of the voice definition. It stands in where an accidental has no place
// of its own to point at, so the entries of the accidental memory can hold a plain span.
Span LoweringState::fallback_span() const {
    return Span{definition_span.end, definition_span.end};
}

// A small letter starts at octave 5 and a capital at 4, then each mark moves one octave: c' is 6
// and C,, is 2. The shift of the voice is not included; sounding_octave adds it.
std::int8_t LoweringState::written_octave(const music::NoteSyntax& note) const {
    int octave = (note.letter >= 'a' && note.letter <= 'z') ? 5 : 4;
    for (const auto& mark : note.octave_marks) {
        octave += mark.up ? 1 : -1;
    }
    return clamp_octave(octave);
}

// Reads the properties as they are at this moment, so a change to them affects later notes and
// leaves those already lowered alone. The accidental memory and the ties compare this shifted
// octave, not the written one.
std::int8_t LoweringState::sounding_octave(std::int8_t written) const {
    return clamp_octave(written + voice_octave_shift(properties));
}

// Multiplies the unit length by the written length: a unit of 1/8 and a length of 3/2 give 3/16.
// If the product does not fit, the note is kept with the plain unit length and a warning. Tuplet
// and broken rhythm factors come later, in push_time_group.
Fraction LoweringState::note_duration(const syntax::Boxed<music::LengthSyntax>& length, Span span) {
    const Fraction written = length_value(length);
    auto duration = model::checked_product(unit_length, written);
    if (!duration) {
        diagnostics.push_back(diagnostics::duration_overflow_warning(span));
        return unit_length;
    }
    return *duration;
}

// ---- Accidentals ----

std::pair<std::optional<Accidental>, std::optional<Span>> LoweringState::effective_accidental(
    char32_t letter, std::int8_t octave, std::optional<Accidental> written, std::optional<Span> written_at) {
    // Memory entries are stored with capital letters, so a small letter must be folded before it
    // is compared. Nothing is lost, as the caller has already turned the case into an octave.
    letter = chars::ascii_upper(letter);
    if (!written) {
        // The memory of the bar is asked before the key signature. It is searched from the newest
        // entry back, because set_key appends without looking for an entry of the same pitch, and
        // then the later one has to win.
        for (auto entry = measure_accidentals.rbegin(); entry != measure_accidentals.rend(); ++entry) {
            if (entry->letter == letter && entry->octave == octave) {
                return {entry->accidental, entry->span};
            }
        }
        // The key applies to a letter in every octave, while the memory holds one octave at a
        // time. With F sharp in the key, a natural written on F in octave 4 leaves F in octave 5
        // sharp.
        for (const auto& entry : key_policy) {
            if (entry.letter == letter) {
                return {entry.accidental, entry.span};
            }
        }
        // No accidental at all is kept apart from an explicit Natural; set_key depends on the
        // difference when it works out what a tied note holds.
        return {std::nullopt, std::nullopt};
    }
    // A written accidental changes the memory as well as this note, so notes must be passed in
    // reading order and once each.
    const Span span = written_at.value_or(fallback_span());
    auto found = std::find_if(measure_accidentals.begin(), measure_accidentals.end(),
                              [&](const auto& entry) { return entry.letter == letter && entry.octave == octave; });
    if (found != measure_accidentals.end()) {
        found->accidental = *written;
        found->span = span;
        // An accidental written over a carried entry makes it an ordinary one. remove_carried then
        // leaves it in place when the tie ends, and it stays in force until the barline.
        found->carried = false;
    } else {
        measure_accidentals.push_back({span, letter, false, *written, octave});
    }
    return {written, span};
}

void LoweringState::reset_measure_accidentals_at_barline() {
    // Accidentals end with the bar, except for notes whose tie is still waiting. In ^F | F with a
    // tie across the barline, the second F finds the sharp here, although it has no sign of its
    // own.
    measure_accidentals.clear();
    for (const PendingTie& tie : pending_ties) {
        if (tie.source >= events.size()) {
            continue;
        }
        const model::AtomNote* note = events[tie.source].note();
        // A note without an accidental needs no entry, since the key is the same on both sides of
        // the barline and gives the same answer. A key change is different, and set_key handles
        // that case.
        if (note == nullptr || !note->effective_accidental) {
            continue;
        }
        // The entry is marked as carried, so it lasts only until the tie is finished or given up
        // and does not act on the rest of the new bar.
        measure_accidentals.push_back({note->accidental_span.value_or(fallback_span()), note->letter, true,
                                       *note->effective_accidental, note->octave});
    }
}

// Fixes the pitch of each note with a waiting tie before the key changes. An F tied from a key
// without sharps into one with F sharp must stay natural, so even a note with no accidental gets
// an entry, with Natural as its value.
void LoweringState::set_key(const std::optional<parse::field::KeySignature>& new_key) {
    for (const PendingTie& tie : pending_ties) {
        if (tie.source >= events.size()) {
            continue;
        }
        const model::AtomNote* note = events[tie.source].note();
        if (note == nullptr) {
            continue;
        }
        Accidental held = Accidental::Natural;
        if (note->effective_accidental) {
            held = *note->effective_accidental;
        } else {
            auto old = std::find_if(key_policy.begin(), key_policy.end(),
                                    [note](const auto& entry) { return entry.letter == note->letter; });
            if (old != key_policy.end()) {
                held = old->accidental;
            }
        }
        measure_accidentals.push_back(
            {note->accidental_span.value_or(fallback_span()), note->letter, true, held, note->octave});
    }
    // The policy is replaced after the loop, because the loop still looks up the old key for notes
    // that have no accidental of their own.
    key_policy = accidental::key_accidental_policy(new_key);
    key = new_key;
}

// ---- Attachments ----

model::TextAttachment LoweringState::annotation_attachment_model(const music::QuotedTextSyntax& text) const {
    return model::TextAttachment{
        .text = text::decode_text_string(text.text), .span = text.span, .placement = text.placement};
}

// Copies name, span and form only. The placement is filled in by attachment_bundle_model, which
// holds the waiting value.
model::DecorationAttachment LoweringState::decoration_attachment_model(const music::DecorationSyntax& decoration) {
    return model::DecorationAttachment{.name = decoration.name, .span = decoration.span, .form = decoration.form};
}

// More than a conversion: it uses up the waiting harmony kind and decoration placement, so each
// bundle must be converted once, and in source order.
model::EventAttachments LoweringState::attachment_bundle_model(const music::AttachmentBundle& bundle) {
    model::EventAttachments attachments;
    for (const auto& group : bundle.grace_groups) {
        attachments.grace_groups.push_back(grace_group_attachment_model(group));
    }
    for (const auto& symbol : bundle.chord_symbols) {
        model::TextAttachment chord{.text = symbol.text, .span = symbol.span};
        // The exchange empties the waiting value, so the first chord symbol takes it and a second
        // one in the same bundle gets none. The decoration placement below works the same way.
        chord.harmony_kind_text = std::exchange(pending_harmony_kind, std::nullopt);
        attachments.chord_symbols.push_back(std::move(chord));
    }
    for (const auto& annotation : bundle.annotations) {
        attachments.annotations.push_back(annotation_attachment_model(annotation));
    }
    for (const auto& decoration : bundle.decorations) {
        model::DecorationAttachment mark = decoration_attachment_model(decoration);
        mark.placement = std::exchange(pending_decoration_placement, std::nullopt);
        attachments.decorations.push_back(std::move(mark));
    }
    return attachments;
}

// The note instrument, forward and backup written for the next note; an instrument or a backup that the note
// already has stays pending.
void LoweringState::move_pending_note_facts(model::EventAttachments& attachments) {
    // With nothing waiting, the carrier is left untouched, so ordinary notes do not call set() on
    // it.
    if (!pending_note_instrument && !pending_forward && !pending_backup) {
        return;
    }
    model::CarrierAttachments& facts = attachments.carrier.set();
    if (!facts.note_instrument) {
        facts.note_instrument = std::exchange(pending_note_instrument, std::nullopt);
    }
    // The || stops early when the flag is already set; pending_forward is then not cleared and
    // goes on waiting.
    facts.musicxml_forward = facts.musicxml_forward || std::exchange(pending_forward, false);
    if (!facts.sequence_backup) {
        facts.sequence_backup = std::exchange(pending_backup, std::nullopt);
    }
}

// Unlike the note facts, these are appended to what the event already has and never held back.
// Every waiting list is empty afterwards, so each item lands on exactly one event.
void LoweringState::move_pending_event_facts(model::EventAttachments& attachments) {
    if (!pending_lyric_extends.empty() || !pending_lyric_duplicates.empty()) {
        model::CarrierAttachments& facts = attachments.carrier.set();
        facts.lyric_extends.insert(facts.lyric_extends.end(), pending_lyric_extends.begin(),
                                   pending_lyric_extends.end());
        pending_lyric_extends.clear();
        for (auto& duplicate : pending_lyric_duplicates) {
            facts.lyric_duplicates.push_back(std::move(duplicate));
        }
        // The loop above moves from the elements but leaves them in the list, so it has to be
        // cleared before the next event.
        pending_lyric_duplicates.clear();
    }
    for (auto& mark : pending_tuplet_marks) {
        attachments.tuplets.push_back(mark);
    }
    pending_tuplet_marks.clear();
    for (const auto& mark : pending_xvoice_slurs) {
        // The mark brings its own id instead of taking one from take_slur_id, so that it can match
        // its other end; it is entered as undotted.
        attachments.slurs.push_back({.span = mark.span, .id = mark.id, .role = mark.role, .dotted = false});
    }
    pending_xvoice_slurs.clear();
}

model::EventAttachments LoweringState::take_timed_attachments(const music::AttachmentBundle& written) {
    // Declared at this level because bundle may refer to it for the rest of the method.
    music::AttachmentBundle rest;
    const music::AttachmentBundle& bundle = split_after_grace(written, rest) ? rest : written;
    // The order matters: the after-grace prefix is settled first, then the waiting grace groups
    // are taken, and only then is the bundle of this event converted. take_chord_lead follows the
    // same order.
    settle_after_grace_prefix();
    std::vector<model::GraceGroupAttachment> pending_graces = take_pending_grace_group_attachments();
    model::EventAttachments own = attachment_bundle_model(bundle);

    model::EventAttachments attachments;
    // In each list, what waited from before the event goes in front of the event's own items. This
    // keeps the order of the source.
    attachments.grace_groups = std::move(pending_graces);
    for (auto& group : own.grace_groups) {
        attachments.grace_groups.push_back(std::move(group));
    }
    attachments.chord_symbols = std::exchange(pending_chord_symbols, {});
    for (auto& symbol : own.chord_symbols) {
        attachments.chord_symbols.push_back(std::move(symbol));
    }
    for (const auto& annotation : pending_annotations) {
        attachments.annotations.push_back(annotation_attachment_model(annotation));
    }
    pending_annotations.clear();
    for (auto& annotation : own.annotations) {
        attachments.annotations.push_back(std::move(annotation));
    }
    attachments.decorations = std::exchange(pending_decorations, {});
    for (auto& decoration : own.decorations) {
        attachments.decorations.push_back(std::move(decoration));
    }
    move_pending_note_facts(attachments);
    move_pending_event_facts(attachments);
    return attachments;
}

// ---- Time groups ----

void LoweringState::push_note_group(const music::NoteSyntax& note, std::uint64_t line, std::uint32_t ordinal) {
    // The attachments come first, so grace notes written ahead of the note are handled before its
    // own accidental is looked up.
    model::EventAttachments attachments = take_timed_attachments(note.attachments);
    const std::int8_t octave = sounding_octave(written_octave(note));
    const auto written = written_code(note.accidental);
    // The source span points at whatever decided the accidental: the sign on this note, an earlier
    // note of the bar, or the entry of the key. The octave passed in is the shifted one, so that
    // later lookups and ties agree with it.
    const auto [effective, source] = effective_accidental(note.letter, octave, written, written_span(note.accidental));
    model::AtomNote atom{.accidental_span = source,
                         .span = note.span,
                         .letter = chars::ascii_upper(note.letter),
                         .chord_continuation = false,
                         .written_accidental = written,
                         .effective_accidental = effective,
                         .octave = octave,
                         .duration = note_duration(note.length, note.span)};
    std::vector<TimeGroupEntry> group;
    // A single note is a group of one and its own lead. push_time_group then applies the tuplet
    // and broken rhythm factors and settles the waiting ties and slurs.
    group.push_back({model::LoweredEventAtom{atom}, true, std::move(attachments)});
    push_time_group(std::move(group), line, ordinal);
}

void LoweringState::push_rest_group(const music::RestSyntax& rest, std::uint64_t line, std::uint32_t ordinal) {
    // A rest takes the waiting attachments just as a note does, including the facts meant for the
    // next note.
    model::EventAttachments attachments = take_timed_attachments(rest.attachments);
    model::AtomRest atom{
        .span = rest.span, .invisible = rest.invisible, .duration = note_duration(rest.length, rest.span)};
    std::vector<TimeGroupEntry> group;
    // A rest is not marked as a lead, and without a note in the group push_time_group gives up the
    // ties still waiting.
    group.push_back({model::LoweredEventAtom{atom}, false, std::move(attachments)});
    push_time_group(std::move(group), line, ordinal);
}

/// What a chord's first member takes besides its own attachments: the chord's own, and what waited for the next
/// event.
struct LoweringState::ChordLead {
    // Converted from the chord's own bundle; the four lists below it hold what was waiting before
    // the chord began.
    model::EventAttachments chord_own;
    std::vector<model::GraceGroupAttachment> graces;
    std::vector<model::TextAttachment> symbols;
    std::vector<model::TextAttachment> annotations;
    std::vector<model::DecorationAttachment> decorations;
};

void LoweringState::push_chord_group(const music::ChordSyntax& chord, std::uint64_t line, std::uint32_t ordinal) {
    // Leaving before anything is taken keeps the waiting attachments, ties and broken rhythm for
    // the next event that has content.
    if (chord.members.empty()) {
        return;
    }
    const std::vector<std::optional<Fraction>> lengths = chord_member_lengths(chord);
    // Taken before the members are converted, so a waiting harmony kind goes to the chord's own
    // first symbol ahead of any symbol on a member.
    ChordLead lead = take_chord_lead(chord);
    std::vector<TimeGroupEntry> group;
    group.reserve(chord.members.size());
    for (std::size_t i = 0; i < chord.members.size(); ++i) {
        const music::ChordMemberSyntax& member = chord.members[i];
        model::EventAttachments attachments = attachment_bundle_model(member.note.attachments);
        if (i == 0) {
            give_chord_lead(attachments, lead);
        }
        // The first member is the lead and the others are chord continuations;
        // first_member_of_chord uses that flag to find its way back.
        group.push_back(
            {model::LoweredEventAtom{chord_member_atom(member, lengths[i], i != 0)}, i == 0, std::move(attachments)});
    }
    push_time_group(std::move(group), line, ordinal);
    // Must come after push_time_group. It reads the event indices of the group just stored, and
    // its new ties must not be waiting while that call matches older ties against the same notes.
    apply_chord_member_curves(chord);
}

std::vector<std::optional<Fraction>> LoweringState::chord_member_lengths(const music::ChordSyntax& chord) {
    // Member lengths times the chord's length; none where the product does not fit.
    const Fraction chord_length = length_value(chord.length);
    std::vector<std::optional<Fraction>> combined;
    combined.reserve(chord.members.size());
    bool reported = false;
    for (const auto& member : chord.members) {
        // A member of length 2 in a chord of length 3 gets 6, while a member without a length gets
        // 3.
        combined.push_back(model::checked_product(length_value(member.note.length), chord_length));
        // Each product is compared with the first one, and a product that did not fit differs from
        // any that did. One warning covers the chord however many members differ.
        if (!reported && combined.back() != combined.front()) {
            diagnostics.push_back(chord_variable_duration_warning(chord.span));
            reported = true;
        }
    }
    return combined;
}

// Empties the waiting lists once for the whole chord. They stay apart from the chord's own bundle
// because give_chord_lead puts them in front of the first member's own attachments.
LoweringState::ChordLead LoweringState::take_chord_lead(const music::ChordSyntax& chord) {
    music::AttachmentBundle chord_rest;
    const music::AttachmentBundle& chord_bundle =
        split_after_grace(chord.attachments, chord_rest) ? chord_rest : chord.attachments;
    settle_after_grace_prefix();
    ChordLead lead;
    lead.graces = take_pending_grace_group_attachments();
    lead.symbols = std::exchange(pending_chord_symbols, {});
    lead.annotations.reserve(pending_annotations.size());
    for (const auto& annotation : pending_annotations) {
        lead.annotations.push_back(annotation_attachment_model(annotation));
    }
    pending_annotations.clear();
    lead.decorations = std::exchange(pending_decorations, {});
    lead.chord_own = attachment_bundle_model(chord_bundle);
    return lead;
}

void LoweringState::give_chord_lead(model::EventAttachments& attachments, ChordLead& lead) {
    const auto put_in_front = [](auto& list, auto&& front) {
        list.insert(list.begin(), std::make_move_iterator(front.begin()), std::make_move_iterator(front.end()));
    };
    // The chord's own attachments are merged before the waiting ones are inserted at the front, so
    // the waiting ones end up first in each list.
    attachments.extend(std::exchange(lead.chord_own, {}));
    put_in_front(attachments.grace_groups, std::exchange(lead.graces, {}));
    put_in_front(attachments.chord_symbols, std::exchange(lead.symbols, {}));
    put_in_front(attachments.annotations, std::exchange(lead.annotations, {}));
    put_in_front(attachments.decorations, std::exchange(lead.decorations, {}));
    // The facts for the next note go to the chord's first member, as on a single note.
    move_pending_note_facts(attachments);
    move_pending_event_facts(attachments);
}

model::AtomNote LoweringState::chord_member_atom(const music::ChordMemberSyntax& member,
                                                 const std::optional<Fraction>& combined_length, bool continuation) {
    const std::int8_t octave = sounding_octave(written_octave(member.note));
    const auto written = written_code(member.note.accidental);
    const auto [effective, source] =
        effective_accidental(member.note.letter, octave, written, written_span(member.note.accidental));
    // The product of member and chord length is used if it fitted; otherwise the member's length
    // stands alone, with a warning.
    Fraction length = length_value(member.note.length);
    if (combined_length) {
        length = *combined_length;
    } else {
        diagnostics.push_back(diagnostics::duration_overflow_warning(member.span));
    }
    // The unit length remains if the second product does not fit. With a unit of 1/8 and a
    // combined length of 6 the duration is 6/8, that is 3/4.
    Fraction duration = unit_length;
    if (auto product = model::checked_product(length, unit_length)) {
        duration = *product;
    } else {
        diagnostics.push_back(diagnostics::duration_overflow_warning(member.span));
    }
    return model::AtomNote{.accidental_span = source,
                           .span = member.note.span,
                           .letter = chars::ascii_upper(member.note.letter),
                           .chord_continuation = continuation,
                           .written_accidental = written,
                           .effective_accidental = effective,
                           .octave = octave,
                           .duration = duration};
}

void LoweringState::apply_chord_member_curves(const music::ChordSyntax& chord) {
    const std::vector<std::size_t>& indices = time_groups.back();
    // The smaller of the two sizes bounds both loops, so neither the members nor the indices can
    // be read past their end.
    const std::size_t bound = std::min(chord.members.size(), indices.size());
    for (std::size_t i = 0; i < bound; ++i) {
        for (const auto& slur : chord.members[i].slur_starts) {
            apply_member_slur(indices[i], slur);
        }
        for (const auto& slur : chord.members[i].slur_ends) {
            apply_member_slur(indices[i], slur);
        }
    }
    // Only members with a tie of their own are registered here. A tie written after the whole
    // chord goes through apply_tie, which takes every note of the group.
    for (std::size_t i = 0; i < bound; ++i) {
        if (chord.members[i].tie) {
            register_pending_tie(time_groups.back()[i], *chord.members[i].tie);
        }
    }
}

// The size before the push is the index of the new event, so both markers must be set first.
// apply_slur uses last_note_ to find where a slur ends, so timed events have to be added through
// this method.
void LoweringState::append_timed(TimedEvent event) {
    last_timed_ = events.size();
    if (event.atom.note() != nullptr) {
        last_note_ = events.size();
    }
    events.push_back(LoweredEvent{std::move(event)});
}

void LoweringState::push_time_group(std::vector<TimeGroupEntry> group, std::uint64_t line, std::uint32_t ordinal) {
    if (group.empty()) {
        return;
    }
    const bool has_note = std::any_of(group.begin(), group.end(),
                                      [](const TimeGroupEntry& entry) { return entry.atom.note() != nullptr; });
    if (!pending_ties.empty() && !has_note) {
        finish_pending_tie_at_boundary();  // a tie cannot jump over a rest or a spacer
    }
    // Taken out at once, so one broken rhythm mark acts on exactly one following group.
    std::optional<PendingBrokenRhythm> broken = std::exchange(pending_broken, std::nullopt);

    // All factors are multiplied together before the events are touched. The short side 1/2 of a
    // broken rhythm inside a triplet with 2/3 gives 1/3, which turns 1/8 into 1/24. A factor that
    // does not fit is skipped with a warning.
    Fraction factor{1, 1};
    const auto multiply_factor = [&](Fraction by) {
        if (auto product = model::checked_product(factor, by)) {
            factor = *product;
        } else {
            diagnostics.push_back(diagnostics::duration_overflow_warning(group.front().atom.span()));
        }
    };
    if (broken) {
        multiply_factor(broken->following_factor);
    }
    for (const ActiveTuplet& tuplet : active_tuplets) {
        if (tuplet.remaining > 0) {
            multiply_factor(tuplet.factor);
        }
    }

    std::vector<std::size_t> indices;
    indices.reserve(group.size());
    for (TimeGroupEntry& entry : group) {
        // An event whose scaled duration does not fit keeps its unscaled one, and the other
        // members are still scaled.
        if (auto scaled = model::checked_product(entry.atom.duration(), factor)) {
            entry.atom.set_duration(*scaled);
        } else {
            diagnostics.push_back(diagnostics::duration_overflow_warning(entry.atom.span()));
        }
        indices.push_back(events.size());
        // All members share the same line and ordinal, which is how first_member_of_chord
        // recognises them as one chord.
        append_timed(TimedEvent{entry.atom, std::move(entry.attachments), line, ordinal, entry.is_lead});
    }
    // The group to the left of the mark gets its factor only now that a group to the right exists;
    // otherwise finish_pending_broken_at_boundary does it.
    if (broken) {
        apply_broken_preceding_side(*broken);
    }
    // Counts the group only after its durations were scaled, so the last group of a tuplet still
    // gets the factor before the tuplet is closed.
    record_tuplet_group(indices);
    if (!pending_slur_starts.empty()) {
        attach_slur_starts(indices);
    }
    if (!pending_ties.empty() && has_note) {
        finish_pending_tie_if_possible(indices);
    }
    // Moved in last, because the steps above still read the indices. From here on, a tie, a broken
    // rhythm mark or the curves of a chord can refer to this group.
    time_groups.push_back(std::move(indices));
    last_group_open = true;
}

}  // namespace orvik_core::lower::voice
