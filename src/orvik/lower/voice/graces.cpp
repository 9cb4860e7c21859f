// Grace groups (before a note, or after it), the texts and decorations written just before a barline, and the
// end of a voice, where whatever is still open is settled or reported.
#include <algorithm>

#include "base/checked.h"
#include "orvik/lower/diagnostics.h"
#include "orvik/lower/voice/state.h"
#include "orvik/musicxml/notation.h"
#include "orvik/syntax/chars.h"
#include "orvik/syntax/text.h"

namespace orvik_core::lower::voice {

namespace {

using model::GraceEvent;
using model::GraceGroupAttachment;
using model::SlurAttachment;
using model::SlurRole;

// True if the group has at least one note or chord. A group of only rests or slur marks has
// nothing a slur could sit on, so take_pending_grace_group_attachments passes it over when placing
// slur ends.
bool holds_grace_note(const music::GraceGroupSyntax& group) {
    return std::any_of(group.elements.begin(), group.elements.end(), [](const music::GraceElementSyntax& element) {
        return std::holds_alternative<music::NoteSyntax>(element) ||
               std::holds_alternative<music::ChordSyntax>(element);
    });
}

/// The last grace note or chord of a built group, or null.
GraceEvent* last_grace_note(GraceGroupAttachment& group) {
    // Walks backwards past trailing rests. The pointer refers into group.events, so it must not be
    // kept once that vector changes.
    for (auto event = group.events.rbegin(); event != group.events.rend(); ++event) {
        if (!std::holds_alternative<model::GraceRest>(event->kind)) {
            return &*event;
        }
    }
    return nullptr;
}

// Smallest span holding both arguments; an empty sofar starts the union. With 10..14 so far and a
// new 4..6 the result is 4..14.
Span cover(std::optional<Span> sofar, Span span) {
    if (!sofar) {
        return span;
    }
    return Span{std::min(sofar->start, span.start), std::max(sofar->end, span.end)};
}

/// A chord symbol that names a chord (A to G first) may still belong to the next note.
bool names_a_chord(std::string_view text) {
    // Leading white space is skipped and the test is case-sensitive: " Am" passes, while "am",
    // "N.C." and an empty text do not.
    const std::string_view rest = text.substr(chars::leading_white_space(text));
    return !rest.empty() && rest.front() >= 'A' && rest.front() <= 'G';
}

}  // namespace

// Builds one grace note. The accidental in force is looked up at the sounding octave, while the
// event stores the written octave; mixing the two up would look up the wrong pitch or store the
// wrong octave.
model::GraceNoteEvent LoweringState::grace_note_event_model(const music::NoteSyntax& note) {
    const std::int8_t written = written_octave(note);
    std::optional<model::Accidental> code;
    std::optional<Span> code_span;
    if (note.accidental) {
        code = note.accidental->kind;
        code_span = note.accidental->span;
    }
    const auto effective = effective_accidental(note.letter, sounding_octave(written), code, code_span).first;
    model::GraceNoteEvent event{.span = note.span,
                                .letter = chars::ascii_upper(note.letter),
                                .alter = model::alteration(effective),
                                .octave = written};
    for (const auto& decoration : note.attachments.decorations) {
        event.decorations.push_back(decoration_attachment_model(decoration));
    }
    if (note.accidental) {
        event.written_accidental = model::WrittenAccidental{note.accidental->kind, note.accidental->span, true};
    }
    // Without a written length the field stays unset, which keeps "no length given" distinct from
    // an explicit one.
    if (note.length) {
        event.length = Fraction{note.length->value.numerator, note.length->value.denominator};
    }
    return event;
}

// Converts one group in a single pass over its elements. `waiting` holds slur starts that no note
// has taken yet, `open` every start not yet closed. In (a(bc)d) the first slur starts on a, the
// second starts on b and stops on c, and the first stops on d.
model::GraceGroupAttachment LoweringState::grace_group_attachment_model(const music::GraceGroupSyntax& group) {
    GraceGroupAttachment attachment{.slash = group.slash.has_value(), .span = group.span};
    std::vector<OpenSlur> waiting;
    std::vector<OpenSlur> open;
    // An index rather than a pointer, because attachment.events grows during the loop and may
    // reallocate.
    std::optional<std::size_t> previous;  // the last grace note or chord
    // Puts every waiting start on the same event, so several slurs can begin on one note. Rests do
    // not call this, so a start written before a rest passes on to the next note or chord.
    const auto take_waiting = [&](GraceEvent& event) {
        for (const OpenSlur& start : waiting) {
            event.slurs.push_back(
                {.span = start.span, .id = start.id, .role = SlurRole::Start, .dotted = start.dotted});
        }
        waiting.clear();
    };
    for (const music::GraceElementSyntax& element : group.elements) {
        if (const auto* slur = std::get_if<music::SlurSyntax>(&element)) {
            if (!slur->close) {
                const OpenSlur opened{slur->span, slur->dotted, take_slur_id()};
                // The start goes on both lists under one id, and that id later ties the stop to
                // its start.
                waiting.push_back(opened);
                open.push_back(opened);
                continue;
            }
            if (open.empty()) {
                diagnostics.push_back(unmatched_slur_warning(slur->span));
                continue;
            }
            // A close ends the innermost open slur, the one opened last.
            const std::uint32_t id = open.back().id;
            open.pop_back();
            const auto before = waiting.size();
            // If the id is still waiting, no note came between open and close. Removing it here
            // keeps the next note from taking a start whose stop has been dropped; the slur then
            // leaves only a warning.
            std::erase_if(waiting, [id](const OpenSlur& start) { return start.id == id; });
            if (waiting.size() != before || !previous) {
                diagnostics.push_back(unmatched_slur_warning(slur->span));
                continue;
            }
            attachment.events[*previous].slurs.push_back(
                {.span = slur->span, .id = id, .role = SlurRole::Stop, .dotted = slur->dotted});
        } else if (const auto* note = std::get_if<music::NoteSyntax>(&element)) {
            GraceEvent event{.kind = grace_note_event_model(*note), .span = note->span};
            take_waiting(event);
            previous = attachment.events.size();
            attachment.events.push_back(std::move(event));
            // Notes and chords each count as one, whatever the number of chord members; rests are
            // not counted. The sum stops at its maximum instead of wrapping.
            attachment.grace_count = base::saturating_add(attachment.grace_count, 1U);
        } else if (const auto* chord = std::get_if<music::ChordSyntax>(&element)) {
            model::GraceChord members;
            for (const auto& member : chord->members) {
                members.members.push_back(grace_note_event_model(member.note));
            }
            GraceEvent event{.kind = std::move(members), .span = chord->span};
            take_waiting(event);
            previous = attachment.events.size();
            attachment.events.push_back(std::move(event));
            attachment.grace_count = base::saturating_add(attachment.grace_count, 1U);
        } else if (const auto* rest = std::get_if<music::RestSyntax>(&element)) {
            attachment.events.push_back(GraceEvent{.kind = model::GraceRest{rest->invisible}, .span = rest->span});
        }
    }
    // A slur opened inside a grace group never leaves it.
    for (const OpenSlur& unclosed : open) {
        diagnostics.push_back(unclosed_slur_warning(unclosed.span));
        // The start mark may already sit on a note, so it is removed by id; otherwise the group
        // would keep a Start with no Stop.
        for (GraceEvent& event : attachment.events) {
            std::erase_if(event.slurs, [&](const SlurAttachment& mark) { return mark.id == unclosed.id; });
        }
    }
    return attachment;
}

// Empties the pending groups and returns them converted, in the same order, with the pending slur
// ends shared out among them. With no groups it returns early and leaves pending slur starts and
// stops untouched.
std::vector<model::GraceGroupAttachment> LoweringState::take_pending_grace_group_attachments() {
    std::vector<PendingGraceGroup> groups = std::exchange(pending_grace_groups, {});
    if (groups.empty()) {
        return {};
    }
    std::vector<std::vector<OpenSlur>> starts(groups.size());
    // Each start goes to the earliest group that begins after it and holds a note or chord. With
    // groups beginning at 12 and 20, a start at 10 goes to the first and a start at 15 to the
    // second. The exchange lets the loop push unplaced starts back onto the member list while it
    // runs.
    for (const OpenSlur& start : std::exchange(pending_slur_starts, {})) {
        std::optional<std::size_t> chosen;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (groups[g].span.start > start.span.start && holds_grace_note(groups[g].group) &&
                (!chosen || groups[g].span.start < groups[*chosen].span.start)) {
                chosen = g;
            }
        }
        if (chosen) {
            starts[*chosen].push_back(start);
        } else {
            pending_slur_starts.push_back(start);
        }
    }
    std::vector<std::vector<PendingGraceSlurStop>> stops(groups.size());
    // Each stop goes to the last listed group that holds a note and ends at or before it. With
    // groups ending at 15 and 24, a stop at 18 goes to the first and one at 24 to the second.
    // Stops that match no group go back to pending.
    for (const PendingGraceSlurStop& stop : std::exchange(pending_grace_slur_stops, {})) {
        std::optional<std::size_t> chosen;
        // The index is unsigned, so it is tested before the decrement; a plain `g >= 0` test would
        // never end the loop.
        for (std::size_t g = groups.size(); g-- > 0;) {
            if (groups[g].span.end <= stop.span.start && holds_grace_note(groups[g].group)) {
                chosen = g;
                break;
            }
        }
        if (chosen) {
            stops[*chosen].push_back(stop);
        } else {
            pending_grace_slur_stops.push_back(stop);
        }
    }
    std::vector<GraceGroupAttachment> attachments;
    attachments.reserve(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        GraceGroupAttachment attachment = grace_group_attachment_model(groups[g].group);
        // A slur that began before the group is recorded on the group itself, whereas a stop goes
        // on the group's last note or chord.
        for (const OpenSlur& start : starts[g]) {
            attachment.slurs.push_back(
                {.span = start.span, .id = start.id, .role = SlurRole::Start, .dotted = start.dotted});
        }
        for (const PendingGraceSlurStop& stop : stops[g]) {
            if (GraceEvent* last = last_grace_note(attachment)) {
                last->slurs.push_back(
                    {.span = stop.span, .id = stop.id, .role = SlurRole::Stop, .dotted = stop.dotted});
            } else {
                diagnostics.push_back(unmatched_slur_warning(stop.span));
            }
        }
        attachments.push_back(std::move(attachment));
    }
    return attachments;
}

// Moves all pending groups behind the after-graces the target already has, keeping their order.
// The target must index a timed event, since timed() is dereferenced unchecked. It returns true
// even with nothing to move, so callers check for pending groups first.
bool LoweringState::append_after_graces(std::size_t target) {
    std::vector<GraceGroupAttachment> graces = take_pending_grace_group_attachments();
    if (graces.empty()) {
        return true;
    }
    auto& after = events[target].timed()->attachments.carrier.set().after_grace_groups;
    after.insert(after.end(), std::make_move_iterator(graces.begin()), std::make_move_iterator(graces.end()));
    return true;
}

// Tries to hang all pending groups on the most recent note as after-graces. Every false return
// comes before anything is taken, so the groups are then still pending for the caller.
bool LoweringState::attach_pending_grace_groups_to_previous_note() {
    if (pending_grace_groups.empty() || !last_group_open) {
        return false;
    }
    const auto recent = most_recent_timed();
    if (!recent || events[*recent].note() == nullptr) {
        return false;
    }
    const bool all_after = std::all_of(pending_grace_groups.begin(), pending_grace_groups.end(),
                                       [](const PendingGraceGroup& group) { return group.after_grace; });
    // Groups that are all marked as after-graces need no further evidence and go to the chord's
    // first member. If even one is unmarked, the stricter tests below decide for the whole list.
    if (all_after) {
        return append_after_graces(first_member_of_chord(*recent));
    }
    // A group written after a trilled note, or one that a slur ends on, ornaments the note before it.
    const model::AtomNote* note = events[*recent].note();
    if (note->chord_continuation) {
        return false;
    }
    const auto& decorations = events[*recent].timed()->attachments.decorations;
    const bool trilled = std::any_of(decorations.begin(), decorations.end(),
                                     [](const model::DecorationAttachment& mark) { return mark.name == "trill"; });
    if (!trilled && pending_grace_slur_stops.empty()) {
        return false;
    }
    return append_after_graces(*recent);
}

// On true, `rest` is a copy of the bundle without its first grace group, which has been queued. On
// false, `rest` is left unwritten and the caller must go on using `bundle`.
bool LoweringState::split_after_grace(const music::AttachmentBundle& bundle, music::AttachmentBundle& rest) {
    // The parser hands the grace groups written right before an item to that item; with the after-grace carrier
    // pending, the first of them belongs to the note before.
    if (!pending_after_grace || bundle.grace_groups.empty()) {
        return false;
    }
    // Cleared so that one carrier claims one group: of two groups in the bundle, the first is
    // queued and the second stays in `rest`.
    pending_after_grace = false;
    rest = bundle;
    music::GraceGroupSyntax after = std::move(rest.grace_groups.front());
    rest.grace_groups.erase(rest.grace_groups.begin());
    const Span span = after.span;
    pending_grace_groups.push_back(PendingGraceGroup{std::move(after), span, false, true});
    return true;
}

void LoweringState::settle_after_grace_prefix() {
    // Groups the after-grace carrier marks follow the note before them even in the middle of a measure; without
    // this the next note would take them as its own grace notes.
    const auto first_plain = std::find_if(pending_grace_groups.begin(), pending_grace_groups.end(),
                                          [](const PendingGraceGroup& group) { return !group.after_grace; });
    if (first_plain == pending_grace_groups.begin() || !last_group_open) {
        return;
    }
    // The attach call below works on the whole pending list, so the groups after the run are set
    // aside first. For marked, marked, plain, the two marked ones go to the previous note and the
    // plain one becomes the new pending list.
    std::vector<PendingGraceGroup> later(std::make_move_iterator(first_plain),
                                         std::make_move_iterator(pending_grace_groups.end()));
    pending_grace_groups.erase(first_plain, pending_grace_groups.end());
    if (!attach_pending_grace_groups_to_previous_note()) {
        // No note to follow: the groups stay before the next one.
        pending_grace_groups.insert(pending_grace_groups.end(), std::make_move_iterator(later.begin()),
                                    std::make_move_iterator(later.end()));
        return;
    }
    // A successful attach has emptied the list, so this assignment discards nothing.
    pending_grace_groups = std::move(later);
}

// Attaches spaced groups to the previous note once the measure has no room left. It does nothing
// without a known measure length, or if any pending group is not spaced.
bool LoweringState::attach_pending_grace_groups_to_previous_note_if_measure_complete() {
    if (pending_grace_groups.empty() || !measure_length) {
        return false;
    }
    if (!std::all_of(pending_grace_groups.begin(), pending_grace_groups.end(),
                     [](const PendingGraceGroup& group) { return group.spaced; })) {
        return false;
    }
    Fraction content{0, 1};
    // Adds up durations backwards to the last barline, or to the start of the voice if there is
    // none. For a length of 3/4, three events of 1/4 reach it and the groups attach; two give 2/4
    // and the groups stay pending. An overfull measure also counts as complete.
    for (std::size_t i = events.size(); i-- > 0;) {
        if (const auto* marker = std::get_if<Marker>(&events[i].form);
            marker != nullptr && std::holds_alternative<model::EventBarline>(marker->event)) {
            break;
        }
        if (const TimedEvent* timed = events[i].timed()) {
            content = model::saturating_sum(content, timed->atom.duration());
        }
    }
    if (content < *measure_length) {
        return false;
    }
    const auto recent = most_recent_timed();
    if (!recent || events[*recent].note() == nullptr || events[*recent].note()->chord_continuation) {
        return false;
    }
    return append_after_graces(*recent);
}

// Moves texts and decorations that have no note to wait for onto a zero-length spacer before the
// barline. Annotations always move; chord symbols and decorations are sorted below, and what stays
// remains pending.
void LoweringState::flush_pending_barline_directions(std::uint64_t line, std::uint32_t ordinal,
                                                     [[maybe_unused]] Span barline_span, music::BarlineKind kind) {
    model::EventAttachments moved;
    std::optional<Span> covered;
    for (const auto& annotation : std::exchange(pending_annotations, {})) {
        moved.annotations.push_back(annotation_attachment_model(annotation));
        covered = cover(covered, annotation.span);
    }
    // At a Final barline all chord symbols stay pending; any still there at the end of the voice
    // are reported by finish_open_constructs.
    if (kind != music::BarlineKind::Final) {
        std::vector<model::TextAttachment> staying;
        for (auto& symbol : std::exchange(pending_chord_symbols, {})) {
            // With a group open, "Am" is kept for the next note while "N.C." moves to the spacer.
            // With no group open, both move.
            if (last_group_open && names_a_chord(symbol.text)) {
                staying.push_back(std::move(symbol));
            } else {
                covered = cover(covered, symbol.span);
                moved.chord_symbols.push_back(std::move(symbol));
            }
        }
        pending_chord_symbols = std::move(staying);
    }
    std::vector<model::DecorationAttachment> staying;
    for (auto& decoration : std::exchange(pending_decorations, {})) {
        // A decoration that has a notation stays pending for a note; the others can stand on the
        // spacer.
        if (musicxml::notation::decoration_notation(decoration)) {
            staying.push_back(std::move(decoration));
        } else {
            covered = cover(covered, decoration.span);
            moved.decorations.push_back(std::move(decoration));
        }
    }
    pending_decorations = std::move(staying);
    // No span was covered, so nothing moved and no spacer is needed.
    if (!covered) {
        return;
    }
    // The zero duration lets the spacer carry the marks without adding to the measure's content.
    // Its span runs over everything moved: an annotation at 30..36 and a decoration at 38..41 give
    // 30..41.
    append_timed(TimedEvent{model::LoweredEventAtom{model::AtomSpacer{*covered, Fraction{0, 1}}}, std::move(moved),
                            line, ordinal, false});
}

// Settles the end of a voice. What can still be completed is handled first, then each leftover
// list is emptied with one warning per entry, so a second call would not report those entries
// again.
void LoweringState::finish_open_constructs() {
    const bool group_was_open = last_group_open;
    finish_pending_broken_at_boundary();
    finish_pending_tie_at_boundary();
    finish_open_tuplets_at_boundary();
    for (const OpenSlur& slur : std::exchange(open_slurs, {})) {
        diagnostics.push_back(unclosed_slur_warning(slur.span));
    }
    for (const auto& symbol : std::exchange(pending_chord_symbols, {})) {
        diagnostics.push_back(dangling_quoted_text_warning(symbol.span));
    }
    for (const auto& annotation : std::exchange(pending_annotations, {})) {
        diagnostics.push_back(dangling_quoted_text_warning(annotation.span));
    }
    // The attach call refuses when last_group_open is false, so the value saved on entry is put
    // back in case the boundary steps changed it.
    last_group_open = group_was_open;
    attach_pending_grace_groups_to_previous_note();
    last_group_open = false;
    // Must follow the attach attempt: groups that found a note are gone from the list by now, and
    // only those left over are reported.
    for (const PendingGraceGroup& group : std::exchange(pending_grace_groups, {})) {
        diagnostics.push_back(dangling_grace_group_warning(group.span));
    }
    for (const auto& decoration : std::exchange(pending_decorations, {})) {
        diagnostics.push_back(dangling_decoration_warning(decoration.span));
    }
}

}  // namespace orvik_core::lower::voice
