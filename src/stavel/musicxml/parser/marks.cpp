/*
 * Turns the notation elements attached to one note into typed marks, appended to that note's
 * vectors in document order. Two entry points walk the same list of notations elements:
 * read_marks_before_connections fills articulations, fermatas, arpeggiations and ornaments, and
 * read_techniques fills glissandos, slides, chord lines, bends and technical marks. Values that
 * match nothing known are usually reported through the shared ReaderNotes, after which either the
 * whole mark is dropped or a single attribute keeps its default. The summary flags and the tremolo
 * list are derived from vectors filled earlier, so those steps must follow the reading. PartState
 * is used just for the release offset of a bend.
 */
#include "stavel/musicxml/parser/marks.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "stavel/musicxml/parser/text_style.h"
#include "stavel/musicxml/parser/text_values.h"
#include "stavel/musicxml/parser/values.h"

namespace stavel_musicxml::parser {
namespace {

namespace notation = stavel_model::notation;
namespace articulation = notation::articulation;
namespace ornament = notation::ornament;
namespace technical = notation::technical;
using base::XmlNode;

// Reports but does not stop anything: each caller decides afterwards whether to drop the mark or
// keep it with a default. The location is copied into a string because callers hold it as a view.
void skip(ReaderNotes& notes, std::string_view location, std::string message) {
    notes.skipped(std::string(location), std::move(message));
}

// Maps an element name to its articulation; nullopt means the problem is already reported and the
// caller should move on. accent_type is an extra output written only by the strong-accent branch,
// so the caller has to pass it in empty.
std::optional<notation::ArticulationKind> articulation_kind(XmlNode element, std::string_view location,
                                                            std::optional<notation::StrongAccentType>& accent_type,
                                                            ReaderNotes& notes) {
    std::string_view name = element.name();
    if (name == "accent") {
        return articulation::Accent{};
    }
    if (name == "soft-accent") {
        return articulation::SoftAccent{};
    }
    if (name == "staccato") {
        return articulation::Staccato{};
    }
    if (name == "tenuto") {
        return articulation::Tenuto{};
    }
    if (name == "detached-legato") {
        return articulation::DetachedLegato{};
    }
    if (name == "staccatissimo") {
        return articulation::Staccatissimo{};
    }
    if (name == "spiccato") {
        return articulation::Spiccato{};
    }
    if (name == "strong-accent") {
        // Up is set before the attribute is looked at, so a missing type and an unknown one both
        // end as Up. With type "left", for example, the value is reported and the strong accent is
        // still returned, pointing up.
        accent_type = notation::StrongAccentType::Up;
        if (auto type = element.attribute("type")) {
            if (*type == "down") {
                accent_type = notation::StrongAccentType::Down;
            } else if (*type != "up") {
                skip(notes, location, "strong-accent type " + quote(*type));
            }
        }
        return articulation::StrongAccent{};
    }
    if (name == "breath-mark") {
        constexpr std::array<std::pair<std::string_view, notation::BreathMarkValue>, 5> values{{
            {"", notation::BreathMarkValue::Comma},
            {"comma", notation::BreathMarkValue::Comma},
            {"tick", notation::BreathMarkValue::Tick},
            {"upbow", notation::BreathMarkValue::Upbow},
            {"salzedo", notation::BreathMarkValue::Salzedo},
        }};
        std::string_view text = trimmed_text(element).value_or("");
        if (auto value = lookup(values, text)) {
            return articulation::BreathMark{*value};
        }
        // A text outside the table costs the whole breath mark, unlike an unknown fermata shape,
        // which is kept as text.
        skip(notes, location, "breath-mark value " + quote(text));
        return std::nullopt;
    }
    if (name == "caesura") {
        constexpr std::array<std::pair<std::string_view, notation::CaesuraValue>, 6> values{{
            {"", notation::CaesuraValue::Normal},
            {"normal", notation::CaesuraValue::Normal},
            {"thick", notation::CaesuraValue::Thick},
            {"short", notation::CaesuraValue::Short},
            {"curved", notation::CaesuraValue::Curved},
            {"single", notation::CaesuraValue::Single},
        }};
        std::string_view text = trimmed_text(element).value_or("");
        if (auto value = lookup(values, text)) {
            return articulation::Caesura{*value};
        }
        // Same rule as for the breath mark: an unlisted value is reported and no caesura is
        // returned.
        skip(notes, location, "caesura value " + quote(text));
        return std::nullopt;
    }
    skip(notes, location, "articulation " + std::string(name));
    return std::nullopt;
}

// These four stand inside articulations in MusicXML but are stored as techniques.
// read_articulations uses this test to pass over them and read_techniques uses it to pick them up,
// so each is read once. The names must stay in step with the table in read_chord_line, which looks
// them up without checking the result.
bool is_chord_line(std::string_view name) {
    return name == "scoop" || name == "plop" || name == "doit" || name == "falloff";
}

// A note can have several notations elements, each with several articulations groups; all of them
// feed one vector. The size is decided by the caller and is the same for each mark added here.
void read_articulations(const std::vector<XmlNode>& notations, std::string_view location, notation::SymbolSize size,
                        stavel_model::score::Note& note, ReaderNotes& notes) {
    for (XmlNode group : notations) {
        for (XmlNode articulations : group.elements("articulations")) {
            for (XmlNode element : articulations.elements()) {
                if (is_chord_line(element.name())) {
                    // No report here, since read_techniques reads these elements later.
                    continue;
                }
                // Declared afresh for each element so that the direction of one strong accent
                // cannot carry over to the next articulation.
                std::optional<notation::StrongAccentType> accent_type;
                auto kind = articulation_kind(element, location, accent_type, notes);
                if (!kind) {
                    continue;
                }
                notation::ArticulationMark mark;
                mark.kind = *kind;
                mark.strong_accent_type = accent_type;
                // silent_placement is not handed the notes, unlike parse_above_below_attribute
                // used for ornaments and techniques, so an odd placement on an articulation leaves
                // no report.
                mark.placement = silent_placement(element);
                mark.position = read_position(element, location, notes);
                mark.smufl = attribute_copy(element, "smufl");
                mark.id = attribute_copy(element, "id");
                mark.size = size;
                note.articulations.push_back(std::move(mark));
            }
        }
    }
}

// A fermata is kept whatever its shape or type says: the problems found here touch one field and
// never drop the mark.
void read_fermatas(const std::vector<XmlNode>& notations, std::string_view location, notation::SymbolSize size,
                   stavel_model::score::Note& note, ReaderNotes& notes) {
    constexpr std::array<std::pair<std::string_view, notation::NamedFermataShape>, 9> shapes{{
        {"", notation::NamedFermataShape::Normal},
        {"normal", notation::NamedFermataShape::Normal},
        {"angled", notation::NamedFermataShape::Angled},
        {"square", notation::NamedFermataShape::Square},
        {"double-angled", notation::NamedFermataShape::DoubleAngled},
        {"double-square", notation::NamedFermataShape::DoubleSquare},
        {"double-dot", notation::NamedFermataShape::DoubleDot},
        {"half-curve", notation::NamedFermataShape::HalfCurve},
        {"curlew", notation::NamedFermataShape::Curlew},
    }};
    for (XmlNode group : notations) {
        for (XmlNode element : group.elements("fermata")) {
            notation::FermataMark mark;
            std::string_view text = trimmed_text(element).value_or("");
            if (auto shape = lookup(shapes, text)) {
                mark.shape = *shape;
            } else {
                // An unlisted shape is stored under its own text and not reported, so a shape
                // named "wedge" reaches the model as OtherFermataShape with "wedge".
                mark.shape = notation::OtherFermataShape{std::string(text)};
            }
            if (auto type = element.attribute("type")) {
                if (*type == "inverted") {
                    // Only "inverted" changes the mark. "upright" needs no action, and an unknown
                    // type is reported and leaves the field as it was.
                    mark.inverted = true;
                } else if (*type != "upright") {
                    skip(notes, location, "fermata type " + quote(*type));
                }
            }
            mark.position = read_position(element, location, notes);
            mark.smufl = attribute_copy(element, "smufl");
            mark.id = attribute_copy(element, "id");
            mark.size = size;
            note.fermatas.push_back(std::move(mark));
        }
    }
}

// One group saying no decides for the whole note, and the loop ends there, so the attributes of
// later groups are not parsed or reported. The comparison with false is on an optional: a group
// without a readable value compares unequal and counts as printed.
bool notations_print_object(const std::vector<XmlNode>& notations, std::string_view location, ReaderNotes& notes) {
    for (XmlNode group : notations) {
        if (parse_yes_no_attribute(group, "print-object", location, notes) == false) {
            return false;
        }
    }
    return true;
}

// Looks at all children of each group instead of asking for one name, so that arpeggiate and
// non-arpeggiate marks stay in the order in which they were written.
void read_arpeggiations(const std::vector<XmlNode>& notations, std::string_view location, notation::SymbolSize size,
                        stavel_model::score::Note& note, ReaderNotes& notes) {
    for (XmlNode group : notations) {
        for (XmlNode element : group.elements()) {
            notation::ArpeggiationMark mark;
            if (element.name() == "arpeggiate") {
                auto direction = element.attribute("direction");
                if (!direction) {
                    // A missing direction is normal and gives the plain arpeggio silently. An
                    // unknown direction gives the same plain arpeggio, but with a report.
                    mark.kind = notation::arpeggiation::Arpeggiate{};
                } else if (*direction == "up") {
                    mark.kind = notation::arpeggiation::ArpeggiateUp{};
                } else if (*direction == "down") {
                    mark.kind = notation::arpeggiation::ArpeggiateDown{};
                } else {
                    skip(notes, location, "arpeggiate direction " + quote(*direction));
                    mark.kind = notation::arpeggiation::Arpeggiate{};
                }
            } else if (element.name() == "non-arpeggiate") {
                auto type = element.attribute("type");
                // type is still an optional here, and an empty optional equals neither text. A
                // missing type therefore lands in the last branch together with unknown ones.
                if (type == "top") {
                    mark.kind = notation::arpeggiation::NonArpeggiate{notation::NonArpeggiateEndpoint::Top};
                } else if (type == "bottom") {
                    mark.kind = notation::arpeggiation::NonArpeggiate{notation::NonArpeggiateEndpoint::Bottom};
                } else {
                    skip(notes, location, "non-arpeggiate type " + quote_optional(type));
                    // The endpoint is part of the NonArpeggiate value and has no default, so the
                    // mark is dropped instead of guessed.
                    continue;
                }
            } else {
                // The other children of a notations element belong to other readers, so they are
                // passed over without a report.
                continue;
            }
            mark.number = small_number_attribute(element, "number");
            mark.placement = silent_placement(element);
            mark.position = read_position(element, location, notes);
            mark.smufl = attribute_copy(element, "smufl");
            mark.id = attribute_copy(element, "id");
            mark.size = size;
            note.arpeggiations.push_back(std::move(mark));
        }
    }
}

// Condenses the detailed marks into simple flags on the note. It reads the vectors, not the XML,
// so both must be filled first. The flags are only raised here and never cleared: a note without
// matching marks keeps the values it came with.
void set_summary_flags(stavel_model::score::Note& note) {
    for (const auto& mark : note.arpeggiations) {
        // The bracket of a non-arpeggiate tells the player not to roll the chord, so it must not
        // raise the flag. A note with one bracket and one rolled arpeggio still counts as
        // arpeggiated.
        if (!std::holds_alternative<notation::arpeggiation::NonArpeggiate>(mark.kind)) {
            note.arpeggiated = true;
        }
    }
    for (const auto& mark : note.articulations) {
        // Detached-legato counts as staccato because its sign includes the dot. Staccatissimo and
        // spiccato do not raise this flag.
        if (std::holds_alternative<articulation::Staccato>(mark.kind) ||
            std::holds_alternative<articulation::DetachedLegato>(mark.kind)) {
            note.staccato = true;
        }
        // Only the plain accent counts; strong and soft accents leave both fields alone.
        if (std::holds_alternative<articulation::Accent>(mark.kind)) {
            note.accented = true;
            // An accent without a placement leaves the side as it was, so a later accent can still
            // supply it. Once an accent above the note has been recorded, further accents do not
            // change it.
            if (!note.accent_above && mark.placement) {
                note.accent_above = *mark.placement == notation::Placement::Above;
            }
        }
    }
}

/// One trill-sound attribute looked up in its table of three values.
template <class T>
std::optional<T> parse_trill_sound(XmlNode element, std::string_view attribute,
                                   const std::array<std::pair<std::string_view, T>, 3>& table,
                                   std::string_view location, ReaderNotes& notes) {
    auto value = element.attribute(attribute);
    if (!value) {
        return std::nullopt;
    }
    // A missing attribute and an unknown value both return nullopt, so the result alone does not
    // tell them apart; only the unknown value leaves a report.
    if (auto found = lookup(table, *value)) {
        return found;
    }
    skip(notes, location, std::string(element.name()) + " " + std::string(attribute) + " " + quote(*value));
    return std::nullopt;
}

/// A percentage from 0 to 100 as a fraction of the note.
std::optional<Ratio> parse_ornament_percent(XmlNode element, std::string_view attribute, std::string_view location,
                                            ReaderNotes& notes) {
    auto value = element.attribute(attribute);
    if (!value) {
        return std::nullopt;
    }
    auto percent = decimal_ratio(*value);
    // Both ends are allowed. "25" passes the check and becomes 25 * 1/100 = 1/4, "100" becomes 1,
    // and "120" is reported and gives nullopt. The arithmetic stays in ratios, so no rounding
    // enters.
    if (percent && *percent >= Ratio(0, 1) && *percent <= Ratio(100, 1)) {
        return *percent * Ratio(1, 100);
    }
    skip(notes, location, std::string(element.name()) + " " + std::string(attribute) + " " + quote(*value));
    return std::nullopt;
}

// Reads the playback attributes shared by the trill-like ornaments. Each attribute stands alone: a
// bad one is reported and left empty while the rest are still read, so the function has no failure
// result.
notation::TrillSound read_trill_sound(XmlNode element, std::string_view location, ReaderNotes& notes) {
    constexpr std::array<std::pair<std::string_view, notation::StartNote>, 3> start_notes{{
        {"upper", notation::StartNote::Upper},
        {"main", notation::StartNote::Main},
        {"below", notation::StartNote::Below},
    }};
    constexpr std::array<std::pair<std::string_view, notation::TrillStep>, 3> trill_steps{{
        {"whole", notation::TrillStep::Whole},
        {"half", notation::TrillStep::Half},
        {"unison", notation::TrillStep::Unison},
    }};
    constexpr std::array<std::pair<std::string_view, notation::TwoNoteTurn>, 3> two_note_turns{{
        {"whole", notation::TwoNoteTurn::Whole},
        {"half", notation::TwoNoteTurn::Half},
        {"none", notation::TwoNoteTurn::None},
    }};
    notation::TrillSound sound;
    sound.start_note = parse_trill_sound(element, "start-note", start_notes, location, notes);
    sound.trill_step = parse_trill_sound(element, "trill-step", trill_steps, location, notes);
    sound.two_note_turn = parse_trill_sound(element, "two-note-turn", two_note_turns, location, notes);
    if (auto value = element.attribute("beats")) {
        auto beats = decimal_ratio(*value);
        // Two is the smallest accepted count: "2" is stored, while "1.5" is reported and leaves
        // beats empty.
        if (beats && *beats >= Ratio(2, 1)) {
            sound.beats = beats;
        } else {
            skip(notes, location, std::string(element.name()) + " beats " + quote(*value));
        }
    }
    sound.accelerate = parse_yes_no_attribute(element, "accelerate", location, notes);
    sound.second_beat = parse_ornament_percent(element, "second-beat", location, notes);
    sound.last_beat = parse_ornament_percent(element, "last-beat", location, notes);
    return sound;
}

// Result of ornament_kind. The flag tells read_ornaments whether the same element should also be
// read for trill-sound attributes; it is false for schleifer and tremolo.
struct OrnamentRead {
    notation::OrnamentKind kind;
    bool has_trill_sound = false;
};

// Builds the kind together with the attributes that only this kind has; attributes common to
// ornaments are left to read_ornaments. On nullopt the problem is already reported, and the caller
// also stops attaching accidentals.
std::optional<OrnamentRead> ornament_kind(XmlNode element, std::string_view location, ReaderNotes& notes) {
    std::string_view name = element.name();
    if (name == "trill-mark") {
        return OrnamentRead{ornament::TrillMark{}, true};
    }
    if (name == "shake") {
        return OrnamentRead{ornament::Shake{}, true};
    }
    if (name == "schleifer") {
        return OrnamentRead{ornament::Schleifer{}, false};
    }
    constexpr std::array<std::pair<std::string_view, notation::TurnKind>, 6> turns{{
        {"turn", notation::TurnKind::Turn},
        {"inverted-turn", notation::TurnKind::InvertedTurn},
        {"delayed-turn", notation::TurnKind::DelayedTurn},
        {"delayed-inverted-turn", notation::TurnKind::DelayedInvertedTurn},
        {"vertical-turn", notation::TurnKind::VerticalTurn},
        {"inverted-vertical-turn", notation::TurnKind::InvertedVerticalTurn},
    }};
    if (auto turn = lookup(turns, name)) {
        ornament::Turn kind{*turn, false};
        if (*turn == notation::TurnKind::VerticalTurn || *turn == notation::TurnKind::InvertedVerticalTurn) {
            // Vertical turns take no slash, so the mere presence of the attribute is reported,
            // even with the value "no". The turn itself is kept with slash false.
            if (element.attribute("slash")) {
                skip(notes, location, std::string(name) + " slash");
            }
        } else {
            // For the remaining turns a missing or unreadable slash means false.
            kind.slash = parse_yes_no_attribute(element, "slash", location, notes).value_or(false);
        }
        return OrnamentRead{kind, true};
    }
    if (name == "mordent" || name == "inverted-mordent") {
        ornament::Mordent kind;
        // Both element names share one type and differ in this flag alone. A missing or unreadable
        // long counts as false, whereas approach and departure have no fallback here.
        kind.inverted = name == "inverted-mordent";
        kind.is_long = parse_yes_no_attribute(element, "long", location, notes).value_or(false);
        kind.approach = parse_above_below_attribute(element, "approach", location, notes);
        kind.departure = parse_above_below_attribute(element, "departure", location, notes);
        return OrnamentRead{kind, true};
    }
    if (name == "wavy-line") {
        auto phase = notation_phase(element, location, name, notes);
        // A wavy line without a usable phase cannot be placed as start, stop or middle of a span,
        // so it is dropped. notation_phase has already reported it.
        if (!phase) {
            return std::nullopt;
        }
        ornament::WavyLine kind;
        kind.phase = *phase;
        kind.number = parse_number_level(element, location, notes);
        kind.smufl = attribute_copy(element, "smufl");
        return OrnamentRead{kind, true};
    }
    if (name == "tremolo") {
        constexpr std::array<std::pair<std::string_view, notation::TremoloType>, 4> types{{
            {"single", notation::TremoloType::Single},
            {"start", notation::TremoloType::Start},
            {"stop", notation::TremoloType::Stop},
            {"unmeasured", notation::TremoloType::Unmeasured},
        }};
        // A missing type means single, but an unknown type drops the tremolo, because guessing
        // could turn half of a two-note tremolo into a single one.
        std::string_view type_text = element.attribute("type").value_or("single");
        auto type = lookup(types, type_text);
        if (!type) {
            skip(notes, location, "tremolo type " + quote(type_text));
            return std::nullopt;
        }
        auto marks = parse_integer<std::uint8_t>(trimmed_text(element).value_or(""));
        // Accepts 0 to 8 strokes. The unsigned type leaves no negative case to test, so "3" gives
        // three marks and "9" drops the tremolo.
        if (!marks || *marks > 8) {
            skip(notes, location, "tremolo marks");
            return std::nullopt;
        }
        // The smufl name is stored inside the kind because read_ornaments later copies it from
        // there into the separate tremolo mark.
        return OrnamentRead{ornament::Tremolo{*marks, *type, attribute_copy(element, "smufl")}, false};
    }
    skip(notes, location, "ornament " + std::string(name));
    return std::nullopt;
}

// Adds an accidental to the ornament it follows. owner refers to an element of note.ornaments, so
// nothing may be appended to that vector while this runs, or the reference could dangle. An
// unreadable accidental drops the mark; problems in other attributes do not.
void read_accidental_mark(XmlNode element, std::string_view location, notation::OrnamentMark& owner,
                          ReaderNotes& notes) {
    std::string_view text = trimmed_text(element).value_or("");
    auto accidental = accidental_from_name(text);
    if (!accidental) {
        skip(notes, location, "ornament accidental-mark " + quote(text));
        return;
    }
    constexpr std::array<std::pair<std::string_view, notation::SymbolSize>, 4> sizes{{
        {"full", notation::SymbolSize::Full},
        {"cue", notation::SymbolSize::Cue},
        {"grace-cue", notation::SymbolSize::GraceCue},
        {"large", notation::SymbolSize::Large},
    }};
    notation::OrnamentAccidentalMark mark;
    mark.accidental = *accidental;
    if (auto size = element.attribute("size")) {
        // The failed lookup is stored first and tested after, so an unknown size is reported and
        // the field stays empty.
        mark.size = lookup(sizes, *size);
        if (!mark.size) {
            skip(notes, location, "accidental-mark size " + quote(*size));
        }
    }
    mark.parentheses = parse_yes_no_attribute(element, "parentheses", location, notes);
    mark.bracket = parse_yes_no_attribute(element, "bracket", location, notes);
    mark.font_size = parse_optional_font_size(element, true, location, notes);
    mark.color = parse_optional_color(element, location, notes);
    mark.smufl = attribute_copy(element, "smufl");
    mark.placement = parse_above_below_attribute(element, "placement", location, notes);
    mark.position = read_position(element, location, notes);
    mark.id = attribute_copy(element, "id");
    owner.accidental_marks.push_back(std::move(mark));
}

// MusicXML ties an accidental-mark to the ornament before it by order alone, so this loop has to
// remember whether such an ornament exists. Unlike articulations, ornaments receive no symbol size
// from the caller.
void read_ornaments(const std::vector<XmlNode>& notations, std::string_view location, stavel_model::score::Note& note,
                    ReaderNotes& notes) {
    for (XmlNode group : notations) {
        for (XmlNode ornaments : group.elements("ornaments")) {
            // Starts again for each ornaments element, so an accidental at the head of a second
            // group does not attach to the last ornament of the first group.
            bool attach = false;
            for (XmlNode element : ornaments.elements()) {
                std::string_view name = element.name();
                if (name == "accidental-mark") {
                    if (!attach) {
                        skip(notes, location, "orphan ornament accidental-mark");
                    } else {
                        // attach is true only after a push in this same group, which guarantees
                        // that back() exists and is the ornament just before. It stays true here,
                        // so several accidentals in a row go to the same ornament.
                        read_accidental_mark(element, location, note.ornaments.back(), notes);
                    }
                    continue;
                }
                auto read = ornament_kind(element, location, notes);
                if (!read) {
                    // After a dropped ornament its accidentals must not slide onto an earlier one.
                    // In the sequence trill-mark, accidental-mark, unknown ornament,
                    // accidental-mark, the first accidental joins the trill and the second is
                    // reported as orphan.
                    attach = false;
                    continue;
                }
                notation::OrnamentMark mark;
                mark.kind = std::move(read->kind);
                // Wavy lines and tremolos have already stored this attribute in their kind. Other
                // ornaments have no field for it, so it is reported while the mark itself is kept.
                if (name != "wavy-line" && name != "tremolo" && element.attribute("smufl")) {
                    skip(notes, location, std::string(name) + " smufl");
                }
                mark.font_size = parse_optional_font_size(element, name != "wavy-line", location, notes);
                mark.color = parse_optional_color(element, location, notes);
                if (read->has_trill_sound) {
                    mark.trill_sound = read_trill_sound(element, location, notes);
                }
                mark.placement = parse_above_below_attribute(element, "placement", location, notes);
                mark.position = read_position(element, location, notes);
                note.ornaments.push_back(std::move(mark));
                attach = true;
            }
        }
    }
    // Gives tremolos a second, simpler list while they also stay among the ornaments. This runs
    // after the groups are done because it goes over the whole vector; a second call for the same
    // note would add the earlier tremolos again.
    for (const auto& mark : note.ornaments) {
        if (const auto* tremolo = std::get_if<ornament::Tremolo>(&mark.kind)) {
            note.tremolos.push_back(notation::TremoloMark{tremolo->tremolo_type, tremolo->marks, mark.placement,
                                                          mark.position, tremolo->smufl});
        }
    }
}

// Reads glissando and slide alike; they differ in kind and in the line type passed on, wavy for a
// glissando and solid for a slide. The caller must filter by name, because anything that is not a
// glissando is treated as a slide.
void read_pitch_transition(XmlNode element, std::string_view location, stavel_model::score::Note& note,
                           ReaderNotes& notes) {
    bool glissando = element.name() == "glissando";
    auto phase = notation_phase(element, location, element.name(), notes);
    if (!phase) {
        return;
    }
    notation::PitchTransitionMark mark;
    mark.kind = glissando ? notation::PitchTransitionKind::Glissando : notation::PitchTransitionKind::Slide;
    mark.phase = *phase;
    mark.number = small_number_attribute(element, "number");
    // Text that is missing or blank after trimming leaves the field unset, so a label is present
    // only when there is something to print.
    if (auto text = trimmed_text(element); text && !text->empty()) {
        mark.text = std::string(*text);
    }
    mark.line =
        parse_line_style(element, glissando ? notation::LineType::Wavy : notation::LineType::Solid, location, notes);
    mark.placement = parse_above_below_attribute(element, "placement", location, notes);
    mark.position = read_position(element, location, notes);
    mark.color = parse_optional_color(element, location, notes);
    mark.id = attribute_copy(element, "id");
    note.techniques.pitch_transitions.push_back(std::move(mark));
}

void read_chord_line(XmlNode element, std::string_view location, stavel_model::score::Note& note, ReaderNotes& notes) {
    constexpr std::array<std::pair<std::string_view, notation::ChordLineKind>, 4> kinds{{
        {"scoop", notation::ChordLineKind::Scoop},
        {"plop", notation::ChordLineKind::Plop},
        {"doit", notation::ChordLineKind::Doit},
        {"falloff", notation::ChordLineKind::Falloff},
    }};
    notation::ChordLineMark mark;
    // Dereferenced without a check, which holds because read_techniques calls this only for names
    // accepted by is_chord_line. A name added there needs a row in this table too, otherwise an
    // empty optional would be dereferenced.
    mark.kind = *lookup(kinds, element.name());
    if (auto shape = element.attribute("line-shape")) {
        if (*shape == "straight") {
            mark.line_shape = notation::LineShape::Straight;
        } else if (*shape != "curved") {
            // "curved" needs no action, and an unknown shape is reported and leaves the field as
            // constructed.
            skip(notes, location, std::string(element.name()) + " line-shape " + quote(*shape));
        }
    }
    mark.line = parse_line_style(element, notation::LineType::Solid, location, notes);
    mark.placement = parse_above_below_attribute(element, "placement", location, notes);
    mark.position = read_position(element, location, notes);
    mark.color = parse_optional_color(element, location, notes);
    note.techniques.chord_lines.push_back(mark);
}

// Kept apart from technical_kind because a bend goes into its own vector and needs the part state
// for its release. The amount of the bend is the one thing it cannot do without: a missing or
// unreadable bend-alter drops the whole mark.
void read_bend(XmlNode element, std::string_view location, std::string_view part, std::string_view measure,
               PartState& state, stavel_model::score::Note& note, ReaderNotes& notes) {
    XmlNode alter_element = element.child("bend-alter");
    if (!alter_element) {
        skip(notes, location, "bend without bend-alter");
        return;
    }
    std::string_view alter_text = trimmed_text(alter_element).value_or("");
    // MusicXML gives the amount in semitones and allows decimals. Holding it as a ratio keeps a
    // quarter tone, written 0.5, exact as 1/2.
    auto alter = decimal_ratio(alter_text);
    if (!alter) {
        skip(notes, location, "bend-alter " + quote(alter_text));
        return;
    }
    notation::BendMark mark;
    mark.alter = *alter;
    // The element's presence alone marks a release; the offset is an optional detail. MusicXML
    // counts that offset in divisions, which depend on the place in the part, so PartState does
    // the conversion and gets part and measure as well.
    if (XmlNode release = element.child("release")) {
        mark.release = true;
        if (auto offset = release.attribute("offset")) {
            mark.release_offset = state.offset_ratio(part, measure, *offset, notes);
        }
    }
    if (auto shape = element.attribute("shape")) {
        if (*shape == "angled") {
            mark.shape = notation::BendShape::Angled;
        } else if (*shape != "curved") {
            skip(notes, location, "bend shape " + quote(*shape));
        }
    }
    // Presence is all that matters: a node converts to true when the child exists, and its content
    // is not read.
    mark.pre_bend = static_cast<bool>(element.child("pre-bend"));
    if (auto with_bar = child_text_view(element, "with-bar"); with_bar && !with_bar->empty()) {
        mark.with_bar = std::string(*with_bar);
    }
    mark.placement = parse_above_below_attribute(element, "placement", location, notes);
    mark.position = read_position(element, location, notes);
    mark.color = parse_optional_color(element, location, notes);
    note.techniques.bends.push_back(std::move(mark));
}

constexpr std::array<std::pair<std::string_view, notation::HoleClosed>, 3> kHoleClosedValues{{
    {"yes", notation::HoleClosed::Yes},
    {"no", notation::HoleClosed::No},
    {"half", notation::HoleClosed::Half},
}};
constexpr std::array<std::pair<std::string_view, notation::HoleClosedLocation>, 4> kHoleClosedLocations{{
    {"right", notation::HoleClosedLocation::Right},
    {"bottom", notation::HoleClosedLocation::Bottom},
    {"left", notation::HoleClosedLocation::Left},
    {"top", notation::HoleClosedLocation::Top},
}};

// Searches a name table of any length from the front by comparing the first half of each pair. The
// match is exact and case-sensitive: "half" is found in kHoleClosedValues, "Half" is not. The
// value is returned as a copy, so it does not depend on the table.
template <class T, std::size_t N>
std::optional<T> named_value(const std::array<std::pair<std::string_view, T>, N>& table, std::string_view name) {
    const auto found = std::ranges::find(table, name, &std::pair<std::string_view, T>::first);
    return found == table.end() ? std::nullopt : std::optional<T>(found->second);
}

// A hole says by its hole-closed child whether it is covered; without a readable one there is nothing to draw.
std::optional<notation::TechnicalKind> read_hole(XmlNode element, std::string_view location, ReaderNotes& notes) {
    const auto closed_element = element.child("hole-closed");
    if (!closed_element) {
        skip(notes, location, "hole without hole-closed");
        return std::nullopt;
    }
    const std::string_view value = trimmed_text(closed_element).value_or("");
    const auto closed = named_value(kHoleClosedValues, value);
    if (!closed) {
        skip(notes, location, "hole-closed " + quote(value));
        return std::nullopt;
    }
    technical::Hole hole{*closed, std::nullopt};
    if (const auto side = closed_element.attribute("location")) {
        // The side is only a detail of the hole. An unknown one is reported and leaves location
        // empty, but the hole is still returned, unlike a bad hole-closed value above.
        hole.location = named_value(kHoleClosedLocations, *side);
        if (!hole.location) {
            skip(notes, location, "hole-closed location " + quote(*side));
        }
    }
    return hole;
}

// Maps one child of technical to its kind. The text is taken by value so that the branches that
// store it can move it; each such branch returns at once, so the moved string is not read again.
// Kinds without a text field let it go.
std::optional<notation::TechnicalKind> technical_kind(XmlNode element, std::string text, std::string_view location,
                                                      ReaderNotes& notes) {
    std::string_view name = element.name();
    if (name == "fingering") {
        return technical::Fingering{std::move(text),
                                    parse_yes_no_attribute(element, "substitution", location, notes) == true,
                                    parse_yes_no_attribute(element, "alternate", location, notes) == true};
    }
    if (name == "string") {
        return technical::String{std::move(text)};
    }
    if (name == "fret") {
        // Frets and strings stay text and are not checked to be numbers.
        return technical::Fret{std::move(text)};
    }
    if (name == "up-bow") {
        return technical::UpBow{};
    }
    if (name == "down-bow") {
        return technical::DownBow{};
    }
    if (name == "open-string") {
        return technical::OpenString{};
    }
    if (name == "stopped") {
        return technical::Stopped{};
    }
    if (name == "snap-pizzicato") {
        return technical::SnapPizzicato{};
    }
    if (name == "thumb-position") {
        return technical::ThumbPosition{};
    }
    if (name == "double-tongue") {
        return technical::DoubleTongue{};
    }
    if (name == "triple-tongue") {
        return technical::TripleTongue{};
    }
    if (name == "heel") {
        return technical::Heel{};
    }
    if (name == "toe") {
        return technical::Toe{};
    }
    if (name == "fingernails") {
        return technical::Fingernails{};
    }
    if (name == "harmonic") {
        technical::Harmonic harmonic;
        // Only the artificial child is looked for, so a natural harmonic and one that says nothing
        // both give false.
        harmonic.artificial = static_cast<bool>(element.child("artificial"));
        // The first match wins in the order base, touching, sounding. With none of them the pitch
        // stays as constructed.
        if (element.child("base-pitch")) {
            harmonic.pitch = notation::HarmonicPitch::BasePitch;
        } else if (element.child("touching-pitch")) {
            harmonic.pitch = notation::HarmonicPitch::TouchingPitch;
        } else if (element.child("sounding-pitch")) {
            harmonic.pitch = notation::HarmonicPitch::SoundingPitch;
        }
        return harmonic;
    }
    if (name == "tap") {
        technical::Tap tap;
        if (auto hand = element.attribute("hand")) {
            if (*hand == "left") {
                tap.hand = notation::TapHand::Left;
            } else if (*hand == "right") {
                tap.hand = notation::TapHand::Right;
            } else {
                // An unknown hand costs only the hand; the tap is kept with its text.
                skip(notes, location, "tap hand " + quote(*hand));
            }
        }
        tap.text = std::move(text);
        return tap;
    }
    if (name == "hammer-on" || name == "pull-off") {
        auto phase = notation_phase(element, location, name, notes);
        // These marks span notes, so one without a usable phase is dropped; the report was made in
        // notation_phase.
        if (!phase) {
            return std::nullopt;
        }
        std::uint8_t number = small_number_attribute(element, "number");
        if (name == "hammer-on") {
            return technical::HammerOn{*phase, number, std::move(text)};
        }
        return technical::PullOff{*phase, number, std::move(text)};
    }
    if (name == "hole") {
        return read_hole(element, location, notes);
    }
    if (name == "pluck" || name == "arrow" || name == "handbell" || name == "other-technical") {
        // Recognised but without a type of their own. The element name is stored with the text, as
        // it is what tells the four apart later, and no report is made.
        return technical::Other{std::string(name), std::move(text)};
    }
    skip(notes, location, "technical " + std::string(name));
    return std::nullopt;
}

// Common attributes are read only after the kind is known, so a dropped element produces no
// further reports about its placement or colour.
void read_technical(XmlNode group, std::string_view location, std::string_view part, std::string_view measure,
                    PartState& state, stavel_model::score::Note& note, ReaderNotes& notes) {
    for (XmlNode element : group.elements()) {
        // Must come before the general path: technical_kind does not know the name and would
        // report the bend as skipped.
        if (element.name() == "bend") {
            read_bend(element, location, part, measure, state, note, notes);
            continue;
        }
        std::string text(trimmed_text(element).value_or(""));
        auto kind = technical_kind(element, std::move(text), location, notes);
        if (!kind) {
            continue;
        }
        notation::TechnicalMark mark;
        mark.kind = std::move(*kind);
        mark.placement = parse_above_below_attribute(element, "placement", location, notes);
        mark.position = read_position(element, location, notes);
        mark.color = parse_optional_color(element, location, notes);
        mark.smufl = attribute_copy(element, "smufl");
        mark.id = attribute_copy(element, "id");
        note.techniques.technical.push_back(std::move(mark));
    }
}

}  // namespace

// Reads the type attribute that spanning marks share, here wavy lines, glissandos, slides,
// hammer-ons and pull-offs. Anything but the three known words is reported under the given label,
// so callers drop the mark without reporting it again.
std::optional<notation::SpannerPhase> notation_phase(XmlNode element, std::string_view location, std::string_view label,
                                                     ReaderNotes& notes) {
    std::string_view type = element.attribute("type").value_or("");
    if (type == "start") {
        return notation::SpannerPhase::Start;
    }
    if (type == "stop") {
        return notation::SpannerPhase::Stop;
    }
    if (type == "continue") {
        return notation::SpannerPhase::Continue;
    }
    skip(notes, location, std::string(label) + " type " + quote(type));
    return std::nullopt;
}

// The order matters in one place: set_summary_flags reads the articulations and arpeggiations, so
// both must be read before it. Ornaments do not affect the flags and can follow. The marks are
// appended, so calling this twice for one note would double them.
void read_marks_before_connections(const std::vector<XmlNode>& notations, std::string_view location,
                                   notation::SymbolSize size, stavel_model::score::Note& note, ReaderNotes& notes) {
    read_articulations(notations, location, size, note, notes);
    read_fermatas(notations, location, size, note, notes);
    note.notations_print_object = notations_print_object(notations, location, notes);
    read_arpeggiations(notations, location, size, note, notes);
    set_summary_flags(note);
    read_ornaments(notations, location, note, notes);
}

// Makes its own pass over the groups and dispatches by element name. Names without a branch are
// ignored silently, because they are not techniques and this is not the place to judge them.
void read_techniques(const std::vector<XmlNode>& notations, std::string_view location, std::string_view part,
                     std::string_view measure, PartState& state, stavel_model::score::Note& note, ReaderNotes& notes) {
    for (XmlNode group : notations) {
        for (XmlNode element : group.elements()) {
            std::string_view name = element.name();
            if (name == "glissando" || name == "slide") {
                read_pitch_transition(element, location, note, notes);
            } else if (name == "articulations") {
                // Second visit to the articulations, this time for chord lines alone. The other
                // children were handled, and reported if unknown, in read_articulations, so a
                // report here would repeat it.
                for (XmlNode child : element.elements()) {
                    if (is_chord_line(child.name())) {
                        read_chord_line(child, location, note, notes);
                    }
                }
            } else if (name == "technical") {
                read_technical(element, location, part, measure, state, note, notes);
            }
        }
    }
}

}  // namespace stavel_musicxml::parser
