// Notes, rests and chords of a lane, and the inline changes between them: each event becomes its `<note>`s,
// `<attributes>` or `<direction>`, with the children of `<note>` and `<notations>` in MusicXML's order.
#include "orvik/musicxml/write/notes.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <utility>

#include "base/overloaded.h"
#include "base/utf8.h"
#include "orvik/musicxml/note_types.h"
#include "orvik/musicxml/write/attributes.h"
#include "orvik/musicxml/write/diagnostics.h"
#include "orvik/musicxml/write/fractions.h"

namespace orvik_core::musicxml::note {

namespace {

using model::Fraction;
using Ratio = std::pair<std::uint32_t, std::uint32_t>;

using NoteType = notation::NoteTypeLength;
// The code below walks this table from its longest entry to its shortest. The greedy split in
// tied_values needs that order, and the rows of dotted_lengths are matched to it by index.
constexpr const auto& note_types = notation::note_type_lengths;

// The cap sizes the rows of the length table as well as the search, so a spelling found by
// dotted_match carries 0 to 3 dots and a row has four entries.
constexpr std::uint8_t most_dots = 3;

/// Every note type with up to three dots, in search order: type by type from the longest, dots from none.
const std::array<std::array<Fraction, most_dots + 1>, note_types.size()>& dotted_lengths() {
    // Built on the first call and shared from then on; the language makes the initialisation of a
    // function's static happen once, even when several threads arrive together.
    static const auto table = [] {
        std::array<std::array<Fraction, most_dots + 1>, note_types.size()> lengths{};
        for (std::size_t row = 0; row < note_types.size(); ++row) {
            for (std::uint8_t dots = 0; dots <= most_dots; ++dots) {
                lengths[row][dots] = Fraction::dotted(note_types[row].length, dots);
            }
        }
        return lengths;
    }();
    return table;
}

// Finds the one note value, plain or dotted, that lasts exactly this long. Lengths are fractions
// of a whole note, so 3/8 comes back as a quarter with one dot and 7/16 as a quarter with two. A
// length such as 5/16 matches nothing, and the callers take that as the sign to try another way.
std::optional<NoteSpelling> dotted_match(Fraction length) {
    const auto& lengths = dotted_lengths();
    for (std::size_t row = 0; row < note_types.size(); ++row) {
        for (std::uint8_t dots = 0; dots <= most_dots; ++dots) {
            if ((lengths[row][dots] <=> length) == 0) {
                return NoteSpelling{note_types[row].name, std::nullopt, false, dots};
            }
        }
    }
    return std::nullopt;
}

}  // namespace

// Tries the readings of a duration from the most to the least certain: stretched by the given
// ratio, as a plain or dotted value, as a plain value under a ratio the duration itself implies,
// and last as a quarter flagged approximate. write_note reads the flag and the implied ratio to
// decide on a warning, a type and a time modification.
NoteSpelling note_spelling(std::uint32_t numerator, std::uint32_t denominator, std::optional<Ratio> time_modification) {
    // A length of zero matches no note value and would otherwise end as an approximate quarter;
    // here it gets a plain eighth without the flag.
    if (numerator == 0) {
        return NoteSpelling{"eighth", std::nullopt, false, 0};
    }
    // Durations are stored reduced; reducing again only repairs a model that does not keep to that.
    const std::uint32_t common = std::gcd(numerator, std::max<std::uint32_t>(denominator, 1));
    // A denominator of zero counts as 1, which keeps the division defined. The common divisor is
    // at least 1 because a zero numerator has already returned. For example, 6/16 becomes 3/8.
    const Fraction duration{numerator / common, std::max<std::uint32_t>(denominator, 1) / common};
    if (time_modification) {
        // The written length is the sounding length stretched back by the tuplet ratio.
        const std::uint32_t actual = time_modification->first;
        // A normal count of zero is raised to 1, so that neither the shared divisor nor the new
        // denominator can be zero.
        const std::uint32_t normal = std::max<std::uint32_t>(time_modification->second, 1);
        const std::uint32_t shared = std::gcd(actual, normal);
        // The products are formed in 128 bits because two 32-bit factors can exceed 32 bits. A
        // triplet eighth sounds for 1/12; times 3/2 that is 3/24, reduced to 1/8, and the note is
        // spelled as an eighth.
        const auto written = Fraction::reduced(model::UInt128{duration.numerator} * (actual / shared),
                                               model::UInt128{duration.denominator} * (normal / shared));
        if (written) {
            if (auto spelled = dotted_match(*written)) {
                return *spelled;
            }
        }
    }
    // Reached without a ratio, or when the stretched length is no note value; the duration is then
    // read as it stands.
    if (auto spelled = dotted_match(duration)) {
        return *spelled;
    }
    // Looks for an undotted note type and a ratio that together give the duration. The longest
    // type wins, then the smallest actual count. For 1/12 the whole, half and quarter would need
    // 1/12, 1/6 and 1/3, all outside the allowed window, so the result is an eighth in 3:2. For
    // 5/16 it is a half in 8:5.
    for (const NoteType& type : note_types) {
        for (std::uint32_t actual = 2; actual <= 9; ++actual) {
            for (std::uint32_t normal = 1; normal <= 9; ++normal) {
                // Keeps the ratio between 1:2 and 2:1. Without this bound a longer type would
                // match first: 1/12 would come out as a half note in 6:1 instead of an eighth in
                // 3:2.
                if (actual > 2 * normal || normal > 2 * actual) {
                    continue;
                }
                const auto implied = Fraction::reduced(model::UInt128{type.length.numerator} * normal,
                                                       model::UInt128{type.length.denominator} * actual);
                if (implied && same_fraction(*implied, duration)) {
                    return NoteSpelling{type.name, Ratio{actual, normal}, false, 0};
                }
            }
        }
    }
    // The quarter is a placeholder. The third value marks the spelling as approximate, which makes
    // write_note warn, or leave the type out when the event is a rest without a ratio.
    return NoteSpelling{"quarter", std::nullopt, true, 0};
}

// Splits a length that no single value spells into values that add up to it, longest first. An
// empty result means no split: the length is zero, is one note value already, is not a whole
// number of 128ths, or is too long. A result that is not empty has at least two values, since one
// value alone would have been found by dotted_match.
std::vector<Fraction> tied_values(Fraction length) {
    // Counted in 128th notes, the shortest value written; a maxima is 1024 of them.
    constexpr std::uint32_t shortest = 128;
    // Two maximas, in 128ths. Lengths from here up are not split, which keeps the list short.
    constexpr std::uint32_t longest_tied = 2 * 1024;
    // The zero test stands before the remainder, which would otherwise divide by zero. The
    // remainder lets through the denominators 1, 2, 4 and so on up to 128; a triplet length such
    // as 1/12 is turned away because 12 does not divide 128.
    if (length.numerator == 0 || length.denominator == 0 || shortest % length.denominator != 0 ||
        dotted_match(length)) {
        return {};
    }
    // The product is taken in 64 bits, as a large numerator times up to 128 can exceed 32 bits.
    // The limit is checked on it before it is narrowed.
    const std::uint64_t units = std::uint64_t{length.numerator} * (shortest / length.denominator);
    if (units >= longest_tied) {
        return {};
    }
    auto left = static_cast<std::uint32_t>(units);
    std::vector<Fraction> values;
    // Takes the longest value that still fits, with a dot if that fits too. 5/16 is 40 units: a
    // quarter takes 32 and a sixteenth the last 8. 11/16 is 88 units: a half takes 64 and a dotted
    // eighth the last 24. The table must hold no type shorter than a 128th, or `plain` would be 0
    // and the inner loop would not end.
    for (const NoteType& type : note_types) {
        const std::uint32_t plain = type.length.numerator * shortest / type.length.denominator;
        // Zero stands for no dotted form. The 128th is one unit, and its dot would need half a
        // unit, which integer division would silently drop.
        const std::uint32_t dotted = plain % 2 == 0 ? plain + plain / 2 : 0;
        while (left >= plain) {
            const bool with_dot = dotted != 0 && left >= dotted;
            values.push_back(with_dot ? Fraction::dotted(type.length, 1) : type.length);
            left -= with_dot ? dotted : plain;
        }
    }
    return values;
}

// An id without an entry gives nothing. sequence_tuplet_numbers uses that to tell new ids from
// known ones, while write_tuplets falls back to 1.
std::optional<std::uint32_t> tuplet_number(const TupletNumbers& numbers, std::uint32_t id) {
    for (const auto& [tuplet, number] : numbers) {
        if (tuplet == id) {
            return number;
        }
    }
    return std::nullopt;
}

// Walks the lane once in event order and gives each tuplet the smallest number that no tuplet
// still open holds. The result keeps its entry after the tuplet closes, so the writer can look up
// start and stop by id later. Two tuplets that follow each other can both have number 1; one
// nested in the other gets 2.
TupletNumbers sequence_tuplet_numbers(const MeasureSequence& sequence) {
    // MusicXML numbers at most sixteen tuplets at once.
    constexpr std::uint32_t most_numbers = 16;
    TupletNumbers result;
    // The tuplets open at this point of the walk. Stops remove entries here but not from the
    // result, and that is what lets a number be used again.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> active;
    const auto ids_with = [](const std::vector<model::TupletAttachment>& tuplets, model::TupletRole role) {
        std::vector<std::uint32_t> ids;
        for (const model::TupletAttachment& tuplet : tuplets) {
            if (tuplet.role == role) {
                ids.push_back(tuplet.id);
            }
        }
        return ids;
    };
    for (const SequenceEvent& event : sequence.events) {
        const std::vector<model::TupletAttachment>& tuplets = event.attachments().tuplets;
        if (tuplets.empty()) {
            continue;
        }
        // Starts are handled before the stops of the same event. When one tuplet ends on the note
        // where another begins, the first still holds its number, so the two marks on that note
        // differ.
        std::vector<std::uint32_t> starts = ids_with(tuplets, model::TupletRole::Start);
        // Ascending ids give the outer of two tuplets opened on one note the lower number, in the
        // same order as their marks are written.
        std::stable_sort(starts.begin(), starts.end());
        for (const std::uint32_t id : starts) {
            // A second start of a known id keeps the first number and does not enter the active
            // list again.
            if (tuplet_number(result, id)) {
                continue;
            }
            // Kept when all sixteen numbers are taken; further tuplets then share the last one.
            std::uint32_t number = most_numbers;
            for (std::uint32_t candidate = 1; candidate <= most_numbers; ++candidate) {
                const bool taken = std::any_of(active.begin(), active.end(),
                                               [&](const auto& entry) { return entry.second == candidate; });
                if (!taken) {
                    number = candidate;
                    break;
                }
            }
            result.emplace_back(id, number);
            active.emplace_back(id, number);
        }
        std::vector<std::uint32_t> stops = ids_with(tuplets, model::TupletRole::Stop);
        std::stable_sort(stops.begin(), stops.end(), std::greater<>());
        for (const std::uint32_t id : stops) {
            // A stop whose start is not in this lane still needs a number and takes 1.
            if (!tuplet_number(result, id)) {
                result.emplace_back(id, 1);
            }
            std::erase_if(active, [&](const auto& entry) { return entry.first == id; });
        }
    }
    return result;
}

}  // namespace orvik_core::musicxml::note

namespace orvik_core::musicxml {

namespace {

// Indexed by the numeric value of model::Accidental in accidental_name, so the order must follow
// that enum.
constexpr std::string_view accidental_names[] = {"flat-flat", "flat", "natural", "sharp", "double-sharp"};
// Indexed by the numeric value of a beam segment in write_note. The entries must keep the order of
// that enum and cover each of its values.
constexpr std::string_view beam_values[] = {"begin", "continue", "end", "forward hook", "backward hook"};

// A code past the end of the table gives "natural", so a new enum value needs its name added to
// the table and the bound raised.
std::string_view accidental_name(model::Accidental accidental) {
    const auto code = static_cast<std::size_t>(accidental);
    return code < 5 ? accidental_names[code] : "natural";
}

// Pitch letters are stored as code points, while the XML text is UTF-8.
std::string step_text(char32_t step) {
    std::string text;
    base::append_utf8(text, step);
    return text;
}

/// The tuplets of a note in the order their marks are written: starts by ascending id, then continues, then
/// stops by descending id, so that nested tuplets open outside-in and close inside-out.
std::vector<const model::TupletAttachment*> ordered_tuplet_notation_attachments(
    const std::vector<model::TupletAttachment>& tuplets) {
    std::vector<const model::TupletAttachment*> ordered;
    ordered.reserve(tuplets.size());
    for (const model::TupletAttachment& tuplet : tuplets) {
        ordered.push_back(&tuplet);
    }
    if (ordered.size() < 2) {
        return ordered;
    }
    // Start 0, stop 2, any other role 1.
    const auto rank = [](const model::TupletAttachment* tuplet) {
        if (tuplet->role == model::TupletRole::Start) {
            return 0;
        }
        return tuplet->role == model::TupletRole::Stop ? 2 : 1;
    };
    // The sort is stable and two continues compare as equal, so continues keep their order. Stop
    // 1, start 5 and start 2 become start 2, start 5, stop 1. The pointers refer into the caller's
    // vector, which has to outlive the result.
    std::stable_sort(ordered.begin(), ordered.end(), [&](const auto* a, const auto* b) {
        if (rank(a) != rank(b)) {
            return rank(a) < rank(b);
        }
        if (rank(a) == 0) {
            return a->id < b->id;
        }
        if (rank(a) == 2) {
            return a->id > b->id;
        }
        return false;
    });
    return ordered;
}

// A continue counts toward the note's ratio but has no mark of its own. write_notations asks this
// so that a note in the middle of a tuplet does not open an empty `<notations>`.
bool marks_tuplet(const model::TupletAttachment& tuplet) {
    return tuplet.role == model::TupletRole::Start || tuplet.role == model::TupletRole::Stop;
}

// The first decoration that implies a ratio decides; later ones are not looked at. Without one the
// result is empty, which write_as_tied_values also uses as its test for a measured tremolo.
std::optional<TimeModification> tremolo_ratio(const std::vector<model::DecorationAttachment>& decorations) {
    for (const model::DecorationAttachment& decoration : decorations) {
        if (const auto ratio = notation::tremolo_time_modification(decoration.name)) {
            return TimeModification{TimeModification::State::Some, ratio->first, ratio->second};
        }
    }
    return std::nullopt;
}

/// A rest of the event's length; one that fills a measure the lane rests through is marked as the measure's rest,
/// hidden or not ("X" as well as "Z"), so that no reader takes its duration for the measure's length.
NoteRequest rest_request(const SequenceEvent& event, const MeasureSequence& sequence, bool invisible) {
    NoteRequest request{.attachments = &event.attachments()};
    request.rest_invisible = invisible;
    request.duration = event.duration();
    request.span = event.span();
    // All three conditions have to hold: the rest begins the measure, is as long as the lane's
    // measure rest and is as long as the measure. The lane's optional is tested before it is read.
    // If one fails, the rest is written as an ordinary rest with the same duration.
    request.measure_rest = event.start().is_zero() && sequence.measure_rest &&
                           same_fraction(event.duration(), *sequence.measure_rest) &&
                           same_fraction(event.duration(), sequence.measure_length);
    return request;
}

}  // namespace

// Changes nothing, so it can be asked before number_for, which closes the entry when it handles
// the stop. Numbers taken by hold_free have no id and are not found here.
bool SlurNumbers::is_open(std::string_view key, std::uint32_t id) const {
    return std::any_of(open_.begin(), open_.end(), [&](const Open& open) { return open.key == key && open.id == id; });
}

// Ends because a finite number of curves holds numbers. With 1, 2 and 4 in use the answer is 3.
std::uint32_t SlurNumbers::smallest_free() const {
    std::uint32_t number = 1;
    while (in_use(number)) {
        ++number;
    }
    return number;
}

// Curves of the model and curves the writer adds share one range of numbers, so both lists have to
// be searched; otherwise an added tie could take the number of a tie still open.
bool SlurNumbers::in_use(std::uint32_t number) const {
    return std::any_of(open_.begin(), open_.end(), [&](const Open& open) { return open.number == number; }) ||
           std::find(held_.begin(), held_.end(), number) != held_.end();
}

// The caller must hand the number back with release once the curve's stop is written. Until then,
// or until clear, no new curve is given it.
std::uint32_t SlurNumbers::hold_free() {
    const std::uint32_t number = smallest_free();
    held_.push_back(number);
    return number;
}

// Gives the number for one end of a curve and updates the table of open ones: a start adds an
// entry and a stop removes it. It must therefore be called once for each end, in writing order.
std::uint32_t SlurNumbers::number_for(std::string_view key, std::uint32_t id, model::SlurRole role) {
    // MusicXML numbers at most sixteen slurs at once; a model id above that takes the smallest free number.
    constexpr std::uint32_t most_numbers = 16;
    constexpr std::uint32_t first_cross_voice_id = 1'000'000;
    // The role plays no part here: the first end seen opens the entry and the second closes it. If
    // the stop of id 1,000,003 is written first and 1 is free, it gets 1, and the start written
    // later finds the entry, returns 1 and frees it. The key is stored empty because the two ends
    // may have different ones.
    if (id >= first_cross_voice_id) {
        const auto open = std::find_if(open_.begin(), open_.end(), [&](const Open& o) { return o.id == id; });
        if (open != open_.end()) {
            const std::uint32_t number = open->number;
            open_.erase(open);
            return number;
        }
        const std::uint32_t number = smallest_free();
        open_.push_back(Open{std::string(), id, number});
        return number;
    }
    const auto open =
        std::find_if(open_.begin(), open_.end(), [&](const Open& o) { return o.key == key && o.id == id; });
    // A stop without an open start gets 1 and leaves the table as it was.
    if (role == model::SlurRole::Stop) {
        if (open == open_.end()) {
            return 1;
        }
        const std::uint32_t number = open->number;
        open_.erase(open);
        return number;
    }
    // A start repeated before its stop keeps the number it has, so one stop closes it.
    if (open != open_.end()) {
        return open->number;
    }
    // The id itself is preferred as the number, with 0 raised to 1. Id 3 gets 3 even when 1 is
    // free; id 20, or an id whose number is taken, gets the smallest free one.
    std::uint32_t number = std::max<std::uint32_t>(id, 1);
    if (number > most_numbers || in_use(number)) {
        number = smallest_free();
    }
    open_.push_back(Open{std::string(key), id, number});
    return number;
}

// Writes one event with everything that stands around it, in document order: harmony and
// directions, the grace groups before it, the event, then the grace groups after it. Directions
// and grace notes take no time of their own, so their place in the order is what ties them to this
// event.
void MusicXmlWriter::write_event(const SequenceEvent& event, const MeasureSequence& sequence,
                                 const TupletNumbers& tuplet_numbers, bool as_chord_tone,
                                 const NoteEngraving& engraving) {
    const model::EventAttachments& attachments = event.attachments();
    write_harmony_and_directions(attachments, sequence);
    // A later tone of a chord may carry marks that MusicXML writes as directions, a dynamic or a jump: they stand
    // at the chord, as its own do. Its notations are written with the tone.
    if (const model::TimedEvent* timed = event.timed()) {
        // The first member is skipped because the chord's first tone is written from the event's
        // attachments, which have just been handled. The size test also makes sure that there is a
        // second member to start from.
        if (const auto* chord = std::get_if<model::ChordEvent>(&timed->kind); chord && chord->members.size() > 1) {
            for (auto member = chord->members.begin() + 1; member != chord->members.end(); ++member) {
                write_harmony_and_directions(member->attachments, sequence);
            }
        }
    }
    write_grace_group_list(attachments.grace_groups, sequence, tuplet_numbers);
    if (const model::TimedEvent* timed = event.timed()) {
        // A rest that went out as `<forward>` leaves no note for the following grace notes to
        // belong to, so the function stops here.
        if (write_timed_event(event, *timed, sequence, tuplet_numbers, as_chord_tone, engraving) ==
            EventWritten::AsForward) {
            return;
        }
    } else {
        write_overlay_event(event, sequence, tuplet_numbers, as_chord_tone, engraving);
    }
    write_grace_group_list(attachments.carrier->after_grace_groups, sequence, tuplet_numbers);
}

// Dispatches on the kind of event. Notes, chords and rests become `<note>`s; key and meter changes
// also update current_key and current_meter. A kind without a branch of its own writes nothing.
// The result is AsForward for just one case, a rest that stands for a `<forward>`.
MusicXmlWriter::EventWritten MusicXmlWriter::write_timed_event(const SequenceEvent& event,
                                                               const model::TimedEvent& timed,
                                                               const MeasureSequence& sequence,
                                                               const TupletNumbers& tuplet_numbers, bool as_chord_tone,
                                                               const NoteEngraving& engraving) {
    const model::EventAttachments& attachments = event.attachments();
    return std::visit(
        base::overloaded{
            [&](const model::NoteEvent& note) {
                NoteRequest request{.attachments = &attachments};
                request.pitch = NoteRequest::Pitch{note.letter, note.alter, note.octave};
                request.duration = timed.duration;
                request.span = timed.span;
                request.accidental = note.written_accidental;
                request.chord = as_chord_tone || note.chord_continuation;
                request.unpitched = sequence.unpitched;
                // The split is tried first and reports false with nothing written, so the single
                // note below can still follow. A note that joins a chord is turned away there and
                // goes out whole.
                if (!write_as_tied_values({&request, 1}, sequence, tuplet_numbers, engraving)) {
                    write_note(request, sequence, tuplet_numbers, engraving);
                }
                return EventWritten::AsEvent;
            },
            [&](const model::ChordEvent& chord) {
                write_chord(timed, chord, sequence, tuplet_numbers, engraving);
                return EventWritten::AsEvent;
            },
            [&](const model::RestEvent& rest) {
                // This moves the position on by the rest's length and writes no `<note>`, hidden
                // or visible.
                if (attachments.carrier->musicxml_forward) {
                    write_forward(timed.duration);
                    return EventWritten::AsForward;
                }
                const NoteRequest request = rest_request(event, sequence, rest.invisible);
                // A rest through the whole measure is the measure's rest, whatever its length.
                const bool fills_measure =
                    event.start().is_zero() && same_fraction(event.duration(), sequence.measure_length);
                if (fills_measure || !write_as_tied_values({&request, 1}, sequence, tuplet_numbers, engraving)) {
                    write_note(request, sequence, tuplet_numbers, engraving);
                }
                return EventWritten::AsEvent;
            },
            [&](const model::KeySignatureModel& key) {
                current_key = key;
                out.start("attributes");
                write_key_element(key);
                out.end("attributes");
                return EventWritten::AsEvent;
            },
            [&](const model::MeterModel& meter) {
                // Recorded even when no element follows, as with a free meter or a text that
                // meter_parts cannot read, so that the state follows the music and not the output.
                current_meter = meter;
                if (!meter.free && attributes::meter_parts(meter.text)) {
                    out.start("attributes");
                    write_time_element(meter);
                    out.end("attributes");
                }
                return EventWritten::AsEvent;
            },
            [&](const model::ClefEvent& clef) {
                // A clef with `back` belongs earlier than the current position: the writer steps
                // back, places the clef and steps forward by the same amount, so the next event
                // starts where it would have without the clef. In the other cases the clef goes
                // out at the current position.
                if (clef.back && !clef.pre_back) {
                    write_backup(*clef.back);
                    write_clef_attributes(clef.clef, sequence);
                    write_forward(*clef.back);
                } else {
                    write_clef_attributes(clef.clef, sequence);
                }
                return EventWritten::AsEvent;
            },
            [&](const model::TempoModel& tempo) {
                write_tempo_direction(tempo);
                return EventWritten::AsEvent;
            },
            [&](const model::PartLabelEvent& label) {
                write_part_label(label);
                return EventWritten::AsEvent;
            },
            [](const auto&) { return EventWritten::AsEvent; },
        },
        timed.kind);
}

// The caller has found that the event is not a timed one, so the overlay pointer can be read.
// Notes and rests are written; other overlay kinds produce nothing. Unlike timed events, these go
// straight to write_note and are not split into tied values.
void MusicXmlWriter::write_overlay_event(const SequenceEvent& event, const MeasureSequence& sequence,
                                         const TupletNumbers& tuplet_numbers, bool as_chord_tone,
                                         const NoteEngraving& engraving) {
    const model::VoiceTimedEvent& overlay = *event.overlay();
    if (const auto* note = std::get_if<model::TimelineNote>(&overlay.kind)) {
        NoteRequest request{.attachments = &event.attachments()};
        // The pitch takes the alteration in effect, which may come from the key or from earlier in
        // the measure. The written accidental is handled apart, so a note can sound sharp without
        // a printed sign.
        request.pitch = NoteRequest::Pitch{note->letter, model::alteration(note->effective_accidental), note->octave};
        request.duration = overlay.duration;
        request.span = overlay.span;
        if (note->written_accidental) {
            // An accidental without a position of its own is reported at the event's position.
            request.accidental =
                model::WrittenAccidental{*note->written_accidental, note->accidental_span.value_or(overlay.span), true};
        }
        request.chord = as_chord_tone || note->chord_continuation;
        request.unpitched = sequence.unpitched;
        write_note(request, sequence, tuplet_numbers, engraving);
    } else if (const auto* rest = std::get_if<model::TimelineRest>(&overlay.kind)) {
        write_note(rest_request(event, sequence, rest->invisible), sequence, tuplet_numbers, engraving);
    }
}

void MusicXmlWriter::write_part_label(const model::PartLabelEvent& label) {
    out.start("direction", {{"placement", "above"}});
    out.start("direction-type");
    out.text_element("rehearsal", label.text, {{"font-weight", "bold"}});
    out.end("direction-type");
    out.end("direction");
}

void MusicXmlWriter::write_chord(const model::TimedEvent& event, const model::ChordEvent& chord,
                                 const MeasureSequence& sequence, const TupletNumbers& tuplet_numbers,
                                 const NoteEngraving& engraving) {
    // This test has to come first, as the code below reads the first member and starts iterating
    // at the second.
    if (chord.members.empty()) {
        return;
    }
    const auto& members = chord.members;
    // The warning does not change the output: each tone keeps its own duration. Such a chord is
    // not split into tied values either, because write_as_tied_values asks for equal lengths.
    if (std::any_of(members.begin() + 1, members.end(), [&](const model::ChordMemberEvent& m) {
            return !same_fraction(m.duration, members[0].duration);
        })) {
        warn(diagnostics::chord_variable_duration(event.span));
    }
    // Tuplets and tremolos are attached to the event, not to its later tones, so their ratio is
    // worked out once here and handed to those tones. The first tone finds it from the event's
    // attachments itself.
    TimeModification shared = TimeModification::composite(event.attachments.tuplets);
    if (!shared.is_some()) {
        shared = tremolo_ratio(event.attachments.decorations).value_or(TimeModification{});
    }
    std::vector<NoteRequest> tones;
    tones.reserve(members.size());
    for (std::size_t m = 0; m < members.size(); ++m) {
        const model::ChordMemberEvent& member = members[m];
        NoteRequest& request =
            tones.emplace_back(NoteRequest{.attachments = m == 0 ? &event.attachments : &member.attachments});
        request.pitch = NoteRequest::Pitch{member.letter, member.alter, member.octave};
        request.duration = member.duration;
        request.span = member.span;
        request.accidental = member.written_accidental;
        request.chord = m > 0;
        request.unpitched = sequence.unpitched;
        // Set even when there is no ratio. A value that is present stops
        // resolved_time_modification from looking at the tone's own attachments, so an overflow in
        // the chord's tuplets is reported once, by the first tone.
        if (m > 0) {
            request.given_time_modification = shared;
        }
    }
    if (write_as_tied_values(tones, sequence, tuplet_numbers, engraving)) {
        return;
    }
    // Later tones share the stem but carry no beams, as MusicXML puts the beams of a chord on its
    // first note.
    const NoteEngraving tone_engraving{std::nullopt, engraving.stem, {}};
    for (std::size_t m = 0; m < tones.size(); ++m) {
        write_note(tones[m], sequence, tuplet_numbers, m == 0 ? engraving : tone_engraving);
    }
}

namespace {

/// Whether a mark belongs where the note's sound ends rather than where it begins: a fermata holds the end of the
/// note, a breath mark or a caesura stands after it, a glissando or slide leaves it, and a trill's wavy line runs
/// on to its end. Every other mark (articulations, ornaments, fingerings, arpeggios) belongs to the attack.
bool marks_the_end_of_the_sound(const model::DecorationAttachment& decoration) {
    // A decoration that is no notation counts as belonging to the attack, so it stays with the
    // first of the tied notes.
    const std::optional<notation::NotationKind> kind = notation::decoration_notation(decoration);
    if (!kind) {
        return false;
    }
    if (std::holds_alternative<notation::Fermata>(*kind)) {
        return true;
    }
    if (const auto* articulation = std::get_if<notation::Articulation>(&*kind)) {
        return articulation->element == "breath-mark" || articulation->element == "caesura";
    }
    // A line that starts here leaves the note at its end; one that stops here arrives at the
    // attack.
    if (const auto* line = std::get_if<notation::Line>(&*kind)) {
        return line->type == "start";
    }
    if (const auto* wavy = std::get_if<notation::WavyLine>(&*kind)) {
        return wavy->type == "stop";
    }
    return false;
}

/// What one of the tied notes of a longer note carries of the note's marks: the first takes the marks of its
/// attack, its lyrics, the ties that arrive at it and the slurs that begin at it; the last the marks of the end of
/// its sound, the ties that leave it and the slurs that end at it; every one its instrument.
model::EventAttachments marks_of_tied_value(const model::EventAttachments& all, bool first, bool last) {
    // Starts empty and copies just what belongs to this value. Grace groups and directions are
    // left out because write_event handles them around the whole note; tuplets are absent because
    // a note that has them is not split.
    model::EventAttachments marks;
    if (all.carrier->note_instrument) {
        marks.carrier.set().note_instrument = all.carrier->note_instrument;
    }
    // One role goes to the first value and the other to the last; the values between get neither.
    // For ties the first takes the stops, for slurs the starts. A note tied to the next one thus
    // has its tie start on its last value, where the sound goes on.
    const auto keeps = [&](const model::SlurAttachment& curve, model::SlurRole on_first) {
        return curve.role == on_first ? first : last;
    };
    for (const model::SlurAttachment& tie : all.ties) {
        if (keeps(tie, model::SlurRole::Stop)) {
            marks.ties.push_back(tie);
        }
    }
    for (const model::SlurAttachment& slur : all.slurs) {
        if (keeps(slur, model::SlurRole::Start)) {
            marks.slurs.push_back(slur);
        }
    }
    for (const model::DecorationAttachment& decoration : all.decorations) {
        if (marks_the_end_of_the_sound(decoration) ? last : first) {
            marks.decorations.push_back(decoration);
        }
    }
    if (first) {
        // Besides printing the syllable again, a repeat would disturb write_lyrics, which advances
        // its record of open words with each syllable it sees.
        marks.lyrics = all.lyrics;
    }
    return marks;
}

}  // namespace

bool MusicXmlWriter::write_as_tied_values(std::span<const NoteRequest> tones, const MeasureSequence& sequence,
                                          const TupletNumbers& tuplet_numbers, const NoteEngraving& engraving) {
    // The first tone decides for all. A note joining a chord has no start of its own to split
    // from, a grace note takes no time, a measure rest must stay whole, and tuplets or tremolos
    // set the written length by their ratio.
    if (tones.empty() || tones[0].chord || tones[0].measure_rest || tones[0].grace ||
        !tones[0].attachments->tuplets.empty() || tremolo_ratio(tones[0].attachments->decorations)) {
        return false;
    }
    const model::Fraction length = tones[0].duration;
    // The values are worked out once from the first tone, so each tone must have its length, and
    // none may carry a ratio that changes its written value.
    if (std::any_of(tones.begin(), tones.end(), [&](const NoteRequest& tone) {
            return !same_fraction(tone.duration, length) ||
                   (tone.given_time_modification && tone.given_time_modification->is_some());
        })) {
        return false;
    }
    const std::vector<model::Fraction> values = note::tied_values(length);
    if (values.empty()) {
        return false;
    }
    // The number of the tie that leaves each tone's last value, held until the next value takes it in.
    std::vector<std::optional<std::uint32_t>> open_ties(tones.size());
    // Values form the outer loop and tones the inner one, so each chord is complete before the
    // next begins. C and E lasting 5/16 become a quarter C, a quarter E joined to it, a sixteenth
    // C and a sixteenth E joined to that.
    for (std::size_t v = 0; v < values.size(); ++v) {
        const bool first = v == 0;
        const bool last = v + 1 == values.size();
        for (std::size_t t = 0; t < tones.size(); ++t) {
            // The request points at this local copy, so write_note has to finish within the same
            // pass of the loop.
            const model::EventAttachments marks = marks_of_tied_value(*tones[t].attachments, first, last);
            NoteRequest request = tones[t];
            request.attachments = &marks;
            request.duration = values[v];
            // The values after the first are tied continuations of the same pitch and do not
            // repeat the sign.
            if (!first) {
                request.accidental.reset();
            }
            // The incoming number is still held while the outgoing one is chosen, and is released
            // after the note is written. A middle note therefore gets two different numbers, such
            // as 1 for the tie that ends and 2 for the one that begins. After the last value
            // nothing remains held.
            const std::optional<std::uint32_t> tie_in = std::exchange(open_ties[t], std::nullopt);
            if (request.pitch && !last) {
                open_ties[t] = tie_numbers.hold_free();
            }
            request.tied_value = NoteRequest::TiedValue{tie_in, open_ties[t]};
            // Beams go to the first tone of the first value alone. The stem goes to each note, and
            // the rest position to the first tone of each value, so all parts of a split rest
            // stand at the same height.
            NoteEngraving placed{t == 0 ? engraving.rest_position : std::nullopt, engraving.stem, {}};
            if (first && t == 0) {
                placed.beams = engraving.beams;
            }
            write_note(request, sequence, tuplet_numbers, placed);
            if (tie_in) {
                tie_numbers.release(*tie_in);
            }
        }
    }
    return true;
}

// Writes one `<note>`. The order of the children is fixed by the MusicXML schema, so a new child
// must go in at its place there. Slurs, ties and open words are tracked across notes, so notes
// must be written in lane order, each once.
void MusicXmlWriter::write_note(const NoteRequest& request, const MeasureSequence& sequence,
                                const TupletNumbers& tuplet_numbers, const NoteEngraving& engraving) {
    const model::EventAttachments& attachments = *request.attachments;
    if (request.rest_invisible.value_or(false)) {
        out.start("note", {{"print-object", "no"}});
    } else {
        out.start("note");
    }
    if (request.grace) {
        if (request.grace_slash) {
            out.empty("grace", {{"slash", "yes"}});
        } else {
            out.empty("grace");
        }
    }
    if (request.chord) {
        out.empty("chord");
    }

    write_pitch_or_rest(request, engraving);

    // The ratio has to be known before the spelling, because a note in a tuplet is named by its
    // stretched length. The `<duration>` further down keeps the sounding length.
    const std::optional<TimeModification> resolved = resolved_time_modification(request, attachments);
    const note::NoteSpelling spelling =
        note::note_spelling(request.duration.numerator, request.duration.denominator,
                            resolved ? std::optional(std::pair{resolved->actual, resolved->normal}) : std::nullopt);
    // A rest that no note type fits is still a rest of the right duration; it goes without a type.
    const bool omit_type =
        request.rest_invisible.has_value() && !resolved && (spelling.approximate || spelling.implied_time_modification);
    if (!omit_type && spelling.approximate) {
        warn(
            diagnostics::unsupported_note_type(request.span, request.duration.numerator, request.duration.denominator));
    }

    // `<tie>` describes the sound, and the `<tied>` in the notations the drawn curve, so ties are
    // written in both places. The added stop comes before the note's own ties and the added start
    // after them, in the order the sound arrives and leaves.
    const auto write_ties = [&] {
        if (request.tied_value && request.tied_value->tie_in) {
            out.empty("tie", {{"type", "stop"}});
        }
        for (const model::SlurAttachment& tie : attachments.ties) {
            out.empty("tie", {{"type", tie.role == model::SlurRole::Start ? "start" : "stop"}});
        }
        if (request.tied_value && request.tied_value->tie_out) {
            out.empty("tie", {{"type", "start"}});
        }
    };
    // A grace note has no `<duration>`, so its ties follow the pitch directly; for other notes the
    // schema wants the duration first.
    if (request.grace) {
        write_ties();
    } else {
        text_number("duration",
                    duration_to_divisions(request.duration.numerator, request.duration.denominator, request.span));
        write_ties();
        if (request.pitch && attachments.carrier->note_instrument) {
            out.empty("instrument", {{"id", attachments.carrier->note_instrument->value}});
        }
    }
    out.text_element("voice", sequence.voice_number);
    if (!omit_type) {
        out.text_element("type", spelling.type_name);
        for (std::uint8_t dot = 0; dot < spelling.dots; ++dot) {
            out.empty("dot");
        }
    }
    if (request.accidental && request.accidental->printed) {
        out.text_element("accidental", accidental_name(request.accidental->code));
    }
    if (!omit_type) {
        // A ratio from the tuplets or the tremolo goes before the one that the spelling had to
        // invent.
        std::optional<std::pair<std::uint32_t, std::uint32_t>> ratio = spelling.implied_time_modification;
        if (resolved) {
            ratio = std::pair{resolved->actual, resolved->normal};
        }
        if (ratio) {
            out.start("time-modification");
            text_number("actual-notes", ratio->first);
            text_number("normal-notes", ratio->second);
            out.end("time-modification");
        }
    }
    // The option governs just this element. The stem's direction is still passed on, as it decides
    // the side of ties and slurs.
    if (options.emit_stems && engraving.stem != Stem::None) {
        out.text_element("stem", engraving.stem == Stem::Up ? "up" : "down");
    }
    // A part with one staff needs no staff number, and the element is left out.
    if (staff_count > 1) {
        text_number("staff", sequence.staff);
    }
    for (const BeamSegment& beam : engraving.beams) {
        out.text_element("beam", beam_values[static_cast<std::size_t>(beam.value)], {{"number", decimal(beam.level)}});
    }
    write_notations(request, sequence, tuplet_numbers, engraving.stem);
    write_lyrics(attachments, sequence);
    out.end("note");
}

// The presence of a pitch decides between note and rest. On an unpitched lane the letter and
// octave say where the note is drawn, so they become display values and the alteration is dropped.
void MusicXmlWriter::write_pitch_or_rest(const NoteRequest& request, const NoteEngraving& engraving) {
    if (request.pitch) {
        const std::string step = step_text(request.pitch->step);
        if (request.unpitched) {
            out.start("unpitched");
            out.text_element("display-step", step);
            text_number("display-octave", request.pitch->octave);
            out.end("unpitched");
        } else {
            out.start("pitch");
            out.text_element("step", step);
            if (request.pitch->alter != 0) {
                text_number("alter", request.pitch->alter);
            }
            text_number("octave", request.pitch->octave);
            out.end("pitch");
        }
    } else {
        const XmlAttributes measure_attribute{{"measure", "yes"}};
        const XmlAttributes no_attribute{};
        const XmlAttributes& rest_attributes = request.measure_rest ? measure_attribute : no_attribute;
        // With a position the rest needs child elements; without one it is an empty element, and
        // the reader places it.
        if (engraving.rest_position) {
            out.start("rest", rest_attributes);
            out.text_element("display-step", std::string(1, engraving.rest_position->step));
            text_number("display-octave", engraving.rest_position->octave);
            out.end("rest");
        } else {
            out.empty("rest", rest_attributes);
        }
    }
}

std::optional<TimeModification> MusicXmlWriter::resolved_time_modification(const NoteRequest& request,
                                                                           const model::EventAttachments& attachments) {
    // A given value is final even when it says that there is no ratio; the attachments are then
    // not consulted.
    if (request.given_time_modification) {
        if (request.given_time_modification->is_some()) {
            return request.given_time_modification;
        }
        return std::nullopt;
    }
    const TimeModification composite = TimeModification::composite(attachments.tuplets);
    // A product of ratios that does not fit gives a warning and no ratio, and the tremolo is not
    // tried. The note is then spelled from its sounding length.
    if (composite.state == TimeModification::State::Overflow) {
        warn(diagnostics::time_modification_overflow(request.span));
        return std::nullopt;
    }
    if (composite.is_some()) {
        return composite;
    }
    return tremolo_ratio(attachments.decorations);
}

void MusicXmlWriter::write_notations(const NoteRequest& request, const MeasureSequence& sequence,
                                     const TupletNumbers& tuplet_numbers, Stem stem) {
    const model::EventAttachments& attachments = *request.attachments;
    std::vector<notation::NotationKind> notations;
    for (const model::DecorationAttachment& decoration : attachments.decorations) {
        if (auto kind = notation::decoration_notation(decoration)) {
            notations.push_back(std::move(*kind));
        }
    }
    // A tuplet display only shapes the mark of a tuplet start and writes nothing by itself, so
    // alone it must not open the container.
    const bool any_notation = std::any_of(notations.begin(), notations.end(), [](const auto& kind) {
        return !std::holds_alternative<notation::TupletDisplay>(kind);
    });
    const bool any_tuplet_mark = std::any_of(attachments.tuplets.begin(), attachments.tuplets.end(), marks_tuplet);
    const bool tied_value = request.tied_value && (request.tied_value->tie_in || request.tied_value->tie_out);
    // Keeps empty `<notations>` out of the document. Nothing is lost by returning early: without
    // ties and slurs there are no numbers to open or close.
    if (attachments.ties.empty() && attachments.slurs.empty() && !any_tuplet_mark && !any_notation && !tied_value) {
        return;
    }
    out.start("notations");
    write_ties_and_slurs(request, sequence, stem);
    write_tuplets(attachments, notations, tuplet_numbers);
    write_marks(notations);
    out.end("notations");
}

void MusicXmlWriter::write_ties_and_slurs(const NoteRequest& request, const MeasureSequence& sequence, Stem stem) {
    const model::EventAttachments& attachments = *request.attachments;
    std::string_view orientation;
    if (options.emit_tie_orientation) {
        // On a staff shared with another lane the tie lies on the side away from the stem; alone,
        // it lies on the stem's opposite side.
        const bool under = sequence.shares_staff ? stem == Stem::Down : stem == Stem::Up;
        orientation = under ? "under" : "over";
    }
    const auto write_added_tie = [&](std::optional<std::uint32_t> number, model::SlurRole role) {
        if (number) {
            write_curve("tied", model::SlurAttachment{.role = role}, decimal(*number),
                        orientation.empty() ? "" : "orientation", orientation);
        }
    };
    if (request.tied_value) {
        write_added_tie(request.tied_value->tie_in, model::SlurRole::Stop);
    }
    for (const model::SlurAttachment& tie : attachments.ties) {
        // A tie whose start this part never wrote keeps its own number where MusicXML allows it.
        const bool unmatched = tie.role == model::SlurRole::Stop && !tie_numbers.is_open(sequence.voice_id, tie.id);
        const std::string number = decimal(unmatched ? (tie.id >= 1 && tie.id <= 16 ? tie.id : 1)
                                                     : tie_numbers.number_for(sequence.voice_id, tie.id, tie.role));
        write_curve("tied", tie, number, orientation.empty() ? "" : "orientation", orientation);
    }
    if (request.tied_value) {
        write_added_tie(request.tied_value->tie_out, model::SlurRole::Start);
    }
    for (const model::SlurAttachment& slur : attachments.slurs) {
        const std::string number = decimal(slur_numbers.number_for(sequence.voice_id, slur.id, slur.role));
        std::string_view placement;
        if (options.emit_slur_placement) {
            // On a shared staff the lane's position decides, odd ones below; alone, the slur goes
            // opposite the stem.
            const bool below = sequence.shares_staff ? sequence.staff_position % 2 == 1 : stem == Stem::Up;
            placement = below ? "below" : "above";
        }
        write_curve("slur", slur, number, placement.empty() ? "" : "placement", placement);
    }
}

void MusicXmlWriter::write_tuplets(const model::EventAttachments& attachments,
                                   std::span<const notation::NotationKind> notations,
                                   const TupletNumbers& tuplet_numbers) {
    // Runs through the notations once for the whole note, so each display serves one tuplet start.
    // Starts come in ascending id, which gives the first display to the lowest id.
    std::size_t next_display = 0;
    const auto take_display = [&]() -> const notation::TupletDisplay* {
        for (; next_display < notations.size(); ++next_display) {
            if (const auto* display = std::get_if<notation::TupletDisplay>(&notations[next_display])) {
                ++next_display;
                return display;
            }
        }
        return nullptr;
    };
    for (const model::TupletAttachment* tuplet : ordered_tuplet_notation_attachments(attachments.tuplets)) {
        if (!marks_tuplet(*tuplet)) {
            continue;
        }
        const std::string number = decimal(note::tuplet_number(tuplet_numbers, tuplet->id).value_or(1));
        if (tuplet->role == model::TupletRole::Stop) {
            out.empty("tuplet", {{"type", "stop"}, {"number", number}});
            continue;
        }
        if (const notation::TupletDisplay* display = take_display()) {
            const XmlAttributes with_bracket{{"type", "start"}, {"bracket", display->bracket.value_or("")}};
            const XmlAttributes without_bracket{{"type", "start"}};
            const XmlAttributes& attributes = display->bracket ? with_bracket : without_bracket;
            if (display->actual && display->normal) {
                out.start("tuplet", attributes);
                write_tuplet_display_detail("tuplet-actual", *display->actual);
                write_tuplet_display_detail("tuplet-normal", *display->normal);
                out.end("tuplet");
            } else {
                out.empty("tuplet", attributes);
            }
            continue;
        }
        if (options.emit_tuplet_brackets) {
            const auto found = std::lower_bound(bracket_by_tuplet.begin(), bracket_by_tuplet.end(), tuplet->id,
                                                [](const auto& entry, std::uint32_t id) { return entry.first < id; });
            // A tuplet without an entry shows its bracket. The binary search relies on the list
            // being sorted by id.
            const bool shown = found == bracket_by_tuplet.end() || found->first != tuplet->id || found->second;
            out.empty("tuplet", {{"type", "start"}, {"number", number}, {"bracket", shown ? "yes" : "no"}});
        } else {
            out.empty("tuplet", {{"type", "start"}, {"number", number}});
        }
    }
}

void MusicXmlWriter::write_marks(std::span<const notation::NotationKind> notations) {
    for (const notation::NotationKind& kind : notations) {
        if (const auto* line = std::get_if<notation::Line>(&kind)) {
            const XmlAttributes attributes{
                {"type", line->type}, {"number", line->number}, {"line-type", line->line_type}};
            if (line->text.empty()) {
                out.empty(line->element, attributes);
            } else {
                out.text_element(line->element, line->text, attributes);
            }
        }
    }
    // Opens the container when at least one notation belongs in it, so no empty one is written. A
    // kind that `belongs` accepts needs a branch in `write_one`.
    const auto write_group = [&](std::string_view container, auto&& belongs, auto&& write_one) {
        if (std::none_of(notations.begin(), notations.end(), belongs)) {
            return;
        }
        out.start(container);
        for (const notation::NotationKind& kind : notations) {
            if (belongs(kind)) {
                write_one(kind);
            }
        }
        out.end(container);
    };
    write_group(
        "ornaments",
        [](const notation::NotationKind& kind) {
            return std::holds_alternative<notation::Ornament>(kind) ||
                   std::holds_alternative<notation::Tremolo>(kind) || std::holds_alternative<notation::WavyLine>(kind);
        },
        [&](const notation::NotationKind& kind) {
            if (const auto* ornament = std::get_if<notation::Ornament>(&kind)) {
                out.empty(ornament->element);
            } else if (const auto* tremolo = std::get_if<notation::Tremolo>(&kind)) {
                out.text_element("tremolo", tremolo->marks, {{"type", tremolo->type}});
            } else if (const auto* wavy = std::get_if<notation::WavyLine>(&kind)) {
                out.empty("wavy-line", {{"type", wavy->type}, {"number", wavy->number}});
            }
        });
    write_group(
        "technical",
        [](const notation::NotationKind& kind) {
            return std::holds_alternative<notation::Technical>(kind) ||
                   std::holds_alternative<notation::TechnicalText>(kind);
        },
        [&](const notation::NotationKind& kind) {
            if (const auto* technical = std::get_if<notation::Technical>(&kind)) {
                out.empty(technical->element);
            } else if (const auto* text = std::get_if<notation::TechnicalText>(&kind)) {
                out.text_element(text->element, text->text);
            }
        });
    write_group(
        "articulations",
        [](const notation::NotationKind& kind) { return std::holds_alternative<notation::Articulation>(kind); },
        [&](const notation::NotationKind& kind) { out.empty(std::get<notation::Articulation>(kind).element); });
    for (const notation::NotationKind& kind : notations) {
        if (const auto* fermata = std::get_if<notation::Fermata>(&kind)) {
            out.empty("fermata", {{"type", fermata->type}});
        }
    }
    for (const notation::NotationKind& kind : notations) {
        if (std::holds_alternative<notation::Arpeggiate>(kind)) {
            out.empty("arpeggiate");
        }
    }
}

void MusicXmlWriter::write_curve(std::string_view element, const model::SlurAttachment& curve, std::string_view number,
                                 std::string_view extra_name, std::string_view extra_value) {
    const std::string_view type = curve.role == model::SlurRole::Start ? "start" : "stop";
    if (curve.dotted && !extra_name.empty()) {
        out.empty(element, {{"type", type}, {"number", number}, {"line-type", "dotted"}, {extra_name, extra_value}});
    } else if (curve.dotted) {
        out.empty(element, {{"type", type}, {"number", number}, {"line-type", "dotted"}});
    } else if (!extra_name.empty()) {
        out.empty(element, {{"type", type}, {"number", number}, {extra_name, extra_value}});
    } else {
        out.empty(element, {{"type", type}, {"number", number}});
    }
}

void MusicXmlWriter::write_tuplet_display_detail(std::string_view element,
                                                 const notation::TupletDisplayDetail& detail) {
    out.start(element);
    out.text_element("tuplet-number", detail.number);
    out.text_element("tuplet-type", detail.type);
    for (std::uint8_t dot = 0; dot < detail.dots; ++dot) {
        out.empty("tuplet-dot");
    }
    out.end(element);
}

void MusicXmlWriter::write_lyrics(const model::EventAttachments& attachments, const MeasureSequence& sequence) {
    for (const model::AlignedLyric& lyric : attachments.lyrics) {
        const std::string verse = decimal(lyric.verse);
        if (lyric.kind == model::LyricKind::Extender) {
            out.start("lyric", {{"number", verse}});
            out.empty("extend");
            out.end("lyric");
            continue;
        }
        if (lyric.kind != model::LyricKind::Syllable) {
            continue;
        }
        // The hyphen is a separate entry for the same note and verse, and may stand before or
        // after the syllable in the list.
        const bool hyphen_follows =
            std::any_of(attachments.lyrics.begin(), attachments.lyrics.end(), [&](const model::AlignedLyric& other) {
                return other.kind == model::LyricKind::Hyphen && other.verse == lyric.verse;
            });
        const auto open = std::find_if(open_lyric_hyphens.begin(), open_lyric_hyphens.end(), [&](const auto& entry) {
            return entry.voice_id == sequence.voice_id && entry.verse == lyric.verse;
        });
        std::string_view syllabic;
        // Open words are kept by voice and verse, across notes. "Al-le-lu-ja" gives begin, middle,
        // middle, end: the first syllable adds the entry, and the last, with no hyphen after it,
        // removes it. A syllable with neither an open word nor a hyphen is single.
        if (hyphen_follows) {
            syllabic = open != open_lyric_hyphens.end() ? "middle" : "begin";
            if (open == open_lyric_hyphens.end()) {
                open_lyric_hyphens.push_back(OpenLyricHyphen{std::string(sequence.voice_id), lyric.verse});
            }
        } else if (open != open_lyric_hyphens.end()) {
            syllabic = "end";
            open_lyric_hyphens.erase(open);
        } else {
            syllabic = "single";
        }
        out.start("lyric", {{"number", verse}});
        out.text_element("syllabic", syllabic);
        out.text_element("text", lyric.text);
        if (lyric.extend) {
            out.empty("extend");
        }
        out.end("lyric");
    }
}

}  // namespace orvik_core::musicxml
