/*
 * Builds one metronome mark from the element's direct children, in one of three shapes. A
 * beat-unit leads either to a number per minute or to an equation with a second beat-unit; failing
 * that, metronome-note children form a left and a right side around a relation. Style and
 * placement are settled first, because the displayed text inherits them, and the element's own
 * attributes are read last, once there is content worth keeping. Problems go to the reader notes,
 * and the mark is given up when neither shape of content can be completed.
 */
#include "stavel/musicxml/parser/metronome.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "stavel/musicxml/parser/text_style.h"
#include "stavel/musicxml/parser/text_values.h"
#include "stavel/musicxml/parser/values.h"

namespace stavel_musicxml::parser {
namespace {

namespace notation = stavel_model::notation;
namespace score = stavel_model::score;
using base::XmlNode;

// One side of a beat equation, or the beat before a number: the leading unit followed by those
// tied to it. The index points at the first child not consumed, so the caller can decide by its
// name what comes next.
struct BeatSequence {
    std::vector<score::MetronomeBeatUnit> units;
    std::size_t next = 0;
};

// Expects start to be the index of a beat-unit child; this is not checked here. Dots and tied
// units are siblings that follow the beat-unit, so they are gathered by walking forward. For
// beat-unit, beat-unit-dot, per-minute with start 0, the result is one unit with one dot and next
// equal to 2.
BeatSequence parse_metronome_beat_sequence(const std::vector<XmlNode>& children, std::size_t start,
                                           std::string_view location, ReaderNotes& notes) {
    BeatSequence sequence;
    score::MetronomeBeatUnit first;
    first.base = parse_metronome_note_value(trimmed_text(children[start]), location, notes);
    std::size_t at = start + 1;
    while (at < children.size() && children[at].name() == "beat-unit-dot") {
        // The count stops at 255, but the walk still consumes further dots, so a surplus dot is
        // not taken for the child after the sequence.
        if (first.dots < 255) {
            ++first.dots;
        }
        ++at;
    }
    sequence.units.push_back(first);
    // A tied unit wraps its own beat-unit and dots, so here they are looked up inside the child
    // instead of among its siblings.
    while (at < children.size() && children[at].name() == "beat-unit-tied") {
        score::MetronomeBeatUnit tied;
        tied.tied = true;
        if (XmlNode unit = children[at].child("beat-unit")) {
            tied.base = parse_metronome_note_value(trimmed_text(unit), location, notes);
        } else {
            // The tied unit stays in the sequence as a quarter, so the number of tied units still
            // matches the element.
            notes.skipped(std::string(location), "beat-unit-tied missing beat-unit");
            tied.base = stavel_model::music::NoteBase::Quarter;
        }
        tied.dots = count_children(children[at], "beat-unit-dot");
        sequence.units.push_back(tied);
        ++at;
    }
    sequence.next = at;
    return sequence;
}

// Matches the two words exactly and reports nothing itself; the callers turn an empty result into
// a note naming the element concerned.
std::optional<score::StartStop> start_stop(std::optional<std::string_view> type) {
    if (type == "start") {
        return score::StartStop::Start;
    }
    if (type == "stop") {
        return score::StartStop::Stop;
    }
    return std::nullopt;
}

// Reads one note of the relation form. A beam, tie or tuplet that can't be read is dropped with a
// note, while the metronome note itself is still returned.
score::MetronomeNote parse_metronome_note(XmlNode element, std::string_view location, ReaderNotes& notes) {
    score::MetronomeNote note;
    XmlNode type = element.child("metronome-type");
    note.note_type = parse_metronome_note_value(type ? trimmed_text(type) : std::nullopt, location, notes);
    note.dots = count_children(element, "metronome-dot");
    for (XmlNode beam : element.elements("metronome-beam")) {
        std::uint8_t number = 1;
        if (auto text = beam.attribute("number")) {
            // Text that does not parse counts as beam 1 without a note, whereas a parsed 0 or 9 is
            // reported below and the beam dropped.
            number = parse_integer<std::uint8_t>(*text).value_or(1);
        }
        if (number < 1 || number > 8) {
            notes.push(error::BeamNumber{number});
            continue;
        }
        auto text = trimmed_text(beam);
        std::optional<score::MetronomeBeamKind> kind;
        if (text == "begin") {
            kind = score::MetronomeBeamKind::Begin;
        } else if (text == "continue") {
            kind = score::MetronomeBeamKind::Continue;
        } else if (text == "end") {
            kind = score::MetronomeBeamKind::End;
        } else if (text == "forward hook") {
            kind = score::MetronomeBeamKind::ForwardHook;
        } else if (text == "backward hook") {
            kind = score::MetronomeBeamKind::BackwardHook;
        }
        if (!kind) {
            notes.skipped(std::string(location), "metronome-beam");
            continue;
        }
        note.beams.push_back(score::MetronomeBeam{*kind, number});
    }
    if (XmlNode tied = element.child("metronome-tied")) {
        auto type_text = tied.attribute("type");
        note.tied = start_stop(type_text);
        if (!note.tied) {
            notes.skipped(std::string(location), "metronome-tied type " + quote_optional(type_text));
        }
    }
    if (XmlNode tuplet = element.child("metronome-tuplet")) {
        auto type_text = tuplet.attribute("type");
        auto tuplet_type = start_stop(type_text);
        if (!tuplet_type) {
            notes.skipped(std::string(location), "metronome-tuplet type " + quote_optional(type_text));
        } else {
            score::MetronomeTuplet value;
            value.tuplet_type = *tuplet_type;
            // An absent, unreadable or zero count silently takes the fallback, so a tuplet with
            // neither count reads as 3 in the time of 2, and no count ends up as zero.
            auto count = [&](std::string_view name, std::uint32_t fallback) {
                auto text = child_text_view(tuplet, name);
                auto number = text ? parse_integer<std::uint32_t>(*text) : std::nullopt;
                return number && *number >= 1 ? *number : fallback;
            };
            value.actual_notes = count("actual-notes", 3);
            value.normal_notes = count("normal-notes", 2);
            if (XmlNode normal_type = tuplet.child("normal-type")) {
                value.normal_type = parse_metronome_note_value(trimmed_text(normal_type), location, notes);
            }
            value.normal_dots = count_children(tuplet, "normal-dot");
            value.bracket = parse_yes_no_attribute(tuplet, "bracket", location, notes);
            value.show_number = attribute_copy(tuplet, "show-number");
            note.tuplet = std::move(value);
        }
    }
    return note;
}

// Equations and note relations carry no number text, so their display holds just the style and the
// metronome role.
notation::StyledText empty_metronome_display(const notation::TextStyleResolution& style) {
    notation::StyledText display;
    display.style = style;
    display.role = notation::TextRole::Metronome;
    return display;
}

}  // namespace

stavel_model::music::NoteBase parse_metronome_note_value(std::optional<std::string_view> text,
                                                         std::string_view location, ReaderNotes& notes) {
    if (!text) {
        return stavel_model::music::NoteBase::Quarter;
    }
    std::string_view name = trim(*text);
    if (auto base = note_base_from_name(name)) {
        return *base;
    }
    notes.push(error::InvalidNoteType{std::string(location), std::string(name)});
    return stavel_model::music::NoteBase::Quarter;
}

std::optional<score::MetronomeMark> parse_metronome_content(XmlNode metronome,
                                                            std::optional<notation::Placement> direction_placement,
                                                            const notation::TextStyle& word_font,
                                                            std::string_view location, ReaderNotes& notes) {
    score::MetronomeMark mark;
    // The metronome's own placement wins, then that of the enclosing direction, then above.
    mark.placement = parse_above_below_attribute(metronome, "placement", location, notes)
                         .value_or(direction_placement.value_or(notation::Placement::Above));
    std::string context = std::string(location) + " metronome";
    notation::TextStyle inherited = word_font;
    // The word font is copied so that a missing placement can be filled from the mark, letting the
    // style resolve against the same placement; one already set in the font is left as it is.
    if (!inherited.placement) {
        inherited.placement = mark.placement;
    }
    mark.style =
        resolve_text_style(parse_text_style_attributes(metronome, context, notes), inherited, "", context, notes);

    // The children are copied to a vector because the beat sequence reader looks ahead by index.
    std::vector<XmlNode> children;
    for (XmlNode child : metronome.elements()) {
        children.push_back(child);
    }
    std::optional<std::size_t> first_beat_unit;
    bool has_notes = false;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (!first_beat_unit && children[i].name() == "beat-unit") {
            first_beat_unit = i;
        }
        has_notes = has_notes || children[i].name() == "metronome-note";
    }
    // A beat-unit takes precedence: when one is present, metronome-note children are ignored.
    if (first_beat_unit) {
        BeatSequence first = parse_metronome_beat_sequence(children, *first_beat_unit, location, notes);
        if (first.next < children.size() && children[first.next].name() == "per-minute") {
            XmlNode per_minute = children[first.next];
            std::string text(per_minute.text().value_or(""));
            // The number is taken from the text before that text is moved into the display. A
            // value that is not finite and positive is left out, yet the text is still shown.
            if (auto value = parse_float(trim(text)); value && std::isfinite(*value) && *value > 0) {
                mark.per_minute_value = value;
            }
            mark.display =
                parse_styled_text(per_minute, std::move(text), notation::TextRole::Metronome, mark.style.effective,
                                  mark.placement, std::string(location) + " metronome per-minute", notes);
            mark.content = score::metronome::PerMinute{first.units};
        } else if (first.next < children.size() && children[first.next].name() == "beat-unit") {
            BeatSequence second = parse_metronome_beat_sequence(children, first.next, location, notes);
            // The first units are copied, not moved, because the beat base and dots are taken from
            // them further down.
            mark.content = score::metronome::BeatEquation{first.units, std::move(second.units)};
            mark.display = empty_metronome_display(mark.style);
        } else {
            notes.skipped(std::string(location), "metronome missing per-minute or equivalent beat-unit");
            return std::nullopt;
        }
        // The front unit exists because a beat sequence pushes its leading unit unconditionally.
        mark.beat_base = first.units.front().base;
        mark.beat_dots = first.units.front().dots;
    } else if (has_notes) {
        score::metronome::Notes content;
        std::optional<std::size_t> relation;
        // The position of the first relation divides the notes: with children note, note,
        // relation, note it is 2, so indexes 0 and 1 go left and 3 goes right. Without a relation
        // they go left together.
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (children[i].name() == "metronome-relation") {
                relation = i;
                content.relation = std::string(children[i].text().value_or(""));
                break;
            }
        }
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (children[i].name() != "metronome-note") {
                continue;
            }
            auto note = parse_metronome_note(children[i], location, notes);
            (!relation || i < *relation ? content.left : content.right).push_back(std::move(note));
        }
        content.arrows = static_cast<bool>(metronome.child("metronome-arrows"));
        // When the relation comes before the first note, the left side is empty and the mark keeps
        // its default beat.
        if (!content.left.empty()) {
            mark.beat_base = content.left.front().note_type;
            mark.beat_dots = content.left.front().dots;
        }
        mark.content = std::move(content);
        mark.display = empty_metronome_display(mark.style);
    } else {
        notes.skipped(std::string(location), "metronome missing content");
        return std::nullopt;
    }
    mark.parentheses_attr = parse_yes_no_attribute(metronome, "parentheses", location, notes);
    // The optional attribute is kept beside the plain flag, so an explicit "no" can still be told
    // from an absent attribute.
    mark.parentheses = mark.parentheses_attr == true;
    mark.position = read_position(metronome, location, notes);
    mark.id = attribute_copy(metronome, "id");
    // Comparing the optional with false makes an absent attribute count as printed; an explicit
    // "no" hides the mark.
    mark.print_object = parse_yes_no_attribute(metronome, "print-object", location, notes) != false;
    // The mark is still returned with its text; the note records that no tempo value could be
    // drawn from it. The other two shapes have no number to miss.
    if (std::holds_alternative<score::metronome::PerMinute>(mark.content) && !mark.per_minute_value) {
        notes.skipped(std::string(location), "metronome semantic bpm " + quote(mark.display.text));
    }
    return mark;
}

}  // namespace stavel_musicxml::parser
