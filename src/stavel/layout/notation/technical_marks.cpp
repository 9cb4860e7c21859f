/*
 * Draws the technical marks of notes: ordinary marks as a glyph or text stacked above or below the
 * staff, fret numbers of tablature on the note itself, and hammer-ons and pull-offs as labelled
 * arcs between notes. The onsets go through a single section object, which sends each mark to
 * add_mark or add_arc. An arc is merely remembered at its start and is drawn when a later note
 * continues or stops it, so a start must be handed over before its end, and to the same section.
 */
#include "stavel/layout/notation/technical_marks.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/overloaded.h"
#include "stavel/layout/lines/gesture_lines.h"
#include "stavel/layout/lines/line_pieces.h"
#include "stavel/layout/notation/scene_frame.h"
#include "stavel/layout/prepare/shape_cache.h"
#include "stavel/layout/prepare/tab_string.h"
#include "stavel/layout/scene/scene_shapes.h"

namespace stavel_layout::notation {
namespace {

using collision::ObjectId;
using scene::ObjectKey;
using shape::Point;
using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceId;
using stavel_model::notation::SpannerPhase;
using stavel_model::notation::TechnicalMark;
namespace technical = stavel_model::notation::technical;

constexpr double kAboveStart = -3.2;  // from the staff's top line
constexpr double kBelowStart = 3.0;   // from the staff's bottom line
constexpr double kStackStep = 1.9;
constexpr double kGlyphScale = 0.85;
constexpr double kTextSize = 1.5;
constexpr double kFretBaselineDrop = 0.5;
constexpr double kVerticalTravel = 16.0;
constexpr double kArcGap = 0.2;
constexpr double kShortestArc = 0.4;
constexpr double kMovedArc = 0.8;
constexpr double kArcHeight = 1.35;
constexpr int kArcStrokes = 10;
constexpr double kArcThickness = 0.1;

/// How an ordinary mark is drawn: a glyph the font must have exactly, else its stand-in text. A glyph may be drawn
/// mirrored, left to right or top to bottom.
struct MarkInk {
    std::optional<std::string> glyph;
    std::string text;
    bool mirrored_x = false;
    bool mirrored_y = false;
};

// A fingering hole: filled, open, or filled on one side. The font draws a half-covered hole filled on the right or
// at the bottom; the other two sides are those glyphs mirrored.
MarkInk hole_ink(const technical::Hole& hole) {
    using stavel_model::notation::HoleClosed;
    using stavel_model::notation::HoleClosedLocation;
    // Half leaves this switch and is settled by the location below, where a missing location
    // counts as Right.
    switch (hole.closed) {
        case HoleClosed::Yes:
            return {"windClosedHole", "+"};
        case HoleClosed::No:
            return {"windOpenHole", "o"};
        case HoleClosed::Half:
            break;
    }
    switch (hole.location.value_or(HoleClosedLocation::Right)) {
        case HoleClosedLocation::Bottom:
            return {"windHalfClosedHole2", "\u00bd"};
        case HoleClosedLocation::Left:
            return {"windHalfClosedHole1", "\u00bd", true, false};
        case HoleClosedLocation::Top:
            return {"windHalfClosedHole2", "\u00bd", false, true};
        case HoleClosedLocation::Right:
            break;
    }
    return {"windHalfClosedHole1", "\u00bd"};
}

std::string spaced_name(std::string name) {
    std::ranges::replace(name, '-', ' ');
    return name;
}

MarkInk ink_of(const TechnicalMark& mark) {
    MarkInk ink = std::visit(
        base::overloaded{
            [](const technical::Fingering& m) {
                return MarkInk{std::nullopt, m.text};
            },
            [](const technical::String& m) {
                return MarkInk{std::nullopt, "(" + m.text + ")"};
            },
            [](const technical::Fret& m) {
                return MarkInk{std::nullopt, "F" + m.text};
            },
            [](const technical::UpBow&) {
                return MarkInk{"stringsUpBow", "V"};
            },
            [](const technical::DownBow&) {
                return MarkInk{"stringsDownBow", "\u03A0"};
            },
            [](const technical::Harmonic& m) {
                return m.artificial ? MarkInk{"noteheadDiamondWhite", "A.H."} : MarkInk{"stringsHarmonic", "o"};
            },
            [](const technical::OpenString&) {
                return MarkInk{"brassMuteOpen", "o"};
            },
            [](const technical::Stopped&) {
                return MarkInk{"brassMuteClosed", "+"};
            },
            [](const technical::SnapPizzicato&) {
                return MarkInk{"pluckedSnapPizzicatoAbove", "snap"};
            },
            [](const technical::ThumbPosition&) {
                return MarkInk{"stringsThumbPosition", "thumb"};
            },
            [](const technical::DoubleTongue&) {
                return MarkInk{"doubleTongueAbove", ".."};
            },
            [](const technical::TripleTongue&) {
                return MarkInk{"tripleTongueAbove", "..."};
            },
            [](const technical::Heel&) {
                return MarkInk{"keyboardPedalHeel1", "H"};
            },
            [](const technical::Toe&) {
                return MarkInk{"keyboardPedalToe2", "T"};
            },
            [](const technical::Fingernails&) {
                return MarkInk{"pluckedWithFingernails", "nail"};
            },
            [](const technical::Tap& m) {
                return MarkInk{m.hand == stavel_model::notation::TapHand::Right ? "guitarRightHandTapping"
                                                                                : "guitarLeftHandTapping",
                               "T"};
            },
            [](const technical::HammerOn&) { return MarkInk{}; },
            [](const technical::PullOff&) { return MarkInk{}; },
            [](const technical::Other& m) {
                // The mark's own text comes first, then the two names with a fixed text, then the
                // name itself with its hyphens turned into spaces.
                if (!m.text.empty()) {
                    return MarkInk{std::nullopt, m.text};
                }
                if (m.name == "tap") {
                    return MarkInk{std::nullopt, "T"};
                }
                if (m.name == "pluck") {
                    return MarkInk{std::nullopt, "pizz."};
                }
                return MarkInk{std::nullopt, spaced_name(m.name)};
            },
            [](const technical::Hole& m) { return hole_ink(m); },
        },
        mark.kind);
    // Marks that are texts by nature stay texts; any other mark may name a glyph of its own.
    const bool text_kind = std::holds_alternative<technical::Fingering>(mark.kind) ||
                           std::holds_alternative<technical::String>(mark.kind) ||
                           std::holds_alternative<technical::Fret>(mark.kind) ||
                           std::holds_alternative<technical::Other>(mark.kind);
    // The whole ink is replaced, mirroring included, so a half-covered hole that names its own
    // glyph is drawn unmirrored.
    if (mark.smufl && !text_kind) {
        ink = {mark.smufl, "tech."};
    }
    return ink;
}

// Both a string and a fret are needed; with only one of them, the string is drawn in brackets or
// the fret with its F, stacked like other marks.
bool is_tablature_note(const stavel_model::score::Note& note) {
    return prepare::tab_string(note) && std::ranges::any_of(note.techniques.technical, [](const TechnicalMark& m) {
               return std::holds_alternative<technical::Fret>(m.kind);
           });
}

// An arc that has been started but not yet drawn. It keeps what is needed from the starting note,
// since only the end note is at hand when the arc is drawn. The field previous is the last object
// of the leg before, when the arc runs on through a continuing note.
struct OpenArc {
    std::optional<std::uint32_t> segment;
    std::size_t lane = 0;
    std::size_t measure = 0;
    std::uint8_t staff = 0;
    std::uint8_t voice = 0;
    std::optional<ObjectId> previous;
    std::string label;
    SourceId identity;
    Point start;
    ObjectId start_object = 0;
    std::optional<scene::Rgba> colour;
    bool above = true;
    bool authored = false;
};

// lane, staff, voice, hammer-on 0 or pull-off 1, number
using ArcKey = std::tuple<std::size_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t>;

// Holds what has to last from one onset to the next: the open arcs, the source of continuation
// keys and the glyph cache. The builder, spans and font are not owned, so they must outlive the
// section.
class TechnicalSection {
  public:
    TechnicalSection(scene::EngravingSceneBuilder& builder, std::span<const LayoutMeasure> measures,
                     std::span<const lanes::LayoutLane> lanes, const metrics::EngravingMetrics& font)
        : builder_(builder), measures_(measures), lanes_(lanes), font_(font), systems_(measures) {}

    // A note without a frame gets no marks, since their positions are measured from it. The
    // onset's inputs must be set, as they are read without a check.
    void add_onset(const prepare::PreparedOnset& onset) {
        for (const auto& input : *onset.inputs) {
            if (input.note.techniques.technical.empty()) {
                continue;
            }
            const auto found = note_frame(builder_, onset, input, measures_, lanes_);
            if (!found) {
                continue;
            }
            const NoteFrame& frame = *found;
            add_note(onset, input, frame);
        }
    }

  private:
    void add_note(const prepare::PreparedOnset& onset, const chords::SimultaneousNoteInput& input,
                  const NoteFrame& frame) {
        const bool tablature = is_tablature_note(input.note);
        // Each note stacks its marks from fresh levels, one going up and one going down. With the
        // staff's top at 0 and a height of 4, marks above land at -3.2, -5.1 and -7, and marks
        // below at 7 and 8.9.
        double above_level = frame.staff_y + kAboveStart;
        double below_level = frame.staff_y + frame.staff_height + kBelowStart;
        const auto& marks = input.note.techniques.technical;
        for (std::size_t k = 0; k < marks.size(); ++k) {
            const TechnicalMark& mark = marks[k];
            // The string number is left out on tablature, and because this comes before the level
            // moves, it leaves no empty place in the stack.
            if (tablature && std::holds_alternative<technical::String>(mark.kind)) {
                continue;
            }
            const bool below = mark.placement == stavel_model::notation::Placement::Below;
            double& level = below ? below_level : above_level;
            const double stacked_y = level;
            level += below ? kStackStep : -kStackStep;
            if (const auto* hammer = std::get_if<technical::HammerOn>(&mark.kind)) {
                add_arc(onset, input, frame, mark, k, 0, hammer->phase, hammer->number, hammer->text, "H");
            } else if (const auto* pull = std::get_if<technical::PullOff>(&mark.kind)) {
                add_arc(onset, input, frame, mark, k, 1, pull->phase, pull->number, pull->text, "P");
            } else {
                const bool fret = tablature && std::holds_alternative<technical::Fret>(mark.kind);
                add_mark(onset, input, frame, mark, k, fret, stacked_y);
            }
        }
    }

    // Draws one mark as a single object: a glyph if the font has exactly that one, otherwise text.
    // Position, shape and paint are worked out before the insertion, so a mark that lacks a shape
    // or paint leaves nothing in the scene.
    void add_mark(const prepare::PreparedOnset& onset, const chords::SimultaneousNoteInput& input,
                  const NoteFrame& frame, const TechnicalMark& mark, std::size_t k, bool tablature_fret,
                  double stacked_y) {
        MarkInk ink = ink_of(mark);
        if (tablature_fret) {
            ink.text = std::get<technical::Fret>(mark.kind).text;
        }
        const double default_y = tablature_fret ? frame.middle.y + kFretBaselineDrop : stacked_y;
        const Point at{mark.position.resolve_x(frame.origin_x, frame.middle.x),
                       mark.position.resolve_y(frame.staff_y, default_y)};
        std::optional<shape::EngravingShape> shape;
        std::optional<scene::PaintGeometry> paint;
        Point origin;
        if (ink.glyph && scene::required_glyph_is_exact(font_, *ink.glyph)) {
            const prepare::PreparedGlyph glyph = cache_.glyph(font_, *ink.glyph);
            const shape::Bounds box = glyph.metrics.bounds();
            origin = {at.x - kGlyphScale * (box.min_x + box.max_x) / 2.0,
                      at.y - kGlyphScale * (box.min_y + box.max_y) / 2.0};
            shape = prepare::placed_glyph_shape(glyph, kGlyphScale, origin);
            paint = scene::Glyph{origin, kGlyphScale, glyph.name};
            // A negative scale flips the glyph about its origin, so the origin has to move to the
            // other side of the box. With a box from 0 to 2 and the point at 10, the plain origin
            // is 9.15 and the mirrored one 10.85, and in both cases the ink fills 9.15 to 10.85.
            if (ink.mirrored_x || ink.mirrored_y) {
                // Mirrored about the centre of its box; its ink stays within the same outline, which the unmirrored
                // glyph's shape gives.
                const Point mirrored{ink.mirrored_x ? at.x + kGlyphScale * (box.min_x + box.max_x) / 2.0 : origin.x,
                                     ink.mirrored_y ? at.y + kGlyphScale * (box.min_y + box.max_y) / 2.0 : origin.y};
                paint = scene::ScaledGlyph{mirrored, ink.mirrored_x ? -kGlyphScale : kGlyphScale,
                                           ink.mirrored_y ? -kGlyphScale : kGlyphScale, glyph.name};
            }
        } else {
            // Text is centred sideways by its advance width; unlike a glyph it is not centred in
            // height, and the point's y is passed on unchanged.
            const double width = font_.shape_text(ink.text, kTextSize).advance_x;
            origin = {at.x - width / 2.0, at.y};
            if (auto text = scene::positioned_text_geometry(font_, ink.text, origin.x, origin.y, kTextSize)) {
                shape = std::move(text->shape);
                paint = std::move(text->paint);
            }
        }
        if (!shape || !paint) {
            return;
        }
        // The mark's index in the note's list is its ordinal, here and for arcs alike, so the
        // marks and arcs of one note do not share a key.
        SourceId key = input.source;
        key.component = ComponentKind::Technical;
        key.ordinal = k;
        const bool manual = authored_position(mark.position);
        auto attachments = shape::share<scene::Attachment>(
            {{origin, scene::AnchorRole::Reference,
              manual ? scene::AnchorSource::Authored : scene::AnchorSource::Automatic}});
        scene::PlacementValues placement{
            .max_vertical_travel = kVerticalTravel, .movement = scene::Movement::VerticalOnly, .authored = manual};
        // On tablature the fret number stands on the note itself, so it is fixed and counted as
        // authored even without a written position. Other marks may move up or down within
        // kVerticalTravel.
        if (tablature_fret) {
            placement = {.movement = scene::Movement::Fixed, .authored = true};
        }
        const auto id =
            builder_.insert_object(ObjectKey::source(key), collision::ObjectClass::Articulation,
                                   measure_owner(onset.measure, frame.segment, onset.part, input.voice, input.staff),
                                   {*shape, *shape}, std::move(attachments), placement);
        if (!id) {
            return;
        }
        const std::vector<std::tuple<scene::PaintLayer, std::optional<scene::Rgba>, scene::PaintGeometry>> items{
            {scene::PaintLayer::Attached, mark.color, std::move(*paint)}};
        builder_.replace_owned_paint_styled(*id, items);
        (void)builder_.push_relationship(scene::RelationshipKind::TechnicalNotehead, *id, frame.notehead);
    }

    // Handles the three phases of an arc. A start is stored, a stop draws the stored arc, and a
    // continue does what a stop does and then opens the next leg from the same note, so a chain
    // through three notes is drawn as two arcs linked to each other.
    void add_arc(const prepare::PreparedOnset& onset, const chords::SimultaneousNoteInput& input,
                 const NoteFrame& frame, const TechnicalMark& mark, std::size_t k, std::uint8_t which,
                 SpannerPhase phase, std::uint8_t number, const std::string& text, const char* letter) {
        // The measure is not part of the key, so an arc can end in a later measure, but only on a
        // note of the same part, staff and voice with the same number.
        const ArcKey key{onset.part, input.staff, input.voice, which, number};
        const bool starts = phase == SpannerPhase::Start;
        // A start leaves from the right of its notehead; a stop or a continue meets the left of
        // its own, each with a small gap.
        const Point point{
            mark.position.resolve_x(frame.origin_x, starts ? frame.box.max_x + kArcGap : frame.box.min_x - kArcGap),
            mark.position.resolve_y(frame.staff_y, frame.middle.y)};
        SourceId identity = input.source;
        identity.component = ComponentKind::Technical;
        identity.ordinal = k;
        // Another start with the same key replaces the arc that was open, which is then not drawn.
        const auto open_here = [&](std::optional<ObjectId> previous) {
            open_[key] = {frame.segment,
                          onset.part,
                          onset.measure,
                          input.staff,
                          input.voice,
                          previous,
                          text.empty() ? std::string(letter) : text,
                          identity,
                          point,
                          frame.notehead,
                          mark.color,
                          mark.placement != stavel_model::notation::Placement::Below,
                          authored_position(mark.position)};
        };
        if (starts) {
            open_here(std::nullopt);
            return;
        }
        const auto found = open_.find(key);
        // A stop or continue with no open arc draws nothing, and such a continue opens nothing
        // either.
        if (found == open_.end()) {
            return;
        }
        // Taken out of the map first, so that a continue can store the next leg under the same
        // key.
        const OpenArc arc = std::move(found->second);
        open_.erase(found);
        // An end that is not more than 0.4 to the right of the start is moved to 0.8 from it, so
        // that the arc has some width and does not run backwards. From a start at 10, an end at
        // 10.3 becomes 10.8, while 10.5 stays.
        const Point end{point.x > arc.start.x + kShortestArc ? point.x : arc.start.x + kMovedArc, point.y};
        const std::optional<ObjectId> last =
            draw(arc, onset.measure, end, frame.notehead, authored_position(mark.position));
        if (phase == SpannerPhase::Continue) {
            open_here(last);
        }
    }

    // Draws one leg in the pieces that the system table cuts it into and returns the last object,
    // for the next leg to link to. Nothing is returned if there are no pieces or an insertion
    // fails; pieces inserted before the failure stay in the scene.
    std::optional<ObjectId> draw(const OpenArc& arc, std::size_t end_measure, Point end, ObjectId end_object,
                                 bool stop_authored) {
        const auto pieces = systems_.pieces(arc.measure, end_measure, arc.start, end);
        if (!pieces) {
            return std::nullopt;
        }
        // The control point sits kArcHeight above or below the midpoint of the ends, and a
        // quadratic curve gets half as far. With both ends at y 2 and the arc above, the control
        // point is at 0.65 and the top of the curve at 1.325.
        const Point control{(arc.start.x + end.x) / 2.0,
                            (arc.start.y + end.y) / 2.0 + (arc.above ? -kArcHeight : kArcHeight)};
        const auto at = [&](double t) {
            const double u = 1.0 - t;
            return Point{u * u * arc.start.x + 2.0 * u * t * control.x + t * t * end.x,
                         u * u * arc.start.y + 2.0 * u * t * control.y + t * t * end.y};
        };
        std::optional<ObjectId> previous = arc.previous;
        for (const lines::SpannerSegment& piece : *pieces) {
            const bool carries_start = lines::carries_start(piece.kind);
            const std::size_t measure = lines::piece_measure(piece, arc.measure, end_measure, systems_);
            lines::GestureLine line;
            // The piece with the start takes the key of the mark itself; the others draw
            // continuation keys, so that the pieces do not ask for the same one.
            line.key = carries_start ? ObjectKey::source(arc.identity) : keys_.next(measure, piece.system, arc.lane);
            line.owner =
                measure_owner(measure, carries_start ? arc.segment : std::nullopt, arc.lane, arc.voice, arc.staff);
            Point from = at(piece.start_fraction);
            for (int j = 1; j <= kArcStrokes; ++j) {
                // The piece's own share of the curve is cut into equal steps of t, and each stroke
                // begins where the last one ended. A piece from 0.6 to 1 ends its first stroke at
                // 0.64.
                const double t = piece.start_fraction +
                                 (static_cast<double>(j) / kArcStrokes) * (piece.end_fraction - piece.start_fraction);
                const Point to = at(t);
                line.strokes.push_back({from, to, kArcThickness});
                from = to;
            }
            if (carries_start) {
                line.label = arc.label;
                line.related.push_back(arc.start_object);
            }
            if (lines::carries_end(piece.kind)) {
                line.related.push_back(end_object);
            }
            line.colour = arc.colour;
            line.authored = arc.authored || stop_authored;
            // Links this piece to the one before it, or the first piece of a leg to the last of
            // the previous leg.
            if (previous) {
                line.anchor = {{scene::RelationshipKind::ArcContinuation, *previous}};
            }
            // Copied because the line is moved into the call below, while the relations need the
            // id which that call returns.
            const std::vector<ObjectId> related = line.related;
            previous = lines::insert_gesture_lines_keyed(builder_, std::move(line), font_);
            if (!previous) {
                return std::nullopt;
            }
            for (const ObjectId note : related) {
                (void)builder_.push_relationship(scene::RelationshipKind::TechnicalNotehead, *previous, note);
            }
        }
        return previous;
    }

    scene::EngravingSceneBuilder& builder_;
    std::span<const LayoutMeasure> measures_;
    std::span<const lanes::LayoutLane> lanes_;
    const metrics::EngravingMetrics& font_;
    lines::SystemTable systems_;
    lines::ContinuationKeys keys_{scene::ContinuationTag::Arc};
    prepare::ShapeCache cache_;
    // An arc still in here when the section ends is not drawn, because drawing happens only on a
    // continue or a stop.
    std::map<ArcKey, OpenArc> open_;
};

}  // namespace

// One section serves all onsets, so that an arc begun in one can be finished in another; it lives
// no longer than this call.
void add_technical_scene(scene::EngravingSceneBuilder& builder, std::span<const prepare::PreparedOnset> onsets,
                         std::span<const LayoutMeasure> measures, std::span<const lanes::LayoutLane> lanes,
                         const metrics::EngravingMetrics& font) {
    TechnicalSection section(builder, measures, lanes, font);
    add_note_onsets(section, onsets, measures);
}

}  // namespace stavel_layout::notation
