// Ties, slurs, tuplets and broken rhythm of a voice: the constructs that span items or wait for the next group.
#include <algorithm>

#include "base/checked.h"
#include "orvik/lower/diagnostics.h"
#include "orvik/lower/voice/state.h"

namespace orvik_core::lower::voice {

namespace {

using model::SlurAttachment;
using model::SlurRole;
using model::TupletAttachment;
using model::TupletRole;

// Returns the current value and steps the counter. At the maximum the counter stays where it is
// instead of wrapping round to low ids that were handed out before.
std::uint32_t take_id(std::uint32_t& counter) {
    const std::uint32_t id = counter;
    counter = base::saturating_add(counter, 1U);
    return id;
}

bool is_note(const LoweredEvent& event) {
    return event.note() != nullptr;
}

// A spacer is a timed event too, but it does not qualify here, so no slur can start on it.
bool is_note_or_rest(const LoweredEvent& event) {
    const TimedEvent* timed = event.timed();
    return timed != nullptr && !std::holds_alternative<model::AtomSpacer>(timed->atom.value);
}

}  // namespace

// Slurs, ties and tuplets count separately, so an id identifies a mark only among marks of its own
// kind.
std::uint32_t LoweringState::take_slur_id() {
    return take_id(next_slur_id);
}

// ---- Ties ----

void LoweringState::apply_tie(const music::TieSyntax& tie) {
    // A tie needs a group directly before it. Once finish_pending_broken_at_boundary has closed
    // the last group, a tie can no longer reach back to it.
    if (time_groups.empty() || !last_group_open) {
        diagnostics.push_back(tie::unmatched_tie_warning(tie.span));
        return;
    }
    // A tie after a chord holds for all its notes: after a chord of three notes, three ties wait,
    // all with the same span.
    std::vector<std::size_t> notes;
    for (const std::size_t index : time_groups.back()) {
        if (is_note(events[index])) {
            notes.push_back(index);
        }
    }
    if (notes.empty()) {
        diagnostics.push_back(tie::unmatched_tie_warning(tie.span));
        return;
    }
    for (const std::size_t index : notes) {
        register_pending_tie(index, tie);
    }
}

void LoweringState::register_pending_tie(std::size_t index, const music::TieSyntax& tie) {
    const model::AtomNote* note = index < events.size() ? events[index].note() : nullptr;
    if (note == nullptr) {
        diagnostics.push_back(tie::unmatched_tie_warning(tie.span));
        return;
    }
    if (note->effective_accidental) {
        // The continuation of a tie keeps the pitch it had, across barlines and key changes.
        const Span source = note->accidental_span.value_or(fallback_span());
        auto entry = std::find_if(measure_accidentals.begin(), measure_accidentals.end(), [note](const auto& held) {
            return held.letter == note->letter && held.octave == note->octave;
        });
        if (entry == measure_accidentals.end()) {
            // Needed when the accidental comes from the key, as the memory then has no entry for
            // the pitch. The carried entry protects the continuation if the key changes before it
            // arrives.
            measure_accidentals.push_back({source, note->letter, true, *note->effective_accidental, note->octave});
        } else if (entry->carried) {
            entry->accidental = *note->effective_accidental;
            entry->span = source;
        }
    }
    // Letter and octave are stored beside the index, so the carried entry can be removed even when
    // the source event cannot be looked up.
    pending_ties.push_back({note->letter, note->octave, tie.span, tie.dotted, index});
}

// Ends the effect of a tie on the memory without touching accidentals written in the bar. In ^F |
// F F with a tie across the barline, the first F of the new bar is sharp and the second follows
// the key again.
void LoweringState::remove_carried(char32_t letter, std::int8_t octave) {
    std::erase_if(measure_accidentals,
                  [&](const auto& held) { return held.carried && held.letter == letter && held.octave == octave; });
}

void LoweringState::finish_pending_tie_if_possible(const std::vector<std::size_t>& group) {
    std::vector<std::size_t> candidates;
    for (const std::size_t index : group) {
        if (is_note(events[index])) {
            candidates.push_back(index);
        }
    }
    // A note can end only one tie, so each match is marked as used and equal pitches in a chord
    // are paired one to one.
    std::vector<bool> used(candidates.size(), false);
    // The list is taken out whole: every waiting tie is either matched with this group or
    // reported, and none waits for a later one.
    for (const PendingTie& tie : std::exchange(pending_ties, {})) {
        const model::AtomNote* source = tie.source < events.size() ? events[tie.source].note() : nullptr;
        std::optional<std::size_t> target;
        if (source != nullptr) {
            for (std::size_t c = 0; c < candidates.size(); ++c) {
                const model::AtomNote* candidate = events[candidates[c]].note();
                // Only letter and octave are compared. The order of the notes within the chords
                // does not matter, so a tied C and E also match a following E and C.
                if (!used[c] && candidate->letter == source->letter && candidate->octave == source->octave) {
                    target = c;
                    break;
                }
            }
        }
        if (!target) {
            remove_carried(tie.letter, tie.octave);
            diagnostics.push_back(tie::unmatched_tie_warning(tie.tie_span));
            continue;
        }
        used[*target] = true;
        remove_carried(source->letter, source->octave);
        // The shared id joins the two ends: Start goes to the earlier note and Stop to the new
        // one, both with the span of the tie sign.
        const std::uint32_t id = take_id(next_tie_id);
        events[tie.source].timed()->attachments.ties.push_back(
            SlurAttachment{.span = tie.tie_span, .id = id, .role = SlurRole::Start, .dotted = tie.dotted});
        events[candidates[*target]].timed()->attachments.ties.push_back(
            SlurAttachment{.span = tie.tie_span, .id = id, .role = SlurRole::Stop, .dotted = tie.dotted});
    }
}

// Gives up all waiting ties. Their carried accidentals go too, or they would act on later notes of
// the same pitch that are not tied.
void LoweringState::finish_pending_tie_at_boundary() {
    for (const PendingTie& tie : std::exchange(pending_ties, {})) {
        remove_carried(tie.letter, tie.octave);
        diagnostics.push_back(tie::unmatched_tie_warning(tie.tie_span));
    }
}

// ---- Slurs ----

std::optional<OpenSlur> LoweringState::pair_slur_close(const music::SlurSyntax& close) {
    if (open_slurs.empty()) {
        diagnostics.push_back(unmatched_slur_warning(close.span));
        return std::nullopt;
    }
    // Slurs close from the inside out, as long as the innermost one has the same style as the
    // closing sign.
    if (open_slurs.back().dotted == close.dotted) {
        OpenSlur paired = open_slurs.back();
        open_slurs.pop_back();
        return paired;
    }
    // Searches outwards for a slur of the same style. With a solid slur open and a dotted one
    // inside it, a solid close takes the outer slur, reports a crossing and leaves the dotted one
    // open.
    for (std::size_t i = open_slurs.size(); i-- > 0;) {
        if (open_slurs[i].dotted == close.dotted) {
            diagnostics.push_back(crossing_slur_warning(close.span));
            OpenSlur paired = open_slurs[i];
            open_slurs.erase(open_slurs.begin() + static_cast<std::ptrdiff_t>(i));
            return paired;
        }
    }
    // No open slur has this style, so the innermost one is closed in spite of the difference.
    OpenSlur paired = open_slurs.back();
    open_slurs.pop_back();
    return paired;
}

namespace {

// A slur can end in a grace group only if the group has a note or chord to carry the end; for one
// without, apply_slur looks further.
bool holds_grace_note(const music::GraceGroupSyntax& group) {
    return std::any_of(group.elements.begin(), group.elements.end(), [](const music::GraceElementSyntax& element) {
        return std::holds_alternative<music::NoteSyntax>(element) ||
               std::holds_alternative<music::ChordSyntax>(element);
    });
}

/// Removes the slur from the starts still waiting for their first note; true when it was there.
bool remove_waiting_start(std::vector<OpenSlur>& starts, std::uint32_t id) {
    auto found = std::find_if(starts.begin(), starts.end(), [id](const OpenSlur& start) { return start.id == id; });
    if (found == starts.end()) {
        return false;
    }
    starts.erase(found);
    return true;
}

}  // namespace

std::size_t LoweringState::first_member_of_chord(std::size_t index) const {
    const TimedEvent* member = events[index].timed();
    while (index > 0) {
        const TimedEvent* previous = events[index - 1].timed();
        const model::AtomNote* current_note = events[index].note();
        // Steps back while the current note is a continuation and the event before it is a note
        // with the same line and ordinal. For a chord at events 4, 5 and 6, index 6 leads to 4; a
        // single note returns its own index.
        if (current_note == nullptr || !current_note->chord_continuation || previous == nullptr ||
            previous->atom.note() == nullptr || previous->line != member->line ||
            previous->ordinal != member->ordinal) {
            break;
        }
        --index;
    }
    return index;
}

void LoweringState::apply_slur(const music::SlurSyntax& slur) {
    if (!slur.close) {
        // The new slur goes into two lists with one id: pending_slur_starts until a note or rest
        // can carry the start, and open_slurs until a closing sign is paired with it.
        const OpenSlur opened{slur.span, slur.dotted, take_slur_id()};
        pending_slur_starts.push_back(opened);
        open_slurs.push_back(opened);
        return;
    }
    auto paired = pair_slur_close(slur);
    if (!paired) {
        return;
    }
    // The note that the grace group belongs to does not exist yet. If the slur opened before the
    // group and closes after it, the end has to wait for the grace notes; otherwise it would fall
    // on the note before them.
    for (const PendingGraceGroup& pending : pending_grace_groups) {
        if (pending.span.start > paired->span.start && pending.span.end <= slur.span.start &&
            holds_grace_note(pending.group)) {
            pending_grace_slur_stops.push_back({slur.span, slur.dotted, paired->id});
            return;
        }
    }
    // The start has not reached any event, so the slur encloses nothing. Both ends are dropped,
    // since a start alone would be left without its stop.
    if (remove_waiting_start(pending_slur_starts, paired->id)) {
        diagnostics.push_back(unmatched_slur_warning(slur.span));
        return;
    }
    if (!last_note_) {
        diagnostics.push_back(unmatched_slur_warning(slur.span));
        return;
    }
    // The last note may be the final member of a chord. The end goes to the first member, where
    // push_chord_group also puts the attachments of the whole chord.
    const std::size_t target = first_member_of_chord(*last_note_);
    events[target].timed()->attachments.slurs.push_back(
        SlurAttachment{.span = slur.span, .id = paired->id, .role = SlurRole::Stop, .dotted = slur.dotted});
}

void LoweringState::apply_member_slur(std::size_t event, const music::SlurSyntax& slur) {
    model::EventAttachments& attachments = events[event].timed()->attachments;
    if (!slur.close) {
        // The member is already an event, so the start is attached at once and only entered in
        // open_slurs; it never waits in pending_slur_starts.
        const OpenSlur opened{slur.span, slur.dotted, take_slur_id()};
        open_slurs.push_back(opened);
        attachments.slurs.push_back(
            SlurAttachment{.span = slur.span, .id = opened.id, .role = SlurRole::Start, .dotted = slur.dotted});
        return;
    }
    auto paired = pair_slur_close(slur);
    if (!paired) {
        return;
    }
    if (remove_waiting_start(pending_slur_starts, paired->id)) {
        diagnostics.push_back(unmatched_slur_warning(slur.span));
        return;
    }
    attachments.slurs.push_back(
        SlurAttachment{.span = slur.span, .id = paired->id, .role = SlurRole::Stop, .dotted = slur.dotted});
}

void LoweringState::attach_slur_starts(const std::vector<std::size_t>& group) {
    // Picks the first note or rest of the group, so a chord carries the starts on its first
    // member.
    auto target =
        std::find_if(group.begin(), group.end(), [this](std::size_t index) { return is_note_or_rest(events[index]); });
    if (target == group.end()) {
        return;  // a spacer group leaves the starts for a later group
    }
    model::EventAttachments& attachments = events[*target].timed()->attachments;
    for (const OpenSlur& start : std::exchange(pending_slur_starts, {})) {
        const SlurAttachment mark{.span = start.span, .id = start.id, .role = SlurRole::Start, .dotted = start.dotted};
        model::GraceGroupAttachment* nearest = nullptr;
        for (auto& grace : attachments.grace_groups) {
            // The start belongs to the first grace group that begins after the slur sign. With the
            // sign at 10 and groups starting at 5, 12 and 20, the one at 12 takes it; if no group
            // follows the sign, the main note does.
            if (grace.span.start > start.span.start && (nearest == nullptr || grace.span.start < nearest->span.start)) {
                nearest = &grace;
            }
        }
        if (nearest != nullptr) {
            nearest->slurs.push_back(mark);
        } else {
            attachments.slurs.push_back(mark);
        }
    }
}

// ---- Tuplets ----

void LoweringState::start_tuplet(const music::TupletSyntax& tuplet) {
    const std::uint32_t p = tuplet.p.value;
    // This default also covers values of p outside 2 to 9, but those are refused below and never
    // used.
    std::uint32_t q = 2;
    if (tuplet.q) {
        q = tuplet.q->value;
    } else if (p == 2 || p == 4 || p == 8) {
        q = 3;
    } else if (p == 3 || p == 6) {
        q = 2;
    } else if (p == 5 || p == 7 || p == 9) {
        // For 5, 7 and 9 the default depends on the meter: 3 in a compound meter, 2 otherwise.
        q = compound_meter ? 3 : 2;
    }
    const std::uint32_t r = tuplet.r ? tuplet.r->value : p;
    // Besides refusing the tuplet, this keeps zero out of the fraction below, whose result is used
    // without a test.
    if (p < 2 || p > 9 || q == 0 || r == 0) {
        diagnostics.push_back(diagnostics::invalid_tuplet_warning(tuplet.span));
        return;
    }
    // The factor is q over p: a plain triplet has p = 3 and q = 2, so three groups of 1/8 last
    // 1/12 each and 1/4 together. Without r, the tuplet covers p groups.
    active_tuplets.push_back(ActiveTuplet{.span = tuplet.span,
                                          .factor = *Fraction::reduced(q, p),
                                          .id = take_id(next_tuplet_id),
                                          .remaining = r,
                                          .p = p,
                                          .q = q});
}

void LoweringState::record_tuplet_group(const std::vector<std::size_t>& group) {
    std::vector<ActiveTuplet> completed;
    for (ActiveTuplet& tuplet : active_tuplets) {
        if (tuplet.remaining == 0) {
            continue;
        }
        // A whole group counts once, however many notes its chord has, and a rest or spacer uses
        // up a place as well.
        tuplet.groups.push_back(group);
        if (--tuplet.remaining == 0) {
            // Copied, because the finished tuplets are erased from the active list before their
            // marks are written.
            completed.push_back(tuplet);
        }
    }
    std::erase_if(active_tuplets, [](const ActiveTuplet& tuplet) { return tuplet.remaining == 0; });
    for (const ActiveTuplet& tuplet : completed) {
        const auto mark = [&](std::size_t event, TupletRole role) {
            events[event].timed()->attachments.tuplets.push_back(TupletAttachment{
                .span = tuplet.span, .id = tuplet.id, .actual = tuplet.p, .normal = tuplet.q, .role = role});
        };
        // A tuplet over a single group starts and stops on the same event, so it gets both marks
        // there.
        if (tuplet.groups.size() == 1) {
            mark(tuplet.groups.front().front(), TupletRole::Start);
            mark(tuplet.groups.front().front(), TupletRole::Stop);
            continue;
        }
        // The marks go on the first event of each group: over three groups they are Start,
        // Continue and Stop.
        for (std::size_t g = 0; g < tuplet.groups.size(); ++g) {
            const TupletRole role = g == 0                          ? TupletRole::Start
                                    : g + 1 == tuplet.groups.size() ? TupletRole::Stop
                                                                    : TupletRole::Continue;
            mark(tuplet.groups[g].front(), role);
        }
    }
}

// An unfinished tuplet is reported and dropped. Its groups keep their scaled durations but get no
// marks, since record_tuplet_group writes those only on completion.
void LoweringState::finish_open_tuplets_at_boundary() {
    for (const ActiveTuplet& tuplet : std::exchange(active_tuplets, {})) {
        if (tuplet.remaining > 0) {
            diagnostics.push_back(tuplet::tuplet_too_few_notes_warning(tuplet.span));
        }
    }
}

void LoweringState::push_musicxml_tuplet(std::uint32_t number, std::uint32_t actual, std::uint32_t normal,
                                         TupletRole role, Span span) {
    // The number names a tuplet only while it is open. The first mark with a number takes a new id
    // and later ones reuse it, so all marks of one tuplet share an id.
    auto known = std::find_if(musicxml_tuplet_ids.begin(), musicxml_tuplet_ids.end(),
                              [number](const auto& pair) { return pair.first == number; });
    std::uint32_t id = 0;
    if (known == musicxml_tuplet_ids.end()) {
        id = take_id(next_tuplet_id);
        musicxml_tuplet_ids.emplace_back(number, id);
    } else {
        id = known->second;
    }
    // Waits for the next event, where move_pending_event_facts attaches it. No factor is set up
    // here, so these marks do not change durations.
    pending_tuplet_marks.push_back(
        TupletAttachment{.span = span, .id = id, .actual = actual, .normal = normal, .role = role});
    if (role == TupletRole::Stop) {
        // Frees the number after the stop, so the next tuplet with the same number gets an id of
        // its own.
        std::erase_if(musicxml_tuplet_ids, [number](const auto& pair) { return pair.first == number; });
    }
}

// ---- Broken rhythm ----

void LoweringState::apply_broken_rhythm(const music::BrokenRhythmSyntax& marker) {
    // The limit keeps the shift within 32 bits for any count.
    const unsigned steps = std::min<unsigned>(marker.count, 30);
    const std::uint32_t power = 1U << steps;
    // The two factors add up to 2, so a pair of equal notes keeps its total length. One sign gives
    // 3/2 and 1/2, two signs give 7/4 and 1/4.
    const Fraction long_side = *Fraction::reduced(2 * static_cast<std::uint64_t>(power) - 1, power);
    const Fraction short_side = *Fraction::reduced(1, power);
    std::vector<std::size_t> preceding;
    // Without a group on the left the mark still waits with an empty list, so the following group
    // is scaled all the same.
    if (time_groups.empty() || !last_group_open) {
        diagnostics.push_back(broken_rhythm_without_left_warning(marker.span));
    } else {
        preceding = time_groups.back();
    }
    // The earlier mark is replaced below, and neither of its two factors is applied.
    if (pending_broken) {
        diagnostics.push_back(broken_rhythm_overlap_warning(marker.span));
    }
    pending_broken = PendingBrokenRhythm{.preceding = std::move(preceding),
                                         .span = marker.span,
                                         .preceding_factor = marker.right ? long_side : short_side,
                                         .following_factor = marker.right ? short_side : long_side};
}

// Scales the stored events in place. An event whose result does not fit keeps its duration while
// the others are still scaled, and one warning covers the whole mark.
void LoweringState::apply_broken_preceding_side(const PendingBrokenRhythm& broken) {
    bool overflowed = false;
    for (const std::size_t index : broken.preceding) {
        TimedEvent* event = index < events.size() ? events[index].timed() : nullptr;
        if (event == nullptr) {
            continue;
        }
        if (auto scaled = model::checked_product(event->atom.duration(), broken.preceding_factor)) {
            event->atom.set_duration(*scaled);
        } else {
            overflowed = true;
        }
    }
    if (overflowed) {
        diagnostics.push_back(diagnostics::duration_overflow_warning(broken.span));
    }
}

// The left group gets its factor even though no partner followed, and the mark is reported.
void LoweringState::finish_pending_broken_at_boundary() {
    if (auto broken = std::exchange(pending_broken, std::nullopt)) {
        apply_broken_preceding_side(*broken);
        diagnostics.push_back(broken_rhythm_without_right_warning(broken->span));
    }
    // Closes the last group whether or not a mark was waiting, so that neither a tie nor a broken
    // rhythm mark can reach back across the boundary.
    last_group_open = false;
}

}  // namespace orvik_core::lower::voice
