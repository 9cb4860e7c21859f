// Trills, turns and mordents as patterns of short notes in the key and the accidentals in force; wavy lines are
// reported, not played.
#include <algorithm>
#include <set>
#include <span>

#include "base/checked.h"
#include "stavel/model/score.h"
#include "stavel/performance/realization/realization_run.h"

namespace stavel_performance::realization {

namespace music = stavel_model::music;
namespace notation = stavel_model::notation;
namespace score = stavel_model::score;
using music::Step;

namespace {

/// Semitones from a step to the next step up, C to B.
constexpr std::int64_t kStepUp[] = {2, 2, 1, 2, 2, 2, 1};
/// Semitones from a step to the next step down, C to B.
constexpr std::int64_t kStepDown[] = {-1, -2, -2, -1, -2, -2, -2};
/// The order in which a key's sharps and flats are added.
constexpr Step kSharpOrder[] = {Step::F, Step::C, Step::G, Step::D, Step::A, Step::E, Step::B};
// A key with n flats alters the first n entries, so fifths of -3 flattens B, E and A. The lookup
// in effective_alter depends on this order.
constexpr Step kFlatOrder[] = {Step::B, Step::E, Step::A, Step::D, Step::G, Step::C, Step::F};

/// The alteration an ornament's accidental asks for, in semitones; none for an accidental without a plain
/// meaning.
std::optional<Ratio> accidental_semitones(notation::Accidental accidental) {
    using notation::Accidental;
    // The result replaces the alteration taken from the key or the measure and is not added to it,
    // so a natural gives zero rather than no value.
    switch (accidental) {
        case Accidental::Sharp:
        case Accidental::NaturalSharp:
            return Ratio(1, 1);
        case Accidental::Natural:
            return Ratio();
        case Accidental::Flat:
        case Accidental::NaturalFlat:
            return Ratio(-1, 1);
        case Accidental::DoubleSharp:
        case Accidental::SharpSharp:
            return Ratio(2, 1);
        case Accidental::FlatFlat:
            return Ratio(-2, 1);
        case Accidental::QuarterFlat:
            return Ratio(-1, 2);
        case Accidental::QuarterSharp:
            return Ratio(1, 2);
        case Accidental::ThreeQuartersFlat:
            return Ratio(-3, 2);
        case Accidental::ThreeQuartersSharp:
            return Ratio(3, 2);
        case Accidental::TripleSharp:
            return Ratio(3, 1);
        case Accidental::TripleFlat:
            return Ratio(-3, 1);
        default:
            // An empty result makes pattern_pitches give up the whole pattern, and the note is
            // then reported and left as it is.
            return std::nullopt;
    }
}

// Marks refused here are passed over when PatternWalk::ornament looks for a mark to play. Wavy
// lines go through report_wavy_lines instead, and written_tremolo reads the tremolos.
bool plays_as_pattern(const notation::OrnamentMark& mark) {
    return !std::holds_alternative<notation::ornament::WavyLine>(mark.kind) &&
           !std::holds_alternative<notation::ornament::Tremolo>(mark.kind);
}

bool trill_like(const notation::OrnamentKind& kind) {
    return std::holds_alternative<notation::ornament::TrillMark>(kind) ||
           std::holds_alternative<notation::ornament::Shake>(kind);
}

// The two kinds accepted here must be the ones that ornament_pattern_count gives five notes,
// because ornament_durations shares out the length on that basis.
bool delayed_turn(const notation::OrnamentKind& kind) {
    const auto* turn = std::get_if<notation::ornament::Turn>(&kind);
    return turn &&
           (turn->turn == notation::TurnKind::DelayedTurn || turn->turn == notation::TurnKind::DelayedInvertedTurn);
}

/// How many notes the ornament plays over a note of length `length`; none when it cannot be played.
std::optional<std::uint64_t> ornament_pattern_count(const notation::OrnamentMark& mark, Ratio length) {
    if (trill_like(mark.kind)) {
        const notation::TrillSound& sound = mark.trill_sound;
        // A trill asking for any of these is declined outright instead of being played in a
        // simplified form. An explicit two-note turn of None counts the same as an absent one.
        if (sound.accelerate.value_or(false) || sound.second_beat || sound.last_beat ||
            (sound.two_note_turn && *sound.two_note_turn != notation::TwoNoteTurn::None)) {
            return std::nullopt;
        }
        // A stated number of beats wins over the length of the note and counts single notes, not
        // pairs: 6 gives six notes. A fraction such as 5/2, or fewer than two beats, is refused.
        if (sound.beats) {
            if (sound.beats->den != 1 || sound.beats->num < 2) {
                return std::nullopt;
            }
            return static_cast<std::uint64_t>(sound.beats->num);
        }
        if (length.num <= 0) {
            return std::nullopt;
        }
        // Strokes of 1/8 are counted with rounding up, so a length of 1/3 gives 3 notes (8/3
        // rounded up). The stroke only fixes the count: ornament_durations later divides the
        // length evenly, here into notes of 1/9.
        const auto count = stroke_count(length, Ratio(1, 8));
        if (!count) {
            return std::nullopt;
        }
        // A note shorter than one stroke would yield a single note, and the auxiliary would not be
        // heard. A length of 1/10 is therefore raised from 1 note to 2.
        return std::max<std::uint64_t>(*count, 2);
    }
    if (const auto* turn = std::get_if<notation::ornament::Turn>(&mark.kind)) {
        if (turn->slash) {
            return std::nullopt;
        }
        // These counts must equal the lengths of the lists in pattern_pitches. The windows are
        // made from the count and generated_pattern looks up one pitch for each window, so a
        // shorter list would be read past its end.
        switch (turn->turn) {
            case notation::TurnKind::Turn:
            case notation::TurnKind::InvertedTurn:
                return 4;
            case notation::TurnKind::DelayedTurn:
            case notation::TurnKind::DelayedInvertedTurn:
                return 5;
            default:
                return std::nullopt;
        }
    }
    if (const auto* mordent = std::get_if<notation::ornament::Mordent>(&mark.kind)) {
        // A mordent with an approach or a departure has no pattern here, so it is reported rather
        // than played as a plain one.
        if (mordent->approach || mordent->departure) {
            return std::nullopt;
        }
        return mordent->is_long ? 5 : 3;
    }
    return std::nullopt;
}

// Saturation keeps the position at the limit of the 32-bit range instead of overflowing, which
// would be undefined for a signed integer.
std::int32_t diatonic_step(std::int32_t diatonic, bool upper) {
    return upper ? base::saturating_add<std::int32_t>(diatonic, 1) : base::saturating_sub<std::int32_t>(diatonic, 1);
}

/// The neighbour a step above or below a written pitch, with alteration `alter`; none for an unpitched sound.
std::optional<SoundingPitch> neighbor_pitch(const SoundingPitch& sounding, const music::Pitch& written, bool upper,
                                            Ratio alter) {
    const auto* pitched = std::get_if<pitch::Pitched>(&sounding.value);
    if (!pitched) {
        return std::nullopt;
    }
    // The step serves as an index into the two tables, which requires the enumerators of Step to
    // run from C as 0 to B as 6.
    const auto step = static_cast<std::size_t>(written.step);
    const Ratio distance(upper ? kStepUp[step] : kStepDown[step], 1);
    // Starting from a copy carries over whatever else the pitch holds; only the chromatic and
    // diatonic positions move.
    pitch::Pitched neighbour = *pitched;
    // The sum starts from the sounding pitch, so any offset between written and sounding pitch is
    // kept. Taking away the written alteration first returns to the natural step. From a written F
    // sharp up to G natural the change is 2 + 0 - 1, one semitone; to G sharp it is 2 + 1 - 1, two
    // semitones.
    neighbour.chromatic = pitched->chromatic + distance + alter - written.alter;
    if (neighbour.diatonic) {
        neighbour.diatonic = diatonic_step(*neighbour.diatonic, upper);
    }
    return SoundingPitch{neighbour};
}

/// `semitones` above a pitched sound, one diatonic step up.
std::optional<SoundingPitch> raised(const SoundingPitch& sounding, std::int64_t semitones) {
    const auto* pitched = std::get_if<pitch::Pitched>(&sounding.value);
    if (!pitched) {
        return std::nullopt;
    }
    pitch::Pitched result = *pitched;
    // Unlike neighbor_pitch, this ignores the key and the accidentals: the interval is fixed by
    // the caller.
    result.chromatic = pitched->chromatic + Ratio(semitones, 1);
    if (result.diatonic) {
        result.diatonic = diatonic_step(*result.diatonic, true);
    }
    return SoundingPitch{result};
}

// Adding 6 modulo 7 steps down without a negative remainder, so C (0) becomes B (6), and B going
// up becomes C. The change of octave needs no care here, since neighbor_pitch works with
// distances.
Step next_step(Step step, bool upper) {
    const int index = static_cast<int>(step);
    return static_cast<Step>(upper ? (index + 1) % 7 : (index + 6) % 7);
}

/// The key signature and accidentals in force at one written note.
class NoteContext {
  public:
    // The score is held by reference and the keys as a span, so both must outlive the context.
    // PatternWalk::ornament uses it as a short-lived local.
    NoteContext(const score::Score& score, std::span<const KeyAt> keys, const SourceId& source, std::uint8_t staff)
        : score_(score), keys_(keys), source_(source), staff_(staff) {}

    // The nearest earlier event of the same measure and staff that has this step decides; failing
    // that, the key does, and without a key the step is natural. In a key of one sharp, an F
    // natural earlier in the measure therefore gives 0 instead of 1. Steps are compared without
    // their octave. The part and measure of the source must be valid indices.
    [[nodiscard]] Ratio effective_alter(Step step) const {
        const score::Measure& measure = score_.parts[source_.part].measures[source_.measure];
        // The decrement happens in the test, so the search begins with the event just before the
        // note and the unsigned index cannot wrap. The minimum keeps it inside the measure when
        // the event index is too large.
        for (std::size_t e = std::min<std::size_t>(source_.event, measure.events.size()); e-- > 0;) {
            const score::Event& event = measure.events[e];
            if (event.staff != staff_) {
                continue;
            }
            if (const auto alter = step_alter(event, step)) {
                return *alter;
            }
        }
        const music::KeySignature* key = effective_key();
        if (!key) {
            return Ratio();
        }
        if (const auto* traditional = std::get_if<music::TraditionalKey>(&key->kind)) {
            const int fifths = traditional->fifths;
            // The order tables have seven entries, so the count is capped at 7 to keep the search
            // inside them.
            const auto count = static_cast<std::size_t>(std::min(std::abs(fifths), 7));
            // With zero fifths the flat table is chosen, but the range searched is empty, so the
            // result is natural.
            const Step* order = fifths > 0 ? kSharpOrder : kFlatOrder;
            if (std::find(order, order + count, step) != order + count) {
                return Ratio(fifths > 0 ? 1 : -1, 1);
            }
            return Ratio();
        }
        const auto& alterations = std::get<music::NonTraditionalKey>(key->kind).alterations;
        // Searching from the back lets the last entry win when a step is listed more than once.
        for (auto it = alterations.rbegin(); it != alterations.rend(); ++it) {
            if (it->step == step) {
                return it->alter;
            }
        }
        return Ratio();
    }

  private:
    // In a chord the first member with the step decides. Notes without a written pitch and other
    // kinds of event give no answer, and the search in effective_alter moves on to an earlier
    // event.
    static std::optional<Ratio> step_alter(const score::Event& event, Step step) {
        const auto of = [&](const score::Note& note) -> std::optional<Ratio> {
            if (note.pitch && note.pitch->step == step) {
                return note.pitch->alter;
            }
            return std::nullopt;
        };
        if (const auto* note = std::get_if<score::Note>(&event.kind)) {
            return of(*note);
        }
        if (const auto* chord = std::get_if<score::event::Chord>(&event.kind)) {
            for (const score::ChordMember& member : chord->members) {
                if (const auto alter = of(member.note)) {
                    return alter;
                }
            }
        }
        return std::nullopt;
    }

    /// The last key signature of the note's staff (or of every staff) before the note.
    [[nodiscard]] const music::KeySignature* effective_key() const {
        // The binary search needs the keys sorted by measure and event. It stops at the first key
        // not before the note, so a key with the very same position does not count.
        const auto before = std::ranges::lower_bound(keys_, std::pair(source_.measure, source_.event), {},
                                                     [](const KeyAt& at) { return std::pair(at.measure, at.event); });
        // Going backwards from there finds the latest key first and skips those that belong to
        // other staves.
        for (auto at = std::make_reverse_iterator(before); at != keys_.rend(); ++at) {
            if (at->staff == staff_ || at->staff == 0) {
                return at->key;
            }
        }
        return nullptr;
    }

    const score::Score& score_;
    std::span<const KeyAt> keys_;
    SourceId source_;
    std::uint8_t staff_;
};

/// The pitches of a pattern, or none when an ingredient is missing.
std::optional<std::vector<SoundingPitch>> pattern_pitches(const notation::OrnamentMark& mark, const SoundingPitch& main,
                                                          const music::Pitch& written, const NoteContext& context,
                                                          std::uint64_t count) {
    // The neighbours start with the alterations in force at the note; accidentals printed with the
    // ornament overwrite them below.
    Ratio upper_alter = context.effective_alter(next_step(written.step, true));
    Ratio lower_alter = context.effective_alter(next_step(written.step, false));
    bool upper_set = false;
    bool lower_set = false;
    for (const notation::OrnamentAccidentalMark& accidental : mark.accidental_marks) {
        const auto semitones = accidental_semitones(accidental.accidental);
        if (!semitones) {
            return std::nullopt;
        }
        // An accidental without a placement goes to the upper neighbour if that is still free,
        // otherwise to the lower. An unplaced sharp followed by an unplaced flat gives 1 above and
        // -1 below.
        const bool above = accidental.placement ? *accidental.placement == notation::Placement::Above : !upper_set;
        bool& set = above ? upper_set : lower_set;
        // A second accidental for the same neighbour is contradictory, so the pattern is dropped
        // rather than one of them being picked.
        if (set) {
            return std::nullopt;
        }
        set = true;
        (above ? upper_alter : lower_alter) = *semitones;
    }
    const auto upper = neighbor_pitch(main, written, true, upper_alter);
    const auto lower = neighbor_pitch(main, written, false, lower_alter);
    // Both neighbours are required even when the pattern uses one of them. They are missing when
    // the main sound is unpitched.
    if (!upper || !lower) {
        return std::nullopt;
    }
    const SoundingPitch& p = main;
    const SoundingPitch& u = *upper;
    const SoundingPitch& l = *lower;
    if (const auto* turn = std::get_if<notation::ornament::Turn>(&mark.kind)) {
        // All four turns end on the main note. The delayed forms also begin with it, and
        // ornament_durations makes that first note the long one.
        switch (turn->turn) {
            case notation::TurnKind::Turn:
                return std::vector{u, p, l, p};
            case notation::TurnKind::InvertedTurn:
                return std::vector{l, p, u, p};
            case notation::TurnKind::DelayedTurn:
                return std::vector{p, u, p, l, p};
            case notation::TurnKind::DelayedInvertedTurn:
                return std::vector{p, l, p, u, p};
            default:
                return std::nullopt;
        }
    }
    if (const auto* mordent = std::get_if<notation::ornament::Mordent>(&mark.kind)) {
        // A mordent dips to the note below; an inverted mordent, the short trill, touches the note above.
        const SoundingPitch& neighbour = mordent->inverted ? u : l;
        if (mordent->is_long) {
            return std::vector{p, neighbour, p, neighbour, p};
        }
        return std::vector{p, neighbour, p};
    }
    if (!trill_like(mark.kind)) {
        return std::nullopt;
    }
    const notation::TrillSound& sound = mark.trill_sound;
    std::optional<SoundingPitch> auxiliary = u;
    // A stated trill step overrides the neighbour worked out from the key and the accidentals:
    // Whole is two semitones above the main note, Half is one, and Unison repeats the main note.
    if (sound.trill_step) {
        switch (*sound.trill_step) {
            case notation::TrillStep::Whole:
                auxiliary = raised(p, 2);
                break;
            case notation::TrillStep::Half:
                auxiliary = raised(p, 1);
                break;
            case notation::TrillStep::Unison:
                auxiliary = p;
                break;
        }
    }
    if (!auxiliary) {
        return std::nullopt;
    }
    const notation::StartNote start_note = sound.start_note.value_or(notation::StartNote::Main);
    // Only the opening pitch is chosen here. Without a stated start the trill opens on the main
    // note.
    const SoundingPitch start = start_note == notation::StartNote::Upper   ? *auxiliary
                                : start_note == notation::StartNote::Below ? l
                                                                           : p;
    std::vector<SoundingPitch> pitches;
    pitches.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        // Odd and even positions alternate. Four notes starting on the main note give main,
        // auxiliary, main, auxiliary; starting on the upper note they give auxiliary, main,
        // auxiliary, main.
        if (start == p) {
            pitches.push_back(i % 2 == 1 ? *auxiliary : p);
        } else {
            pitches.push_back(i % 2 == 1 ? p : start);
        }
    }
    return pitches;
}

/// How long each note of the pattern lasts: a delayed turn holds its first note for half the length.
std::vector<Ratio> ornament_durations(const notation::OrnamentMark& mark, Ratio length, std::uint64_t count) {
    std::vector<Ratio> durations;
    durations.reserve(count);
    if (delayed_turn(mark.kind)) {
        // The shares add up to the whole length only with a count of 5: 1/2 plus four times 1/8.
        // For a length of 2 that is one note of 1 and four of 1/4.
        durations.push_back(length * Ratio(1, 2));
        // resize keeps the long first note and fills in just the ones after it.
        durations.resize(count, length * Ratio(1, 8));
    } else {
        // The count is at least 2 here, and the bounds in ornament_pattern_count keep it within a
        // signed 64-bit integer, so the cast cannot change it.
        durations.resize(count, length * Ratio(1, static_cast<std::int64_t>(count)));
    }
    return durations;
}

/// Consecutive windows of these durations from `start`, the last ending exactly at `end`.
std::vector<std::pair<Ratio, Ratio>> durations_to_windows(Ratio start, Ratio end, std::span<const Ratio> durations) {
    std::vector<std::pair<Ratio, Ratio>> windows;
    windows.reserve(durations.size());
    Ratio cursor = start;
    for (std::size_t i = 0; i < durations.size(); ++i) {
        // The last window takes the given end instead of the running sum, so the pattern fills the
        // note exactly whatever the durations add up to. Each other window ends where the next
        // begins, leaving no gap or overlap.
        const Ratio window_end = i + 1 == durations.size() ? end : cursor + durations[i];
        windows.emplace_back(cursor, window_end);
        cursor = window_end;
    }
    return windows;
}

}  // namespace

void report_wavy_lines(RealizationRun& run) {
    // Several entries can come from the same written note; the set keeps the report to one for
    // each wavy line of each source.
    std::set<SourceId> reported;
    for (const RealizedEntry& entry : run.entries) {
        const auto* written = run.written_note_of(entry);
        if (!written) {
            continue;
        }
        for (std::size_t k = 0; k < written->ornaments.size(); ++k) {
            if (!std::holds_alternative<notation::ornament::WavyLine>(written->ornaments[k].kind)) {
                continue;
            }
            const SourceId source = component_of(entry.note.source, ComponentKind::Ornament, k);
            if (reported.insert(source).second) {
                run.report("ornament-wavy-line", "span-realization-unsupported", source);
            }
        }
    }
}

// Replaces the note at this position with its ornament pattern. Returning an empty success without
// a replacement means the note stays as it is, either because nothing applies to it or because a
// diagnostic has been made. The note's own ornaments come first; a chord ornament is considered
// only when there are none.
Realized<void> PatternWalk::ornament(std::size_t position) {
    constexpr std::string_view kFamily = "ornament";
    const RealizedEntry& entry = run_.entries[position];
    const PerformedNote& note = entry.note;
    const score::Note* written = run_.written_note_of(entry);
    if (!written) {
        return {};
    }
    const notation::OrnamentMark* mark = nullptr;
    SourceId carrier = note.source;
    std::uint64_t index = 0;
    // The loop ends at the first playable mark that does not belong to the chord, so further
    // ornaments on the same note are not combined with it.
    for (std::size_t k = 0; k < written->ornaments.size() && !mark; ++k) {
        if (!written->ornaments[k].in_chord && plays_as_pattern(written->ornaments[k])) {
            mark = &written->ornaments[k];
            index = k;
        }
    }
    if (!mark) {
        // A chord ornament is played by the highest member only.
        const auto& chord =
            chords_[{note.occurrence, note.part, note.nominal_start, note.source.measure, note.source.event}];
        // If the group is empty this stays without a value, which compares unequal to any
        // position, and the method returns below.
        std::optional<std::size_t> realizing;
        for (std::size_t member : chord) {
            const PerformedNote& candidate = run_.entries[member].note;
            if (!realizing) {
                realizing = member;
                continue;
            }
            const PerformedNote& best = run_.entries[*realizing].note;
            // Between equal pitches the smaller source wins, so the choice does not depend on the
            // order of the members unless the sources are equal too.
            if (candidate.sounding_pitch > best.sounding_pitch ||
                (candidate.sounding_pitch == best.sounding_pitch && candidate.source <= best.source)) {
                realizing = member;
            }
        }
        // The other members keep their notes unchanged, and the ornament is played once for the
        // chord, not once for each member.
        if (realizing != position) {
            return {};
        }
        for (std::size_t member : chord) {
            const RealizedEntry& carrying = run_.entries[member];
            const score::Note* carrying_note = run_.written_note_of(carrying);
            if (!carrying_note) {
                continue;
            }
            for (std::size_t k = 0; k < carrying_note->ornaments.size(); ++k) {
                const notation::OrnamentMark& candidate = carrying_note->ornaments[k];
                if (!candidate.in_chord || !plays_as_pattern(candidate)) {
                    continue;
                }
                // The mark may sit on a different member from the one that plays it. The smallest
                // source wins, and carrier and index remember where it was found so that the
                // generated notes can name it.
                if (!mark || std::tie(carrying.note.source, k) < std::tie(carrier, index)) {
                    mark = &candidate;
                    carrier = carrying.note.source;
                    index = k;
                }
                // The first suitable mark of a member has its lowest index, so later ones could
                // not win the comparison.
                break;
            }
        }
        if (!mark) {
            return {};
        }
    }
    const auto count = ornament_pattern_count(*mark, note.end - note.start);
    if (!count) {
        run_.report(kFamily, "unsupported-playback-guidance", note.source);
        return {};
    }
    // These totals are kept so that they can be put back if the pattern is abandoned after it has
    // been admitted.
    const RunningTotals before = totals_;
    // Admission comes before the pitches and windows are built, so a refused count costs no memory
    // for them.
    if (!TRY(admit_replacement(position, *count, 2, note.source))) {
        return {};
    }
    std::optional<std::vector<SoundingPitch>> pitches;
    // A note without a written pitch leaves the pitches empty and ends in the report below, since
    // no neighbour can be derived.
    if (written->pitch) {
        const NoteContext context(run_.context.score, keys_[note.source.part], note.source, note.subgroup);
        pitches = pattern_pitches(*mark, note.sounding_pitch, *written->pitch, context, *count);
    }
    const auto windows =
        durations_to_windows(note.start, note.end, ornament_durations(*mark, note.end - note.start, *count));
    // The last window of a note with positive length starts latest, so testing it covers the
    // earlier ones. Reading the last element is valid because the count is at least 2.
    if (!pitches || !run_.starts_in_occurrence(note, windows.back().first)) {
        run_.report(kFamily, "unsupported-or-invalid-pattern", note.source);
        // Nothing was replaced, so the totals must again describe the entries as they stand.
        totals_ = before;
        return {};
    }
    // The pattern is complete before replace is entered, which matters because entry refers into
    // the list being changed.
    replace(position, generated_pattern(entry, windows, &*pitches, PerformanceNoteOrigin::Ornament,
                                        component_of(carrier, ComponentKind::Ornament, index)));
    return {};
}

}  // namespace stavel_performance::realization
