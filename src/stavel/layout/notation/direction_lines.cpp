/*
 * Turns the line components of direction marks, such as dashes, octave shifts and brackets, into
 * scene objects. A start is only remembered in open_; the matching continue or stop draws the
 * stretch between them, one piece per system, and a continue at once opens the next stretch.
 * Events are therefore walked in score order, and a start that meets neither draws nothing. Words
 * must already be in the builder, because dashes that carry on a word look up its object, add an
 * attachment to it and start beside it. Y grows downwards throughout.
 */
#include "stavel/layout/notation/direction_lines.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "stavel/layout/lines/gesture_shapes.h"
#include "stavel/layout/lines/line_pieces.h"
#include "stavel/layout/notation/scene_frame.h"
#include "stavel/layout/placement/onset_x.h"
#include "stavel/layout/prepare/staff_profiles.h"
#include "stavel/layout/scene/scene_shapes.h"

namespace stavel_layout::notation {
namespace {

using collision::ObjectId;
using lines::SpanPiece;
using scene::LineSegment;
using scene::ObjectKey;
using shape::Point;
using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceId;
using stavel_model::notation::Placement;
using stavel_model::notation::SpannerPhase;
using stavel_model::ratio::Ratio;
namespace score = stavel_model::score;
namespace direction = stavel_model::score::direction;
namespace line_kind = stavel_model::score::line_kind;

constexpr double kWordTextSize = 2.0;
constexpr double kWordGap = 0.35;
constexpr double kDashesOffset = 2.0;      // from the outer staff line
constexpr double kLineAbove = -5.2;        // octave lines and brackets, from the top line
constexpr double kLineBelow = 7.8;         // from the top line
constexpr double kWordXHeightSize = 2.49;  // the size a word's "x" is measured at
// A quarter of kWordXHeightSize: 2.49 / 4 = 0.6225, the same height half_x_height() gives when an
// "x" of that size has no ink.
constexpr double kNoStyleHalfXHeight = 0.6225;
constexpr double kDashesAfterWord = 0.5;
// A piece that runs to or from a system's edge stays this far inside it: a system from 0 to 100
// gives a middle piece from 0.6 to 99.4.
constexpr double kSystemEdgeInset = 0.6;
constexpr double kThinnestLine = 0.1;
constexpr double kOctaveTextSize = 1.7;
constexpr double kOctaveTextDrop = 0.42;
constexpr double kOctaveTextGap = 0.3;
constexpr double kShortestOctaveLine = 0.3;
constexpr double kMovedOctaveLine = 0.6;
constexpr double kBracketEndLength = 1.5;
constexpr double kOctaveHookLength = 1.2;

/// Which side of the staff an octave shift stands on: an 8va (the notes shown lower than they sound) above, an
/// 8vb below.
std::optional<Placement> octave_side(const line_kind::OctaveShift& shift) {
    if (!shift.direction) {
        return std::nullopt;
    }
    return *shift.direction == score::OctaveShiftDirection::Down ? Placement::Above : Placement::Below;
}

// Picks the text from side and size: size 8 with direction Down stands above and reads "8va". A
// size other than 8, 15 or 22, or a missing direction, gives no text, while draw_piece() still
// draws the line and its hook.
std::optional<std::string> octave_text(const line_kind::OctaveShift& shift) {
    const auto side = octave_side(shift);
    if (!side) {
        return std::nullopt;
    }
    const bool above = *side == Placement::Above;
    switch (shift.size) {
        case 8:
            return above ? "8va" : "8vb";
        case 15:
            return above ? "15ma" : "15mb";
        case 22:
            return above ? "22ma" : "22mb";
        default:
            return std::nullopt;
    }
}

// A line that has begun and waits for its stop or continue, with what draw() needs from its
// beginning. open_ holds at most one for each LineKey.
struct OpenLine {
    std::optional<ObjectId> word;  ///< the words this line carries on
    // Points into the score, which must outlive the entry. After a continue it is the continue's
    // own line, whose style and kind then count for the next stretch.
    const direction::Line* start = nullptr;
    std::size_t measure = 0;
    std::optional<std::uint32_t> segment;
    std::size_t part = 0;
    std::uint8_t staff = 0;
    std::uint8_t voice = 0;
    SourceId key;
    // Where the stretch begins; its y is also the default height of a stop or continue, and the
    // height at which pieces meet a system's edge.
    Point point;
    bool above = true;
    bool reopened = false;  ///< opened by a continue: no octave text again
    std::optional<ObjectId> previous;
};

using LineKey = std::tuple<std::size_t, std::uint8_t, std::uint8_t, std::size_t>;  // part, staff, number, kind

// Holds what must last from one direction to the next: the open lines, the continuation keys, and
// the system and staff tables built once at the start. It keeps references and spans to its
// arguments, so these must outlive it.
class DirectionLineSection {
  public:
    DirectionLineSection(scene::EngravingSceneBuilder& builder, const score::Score& score,
                         std::span<const LayoutMeasure> measures, std::span<const lanes::LayoutLane> lanes,
                         const style::LayoutStyle& style, const metrics::EngravingMetrics& font)
        : builder_(builder),
          measures_(measures),
          lanes_(lanes),
          style_(style),
          font_(font),
          systems_(measures),
          profiles_(prepare::StaffProfiles::build(score)) {}

    // Walks the components of one direction in order, so a line can carry on only words that come
    // before it in the same mark. The event must hold a DirectionMark, since std::get throws
    // otherwise, and m must be valid for both the score and the layout measures.
    void add_direction(const score::Score& score, std::size_t part, std::size_t m, std::size_t e) {
        const score::Event& event = score.parts[part].measures[m].events[e];
        const auto& mark = std::get<score::DirectionMark>(event.kind);
        const std::uint8_t staves = std::max<std::uint8_t>(score.parts[part].staves, 1);
        // Event staves count from 1 and are clamped into the part: staff 0 is taken as 1, and
        // staff 3 in a two-staff part becomes index 1.
        const std::uint8_t staff =
            std::min<std::uint8_t>(static_cast<std::uint8_t>(std::max<std::uint8_t>(event.staff, 1) - 1), staves - 1);
        const double staff_y = staff_top(lanes_, part, staff);
        const LayoutMeasure& measure = measures_[m];
        // A negative offset is taken as the start of the measure, for the x and the segment alike.
        const Ratio offset = event.offset < Ratio{} ? Ratio{} : event.offset;
        const double event_x = placed::onset_x(measure, offset);
        const std::optional<std::uint32_t> segment = segment_index(measure, offset);
        const SourceId event_source{lines::key_index(part), lines::key_index(m), lines::key_index(e), 0, {}, 0};

        double running_x = event_x;
        bool word_found = false;
        Placement word_side = Placement::Above;
        std::optional<ObjectId> word;
        for (std::size_t c = 0; c < mark.components.size(); ++c) {
            const auto& component = mark.components[c];
            if (const auto* words = std::get_if<direction::Words>(&component)) {
                // This must equal the key the words' object was inserted under, component index
                // included. When the builder has no such object, word stays empty and dashes start
                // like other lines.
                SourceId key = event_source;
                key.component = ComponentKind::Expression;
                key.ordinal = c;
                word = builder_.object_id(ObjectKey::source(key));
                word_found = word.has_value();
                word_side = words->placement;
                word_words_ = words;
                // Moves the default start of a later line past the text: with the event at x 10
                // and an advance of 3, it becomes 10 + 3 + 0.35 = 13.35. Further words add to it.
                running_x += font_.shape_text(words->text, kWordTextSize).advance_x + kWordGap;
                continue;
            }
            const auto* line = std::get_if<direction::Line>(&component);
            if (!line) {
                continue;
            }
            std::optional<Placement> placement = line->placement ? line->placement : mark.placement;
            const auto* shift = std::get_if<line_kind::OctaveShift>(&line->kind);
            if (!placement && shift) {
                placement = octave_side(*shift);
            }
            // The kind's index is part of the key, so dashes and a bracket with the same number on
            // one staff stay separate lines, and a stop meets only a start of its own kind.
            const LineKey open_key{part, staff, line->number, line->kind.index()};
            const bool below = placement == Placement::Below;
            const bool dashes = std::holds_alternative<line_kind::Dashes>(line->kind);
            // Below, a line stands as far under the staff's own bottom line as under a five-line staff's.
            const double height = staff_height(lanes_, part, staff, m);
            // Dashes are measured from the nearer outer staff line, the other kinds from the top
            // line. With the top line at y 20, dashes above go to 18 and other lines above to
            // 14.8; below a staff of five-line height the others go to 27.8. A missing placement
            // counts as above here.
            double default_y = dashes ? (below ? staff_y + height + kDashesOffset : staff_y - kDashesOffset)
                                      : staff_y + (below ? kLineBelow - (kFiveLineStaffHeight - height) : kLineAbove);
            // A stop that gives no height of its own ends at its line's height: an octave line's stop names no side,
            // and dashes that carry on a word start at the word's middle, so neither slants to a default of its own.
            if (line->phase != SpannerPhase::Start) {
                if (const auto open = open_.find(open_key); open != open_.end()) {
                    default_y = open->second.point.y;
                }
            }
            // Words push along a start only; a continue or stop without an x of its own stands at
            // its musical position.
            const double default_x = line->phase == SpannerPhase::Start ? running_x : event_x;
            // Like every direction, a line measures its default x from its musical position.
            const auto position = placed::direction_position(line->position, mark);
            Point point{position.resolve_x(event_x, default_x), position.resolve_y(staff_y, default_y)};
            // Dashes join the word only when both have the same stated side; otherwise they keep
            // the point worked out above.
            const bool continues_word = dashes && word_found && placement && *placement == word_side;
            SourceId key = event_source;
            key.component = ComponentKind::DirectionLine;
            key.ordinal = c;
            if (line->phase == SpannerPhase::Start) {
                start(open_key, *line, continues_word ? word : std::nullopt, part, m, segment, staff, event.voice, key,
                      point, placement, staff_y);
            } else {
                stop(open_key, *line, m, point, key, segment, event.voice);
            }
        }
    }

  private:
    // The staff's size on the system that holds measure m, read at one measure for the whole
    // system so that it does not change along the way. An explicit scale wins, a reduced staff
    // without one takes the style's ossia scale, and the result is kept within 0.25 and 2: a scale
    // of 3 counts as 2.
    double staff_scale(std::size_t part, std::uint8_t staff, std::size_t m) const {
        const std::size_t first = systems_.first_measure(measures_[m].system, m);
        const prepare::StaffProfile profile =
            profiles_.staff_profile_at(part, static_cast<std::uint8_t>(staff + 1), first);
        const double scale = profile.scale ? *profile.scale : profile.is_reduced() ? style_.ossia_staff_scale : 1.0;
        return std::clamp(scale, 0.25, 2.0);
    }

    /// Half the x-height of the word's text: where dashes carrying on a word stand.
    double half_x_height() const {
        // The first styled run stands for the whole text; without one, or when no request can be
        // made from its style, the fixed height is used.
        if (!word_words_ || word_words_->styled.empty()) {
            return kNoStyleHalfXHeight;
        }
        const auto request = metrics::ShapeTextRequest::from_style_resolution(
            "x", word_words_->styled.front().style, font_.text_style_id(), font_.text_face_id(), kWordXHeightSize);
        if (!request) {
            return kNoStyleHalfXHeight;
        }
        const metrics::ShapedTextRun run = font_.shape_text_request(*request);
        if (!run.ink) {
            return request->size / 4.0;
        }
        return (run.ink->bounds().max_y - run.ink->bounds().min_y) / 2.0;
    }

    // Records the line in open_ and draws nothing yet. With a word, the point passed in gives way
    // to one beside the word's box, so the dashes follow the place where the word really stands.
    void start(const LineKey& open_key, const direction::Line& line, std::optional<ObjectId> word, std::size_t part,
               std::size_t m, std::optional<std::uint32_t> segment, std::uint8_t staff, std::uint8_t voice,
               const SourceId& key, Point point, std::optional<Placement> placement, double staff_y) {
        if (word) {
            const scene::PlacedObject& object = builder_.objects()[*word];
            const shape::Bounds box = object.shapes.shape.bounds();
            // The height is measured up from the word's first Reference attachment; a word without
            // one is measured from the bottom of its box.
            double base = box.max_y;
            for (const scene::Attachment& a : *object.attachments) {
                if (a.role == scene::AnchorRole::Reference) {
                    base = a.point.y;
                    break;
                }
            }
            const double h = half_x_height();
            // The replacement takes a whole list, so the present attachments are copied and handed
            // back together with the new one; passing the new one alone would lose them.
            std::vector<scene::Attachment> attachments(object.attachments->begin(), object.attachments->end());
            attachments.push_back({{(box.min_x + box.max_x) / 2.0, base - h},
                                   scene::AnchorRole::Placement,
                                   scene::AnchorSource::Automatic});
            builder_.replace_object_geometry(*word, object.shapes, shape::share(std::move(attachments)));
            // At full size the dashes start 0.5 past the word's right edge: a box from 10 to 14
            // gives 14.5. The scale applies to the whole distance from the left edge, the word's
            // width included.
            point = {box.min_x + (box.max_x - box.min_x + kDashesAfterWord) * staff_scale(part, staff, m), base - h};
        }
        // Without a placement, a line stands above when it starts above the middle of its own staff.
        const bool above =
            placement ? *placement == Placement::Above : point.y - staff_y < staff_height(lanes_, part, staff, m) / 2.0;
        // A start whose key is already open takes the place of the earlier entry, which is then
        // not drawn.
        open_[open_key] = {word, &line, m, segment, part, staff, voice, key, point, above, false, std::nullopt};
    }

    // Ends the open stretch at this point and draws it, for a stop and a continue alike. Without
    // an open entry under the key, nothing happens.
    void stop(const LineKey& open_key, const direction::Line& line, std::size_t m, Point point, const SourceId& key,
              std::optional<std::uint32_t> segment, std::uint8_t voice) {
        const auto found = open_.find(open_key);
        if (found == open_.end()) {
            return;
        }
        // A copy, because erase() destroys the map's entry while draw() and the reopening below
        // still need it.
        const OpenLine open = found->second;
        open_.erase(found);
        const std::optional<ObjectId> last = draw(open, line, m, point);
        if (line.phase == SpannerPhase::Continue) {
            // The continue becomes the start of the next stretch with its own key, point, segment
            // and voice, while word, part, staff and side stay those of the line. The last piece
            // drawn is passed on so that the next one can be related to it.
            open_[open_key] = {open.word, &line, m,     segment,    open.part, open.staff,
                               voice,     key,   point, open.above, true,      last};
        }
    }

    // The share of a stretch that lies on one system; kind tells draw_piece() which of the
    // stretch's two ends it has.
    struct Piece {
        std::size_t system = 0;
        Point start;
        Point end;
        SpanPiece kind = SpanPiece::Whole;
    };

    // Cuts the stretch at the system breaks: a line from system 2 to system 4 gives a First piece
    // on 2, a Middle on 3 and a Last on 4. Returns the last piece drawn, or the one from before
    // this stretch when none was, so the chain of continuations is not broken.
    std::optional<ObjectId> draw(const OpenLine& line, const direction::Line& stop, std::size_t end_measure,
                                 Point end) {
        const std::size_t first_system = measures_[line.measure].system;
        const std::size_t last_system = measures_[end_measure].system;
        const auto bounds = systems_.bounds();
        std::vector<Piece> pieces;
        if (first_system == last_system) {
            pieces.push_back({first_system, line.point, end, SpanPiece::Whole});
        } else {
            for (const lines::SpannerSystemBounds& system : bounds) {
                if (system.system < first_system || system.system > last_system) {
                    continue;
                }
                const double left = system.left_x + kSystemEdgeInset;
                const double right = system.right_x - kSystemEdgeInset;
                if (system.system == first_system) {
                    pieces.push_back({system.system, line.point, {right, line.point.y}, SpanPiece::First});
                } else if (system.system == last_system) {
                    // The earlier pieces keep the start's height, so a difference in height
                    // between the two ends falls wholly on this last piece.
                    pieces.push_back({system.system, {left, line.point.y}, end, SpanPiece::Last});
                } else {
                    pieces.push_back({system.system, {left, line.point.y}, {right, line.point.y}, SpanPiece::Middle});
                }
            }
        }
        std::optional<ObjectId> previous = line.previous;
        bool first_drawn = true;
        for (const Piece& piece : pieces) {
            // The negated test catches a NaN coordinate as well as a piece of zero or backward
            // length. Such a piece is reported and skipped, and the rest of the line is still
            // drawn.
            if (!(piece.end.x > piece.start.x)) {
                builder_.push_diagnostic(scene::finding::CollapsedDirectionLine{
                    line.key, piece.start, piece.end, line.word, lines::key_index(piece.system)});
                continue;
            }
            // Both variables move on only when an object was made, so a piece that failed neither
            // becomes a link in the chain nor uses up the line's own key.
            if (const auto id = draw_piece(line, stop, end_measure, piece, first_drawn, previous)) {
                previous = id;
                first_drawn = false;
            }
        }
        return previous;
    }

    // Builds one piece as a single object, collecting shapes and paint side by side from the same
    // text and strokes so that the two agree. Gives nothing when no shape results or the insertion
    // fails, and then no relationship is made.
    std::optional<ObjectId> draw_piece(const OpenLine& line, const direction::Line& stop, std::size_t end_measure,
                                       const Piece& piece, bool first_drawn, std::optional<ObjectId> previous) {
        const direction::Line& start = *line.start;
        const auto* shift = std::get_if<line_kind::OctaveShift>(&start.kind);
        const auto& defaults = font_.engraving_defaults();
        const double thickness =
            std::fmax(shift ? defaults.octave_line_thickness : defaults.pedal_line_thickness, kThinnestLine);
        std::vector<shape::EngravingShape> shapes;
        std::vector<std::tuple<scene::PaintLayer, std::optional<scene::Rgba>, scene::PaintGeometry>> paint;
        const std::optional<scene::Rgba> colour = stop.color ? stop.color : start.color;
        Point from = piece.start;
        Point to = piece.end;
        const bool carries_start = lines::carries_start(piece.kind);
        const bool carries_end = lines::carries_end(piece.kind);
        // The text belongs to the true beginning of the line: pieces on later systems and
        // stretches opened by a continue go without it.
        if (shift && carries_start && !line.reopened) {
            if (const auto text = octave_text(*shift)) {
                if (auto placed = scene::positioned_text_geometry(font_, *text, from.x, from.y + kOctaveTextDrop,
                                                                  kOctaveTextSize)) {
                    shapes.push_back(placed->shape);
                    paint.emplace_back(scene::PaintLayer::Text, colour, placed->paint);
                    from.x += placed->advance + kOctaveTextGap;
                    // A short shift would leave almost no line after its text. With from.x now at
                    // 12.3 and the end at 12.5 only 0.2 remains, so the end moves to 12.9. The End
                    // attachment further down keeps the piece's own end.
                    if (to.x - from.x < kShortestOctaveLine && !line.word) {
                        to.x = from.x + kMovedOctaveLine;
                    }
                }
            }
        }
        std::vector<LineSegment> strokes = lines::styled_line(start.line, from, to, thickness);
        // The starting component shapes the left end and the stopping one the right end, each only
        // on the piece that has that end.
        if (const auto* bracket = std::get_if<line_kind::Bracket>(&start.kind); bracket && carries_start) {
            append_direction_line_end(strokes, bracket->line_end, from.x, from.y,
                                      bracket->end_length.value_or(kBracketEndLength), thickness);
        }
        if (const auto* bracket = std::get_if<line_kind::Bracket>(&stop.kind); bracket && carries_end) {
            append_direction_line_end(strokes, bracket->line_end, to.x, to.y,
                                      bracket->end_length.value_or(kBracketEndLength), thickness);
        }
        // The hook points back towards the staff, down from a line above and up from one below. It
        // is left out where a continue takes the line on.
        if (shift && carries_end && stop.phase == SpannerPhase::Stop) {
            append_direction_line_end(strokes, line.above ? score::LineEnd::Down : score::LineEnd::Up, to.x, to.y,
                                      kOctaveHookLength, thickness);
        }
        scene::append_stroke_shapes(strokes, shapes);
        for (const LineSegment& stroke : strokes) {
            paint.emplace_back(scene::PaintLayer::Attached, colour, stroke);
        }
        auto whole = shape::EngravingShape::combined(shapes);
        if (!whole) {
            return std::nullopt;
        }
        const std::size_t measure =
            lines::piece_measure({piece.system, {}, {}, 0, 1, piece.kind}, line.measure, end_measure, systems_);
        // The first piece drawn takes the line's source key if it has the stretch's start or the
        // line carries on a word. Other pieces take generated keys, so no two pieces of a stretch
        // share the source key.
        const bool own_key = first_drawn && (carries_start || line.word);
        const ObjectKey key = own_key ? ObjectKey::source(line.key) : keys_.next(measure, piece.system, line.part);
        collision::ObjectOwner owner;
        owner.measure = lines::key_index(measure);
        owner.segment = carries_start ? line.segment : std::nullopt;
        owner.lane = lines::key_index(line.part);
        owner.voice = line.voice;
        owner.staff = line.staff;
        auto attachments = shape::share<scene::Attachment>({
            {piece.start, scene::AnchorRole::Start, scene::AnchorSource::Automatic},
            {piece.end, scene::AnchorRole::End, scene::AnchorSource::Automatic},
        });
        // The one combined shape fills both shape slots of the object, and a position authored at
        // either end marks the whole piece as authored.
        const auto id =
            builder_.insert_object(key, collision::ObjectClass::Other, owner, {*whole, *whole}, std::move(attachments),
                                   {.authored = authored_position(start.position) || authored_position(stop.position)});
        if (!id) {
            return std::nullopt;
        }
        builder_.set_annotation_above(*id, line.above);
        builder_.replace_owned_paint_styled(*id, paint);
        // Each piece is tied directly to the word, but among the pieces only to the one just
        // before it.
        if (line.word) {
            (void)builder_.push_relationship(scene::RelationshipKind::WordContinuation, *line.word, *id);
        }
        if (previous) {
            (void)builder_.push_relationship(scene::RelationshipKind::DirectionLineContinuation, *previous, *id);
        }
        return id;
    }

    scene::EngravingSceneBuilder& builder_;
    std::span<const LayoutMeasure> measures_;
    std::span<const lanes::LayoutLane> lanes_;
    const style::LayoutStyle& style_;
    const metrics::EngravingMetrics& font_;
    lines::SystemTable systems_;
    prepare::StaffProfiles profiles_;
    lines::ContinuationKeys keys_{scene::ContinuationTag::DirectionLine};
    const direction::Words* word_words_ = nullptr;  ///< the last words of the direction being walked
    std::map<LineKey, OpenLine> open_;
};

}  // namespace

void append_direction_line_end(std::vector<LineSegment>& strokes, score::LineEnd end, double x, double y, double length,
                               double thickness) {
    switch (end) {
        case score::LineEnd::None:
            return;
        case score::LineEnd::Up:
            strokes.push_back({{x, y}, {x, y - length}, thickness});
            return;
        case score::LineEnd::Down:
            strokes.push_back({{x, y}, {x, y + length}, thickness});
            return;
        case score::LineEnd::Both:
            strokes.push_back({{x, y}, {x, y - length}, thickness});
            strokes.push_back({{x, y}, {x, y + length}, thickness});
            return;
        // The arrow has its tip at the given point and both barbs to the left of it. Its size is
        // fixed, so length has no effect here, and a value outside the named ends is drawn the
        // same way.
        case score::LineEnd::Arrow:
        default:
            strokes.push_back({{x, y}, {x - 0.4, y - 0.28}, thickness});
            strokes.push_back({{x, y}, {x - 0.4, y + 0.28}, thickness});
            return;
    }
}

void add_direction_line_scene(scene::EngravingSceneBuilder& builder, const score::Score& score,
                              std::span<const LayoutMeasure> measures, std::span<const lanes::LayoutLane> lanes,
                              const style::LayoutStyle& style, const metrics::EngravingMetrics& font) {
    DirectionLineSection section(builder, score, measures, lanes, style, font);
    for (std::size_t part = 0; part < score.parts.size(); ++part) {
        const auto& part_measures = score.parts[part].measures;
        // Bounded by both lists, because add_direction() indexes the layout measures by m. A stop
        // in a measure without a layout is not reached, so its line stays open.
        for (std::size_t m = 0; m < part_measures.size() && m < measures.size(); ++m) {
            for (std::size_t e = 0; e < part_measures[m].events.size(); ++e) {
                if (std::holds_alternative<score::DirectionMark>(part_measures[m].events[e].kind)) {
                    section.add_direction(score, part, m, e);
                }
            }
        }
    }
}

}  // namespace stavel_layout::notation
