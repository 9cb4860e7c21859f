/*
 * Turns the events of one part's measures, other than its notes, into placed elements.
 * begin_part_marks comes first: it fixes the height for text under the staff and pairs the wedges
 * inside directions over the whole part. place_measure_marks then walks one measure's events
 * sorted by offset, staff and voice, hands notes and chords to a callback and appends elements for
 * the marks. Along the way it raises the part's lane room, maps source ids to element indices and
 * records words and tempos. Wedges that are events of their own stay open in PartMarks between
 * calls, so the measures of a part have to be placed in ascending order.
 */
#include "stavel/layout/placement/marks.h"

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <variant>

#include "base/checked.h"
#include "base/unicode.h"
#include "stavel/layout/attributes/staff_frame.h"
#include "stavel/layout/placement/onset_x.h"
#include "stavel/layout/prepare/multirest_joins.h"
#include "stavel/layout/spacing/marking_ink.h"

namespace stavel_layout::placed {

namespace {

namespace score = stavel_model::score;
namespace direction = stavel_model::score::direction;
using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceComponent;
using stavel_model::identity::SourceId;
using stavel_model::notation::Placement;
using stavel_model::ratio::Ratio;

// Heights above the top line, and room above the part, in staff spaces.
constexpr double kDynamicAboveY = -1.0;
constexpr double kTextAboveY = -1.5;
constexpr double kHairpinAboveY = -1.0;
constexpr double kDynamicRoom = 1.8;
constexpr double kTextRoom = 2.5;
constexpr double kOctaveLineRoom = 6.2;
// Below the staff: texts stand this far under the bottom line, hairpins a little lower.
constexpr double kBelowLineGap = 1.5;
constexpr double kHairpinBelowGap = 1.8;
// Figured bass figures stack this far apart.
constexpr double kFigureStep = 1.1;
// Symbols of measure styles, centred in the staff.
constexpr double kMultimeasureRestWidth = 3.2;
constexpr double kRepeatSignWidth = 2.1;

// An offset before the measure's start, say -1/4, counts as 0; zero and later offsets pass
// unchanged.
Ratio clamped_onset(const Ratio& offset) {
    return offset > Ratio(0, 1) ? offset : Ratio(0, 1);
}

// Part, measure and event go through a saturating cast, so an oversized index stays at the 32-bit
// limit instead of wrapping to a small one. The component's position in its direction becomes the
// ordinal, which keeps two components of the same kind in one direction apart.
SourceId source_of(std::size_t part, std::size_t measure, std::size_t event, std::size_t component,
                   ComponentKind kind) {
    SourceId id;
    id.part = base::saturating_cast<std::uint32_t>(part);
    id.measure = base::saturating_cast<std::uint32_t>(measure);
    id.event = base::saturating_cast<std::uint32_t>(event);
    id.component = SourceComponent(kind);
    id.ordinal = component;
    return id;
}

// Turns a one-based staff number into a zero-based index inside the part. Number 0 counts as the
// first staff, a number past the last falls on the last, and a part that states 0 staves is taken
// to have one. With two staves, 0 and 1 give 0, while 2 and 3 give 1.
std::uint8_t staff_within(const score::Part& part, std::uint8_t staff_number) {
    const std::uint8_t count = std::max<std::uint8_t>(part.staves, 1);
    const std::uint8_t index = staff_number == 0 ? 0 : static_cast<std::uint8_t>(staff_number - 1);
    return std::min<std::uint8_t>(index, static_cast<std::uint8_t>(count - 1));
}

// The component's own placement wins over that of its direction. When both are empty, an empty
// optional compares unequal to Below, so the default is above.
bool resolved_above(const std::optional<Placement>& own, const std::optional<Placement>& direction_placement) {
    return (own ? own : direction_placement) != Placement::Below;
}

// A metronome yields no placement, so resolved_above falls back to its direction's. The other
// alternatives of the variant must have a placement member, or the visitor does not compile.
std::optional<Placement> placement_of(const score::DirectionComponent& component) {
    return std::visit(
        [](const auto& value) -> std::optional<Placement> {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, direction::Metronome>) {
                return std::nullopt;
            } else {
                return value.placement;
            }
        },
        component);
}

// Looks through the whole part up to the first hit, because the answer moves the line for texts
// below the staff in all its measures alike. Dynamics events and direction components are what it
// examines; words, harmony and figured bass have no say.
bool has_below_marks(const score::Part& part) {
    for (const auto& measure : part.measures) {
        for (const auto& event : measure.events) {
            if (const auto* dynamics = std::get_if<score::event::Dynamics>(&event.kind); dynamics && !dynamics->above) {
                return true;
            }
            if (const auto* mark = std::get_if<score::DirectionMark>(&event.kind)) {
                for (const auto& component : mark->components) {
                    if (!resolved_above(placement_of(component), mark->placement)) {
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

// Takes the larger of advance and ink width: an advance of 1.0 with a box from -0.1 to 1.2 gives
// 1.3. The fallback serves fonts without the glyph.
double glyph_width_or(const metrics::EngravingMetrics& metrics, std::string_view name, double fallback) {
    const auto glyph = metrics.glyph(name);
    if (!glyph) {
        return fallback;
    }
    return std::max(glyph->advance_width, glyph->north_east.x - glyph->south_west.x);
}

// Places the marks of one measure; one instance per measure.
class MeasureMarks {
  public:
    // Apart from the measure index the object holds references, so the arguments must outlive it.
    // The measure, layout and lane are indexed without a check here; place_measure_marks tests
    // these bounds before it builds the object.
    MeasureMarks(MarkOutput& output, PartMarks& part_marks, const MarkContext& context, std::size_t measure,
                 const NoteEventVisitor& notes)
        : notes_(notes),
          output_(output),
          part_marks_(part_marks),
          context_(context),
          measure_index_(measure),
          measure_(context.score_part.measures[measure]),
          layout_(context.measures[measure]),
          lane_(output.lanes[context.part]) {}

    // Sorts indices and leaves the events where they are, since source ids and resolved hairpins
    // are keyed by the stored index.
    void place() {
        std::vector<std::size_t> order(measure_.events.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        // Stability matters: events that agree in offset, staff and voice keep their stored order,
        // so the copies stored right after a direction still follow it here. The skipping further
        // down looks at the direct successors only.
        std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
            const auto& x = measure_.events[a];
            const auto& y = measure_.events[b];
            return std::tie(x.offset, x.staff, x.voice) < std::tie(y.offset, y.staff, y.voice);
        });
        for (std::size_t at = 0; at < order.size(); ++at) {
            const std::size_t index = order[at];
            const score::Event& event = measure_.events[index];
            // The callback receives the stored index and the sorted position. place_event still
            // runs for a note or chord afterwards but has no branch for them, so nothing is placed
            // twice.
            if (notes_ && (std::holds_alternative<score::Note>(event.kind) ||
                           std::holds_alternative<score::event::Chord>(event.kind))) {
                notes_(event, index, at);
            }
            place_event(event, index);
            if (const auto* mark = std::get_if<score::DirectionMark>(&event.kind)) {
                // The direction places its single-kind copies itself.
                for (std::size_t left = mark->legacy_projection_count();
                     left > 0 && at + 1 < order.size() && is_copy_of(measure_.events[order[at + 1]], event); --left) {
                    // Steps over one copy. The projection count is an upper limit, not a distance
                    // to jump: with a count of 2, followed by one matching dynamics event and then
                    // a note, the dynamics event is skipped and the note is walked as usual.
                    ++at;
                }
            }
        }
    }

  private:
    // Whether an event is one of the single-kind copies a direction brings. Only events of those kinds at the
    // direction's time and lane count: a bare sound writes its tempo before its direction, so what follows such a
    // direction is music and must be placed.
    static bool is_copy_of(const score::Event& copy, const score::Event& direction) {
        const bool single_kind = std::holds_alternative<score::event::Dynamics>(copy.kind) ||
                                 std::holds_alternative<score::event::Words>(copy.kind) ||
                                 std::holds_alternative<score::event::Wedge>(copy.kind) ||
                                 std::holds_alternative<score::event::Tempo>(copy.kind);
        // Compares the raw offset, not the clamped onset, so that equality here means the same as
        // a tie in the sort.
        return single_kind && copy.offset == direction.offset && copy.staff == direction.staff &&
               copy.voice == direction.voice;
    }

    // Normalises onset and staff once for all the placers: they receive the clamped onset and a
    // zero-based staff index. Those that also take the event read the stored offset or staff
    // number from it. Kinds without a branch place nothing.
    void place_event(const score::Event& event, std::size_t index) {
        const Ratio onset = clamped_onset(event.offset);
        const std::uint8_t staff = staff_within(context_.score_part, event.staff);
        std::visit(
            [&](const auto& kind) {
                using T = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<T, score::event::Dynamics>) {
                    place_single_dynamics(kind, onset, staff);
                } else if constexpr (std::is_same_v<T, score::event::Words>) {
                    place_single_words(kind, event, onset, staff);
                } else if constexpr (std::is_same_v<T, score::event::Wedge>) {
                    place_single_wedge(kind, event, onset, staff);
                } else if constexpr (std::is_same_v<T, score::event::Tempo>) {
                    keep_tempo(kind, onset);
                } else if constexpr (std::is_same_v<T, score::DirectionMark>) {
                    place_direction(kind, event, index, onset, staff);
                } else if constexpr (std::is_same_v<T, score::HarmonyMark>) {
                    place_harmony(kind, onset, staff);
                } else if constexpr (std::is_same_v<T, score::FiguredBassMark>) {
                    place_figured_bass(kind, onset, staff);
                } else if constexpr (std::is_same_v<T, music::MeasureStyle>) {
                    place_measure_style(kind, event, onset, staff);
                }
            },
            event.kind);
    }

    double x_at(const Ratio& onset) const { return onset_x(layout_, onset); }
    // The y axis runs downwards from the top line of the staff, so heights above it are negative
    // and those below exceed the staff height.
    double text_y(bool above) const { return above ? kTextAboveY : part_marks_.below_line; }
    // The lower height does not go through below_line, so dynamics_extra leaves hairpins where
    // they are while it moves texts and dynamics.
    double hairpin_y(bool above) const {
        return above ? kHairpinAboveY : context_.style.staff_height + kHairpinBelowGap;
    }
    // Room only grows, so the largest demand of the part decides, whatever order the marks come
    // in.
    void raise_above(double room) { lane_.above = std::max(lane_.above, room); }

    // Elements are only appended here, so the returned index stays right for the source index and
    // the words records that store it.
    std::size_t push(PlacedKind kind, double x, double y, std::uint8_t staff) {
        output_.elements.push_back(PlacedElement{std::move(kind), context_.part, x, y, staff});
        return output_.elements.size() - 1;
    }
    void push_with_source(PlacedKind kind, double x, double y, std::uint8_t staff, const SourceId& source) {
        output_.sources[source] = push(std::move(kind), x, y, staff);
    }

    // Puts the centre of the text on the centre of a notehead at the onset. With the onset at 10,
    // a notehead 1.2 wide and a run centre of 0.8, the text starts at 10 + 0.6 - 0.8 = 9.8.
    double dynamic_x(const std::string& text, const Ratio& onset) const {
        const auto run = spacing::dynamic_run_metrics(text, context_.style, context_.metrics);
        return x_at(onset) + context_.style.notehead_width / 2.0 - run.centre;
    }

    // The record keeps the event's unclamped offset and the trimmed text, while the placed element
    // has the text as written. The element index ties the two together.
    void record_words(const score::Event& event, bool above, const std::string& text, std::size_t element) {
        output_.words.push_back(
            WordsRecord{measure_index_, event.offset, above, std::string(base::trim(text)), context_.part, element});
    }

    void place_single_dynamics(const score::event::Dynamics& dynamics, const Ratio& onset, std::uint8_t staff) {
        // A mark above a lower staff reserves nothing, because the lane's upper room lies over the
        // part's first staff. Words, directions, harmony and figured bass make the same test.
        if (dynamics.above && staff == 0) {
            raise_above(kDynamicRoom);
        } else if (!dynamics.above) {
            lane_.dynamics = true;
        }
        push(kind::Dynamic{dynamics.text, dynamics.above}, dynamic_x(dynamics.text, onset),
             dynamics.above ? kDynamicAboveY : part_marks_.below_line, staff);
    }

    void place_single_words(const score::event::Words& words, const score::Event& event, const Ratio& onset,
                            std::uint8_t staff) {
        if (!words.above) {
            lane_.dynamics = true;
        } else if (staff == 0) {
            raise_above(kTextRoom);
        }
        const std::size_t element = push(kind::Text{words.text, words.above}, x_at(onset), text_y(words.above), staff);
        record_words(event, words.above, words.text, element);
    }

    // A start places no element, since a hairpin needs both ends; it waits in the part's open map,
    // for several measures if need be. A crescendo at x 12 whose stop comes two measures later at
    // x 40 gives one element from 12 to 40, pushed while the later measure is placed.
    void place_single_wedge(const score::event::Wedge& wedge, const score::Event& event, const Ratio& onset,
                            std::uint8_t staff) {
        // Uses the stored staff number, not the clamped index, so start and stop must agree in the
        // number as written.
        const auto key = std::pair{event.staff, wedge.number};
        switch (wedge.wedge_type) {
            case score::WedgeType::Crescendo:
            case score::WedgeType::Diminuendo:
                // A new start with the same key replaces one that is still open, and the replaced
                // one yields no element.
                part_marks_.open[key] = OpenHairpin{std::nullopt, x_at(onset),
                                                    wedge.wedge_type == score::WedgeType::Crescendo, wedge.above};
                if (wedge.above) {
                    raise_above(kDynamicRoom);
                } else {
                    lane_.dynamics = true;
                }
                return;
            case score::WedgeType::Stop: {
                const auto open = part_marks_.open.find(key);
                // A stop that finds no open start is ignored.
                if (open == part_marks_.open.end()) {
                    return;
                }
                // Copied before the erase, which destroys the map entry the iterator refers to.
                const OpenHairpin start = open->second;
                part_marks_.open.erase(open);
                // Side and kind come from the start; the stop contributes the right end. The
                // common key makes the staff the same for both.
                push(kind::Hairpin{start.x, x_at(onset), start.crescendo, start.above}, start.x, hairpin_y(start.above),
                     staff);
                return;
            }
            case score::WedgeType::Continue:
                return;
        }
    }

    // Records the tempo unless a direction with a metronome stands at the same onset. The search
    // covers the whole measure regardless of staff, voice and stored order, so a metronome stored
    // after the tempo suppresses it too.
    void keep_tempo(const score::event::Tempo& tempo, const Ratio& onset) {
        const bool metronome_here = std::ranges::any_of(measure_.events, [&](const score::Event& other) {
            const auto* mark = std::get_if<score::DirectionMark>(&other.kind);
            // The other offset has to be clamped as well, because onset already is: a metronome at
            // -1/8 thus matches a tempo at 0.
            return mark != nullptr && clamped_onset(other.offset) == onset &&
                   std::ranges::any_of(mark->components, [](const auto& component) {
                       return std::holds_alternative<direction::Metronome>(component);
                   });
        });
        if (!metronome_here) {
            output_.tempos.push_back(TempoRecord{onset, context_.part, measure_index_, tempo.bpm, tempo.beat_unit});
        }
    }

    // Handles the components one by one, since each can have its own side. Dynamics, words,
    // rehearsal marks and stopping wedges give elements; the other kinds add none here but still
    // claim their lane room.
    void place_direction(const score::DirectionMark& mark, const score::Event& event, std::size_t index,
                         const Ratio& onset, std::uint8_t staff) {
        for (std::size_t j = 0; j < mark.components.size(); ++j) {
            const auto& component = mark.components[j];
            const bool above = resolved_above(placement_of(component), mark.placement);
            if (!above) {
                lane_.dynamics = true;
            } else if (staff == 0) {
                const auto* line = std::get_if<direction::Line>(&component);
                const auto* octave = line ? std::get_if<score::line_kind::OctaveShift>(&line->kind) : nullptr;
                // An octave shift whose direction field tests true asks for 6.2 spaces, any other
                // component for 2.5, whether or not it is given an element below.
                raise_above(octave != nullptr && octave->direction ? kOctaveLineRoom : kTextRoom);
            }
            if (const auto* dynamics = std::get_if<direction::Dynamics>(&component)) {
                push_with_source(kind::Dynamic{dynamics->text.text, above}, dynamic_x(dynamics->text.text, onset),
                                 above ? kDynamicAboveY : part_marks_.below_line, staff,
                                 source_of(context_.part, measure_index_, index, j, ComponentKind::Dynamic));
            } else if (const auto* words = std::get_if<direction::Words>(&component)) {
                const auto source = source_of(context_.part, measure_index_, index, j, ComponentKind::Expression);
                push_with_source(kind::Text{words->text, above}, x_at(onset), text_y(above), staff, source);
                // push_with_source returns nothing, but it has just appended the words, so the
                // last element is theirs.
                record_words(event, above, words->text, output_.elements.size() - 1);
            } else if (const auto* rehearsal = std::get_if<direction::Rehearsal>(&component)) {
                // Among the components placed here, the rehearsal mark is the one that honours an
                // authored position. The onset's x and text_y serve as the automatic values.
                push(kind::Text{rehearsal->text, above},
                     direction_position(rehearsal->position, mark).resolve_x(x_at(onset), x_at(onset)),
                     authored_y(rehearsal->position, text_y(above)), staff);
            } else if (const auto* wedge = std::get_if<direction::Wedge>(&component);
                       wedge != nullptr && wedge->wedge_type == score::WedgeType::Stop) {
                // A start or continue needs no action here, because begin_part_marks has already
                // paired the wedges.
                place_direction_hairpin_stop(index, j, onset, staff);
            }
        }
    }

    void place_direction_hairpin_stop(std::size_t index, std::size_t component, const Ratio& onset,
                                      std::uint8_t staff) {
        // The event index is the stored one, as in resolve_direction_hairpins; the sorted position
        // would find the wrong entry or none. A stop without a start was never entered and places
        // nothing.
        const auto resolved = part_marks_.resolved.find({measure_index_, index, component});
        if (resolved == part_marks_.resolved.end()) {
            return;
        }
        const OpenHairpin& start = resolved->second;
        const std::size_t element = push(kind::Hairpin{start.x, x_at(onset), start.crescendo, start.above}, start.x,
                                         hairpin_y(start.above), staff);
        // The hairpin is filed under the id of the wedge that starts it, although it is pushed at
        // the stop.
        if (start.source) {
            output_.sources[*start.source] = element;
        }
    }

    // Harmony and figured bass measure a default x from the measure's start; a direction measures it from its own
    // musical position.
    double authored_x(const stavel_model::notation::ManualPosition& position, const Ratio& onset) const {
        // default_x replaces the onset's x and relative_x is added in either case. With the
        // measure at 50, a default of 4 and a relative value of -1 the result is 53; without the
        // default and with the onset at 56 it is 55.
        const double x = position.default_x ? layout_.x + *position.default_x : x_at(onset);
        return x + position.relative_x.value_or(0.0);
    }
    // The default replaces the automatic height, and the relative value shifts whichever was
    // chosen: an automatic -1.5 with a relative 0.5 gives -1.0.
    static double authored_y(const stavel_model::notation::ManualPosition& position, double automatic) {
        return position.default_y.value_or(automatic) + position.relative_y.value_or(0.0);
    }

    void place_harmony(const score::HarmonyMark& harmony, const Ratio& onset, std::uint8_t staff) {
        // Leaves before the lane is touched, so an unprinted symbol claims no room.
        if (!harmony.print_object) {
            return;
        }
        // A missing placement means above for chord symbols.
        const bool above = harmony.placement != Placement::Below;
        if (!above) {
            lane_.dynamics = true;
        } else if (staff == 0) {
            raise_above(kTextRoom);
        }
        push(kind::Text{harmony.text.text, above}, authored_x(harmony.position, onset),
             authored_y(harmony.position, text_y(above)), staff);
    }

    void place_figured_bass(const score::FiguredBassMark& figured, const Ratio& onset, std::uint8_t staff) {
        if (!figured.print_object || figured.figures.empty()) {
            return;
        }
        // Figured bass has the opposite default: anything but an explicit Above goes below the
        // staff.
        const bool above = figured.placement == Placement::Above;
        const double count = static_cast<double>(figured.figures.size());
        if (!above) {
            lane_.dynamics = true;
        } else if (staff == 0) {
            // The room covers the whole stack: three figures need 3 * 1.1 + 2.5 = 5.8 spaces.
            raise_above(count * kFigureStep + kTextRoom);
        }
        // Above the staff the first figure is lifted so that the last one lands on the usual text
        // height: three figures start at -2 * 1.1 - 1.5 = -3.7 and stand at -3.7, -2.6 and -1.5.
        // Below the staff the first stands on below_line and the others follow downwards.
        const double automatic =
            above ? -(std::max(count, 1.0) - 1.0) * kFigureStep + kTextAboveY : part_marks_.below_line;
        // An authored position moves the stack as a whole; the steps between the figures stay the
        // same.
        const double base_y = authored_y(figured.position, automatic);
        const double x = authored_x(figured.position, onset);
        for (std::size_t i = 0; i < figured.figures.size(); ++i) {
            push(kind::Text{figured.figures[i].text.text, above}, x, base_y + static_cast<double>(i) * kFigureStep,
                 staff);
        }
    }

    void place_measure_style(const music::MeasureStyle& style, const score::Event& event, const Ratio& onset,
                             std::uint8_t staff) {
        const double content_middle = (layout_.content_x_start + layout_.content_x_end) / 2.0;
        // The profiles are asked by one-based staff number, hence the added 1. The sum is formed
        // as int and capped at 255, because a staff index of 255 would otherwise wrap to 0 in
        // eight bits.
        const double middle = attributes::middle_y(context_.profiles.staff_line_count_at(
            context_.part, static_cast<std::uint8_t>(std::min<int>(staff + 1, 255)), measure_index_));
        if (const auto* rest = std::get_if<music::measure_style::MultipleRest>(&style)) {
            if (prepare::joins_no_measures(*rest)) {
                return;  // its measures show their own rests
            }
            const double width = glyph_width_or(context_.metrics, "restHBar", kMultimeasureRestWidth);
            // An element's x is its left edge, so half the width is taken off: content from 20 to
            // 60 and a width of 3.2 give 40 - 1.6 = 38.4.
            push(kind::MultiMeasureRest{rest->count}, content_middle - width / 2.0, middle, staff);
        } else if (const auto* repeat = std::get_if<music::measure_style::MeasureRepeat>(&style)) {
            // The event that ends a repeat gets no sign of its own.
            if (repeat->phase == music::MeasureStylePhase::Stop) {
                return;
            }
            // The glyph name serves only to find a width here. Counts other than 2 and 4 take the
            // width of the one-bar sign, while the element still receives the real count.
            const std::string_view glyph = repeat->measures == 2   ? "repeat2Bars"
                                           : repeat->measures == 4 ? "repeat4Bars"
                                                                   : "repeat1Bar";
            const double width = glyph_width_or(context_.metrics, glyph, kRepeatSignWidth);
            // Capped before the conversion to a signed type, so that a huge count cannot turn
            // negative.
            const auto measures = static_cast<std::int32_t>(
                std::min<std::uint32_t>(repeat->measures, std::numeric_limits<std::int32_t>::max()));
            push(kind::MeasureRepeat{measures, repeat->slashes}, content_middle - width / 2.0, middle, staff);
        } else if (const auto* beats = std::get_if<music::measure_style::BeatRepeat>(&style)) {
            if (beats->phase == music::MeasureStylePhase::Stop) {
                return;
            }
            const double width = glyph_width_or(context_.metrics, "repeatBarSlash", kRepeatSignWidth);
            // Beat repeats give one sign per onset, centred on the onset's x, where the other two
            // styles give one sign per measure.
            for (const Ratio& at : note_onsets_of_staff(event.staff, onset)) {
                push(kind::SlashRepeat{beats->slash_dots > 0, beats->slashes}, x_at(at) - width / 2.0, middle, staff);
            }
        }
    }

    // The distinct onsets of the notes and chords of one staff, or the style's own onset when there are none.
    std::set<Ratio> note_onsets_of_staff(std::uint8_t staff_number, const Ratio& fallback) const {
        // The set merges equal onsets and returns them in ascending order: two voices that both
        // have notes at 0 and 1/4 give two onsets, not four. Clamping comes first, so an offset
        // before the measure merges with 0.
        std::set<Ratio> onsets;
        for (const auto& event : measure_.events) {
            if (event.staff == staff_number && (std::holds_alternative<score::Note>(event.kind) ||
                                                std::holds_alternative<score::event::Chord>(event.kind))) {
                onsets.insert(clamped_onset(event.offset));
            }
        }
        if (onsets.empty()) {
            onsets.insert(fallback);
        }
        return onsets;
    }

    const NoteEventVisitor& notes_;
    MarkOutput& output_;
    PartMarks& part_marks_;
    const MarkContext& context_;
    std::size_t measure_index_;
    const score::Measure& measure_;
    const LayoutMeasure& layout_;
    LaneFlags& lane_;
};

// Matches the wedges of directions over the whole part before any measure is placed, in stored
// event order. It has an open map of its own, so a wedge in a direction and a wedge event do not
// close each other even when staff and number agree.
ResolvedHairpins resolve_direction_hairpins(const MarkContext& context) {
    std::map<std::pair<std::uint8_t, std::uint8_t>, OpenHairpin> open;
    ResolvedHairpins resolved;
    const auto& measures = context.score_part.measures;
    // Ends at the shorter of the two lists, because a start needs the layout of its measure for
    // its x.
    for (std::size_t m = 0; m < measures.size() && m < context.measures.size(); ++m) {
        for (std::size_t e = 0; e < measures[m].events.size(); ++e) {
            const score::Event& event = measures[m].events[e];
            const auto* mark = std::get_if<score::DirectionMark>(&event.kind);
            if (mark == nullptr) {
                continue;
            }
            for (std::size_t j = 0; j < mark->components.size(); ++j) {
                const auto* wedge = std::get_if<direction::Wedge>(&mark->components[j]);
                if (wedge == nullptr) {
                    continue;
                }
                const auto key = std::pair{event.staff, wedge->number};
                switch (wedge->wedge_type) {
                    case score::WedgeType::Crescendo:
                    case score::WedgeType::Diminuendo:
                        // Side and x are settled at the start and carried over to the stop. As
                        // with wedge events, a second start under the same key replaces the first.
                        open[key] = OpenHairpin{source_of(context.part, m, e, j, ComponentKind::Hairpin),
                                                onset_x(context.measures[m], clamped_onset(event.offset)),
                                                wedge->wedge_type == score::WedgeType::Crescendo,
                                                resolved_above(wedge->placement, mark->placement)};
                        break;
                    // Leaves the entry open, so the hairpin runs through to its stop as one piece.
                    case score::WedgeType::Continue:
                        break;
                    case score::WedgeType::Stop:
                        if (const auto start = open.find(key); start != open.end()) {
                            // Filed under the stop, since that is where place_direction pushes the
                            // element: a hairpin stopped by component 0 of event 5 in measure 4
                            // has the key {4, 5, 0}.
                            resolved[{m, e, j}] = start->second;
                            open.erase(start);
                        }
                        break;
                }
            }
        }
    }
    // Starts that are still open here are dropped with the local map, so they never become
    // elements.
    return resolved;
}

}  // namespace

// Reads the start x of direction hairpins from the measure layouts, so the horizontal positions
// must be final before this call. Its result is to be passed to place_measure_marks for the
// measures of the same part.
PartMarks begin_part_marks(const MarkContext& context) {
    PartMarks marks;
    // With a staff height of 4 the line is at 4 + 1.5 = 5.5; a dynamics_extra of 2 lowers it to
    // 7.5 once the part has a mark below.
    marks.below_line = context.style.staff_height + kBelowLineGap +
                       (has_below_marks(context.score_part) ? context.style.dynamics_extra : 0.0);
    marks.resolved = resolve_direction_hairpins(context);
    return marks;
}

void place_measure_marks(MarkOutput& output, PartMarks& part_marks, const MarkContext& context, std::size_t measure,
                         const NoteEventVisitor& notes) {
    // An index outside the score, the layouts or the lanes places nothing and does not call the
    // visitor either.
    if (measure >= context.score_part.measures.size() || measure >= context.measures.size() ||
        context.part >= output.lanes.size()) {
        return;
    }
    MeasureMarks(output, part_marks, context, measure, notes).place();
}

}  // namespace stavel_layout::placed
