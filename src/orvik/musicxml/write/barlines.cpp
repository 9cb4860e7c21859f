/*
 * Turns the barlines and endings of a part's measures into MusicXML barline elements. Helpers
 * first merge what the measures at one place say, sorting it and dropping duplicates, so that a
 * mark found in several of them is written once. From these merged lists one pass over the part
 * settles in which measure an ending stops when the score has no close for it, and a second pass
 * uses that result to find where an end repeat without a start goes back to. The writer methods
 * then handle one measure at a time, its start before its end, and share a forward_repeat flag
 * held by the caller: the end of one measure sets it for the start of the next.
 */
#include "orvik/musicxml/write/barlines.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "base/overloaded.h"

namespace orvik_core::musicxml::score {

namespace {

using model::BarlineKind;

// The number serves only as the last tie-break when barlines are sorted.
constexpr std::uint8_t kind_byte(BarlineKind kind) {
    return static_cast<std::uint8_t>(kind);
}

// Barlines at which an open alternative ending stops. Dotted, dashed and invisible ones fall to
// the default, so an ending runs on through them.
bool ends_an_ending(BarlineKind kind) {
    switch (kind) {
        case BarlineKind::Double:
        case BarlineKind::Final:
        case BarlineKind::ThickThin:
        case BarlineKind::RepeatEnd:
        case BarlineKind::DoubleRepeat:
            return true;
        default:
            return false;
    }
}

// Adds the kinds that are drawn at the right but leave an ending open. RepeatStart is left out on
// purpose of position: inside a measure it is written at the start of the next one, through
// forward_repeat.
bool written_at_end(BarlineKind kind) {
    return ends_an_ending(kind) || kind == BarlineKind::Dotted || kind == BarlineKind::Dashed ||
           kind == BarlineKind::Invisible;
}

/// Where a measure starts: barlines whose span starts here stand at its start.
std::size_t start_position(const model::Measure& measure) {
    // The value is a position in the source text, not a time. Compare a barline only with the
    // start of the measure that holds it, since the other measures have spans of their own.
    return measure.span.start;
}

// With at_start set, unique_barlines lets through nothing but RepeatStart, so a list that is not
// empty means a forward repeat.
bool has_forward_repeat_at_start(std::span<const model::Measure* const> measures) {
    return !unique_barlines(measures, true).empty();
}

}  // namespace

// ThickThin at the start of a measure needs this test of its own, because unique_barlines drops it
// there and returns it only when it stands later in the measure.
bool opens_with_thick_thin(std::span<const model::Measure* const> measures) {
    return std::any_of(measures.begin(), measures.end(), [](const model::Measure* measure) {
        return std::any_of(measure->barlines.begin(), measure->barlines.end(), [&](const model::MeasureBarline& b) {
            return b.kind == BarlineKind::ThickThin && b.span.start == start_position(*measure);
        });
    });
}

// True for a RepeatStart that comes after the start of its measure. unique_barlines returns such a
// barline for neither side, so callers must ask here and open the repeat in the following measure.
bool forward_repeat_inside(std::span<const model::Measure* const> measures) {
    return std::any_of(measures.begin(), measures.end(), [](const model::Measure* measure) {
        return std::any_of(measure->barlines.begin(), measure->barlines.end(), [&](const model::MeasureBarline& b) {
            return b.kind == BarlineKind::RepeatStart && b.span.start != start_position(*measure);
        });
    });
}

// With at_start, gives the forward repeats at the start of the measures; without it, the barlines
// to write at the right. A barline that fits neither side is left out, such as a regular one.
std::vector<model::MeasureBarline> unique_barlines(std::span<const model::Measure* const> measures, bool at_start) {
    std::vector<model::MeasureBarline> barlines;
    for (const model::Measure* measure : measures) {
        for (const model::MeasureBarline& barline : measure->barlines) {
            const bool starts_measure = barline.span.start == start_position(*measure);
            if (at_start ? (starts_measure && barline.kind == BarlineKind::RepeatStart)
                         : (!starts_measure && written_at_end(barline.kind))) {
                barlines.push_back(barline);
            }
        }
    }
    // std::unique removes only neighbours, so equal barlines must be brought together first.
    // Sorting by source position also gives the order in which write_measure_end writes them.
    std::stable_sort(barlines.begin(), barlines.end(), [](const auto& a, const auto& b) {
        if (a.span.start != b.span.start) {
            return a.span.start < b.span.start;
        }
        if (a.span.end != b.span.end) {
            return a.span.end < b.span.end;
        }
        return kind_byte(a.kind) < kind_byte(b.kind);
    });
    barlines.erase(std::unique(barlines.begin(), barlines.end()), barlines.end());
    return barlines;
}

// A text part anywhere in the list wins and the numbers are dropped. Otherwise the parts are
// joined in their order: the number 1 followed by the range 3 to 5 gives "1,3-5". An empty list
// gives an empty number.
EndingDisplay ending_display_from_parts(std::span<const model::RepeatEndingPartModel> parts) {
    for (const model::RepeatEndingPartModel& part : parts) {
        if (const auto* text = std::get_if<model::EndingTextPart>(&part)) {
            // MusicXML wants a number even for a text ending; "33" is the conventional stand-in.
            return EndingDisplay{"33", text->text};
        }
    }
    std::string number;
    // No text part can reach this loop, as the one above has returned for it; the empty handler is
    // there because std::visit needs one for each alternative.
    for (const model::RepeatEndingPartModel& part : parts) {
        if (!number.empty()) {
            number += ',';
        }
        std::visit(base::overloaded{
                       [&](const model::EndingNumberPart& n) { number += std::to_string(n.number); },
                       [&](const model::EndingRangePart& r) {
                           number += std::to_string(r.first) + "-" + std::to_string(r.last);
                       },
                       [](const model::EndingTextPart&) {},
                   },
                   part);
    }
    return EndingDisplay{std::move(number), std::nullopt};
}

std::vector<EndingDisplay> unique_endings(std::span<const model::Measure* const> measures) {
    std::vector<EndingDisplay> displays;
    for (const model::Measure* measure : measures) {
        for (const model::RepeatEndingModel& ending : measure->endings) {
            displays.push_back(ending_display_from_parts(ending.parts));
        }
    }
    std::stable_sort(displays.begin(), displays.end());
    displays.erase(std::unique(displays.begin(), displays.end()), displays.end());
    return displays;
}

// The side becomes 0 for left and 1 for right. write_measure_start and write_measure_end filter on
// these two numbers, so change them together.
std::vector<EndingCloseDisplay> unique_ending_closes(std::span<const model::Measure* const> measures) {
    std::vector<EndingCloseDisplay> closes;
    for (const model::Measure* measure : measures) {
        for (const model::RepeatEndingCloseModel& close : measure->ending_closes) {
            closes.push_back(EndingCloseDisplay{
                ending_display_from_parts(close.parts),
                static_cast<std::uint8_t>(close.side == model::EndingSide::Left ? 0 : 1),
                close.close == model::EndingCloseType::Stop ? EndingType::Stop : EndingType::Discontinue});
        }
    }
    std::stable_sort(closes.begin(), closes.end(), [](const auto& a, const auto& b) {
        if (a.location != b.location) {
            return a.location < b.location;
        }
        if (a.type != b.type) {
            return a.type < b.type;
        }
        return a.display < b.display;
    });
    closes.erase(std::unique(closes.begin(), closes.end()), closes.end());
    return closes;
}

// Entry i holds the endings that stop at the end of measure i, or nothing. With ending 1 starting
// in measure 0, ending 2 in measure 2 and no closing barline between them, ending 1 is entered at
// measure 1.
EndingSchedule ending_stop_schedule(const PartIndex& index) {
    const std::vector<model::MeasureId>& ids = index.ids();
    EndingSchedule schedule(ids.size());
    std::optional<std::vector<EndingDisplay>> open;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::vector<const model::Measure*> measures = index.measures(ids[i]);
        // This must run before the endings that start here are taken up. Otherwise an ending that
        // begins together with the forward repeat would be closed in the measure before its own.
        if (i > 0 && open && has_forward_repeat_at_start(measures)) {
            // std::exchange is needed because an optional that was only moved from still counts as
            // holding a value, and the ending would seem open.
            schedule[i - 1] = std::exchange(open, std::nullopt);
        }
        std::vector<EndingDisplay> starting = unique_endings(measures);
        if (!starting.empty()) {
            if (open && i > 0) {
                schedule[i - 1] = std::move(open);
            }
            open = std::move(starting);
        }
        if (!open) {
            continue;
        }
        const bool closed = std::any_of(measures.begin(), measures.end(),
                                        [](const model::Measure* m) { return !m->ending_closes.empty(); });
        if (closed) {
            // The score says itself how this ending ends.
            open.reset();
            continue;
        }
        // The barlines are looked at after the new endings are opened, so an ending of a single
        // measure can start and stop in the same entry.
        const std::vector<model::MeasureBarline> ends = unique_barlines(measures, false);
        const bool ended = std::any_of(ends.begin(), ends.end(), [](const auto& b) { return ends_an_ending(b.kind); });
        if (ended || forward_repeat_inside(measures)) {
            schedule[i] = std::exchange(open, std::nullopt);
        }
    }
    return schedule;
}

namespace {

// Barlines after which a new section begins although they repeat nothing.
bool opens_section(BarlineKind kind) {
    return kind == BarlineKind::Double || kind == BarlineKind::Final || kind == BarlineKind::ThickThin;
}

bool ends_repeat(BarlineKind kind) {
    return kind == BarlineKind::RepeatEnd || kind == BarlineKind::DoubleRepeat;
}

/// A part label (P:) at the very start of the measure begins a section of the tune.
bool starts_with_part_label(const model::Part& part, const PartIndex& index, model::MeasureId id) {
    // One voice with the label is enough. voice_events gives positions in that voice's own event
    // list, and a label later in the measure does not count, because its start is not zero.
    for (std::size_t v = 0; v < part.voices.size(); ++v) {
        for (const std::uint32_t e : index.voice_events(v, id)) {
            const model::TimedEvent& event = part.voices[v].events[e];
            if (std::holds_alternative<model::PartLabelEvent>(event.kind) && event.start.is_zero()) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// Returns the indices of measures that need a forward repeat the score leaves out. If measure 3
// ends with a double bar and measure 7 with an end repeat, and nothing was opened between, section
// becomes 4 after measure 3 and 4 is inserted at measure 7.
std::set<std::size_t> implied_repeat_starts(const model::Part& part, const PartIndex& index) {
    const std::vector<model::MeasureId>& ids = index.ids();
    const EndingSchedule ending_ends = ending_stop_schedule(index);
    std::set<std::size_t> starts;
    std::size_t section = 0;
    bool open = false;
    bool opens_next = false;
    // After an end repeat that alternative endings follow, the next section begins after the last of them, and a
    // repeat inside them belongs to their group, not to a section of its own.
    bool in_endings = false;
    bool ending_open = false;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::vector<const model::Measure*> measures = index.measures(ids[i]);
        const bool starts_ending = !unique_endings(measures).empty();
        // With endings in measures 3 and 4, an end repeat closing 3 and a double bar closing 4,
        // in_endings is set at 3 and holds through 4. Measure 5 starts no ending, so the flag
        // falls and the next section begins at 5.
        if (in_endings && !starts_ending && !ending_open) {
            in_endings = false;
            section = i;
        }
        // An ending runs from the measure that starts it to the one with an entry in ending_ends.
        // For an ending of one measure both are the same, and the flag is false again at once.
        ending_open = (ending_open || starts_ending) && !ending_ends[i];
        if (i > 0 && starts_with_part_label(part, index, ids[i])) {
            section = i;
        }
        // opens_next still holds the answer of the measure before, so it must be read here, before
        // it is worked out anew below. Once open is set, it stays set until an end repeat.
        open = open || opens_next || has_forward_repeat_at_start(measures);
        const std::vector<model::MeasureBarline> ends = unique_barlines(measures, false);
        const bool repeat_ends =
            std::any_of(ends.begin(), ends.end(), [](const auto& b) { return ends_repeat(b.kind); });
        opens_next = forward_repeat_inside(measures) || std::any_of(ends.begin(), ends.end(), [](const auto& b) {
                         return b.kind == BarlineKind::DoubleRepeat;
                     });
        if (repeat_ends) {
            // The start of the tune needs no mark: a repeat with nothing open goes back there anyway.
            if (!open && !in_endings && section > 0) {
                // section is never beyond the current measure here, as i + 1 was stored by an
                // earlier measure, so the index inserted is valid.
                starts.insert(section);
            }
            // Cleared only after the test above, which needs to know whether this end repeat had a
            // start.
            open = false;
        }
        if (repeat_ends || std::any_of(ends.begin(), ends.end(), [](const auto& b) { return opens_section(b.kind); })) {
            // After the last measure this is one past the end, which does no harm because the loop
            // is over and the value is not used again.
            section = i + 1;
            const bool endings_follow = i + 1 < ids.size() && !unique_endings(index.measures(ids[i + 1])).empty();
            in_endings = in_endings || (repeat_ends && (endings_follow || ending_open));
        }
    }
    return starts;
}

}  // namespace orvik_core::musicxml::score

namespace orvik_core::musicxml {

namespace {

struct BarStyle {
    std::string_view style;   // empty: no `<bar-style>`
    std::string_view repeat;  // empty: no `<repeat>`
};

// By the kind's number.
BarStyle bar_style(model::BarlineKind kind) {
    // The order must follow the numbers of BarlineKind, so a kind inserted in the enum needs its
    // row at the same place. No row repeats both ways: the forward half of a DoubleRepeat goes to
    // the next measure through forward_repeat.
    static constexpr std::array<BarStyle, 11> styles{{
        {"", ""},
        {"light-light", ""},
        {"light-heavy", ""},
        {"heavy-light", ""},
        {"heavy-light", "forward"},
        {"light-heavy", "backward"},
        {"light-heavy", "backward"},
        {"dotted", ""},
        {"dashed", ""},
        {"none", ""},
        {"", ""},
    }};
    const auto number = static_cast<std::size_t>(kind);
    // A number past the table gives the style "none" and no repeat instead of a read out of
    // bounds.
    return number < styles.size() ? styles[number] : BarStyle{"none", ""};
}

std::string_view ending_type_text(EndingType type) {
    switch (type) {
        case EndingType::Start:
            return "start";
        case EndingType::Stop:
            return "stop";
        case EndingType::Discontinue:
            return "discontinue";
    }
    return "stop";
}

}  // namespace

// A regular or liberal barline is MusicXML's default and is written only when it has endings to
// carry, and then without a bar-style.
void MusicXmlWriter::write_barline(bool right, model::BarlineKind kind, std::span<const barline::EndingChild> endings) {
    const bool plain = kind == model::BarlineKind::Regular || kind == model::BarlineKind::Liberal;
    if (plain && endings.empty()) {
        return;
    }
    out.start("barline", {{"location", right ? "right" : "left"}});
    const BarStyle style = bar_style(kind);
    if (!plain) {
        out.text_element("bar-style", style.style);
    }
    for (const barline::EndingChild& ending : endings) {
        const XmlAttributes attributes{{"number", ending.number}, {"type", ending_type_text(ending.type)}};
        if (ending.text) {
            out.text_element("ending", *ending.text, attributes);
        } else {
            out.empty("ending", attributes);
        }
    }
    // MusicXML fixes the order of the children as bar-style, ending, repeat, so the repeat has to
    // come last.
    if (!style.repeat.empty()) {
        out.empty("repeat", {{"direction", style.repeat}});
    }
    out.end("barline");
}

void MusicXmlWriter::write_ending_barline(bool right, std::span<const barline::EndingDisplay> displays, EndingType type,
                                          std::optional<model::BarlineKind> kind) {
    std::vector<barline::EndingChild> children;
    children.reserve(displays.size());
    for (const barline::EndingDisplay& display : displays) {
        // The text goes only on the start of an ending; its stop is matched by number.
        children.push_back(
            barline::EndingChild{display.number, type == EndingType::Start ? display.text : std::nullopt, type});
    }
    // No kind becomes Regular, which write_barline treats as plain, so the element holds the
    // endings alone, and nothing is written if there are none.
    write_barline(right, kind.value_or(model::BarlineKind::Regular), children);
}

void MusicXmlWriter::write_ending_close_barlines(bool right, std::span<const score::EndingCloseDisplay> closes,
                                                 std::optional<model::BarlineKind> kind) {
    bool first = true;
    // A barline is written for each close type in use, so a measure with both gets two elements on
    // the same side, stops first.
    for (const EndingType type : {EndingType::Stop, EndingType::Discontinue}) {
        std::vector<barline::EndingDisplay> displays;
        for (const score::EndingCloseDisplay& close : closes) {
            if (close.type == type) {
                displays.push_back(close.display);
            }
        }
        if (displays.empty()) {
            continue;
        }
        // Only the first barline carries the bar style and the repeat.
        write_ending_barline(right, displays, type, first ? kind : std::nullopt);
        first = false;
    }
}

// On entry forward_repeat tells whether the measure before asked for a repeat here. The flag is
// not cleared in this method; write_measure_end does that, so the two must be called in turn for
// every measure.
void MusicXmlWriter::write_measure_start(std::span<const model::Measure* const> measures, bool& forward_repeat) {
    forward_repeat = forward_repeat || !score::unique_barlines(measures, true).empty();
    const std::vector<barline::EndingDisplay> endings = score::unique_endings(measures);
    if (forward_repeat) {
        if (!endings.empty()) {
            write_ending_barline(false, endings, EndingType::Start, model::BarlineKind::RepeatStart);
        } else {
            out.start("barline", {{"location", "left"}});
            out.text_element("bar-style", "heavy-light");
            out.empty("repeat", {{"direction", "forward"}});
            out.end("barline");
        }
    } else if (score::opens_with_thick_thin(measures)) {
        // Endings may be empty here. The barline is still written, since ThickThin is not a plain
        // kind.
        write_ending_barline(false, endings, EndingType::Start, model::BarlineKind::ThickThin);
    } else if (!endings.empty()) {
        write_ending_barline(false, endings, EndingType::Start, std::nullopt);
    }

    std::vector<score::EndingCloseDisplay> closes = score::unique_ending_closes(measures);
    std::erase_if(closes, [](const score::EndingCloseDisplay& close) { return close.location != 0; });
    if (!closes.empty()) {
        write_ending_close_barlines(false, closes, std::nullopt);
    }

    for (const model::Measure* measure : measures) {
        // The first count above 1 is written and the loop stops, so several voices resting
        // together give one multiple-rest.
        if (measure->multi_rest && *measure->multi_rest > 1) {
            out.start("attributes");
            out.start("measure-style");
            text_number("multiple-rest", *measure->multi_rest);
            out.end("measure-style");
            out.end("attributes");
            break;
        }
    }
}

// Writes the right-hand barlines and leaves in forward_repeat whether the next measure must open
// with a repeat. The stops given by the caller are for endings that have no close of their own in
// the score.
void MusicXmlWriter::write_measure_end(std::span<const model::Measure* const> measures,
                                       const std::optional<std::vector<barline::EndingDisplay>>& stops,
                                       bool& forward_repeat) {
    std::vector<score::EndingCloseDisplay> closes = score::unique_ending_closes(measures);
    std::erase_if(closes, [](const score::EndingCloseDisplay& close) { return close.location != 1; });
    const std::vector<model::MeasureBarline> ends = score::unique_barlines(measures, false);

    std::vector<barline::EndingChild> stop_children;
    if (stops) {
        for (const barline::EndingDisplay& display : *stops) {
            stop_children.push_back(barline::EndingChild{display.number, std::nullopt, EndingType::Stop});
        }
    }
    bool stops_written = false;
    // The start of this measure has already used the old value; left set, it would repeat at every
    // later measure.
    forward_repeat = false;
    if (!ends.empty()) {
        for (std::size_t b = 0; b < ends.size(); ++b) {
            const model::BarlineKind kind = ends[b].kind;
            // Closes and stops share an element with a barline where they can: a RepeatEnd with a
            // stop for ending 1 gives one barline with both. Closes take the first barline, and
            // stops take the next one written.
            if (b == 0 && !closes.empty()) {
                write_ending_close_barlines(true, closes, kind);
                continue;
            }
            if (!stops_written && !stop_children.empty()) {
                write_barline(true, kind, stop_children);
                stops_written = true;
            } else {
                write_barline(true, kind, {});
            }
        }
        forward_repeat = std::any_of(ends.begin(), ends.end(),
                                     [](const auto& b) { return b.kind == model::BarlineKind::DoubleRepeat; });
    } else if (!closes.empty()) {
        write_ending_close_barlines(true, closes, std::nullopt);
    }
    // Stops that found no barline to join, as when the measure ends with a regular one, get a
    // right barline of their own without a style.
    if (stops && !stops_written) {
        write_ending_barline(true, *stops, EndingType::Stop, std::nullopt);
    }
    // This comes last so that the answer from the barlines above cannot overwrite it.
    if (score::forward_repeat_inside(measures)) {
        forward_repeat = true;
    }
}

}  // namespace orvik_core::musicxml
