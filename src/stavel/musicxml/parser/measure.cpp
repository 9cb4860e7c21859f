/*
 * Turns one measure element into a score::Measure by walking its children in document order and
 * handing each to the reader for its name. A running cursor, counted from the start of the
 * measure, ties them together: backup and forward move it, and the events and barlines take their
 * position from it, so the children cannot be handled out of order. Each call to parse_measure
 * uses a fresh reader, so the cursor starts at zero, while PartState is held by reference and
 * carries what earlier elements set. Input that cannot be used is recorded in ReaderNotes and
 * reading goes on with a default, or without that item.
 */
#include "stavel/musicxml/parser/measure.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "stavel/model/ending_numbers.h"
#include "stavel/musicxml/parser/attributes.h"
#include "stavel/musicxml/parser/direction.h"
#include "stavel/musicxml/parser/harmony.h"
#include "stavel/musicxml/parser/note.h"
#include "stavel/musicxml/parser/playback.h"
#include "stavel/musicxml/parser/text_values.h"
#include "stavel/musicxml/parser/values.h"

namespace stavel_musicxml::parser {
namespace {

namespace music = stavel_model::music;
namespace notation = stavel_model::notation;
namespace score = stavel_model::score;
using base::XmlNode;
using error::CapabilityStatus;

// Keeps a position from falling before the start of the measure: a cursor of 1 with an offset of
// -2 gives -1, which becomes 0.
Ratio at_least_zero(const Ratio& value) {
    return value < Ratio{} ? Ratio{} : value;
}

// Serves a single measure: read() moves measure_ out at the end and does not reset the cursor, so
// a second call on the same object would start from leftover state.
class MeasureReader {
  public:
    MeasureReader(std::string_view part, PartState& state, const TextDefaults& defaults, ReaderNotes& notes)
        : part_(part), state_(state), defaults_(defaults), notes_(notes) {}

    score::Measure read(XmlNode element) {
        // The number is set before any child is read because the location texts and the calls to
        // the child parsers all use it. A missing attribute becomes the empty text.
        measure_.number = std::string(element.attribute("number").value_or(""));
        measure_.implicit = element.attribute("implicit") == "yes";
        location_ = measure_location(part_, measure_.number);
        std::vector<XmlNode> children;
        for (XmlNode child : element.elements()) {
            children.push_back(child);
        }
        // Only a size hint: a sound can add two events, while a print or a barline adds none to
        // this list.
        measure_.events.reserve(children.size());
        // Worked out before the loop because a figured bass needs the staff and voice of a note
        // that comes after it.
        std::vector<XmlNode> next_plain_notes = plain_notes_after(children);
        for (std::size_t at = 0; at < children.size(); ++at) {
            XmlNode child = children[at];
            std::string_view name = child.name();
            if (name == "note") {
                parse_note(child, part_, measure_.number, measure_.events, cursor_, state_, defaults_, notes_);
            } else if (name == "backup") {
                read_backup(child);
            } else if (name == "forward") {
                read_forward(child);
            } else if (name == "attributes") {
                parse_attributes(child, part_, measure_.number, measure_.events, cursor_, state_, notes_);
            } else if (name == "direction") {
                read_direction(child);
            } else if (name == "harmony") {
                measure_.events.push_back(
                    parse_harmony(child, part_, measure_.number, cursor_, state_, defaults_, notes_));
            } else if (name == "figured-bass") {
                read_figured_bass(child, next_plain_notes[at]);
            } else if (name == "sound") {
                read_sound(child);
            } else if (name == "print") {
                read_print(child);
            } else if (name == "barline") {
                read_barline(child);
            } else {
                // An element with no reader here leaves nothing in the measure but a note of its
                // name.
                notes_.skipped(location_, std::string(name));
            }
        }
        return std::move(measure_);
    }

  private:
    /// For each child, the first later note that is neither a grace note nor a chord member (a null node when
    /// there is none): a figured bass takes its staff and voice from it. One pass from the end, so that a measure
    /// of many figures stays linear.
    static std::vector<XmlNode> plain_notes_after(const std::vector<XmlNode>& children) {
        // The entries start as null nodes, and those with no plain note after them stay so. For
        // the children figured-bass, grace note, plain note, the first two entries hold the plain
        // note and the last is null.
        std::vector<XmlNode> after(children.size());
        XmlNode next;
        // The test compares before it decrements, so the unsigned index runs from size - 1 down to
        // 0 and an empty list skips the loop.
        for (std::size_t at = children.size(); at-- > 0;) {
            // Stored before the child itself is looked at, so that a note is never its own
            // successor.
            after[at] = next;
            XmlNode child = children[at];
            if (child.name() == "note" && !child.child("grace") && !child.child("chord")) {
                next = child;
            }
        }
        return after;
    }

    // Converts the duration child through the part state. When child_i64 gives no value, the
    // duration is taken as 0, which makes a backup or forward leave the cursor in place.
    Ratio duration_of(XmlNode element) {
        return state_.duration_ratio(part_, measure_.number, child_i64(element, "duration").value_or(0), notes_);
    }

    void read_backup(XmlNode element) {
        Ratio duration = duration_of(element);
        // Compared before the subtraction, since the clamp below would hide the overrun. With the
        // cursor at 1 and a backup of 2, a note is recorded and the cursor becomes 0.
        if (cursor_ < duration) {
            notes_.skipped(location_, "backup (past measure start)");
        }
        cursor_ = at_least_zero(cursor_ - duration);
    }

    void read_forward(XmlNode element) {
        Ratio duration = duration_of(element);
        // Staff and voice are optional children: a missing one, or text that does not parse as an
        // 8-bit number, gives 1.
        auto lane = [&](std::string_view name) {
            auto text = child_text_view(element, name);
            return text ? parse_integer<std::uint8_t>(*text).value_or(1) : std::uint8_t{1};
        };
        std::uint8_t staff = lane("staff");
        std::uint8_t voice = lane("voice");
        // A zero duration adds no event. The event takes the cursor as it was before the move, so
        // it marks where the gap begins.
        if (duration > Ratio{}) {
            measure_.events.push_back(score::Event{score::event::Forward{duration}, cursor_, staff, voice});
        }
        cursor_ = cursor_ + duration;
    }

    void read_direction(XmlNode element) {
        PlaybackContext where{part_, measure_.number};
        DirectionTiming timing;
        // Cursor, offset and position are passed on separately: with the cursor at 1 and an offset
        // of -2, position is clamped to 0 while the cursor and the raw offset keep their values.
        timing.cursor = cursor_;
        timing.offset = parse_musicxml_offset(element, where, "playback.direction.offset.invalid", state_, notes_);
        timing.position = timing.offset ? at_least_zero(cursor_ + timing.offset->duration) : cursor_;
        parse_direction(element, part_, measure_.number, measure_.events, timing, state_, defaults_, notes_);
    }

    // One sound can give two events at the same position: a plain Tempo event and a DirectionMark
    // that holds the full playback and navigation data. A time-only value suppresses the first but
    // forces the second, so the restricted tempo survives only inside the mark.
    void read_sound(XmlNode element) {
        PlaybackContext where{part_, measure_.number};
        auto sound = parse_sound_playback(element, where, state_, notes_);
        auto navigation = parse_navigation_playback(element, where, notes_);
        Ratio offset = sound.offset ? at_least_zero(cursor_ + sound.offset->duration) : cursor_;
        bool time_only = navigation.time_only.has_value();
        if (!time_only && sound.tempo) {
            // Tempo is a fraction here and is divided as doubles, in quarter notes per minute:
            // 241/2 gives 120.5.
            measure_.events.push_back(score::Event{
                score::event::Tempo{static_cast<double>(sound.tempo->num) / static_cast<double>(sound.tempo->den),
                                    music::NoteBase::Quarter},
                offset, 1, 1});
        }
        // Nothing to keep: no time-only, no navigation action, and playback data equal to a
        // default-constructed value.
        if (!time_only && navigation.actions.empty() && sound == stavel_model::playback::SoundPlayback{}) {
            return;
        }
        score::DirectionMark mark;
        // Must come before sound is moved into the mark below, as it still reads the tempo.
        if (sound.tempo) {
            mark.semantic_tempo = score::SemanticTempo{*sound.tempo, score::TempoSource::Sound};
        }
        mark.id = attribute_copy(element, "id");
        mark.sound = std::move(sound);
        mark.navigation = std::move(navigation);
        measure_.events.push_back(score::Event{std::move(mark), offset, 1, 1});
    }

    // Only the two break flags reach the measure. The other attributes and the child elements are
    // recorded as discarded layout, one entry each, with their text where there is one.
    void read_print(XmlNode element) {
        std::string location = location_ + " print";
        for (std::string_view attribute : {"new-system", "new-page"}) {
            auto value = element.attribute(attribute);
            if (!value) {
                continue;
            }
            // The flag is a reference into measure_ and is only set, not cleared: after one print
            // with "yes", a later print in the same measure with "no" leaves the break in place.
            bool& flag = attribute == "new-system" ? measure_.new_system : measure_.new_page;
            if (*value == "yes") {
                flag = true;
            } else if (*value != "no") {
                notes_.push_discarded_layout("layout.print." + std::string(attribute) + ".value", location,
                                             "print @" + std::string(attribute), std::string(*value),
                                             "treat the invalid break flag as no");
            }
        }
        for (std::string_view attribute : {"staff-spacing", "blank-page", "page-number"}) {
            if (auto value = element.attribute(attribute)) {
                notes_.push_discarded_layout("layout.print." + std::string(attribute), location,
                                             "print @" + std::string(attribute), std::string(*value),
                                             "use renderer-owned system spacing and pagination");
            }
        }
        for (XmlNode child : element.elements()) {
            auto text = child.text();
            notes_.push_discarded_layout("layout.print." + std::string(child.name()), location,
                                         std::string(child.name()),
                                         text ? std::optional<std::string>(*text) : std::nullopt,
                                         "use renderer-owned page, system, staff, and measure layout");
        }
    }

    // Takes the whole barline as well as the repeat, because judging after-jump depends on whether
    // the barline also has an ending. Without a valid direction there is no repeat at all, and the
    // remaining attributes are not looked at.
    std::optional<score::RepeatMark> read_repeat(XmlNode barline, XmlNode repeat, const std::string& location) {
        auto direction = repeat.attribute("direction");
        score::RepeatMark mark;
        if (direction == "forward") {
            mark.direction = score::RepeatDirection::Forward;
        } else if (direction == "backward") {
            mark.direction = score::RepeatDirection::Backward;
        } else {
            notes_.skipped(location, "repeat direction " + quote_optional(direction));
            return std::nullopt;
        }
        SourceAt source{std::nullopt, measure_.number, "repeat"};
        mark.after_jump =
            parse_playback_yes_no_attribute(repeat, "after-jump", "playback.repeat.after_jump.invalid", source, notes_);
        // after-jump has meaning only on a backward repeat whose barline has no ending. Elsewhere
        // the value stays in the mark and the mismatch is recorded as a degraded capability.
        bool closing_repeat = mark.direction == score::RepeatDirection::Backward && !barline.child("ending");
        if (mark.after_jump && !closing_repeat) {
            notes_.push_playback_capability(
                "playback.repeat.after_jump.placement", CapabilityStatus::Degraded, source.make(), "repeat after-jump",
                std::string(repeat.attribute("after-jump").value_or("")),
                "retain the source state but ignore it outside a backward repeat not in an ending");
        }
        if (auto times = repeat.attribute("times")) {
            // A count that does not fit 16 bits, such as 70000, is noted and left unset, but the
            // repeat itself is kept.
            mark.times = parse_integer<std::uint16_t>(*times);
            if (!mark.times) {
                notes_.skipped(location, "repeat times " + quote(*times));
            }
        }
        if (auto winged = repeat.attribute("winged")) {
            constexpr std::array<std::pair<std::string_view, score::Winged>, 5> wings{{
                {"none", score::Winged::None},
                {"straight", score::Winged::Straight},
                {"curved", score::Winged::Curved},
                {"double-straight", score::Winged::DoubleStraight},
                {"double-curved", score::Winged::DoubleCurved},
            }};
            // An unknown wing name leaves the field unset with a note, again without losing the
            // repeat.
            mark.winged = lookup(wings, *winged);
            if (!mark.winged) {
                notes_.skipped(location, "repeat winged " + quote(*winged));
            }
        }
        return mark;
    }

    // As with a repeat, the type decides whether there is a mark: anything but start, stop or
    // discontinue is noted and gives none.
    std::optional<score::EndingMark> read_ending(XmlNode ending, const std::string& location) {
        auto type = ending.attribute("type");
        score::EndingMark mark;
        if (type == "start") {
            mark.ending_type = score::EndingType::Start;
        } else if (type == "stop") {
            mark.ending_type = score::EndingType::Stop;
        } else if (type == "discontinue") {
            mark.ending_type = score::EndingType::Discontinue;
        } else {
            notes_.skipped(location, "ending type " + quote_optional(type));
            return std::nullopt;
        }
        mark.text_x = tenths_attr(ending, "text-x", false, location, notes_);
        mark.text_y = tenths_attr(ending, "text-y", true, location, notes_);
        mark.number = std::string(ending.attribute("number").value_or(""));
        // The written text stays in mark.number, while the numbers of each piece are appended in
        // order: pieces giving 1 and then 2 leave {1, 2}. A piece without numbers is noted and the
        // others still count.
        for (const auto& piece : score::read_ending_numbers(mark.number)) {
            if (piece.numbers.empty()) {
                notes_.skipped(location, "ending number " + quote(piece.text));
            }
            mark.numbers.insert(mark.numbers.end(), piece.numbers.begin(), piece.numbers.end());
        }
        // Blank text leaves mark.text unset, so it is not mistaken for a label to show.
        if (auto text = trimmed_text(ending); text && !text->empty()) {
            mark.text = std::string(*text);
        }
        mark.position = read_position(ending, location, notes_);
        mark.end_length = tenths_attr(ending, "end-length", false, location, notes_);
        // Visible unless the attribute is exactly "no", so a missing or odd value still prints.
        mark.print_object = ending.attribute("print-object") != "no";
        mark.id = attribute_copy(ending, "id");
        return mark;
    }

    void read_barline(XmlNode element) {
        std::string location = "measure " + measure_.number + " barline";
        score::BarlineMark barline;
        // Only left and middle assign a location. "right", a missing attribute and an unknown
        // value all leave the default of BarlineMark, the unknown one with a note.
        if (auto where = element.attribute("location")) {
            if (*where == "left") {
                barline.location = score::BarlineLocation::Left;
            } else if (*where == "middle") {
                barline.location = score::BarlineLocation::Middle;
            } else if (*where != "right") {
                notes_.skipped("measure " + measure_.number, "barline location " + quote(*where));
            }
        }
        if (auto style = child_text_view(element, "bar-style")) {
            constexpr std::array<std::pair<std::string_view, score::BarStyle>, 11> styles{{
                {"regular", score::BarStyle::Regular},
                {"light-light", score::BarStyle::LightLight},
                {"light-heavy", score::BarStyle::LightHeavy},
                {"dotted", score::BarStyle::Dotted},
                {"dashed", score::BarStyle::Dashed},
                {"heavy", score::BarStyle::Heavy},
                {"heavy-light", score::BarStyle::HeavyLight},
                {"heavy-heavy", score::BarStyle::HeavyHeavy},
                {"tick", score::BarStyle::Tick},
                {"short", score::BarStyle::Short},
                {"none", score::BarStyle::None},
            }};
            // An unknown style is reported as InvalidBarStyle and leaves bar_style unset, which
            // keeps it distinct from the explicit "none".
            barline.bar_style = lookup(styles, *style);
            if (!barline.bar_style) {
                notes_.push(error::InvalidBarStyle{measure_.number, std::string(*style)});
            }
        }
        if (XmlNode repeat = element.child("repeat")) {
            barline.repeat = read_repeat(element, repeat, location);
        }
        for (std::string_view attribute : {"segno", "coda"}) {
            auto value = element.attribute(attribute);
            if (!value) {
                continue;
            }
            // Collapsed first, so that an attribute of nothing but white space counts as empty.
            // Such a target is recorded as rejected and the field stays unset.
            std::string token = collapse_xml_token(*value);
            if (token.empty()) {
                notes_.push_playback_capability(
                    "playback.navigation.barline." + std::string(attribute) + ".empty", CapabilityStatus::Rejected,
                    capability_source(std::nullopt, measure_.number, "barline"), "barline " + std::string(attribute),
                    std::string(*value), "omit the empty playback target");
            } else {
                (attribute == "segno" ? barline.segno : barline.coda) = std::move(token);
            }
        }
        if (XmlNode ending = element.child("ending")) {
            barline.ending = read_ending(ending, location);
        }
        // Reports the children not handled above. Footnote and level are passed over without a
        // note, whereas segno or coda written as a child element, not as an attribute, is noted as
        // skipped.
        for (XmlNode child : element.elements()) {
            std::string_view name = child.name();
            if (name != "bar-style" && name != "repeat" && name != "ending" && name != "footnote" && name != "level") {
                notes_.skipped(location, std::string(name));
            }
        }
        barline.position = read_position(element, location, notes_);
        barline.print_object = element.attribute("print-object") != "no";
        barline.id = attribute_copy(element, "id");
        barline.offset = cursor_;
        // Has to run before barline is moved into the list. With several right barlines the last
        // one decides, and one without a style leaves right_bar_style unset.
        if (barline.location == score::BarlineLocation::Right) {
            measure_.right_bar_style = barline.bar_style;
        }
        measure_.barlines.push_back(std::move(barline));
    }

    // Staff and voice come from the next plain note. Both stay 1 when there is no such note, and a
    // child that is missing, unparsable or 0 also gives 1.
    void read_figured_bass(XmlNode element, XmlNode next_plain_note) {
        std::string location = location_ + " figured-bass";
        std::uint8_t staff = 1;
        std::uint8_t voice = 1;
        if (next_plain_note) {
            auto lane = [&](std::string_view name) {
                auto text = child_text_view(next_plain_note, name);
                auto value = text ? parse_integer<std::uint8_t>(*text) : std::nullopt;
                return value && *value != 0 ? *value : std::uint8_t{1};
            };
            staff = lane("staff");
            voice = lane("voice");
        }
        score::FiguredBassMark mark;
        mark.placement = parse_above_below_attribute(element, "placement", location, notes_);
        // The comparisons settle the undecided case: without a usable value, parentheses are off
        // and the figure is printed.
        mark.parentheses = parse_yes_no_attribute(element, "parentheses", location, notes_) == true;
        mark.print_object = parse_yes_no_attribute(element, "print-object", location, notes_) != false;
        // Only a positive duration is stored, and it does not move the cursor. An element that is
        // present but yields no text goes to the second branch, so it is noted too, while an
        // absent one passes silently.
        if (auto text = child_text_view(element, "duration")) {
            auto value = parse_integer<std::int64_t>(*text);
            if (value && *value > 0) {
                mark.duration = state_.duration_ratio(part_, measure_.number, *value, notes_);
            } else {
                notes_.skipped(location, "figured-bass duration " + quote(*text));
            }
        } else if (XmlNode duration = element.child("duration")) {
            notes_.skipped(location, "figured-bass duration " + quote(""));
        }
        // Parentheses and placement are read before this loop because parse_figure takes them from
        // the mark. A figure that gives nothing is left out and the order of the rest is kept.
        for (XmlNode figure : element.elements("figure")) {
            if (auto read =
                    parse_figure(figure, element, mark.parentheses, mark.placement, defaults_, location, notes_)) {
                mark.figures.push_back(std::move(*read));
            }
        }
        // A figured bass without figures adds no event. The return also skips the check for
        // unknown children below.
        if (mark.figures.empty()) {
            notes_.skipped(location, "figured-bass has no displayable figures");
            return;
        }
        for (XmlNode child : element.elements()) {
            std::string_view name = child.name();
            if (name != "figure" && name != "duration" && name != "footnote" && name != "level") {
                notes_.skipped(location, "figured-bass " + std::string(name));
            }
        }
        mark.position = read_position(element, location, notes_);
        mark.id = attribute_copy(element, "id");
        measure_.events.push_back(score::Event{std::move(mark), cursor_, staff, voice});
    }

    // A view, not a copy: the text behind it must outlive the reader, as must the objects held by
    // reference.
    std::string_view part_;
    PartState& state_;
    const TextDefaults& defaults_;
    ReaderNotes& notes_;
    score::Measure measure_;
    std::string location_;
    // Current position from the start of the measure; default-constructed, which is the zero that
    // at_least_zero compares with.
    Ratio cursor_;
};

}  // namespace

score::Measure parse_measure(XmlNode element, std::string_view part, PartState& state, const TextDefaults& defaults,
                             ReaderNotes& notes) {
    MeasureReader reader(part, state, defaults, notes);
    return reader.read(element);
}

}  // namespace stavel_musicxml::parser
