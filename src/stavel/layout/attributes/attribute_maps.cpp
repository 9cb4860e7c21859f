/*
 * Collects the clefs, keys, times, octave lines and line counts of a score into lists per part and
 * staff, then works out from them which accidentals notes show. AttrMaps::build fills and sorts
 * the lists first, because the later passes look up the key in force. It then finds ties and notes
 * struck together, carries alterations through bars split over several measures, and plans
 * courtesy accidentals. These passes share shown_accidental, which advances a caller's
 * AccidentalTracker note by note, so notes must reach it in playing order. The remaining methods
 * are lookups by part, staff, measure and offset, with defaults where the score gives nothing.
 */
#include "stavel/layout/attributes/attribute_maps.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <variant>

#include "base/checked.h"
#include "base/overloaded.h"
#include "stavel/layout/attributes/accidental_state.h"
#include "stavel/layout/attributes/key_accidental_runs.h"
#include "stavel/layout/attributes/staff_frame.h"

namespace stavel_layout::attributes {

namespace {

namespace music = stavel_model::music;
namespace score = stavel_model::score;

// A key takes its sharps from the front of this list and its flats from the front of the next, so
// a key of two sharps alters F and C, and one of three flats alters B, E and A.
constexpr std::array<Step, 7> kSharpOrder{Step::F, Step::C, Step::G, Step::D, Step::A, Step::E, Step::B};
constexpr std::array<Step, 7> kFlatOrder{Step::B, Step::E, Step::A, Step::D, Step::G, Step::C, Step::F};
constexpr std::array<Step, 7> kStepsUp{Step::C, Step::D, Step::E, Step::F, Step::G, Step::A, Step::B};

// Diatonic numbers of the pitch on each clef's reference line: F3 for the F clef, C4 for the C clef, G4 otherwise.
constexpr std::int32_t kFClefReference = 24;
// These numbers are seven times the octave plus the step, with C as 0: F3 is 7 * 3 + 3 = 24, C4 is
// 28 and G4 is 7 * 4 + 4 = 32.
constexpr std::int32_t kCClefReference = 28;
constexpr std::int32_t kGClefReference = 32;
// The line count of a staff whose score gives none.
constexpr std::uint8_t kFiveLines = 5;

// Orders each staff's list by measure, then by offset. The sort is stable, so values written at
// one position keep the order in which the score lists them.
template <class T>
void sort_by_position(StaffLists<T>& lists) {
    for (auto& [staff, list] : lists) {
        std::ranges::stable_sort(list, [](const PositionedValue<T>& a, const PositionedValue<T>& b) {
            return a.measure != b.measure ? a.measure < b.measure : a.offset < b.offset;
        });
    }
}

// The line a clef stands on when the score names none, counted from 1 at the bottom of the staff.
// A missing sign is treated as a G clef.
std::int32_t default_clef_line(music::ClefSign sign) {
    switch (sign) {
        case music::ClefSign::F:
            return 4;
        case music::ClefSign::C:
        case music::ClefSign::Percussion:
            return 3;
        case music::ClefSign::Tab:
            return 5;
        case music::ClefSign::G:
        case music::ClefSign::None:
            return 2;
    }
    return 2;
}

// An octave line of size 8, 15 or 22 spans one, two or three octaves: its size counts both ends of the span.
constexpr int kStepsPerOctave = 7;

/// The octaves an octave line moves the notes it starts over on the page, or 0 from its stop; none for a
/// continuation, which changes nothing.
std::optional<std::int8_t> octave_line_change(const score::direction::Line& line) {
    // Other kinds of line give no change, so the caller records nothing for them, whereas a stop
    // gives 0 and is recorded, which ends the shift before it.
    const auto* shift = std::get_if<score::line_kind::OctaveShift>(&line.kind);
    if (shift == nullptr || line.phase == stavel_model::notation::SpannerPhase::Continue) {
        return std::nullopt;
    }
    // A shift with no direction moves nothing, and is recorded as 0 in the same way as a stop.
    if (line.phase == stavel_model::notation::SpannerPhase::Stop || !shift->direction) {
        return std::int8_t{0};
    }
    // A line drawn above ("down" in MusicXML, as "8va") writes its notes below their pitch.
    const auto octaves = static_cast<std::int8_t>(std::max(int{shift->size} - 1, 0) / kStepsPerOctave);
    // The sign is the one staff_position subtracts as octave_change: a "down" line of size 15
    // gives (15 - 1) / 7 = 2, so its notes are written two octaves lower, and an "up" line gives a
    // negative number.
    return *shift->direction == score::OctaveShiftDirection::Down ? octaves : static_cast<std::int8_t>(-octaves);
}

// Offsets before the start of the measure count as its start. The sets and maps keyed by
// CourtesyKey are filled with offsets clamped this way, so a lookup must clamp its offset too or
// it misses the entry.
Ratio non_negative(const Ratio& offset) {
    return offset < Ratio() ? Ratio() : offset;
}

// The note is a pointer into the score's event, so the plan is valid only while that event stays
// in place.
struct PlannedNote {
    const score::Note* note;
    std::uint8_t staff;
};

// The notes of a note or chord event that take space, each with the staff it is written on.
std::vector<PlannedNote> spacing_notes(const score::Event& event) {
    std::vector<PlannedNote> notes;
    if (const auto* note = std::get_if<score::Note>(&event.kind)) {
        if (note->print_spacing) {
            notes.push_back({note, event.staff});
        }
    } else if (const auto* chord = std::get_if<score::event::Chord>(&event.kind)) {
        // Members of one chord may lie on different staves, so each brings its own staff, while a
        // single note takes the staff of its event.
        for (const score::ChordMember& member : chord->members) {
            if (member.note.print_spacing) {
                notes.push_back({&member.note, member.staff});
            }
        }
    }
    return notes;
}

/// Whether a drawn tie leaves the note for a later one (`leaves`), or reaches it from an earlier one.
bool has_tie(const score::Note& note, bool leaves) {
    using stavel_model::score::LifecyclePhase;
    // A mark in the Continue phase counts in both directions, as the note in the middle of a chain
    // is reached by one tie and left by another.
    return std::ranges::any_of(note.tied, [&](const stavel_model::notation::TiedMark& tie) {
        return tie.phase == LifecyclePhase::Continue ||
               tie.phase == (leaves ? LifecyclePhase::Start : LifecyclePhase::Stop);
    });
}

/// Whether the note is struck where it stands, printed: not a grace note, and not one a tie reaches.
bool struck_where_printed(const score::Note& note) {
    // An unpitched note fails here as well, so callers may read the pitch of a note that passes.
    return note.pitch && note.print_object && !score::is_grace(note.kind) && !has_tie(note, false);
}

/// Whether a note held over the barline would show its accidental were it struck: it is printed, takes the
/// accidentals the engraver supplies, writes none of its own and is altered against the key.
bool would_restate_held_alteration(const score::Note& note, const KeySignature& key) {
    // The comparison is with the key alone: a held F sharp counts in C major, where the key gives
    // F an alteration of 0, but not in G major, where the key already raises it.
    return note.print_object && note.accidentals_supplied() && !note.accidental && note.pitch &&
           note.pitch->alter != key_alteration(key, note.pitch->step);
}

}  // namespace

// The treble clef: a G clef on the second line with no octave change, used wherever no clef is in
// force.
Clef default_clef() {
    return Clef{music::ClefSign::G, 2, 0};
}

KeySignature default_key() {
    return KeySignature{music::TraditionalKey{0, std::nullopt}, music::key_mode::None{}, {}};
}

// The alteration the key alone gives a step, in any octave: 1 or -1 for a traditional key, the
// listed value for an explicit one, and 0 for a step the key leaves plain.
Ratio key_alteration(const KeySignature& key, Step step) {
    return std::visit(base::overloaded{
                          [&](const music::TraditionalKey& traditional) {
                              const int fifths = traditional.fifths;
                              const auto& order = fifths > 0 ? kSharpOrder : kFlatOrder;
                              // The count is capped at 7 so that a key with more fifths than there
                              // are steps doesn't run past the order. With 0 fifths the range is
                              // empty and no step is found.
                              const int count = std::min(fifths > 0 ? fifths : -fifths, 7);
                              const auto* end = order.begin() + count;
                              if (std::find(order.begin(), end, step) == end) {
                                  return Ratio();
                              }
                              return Ratio(fifths > 0 ? 1 : -1, 1);
                          },
                          [&](const music::NonTraditionalKey& explicit_key) {
                              Ratio alter;
                              // The loop doesn't stop at the first match, so if a step is listed
                              // twice the later entry wins.
                              for (const music::KeyAlteration& alteration : explicit_key.alterations) {
                                  if (alteration.step == step) {
                                      alter = alteration.alter;
                                  }
                              }
                              return alter;
                          },
                      },
                      key.kind);
}

std::int32_t clef_line(const Clef& clef) {
    return clef.line ? std::int32_t{*clef.line} : default_clef_line(clef.sign);
}

namespace {

// The line the clef's reference pitch stands on when notes are placed: its own line. A percussion clef that names
// none is drawn across the middle of the staff but places its notes as the treble clef does, the bottom line E4, as
// drum parts are written.
std::int32_t note_reference_line(const Clef& clef) {
    if (clef.sign == music::ClefSign::Percussion && !clef.line) {
        return default_clef_line(music::ClefSign::G);
    }
    return clef_line(clef);
}

}  // namespace

std::int32_t staff_position(Step step, std::int8_t octave, const Clef& clef) {
    const std::int32_t line = note_reference_line(clef);
    const std::int32_t reference = clef.sign == music::ClefSign::F   ? kFClefReference
                                   : clef.sign == music::ClefSign::C ? kCClefReference
                                                                     : kGClefReference;
    // A clef that raises its notes by an octave has them written an octave lower, so the change is
    // taken off before the position is worked out.
    const std::int32_t sounding_octave = std::int32_t{octave} - std::int32_t{clef.octave_change};
    return 2 * (line - 1) + (7 * sounding_octave + static_cast<std::int32_t>(step)) - reference;
}

// The list runs_on must be in ascending order, because it is searched by halving. The order of the
// steps matters too: the lists are sorted before any key is looked up, ties and shared strikes are
// found before tracking starts, and courtesies come last because they start each measure from the
// alterations that carry_through_long_bars stored.
AttrMaps AttrMaps::build(const score::Score& score, std::span<const std::size_t> runs_on) {
    AttrMaps maps;
    maps.runs_on_.assign(runs_on.begin(), runs_on.end());
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        const auto& measures = score.parts[p].measures;
        for (std::size_t m = 0; m < measures.size(); ++m) {
            for (const score::Event& event : measures[m].events) {
                const StaffKey key{p, event.staff};
                if (const auto* clef = std::get_if<music::Clef>(&event.kind)) {
                    maps.clefs_[key].push_back({m, event.offset, *clef});
                } else if (const auto* signature = std::get_if<music::KeySignature>(&event.kind)) {
                    const auto* traditional = std::get_if<music::TraditionalKey>(&signature->kind);
                    // A key that isn't traditional is stored as 0 fifths rather than skipped;
                    // otherwise key_fifths_at would go on giving the fifths of the key before it.
                    maps.key_fifths_[key].push_back(
                        {m, event.offset, traditional ? traditional->fifths : std::int8_t{0}});
                    maps.keys_[key].push_back({m, event.offset, *signature});
                } else if (const auto* time = std::get_if<music::TimeSignature>(&event.kind)) {
                    maps.times_[key].push_back({m, event.offset, *time});
                } else if (const auto* details = std::get_if<music::StaffDetails>(&event.kind)) {
                    // Staff details may change other things and give no line count; recording
                    // nothing then leaves the earlier count in force.
                    if (details->staff_lines) {
                        maps.line_counts_[key].push_back({m, event.offset, *details->staff_lines});
                    }
                } else if (const auto* direction = std::get_if<score::DirectionMark>(&event.kind)) {
                    // An octave line starts over the notes that follow it and stops after the last of them, where
                    // the score writes it; an offset only moves where its ends are drawn.
                    const Ratio written = direction->offset ? event.offset - direction->offset->duration : event.offset;
                    // One direction can hold several components, and each octave line among them
                    // adds its own change at the same written position.
                    for (const score::DirectionComponent& component : direction->components) {
                        const auto* line = std::get_if<score::direction::Line>(&component);
                        if (const auto change = line ? octave_line_change(*line) : std::nullopt) {
                            maps.octave_lines_[key].push_back({m, written, *change});
                        }
                    }
                }
            }
        }
    }
    // The sorting is needed because offsets need not rise in the order the events are stored; a
    // direction's offset can also move its written position away from the event's.
    sort_by_position(maps.clefs_);
    sort_by_position(maps.key_fifths_);
    sort_by_position(maps.keys_);
    sort_by_position(maps.times_);
    sort_by_position(maps.octave_lines_);
    sort_by_position(maps.line_counts_);
    maps.find_tie_continuations(score);
    maps.find_places_struck_together(score);
    maps.carry_through_long_bars(score, {});
    maps.plan_courtesies(score);
    return maps;
}

// Finds two kinds of tied note: those held over a barline go into tie_continuations_, and those
// held from an earlier note of the same bar into held_within_bar_. Notes are matched by staff,
// voice and pitch, but the stored keys leave the voice out. Of the continuations, those whose
// alteration would need an accidental if struck also go into altered_holds_.
void AttrMaps::find_tie_continuations(const score::Score& score) {
    // A tie binds two notes of one voice at one pitch: (staff, voice, diatonic number), with the alteration.
    using Place = std::tuple<std::uint8_t, std::uint8_t, std::int32_t>;
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        // The pitches whose last note in the measure before leaves a tie, with their alterations.
        std::map<Place, Ratio> tied_over;
        // Whether the last note of each pitch in the bar so far leaves a tie: (place, alteration).
        std::map<std::pair<Place, Ratio>, bool> leaving;
        const auto& measures = score.parts[p].measures;
        for (std::size_t m = 0; m < measures.size(); ++m) {
            if (continues_a_bar(m)) {
                tied_over.clear();  // a tie within the bar holds nothing over a barline
            } else {
                leaving.clear();
            }
            std::map<Place, std::pair<Ratio, bool>> last;  ///< the alteration and whether a tie leaves it
            for (const score::Event* event : measures[m].sorted_events()) {
                // A key change on the staff drops the holds still waiting there, so a note after
                // it isn't taken as one held over the barline. Ties within the bar, kept in
                // leaving, aren't affected.
                if (std::holds_alternative<music::KeySignature>(event->kind)) {
                    std::erase_if(tied_over,
                                  [&](const auto& entry) { return std::get<0>(entry.first) == event->staff; });
                    continue;
                }
                for (const auto& [note, staff] : spacing_notes(*event)) {
                    if (!note->pitch || score::is_grace(note->kind)) {
                        continue;
                    }
                    const Place place{staff, event->voice, diatonic_number(note->pitch->step, note->pitch->octave)};
                    // The alteration is part of the key, so a tie left by an F sharp can't hold a
                    // later F natural. A pitch new to the bar starts as false.
                    bool& leaves = leaving[{place, note->pitch->alter}];
                    // The flag still describes the earlier note at this point. It must be read
                    // before the next step overwrites it with the tie, if any, that leaves this
                    // note.
                    if (leaves && has_tie(*note, false)) {
                        held_within_bar_.insert({p, m, non_negative(event->offset), staff, std::get<2>(place)});
                    }
                    leaves = has_tie(*note, true);
                    // The first note at the place uses up the waiting tie whether or not it
                    // matches, so later notes of that pitch in the measure can't be taken for the
                    // held one.
                    if (const auto held = tied_over.find(place); held != tied_over.end()) {
                        if (held->second == note->pitch->alter && has_tie(*note, false)) {
                            const CourtesyKey at{p, m, non_negative(event->offset), staff, std::get<2>(place)};
                            tie_continuations_.insert(at);
                            if (would_restate_held_alteration(*note, key_at(p, staff, m, at.offset))) {
                                altered_holds_.insert(at);
                            }
                        }
                        tied_over.erase(held);
                    }
                    // Overwritten by each later note at the place, so in the end it tells whether
                    // the measure's last note there leaves a tie.
                    last[place] = {note->pitch->alter, has_tie(*note, true)};
                }
            }
            // Only ties left by this measure's last notes wait for the next one; a tie that found
            // no partner here isn't kept any longer.
            tied_over.clear();
            for (const auto& [place, end] : last) {
                if (end.second) {
                    tied_over.emplace(place, end.first);
                }
            }
        }
    }
}

// Finds the places where two or more printed notes are struck at one moment on one staff, in any
// voices. The stored flag tells whether their alterations differ: two F sharps give an entry with
// false, an F and an F sharp one with true, and a lone note gives no entry at all.
void AttrMaps::find_places_struck_together(const score::Score& score) {
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        const auto& measures = score.parts[p].measures;
        for (std::size_t m = 0; m < measures.size(); ++m) {
            // The alteration first struck on each place, across the voices of the staff.
            std::map<CourtesyKey, Ratio> struck;
            for (const score::Event& event : measures[m].events) {
                for (const auto& [note, staff] : spacing_notes(event)) {
                    if (!struck_where_printed(*note)) {
                        continue;
                    }
                    const CourtesyKey place{p, m, non_negative(event.offset), staff,
                                            diatonic_number(note->pitch->step, note->pitch->octave)};
                    // The first note at a place only sets the alteration to compare with. Since
                    // one that differs from it is enough to set the flag, the order of the events
                    // doesn't change the result.
                    if (const auto [first, added] = struck.emplace(place, note->pitch->alter); !added) {
                        bool& alterations_differ = struck_together_[place];
                        alterations_differ = alterations_differ || first->second != note->pitch->alter;
                    }
                }
            }
        }
    }
}

// Picks the tracker's rule for one note: first a tie over the barline, then a tie within the bar,
// then notes struck together, and otherwise the key alone. The tracker is changed as it goes, so
// each note of a measure must be passed once, in sorted order, with its offset already clamped to
// 0 or more.
std::optional<Accidental> AttrMaps::shown_accidental(AccidentalTracker& tracker, std::size_t part, std::size_t measure,
                                                     const Ratio& offset, std::uint8_t staff,
                                                     const score::Note& note) const {
    const KeySignature key = key_at(part, staff, measure, offset);
    if (!note.pitch) {
        return tracker.displayed_in_key(part, staff, note, key);
    }
    const std::int32_t diatonic = diatonic_number(note.pitch->step, note.pitch->octave);
    if (continues_tie_over_barline(part, measure, offset, staff, diatonic)) {
        return tracker.displayed_after_tie(part, staff, note, key);
    }
    // The stored place names no voice, so the note's own tie is checked as well: another voice may
    // strike the same pitch at the same moment without being held.
    if (has_tie(note, false) && held_within_bar_.contains({part, measure, offset, staff, diatonic})) {
        return tracker.displayed_when_tied(part, staff, note, key);
    }
    if (struck_where_printed(note)) {
        // Found only where at least two notes meet. The flag passed on tells the tracker whether
        // their alterations differ.
        if (const auto together = struck_together_.find({part, measure, offset, staff, diatonic});
            together != struck_together_.end()) {
            return tracker.displayed_in_strike(part, staff, note, key, offset, together->second);
        }
    }
    return tracker.displayed_in_key(part, staff, note, key);
}

// Plans reminders for notes that would otherwise show no accidental. After a barline, a pitch is
// reminded if it last sounded with another alteration in the bar before: F sharp 4 in one bar and
// a plain F4 in the next, in C major. After a key change, a plain note is reminded if the old key
// altered its step. The two kinds are kept in separate maps, and courtesy picks one by policy.
void AttrMaps::plan_courtesies(const score::Score& score) {
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        // Per staff, the steps the last key change turned from altered to plain.
        std::map<std::uint8_t, std::vector<Step>> key_steps;
        // The alteration each (staff, diatonic number) had at the end of the previous measure.
        std::map<std::pair<std::uint8_t, std::int32_t>, Ratio> carried;
        std::set<std::pair<std::uint8_t, std::int32_t>> key_change_done;
        std::set<std::pair<std::uint8_t, std::int32_t>> seen;
        // The alteration each pitch last sounded with, held over a barline by a tie or not.
        std::map<std::pair<std::uint8_t, std::int32_t>, Ratio> sounded;
        const auto& measures = score.parts[p].measures;
        for (std::size_t m = 0; m < measures.size(); ++m) {
            // A piece of a long bar goes on from the one before: no barline stands between them to remind after.
            AccidentalTracker tracker = tracker_for(p, m);
            // The records of the bar move on only at a real barline. For a later piece of a long
            // bar, seen and sounded run on, so a pitch already met in an earlier piece isn't
            // reminded again.
            if (!continues_a_bar(m)) {
                carried = std::move(sounded);
                // A map that has been moved from is valid but may hold anything, so it is cleared
                // before the new bar fills it.
                sounded.clear();
                seen.clear();
            }
            for (const score::Event* event : measures[m].sorted_events()) {
                const Ratio offset = non_negative(event->offset);
                if (const auto* signature = std::get_if<music::KeySignature>(&event->kind)) {
                    // Looks strictly before this position, so that the new signature isn't
                    // compared with itself. Going from two sharps to one, C had 1 and now has 0,
                    // so C is put on the list.
                    const KeySignature old = key_before(p, event->staff, m, offset).value_or(default_key());
                    std::vector<Step>& cancelled = key_steps[event->staff];
                    cancelled.clear();
                    for (const Step step : kStepsUp) {
                        if (key_alteration(old, step) != Ratio() && key_alteration(*signature, step) == Ratio()) {
                            cancelled.push_back(step);
                        }
                    }
                    // A new key on the staff ends the barline reminders there: neither the bar
                    // before nor the notes so far in this bar are compared with what follows.
                    std::erase_if(carried, [&](const auto& entry) { return entry.first.first == event->staff; });
                    std::erase_if(sounded, [&](const auto& entry) { return entry.first.first == event->staff; });
                    tracker.reset_staff(p, event->staff);
                    continue;
                }
                for (const auto& [note, staff] : spacing_notes(*event)) {
                    if (!note->pitch) {
                        continue;
                    }
                    const std::int32_t diatonic = diatonic_number(note->pitch->step, note->pitch->octave);
                    const auto place = std::pair{staff, diatonic};
                    // Recorded before any note is skipped, so that held, hidden and explicitly
                    // marked notes also count as the last sound of their pitch.
                    sounded[place] = note->pitch->alter;
                    const bool held = continues_tie_over_barline(p, m, offset, staff, diatonic);
                    // Called even for notes that are skipped just below, since the tracker has to
                    // take in each pitched note to answer rightly for the later ones.
                    const auto shown = shown_accidental(tracker, p, m, offset, staff, *note);
                    // A held note is the alteration the measure before ended with: it needs no reminder, and the
                    // first note of the pitch struck after it is reminded as the first of the measure is.
                    if (held || !note->accidentals_supplied() || !note->print_object) {
                        continue;
                    }
                    // The place is marked as seen even if the note already shows an accidental,
                    // which serves as the reminder: a later note of the same pitch in the bar gets
                    // none.
                    if (!seen.insert(place).second || shown || note->accidental) {
                        continue;
                    }
                    const CourtesyKey courtesy_key{p, m, offset, staff, diatonic};
                    if (const auto last = carried.find(place);
                        last != carried.end() && last->second != note->pitch->alter) {
                        barline_courtesies_[courtesy_key] = accidental_for_alter(note->pitch->alter);
                    }
                    const auto& cancelled = key_steps[staff];
                    if (note->pitch->alter == Ratio() &&
                        std::ranges::find(cancelled, note->pitch->step) != cancelled.end() &&
                        key_change_done.insert(place).second) {
                        key_change_courtesies_[courtesy_key] = Accidental::Natural;
                    }
                }
            }
        }
    }
}

// Stores, for each later piece of a split bar, the alterations in force where it begins, so that a
// piece can be tracked without going through the bar again. Both starts and runs_on_ must be
// ascending. Earlier results are dropped first, so it can be called again with other starts.
void AttrMaps::carry_through_long_bars(const score::Score& score, std::span<const std::size_t> starts) {
    set_before_.clear();
    if (runs_on_.empty()) {
        return;
    }
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        AccidentalTracker tracker;
        for (std::size_t m = 0; m < score.parts[p].measures.size(); ++m) {
            if (!continues_a_bar(m)) {
                tracker = AccidentalTracker();
            } else {
                AlterationsInForce set = tracker.in_force();
                // A piece listed in starts opens with its alterations turned into ones to restate,
                // instead of simply taking them over.
                if (std::ranges::binary_search(starts, m)) {
                    set = opened_after(set, m);
                }
                if (!set.empty()) {
                    // The set is copied into the map here and moved into the tracker afterwards;
                    // the other order would store an emptied set.
                    set_before_.emplace(std::pair{p, m}, set);
                }
                tracker = AccidentalTracker(std::move(set));
            }
            // Only a measure that runs on needs following, as the state after it is what the next
            // piece begins with. The accidentals themselves aren't wanted here.
            if (std::ranges::binary_search(runs_on_, m)) {
                (void)follow(tracker, score, p, m);
            }
        }
    }
}

// Gives one entry per pitched note that takes space, empty where nothing is shown, so two lists
// for the same measure match index by index and can be compared.
std::vector<std::optional<Accidental>> AttrMaps::follow(AccidentalTracker& tracker, const score::Score& score,
                                                        std::size_t part, std::size_t measure) const {
    std::vector<std::optional<Accidental>> shown;
    follow_notes(tracker, score, part, measure,
                 [&](const score::Note&, std::uint8_t, std::int32_t, const std::optional<Accidental>& accidental) {
                     shown.push_back(accidental);
                 });
    return shown;
}

// Walks a measure in the order the tracker needs, resetting a staff at each key change, and hands
// each pitched note to visit along with the accidental it shows. The tracker must already hold the
// state in force at the start of the measure.
template <class Visit>
void AttrMaps::follow_notes(AccidentalTracker& tracker, const score::Score& score, std::size_t part,
                            std::size_t measure, Visit&& visit) const {
    for (const score::Event* event : score.parts[part].measures[measure].sorted_events()) {
        if (std::holds_alternative<music::KeySignature>(event->kind)) {
            tracker.reset_staff(part, event->staff);
            continue;
        }
        const Ratio offset = non_negative(event->offset);
        for (const auto& [note, staff] : spacing_notes(*event)) {
            if (!note->pitch) {
                continue;
            }
            visit(*note, staff, diatonic_number(note->pitch->step, note->pitch->octave),
                  shown_accidental(tracker, part, measure, offset, staff, *note));
        }
    }
}

// Tells whether, in some part, a note tied from before is the first of its pitch in this piece and
// shows an accidental it doesn't write itself. A measure that begins a bar gives false at once.
bool AttrMaps::restates_a_held_note(const score::Score& score, std::size_t measure) const {
    if (!continues_a_bar(measure)) {
        return false;
    }
    bool restated = false;
    for (std::size_t p = 0; p < score.parts.size() && !restated; ++p) {
        // Parts may differ in length, so one that ends before this measure is passed over.
        if (measure >= score.parts[p].measures.size()) {
            continue;
        }
        AccidentalTracker tracker = tracker_for(p, measure);
        std::set<std::pair<std::uint8_t, std::int32_t>> struck;
        follow_notes(tracker, score, p, measure,
                     [&](const score::Note& note, std::uint8_t staff, std::int32_t diatonic,
                         const std::optional<Accidental>& accidental) {
                         // Each pitch is entered even when the note isn't tied, so that a later
                         // tied note doesn't count as the first.
                         const bool first = struck.insert({staff, diatonic}).second;
                         restated = restated || (first && accidental && !note.accidental && has_tie(note, false));
                     });
    }
    return restated;
}

// Keeps the restating and unsettled places and adds to the restating ones each recorded alteration
// that differs from the key at the start of the measure. A recorded alteration that agrees with
// the key is dropped, since the key already tells it.
AlterationsInForce AttrMaps::opened_after(const AlterationsInForce& set, std::size_t measure) const {
    AlterationsInForce opened{{}, set.restating, set.unsettled};
    for (const auto& [place, alter] : set.recorded) {
        const auto& [part, staff, diatonic] = place;
        // The remainder of a negative number is negative in C++, so 7 is added before the second
        // division: -1, the B below octave 0, gives -1 + 7 = 6, which is B again.
        const auto step = static_cast<Step>(((diatonic % 7) + 7) % 7);
        if (alter != key_alteration(key_at(part, staff, measure, Ratio()), step)) {
            opened.restating.insert(place);
        }
    }
    return opened;
}

// Null when the measure begins a bar or nothing was in force. The pointer leads into set_before_,
// so it must not be kept across a call to open_lines_at, which rebuilds that map.
const AlterationsInForce* AttrMaps::set_before(std::size_t part, std::size_t measure) const {
    const auto found = set_before_.find({part, measure});
    return found == set_before_.end() ? nullptr : &found->second;
}

// The tracker gets a copy of the stored set, so following a measure with it leaves the map
// unchanged.
AccidentalTracker AttrMaps::tracker_for(std::size_t part, std::size_t measure) const {
    const AlterationsInForce* set = set_before(part, measure);
    return set != nullptr ? AccidentalTracker(*set) : AccidentalTracker();
}

// Makes the measures in starts show held notes afresh: they are no longer counted as continued
// ties, so shown_accidental goes on to its other rules. The ties must go before the carrying is
// redone, because that pass reads them. Erased ties don't come back in a later call with other
// starts, although set_before_ is built anew each time. The starts must be ascending.
void AttrMaps::open_lines_at(const score::Score& score, std::span<const std::size_t> starts) {
    const auto restated = [&](const CourtesyKey& held) { return std::ranges::binary_search(starts, held.measure); };
    std::erase_if(tie_continuations_, restated);
    std::erase_if(altered_holds_, restated);
    carry_through_long_bars(score, starts);
}

// Lists, in ascending order and without repeats, the later pieces of split bars that show
// different accidentals under the two sets of maps. Both must have been built from this same
// score, or the lists being compared wouldn't describe the same notes.
std::vector<std::size_t> AttrMaps::pieces_shown_otherwise(const score::Score& score, const AttrMaps& other) const {
    std::set<std::size_t> pieces;
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        for (std::size_t m = 0; m < score.parts[p].measures.size(); ++m) {
            // One differing part is enough, so a measure already found isn't followed again for
            // the other parts.
            if (!continues_a_bar(m) || pieces.contains(m)) {
                continue;
            }
            AccidentalTracker these = tracker_for(p, m);
            AccidentalTracker those = other.tracker_for(p, m);
            // Pieces that begin with equal alterations are passed over without being followed; a
            // difference in the starting state alone isn't enough either, as it may touch no note
            // in the piece.
            if (these.in_force() == those.in_force()) {
                continue;
            }
            if (follow(these, score, p, m) != other.follow(those, score, p, m)) {
                pieces.insert(m);
            }
        }
    }
    return {pieces.begin(), pieces.end()};
}

// The last argument, true here, lets a clef written exactly at this offset count; clef_before
// passes false to get the one that came earlier.
Clef AttrMaps::clef_at(std::size_t part, std::uint8_t staff, std::size_t measure, const Ratio& offset) const {
    const Clef* clef = value_in_force(clefs_, part, staff, measure, offset, true);
    return clef ? *clef : default_clef();
}

// The clef to place notes by, not to draw: it adds the octave line in force to the clef's own
// octave change. Under an "8va" with a plain treble clef the change becomes 1, so C6 lands at 2 *
// (2 - 1) + 35 - 32 = 5, the space where C5 is written.
Clef AttrMaps::note_clef_at(std::size_t part, std::uint8_t staff, std::size_t measure, const Ratio& offset) const {
    Clef clef = clef_at(part, staff, measure, offset);
    if (const std::int8_t* octaves = value_in_force(octave_lines_, part, staff, measure, offset, true)) {
        clef.octave_change = base::saturating_cast<std::int8_t>(int{clef.octave_change} + int{*octaves});
    }
    if (const std::int32_t raise = clef_line_raise(line_count_at(part, staff, measure, offset)); raise != 0) {
        // Starts from the line used for notes, not from clef_line. A percussion clef without a
        // line is therefore raised from 2 rather than 3, and naming the line here keeps
        // staff_position from applying the default again.
        clef.line = base::saturating_cast<std::int16_t>(note_reference_line(clef) + raise);
    }
    return clef;
}

// At least 1, even if the score gives 0 lines, and five when it gives no count.
std::uint8_t AttrMaps::line_count_at(std::size_t part, std::uint8_t staff, std::size_t measure,
                                     const Ratio& offset) const {
    const std::uint8_t* lines = value_in_force(line_counts_, part, staff, measure, offset, true);
    return lines == nullptr ? kFiveLines : std::max<std::uint8_t>(*lines, 1);
}

Clef AttrMaps::clef_before(std::size_t part, std::uint8_t staff, std::size_t measure, const Ratio& offset) const {
    const Clef* clef = value_in_force(clefs_, part, staff, measure, offset, false);
    return clef ? *clef : default_clef();
}

// Gives the default clef only when no clef is in force at the very start of the part, so an empty
// result means the score already writes one there.
std::optional<Clef> AttrMaps::unwritten_opening_clef(std::size_t part, std::uint8_t staff) const {
    if (value_in_force(clefs_, part, staff, 0, Ratio(0, 1), true) != nullptr) {
        return std::nullopt;
    }
    return default_clef();
}

KeySignature AttrMaps::key_at(std::size_t part, std::uint8_t staff, std::size_t measure, const Ratio& offset) const {
    const KeySignature* key = value_in_force(keys_, part, staff, measure, offset, true);
    return key ? *key : default_key();
}

// Empty when no key came earlier, which lets a caller tell a missing key from a written one
// without sharps or flats.
std::optional<KeySignature> AttrMaps::key_before(std::size_t part, std::uint8_t staff, std::size_t measure,
                                                 const Ratio& offset) const {
    const KeySignature* key = value_in_force(keys_, part, staff, measure, offset, false);
    return key ? std::optional(*key) : std::nullopt;
}

std::int8_t AttrMaps::key_fifths_at(std::size_t part, std::uint8_t staff, std::size_t measure,
                                    const Ratio& offset) const {
    const std::int8_t* fifths = value_in_force(key_fifths_, part, staff, measure, offset, true);
    return fifths ? *fifths : std::int8_t{0};
}

// The time signature strictly before this position, or 4/4 when there is none.
TimeSignature AttrMaps::time_before(std::size_t part, std::uint8_t staff, std::size_t measure,
                                    const Ratio& offset) const {
    const TimeSignature* time = value_in_force(times_, part, staff, measure, offset, false);
    return time ? *time : TimeSignature::simple(4, 4);
}

// Adds to a key the cancelling of the one before it, if that takes away any accidentals. The key
// comes back unchanged if it already names a cancel, or if it or the key before isn't traditional.
// Only the returned copy is changed, not the stored key.
KeySignature AttrMaps::key_for_display(std::size_t part, std::uint8_t staff, std::size_t measure, const Ratio& offset,
                                       const KeySignature& key) const {
    const auto* traditional = std::get_if<music::TraditionalKey>(&key.kind);
    if (!traditional || traditional->cancel) {
        return key;
    }
    const auto previous = key_before(part, staff, measure, offset);
    const auto* previous_traditional = previous ? std::get_if<music::TraditionalKey>(&previous->kind) : nullptr;
    if (!previous_traditional || cancelled_accidentals(previous_traditional->fifths, traditional->fifths).count == 0) {
        return key;
    }
    KeySignature shown = key;
    std::get<music::TraditionalKey>(shown.kind).cancel =
        music::KeyCancel{previous_traditional->fifths, music::CancelLocation::Left};
    return shown;
}

bool AttrMaps::continues_tie_over_barline(std::size_t part, std::size_t measure, const Ratio& offset,
                                          std::uint8_t staff, std::int32_t diatonic) const {
    return tie_continuations_.contains({part, measure, offset, staff, diatonic});
}

// Notes, staves and parts can each give the same measure again, and unique only removes neighbours
// that are equal, so the list is sorted first.
std::vector<std::size_t> AttrMaps::measures_with_altered_holds() const {
    std::vector<std::size_t> measures;
    for (const CourtesyKey& held : altered_holds_) {
        measures.push_back(held.measure);
    }
    std::ranges::sort(measures);
    const auto repeated = std::ranges::unique(measures);
    measures.erase(repeated.begin(), repeated.end());
    return measures;
}

// Counts only holds at offset 0, which includes notes written before the start of the measure, as
// their offsets were clamped when stored.
std::vector<std::size_t> AttrMaps::measures_holding_notes_from_the_start() const {
    std::vector<std::size_t> measures;
    for (const CourtesyKey& held : tie_continuations_) {
        if (held.offset == Ratio()) {
            measures.push_back(held.measure);
        }
    }
    std::ranges::sort(measures);
    const auto repeated = std::ranges::unique(measures);
    measures.erase(repeated.begin(), repeated.end());
    return measures;
}

// Looks up what plan_courtesies stored under the given policy; the two kinds are never mixed. The
// offset must be clamped to 0 or more, as it was when the reminder was stored.
std::optional<Accidental> AttrMaps::courtesy(CourtesyAccidentals policy, std::size_t part, std::size_t measure,
                                             const Ratio& offset, std::uint8_t staff, std::int32_t diatonic) const {
    const std::map<CourtesyKey, Accidental>* planned = nullptr;
    switch (policy) {
        case CourtesyAccidentals::None:
            return std::nullopt;
        case CourtesyAccidentals::AfterBarline:
            planned = &barline_courtesies_;
            break;
        case CourtesyAccidentals::AfterKeyChange:
            planned = &key_change_courtesies_;
            break;
    }
    // Still null if the policy holds a value that none of the cases name, which then counts as no
    // courtesy.
    if (planned == nullptr) {
        return std::nullopt;
    }
    const auto found = planned->find(CourtesyKey{part, measure, offset, staff, diatonic});
    return found == planned->end() ? std::nullopt : std::optional(found->second);
}

}  // namespace stavel_layout::attributes
