/*
 * Draws the tuplets of a score as scene objects, each a label, a bracket or both. Notes and rests
 * are gathered as visits in time order, and each visit first joins the tuplets open in its part
 * and voice, then opens, closes or continues tuplets through its own marks. A closing mark fixes
 * the far end; the span is then moved clear of beam and notes, cut into one piece per system and
 * inserted piece by piece with its relationships. The section keeps open tuplets, marks already
 * read and a key counter between visits, so the visits must come in order, after the notes, stems
 * and beams are in the builder.
 */
#include "stavel/layout/notation/tuplet_scene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "base/invariant.h"
#include "stavel/layout/beams/beam_selections.h"
#include "stavel/layout/lines/spanner_segments.h"
#include "stavel/layout/notation/scene_frame.h"
#include "stavel/layout/notation/tuplet_labels.h"
#include "stavel/layout/placement/onset_x.h"
#include "stavel/layout/prepare/shape_cache.h"
#include "stavel/layout/prepare/stroke_shape.h"
#include "stavel/layout/scene/scene_shapes.h"

namespace stavel_layout::notation {

namespace {

namespace music = stavel_model::music;
using lines::SpanPiece;
using scene::AnchorRole;
using scene::AnchorSource;
using scene::Attachment;
using scene::PaintLayer;
using scene::RelationshipKind;
using stavel_model::notation::LineShape;
using stavel_model::notation::Placement;
using stavel_model::notation::SpannerPhase;
using stavel_model::score::TupletMark;

constexpr double kClearance = 1.25;       // between a bracket and the notes, stems and beam it covers
// Applied once for each tuplet already open on the same side, away from the notes: a second level
// above stands 0.8 higher, a third 1.6.
constexpr double kNestingStep = 0.8;      // a tuplet opened inside another of the same side stands further out
constexpr double kLabelGap = 0.25;        // the width of a gap in a label
constexpr double kBracketGapPad = 0.3;    // between the label and the bracket's line
constexpr double kVerticalTravel = 12.0;  // how far automatic placement may move a bracket
// Two x values this close count as one. It decides whether a span has any width and which bracket
// segments are hooks at a piece's end.
constexpr double kSameX = 1e-9;

// None covers a note without a solved stem and a rest without a recorded direction; read_mark then
// treats it like Up and puts the bracket above.
enum class Stem : std::uint8_t { None, Up, Down };

// A note or rest that may carry tuplet marks.
struct Visit {
    // Left empty for rests and stemless notes, for which read_mark takes the middle of the
    // object's box instead.
    std::optional<double> x;  ///< the stem's x, for a note with a stem of its voice
    SourceId key;             ///< of its scene object
    // Points into the prepared input, which must outlive the visit. collect_visits sets it for
    // notes and rests alike, even when the list is empty, so walk reads it without a null check.
    const std::vector<TupletMark>* marks = nullptr;
    std::size_t part = 0;
    std::size_t measure = 0;
    Ratio onset;
    std::optional<music::NoteTimeModification> modification;
    music::NoteBase type = music::NoteBase::Quarter;
    bool beamed = false;
    Stem stem = Stem::None;
    std::uint8_t staff = 0;
    std::uint8_t voice = 0;
};

// A tuplet whose start has been read but whose end has not. It gathers what later visits add, the
// covered objects and whether one of them is beamed, until a Stop or Continue mark takes it out of
// the map and draws it.
struct OpenTuplet {
    TupletMark start;
    // The last object drawn for this tuplet. A Continue mark hands it on to the next stretch, so
    // that the first piece there can be linked to the piece before it.
    std::optional<ObjectId> previous_piece;
    std::vector<ObjectId> covered;
    SourceId identity;
    std::size_t lane = 0;
    std::size_t start_measure = 0;
    Ratio start_onset;
    Point start_point;
    // How many tuplets of the same part, voice and side were open when this one began; 0 for an
    // outermost one.
    std::size_t nesting = 0;
    bool above = true;
    bool beamed = false;
    music::NoteBase default_type = music::NoteBase::Quarter;
    std::uint8_t staff = 0;
    std::uint8_t voice = 0;
    // With the 2 below, the ratio of a plain triplet, kept when the starting note has no time
    // modification.
    std::uint8_t actual = 3;
    std::uint8_t normal = 2;

    // Adds an object only once. The closing note arrives twice, from walk and again from
    // insert_tuplet, and a second entry would make a second TupletMember relationship for it.
    void cover(ObjectId object) {
        if (std::ranges::find(covered, object) == covered.end()) {
            covered.push_back(object);
        }
    }
};

// Tests whether an offset is present, not its size: an explicit offset of 0 still marks the
// bracket as placed by the score.
bool authored(const TupletMark& mark) {
    const auto& p = mark.position;
    return p.default_x || p.default_y || p.relative_x || p.relative_y;
}

// Lists every note and rest in a known measure, with or without tuplet marks, because unmarked
// ones in the middle of a tuplet must be covered too and may show that it is beamed.
std::vector<Visit> collect_visits(const PrimarySceneInput& input) {
    std::vector<Visit> visits;
    for (const prepare::PreparedOnset& onset : input.prepared.onsets) {
        if (!onset.inputs || onset.measure >= input.measures.size()) {
            continue;
        }
        const double onset_x = placed::onset_x(input.measures[onset.measure], onset.position) + onset.x_offset;
        for (const chords::SimultaneousNoteInput& note : *onset.inputs) {
            Visit visit;
            if (onset.solved && onset.solved->stems) {
                // Stems are solved per voice, so two voices at one onset get their own x and
                // direction. A voice without a solved stem leaves both at their defaults.
                const auto stem = std::ranges::find(*onset.solved->stems, note.voice, &chords::ResolvedStem::voice);
                if (stem != onset.solved->stems->end()) {
                    visit.x = onset_x + stem->end.x;
                    visit.stem = stem->direction == chords::StemDirection::Down ? Stem::Down : Stem::Up;
                }
            }
            visit.key = note.source;
            visit.marks = &note.note.tuplets;
            visit.part = onset.part;
            visit.measure = onset.measure;
            visit.onset = onset.position;
            visit.modification = note.note.written.time_modification;
            visit.type = note.note.written.base;
            visit.beamed = !note.note.beams.empty();
            visit.staff = note.staff;
            visit.voice = note.voice;
            visits.push_back(visit);
        }
    }
    // Rests have no stem of their own, but may have a direction recorded for their place and
    // voice; taking it over puts a tuplet that starts on a rest on the side that direction calls
    // for.
    for (const prepare::PreparedRestTupletInput& rest : input.prepared.rest_tuplet_inputs) {
        if (rest.measure >= input.measures.size()) {
            continue;
        }
        Visit visit;
        visit.key = rest.source;
        visit.marks = &rest.tuplets;
        visit.part = rest.part;
        visit.measure = rest.measure;
        visit.onset = rest.position;
        visit.modification = rest.written.time_modification;
        visit.type = rest.written.base;
        visit.beamed = rest.beamed;
        const auto recorded = input.prepared.stem_directions.find(
            {rest.part, rest.measure, rest.staff, rest.voice, rest.position, false});
        if (recorded != input.prepared.stem_directions.end()) {
            visit.stem = recorded->second == chords::StemDirection::Down ? Stem::Down : Stem::Up;
        }
        visit.staff = rest.staff;
        visit.voice = rest.voice;
        visits.push_back(visit);
    }
    // Rests were appended after all the notes, so without this sort a rest in the middle of a
    // triplet would be visited after the closing note and never be covered. Event and member
    // settle ties at one onset, and the stable sort keeps the gathered order for what still ties.
    std::ranges::stable_sort(visits, [](const Visit& a, const Visit& b) {
        return std::tie(a.part, a.measure, a.onset, a.key.event, a.key.member) <
               std::tie(b.part, b.measure, b.onset, b.key.event, b.key.member);
    });
    return visits;
}

// The first Reference anchor of an object, from which an explicit horizontal position is measured;
// none if it has no such anchor, and read_mark then measures from the left edge of the box.
std::optional<Point> reference_point(const scene::PlacedObject& object) {
    if (object.attachments) {
        for (const Attachment& attachment : *object.attachments) {
            if (attachment.role == AnchorRole::Reference) {
                return attachment.point;
            }
        }
    }
    return std::nullopt;
}

// Holds the state of one pass over the score. It keeps references to the builder and the input, so
// both must outlive it.
class TupletSection {
  public:
    TupletSection(scene::EngravingSceneBuilder& builder, const PrimarySceneInput& input)
        : builder_(builder),
          input_(input),
          systems_(system_ranges(input.measures)),
          bounds_(lines::system_bounds(input.measures)) {
        // Beams are indexed once, here, by lane and voice. One inserted into the builder later
        // would not be found by beam_under, and its tuplets would not be raised clear of it.
        for (const scene::PlacedObject& object : builder.objects()) {
            if (object.object_class == ObjectClass::Beam && object.owner.voice) {
                beams_[{object.owner.lane, *object.owner.voice}].push_back(object.id);
            }
        }
    }

    void run() {
        for (const Visit& visit : collect_visits(input_)) {
            walk(visit);
        }
    }

  private:
    using OpenKey = std::tuple<std::size_t, std::uint8_t, std::uint8_t>;

    // Covers the visit's object before reading its marks. The order matters: the note with the
    // Stop mark joins the tuplet while it is still open, and a tuplet that starts here is not yet
    // in the map, so start adds its first note itself.
    void walk(const Visit& visit) {
        const auto object = builder_.object_id(ObjectKey::source(visit.key));
        // Keys sort by part, voice and number, so starting at number 0 and stopping when part or
        // voice changes walks exactly the open tuplets of this voice.
        for (auto it = open_.lower_bound({visit.part, visit.voice, 0});
             it != open_.end() && std::get<0>(it->first) == visit.part && std::get<1>(it->first) == visit.voice; ++it) {
            it->second.beamed = it->second.beamed || visit.beamed;
            if (object) {
                it->second.cover(*object);
            }
        }
        for (std::size_t k = 0; k < visit.marks->size(); ++k) {
            const TupletMark& mark = (*visit.marks)[k];
            // Notes of a chord share an event, so when three of them carry the same Start mark
            // only the first visited opens the tuplet. Otherwise each later one would count the
            // tuplet already open as an outer level, then replace it.
            if (!seen_.emplace(visit.part, visit.measure, visit.key.event, visit.voice, mark.number, mark.phase)
                     .second) {
                continue;
            }
            read_mark(visit, object, mark, k);
        }
    }

    // Turns a mark into an end point of the bracket, then acts on its phase. A Stop or Continue
    // with no open tuplet of its number does nothing.
    void read_mark(const Visit& visit, std::optional<ObjectId> object, const TupletMark& mark, std::size_t k) {
        shape::Bounds box;
        if (object) {
            box = builder_.objects()[*object].shapes.shape.bounds();
        } else {
            // A note or rest without a scene object still needs a place, so it gets a box one
            // space square at its onset's x.
            const double x = placed::onset_x(input_.measures[visit.measure], visit.onset);
            box = {x, 0.0, x + 1.0, 1.0};
        }
        const OpenKey key{visit.part, visit.voice, mark.number};
        const auto open = open_.find(key);
        // An explicit placement wins; otherwise the bracket goes to the stem side, and above when
        // there is no stem. Only the start decides this: later marks take the side of the open
        // tuplet, so that both ends lie on the same side.
        bool above = mark.placement ? *mark.placement == Placement::Above : visit.stem != Stem::Down;
        if (mark.phase != SpannerPhase::Start && open != open_.end()) {
            above = open->second.above;
        }
        const double top = staff_top(input_.lanes, visit.part, visit.staff);
        // A bracket below stays clear of the staff's own bottom line, not of where a five-line staff's would be.
        const double bottom = top + staff_height(input_.lanes, visit.part, visit.staff, visit.measure);
        // Smaller y is higher. The end clears both the note and the staff: with the staff top at 0
        // and a note reaching up to -2, it lies at -3.25, while for a note inside the staff it
        // lies at -1.25.
        Point point{visit.x.value_or((box.min_x + box.max_x) / 2.0),
                    above ? std::min(box.min_y, top) - kClearance : std::max(box.max_y, bottom) + kClearance};
        const auto& position = mark.position;
        // An explicit default replaces the computed coordinate, x from the note and y from the
        // staff's top. The relative offsets are added afterwards, so they shift either the default
        // or the automatic place.
        if (position.default_x) {
            const auto reference = object ? reference_point(builder_.objects()[*object]) : std::nullopt;
            point.x = (reference ? reference->x : box.min_x) + *position.default_x;
        }
        if (position.default_y) {
            point.y = top + *position.default_y;
        }
        point.x += position.relative_x.value_or(0.0);
        point.y += position.relative_y.value_or(0.0);
        switch (mark.phase) {
            case SpannerPhase::Start:
                start(visit, object, mark, k, point, above);
                break;
            case SpannerPhase::Stop:
                if (auto closed = open_.extract(key)) {
                    OpenTuplet& tuplet = closed.mapped();
                    // Compares part, measure, event and member, but not the component, which names
                    // the mark and not the note.
                    const bool same_note =
                        tuplet.start_measure == visit.measure && tuplet.identity.part == visit.key.part &&
                        tuplet.identity.measure == visit.key.measure && tuplet.identity.event == visit.key.event &&
                        tuplet.identity.member == visit.key.member;
                    // A tuplet of a single note starts and ends at the same stem, and
                    // insert_tuplet drops a span without width. Stretching it over the note's box,
                    // say from 10.0 to 11.2, keeps it. Explicit x offsets are left as given.
                    if (same_note && !tuplet.start.position.default_x && !tuplet.start.position.relative_x &&
                        !position.default_x && !position.relative_x && point.x <= tuplet.start_point.x + kSameX) {
                        tuplet.start_point.x = box.min_x;
                        point.x = box.max_x;
                    }
                    (void)insert_tuplet(std::move(tuplet), mark, object, visit.measure, point);
                }
                break;
            case SpannerPhase::Continue:
                // Draws what has been covered so far and opens a new stretch at the same point and
                // on the same side. The old entry must leave the map first, or start would count
                // it as an outer tuplet and nest the new stretch one step further out.
                if (auto closed = open_.extract(key)) {
                    const bool side = closed.mapped().above;
                    const auto previous = insert_tuplet(std::move(closed.mapped()), mark, object, visit.measure, point);
                    start(visit, object, mark, k, point, side);
                    open_.at(key).previous_piece = previous;
                }
                break;
        }
    }

    // Opens a tuplet at this visit. One still open under the same part, voice and number is
    // replaced and not drawn.
    void start(const Visit& visit, std::optional<ObjectId> object, const TupletMark& mark, std::size_t k, Point point,
               bool above) {
        OpenTuplet tuplet;
        // Counts only tuplets on the same side: one above does not push out one below.
        for (auto it = open_.lower_bound({visit.part, visit.voice, 0});
             it != open_.end() && std::get<0>(it->first) == visit.part && std::get<1>(it->first) == visit.voice; ++it) {
            tuplet.nesting += it->second.above == above ? 1 : 0;
        }
        tuplet.start = mark;
        if (object) {
            tuplet.covered.push_back(*object);
        }
        // The index of the mark keeps the identities apart when one note starts several tuplets.
        tuplet.identity = with_component(visit.key, ComponentKind::Tuplet, k);
        tuplet.lane = visit.part;
        tuplet.start_measure = visit.measure;
        tuplet.start_onset = visit.onset;
        tuplet.start_point = point;
        tuplet.above = above;
        tuplet.beamed = visit.beamed;
        tuplet.default_type = visit.type;
        tuplet.staff = visit.staff;
        tuplet.voice = visit.voice;
        if (visit.modification) {
            tuplet.actual = visit.modification->actual_notes;
            tuplet.normal = visit.modification->normal_notes;
        }
        open_.insert_or_assign({visit.part, visit.voice, mark.number}, std::move(tuplet));
    }

    // The beam the bracket sits on: the first of its lane and voice that spans it.
    std::optional<ObjectId> beam_under(const OpenTuplet& tuplet, double sx, double ex) const {
        const auto found = beams_.find({saturated_u32(tuplet.lane), tuplet.voice});
        if (found == beams_.end()) {
            return std::nullopt;
        }
        // The box must hold both ends: a beam from 10 to 20 serves a tuplet from 12 to 18, but not
        // one from 12 to 21, which then clears only its notes.
        for (const ObjectId id : found->second) {
            const auto& box = builder_.objects()[id].shapes.shape.bounds();
            if (box.min_x <= sx && box.max_x >= ex) {
                return id;
            }
        }
        return std::nullopt;
    }

    // Places and draws one stretch and gives its last piece, for a Continue mark to link from. The
    // tuplet is taken by value because its covered list and previous piece change on the way.
    std::optional<ObjectId> insert_tuplet(OpenTuplet tuplet, const TupletMark& closing,
                                          std::optional<ObjectId> closing_object, std::size_t end_measure, Point end) {
        Point s = tuplet.start_point;
        Point e = end;
        // A span without width draws nothing. The check also protects clear_covered, which divides
        // by the distance between the ends.
        if (e.x <= s.x + kSameX) {
            return std::nullopt;
        }
        if (closing_object) {
            tuplet.cover(*closing_object);
        }
        const double o = (tuplet.above ? -1.0 : 1.0) * kNestingStep * static_cast<double>(tuplet.nesting);
        s.y += o;
        e.y += o;
        // The beam comes first, as it can move each end by a different amount and so set the
        // slope. The notes then shift the sloped bracket as a whole.
        const auto beam = clear_beam(tuplet, o, s, e);
        clear_covered(tuplet, s, e);
        const TupletLabel label = tuplet_label(tuplet);
        // The start's choice of bracket wins over the closing mark's. If neither gives one, the
        // bracket is drawn unless a covered note or rest is beamed. The curve follows the start
        // alone, while offsets on either mark make the tuplet authored.
        const TupletLook look{tuplet.start.bracket.value_or(closing.bracket.value_or(!tuplet.beamed)),
                              tuplet.start.line_shape == LineShape::Curved, authored(tuplet.start) || authored(closing),
                              input_.metrics.engraving_defaults().tuplet_bracket_thickness};
        const auto pieces =
            lines::line_spanner_segments(tuplet.start_measure, end_measure, input_.measures, bounds_, s, e);
        if (!pieces) {
            return std::nullopt;
        }
        for (const lines::SpannerSegment& piece : *pieces) {
            insert_piece(tuplet, piece, end_measure, label, look, beam);
        }
        return tuplet.previous_piece;
    }

    /// Raises (or lowers) both ends clear of the beam the tuplet stands on, if any; gives that beam.
    std::optional<ObjectId> clear_beam(const OpenTuplet& tuplet, double nesting_offset, Point& s, Point& e) const {
        const auto beam = beam_under(tuplet, s.x, e.x);
        if (!beam) {
            return beam;
        }
        const double o = nesting_offset;
        const auto& box = builder_.objects()[*beam].shapes.shape.bounds();
        // A sloped beam is measured at each end, so the bracket runs along it. With the beam's top
        // at -3 and -2, the ends rise to at least -4.25 and -3.25. The nesting offset is added
        // again, as these heights start from the beam and not from the ends already moved out.
        const auto at_start = beams::beam_vertical_extent_at(builder_, *beam, s.x);
        const auto at_end = beams::beam_vertical_extent_at(builder_, *beam, e.x);
        if (tuplet.above) {
            s.y = std::min(s.y, (at_start ? at_start->first : box.min_y) - kClearance + o);
            e.y = std::min(e.y, (at_end ? at_end->first : box.min_y) - kClearance + o);
        } else {
            s.y = std::max(s.y, (at_start ? at_start->second : box.max_y) + kClearance + o);
            e.y = std::max(e.y, (at_end ? at_end->second : box.max_y) + kClearance + o);
        }
        return beam;
    }

    struct LabelGlyph {
        prepare::PreparedGlyph glyph;
        double scale = 1.0;

        [[nodiscard]] shape::Bounds box() const {
            const shape::Bounds b = glyph.metrics.bounds();
            return {b.min_x * scale, b.min_y * scale, b.max_x * scale, b.max_y * scale};
        }
        // The larger of advance and drawn width, so that a glyph whose ink is wider than its
        // advance does not run into the next. At scale 0.6, an advance of 1.2 and ink of 1.5 give
        // 0.9.
        [[nodiscard]] double width() const {
            const shape::Bounds b = box();
            return std::max(glyph.metrics.advance_width * scale, b.max_x - b.min_x);
        }
    };

    struct TupletLabel {
        std::vector<std::optional<LabelGlyph>> glyphs;  ///< none for a gap
        double width = 0.0;
        double half_height = 0.0;  ///< each glyph is centred on the label's middle
    };

    // Measures the label before anything is placed, since label_room needs its full width and half
    // height. A label that shows neither number nor note value has no glyphs and width 0.
    TupletLabel tuplet_label(const OpenTuplet& tuplet) {
        TupletLabel label;
        const auto components = label_components(tuplet.start, tuplet.actual, tuplet.normal, tuplet.default_type);
        for (const TupletLabelComponent& component : components) {
            if (component.is_gap()) {
                label.glyphs.emplace_back();
                label.width += kLabelGap;
            } else {
                const LabelGlyph glyph{cache_.glyph(input_.metrics, *component.glyph), component.scale};
                label.width += glyph.width();
                label.half_height = std::max(label.half_height, (glyph.box().max_y - glyph.box().min_y) / 2.0);
                label.glyphs.emplace_back(glyph);
            }
        }
        return label;
    }

    struct TupletLook {
        bool bracket = false;
        bool curved = false;
        bool authored = false;
        double thickness = 0.0;
    };

    // Shapes for the extent and paint for the drawing, filled in pairs so that what is drawn and
    // what takes up room stay the same.
    struct PieceInk {
        std::vector<shape::EngravingShape> shapes;
        scene::LayeredPaint paint;
    };

    /// The label centred on the piece's middle.
    static void add_label_ink(const TupletLabel& label, Point m, PieceInk& ink) {
        // Advances by the same widths that tuplet_label summed, so the glyphs end exactly half a
        // width right of the middle.
        double cursor = m.x - label.width / 2.0;
        for (const auto& glyph : label.glyphs) {
            if (!glyph) {
                cursor += kLabelGap;
                continue;
            }
            const shape::Bounds box = glyph->box();
            // Puts the left edge of the ink at the cursor and its vertical middle on m. A glyph
            // reaching from -1.5 to 0.1 about its origin is set 0.7 below m and so spans 0.8
            // either way.
            const Point at{cursor - box.min_x, m.y - (box.min_y + box.max_y) / 2.0};
            auto shape = prepare::placed_glyph_shape(glyph->glyph, glyph->scale, at);
            base::invariant(shape.has_value(), "prepared glyph shape");
            ink.shapes.push_back(std::move(*shape));
            ink.paint.emplace_back(PaintLayer::Text, scene::Glyph{at, glyph->scale, glyph->glyph.name});
            cursor += glyph->width();
        }
    }

    /// The label's middle and the width the bracket leaves open for it. A label that would reach the bracket's
    /// ends, where its hooks would stand under it, stands beyond the bracket's middle instead, away from the notes,
    /// over an unbroken bracket.
    struct LabelRoom {
        Point middle;
        // Zero asks add_bracket_ink for a line without a break.
        double gap_width = 0.0;
    };

    static LabelRoom label_room(const OpenTuplet& tuplet, const lines::SpannerSegment& piece, Point m,
                                const TupletLabel& label, const TupletLook& look) {
        if (!look.bracket || label.width <= 0.0) {
            return {m, label.width};
        }
        // A label 1.0 wide reaches 0.8 to each side, so it fits only inside a piece longer than
        // 1.6.
        const double reach = label.width / 2.0 + kBracketGapPad;
        if (m.x - reach > piece.start.x && m.x + reach < piece.end.x) {
            return {m, label.width};
        }
        // Sums what lies between the bracket's middle and the label's: the bow if curved, half the
        // stroke, the pad and half the label. A stroke of 0.16 and a half height of 0.8 give 1.18,
        // or 1.53 when curved.
        const double beyond =
            (look.curved ? kCurvedBracketBow : 0.0) + look.thickness / 2.0 + kBracketGapPad + label.half_height;
        return {{m.x, m.y + (tuplet.above ? -beyond : beyond)}, 0.0};
    }

    /// The bracket, open around the label's width, with a hook only at an end the piece carries.
    static void add_bracket_ink(const OpenTuplet& tuplet, const lines::SpannerSegment& piece, Point m,
                                double label_width, const TupletLook& look, PieceInk& ink) {
        // Without a label the pad goes too, so both edges of the gap fall on the middle and the
        // two halves of the line meet there.
        const double pad = label_width > 0.0 ? kBracketGapPad : 0.0;
        const double gap_start = m.x - label_width / 2.0 - pad;
        const double gap_end = m.x + label_width / 2.0 + pad;
        const auto segments = look.curved
                                  ? interrupted_curved_bracket(tuplet.above, piece.start.x, piece.start.y, piece.end.x,
                                                               piece.end.y, gap_start, gap_end, look.thickness)
                                  : interrupted_bracket(tuplet.above, piece.start.x, piece.start.y, piece.end.x,
                                                        piece.end.y, gap_start, gap_end, look.thickness);
        for (const scene::LineSegment& segment : segments) {
            // Hooks are recognised by standing upright at an end of the piece. Where the tuplet
            // runs on across a system break the hook is left out, so the line stays open at that
            // side.
            const bool vertical = std::abs(segment.from.x - segment.to.x) <= kSameX;
            if (vertical && !lines::carries_start(piece.kind) && std::abs(segment.from.x - piece.start.x) <= kSameX) {
                continue;
            }
            if (vertical && !lines::carries_end(piece.kind) && std::abs(segment.from.x - piece.end.x) <= kSameX) {
                continue;
            }
            const double length = std::hypot(segment.to.x - segment.from.x, segment.to.y - segment.from.y);
            // Drops strokes of no or unusable length before a shape is made from them.
            if (!std::isfinite(length) || !(length > std::numeric_limits<double>::epsilon())) {
                continue;
            }
            if (auto shape = prepare::stroke_shape(segment.from, segment.to, look.thickness)) {
                ink.shapes.push_back(std::move(*shape));
                ink.paint.emplace_back(PaintLayer::Rule, segment);
            }
        }
    }

    /// The first piece carries the label and the tuplet's own key; later ones are keyed as its continuations.
    void insert_piece(OpenTuplet& tuplet, const lines::SpannerSegment& piece, std::size_t end_measure,
                      const TupletLabel& label, const TupletLook& look, std::optional<ObjectId> beam) {
        // Says whether this piece holds the start of the stretch, not whether it is the tuplet's
        // first object: a stretch opened by a Continue mark has such a piece too, with its own
        // label and key.
        const bool first = lines::carries_start(piece.kind);
        // The owner must be a measure on the piece's own system: the start's, the end's, or, for a
        // system the tuplet only passes through, the first one there.
        const std::size_t owner_measure = first                             ? tuplet.start_measure
                                          : piece.kind == SpanPiece::Middle ? systems_.at(piece.system).first
                                                                            : end_measure;
        const Point m{(piece.start.x + piece.end.x) / 2.0, (piece.start.y + piece.end.y) / 2.0};
        PieceInk ink;
        const LabelRoom room = first ? label_room(tuplet, piece, m, label, look) : LabelRoom{m, 0.0};
        if (first) {
            add_label_ink(label, room.middle, ink);
        }
        if (look.bracket) {
            add_bracket_ink(tuplet, piece, m, room.gap_width, look, ink);
        }
        auto shape = shape::EngravingShape::combined(ink.shapes);
        // With no shape there is no object, and previous_piece stays as it was, so the next piece
        // links past this one.
        if (!shape) {
            return;
        }
        ObjectKey key = ObjectKey::source(tuplet.identity);
        if (!first) {
            // The counter is shared by the whole section, which keeps continuation keys apart when
            // several tuplets cross the same break. It stops at its largest value instead of
            // wrapping.
            key = ObjectKey::synthetic({saturated_u32(owner_measure), saturated_u32(piece.system),
                                        saturated_u32(tuplet.lane),
                                        scene::continuation_index(scene::ContinuationTag::Tuplet, counter_),
                                        scene::SyntheticKind::Continuation});
            if (counter_ < std::numeric_limits<std::uint32_t>::max()) {
                ++counter_;
            }
        }
        const auto segment = first ? segment_index(input_.measures[owner_measure], tuplet.start_onset) : std::nullopt;
        // Later placement may move the piece up or down but not sideways, as its ends belong to
        // their notes.
        scene::PlacementValues placement;
        placement.max_vertical_travel = kVerticalTravel;
        placement.movement = scene::Movement::VerticalOnly;
        placement.authored = look.authored;
        const auto id = builder_.insert_object(
            key, ObjectClass::Tuplet, measure_owner(owner_measure, segment, tuplet.lane, tuplet.voice, tuplet.staff),
            same_shapes(*shape),
            shape::share(std::vector<Attachment>{
                {m, AnchorRole::Placement, look.authored ? AnchorSource::Authored : AnchorSource::Automatic}}),
            placement);
        if (!id) {
            return;
        }
        builder_.replace_owned_paint(*id, ink.paint);
        // Each piece is related to the full covered list, including notes on other systems, while
        // the beam is related only to the piece that holds the start.
        for (const ObjectId covered : tuplet.covered) {
            relate(builder_, RelationshipKind::TupletMember, *id, covered);
        }
        if (first && beam) {
            relate(builder_, RelationshipKind::TupletBeam, *id, *beam);
        }
        if (tuplet.previous_piece) {
            relate(builder_, RelationshipKind::TupletContinuation, *tuplet.previous_piece, *id);
        }
        tuplet.previous_piece = id;
    }

    // Moves the bracket as a whole, keeping its slope, until it clears every covered note with its stem.
    void clear_covered(const OpenTuplet& tuplet, Point& s, Point& e) const {
        // Begins at zero and only grows away from the notes, so a bracket already clear stays
        // where it is.
        double shift = 0.0;
        for (const ObjectId covered : tuplet.covered) {
            if (covered >= builder_.objects().size()) {
                continue;
            }
            const scene::PlacedObject& object = builder_.objects()[covered];
            shape::Bounds box = object.shapes.shape.bounds();
            if (const SourceId* source = object.key.source_id()) {
                // The stem is an object of its own, found through the note's source. Joining its
                // box keeps the bracket clear of the stem's tip and not just the notehead.
                if (const auto stem = builder_.first_object_for_source(*source, ObjectClass::Stem)) {
                    const auto& stem_box = builder_.objects()[*stem].shapes.shape.bounds();
                    box = {std::min(box.min_x, stem_box.min_x), std::min(box.min_y, stem_box.min_y),
                           std::max(box.max_x, stem_box.max_x), std::max(box.max_y, stem_box.max_y)};
                }
            }
            // The bracket's height is taken at the middle of the object, held between the ends so
            // that the slope is not carried beyond them. For a level bracket above at -2 and a
            // stem tip at -3.5, the shift is -2.75 and the bracket ends at -4.75.
            const double c = std::clamp((box.min_x + box.max_x) / 2.0, s.x, e.x);
            const double yc = s.y + (c - s.x) * (e.y - s.y) / (e.x - s.x);
            shift = tuplet.above ? std::min(shift, box.min_y - kClearance - yc)
                                 : std::max(shift, box.max_y + kClearance - yc);
        }
        s.y += shift;
        e.y += shift;
    }

    scene::EngravingSceneBuilder& builder_;
    const PrimarySceneInput& input_;
    std::vector<SystemRange> systems_;
    std::vector<lines::SpannerSystemBounds> bounds_;
    std::map<std::pair<std::uint32_t, std::uint8_t>, std::vector<ObjectId>> beams_;
    // Keyed by part, voice and number, so voices may use the same numbers independently. An entry
    // that has no closing mark by the end of the run is not drawn.
    std::map<OpenKey, OpenTuplet> open_;
    std::set<std::tuple<std::size_t, std::size_t, std::uint32_t, std::uint8_t, std::uint8_t, SpannerPhase>> seen_;
    prepare::ShapeCache cache_;
    std::uint64_t counter_ = 0;
};

}  // namespace

// Call it once the notes, rests, stems and beams are in the builder: they are looked up there by
// source or class, and those absent are not cleared or related.
void add_tuplet_scene(scene::EngravingSceneBuilder& builder, const PrimarySceneInput& input) {
    TupletSection(builder, input).run();
}

}  // namespace stavel_layout::notation
