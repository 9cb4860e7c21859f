/*
 * Settles where placed elements stand by comparing rough rectangles, and widens each lane's room
 * to match. The steps in apply build on one another: text marks sharing an onset are spread in x
 * first, because the later level line measures its marks from their final x. Notes, curves,
 * articulations and beam boxes are then filed as rectangles by lane and staff, and tuplet brackets
 * are lifted against them and filed in turn, so that the level line clears the brackets too. Lyric
 * rows come last and depend only on staff heights and verse numbers. Throughout, a lane's room is
 * raised by maximum and never reduced.
 */
#include "stavel/layout/autoplace/rectangle_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "base/invariant.h"
#include "base/number_text.h"
#include "base/overloaded.h"
#include "stavel/layout/geometry/x_columns.h"
#include "stavel/layout/prepare/plain_notehead.h"
#include "stavel/layout/spacing/marking_ink.h"

namespace stavel_layout::autoplace {

namespace {

namespace kind = placed::kind;
using placed::PlacedElement;

// Room kept beyond a rectangle when it grows a lane.
constexpr double kLaneMargin = 0.15;
// Marks starting within this of each other share an onset, and are set this far apart.
constexpr double kSameStart = 1e-6;
constexpr double kMarkGap = 0.25;
// Floor for the measured width of dynamics and words, so that even an empty text pushes a mark
// sharing its onset along. Tempo marks are measured without it.
constexpr double kMinimumMarkWidth = 1.2;
constexpr double kWordSize = 2.49;
// Tuplet brackets keep this far from the ink they span and from the staff.
constexpr double kTupletClearance = 1.25;
// A line of dynamics, hairpins and lower words lies this far from the ink it clears.
constexpr double kLevelGap = 1.8;
// What a hairpin counts for above the level line when the lane's room is grown; dynamics and words
// count for kLevelGap instead.
constexpr double kHairpinLevelHeight = 0.7;
// The first lyric row lies this far under the staff's bottom line, each further row one spacing
// lower, and the depth is kept below a row's y. Under a staff 4 high, two verses stand at 7 and
// 10.2 and ask for 10.9 - 4 = 6.9 of room.
constexpr double kLyricRowDrop = 3.0;
constexpr double kLyricRowSpacing = 3.2;
constexpr double kLyricRowDepth = 0.7;

using StaffKey3 = std::tuple<std::size_t, std::uint8_t, std::size_t>;

/// From the staff's top line to its bottom one.
double staff_height_of(const RectanglePlacementInput& input, std::size_t lane, std::uint8_t staff) {
    if (lane < input.lanes.size() && staff < input.lanes[lane].staff_heights.size()) {
        return input.lanes[lane].staff_heights[staff];
    }
    return input.style.staff_height;
}

// Index of the last system starting at or before x. With starts 0, 50 and 100, an x of 49.9 gives
// 0, exactly 50 gives 1 and 120 gives 2. An x before the first start, or an empty list, gives 0.
// The search needs the starts in ascending order.
std::size_t system_of(double x, std::span<const double> starts) {
    const auto after = std::upper_bound(starts.begin(), starts.end(), x);
    return after == starts.begin() ? 0 : static_cast<std::size_t>(after - starts.begin() - 1);
}

// Counts of 0 and 1 both give staff 0; subtracting from 0 would otherwise wrap to 255 and match no
// real staff. A lane beyond the span counts as having one staff.
std::uint8_t bottom_staff(std::span<const std::uint8_t> lane_staves, std::size_t lane) {
    const std::uint8_t staves = lane < lane_staves.size() ? lane_staves[lane] : 1;
    return staves <= 1 ? 0 : static_cast<std::uint8_t>(staves - 1);
}

/// The rectangles of each (lane, staff), by column.
using RectColumns = std::map<std::tuple<std::size_t, std::uint8_t>, shape::XColumns<Rect>>;

// Indexes the rectangles as they stand at the call. Those pushed into the lists later are not
// found through it, so a step that files new rectangles needs a fresh index before they can be
// cleared. Callers still apply their own overlap test to what a visit yields.
RectColumns rect_columns(const LaneRects& rects) {
    RectColumns columns;
    for (const auto& [key, list] : rects) {
        auto& filed = columns[key];
        for (const Rect& r : list) {
            filed.add(r, r.x0, r.x1);
        }
    }
    return columns;
}

/// The beam boxes of each (lane, staff), by column of the stems they may reach.
using BeamColumns = std::map<std::tuple<std::size_t, std::uint8_t>, shape::XColumns<beams::BeamObstacleBox>>;

double glyph_width(const metrics::EngravingMetrics& metrics, std::string_view name, double fallback) {
    const auto glyph = metrics.glyph(name);
    return glyph ? glyph->north_east.x - glyph->south_west.x : fallback;
}

std::optional<Rect> glyph_rect(const PlacedElement& element, const metrics::EngravingMetrics& metrics,
                               std::string_view name, double width, double height, bool above) {
    // The glyph's box is offset from the element's position. Without a glyph the given size is
    // used, growing away from y on the mark's side: an accent above at y -1 with height 0.94
    // covers -1.94 to -1, one below covers -1 to -0.06.
    if (const auto glyph = metrics.glyph(name)) {
        const shape::Bounds box = glyph->bounds();
        return Rect{element.x + box.min_x, element.x + box.max_x, element.y + box.min_y, element.y + box.max_y};
    }
    return above ? Rect{element.x, element.x + width, element.y - height, element.y}
                 : Rect{element.x, element.x + width, element.y, element.y + height};
}

/// The note's rectangle grown to the nearest beam at its stem, among the boxes `candidates` visits.
template <typename Candidates>
Rect reach_beam(Rect rect, const PlacedElement& element, double stem_x, bool stem_down, Candidates&& candidates) {
    std::optional<double> reach;
    candidates([&](const beams::BeamObstacleBox& box) {
        // Only a finite box of the same lane and staff whose span, widened by 0.2 at both ends,
        // holds the stem counts. The widening has to agree with the one apply uses when it files
        // the boxes, or the indexed lookup could miss beams that the full scan finds.
        if (box.part != element.part || box.staff != element.staff || !std::isfinite(box.left) ||
            !std::isfinite(box.right) || !std::isfinite(box.top) || !std::isfinite(box.bottom) ||
            !(box.left - 0.2 <= stem_x && stem_x <= box.right + 0.2)) {
            return;
        }
        // A beam counts only when it lies wholly on the stem's side of the head. Of several, the
        // outermost edge is kept: for an upward stem at y 2 under boxes topped at -0.75 and -1.5,
        // the reach is -1.5, so the rectangle covers both.
        if (!stem_down && box.bottom <= element.y) {
            reach = reach ? std::min(*reach, box.top) : box.top;
        } else if (stem_down && box.top >= element.y) {
            reach = reach ? std::max(*reach, box.bottom) : box.bottom;
        }
    });
    // The rectangle is only ever extended. A beam closer than the default stem length leaves it as
    // it was.
    if (reach) {
        if (stem_down) {
            rect.y1 = std::max(rect.y1, *reach);
        } else {
            rect.y0 = std::min(rect.y0, *reach);
        }
    }
    return rect;
}

// A tempo within 1e-9 of a whole number is written as that number, so rounding noise adds no
// decimals to the measured width. Others keep one decimal: 92.46 becomes 92.5.
std::string tempo_text(double bpm) {
    const double whole = std::round(bpm);
    if (std::abs(bpm - whole) <= 1e-9) {
        return "= " + base::float_text(whole);
    }
    return "= " + base::float_text(std::round(bpm * 10.0) / 10.0);
}

struct TextMark {
    double width = 0.0;
    bool above = false;
};

// Measures the kinds that are set side by side when they share an onset, and gives nothing for the
// rest. Hairpins are among the rest, so they are never pushed along in x.
std::optional<TextMark> text_mark(const PlacedElement& element, const RectanglePlacementInput& input) {
    return std::visit(
        base::overloaded{
            [&](const kind::Dynamic& dynamic) -> std::optional<TextMark> {
                const auto run = spacing::dynamic_run_metrics(dynamic.text, input.style, input.metrics);
                return TextMark{std::max(run.advance, kMinimumMarkWidth), dynamic.above};
            },
            [&](const kind::Text& text) -> std::optional<TextMark> {
                return TextMark{std::max(input.metrics.text_width(text.text, kWordSize), kMinimumMarkWidth),
                                text.above};
            },
            [&](const kind::NoteEquals& tempo) -> std::optional<TextMark> {
                const double head =
                    glyph_width(input.metrics, prepare::plain_notehead(tempo.beat_unit), input.style.notehead_width);
                // The beat unit's notehead, 0.9 for what stands between, then the text: a head 1.2
                // wide and a text of 3 make 5.1. Tempo marks always count as above the staff.
                return TextMark{head + 0.9 + input.metrics.text_width(tempo_text(tempo.bpm), kWordSize), true};
            },
            [](const auto&) -> std::optional<TextMark> { return std::nullopt; },
        },
        element.kind);
}

/// A dynamic, hairpin or lower words on the level line: its span and side.
struct LevelMark {
    double x0 = 0.0;
    double x1 = 0.0;
    bool above = false;
    // Used when the lane's room above is grown, not for finding the level itself.
    double height = kLevelGap;
};

// Picks the marks that share a level line: hairpins and dynamics on either side, but words only
// below the staff. Words above and tempo marks get nothing and keep their y.
std::optional<LevelMark> level_mark(const PlacedElement& element, const RectanglePlacementInput& input) {
    if (const auto* hairpin = std::get_if<kind::Hairpin>(&element.kind)) {
        return LevelMark{hairpin->start_x, hairpin->end_x, hairpin->above, kHairpinLevelHeight};
    }
    if (const auto* text = std::get_if<kind::Text>(&element.kind); text != nullptr && text->above) {
        return std::nullopt;
    }
    if (!std::holds_alternative<kind::Dynamic>(element.kind) && !std::holds_alternative<kind::Text>(element.kind)) {
        return std::nullopt;
    }
    // Only dynamics and words get this far, and text_mark gives a value for both, so the result
    // can be dereferenced. The x read here already includes any push from set_text_marks_apart.
    const auto mark = text_mark(element, input);
    return LevelMark{element.x, element.x + mark->width, mark->above, kLevelGap};
}

// Sets marks of one onset in a row, in element order. Three marks at x 10 with widths 2, 1.2 and 3
// end up at 10, 12.25 and 13.7: each starts a gap of 0.25 after the end of the one before.
void set_text_marks_apart(std::vector<PlacedElement>& elements, const RectanglePlacementInput& input) {
    struct Onsets {
        std::vector<std::pair<double, double>> intervals;  ///< (start, end), in the order they were made
        std::multimap<double, std::size_t> by_start;       ///< finite starts to their interval
    };
    // Keyed by side as well as lane and staff, so a mark above never pushes one below.
    std::map<std::tuple<std::size_t, std::uint8_t, bool>, Onsets> starts;
    for (PlacedElement& element : elements) {
        const auto mark = text_mark(element, input);
        if (!mark) {
            continue;
        }
        auto& onsets = starts[{element.part, element.staff, mark->above}];
        const double start = element.x;
        // The first interval made that starts within the tolerance; only finite starts can be within it.
        std::optional<std::size_t> same;
        // A NaN key would break the map's ordering, so only finite starts are looked up or filed.
        // The window is twice the tolerance so that rounding at its ends cannot drop a candidate;
        // the exact test follows inside the loop.
        if (std::isfinite(start)) {
            const auto last = onsets.by_start.upper_bound(start + 2.0 * kSameStart);
            for (auto it = onsets.by_start.lower_bound(start - 2.0 * kSameStart); it != last; ++it) {
                // Tolerant matching can fit more than one interval, and the map yields them by
                // start, not by age. Keeping the lowest index makes the result depend on element
                // order alone.
                if (std::abs(onsets.intervals[it->second].first - start) <= kSameStart &&
                    (!same || it->second < *same)) {
                    same = it->second;
                }
            }
        }
        if (same) {
            auto& interval = onsets.intervals[*same];
            element.x = std::max(element.x, interval.second + kMarkGap);
            // Only the end moves on. The interval keeps its original start, so a further mark at
            // the same onset still finds it after earlier ones were pushed right.
            interval.second = element.x + mark->width;
        } else {
            if (std::isfinite(start)) {
                onsets.by_start.emplace(start, onsets.intervals.size());
            }
            onsets.intervals.emplace_back(start, element.x + mark->width);
        }
    }
}

// Works in three passes: every shift is found against the rectangles filed before any bracket,
// then all brackets move, then their new rectangles are filed. Brackets therefore do not push one
// another, and the outcome does not depend on their order.
void lift_tuplets(std::vector<PlacedElement>& elements, LaneRects& rects, const RectanglePlacementInput& input) {
    const RectColumns columns = rect_columns(rects);
    std::vector<std::pair<std::size_t, double>> shifts;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const auto* tuplet = std::get_if<kind::Tuplet>(&elements[i].kind);
        const auto rect = tuplet ? musical_rect(elements[i], input) : std::nullopt;
        if (!rect) {
            continue;
        }
        const auto found = columns.find({elements[i].part, elements[i].staff});
        double shift = 0.0;
        if (tuplet->above) {
            // The starting target keeps the bracket clear of the staff's top line even with
            // nothing under it. With a note reaching up to -2 the target becomes -3.25, so a flat
            // bracket at -1 shifts by -2.25.
            double target = -kTupletClearance;
            if (found != columns.end()) {
                found->second.visit(rect->x0, rect->x1, [&](const Rect& r) {
                    if (r.x0 <= rect->x1 && rect->x0 <= r.x1) {
                        target = std::min(target, r.y0 - kTupletClearance);
                    }
                });
            }
            // Capped at zero: a bracket already far enough out stays put and is never drawn in
            // towards the staff.
            shift = std::min(target - rect->y1, 0.0);
        } else {
            // The mirror case measures from the bracket's upper edge. With a staff 4 high and ink
            // down to 5 the target is 6.25, so a flat bracket at 4.5 moves down by 1.75.
            double target = staff_height_of(input, elements[i].part, elements[i].staff) + kTupletClearance;
            if (found != columns.end()) {
                found->second.visit(rect->x0, rect->x1, [&](const Rect& r) {
                    if (r.x0 <= rect->x1 && rect->x0 <= r.x1) {
                        target = std::max(target, r.y1 + kTupletClearance);
                    }
                });
            }
            shift = std::max(target - rect->y0, 0.0);
        }
        shifts.emplace_back(i, shift);
    }
    // Both ends move by the same amount, which keeps the bracket's slope.
    for (const auto& [i, shift] : shifts) {
        auto& tuplet = std::get<kind::Tuplet>(elements[i].kind);
        elements[i].y += shift;
        tuplet.end_y += shift;
    }
    // The rectangle is taken again after the move, so that what level_lines sees is the bracket's
    // final place.
    for (const auto& [i, shift] : shifts) {
        if (const auto rect = musical_rect(elements[i], input)) {
            rects[{elements[i].part, elements[i].staff}].push_back(*rect);
        }
    }
}

// Takes two passes because a level is known only once every mark of its lane, staff and system has
// been seen: the first finds the outermost level, the second gives it to all of them. If two marks
// above clear ink at -1 and -3, their own levels are -2.8 and -4.8, and both end at -4.8.
void level_lines(std::vector<PlacedElement>& elements, std::span<placed::LaneFlags> lanes, const LaneRects& rects,
                 const RectanglePlacementInput& input) {
    const RectColumns columns = rect_columns(rects);
    std::map<StaffKey3, double> above_levels;
    std::map<StaffKey3, double> below_levels;
    std::map<StaffKey3, double> level_heights;
    std::vector<std::optional<LevelMark>> marks(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        marks[i] = level_mark(elements[i], input);
        if (!marks[i]) {
            continue;
        }
        const PlacedElement& element = elements[i];
        // The system follows from the element's own x, which the second pass uses again unchanged,
        // so its lookups always find the key filed here.
        const StaffKey3 key{element.part, element.staff, system_of(element.x, input.system_x_starts)};
        const auto found = columns.find({element.part, element.staff});
        const auto overlapping = [&](const Rect& r) { return r.x0 <= marks[i]->x1 && marks[i]->x0 <= r.x1; };
        if (marks[i]->above) {
            // Starting from the staff's top line keeps a mark at least kLevelGap off the staff
            // when no ink overlaps its span.
            double top = 0.0;
            if (found != columns.end()) {
                found->second.visit(marks[i]->x0, marks[i]->x1, [&](const Rect& r) {
                    if (overlapping(r)) {
                        top = std::min(top, r.y0);
                    }
                });
            }
            const double level = top - kLevelGap;
            const auto [it, inserted] = above_levels.try_emplace(key, level);
            it->second = std::min(it->second, level);
        } else {
            double bottom = staff_height_of(input, element.part, element.staff);
            if (found != columns.end()) {
                found->second.visit(marks[i]->x0, marks[i]->x1, [&](const Rect& r) {
                    if (overlapping(r)) {
                        bottom = std::max(bottom, r.y1);
                    }
                });
            }
            const double level = bottom + kLevelGap;
            const auto [it, inserted] = below_levels.try_emplace(key, level);
            it->second = std::max(it->second, level);
        }
        const auto [it, inserted] = level_heights.try_emplace(key, marks[i]->height);
        it->second = std::max(it->second, marks[i]->height);
    }
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (!marks[i]) {
            continue;
        }
        PlacedElement& element = elements[i];
        const StaffKey3 key{element.part, element.staff, system_of(element.x, input.system_x_starts)};
        element.y = marks[i]->above ? above_levels.at(key) : below_levels.at(key);
    }
    for (const auto& [key, level] : above_levels) {
        const auto& [lane, staff, system] = key;
        // Only the top staff borders the lane's room above; a level over a lower staff lies
        // between staves and does not count towards it.
        if (staff != 0 || lane >= lanes.size()) {
            continue;
        }
        const auto h = level_heights.find(key);
        const double level_height = h == level_heights.end() ? kHairpinLevelHeight : h->second;
        // The line's height is added to its distance above the staff: a level of -4.8 asks for 6.6
        // when a dynamic is on it, and for 5.5 with hairpins alone.
        lanes[lane].above = std::max({lanes[lane].above, level_height - level, 0.0});
    }
}

void stack_lyric_rows(std::vector<PlacedElement>& elements, std::span<placed::LaneFlags> lanes,
                      const RectanglePlacementInput& input) {
    // Verse numbers are gathered over all systems of a staff before any row is set, so a verse
    // keeps its row even in a system where another verse is missing.
    std::map<std::tuple<std::size_t, std::uint8_t>, std::set<std::uint8_t>> verses;
    for (const PlacedElement& element : elements) {
        if (const auto* lyric = std::get_if<kind::Lyric>(&element.kind)) {
            verses[{element.part, element.staff}].insert(lyric->verse);
        }
    }
    std::map<StaffKey3, double> bases;
    std::map<std::tuple<std::size_t, std::uint8_t, std::uint8_t, std::size_t>, double> rows;
    for (PlacedElement& element : elements) {
        const auto* lyric = std::get_if<kind::Lyric>(&element.kind);
        if (lyric == nullptr) {
            continue;
        }
        const std::size_t system = system_of(element.x, input.system_x_starts);
        const double base = staff_height_of(input, element.part, element.staff) + kLyricRowDrop;
        bases.try_emplace({element.part, element.staff, system}, base);
        const auto& numbers = verses.at({element.part, element.staff});
        // The row is the verse's rank among the numbers in use, not the number itself: verses 1
        // and 3 take rows 0 and 1, with no empty row between.
        const auto position = static_cast<double>(std::distance(numbers.begin(), numbers.find(lyric->verse)));
        element.y = base + kLyricRowSpacing * position;
        rows.try_emplace({element.part, element.staff, lyric->verse, system}, element.y);
    }
    for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
        const std::uint8_t bottom = bottom_staff(input.lane_staves, lane);
        const double height = staff_height_of(input, lane, bottom);
        // Starting from the staff's own height makes the growth zero for a lane without lyrics
        // under its bottom staff. Lyrics under other staves are passed over in both loops.
        double lowest = height;
        for (const auto& [key, base] : bases) {
            if (std::get<0>(key) == lane && std::get<1>(key) == bottom) {
                lowest = std::max(lowest, base + kLyricRowDepth);
            }
        }
        for (const auto& [key, y] : rows) {
            if (std::get<0>(key) == lane && std::get<1>(key) == bottom) {
                lowest = std::max(lowest, y + kLyricRowDepth);
            }
        }
        lanes[lane].below = std::max({lanes[lane].below, lowest - height, 0.0});
    }
}

}  // namespace

namespace {

/// The element's rectangle; a note reaches its beam among `beams` when given, else among all of the input's.
std::optional<Rect> rect_of(const PlacedElement& element, const RectanglePlacementInput& input,
                            const BeamColumns* beams) {
    const double x = element.x;
    const double y = element.y;
    return std::visit(
        base::overloaded{
            [&](const kind::Note& note) -> std::optional<Rect> {
                const double width =
                    glyph_width(input.metrics, prepare::plain_notehead(note.duration_type), input.style.notehead_width);
                // The extra room goes at the stem's end only; the side of the head away from the
                // stem always keeps 0.6. With y 2, a stem length of 3.5 and beams reached, an
                // upward note covers -2.1 to 2.6.
                const double pad = input.reach_beams ? 0.6 : 0.0;
                const double stem = input.style.stem_length;
                Rect rect = note.stem_down ? Rect{x, x + width, y - 0.6, y + pad + stem}
                                           : Rect{x, x + width, y - pad - stem, y + 0.6};
                if (input.reach_beams) {
                    // Upward stems stand at the head's right edge and downward ones at its left,
                    // and the beam lookup goes by this x.
                    const double stem_x = note.stem_down ? x : x + width;
                    // Both branches give the same rectangle, because reach_beam tests each box
                    // itself; the index only spares the scan over every beam for every note.
                    if (beams == nullptr) {
                        rect = reach_beam(rect, element, stem_x, note.stem_down,
                                          [&](const auto& visit) { std::ranges::for_each(input.beams, visit); });
                    } else if (const auto staff = beams->find({element.part, element.staff}); staff != beams->end()) {
                        rect = reach_beam(rect, element, stem_x, note.stem_down,
                                          [&](const auto& visit) { staff->second.visit(stem_x, stem_x, visit); });
                    }
                }
                return rect;
            },
            [&](const kind::Rest&) -> std::optional<Rect> {
                return Rect{x - 0.2, x + input.style.long_rest_width, y - 1.4, y + 1.4};
            },
            [&](const kind::Staccato&) -> std::optional<Rect> {
                return Rect{x, x + 0.35, y - 0.35, y + 0.35};
            },
            [&](const kind::Accent& accent) -> std::optional<Rect> {
                return glyph_rect(element, input.metrics, accent.above ? "articAccentAbove" : "articAccentBelow", 1.4,
                                  0.94, accent.above);
            },
            [&](const kind::Fermata& fermata) -> std::optional<Rect> {
                return glyph_rect(element, input.metrics, fermata.glyph, 2.4, 1.45, fermata.above);
            },
            [&](const kind::Tie& tie) -> std::optional<Rect> {
                // Curves and brackets take their span from their own start and end, not from the
                // element's x, and a fixed allowance on the curved side stands in for the bulge.
                return tie.above ? Rect{tie.start_x, tie.end_x, y - 1.9, y} : Rect{tie.start_x, tie.end_x, y, y + 1.9};
            },
            [&](const kind::Slur& slur) -> std::optional<Rect> {
                // Ends may differ in height, so the bulge is added beyond the outer one: a slur
                // above from y -1 to -2 covers -4.7 to -1.
                const double top = std::min(y, slur.end_y);
                const double bottom = std::max(y, slur.end_y);
                return slur.above ? Rect{slur.start_x, slur.end_x, top - 2.7, bottom}
                                  : Rect{slur.start_x, slur.end_x, top, bottom + 2.7};
            },
            [&](const kind::Tuplet& tuplet) -> std::optional<Rect> {
                const double top = std::min(y, tuplet.end_y);
                const double bottom = std::max(y, tuplet.end_y);
                return tuplet.above ? Rect{tuplet.start_x, tuplet.end_x, top - 1.4, bottom}
                                    : Rect{tuplet.start_x, tuplet.end_x, top, bottom + 1.2};
            },
            [&](const kind::Arpeggio& arpeggio) -> std::optional<Rect> {
                return Rect{x - 0.3, x + 0.3, y, arpeggio.bottom_y};
            },
            [](const auto&) -> std::optional<Rect> { return std::nullopt; },
        },
        element.kind);
}

}  // namespace

// Without an index every beam of the input is scanned for a note, which suits single lookups;
// apply builds an index and calls rect_of directly.
std::optional<Rect> musical_rect(const PlacedElement& element, const RectanglePlacementInput& input) {
    return rect_of(element, input, nullptr);
}

void add_lane_rect(LaneRects& rects, std::span<placed::LaneFlags> lanes, std::span<const std::uint8_t> lane_staves,
                   std::size_t lane, std::uint8_t staff, const Rect& rect, double staff_height) {
    base::invariant(lane < lanes.size() && lane < lane_staves.size(), "every lane has its room and staff count");
    // Room above grows only from the top staff and room below only from the bottom one; a staff
    // between them files its rectangle without growing the lane. A rectangle from -2 to 5 on a
    // lane's single staff of height 4 asks for 2.15 above and 1.15 below.
    if (staff == 0 && rect.y0 < 0.0) {
        lanes[lane].above = std::max(lanes[lane].above, -rect.y0 + kLaneMargin);
    }
    if (staff == bottom_staff(lane_staves, lane) && rect.y1 > staff_height) {
        lanes[lane].below = std::max(lanes[lane].below, rect.y1 - staff_height + kLaneMargin);
    }
    rects[{lane, staff}].push_back(rect);
}

void apply(std::vector<PlacedElement>& elements, std::span<placed::LaneFlags> lanes,
           const RectanglePlacementInput& input) {
    set_text_marks_apart(elements, input);

    BeamColumns beam_columns;
    for (const beams::BeamObstacleBox& box : input.beams) {
        beam_columns[{box.part, box.staff}].add(box, box.left - 0.2, box.right + 0.2);
    }
    LaneRects rects;
    for (const PlacedElement& element : elements) {
        // Brackets must stay out of the rectangles until they are lifted, or each would find its
        // own rectangle in the way and be moved off itself.
        if (std::holds_alternative<kind::Tuplet>(element.kind)) {
            continue;
        }
        if (const auto rect = rect_of(element, input, &beam_columns)) {
            add_lane_rect(rects, lanes, input.lane_staves, element.part, element.staff, *rect,
                          staff_height_of(input, element.part, element.staff));
        }
    }
    for (const beams::BeamObstacleBox& box : input.beams) {
        // Boxes of a lane outside either span are passed over, since add_lane_rect requires the
        // lane to be in both. Elements are not filtered this way, so the part of any element that
        // has a rectangle must be a valid lane.
        if (box.part < lanes.size() && box.part < input.lane_staves.size()) {
            add_lane_rect(rects, lanes, input.lane_staves, box.part, box.staff,
                          {box.left, box.right, box.top, box.bottom}, staff_height_of(input, box.part, box.staff));
        }
    }
    lift_tuplets(elements, rects, input);
    level_lines(elements, lanes, rects, input);
    stack_lyric_rows(elements, lanes, input);
}

}  // namespace stavel_layout::autoplace
