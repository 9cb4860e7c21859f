/*
 * Reads one note element into a note, then places it as an event at the measure's time cursor. One
 * pass sorts the children that are looked up by name, and small readers then fill the note in an
 * order that matters: the kind decides whether a duration is read, the duration feeds the inferred
 * type, and the size is passed on to the readers of marks. Placing comes last and either appends
 * an event and advances the cursor, or joins the note to the chord at the end of the list.
 * Dynamics found in the notations are then slipped in just ahead of that event. Unreadable values
 * are reported to the reader notes and replaced or left out, so reading goes on.
 */
#include "stavel/musicxml/parser/note.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "stavel/musicxml/parser/connections.h"
#include "stavel/musicxml/parser/direction.h"
#include "stavel/musicxml/parser/marks.h"
#include "stavel/musicxml/parser/playback.h"
#include "stavel/musicxml/parser/text_values.h"
#include "stavel/musicxml/parser/values.h"

namespace stavel_musicxml::parser {
namespace {

namespace music = stavel_model::music;
namespace notation = stavel_model::notation;
namespace score = stavel_model::score;
using base::XmlNode;
using music::NoteBase;

// Shared by the size of an accidental and the size named on a note's type.
constexpr std::array<std::pair<std::string_view, notation::SymbolSize>, 4> symbol_sizes{{
    {"full", notation::SymbolSize::Full},
    {"cue", notation::SymbolSize::Cue},
    {"grace-cue", notation::SymbolSize::GraceCue},
    {"large", notation::SymbolSize::Large},
}};

// The keys are matched against the whole trimmed text of the notehead, spaces and hyphens
// included; a text not listed here leaves the note without a notehead spec.
constexpr std::array<std::pair<std::string_view, notation::NoteheadValue>, 28> notehead_names{{
    {"arrow down", notation::NoteheadValue::ArrowDown},
    {"arrow up", notation::NoteheadValue::ArrowUp},
    {"back slashed", notation::NoteheadValue::BackSlashed},
    {"circle dot", notation::NoteheadValue::CircleDot},
    {"circle-x", notation::NoteheadValue::CircleX},
    {"circled", notation::NoteheadValue::Circled},
    {"cluster", notation::NoteheadValue::Cluster},
    {"cross", notation::NoteheadValue::Cross},
    {"diamond", notation::NoteheadValue::Diamond},
    {"do", notation::NoteheadValue::Do},
    {"fa", notation::NoteheadValue::Fa},
    {"fa up", notation::NoteheadValue::FaUp},
    {"inverted triangle", notation::NoteheadValue::InvertedTriangle},
    {"la", notation::NoteheadValue::La},
    {"left triangle", notation::NoteheadValue::LeftTriangle},
    {"mi", notation::NoteheadValue::Mi},
    {"none", notation::NoteheadValue::None},
    {"normal", notation::NoteheadValue::Normal},
    {"re", notation::NoteheadValue::Re},
    {"rectangle", notation::NoteheadValue::Rectangle},
    {"slash", notation::NoteheadValue::Slash},
    {"slashed", notation::NoteheadValue::Slashed},
    {"so", notation::NoteheadValue::So},
    {"square", notation::NoteheadValue::Square},
    {"ti", notation::NoteheadValue::Ti},
    {"triangle", notation::NoteheadValue::Triangle},
    {"x", notation::NoteheadValue::X},
    {"other", notation::NoteheadValue::Other},
}};

/// The children of a note that its reader looks up, found in one pass over the note.
struct NoteChildren {
    // A child that is absent stays an empty node, which the readers test before use.
    XmlNode grace, cue, chord, duration, rest, unpitched, pitch, instrument, time_modification, type, accidental, stem,
        notehead, voice, staff;
    // A note may hold several notations groups, so they are kept in document order instead of one
    // winning.
    std::vector<XmlNode> notations;

    explicit NoteChildren(XmlNode note) {
        // Pairs a child name with the member that stores it, so a new looked-up child needs both a
        // member and a row here. Children that repeat, such as dot, beam and tie, are left out and
        // read straight from the note element.
        constexpr std::array<std::pair<std::string_view, XmlNode NoteChildren::*>, 15> slots{{
            {"grace", &NoteChildren::grace},
            {"cue", &NoteChildren::cue},
            {"chord", &NoteChildren::chord},
            {"duration", &NoteChildren::duration},
            {"rest", &NoteChildren::rest},
            {"unpitched", &NoteChildren::unpitched},
            {"pitch", &NoteChildren::pitch},
            {"instrument", &NoteChildren::instrument},
            {"time-modification", &NoteChildren::time_modification},
            {"type", &NoteChildren::type},
            {"accidental", &NoteChildren::accidental},
            {"stem", &NoteChildren::stem},
            {"notehead", &NoteChildren::notehead},
            {"voice", &NoteChildren::voice},
            {"staff", &NoteChildren::staff},
        }};
        for (XmlNode child : note.elements()) {
            std::string_view name = child.name();
            if (name == "notations") {
                notations.push_back(child);
                continue;
            }
            for (auto [slot_name, member] : slots) {
                if (slot_name == name) {
                    // The first child of a name is kept; a later duplicate is ignored without a
                    // note.
                    if (!(this->*member)) {
                        this->*member = child;
                    }
                    break;
                }
            }
        }
    }
};

// Text other than the two words counts as absent, and with no reader notes passed in, nothing is
// reported.
std::optional<bool> yes_no_silent(XmlNode node, std::string_view attribute) {
    auto value = node.attribute(attribute);
    if (value == "yes") {
        return true;
    }
    if (value == "no") {
        return false;
    }
    return std::nullopt;
}

/// A steal-time percentage from 0 to 100 as a fraction.
std::optional<Ratio> grace_percent(XmlNode grace, std::string_view attribute, std::string_view location,
                                   ReaderNotes& notes) {
    auto value = grace.attribute(attribute);
    if (!value) {
        return std::nullopt;
    }
    auto percent = decimal_ratio(*value);
    // Both ends are allowed. A value of 50 becomes 50 times 1/100, one half, while 120 is reported
    // and left out.
    if (percent && *percent >= Ratio(0, 1) && *percent <= Ratio(100, 1)) {
        return *percent * Ratio(1, 100);
    }
    notes.skipped(std::string(location), "grace " + std::string(attribute) + " " + quote(*value));
    return std::nullopt;
}

// Grace and cue are independent children, so together they make a grace cue. The grace details are
// read only when a grace child is present.
score::NoteKind read_kind(const NoteChildren& children, std::string_view part, std::string_view measure,
                          std::string_view location, PartState& state, ReaderNotes& notes) {
    XmlNode grace = children.grace;
    bool cue = static_cast<bool>(children.cue);
    if (!grace) {
        return cue ? score::NoteKind{score::note_kind::Cue{}} : score::NoteKind{score::note_kind::Regular{}};
    }
    score::GraceSpec spec;
    if (auto make_time = grace.attribute("make-time")) {
        auto value = decimal_ratio(*make_time);
        if (value && *value >= Ratio(0, 1)) {
            // Dividing by the units of a whole note turns the make-time into a fraction of a
            // whole: with 16 units, a make-time of 4 gives 4/16.
            spec.make_time = *value * Ratio(1, state.whole_note_units(part, measure, notes));
        } else {
            notes.skipped(std::string(location), "grace make-time " + quote(*make_time));
        }
    }
    spec.slash = yes_no_silent(grace, "slash");
    spec.steal_time_previous = grace_percent(grace, "steal-time-previous", location, notes);
    spec.steal_time_following = grace_percent(grace, "steal-time-following", location, notes);
    if (cue) {
        return score::note_kind::GraceCue{spec};
    }
    return score::note_kind::Grace{spec};
}

// At most one kind of content is read, with a rest winning over unpitched and unpitched over
// pitch. A note with none of them is left without pitch and without a note in the report.
void read_sounding_content(const NoteChildren& children, std::string_view location, const PartState& state,
                           score::Note& note, ReaderNotes& notes) {
    if (children.rest) {
        note.measure_rest = children.rest.attribute("measure") == "yes";
        return;
    }
    if (XmlNode unpitched = children.unpitched) {
        score::Unpitched data;
        if (auto step = child_text_view(unpitched, "display-step")) {
            data.display_step = step_from_text(*step);
            if (!data.display_step) {
                notes.skipped(std::string(location), "unpitched display-step " + quote(*step));
            }
        }
        if (auto octave = child_text_view(unpitched, "display-octave")) {
            if (auto value = parse_integer<std::int64_t>(*octave)) {
                // Parsing to 64 bits before clamping lets an octave such as 200 end as 127 instead
                // of wrapping when it is narrowed.
                data.display_octave = static_cast<std::int8_t>(std::clamp<std::int64_t>(*value, -128, 127));
            } else {
                notes.skipped(std::string(location), "unpitched display-octave " + quote(*octave));
            }
        }
        if (XmlNode instrument = children.instrument) {
            data.instrument_id = attribute_copy(instrument, "id");
        }
        // The key comes from the part state by instrument id, so without an id it stays unset.
        if (data.instrument_id) {
            data.midi_unpitched = state.unpitched_key(*data.instrument_id);
        }
        note.unpitched = std::move(data);
        return;
    }
    XmlNode pitch = children.pitch;
    if (!pitch) {
        return;
    }
    // Without a step there is no pitch at all, and the note is left unpitched by this branch. The
    // other two parts are less strict: a bad alter keeps the default and a missing octave becomes
    // 4.
    auto step = step_from_text(child_text_view(pitch, "step").value_or(""));
    if (!step) {
        notes.skipped(std::string(location), "pitch (missing/invalid step)");
        return;
    }
    music::Pitch value;
    value.step = *step;
    if (auto alter = child_text_view(pitch, "alter")) {
        // The alteration is held as a ratio, which leaves room for values between semitones.
        if (auto parsed = decimal_ratio(*alter)) {
            value.alter = *parsed;
        } else {
            notes.skipped(std::string(location), "alter " + std::string(*alter));
        }
    }
    if (auto octave = child_i64(pitch, "octave")) {
        value.octave = static_cast<std::int8_t>(std::clamp<std::int64_t>(*octave, -128, 127));
    } else {
        notes.skipped(std::string(location), "pitch (missing/invalid octave)");
        value.octave = 4;
    }
    note.pitch = value;
}

// The value and its presentation are stored together at the end, so an unknown name leaves both
// unset, while an unknown size costs just the size.
void read_accidental(XmlNode accidental, std::string_view location, score::Note& note, ReaderNotes& notes) {
    if (!accidental) {
        return;
    }
    std::string_view text = trimmed_text(accidental).value_or("");
    auto value = accidental_from_name(text);
    if (!value) {
        notes.skipped(std::string(location), "accidental " + std::string(text));
        return;
    }
    notation::AccidentalPresentation presentation;
    if (auto size = accidental.attribute("size")) {
        presentation.size = lookup(symbol_sizes, *size);
        if (!presentation.size) {
            notes.skipped(std::string(location), "accidental size " + quote(*size));
        }
    }
    presentation.cautionary = accidental.attribute("cautionary") == "yes";
    presentation.editorial = accidental.attribute("editorial") == "yes";
    presentation.parentheses = yes_no_silent(accidental, "parentheses");
    presentation.bracket = yes_no_silent(accidental, "bracket");
    presentation.smufl = attribute_copy(accidental, "smufl");
    presentation.position = read_position(accidental, location, notes);
    presentation.color = parse_optional_color(accidental, location, notes);
    note.accidental = value;
    note.accidental_presentation = std::move(presentation);
}

// Stem and notehead are read independently: an unknown text in one is reported and leaves that one
// unset without affecting the other.
void read_stem_and_notehead(const NoteChildren& children, std::string_view location, score::Note& note,
                            ReaderNotes& notes) {
    if (XmlNode stem = children.stem) {
        constexpr std::array<std::pair<std::string_view, notation::StemValue>, 4> values{{
            {"up", notation::StemValue::Up},
            {"down", notation::StemValue::Down},
            {"none", notation::StemValue::None},
            {"double", notation::StemValue::Double},
        }};
        auto text = trimmed_text(stem);
        auto value = text ? lookup(values, *text) : std::nullopt;
        if (!value) {
            notes.skipped(std::string(location), "stem " + quote_optional(text));
        } else {
            notation::StemMark mark;
            mark.value = *value;
            mark.position = read_position(stem, location, notes);
            mark.color = parse_optional_color(stem, location, notes);
            note.stem = mark;
        }
    }
    if (XmlNode notehead = children.notehead) {
        auto text = trimmed_text(notehead);
        auto value = text ? lookup(notehead_names, *text) : std::nullopt;
        if (!value) {
            notes.skipped(std::string(location), "notehead");
        } else {
            notation::NoteheadSpec spec;
            spec.value = *value;
            spec.smufl = attribute_copy(notehead, "smufl");
            spec.filled = yes_no_silent(notehead, "filled");
            spec.parentheses = notehead.attribute("parentheses") == "yes";
            spec.position = read_position(notehead, location, notes);
            spec.color = parse_optional_color(notehead, location, notes);
            note.notehead = std::move(spec);
        }
    }
}

std::vector<notation::Beam> read_beams(XmlNode element, std::string_view location, ReaderNotes& notes) {
    constexpr std::array<std::pair<std::string_view, notation::BeamMark>, 5> values{{
        {"begin", notation::BeamMark::Begin},
        {"continue", notation::BeamMark::Continue},
        {"end", notation::BeamMark::End},
        {"forward hook", notation::BeamMark::ForwardHook},
        {"backward hook", notation::BeamMark::BackwardHook},
    }};
    std::vector<notation::Beam> beams;
    for (XmlNode beam : element.elements("beam")) {
        std::uint8_t number = 1;
        if (auto text = beam.attribute("number")) {
            // An unparsable number falls back to beam 1 without a note, whereas a parsed number
            // outside 1 to 8 drops the beam with one.
            number = parse_integer<std::uint8_t>(*text).value_or(1);
        }
        if (number == 0 || number > 8) {
            notes.push(error::BeamNumber{number});
            continue;
        }
        auto text = trimmed_text(beam);
        auto value = text ? lookup(values, *text) : std::nullopt;
        if (!value) {
            notes.skipped(std::string(location), "beam");
            continue;
        }
        notation::Beam mark;
        mark.number = number;
        mark.value = *value;
        // The word "none" is accepted and leaves the fan unset; an unknown word does the same but
        // is reported. The beam is kept either way.
        if (auto fan = beam.attribute("fan")) {
            if (*fan == "accel") {
                mark.fan = notation::BeamFan::Accel;
            } else if (*fan == "rit") {
                mark.fan = notation::BeamFan::Rit;
            } else if (*fan != "none") {
                notes.skipped(std::string(location), "beam fan " + quote(*fan));
            }
        }
        mark.repeater = beam.attribute("repeater") == "yes";
        mark.id = attribute_copy(beam, "id");
        mark.color = parse_optional_color(beam, location, notes);
        beams.push_back(std::move(mark));
    }
    return beams;
}

// These marks hold how the dots look. The number of dots that lengthens the written value is
// counted separately when that value is read.
std::vector<notation::DotMark> read_dots(XmlNode element, std::string_view location, ReaderNotes& notes) {
    std::vector<notation::DotMark> dots;
    for (XmlNode dot : element.elements("dot")) {
        notation::DotMark mark;
        mark.placement = silent_placement(dot);
        mark.position = read_position(dot, location, notes);
        mark.color = parse_optional_color(dot, location, notes);
        dots.push_back(mark);
    }
    return dots;
}

// Reports children of the notations that are not on the list below. A reader added for another
// child needs its name here too, or the child would be reported as skipped although it was read.
void check_notations_children(const std::vector<XmlNode>& notations, std::string_view location, ReaderNotes& notes) {
    constexpr std::array<std::string_view, 12> known{"tied",       "slur",          "slide",          "tuplet",
                                                     "fermata",    "glissando",     "technical",      "ornaments",
                                                     "arpeggiate", "articulations", "non-arpeggiate", "dynamics"};
    for (XmlNode group : notations) {
        for (XmlNode child : group.elements()) {
            if (std::find(known.begin(), known.end(), child.name()) == known.end()) {
                notes.skipped(std::string(location), std::string(child.name()));
            }
        }
    }
}

// Reads a voice or staff number. An absent one is silently 1, an unreadable one is 1 with a note,
// and a parsed 0 is passed on as it stands.
std::uint8_t lane_number(XmlNode element, std::string_view name, std::string_view location, ReaderNotes& notes) {
    auto text = element ? trimmed_text(element) : std::nullopt;
    if (!text) {
        return 1;
    }
    if (auto value = parse_integer<std::uint8_t>(*text)) {
        return *value;
    }
    notes.skipped(std::string(location), std::string(name) + " " + std::string(*text));
    return 1;
}

/// The written length a chord or note event takes from its offset: 0 for grace notes.
Ratio event_length(const score::Event& event) {
    if (const auto* single = std::get_if<score::Note>(&event.kind)) {
        return score::is_grace(single->kind) ? Ratio{} : single->duration;
    }
    // The first member alone sets the length of the chord, which matches the cursor: it was moved
    // by that note and not by those that joined later.
    if (const auto* chord = std::get_if<score::event::Chord>(&event.kind)) {
        if (chord->members.empty() || score::is_grace(chord->members.front().note.kind)) {
            return Ratio{};
        }
        return chord->members.front().note.duration;
    }
    return Ratio{};
}

// Flags the marks of one note as belonging to a chord. It runs once for a note when it joins, and
// once for the single note that the chord grows from.
void mark_in_chord(score::Note& note) {
    for (auto& mark : note.ornaments) {
        mark.in_chord = true;
    }
    for (auto& mark : note.articulations) {
        mark.in_chord = true;
    }
    for (auto& mark : note.arpeggiations) {
        mark.in_chord = true;
    }
}

void place_note(score::Note note, bool chord, std::uint8_t staff, std::uint8_t voice, std::string_view location,
                std::vector<score::Event>& events, Ratio& cursor, ReaderNotes& notes) {
    if (chord) {
        score::Event* base = events.empty() ? nullptr : &events.back();
        // A chord note may join only when the last event is a note or chord that ends at the
        // cursor. A 1/4 note at offset 0 leaves the cursor at 1/4, and 0 + 1/4 matches. If the
        // cursor has since been moved back to 0, the match fails and the note is not attached to
        // the wrong event. A grace note has length 0, so its own offset must equal the cursor.
        bool is_base = base &&
                       (std::holds_alternative<score::Note>(base->kind) ||
                        std::holds_alternative<score::event::Chord>(base->kind)) &&
                       base->offset + event_length(*base) == cursor;
        if (is_base) {
            mark_in_chord(note);
            if (auto* single = std::get_if<score::Note>(&base->kind)) {
                mark_in_chord(*single);
                // The chord is built apart and assigned last, because the single note lives inside
                // the event's kind and would be destroyed by assigning to it earlier.
                score::event::Chord made;
                // The first member takes over the staff and voice of the event, and the joining
                // note brings its own, so a chord can span staves.
                made.members.push_back(score::ChordMember{std::move(*single), base->staff, base->voice});
                made.members.push_back(score::ChordMember{std::move(note), staff, voice});
                base->kind = std::move(made);
            } else {
                // The members already there were marked when they joined, so a chord of many notes stays linear.
                std::get<score::event::Chord>(base->kind)
                    .members.push_back(score::ChordMember{std::move(note), staff, voice});
            }
            return;
        }
        // With no base to join, the note becomes an event of its own at the cursor, which stays
        // where it is, as for other chord notes.
        notes.skipped(std::string(location), "chord (no base note at cursor)");
        events.push_back(score::Event{std::move(note), cursor, staff, voice});
        return;
    }
    // The length must be taken before the note is moved into the event. Grace notes leave the
    // cursor in place, so the note they lead to starts at the same offset.
    Ratio advance = score::is_grace(note.kind) ? Ratio{} : note.duration;
    events.push_back(score::Event{std::move(note), cursor, staff, voice});
    cursor = cursor + advance;
}

/// A dynamic written among a note's notations stands where a direction written just before the note would: at
/// the onset of the note's event (the chord's, for a chord member) and ahead of that event, so that the event
/// stays last for the chord notes that follow.
void place_note_dynamics(const std::vector<XmlNode>& notations, const NoteContext& where, std::uint8_t staff,
                         std::uint8_t voice, std::vector<score::Event>& events, PartState& state,
                         const TextDefaults& defaults, ReaderNotes& notes) {
    std::vector<score::Event> directions;
    // The list must not be empty and its last event must be the one the note went into, which
    // holds straight after placing it. The offset comes from that event because the cursor has
    // already moved past an ordinary note.
    const NoteLane lane{events.back().offset, staff, voice};
    for (XmlNode group : notations) {
        for (XmlNode dynamics : group.elements("dynamics")) {
            parse_note_dynamics(dynamics, where.part, where.measure, lane, directions, state, defaults, notes);
        }
    }
    // Inserting the collected directions as one block keeps their order: events A, N with
    // directions D1, D2 become A, D1, D2, N.
    events.insert(events.end() - 1, std::make_move_iterator(directions.begin()),
                  std::make_move_iterator(directions.end()));
}

// Tests for a breve, or a whole divided by a power of two down to 1/1024. The base is written only
// on success, so callers must not read it after a false result.
bool is_power_of_two_value(const Ratio& value, NoteBase& base) {
    if (value == Ratio(2, 1)) {
        base = NoteBase::Breve;
        return true;
    }
    for (int k = 0; k <= 10; ++k) {
        if (value == Ratio(1, std::int64_t{1} << k)) {
            // Relies on the enumerators from Whole onward being consecutive, each half the one
            // before: 1/8 matches at k = 3 and gives the third value after Whole.
            base = static_cast<NoteBase>(static_cast<int>(NoteBase::Whole) + k);
            return true;
        }
    }
    return false;
}

/// (2^(d+1) - 1) / 2^d, the length of d dots over the undotted value; at most 30 dots count, as for every duration.
Ratio dot_factor(std::uint8_t dots) {
    // One dot gives (4 - 1)/2 = 3/2 and two give (8 - 1)/4 = 7/4. Capping the count keeps the
    // shifts within 64 bits.
    int counted = std::min<int>(dots, music::kMaximumCountedDots);
    return Ratio((std::int64_t{1} << (counted + 1)) - 1, std::int64_t{1} << counted);
}

/// The note's duration in divisions; a missing one is skipped and read as none.
Ratio read_duration(const NoteChildren& children, const NoteContext& where, PartState& state, ReaderNotes& notes) {
    auto duration_text = children.duration ? trimmed_text(children.duration) : std::nullopt;
    // Text that is not an integer is treated in the same way as a missing element.
    auto duration = duration_text ? parse_integer<std::int64_t>(*duration_text) : std::nullopt;
    if (duration) {
        return state.duration_ratio(where.part, where.measure, *duration, notes);
    }
    notes.skipped(std::string(where.location), "note (missing duration)");
    return state.duration_ratio(where.part, where.measure, 0, notes);
}

/// The written value: the time modification, then the type with its dots, or a type inferred from the duration
/// where none is given (only a whole-measure rest may leave it out unremarked).
void read_written_value(XmlNode element, const NoteChildren& children, const NoteContext& where, score::Note& note,
                        ReaderNotes& notes) {
    std::uint8_t dots = count_children(element, "dot");
    if (XmlNode modification = children.time_modification) {
        auto actual = child_i64(modification, "actual-notes");
        auto normal = child_i64(modification, "normal-notes");
        // Both counts are needed, otherwise no modification is stored. It is set before the type
        // because the inference below uses it; the counts are clamped to 0 to 255 so that
        // narrowing cannot wrap them.
        if (actual && normal) {
            note.written.time_modification =
                music::NoteTimeModification{static_cast<std::uint8_t>(std::clamp<std::int64_t>(*actual, 0, 255)),
                                            static_cast<std::uint8_t>(std::clamp<std::int64_t>(*normal, 0, 255))};
        }
    }
    XmlNode type = children.type;
    // A type element without text counts as absent and leads to inference.
    if (type && type.text()) {
        std::string_view name = trim(*type.text());
        // An unknown name is read as a whole note and reported; the written dots are kept.
        note.written.base = note_base_from_name(name).value_or(NoteBase::Whole);
        if (!note_base_from_name(name)) {
            notes.push(error::InvalidNoteType{std::string(where.measure), std::string(name)});
        }
        note.written.dots = dots;
        return;
    }
    XmlNode rest = children.rest;
    if (!rest || rest.attribute("measure") != "yes") {
        notes.push(error::MissingNoteType{std::string(where.part), std::string(where.measure)});
    }
    // The note's duration must have been set by now. The inferred dots can differ from the dot
    // elements: with none written, a duration of 3/8 still yields a quarter with one dot.
    InferredType inferred = infer_note_type(note.duration, dots, note.written.time_modification);
    note.written.base = inferred.base;
    note.written.dots = inferred.dots;
}

/// Cue and grace notes are small, grace cues smaller still, unless the type names its size.
notation::SymbolSize read_size(XmlNode type, std::string_view location, const score::NoteKind& kind,
                               ReaderNotes& notes) {
    const bool grace = score::is_grace(kind);
    const bool cue = std::holds_alternative<score::note_kind::Cue>(kind);
    const bool grace_cue = std::holds_alternative<score::note_kind::GraceCue>(kind);
    notation::SymbolSize size = grace_cue        ? notation::SymbolSize::GraceCue
                                : (cue || grace) ? notation::SymbolSize::Cue
                                                 : notation::SymbolSize::Full;
    // A size named on the type overrides the one from the kind; an unknown name is reported and
    // the default stays.
    if (type) {
        if (auto named = type.attribute("size")) {
            if (auto value = lookup(symbol_sizes, *named)) {
                size = *value;
            } else {
                notes.skipped(std::string(location), "type size " + quote(*named));
            }
        }
    }
    return size;
}

/// Whether the note is printed, takes space and prints its lyrics (as it prints itself, unless told).
void read_print_flags(XmlNode element, std::string_view location, score::Note& note, ReaderNotes& notes) {
    auto print_object = parse_yes_no_attribute(element, "print-object", location, notes);
    auto print_spacing = parse_yes_no_attribute(element, "print-spacing", location, notes);
    auto print_lyric = parse_yes_no_attribute(element, "print-lyric", location, notes);
    note.print_object = print_object.value_or(true);
    note.print_spacing = print_spacing.value_or(true);
    // The fallback is the resolved flag of the note, so print-object "no" on its own hides the
    // lyrics too, while print-lyric "yes" keeps them for a hidden note.
    note.print_lyric = print_lyric.value_or(note.print_object);
}

/// The sounding ties of the note's tie elements.
score::TieFlags read_sounding_ties(XmlNode element) {
    score::TieFlags ties;
    for (XmlNode tie : element.elements("tie")) {
        // The two flags are gathered across the tie elements, so a note in the middle of a tied
        // chain ends with both set. Other types are ignored.
        auto tie_type = tie.attribute("type");
        if (tie_type == "stop") {
            ties.stop = true;
        } else if (tie_type == "start") {
            ties.start = true;
        }
    }
    return ties;
}

}  // namespace

// Gives the longest undotted value that is not longer than the duration, so it rounds down: 5/16
// becomes a quarter.
NoteBase nearest_base(const Ratio& duration) {
    if (duration >= Ratio(2, 1)) {
        return NoteBase::Breve;
    }
    // The loop ends at 1/512; what is shorter, zero included, falls through to the 1024th.
    for (int k = 0; k <= 9; ++k) {
        if (duration >= Ratio(1, std::int64_t{1} << k)) {
            return static_cast<NoteBase>(static_cast<int>(NoteBase::Whole) + k);
        }
    }
    return NoteBase::OneThousandTwentyFourth;
}

// Finds a note type whose written length equals the duration, first undoing the tuplet and then
// the dots. When nothing fits exactly, the base is rounded down by nearest_base.
InferredType infer_note_type(const Ratio& duration, std::uint8_t dots,
                             const std::optional<music::NoteTimeModification>& tuplet) {
    Ratio value = duration;
    // A tuplet shortens what is written, so the ratio is applied in reverse: a sounding 1/12 under
    // 3 in the time of 2 is 1/12 × 3/2 = 1/8. A zero normal count would put zero in the
    // denominator, so it is passed over.
    if (tuplet && tuplet->normal_notes != 0) {
        value = value * Ratio(tuplet->actual_notes, tuplet->normal_notes);
    }
    NoteBase base = NoteBase::Quarter;
    // Written dots are trusted over the search: 3/8 with one dot is 3/8 × 2/3 = 1/4, a dotted
    // quarter. If the division leaves no plain value, the dots are still returned and the base is
    // taken from the value with its dots included.
    if (dots > 0) {
        Ratio factor = dot_factor(dots);
        Ratio undotted = value * Ratio(factor.den, factor.num);
        if (is_power_of_two_value(undotted, base)) {
            return {base, dots};
        }
        return {nearest_base(value), dots};
    }
    // With no dots written, zero, one and two are tried in turn, fewest first. For 7/16, the plain
    // value and 7/16 × 2/3 = 7/24 both fail, then 7/16 × 4/7 = 1/4 gives a quarter with two dots.
    for (std::uint8_t tried = 0; tried <= 2; ++tried) {
        Ratio factor = dot_factor(tried);
        if (is_power_of_two_value(value * Ratio(factor.den, factor.num), base)) {
            return {base, tried};
        }
    }
    return {nearest_base(value), 0};
}

// Appends to the events and moves the cursor, both of which belong to the caller and carry over
// from note to note; a chord note depends on what the preceding call left in them.
void parse_note(XmlNode element, std::string_view part, std::string_view measure, std::vector<score::Event>& events,
                Ratio& cursor, PartState& state, const TextDefaults& defaults, ReaderNotes& notes) {
    std::string location = measure_location(part, measure) + " note";
    NoteContext where{part, measure, location};
    score::Note note;
    NoteChildren children(element);

    // The kind comes first because the duration, the size and the placing below depend on it.
    note.kind = read_kind(children, part, measure, location, state, notes);
    bool grace = score::is_grace(note.kind);
    bool chord = static_cast<bool>(children.chord);

    // Grace notes take no time, so a duration element is not looked for and its absence is not
    // reported.
    note.duration = grace ? Ratio{} : read_duration(children, where, state, notes);

    read_sounding_content(children, location, state, note, notes);
    note.playback = parse_note_playback(element, PlaybackContext{part, measure}, state, notes);

    // Must follow the duration, from which a missing type is inferred.
    read_written_value(element, children, where, note, notes);
    note.size = read_size(children.type, location, note.kind, notes);

    if (children.accidental) {
        read_accidental(children.accidental, location, note, notes);
    }
    const std::vector<XmlNode>& notations = children.notations;
    // Takes the note's size, so it has to come after the size is read.
    read_marks_before_connections(notations, location, note.size, note, notes);

    read_print_flags(element, location, note, notes);
    note.id = attribute_copy(element, "id");
    note.position = read_position(element, location, notes);
    note.color = parse_optional_color(element, location, notes);

    read_stem_and_notehead(children, location, note, notes);

    // The tie children of the note and the tied children of its notations are stored apart: the
    // first say what sounds, the second which arcs are written.
    note.ties = read_sounding_ties(element);

    note.tied = read_tied_arcs(notations, where, state, notes);
    note.beams = read_beams(element, location, notes);
    note.dots = read_dots(element, location, notes);
    // Printing is the default for dots and leger lines: just the exact word "no" turns it off.
    note.print_dot = element.attribute("print-dot") != "no";
    note.print_leger = element.attribute("print-leger") != "no";
    note.lyrics = read_lyrics(element, where, defaults, notes);
    note.slurs = read_slurs(notations, where, state, notes);
    note.tuplets = read_tuplets(notations, where, notes);
    read_techniques(notations, location, part, measure, state, note, notes);

    check_notations_children(notations, location, notes);

    std::uint8_t voice = lane_number(children.voice, "voice", location, notes);
    std::uint8_t staff = lane_number(children.staff, "staff", location, notes);
    // The note is moved from here, so whatever needs it must be read above. The dynamics must
    // follow directly, as they are placed relative to the last event.
    place_note(std::move(note), chord, staff, voice, location, events, cursor, notes);
    place_note_dynamics(notations, where, staff, voice, events, state, defaults, notes);
}

}  // namespace stavel_musicxml::parser
