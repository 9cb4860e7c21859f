/*
 * Reads the tied, slur, tuplet and lyric elements of a note into marks for the score. The four
 * public functions walk the elements in document order and return one list each; ties and slurs
 * share read_curve, while tuplets and lyrics have readers of their own. A tie, slur or tuplet
 * without a usable phase gives no mark, whereas smaller faults are mostly reported and the mark is
 * kept. Starts and stops are not matched here: each stays a separate mark that carries its number.
 * The part state is needed only for the offsets of bezier points, which are written in divisions.
 */
#include "stavel/musicxml/parser/connections.h"

#include <array>
#include <string>
#include <utility>

#include "stavel/musicxml/parser/marks.h"
#include "stavel/musicxml/parser/text_values.h"
#include "stavel/musicxml/parser/values.h"

namespace stavel_musicxml::parser {
namespace {

namespace notation = stavel_model::notation;
namespace score = stavel_model::score;
using base::XmlNode;

// Makes the owned location string, so the readers can pass on the view they hold.
void skip(ReaderNotes& notes, std::string_view location, std::string message) {
    notes.skipped(std::string(location), std::move(message));
}

// Reads one control point from the three attributes the caller names, so the same code serves the
// first and the second point. The result is empty only when neither x nor y gave a value and no
// offset was written.
std::optional<notation::BezierControl> parse_bezier_control(XmlNode element, std::string_view x_name,
                                                            std::string_view y_name, std::string_view offset_name,
                                                            NoteContext where, PartState& state, ReaderNotes& notes) {
    notation::BezierControl control;
    control.x = tenths_attr(element, x_name, false, where.location, notes);
    control.y = tenths_attr(element, y_name, true, where.location, notes);
    // Records that an offset was written, whether or not it reads. An unreadable one is reported,
    // and the point is still returned, without an offset.
    bool offset_written = false;
    if (auto offset = element.attribute(offset_name)) {
        offset_written = true;
        if (auto divisions = decimal_ratio(*offset)) {
            control.offset = state.division_units_ratio(where.part, where.measure, *divisions, notes);
        } else {
            skip(notes, where.location,
                 std::string(element.name()) + " " + std::string(offset_name) + " " + quote(*offset));
        }
    }
    if (!control.x && !control.y && !offset_written) {
        return std::nullopt;
    }
    return control;
}

// Only a slur of type continue gets a second control point. The element name is tested too, so a
// tied element of type continue takes the other branch, where each second-point attribute that is
// written is reported and ignored.
notation::BezierControls parse_bezier_controls(XmlNode element, NoteContext where, PartState& state,
                                               ReaderNotes& notes) {
    notation::BezierControls controls;
    controls.first = parse_bezier_control(element, "bezier-x", "bezier-y", "bezier-offset", where, state, notes);
    if (element.name() == "slur" && element.attribute("type") == "continue") {
        controls.second =
            parse_bezier_control(element, "bezier-x2", "bezier-y2", "bezier-offset2", where, state, notes);
    } else {
        for (std::string_view attribute : {"bezier-x2", "bezier-y2", "bezier-offset2"}) {
            if (element.attribute(attribute)) {
                skip(notes, where.location,
                     std::string(element.name()) + " " + std::string(attribute) +
                         " is only valid on slur type continue");
            }
        }
    }
    return controls;
}

// A missing number and one that does not read both count as 1, without a note.
std::uint8_t number_or_one(XmlNode element) {
    auto value = element.attribute("number");
    return value ? parse_integer<std::uint8_t>(*value).value_or(1) : 1;
}

// Comparing an empty optional with a word is false, so a missing attribute needs no check of its
// own. It ends as nullopt, as does any unknown word, without a note.
std::optional<notation::CurveOrientation> orientation(XmlNode element) {
    auto value = element.attribute("orientation");
    if (value == "over") {
        return notation::CurveOrientation::Over;
    }
    if (value == "under") {
        return notation::CurveOrientation::Under;
    }
    return std::nullopt;
}

/// The reading shared by tied arcs and slurs after the phase.
template <class Mark>
void read_curve(XmlNode element, NoteContext where, PartState& state, Mark& mark, ReaderNotes& notes) {
    mark.number = number_or_one(element);
    mark.placement = silent_placement(element);
    mark.orientation = orientation(element);
    mark.line = parse_line_style(element, notation::LineType::Solid, where.location, notes);
    mark.position = read_position(element, where.location, notes);
    mark.bezier = parse_bezier_controls(element, where, state, notes);
    mark.id = attribute_copy(element, "id");
}

// Reads one side of a tuplet's ratio. The flags watch for the order number, type, dot: a second
// number or type is reported and dropped, while one that merely comes late is reported and still
// used.
score::TupletPortion parse_tuplet_display_portion(XmlNode portion, std::string_view location, ReaderNotes& notes) {
    std::string portion_name(portion.name());
    score::TupletPortion result;
    bool number_seen = false;
    bool type_seen = false;
    bool dot_seen = false;
    for (XmlNode element : portion.elements()) {
        std::string_view name = element.name();
        if (name == "tuplet-number") {
            if (number_seen) {
                skip(notes, location, "duplicate " + portion_name + " tuplet-number");
                continue;
            }
            // Set before the text is read, so a first number that does not read still counts as
            // the first. A second one is then a duplicate and does not replace it.
            number_seen = true;
            if (type_seen || dot_seen) {
                skip(notes, location, "out-of-order " + portion_name + " tuplet-number");
            }
            std::string_view text = trimmed_text(element).value_or("");
            // Read into a wide type so that a large number can be told from text that is no
            // number: 300 is reported and capped at 255, while "abc" is reported and sets nothing.
            auto value = parse_integer<std::uint64_t>(text);
            if (!value) {
                skip(notes, location, portion_name + " tuplet-number " + quote(text));
            } else if (*value > 255) {
                skip(notes, location, portion_name + " tuplet-number " + quote(text) + " capped at 255");
                result.number = 255;
            } else {
                result.number = static_cast<std::uint8_t>(*value);
            }
        } else if (name == "tuplet-type") {
            if (type_seen) {
                skip(notes, location, "duplicate " + portion_name + " tuplet-type");
                continue;
            }
            type_seen = true;
            if (dot_seen) {
                skip(notes, location, "out-of-order " + portion_name + " tuplet-type");
            }
            std::string_view text = trimmed_text(element).value_or("");
            result.note_type = note_base_from_name(text);
            if (!result.note_type) {
                skip(notes, location, portion_name + " tuplet-type " + quote(text));
            }
        } else if (name == "tuplet-dot") {
            dot_seen = true;
            // Text inside a dot is reported, but the dot still counts.
            if (!trimmed_text(element).value_or("").empty()) {
                skip(notes, location, portion_name + " nonempty tuplet-dot");
            }
            // The count stays at 255, and each further dot is reported instead of added.
            if (result.dots == 255) {
                skip(notes, location, portion_name + " tuplet-dot count exceeds 255");
            } else {
                ++result.dots;
            }
        } else {
            skip(notes, location, portion_name + " child " + std::string(name));
        }
    }
    return result;
}

// Builds one mark around a phase the caller has already settled. Of several portions of the same
// kind the first is kept, and the order actual before normal is checked but not enforced.
score::TupletMark read_tuplet(XmlNode element, notation::SpannerPhase phase, std::string_view location,
                              ReaderNotes& notes) {
    score::TupletMark mark;
    mark.phase = phase;
    bool normal_seen = false;
    for (XmlNode child : element.elements()) {
        std::string_view name = child.name();
        if (name == "tuplet-actual") {
            if (normal_seen) {
                skip(notes, location, "tuplet-actual after tuplet-normal");
            }
            // Read before the duplicate test, so faults inside a repeated portion are reported
            // too.
            auto portion = parse_tuplet_display_portion(child, location, notes);
            if (mark.tuplet_actual) {
                skip(notes, location, "duplicate tuplet-actual");
            } else {
                mark.tuplet_actual = portion;
            }
        } else if (name == "tuplet-normal") {
            normal_seen = true;
            auto portion = parse_tuplet_display_portion(child, location, notes);
            if (mark.tuplet_normal) {
                skip(notes, location, "duplicate tuplet-normal");
            } else {
                mark.tuplet_normal = portion;
            }
        } else {
            skip(notes, location, "tuplet child " + std::string(name));
        }
    }
    mark.number = number_or_one(element);
    // Only "yes" and "no" decide the bracket. Any other word is passed over without a note and
    // leaves the starting value.
    if (auto bracket = element.attribute("bracket")) {
        if (*bracket == "yes") {
            mark.bracket = true;
        } else if (*bracket == "no") {
            mark.bracket = false;
        }
    }
    mark.placement = silent_placement(element);
    // In this and the next two attributes, one known word ("actual", "none", "straight") passes
    // without an assignment and keeps the mark's starting value. An unknown word keeps it too, but
    // is reported.
    if (auto value = element.attribute("show-number")) {
        if (*value == "both") {
            mark.show_number = score::TupletShowNumber::Both;
        } else if (*value == "none") {
            mark.show_number = score::TupletShowNumber::None;
        } else if (*value != "actual") {
            skip(notes, location, "tuplet show-number " + quote(*value));
        }
    }
    if (auto value = element.attribute("show-type")) {
        if (*value == "actual") {
            mark.show_type = score::TupletShowType::Actual;
        } else if (*value == "both") {
            mark.show_type = score::TupletShowType::Both;
        } else if (*value != "none") {
            skip(notes, location, "tuplet show-type " + quote(*value));
        }
    }
    if (auto value = element.attribute("line-shape")) {
        if (*value == "curved") {
            mark.line_shape = notation::LineShape::Curved;
        } else if (*value != "straight") {
            skip(notes, location, "tuplet line-shape " + quote(*value));
        }
    }
    mark.position = read_position(element, location, notes);
    mark.id = attribute_copy(element, "id");
    // The numbers are repeated on the mark itself, next to the full portions. This has to follow
    // the child loop, which settles which portions are kept.
    if (mark.tuplet_actual) {
        mark.actual_number = mark.tuplet_actual->number;
    }
    if (mark.tuplet_normal) {
        mark.normal_number = mark.tuplet_normal->number;
    }
    return mark;
}

/// Where a lyric stands in its word. Syllables elided on one note each write their own syllabic: the first tells
/// whether the word runs on from the note before, so a hyphen leads in, and the last whether it runs on to the
/// next, so a hyphen leads out ("che" single, "io" begin: a hyphen follows the group).
score::Syllabic read_syllabic(XmlNode element, NoteContext where, ReaderNotes& notes) {
    std::optional<score::Syllabic> first;
    score::Syllabic last = score::Syllabic::Single;
    for (XmlNode child : element.elements()) {
        if (child.name() != "syllabic") {
            continue;
        }
        const std::optional<std::string_view> text = trimmed_text(child);
        // A syllabic without text counts as single, and so does an unknown word, which is reported
        // as well.
        score::Syllabic read = score::Syllabic::Single;
        if (text == "begin") {
            read = score::Syllabic::Begin;
        } else if (text == "middle") {
            read = score::Syllabic::Middle;
        } else if (text == "end") {
            read = score::Syllabic::End;
        } else if (text && *text != "single") {
            skip(notes, where.location, "syllabic " + std::string(*text));
        }
        if (!first) {
            first = read;
        }
        last = read;
    }
    if (!first) {
        return score::Syllabic::Single;
    }
    // Only the outer sides of the group matter. "end" then "begin" is joined on both sides and
    // gives Middle, "single" then "begin" gives Begin, and a lone "end" gives End.
    const bool from_before = *first == score::Syllabic::Middle || *first == score::Syllabic::End;
    const bool to_next = last == score::Syllabic::Begin || last == score::Syllabic::Middle;
    if (from_before) {
        return to_next ? score::Syllabic::Middle : score::Syllabic::End;
    }
    return to_next ? score::Syllabic::Begin : score::Syllabic::Single;
}

// Styles are resolved in layers: the defaults for this number and name, then the attributes of the
// lyric, then those of each text or elision. Each layer starts from the effective style of the one
// before, so the order of the steps matters.
score::Lyric read_lyric(XmlNode element, unsigned position, NoteContext where, const TextDefaults& defaults,
                        ReaderNotes& notes) {
    score::Lyric lyric;
    auto number = element.attribute("number");
    // Without a number attribute the place among the note's lyrics is used, so the second one
    // becomes "2". The location and the default style below both depend on this value.
    lyric.number = number ? std::string(*number) : std::to_string(position);
    lyric.name = attribute_copy(element, "name");
    lyric.syllabic = read_syllabic(element, where, notes);
    std::string location = std::string(where.location) + " lyric " + lyric.number;

    notation::TextStyle inherited = defaults.lyric.style_for(lyric.number, lyric.name);
    lyric.style =
        resolve_text_style(parse_text_style_attributes(element, location, notes), inherited, "", location, notes);

    bool extend_seen = false;
    for (XmlNode child : element.elements()) {
        std::string_view name = child.name();
        if (name == "text" || name == "elision") {
            std::string text(child.text().value_or(""));
            std::string context = location + " " + std::string(name);
            score::LyricComponent component;
            component.kind = name == "text" ? score::LyricComponentKind::Text : score::LyricComponentKind::Elision;
            // Must come before the text is moved into the component, since the style is resolved
            // with that text.
            component.text.style = resolve_text_style(parse_text_style_attributes(child, context, notes),
                                                      lyric.style.effective, text, context, notes);
            component.text.text = std::move(text);
            component.text.role = notation::TextRole::Lyric;
            lyric.components.push_back(std::move(component));
        } else if (name == "extend") {
            if (extend_seen) {
                // A further extend is reported, but its type still replaces the earlier one.
                skip(notes, location, "multiple extend elements");
            }
            extend_seen = true;
            auto type = child.attribute("type");
            // A missing type means start. An unknown one is reported and also taken as start, so
            // the extension is not lost.
            if (!type || *type == "start") {
                lyric.extend = score::LyricExtend::Start;
            } else if (*type == "continue") {
                lyric.extend = score::LyricExtend::Continue;
            } else if (*type == "stop") {
                lyric.extend = score::LyricExtend::Stop;
            } else {
                skip(notes, location, "extend type " + quote(*type));
                lyric.extend = score::LyricExtend::Start;
            }
        } else if (name != "syllabic") {
            // A syllabic child does not come here, because read_syllabic has already dealt with
            // it.
            skip(notes, location, std::string(name));
        }
    }
    // Elisions are joined in like texts, in the order written: components "che", " " and "io" give
    // "che io".
    for (const auto& component : lyric.components) {
        lyric.text += component.text.text;
    }
    // A stop ends the line, so it does not count as an extender.
    lyric.extender = lyric.extend == score::LyricExtend::Start || lyric.extend == score::LyricExtend::Continue;
    // The verse is numeric even when the label is not: on a note's second lyric, "chorus" gives
    // verse 2 and "3" gives verse 3. The cast loses nothing, because read_lyrics keeps the
    // position at 255 or below.
    auto verse = number ? parse_integer<std::uint8_t>(*number) : std::nullopt;
    lyric.verse = verse.value_or(static_cast<std::uint8_t>(position));
    lyric.position = read_position(element, location, notes);
    // Only an explicit no hides the lyric, because an empty result is not equal to false and so
    // gives true.
    lyric.print_object = parse_yes_no_attribute(element, "print-object", location, notes) != false;
    return lyric;
}

}  // namespace

// Reads the type itself and knows let-ring as a fourth phase beside start, stop and continue. A
// missing or unknown type is reported and gives no mark.
std::vector<notation::TiedMark> read_tied_arcs(const std::vector<XmlNode>& notations, NoteContext where,
                                               PartState& state, ReaderNotes& notes) {
    std::vector<notation::TiedMark> marks;
    for (XmlNode group : notations) {
        for (XmlNode element : group.elements("tied")) {
            std::string_view type = element.attribute("type").value_or("");
            notation::TiedMark mark;
            if (type == "start") {
                mark.phase = score::LifecyclePhase::Start;
            } else if (type == "stop") {
                mark.phase = score::LifecyclePhase::Stop;
            } else if (type == "continue") {
                mark.phase = score::LifecyclePhase::Continue;
            } else if (type == "let-ring") {
                mark.phase = score::LifecyclePhase::LetRing;
            } else {
                skip(notes, where.location, "tied type " + quote(type));
                continue;
            }
            read_curve(element, where, state, mark, notes);
            marks.push_back(std::move(mark));
        }
    }
    return marks;
}

// Slurs from several notations groups end up in one list, in document order. The phase is settled
// first, so a slur without one is left out before its curve is read.
std::vector<notation::SlurMark> read_slurs(const std::vector<XmlNode>& notations, NoteContext where, PartState& state,
                                           ReaderNotes& notes) {
    std::vector<notation::SlurMark> marks;
    for (XmlNode group : notations) {
        for (XmlNode element : group.elements("slur")) {
            auto phase = notation_phase(element, where.location, "slur", notes);
            if (!phase) {
                continue;
            }
            notation::SlurMark mark;
            mark.phase = *phase;
            read_curve(element, where, state, mark, notes);
            marks.push_back(std::move(mark));
        }
    }
    return marks;
}

std::vector<score::TupletMark> read_tuplets(const std::vector<XmlNode>& notations, NoteContext where,
                                            ReaderNotes& notes) {
    std::vector<score::TupletMark> marks;
    for (XmlNode group : notations) {
        for (XmlNode element : group.elements("tuplet")) {
            // A tuplet without a phase is left out before its children are read, so their faults
            // are not reported either.
            auto phase = notation_phase(element, where.location, "tuplet", notes);
            if (!phase) {
                continue;
            }
            marks.push_back(read_tuplet(element, *phase, where.location, notes));
        }
    }
    return marks;
}

std::vector<score::Lyric> read_lyrics(XmlNode note, NoteContext where, const TextDefaults& defaults,
                                      ReaderNotes& notes) {
    std::vector<score::Lyric> lyrics;
    unsigned position = 0;
    for (XmlNode element : note.elements("lyric")) {
        // Positions count from 1 and stop at 255, so read_lyric can narrow them to a byte. Any
        // lyrics after the 255th share that position.
        if (position < 255) {
            ++position;
        }
        lyrics.push_back(read_lyric(element, position, where, defaults, notes));
    }
    return lyrics;
}

}  // namespace stavel_musicxml::parser
