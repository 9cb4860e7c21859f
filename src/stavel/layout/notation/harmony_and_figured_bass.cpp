/*
 * Works out where chord symbols and figured bass stand from each event's staff, onset and column,
 * hands the texts to the annotation scene and draws the figures' strokes and lines. Chord symbols
 * are placed event by event. For figured bass one section object first gathers the lowest note ink
 * of each column, so the notes must be in the scene before it is built, and then takes the events
 * in score order. An extension waits in that object until a later figure at the same place
 * continues or stops it, and a closing call draws those still waiting.
 */
#include "stavel/layout/notation/harmony_and_figured_bass.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "stavel/layout/annotations/expressive_scene.h"
#include "stavel/layout/lines/gesture_lines.h"
#include "stavel/layout/lines/line_pieces.h"
#include "stavel/layout/notation/scene_frame.h"
#include "stavel/layout/placement/onset_x.h"
#include "stavel/layout/prepare/stroke_shape.h"

namespace stavel_layout::notation {
namespace {

using collision::ObjectClass;
using collision::ObjectId;
using scene::ObjectKey;
using shape::Point;
using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceId;
using stavel_model::notation::Placement;
using stavel_model::notation::SpannerPhase;
using stavel_model::ratio::Ratio;
namespace score = stavel_model::score;

constexpr double kHarmonyAbove = -1.5;      // baseline from the staff's top line
constexpr double kFiguresBelowStaff = 6.2;  // from the top line of a five-line staff
constexpr double kFiguresBelowInk = 2.2;
constexpr double kFigureLine = 1.15;
// Slightly more than half the stroke's thickness (0.06 against 0.05), so the width of the stroke
// stays about within the figure's box.
constexpr double kSuffixInset = 0.06;
constexpr double kStrokeThickness = 0.1;
constexpr double kExtensionGap = 0.2;
constexpr double kExtensionDrop = 0.18;
// Measured from the figure's right edge, not from the line's start: with the gap of 0.2, a line to
// its default end is at least 0.6 long.
constexpr double kShortestExtension = 0.8;

/// Where an event of a part stands.
struct EventPlace {
    std::uint8_t staff = 0;
    double top = 0.0;  ///< the staff's top line
    /// How much higher than a five-line staff's the staff's bottom line stands: texts below stand as far under it.
    double rise = 0.0;
    double x = 0.0;
    Ratio offset;
    std::optional<std::uint32_t> segment;
};

// Turns the event's staff number, counted from 1, into an index the part really has: in a part of
// two staves, staff 3 becomes index 1 and staff 0 becomes index 0. A part that gives no staves
// counts as having one, so that the subtraction below can't wrap round.
EventPlace place(const score::Part& part, std::size_t part_index, const score::Event& event,
                 const LayoutMeasure& measure, std::span<const lanes::LayoutLane> lanes) {
    EventPlace at;
    const std::uint8_t staves = std::max<std::uint8_t>(part.staves, 1);
    at.staff = std::min<std::uint8_t>(static_cast<std::uint8_t>(std::max<std::uint8_t>(event.staff, 1) - 1),
                                      static_cast<std::uint8_t>(staves - 1));
    at.top = staff_top(lanes, part_index, at.staff);
    at.rise = bottom_line_rise(lanes, part_index, at.staff, measure.index);
    at.offset = event.offset < Ratio{} ? Ratio{} : event.offset;
    at.x = placed::onset_x(measure, at.offset);
    at.segment = segment_index(measure, at.offset);
    return at;
}

// An extension whose end is not known yet. It keeps all that drawing needs from the figure it
// starts at, since the stop turns up while another event is handled.
struct OpenExtension {
    std::optional<std::uint32_t> segment;
    std::size_t part = 0;
    std::size_t measure = 0;
    std::uint8_t staff = 0;
    // The last piece drawn before a continue, which the next piece is anchored to; empty for a
    // line that starts afresh.
    std::optional<ObjectId> previous;
    SourceId key;
    Point start;
    ObjectId figure = 0;
    Point default_end;
    bool manual = false;
    std::uint8_t voice = 0;
};

// part, staff, voice, figure position
using ExtensionKey = std::tuple<std::size_t, std::uint8_t, std::uint8_t, std::size_t>;
// lane, staff, measure, column
using InkKey = std::tuple<std::uint32_t, std::uint8_t, std::uint32_t, std::optional<std::uint32_t>>;

// Add events in score order, so that a start is met before its stop. Note ink is read only on
// construction: notes inserted later would not push figures down.
class FiguredBassSection {
  public:
    FiguredBassSection(scene::EngravingSceneBuilder& builder, std::span<const LayoutMeasure> measures,
                       std::span<const lanes::LayoutLane> lanes, const metrics::EngravingMetrics& font)
        : builder_(builder), measures_(measures), lanes_(lanes), font_(font), systems_(measures) {
        // The lowest note ink of every column, gathered once: figures below the staff clear it, and the end of a
        // stem that hangs under the staff with it.
        for (const scene::PlacedObject& object : builder.objects()) {
            switch (object.object_class) {
                case ObjectClass::Notehead:
                case ObjectClass::Stem:
                case ObjectClass::Rest:
                case ObjectClass::Accidental:
                case ObjectClass::Dot:
                case ObjectClass::LedgerLine:
                    break;
                default:
                    continue;
            }
            if (!object.owner.measure) {
                continue;
            }
            // The lane has to hold the part's index, because add_event looks the column up with
            // that; ink without a segment gets an entry of its own within the measure.
            const InkKey key{object.owner.lane, object.owner.staff, *object.owner.measure, object.owner.segment};
            const double bottom = object.shapes.shape.bounds().max_y;
            const auto [it, inserted] = lowest_ink_.try_emplace(key, bottom);
            if (!inserted) {
                it->second = std::fmax(it->second, bottom);
            }
        }
    }

    // The caller makes sure that the event holds a figured bass mark, since std::get throws
    // otherwise, and that m lies within the laid-out measures too. Figures go in from top to
    // bottom.
    void add_event(const score::Part& part, std::size_t p, std::size_t m, std::size_t e) {
        const score::Event& event = part.measures[m].events[e];
        const auto& mark = std::get<score::FiguredBassMark>(event.kind);
        const LayoutMeasure& measure = measures_[m];
        const EventPlace at = place(part, p, event, measure, lanes_);
        double lowest = at.top + (kFiveLineStaffHeight - at.rise);
        if (const auto found = lowest_ink_.find({lines::key_index(p), at.staff, lines::key_index(m), at.segment});
            found != lowest_ink_.end()) {
            lowest = std::fmax(lowest, found->second);
        }
        const double n = static_cast<double>(mark.figures.size());
        const bool above = mark.placement == Placement::Above;
        // Above, the stack grows upwards so that its last figure stays on the chord symbols'
        // baseline: three figures over a staff with its top at 0 stand at -3.8, -2.65 and -1.5.
        // Below, the lower of two limits wins: on a five-line staff with its top at 0 and ink down
        // to 5, that is 5 + 2.2 = 7.2 rather than 6.2.
        const double first_baseline =
            above ? at.top + kHarmonyAbove - kFigureLine * (n - 1.0)
                  : std::fmax(at.top + (kFiguresBelowStaff - at.rise), lowest + kFiguresBelowInk);
        const SourceId event_source{lines::key_index(p), lines::key_index(m), lines::key_index(e), 0, {}, 0};
        for (std::size_t i = 0; i < mark.figures.size(); ++i) {
            const score::FiguredBassFigure& figure = mark.figures[i];
            SourceId source = event_source;
            source.component = ComponentKind::FiguredBass;
            source.ordinal = i;
            const ObjectKey key = ObjectKey::source(source);
            const annotations::StyledDirectionText text{key,
                                                        figure.text.text,
                                                        {&figure.text, 1},
                                                        annotations::DirectionTextKind::PrimarySmallText,
                                                        mark.position,
                                                        at.x,
                                                        first_baseline + kFigureLine * static_cast<double>(i),
                                                        at.top,
                                                        p,
                                                        m,
                                                        at.staff,
                                                        event.voice};
            const auto id = annotations::insert_styled_direction_scene(builder_, text, measures_, font_);
            if (!id) {
                continue;
            }
            // Before the extension, which reads the figure's box back from the scene and so starts
            // from the shape with its stroke.
            if (figure.suffix) {
                add_suffix_stroke(*id, *figure.suffix);
            }
            if (figure.extend) {
                add_extension(mark, figure, i, *id, event, at, {p, m, e}, measure);
            }
        }
    }

    /// Draws what is still open to its default end.
    void finish() {
        // No stop came, so the line ends by its own measure and figure. Drawing leaves the map
        // alone, so it can run inside the loop.
        for (auto& [key, open] : open_) {
            (void)draw(open, open.measure, open.figure, open.default_end);
        }
        open_.clear();
    }

  private:
    // Merges the stroke into the figure's own object, shape and paint, rather than inserting
    // another. An unknown suffix, or a stroke whose shape can't be built, leaves the figure as it
    // was.
    void add_suffix_stroke(ObjectId id, const std::string& suffix) {
        const scene::PlacedObject& object = builder_.objects()[id];
        const shape::Bounds box = object.shapes.shape.bounds();
        std::optional<scene::LineSegment> stroke;
        if (suffix == "slash") {
            // From bottom left to top right, as y grows downwards: in a box from (0, -1) to (1, 0)
            // it runs from (0.06, -0.06) to (0.94, -0.94).
            stroke = {{box.min_x + kSuffixInset, box.max_y - kSuffixInset},
                      {box.max_x - kSuffixInset, box.min_y + kSuffixInset},
                      kStrokeThickness};
        } else if (suffix == "backslash" || suffix == "back-slash") {
            stroke = {{box.min_x + kSuffixInset, box.min_y + kSuffixInset},
                      {box.max_x - kSuffixInset, box.max_y - kSuffixInset},
                      kStrokeThickness};
        } else if (suffix == "vertical") {
            const double c = (box.min_x + box.max_x) / 2.0;
            stroke = {{c, box.min_y + kSuffixInset}, {c, box.max_y - kSuffixInset}, kStrokeThickness};
        }
        if (!stroke) {
            return;
        }
        const auto line = prepare::stroke_shape(stroke->from, stroke->to, stroke->thickness);
        if (!line) {
            return;
        }
        const auto grown = shape::EngravingShape::combined({&object.shapes.shape, &*line});
        if (!grown) {
            return;
        }
        builder_.replace_object_geometry(id, {*grown, *grown}, object.attachments);
        builder_.push_paint(id, scene::PaintLayer::Attached, *stroke);
    }

    struct EventIndex {
        std::size_t part = 0;
        std::size_t measure = 0;
        std::size_t event = 0;
    };

    // A start is only recorded. A stop draws the open line up to this figure, a continue does the
    // same and opens the next stretch from here, and any other phase draws a line of its own to
    // the default end.
    void add_extension(const score::FiguredBassMark& mark, const score::FiguredBassFigure& figure, std::size_t i,
                       ObjectId id, const score::Event& event, const EventPlace& at, EventIndex index,
                       const LayoutMeasure& measure) {
        const std::size_t p = index.part;
        const std::size_t m = index.measure;
        const score::FiguredBassExtend& extend = *figure.extend;
        const shape::Bounds box = builder_.objects()[id].shapes.shape.bounds();
        // A given default y counts from the staff's top line; otherwise the line runs a little
        // above the figure's bottom edge. The relative shift is added in both cases.
        const double start_y =
            (extend.position.default_y ? at.top + *extend.position.default_y : box.max_y - kExtensionDrop) +
            extend.position.relative_y.value_or(0.0);
        const Point start{box.max_x + kExtensionGap, start_y};
        // The end is the first of these to be had: the given default x, counted from the measure's
        // x, the onset where the mark's duration runs out, or the end of the measure's content. A
        // mark at 1/4 lasting 1/2 ends at the onset of 3/4.
        double end_x = measure.content_x_end;
        if (extend.position.default_x) {
            end_x = measure.x + *extend.position.default_x;
        } else if (mark.duration) {
            end_x = placed::onset_x(measure, at.offset + *mark.duration);
        }
        end_x += extend.position.relative_x.value_or(0.0);
        // An end too close to the figure, or left of it, is pushed out: with the figure's edge at
        // 10 and an end at 10.3, the line runs from 10.2 to 10.8.
        const Point default_end{std::fmax(end_x, box.max_x + kShortestExtension), start_y};
        const SourceId key{lines::key_index(p),
                           lines::key_index(m),
                           lines::key_index(index.event),
                           0,
                           ComponentKind::FiguredBassExtend,
                           i};
        // A line goes on only at the same position in the stack, in the same staff and voice; the
        // third figure never ends a line of the second.
        const ExtensionKey open_key{p, at.staff, event.voice, i};
        const auto record = [&](std::optional<ObjectId> previous) {
            return OpenExtension{at.segment, p,     m,  at.staff,    previous,
                                 key,        start, id, default_end, authored_position(extend.position),
                                 event.voice};
        };
        if (extend.phase == SpannerPhase::Start) {
            open_[open_key] = record(std::nullopt);
        } else if (extend.phase == SpannerPhase::Stop || extend.phase == SpannerPhase::Continue) {
            const auto found = open_.find(open_key);
            // Without an open line there is nothing to end, and a continue doesn't open one
            // either.
            if (found == open_.end()) {
                return;
            }
            const OpenExtension open = found->second;
            open_.erase(found);
            // The line stops short of this figure's left edge, and its last piece becomes the
            // anchor of a continued stretch.
            const auto last = draw(open, m, id, {box.min_x - kExtensionGap, start_y});
            if (extend.phase == SpannerPhase::Continue) {
                open_[open_key] = record(last);
            }
        } else {
            (void)draw(record(std::nullopt), m, id, default_end);
        }
    }

    // Splits the line at system breaks and inserts one object per piece, each anchored to the one
    // before. Returns the last piece, or nothing if there was no piece or an insertion failed;
    // pieces already inserted then stay.
    std::optional<ObjectId> draw(const OpenExtension& open, std::size_t end_measure, ObjectId end_figure, Point end) {
        const auto pieces = systems_.pieces(open.measure, end_measure, open.start, end);
        if (!pieces || pieces->empty()) {
            return std::nullopt;
        }
        std::optional<ObjectId> previous = open.previous;
        for (const lines::SpannerSegment& piece : *pieces) {
            const bool carries_start = lines::carries_start(piece.kind);
            const std::size_t measure = lines::piece_measure(piece, open.measure, end_measure, systems_);
            lines::GestureLine line;
            // Only the first piece can carry the source key, as one key can't name several
            // objects; later pieces draw theirs from the section's continuation keys.
            line.key = carries_start ? ObjectKey::source(open.key) : keys_.next(measure, piece.system, open.part);
            line.object_class = ObjectClass::Text;
            line.owner.measure = lines::key_index(carries_start ? open.measure : measure);
            line.owner.segment = carries_start ? open.segment : std::nullopt;
            line.owner.lane = lines::key_index(open.part);
            line.owner.voice = open.voice;
            line.owner.staff = open.staff;
            line.strokes = {{piece.start, piece.end, kStrokeThickness}};
            if (carries_start) {
                line.related.push_back(open.figure);
            }
            if (lines::carries_end(piece.kind)) {
                line.related.push_back(end_figure);
            }
            line.authored = open.manual;
            if (previous) {
                line.anchor = {{scene::RelationshipKind::FiguredBassLineContinuation, *previous}};
            }
            previous = lines::insert_gesture_lines_keyed(builder_, std::move(line), font_);
            if (!previous) {
                return std::nullopt;
            }
        }
        return previous;
    }

    scene::EngravingSceneBuilder& builder_;
    std::span<const LayoutMeasure> measures_;
    std::span<const lanes::LayoutLane> lanes_;
    const metrics::EngravingMetrics& font_;
    lines::SystemTable systems_;
    lines::ContinuationKeys keys_{scene::ContinuationTag::FiguredBassLine};
    std::map<InkKey, double> lowest_ink_;
    std::map<ExtensionKey, OpenExtension> open_;
};

}  // namespace

void add_harmony_scene(scene::EngravingSceneBuilder& builder, const score::Score& score,
                       std::span<const LayoutMeasure> measures, std::span<const lanes::LayoutLane> lanes,
                       const style::LayoutStyle& style, const metrics::EngravingMetrics& font) {
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        const score::Part& part = score.parts[p];
        for (std::size_t m = 0; m < part.measures.size() && m < measures.size(); ++m) {
            const auto& events = part.measures[m].events;
            for (std::size_t e = 0; e < events.size(); ++e) {
                const auto* harmony = std::get_if<score::HarmonyMark>(&events[e].kind);
                if (!harmony || !harmony->print_object) {
                    continue;
                }
                const EventPlace at = place(part, p, events[e], measures[m], lanes);
                const SourceId source{
                    lines::key_index(p), lines::key_index(m), lines::key_index(e), 0, ComponentKind::Harmony, 0};
                const ObjectKey key = ObjectKey::source(source);
                // Any placement but below counts as above. Below, the offset is meant from a
                // five-line staff's top line, so the rise is taken off to keep the same distance
                // from a shorter staff's bottom line.
                const double y = harmony->placement == Placement::Below
                                     ? at.top + (style.below_staff_text_offset - at.rise)
                                     : at.top + kHarmonyAbove;
                const annotations::StyledDirectionText text{key,
                                                            harmony->text.text,
                                                            {&harmony->text, 1},
                                                            annotations::DirectionTextKind::PrimaryText,
                                                            harmony->position,
                                                            at.x,
                                                            y,
                                                            at.top,
                                                            p,
                                                            m,
                                                            at.staff,
                                                            events[e].voice};
                (void)annotations::insert_styled_direction_scene(builder, text, measures, font);
            }
        }
    }
}

void add_figured_bass_scene(scene::EngravingSceneBuilder& builder, const score::Score& score,
                            std::span<const LayoutMeasure> measures, std::span<const lanes::LayoutLane> lanes,
                            const metrics::EngravingMetrics& font) {
    FiguredBassSection section(builder, measures, lanes, font);
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        const score::Part& part = score.parts[p];
        for (std::size_t m = 0; m < part.measures.size() && m < measures.size(); ++m) {
            const auto& events = part.measures[m].events;
            for (std::size_t e = 0; e < events.size(); ++e) {
                const auto* figures = std::get_if<score::FiguredBassMark>(&events[e].kind);
                // A hidden mark is passed over whole, so its figures neither open nor end a line.
                if (!figures || !figures->print_object || figures->figures.empty()) {
                    continue;
                }
                section.add_event(part, p, m, e);
            }
        }
    }
    section.finish();
}

}  // namespace stavel_layout::notation
