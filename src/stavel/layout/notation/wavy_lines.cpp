/*
 * Turns wavy-line ornament marks into rows of repeated glyphs, cut into one object per system
 * piece. Onsets are fed in one by one: a start mark opens a line, a stop mark draws and closes it,
 * and a continue mark does both, so the next stretch begins where the last ended. While a line
 * without a given height is open, each onset of its lane widens the ink it has to clear; when it
 * is drawn, it is also pushed outward past lines already drawn on its side of the staff. Notes,
 * stems and trill signs must be in the builder first, because lines are placed and linked by
 * looking them up. Onsets need to arrive in time order.
 */
#include "stavel/layout/notation/wavy_lines.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "stavel/layout/lines/line_pieces.h"
#include "stavel/layout/notation/scene_frame.h"
#include "stavel/layout/prepare/shape_cache.h"
#include "stavel/layout/scene/scene_shapes.h"

namespace stavel_layout::notation {
namespace {

using collision::ObjectId;
using scene::AnchorRole;
using scene::AnchorSource;
using scene::ObjectKey;
using shape::Point;
using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceId;
using stavel_model::notation::OrnamentMark;
using stavel_model::notation::SpannerPhase;
namespace ornament = stavel_model::notation::ornament;

// Smallest width that counts, for a line, for the room left for another copy, and for the overlap
// of two lines; ends that merely touch do not overlap.
constexpr double kRightOfStart = 1e-9;
constexpr double kCopyStepFactor = 0.8;
// Applied to the glyph's width before the factor, so the step itself is never below 0.8 * 0.2 =
// 0.16 and the copy loop always advances.
constexpr double kSmallestCopyStep = 0.2;
constexpr double kVerticalTravel = 12.0;
/// Lines of one staff side that a new line is stacked against; older ones lie far to its left.
constexpr std::size_t kStackedLinesKept = 16;

/// The ornaments of one chord at one onset: its notes, and every mark they carry in the order written.
struct OrnamentStack {
    // Only notes that carry at least one ornament are listed, each once.
    std::vector<SourceId> owners;
    struct Entry {
        SourceId note;
        // Index in the note's own ornament list; it becomes the ordinal of the mark's source
        // identity, so skipped duplicates must not renumber it.
        std::uint64_t position = 0;
        // Points into the onset's input, so a stack must not outlive the onset it was built from.
        const OrnamentMark* mark = nullptr;
    };
    std::vector<Entry> entries;
};

// What is known of a line between the mark that opens it and the next mark with its key. It is
// filled by position in two places in `add_mark`, so a change in the order of the fields must be
// made there too.
struct OpenWavyLine {
    std::optional<std::uint32_t> segment;
    // The object the first piece is linked to: the trill sign the line continues, or the last
    // piece of the stretch before a continue mark.
    std::optional<ObjectId> previous;
    std::vector<ObjectId> owners;
    // The opening mark's own identity, which keys the piece that carries the line's start.
    SourceId identity;
    std::string glyph;
    std::size_t lane = 0;
    std::size_t measure = 0;
    Point start;
    bool authored = false;
    std::uint8_t staff = 0;
    std::uint8_t voice = 0;
    bool below = false;
    /// The line finds its own height (no trill sign and no authored height gives it one), so it stands beyond the
    /// ink of the notes it spans and of the lines already drawn on its side.
    bool finds_height = false;
    /// The outermost ink on the line's side of the notes it spans so far: the lowest bottom below the staff, the
    /// highest top above it.
    std::optional<double> ink_edge;
};

/// A drawn piece of a wavy line, which later lines on the same side of the staff stand clear of.
struct StackedPiece {
    // Pieces are compared only within one system, since x ranges on different systems do not
    // compete for room.
    std::size_t system = 0;
    double left = 0.0;
    double right = 0.0;
    double top = 0.0;
    double bottom = 0.0;
};

using SideKey = std::tuple<std::size_t, std::uint8_t, bool>;  // lane, staff, below

using LineKey = std::tuple<std::size_t, std::uint8_t, std::uint8_t, std::uint8_t>;  // lane, staff, voice, number

/// The ink of a chord from left to right, and where its time ends.
struct ChordSpan {
    double left = 0.0;
    double right = 0.0;
    double time_end = 0.0;
};

/// A chord-wide mark written on every note of a chord counts once.
bool same_chord_wide_mark(const OrnamentMark& a, const OrnamentMark& b) {
    return a.kind == b.kind && a.placement == b.placement && a.position == b.position;
}

// Holds the open lines and the drawn pieces across onsets, so one instance has to see all onsets
// of the scene. A line still open when it goes away is not drawn.
class WavyLineSection {
  public:
    WavyLineSection(scene::EngravingSceneBuilder& builder, std::span<const LayoutMeasure> measures,
                    std::span<const lanes::LayoutLane> lanes, const metrics::EngravingMetrics& font)
        : builder_(builder), measures_(measures), lanes_(lanes), font_(font), systems_(measures) {}

    void add_onset(const prepare::PreparedOnset& onset) {
        // Runs before the marks of this onset, so a line that stops here has the stopping chord's
        // ink counted too. Lines opened here take their first ink in `add_mark`.
        for (auto& [key, line] : open_) {
            if (line.finds_height && line.lane == onset.part) {
                line.ink_edge = outer_ink(onset, line.staff, line.below, line.ink_edge);
            }
        }
        std::map<std::pair<std::uint8_t, std::uint32_t>, OrnamentStack> stacks;
        for (const auto& input : *onset.inputs) {
            const auto& ornaments = input.note.ornaments;
            if (ornaments.empty()) {
                continue;
            }
            // Notes are grouped by voice and event, so two voices sounding at the same onset keep
            // separate stacks.
            OrnamentStack& stack = stacks[{input.voice, input.source.event}];
            if (std::ranges::find(stack.owners, input.source) == stack.owners.end()) {
                stack.owners.push_back(input.source);
            }
            for (std::size_t k = 0; k < ornaments.size(); ++k) {
                const OrnamentMark& mark = ornaments[k];
                // Without this, a chord-wide start copied onto three notes would open the same
                // line three times, and a continue mark would close and reopen it each time.
                if (mark.in_chord && std::ranges::any_of(stack.entries, [&](const OrnamentStack::Entry& e) {
                        return e.mark->in_chord && same_chord_wide_mark(*e.mark, mark);
                    })) {
                    continue;
                }
                stack.entries.push_back({input.source, k, &mark});
            }
        }
        for (auto& [key, stack] : stacks) {
            add_stack(onset, key.first, stack);
        }
    }

  private:
    void add_stack(const prepare::PreparedOnset& onset, std::uint8_t voice, OrnamentStack& stack) {
        // Marks are handled by note member and then as written, whatever order the inputs came in.
        std::ranges::stable_sort(stack.entries, [](const OrnamentStack::Entry& a, const OrnamentStack::Entry& b) {
            return std::tie(a.note.member, a.position) < std::tie(b.note.member, b.position);
        });
        std::vector<ObjectId> chord;
        double left = 0.0;
        double right = 0.0;
        for (const SourceId& owner : stack.owners) {
            const auto id = builder_.object_id(ObjectKey::source(owner));
            if (!id) {
                continue;
            }
            const shape::Bounds& box = builder_.objects()[*id].shapes.shape.bounds();
            // The first box sets the range outright; merging it with the initial zeros would
            // stretch the chord to x 0.
            left = chord.empty() ? box.min_x : std::fmin(left, box.min_x);
            right = chord.empty() ? box.max_x : std::fmax(right, box.max_x);
            chord.push_back(*id);
        }
        // With no drawn note there is nothing to place or link a line to, so the chord's marks are
        // passed over.
        if (chord.empty()) {
            return;
        }
        const ChordSpan span{left, right, end_of_time(onset, right)};
        for (const OrnamentStack::Entry& entry : stack.entries) {
            // Other ornaments stay in the stack only so that `trill_sign` can find a trill on the
            // same note.
            const auto* wavy = std::get_if<ornament::WavyLine>(&entry.mark->kind);
            if (wavy) {
                add_mark(onset, voice, entry, *wavy, chord, span, stack);
            }
        }
    }

    /// Where the time of a chord ends: just before the next note's column in its measure, or before the barline,
    /// and never left of the chord's own ink.
    double end_of_time(const prepare::PreparedOnset& onset, double chord_right) const {
        const LayoutMeasure& measure = measures_[onset.measure];
        // Takes the first segment strictly after the onset, of whichever voice; segments must be
        // sorted by time. In a measure at x 20 with that segment at 6, the time ends at 26 less
        // the gap. After the last segment the measure's right edge serves.
        const auto next = std::ranges::upper_bound(measure.segments, onset.position, {}, &Segment::time);
        const double next_x = next != measure.segments.end() ? measure.x + next->x : measure.x + measure.width;
        return std::fmax(chord_right, next_x - kWavyLineBeforeNextNote);
    }

    /// The outermost ink on one side of the onset's notes on one staff, their heads and stems, beyond `edge`.
    std::optional<double> outer_ink(const prepare::PreparedOnset& onset, std::uint8_t staff, bool below,
                                    std::optional<double> edge) const {
        const auto reach = [&](std::optional<ObjectId> id) {
            if (!id) {
                return;
            }
            const shape::Bounds& box = builder_.objects()[*id].shapes.shape.bounds();
            // y grows downward, so the outermost ink below the staff is the largest y and above it
            // the smallest.
            const double y = below ? box.max_y : box.min_y;
            edge = !edge ? y : below ? std::fmax(*edge, y) : std::fmin(*edge, y);
        };
        for (const auto& input : *onset.inputs) {
            if (input.staff == staff) {
                reach(builder_.object_id(ObjectKey::source(input.source)));
                // A stem may reach further out than its head; a note without one adds only its
                // head.
                reach(builder_.first_object_for_source(input.source, collision::ObjectClass::Stem));
            }
        }
        return edge;
    }

    /// The trill sign drawn for the note that starts a line, when it has one.
    std::optional<ObjectId> trill_sign(const SourceId& note, const OrnamentStack& stack) const {
        for (const OrnamentStack::Entry& entry : stack.entries) {
            if (entry.note != note || !std::holds_alternative<ornament::TrillMark>(entry.mark->kind)) {
                continue;
            }
            // The key is built from the note and the mark's index just as a line's identity is, so
            // the sign must have been inserted under that same key.
            SourceId key = note;
            key.component = ComponentKind::Ornament;
            key.ordinal = entry.position;
            if (const auto id = builder_.object_id(ObjectKey::source(key))) {
                return id;
            }
        }
        return std::nullopt;
    }

    // Works out the mark's point and then acts on its phase. A start only stores the line; a stop
    // or continue mark draws from the stored start to this point, and a continue mark stores a new
    // line from here.
    void add_mark(const prepare::PreparedOnset& onset, std::uint8_t voice, const OrnamentStack::Entry& entry,
                  const ornament::WavyLine& wavy, const std::vector<ObjectId>& chord, const ChordSpan& span,
                  const OrnamentStack& stack) {
        const OrnamentMark& mark = *entry.mark;
        const std::string glyph_name = wavy.smufl.value_or("wiggleTrill");
        const prepare::PreparedGlyph glyph = cache_.glyph(font_, glyph_name);
        const std::uint8_t staff = input_staff(onset, entry.note);
        const double staff_y = staff_top(lanes_, onset.part, staff);
        const bool below = mark.placement == stavel_model::notation::Placement::Below;
        const shape::Bounds box = glyph.metrics.bounds();
        // A line starts over its chord's head and ends at the end of its stopping chord's time; one that continues
        // a trill sign starts right after the sign, with the glyphs' middle at the sign's middle.
        double default_x = wavy.phase == SpannerPhase::Start ? span.left : span.time_end;
        const double staff_bottom = staff_y + staff_height(lanes_, onset.part, staff, onset.measure);
        // Sets the glyph's inner edge, not its origin, at the clearance. With ink from -0.6 to
        // 0.2, a staff top at 10 and a clearance of 1, the origin goes to 8.8 and the ink's bottom
        // to 9.
        double default_y =
            below ? staff_bottom + kWavyLineStaffClearance - box.min_y : staff_y - kWavyLineStaffClearance - box.max_y;
        std::optional<ObjectId> sign;
        if (wavy.phase == SpannerPhase::Start) {
            sign = trill_sign(entry.note, stack);
            if (sign) {
                const shape::Bounds& ink = builder_.objects()[*sign].shapes.shape.bounds();
                default_x = ink.max_x + kWavyLineAfterTrillSign - box.min_x;
                // With sign ink from 4 to 6 and glyph ink from -0.6 to 0.2, the origin goes to 5 +
                // 0.2 = 5.2, which puts both middles at 5.
                default_y = (ink.min_y + ink.max_y) / 2.0 - (box.min_y + box.max_y) / 2.0;
            }
        }
        const Point point{mark.position.resolve_x(reference_x(entry.note, span.left), default_x),
                          mark.position.resolve_y(staff_y, default_y)};
        const bool is_authored = authored_position(mark.position);
        // The sign is looked up for start marks only, so the stretch after a continue mark finds
        // its own height unless the mark gives one.
        const bool finds_height = !sign && !mark.position.default_y;
        // The mark that closes a line must match its lane, staff, voice and number; differing
        // numbers let several lines of a voice be open at once.
        const LineKey key{onset.part, staff, voice, wavy.number};
        SourceId identity = entry.note;
        identity.component = ComponentKind::Ornament;
        identity.ordinal = entry.position;

        if (wavy.phase == SpannerPhase::Start) {
            // A start whose key is still open replaces the earlier line, which is then not drawn.
            open_[key] = {segment_index(measures_[onset.measure], onset.position),
                          sign,
                          chord,
                          identity,
                          glyph_name,
                          onset.part,
                          onset.measure,
                          point,
                          is_authored,
                          staff,
                          voice,
                          below,
                          finds_height,
                          finds_height ? outer_ink(onset, staff, below, std::nullopt) : std::nullopt};
            return;
        }
        const auto found = open_.find(key);
        // A stop or continue mark with no open line is ignored; a continue mark does not start
        // one.
        if (found == open_.end()) {
            return;
        }
        // Taken out before drawing, so that a continue mark can store its new line under the same
        // key.
        const OpenWavyLine line = std::move(found->second);
        open_.erase(found);
        std::optional<ObjectId> last;
        // A stretch without width is not drawn. A continue mark still opens the next stretch, but
        // with no earlier piece to link to.
        if (point.x > line.start.x + kRightOfStart) {
            last = draw(line, onset.measure, point, chord, is_authored);
        }
        if (wavy.phase == SpannerPhase::Continue) {
            open_[key] = {segment_index(measures_[onset.measure], onset.position),
                          last,
                          chord,
                          identity,
                          glyph_name,
                          onset.part,
                          onset.measure,
                          point,
                          is_authored,
                          staff,
                          voice,
                          below,
                          finds_height,
                          finds_height ? outer_ink(onset, staff, below, std::nullopt) : std::nullopt};
        }
    }

    std::uint8_t input_staff(const prepare::PreparedOnset& onset, const SourceId& note) const {
        for (const auto& input : *onset.inputs) {
            if (input.source == note) {
                return input.staff;
            }
        }
        // The onset's staff stands in when the note is not among the inputs.
        return onset.staff;
    }

    // Prefers the note's own reference point, because the chord's left edge may belong to another
    // notehead.
    double reference_x(const SourceId& note, double chord_left) const {
        if (const auto id = builder_.object_id(ObjectKey::source(note))) {
            for (const scene::Attachment& a : *builder_.objects()[*id].attachments) {
                if (a.role == AnchorRole::Reference) {
                    return a.point.x;
                }
            }
        }
        return chord_left;
    }

    /// How far the line moves from its starting height, away from the staff, to stand clear of the ink of the notes it
    /// spans and of every line drawn before it on its side that shares its room; zero for a line not moved.
    double height_shift(const OpenWavyLine& line, std::span<const lines::SpannerSegment> pieces,
                        const shape::Bounds& glyph) const {
        // Heights are measured outward from the staff: downward below it, upward above it.
        const double outward = line.below ? 1.0 : -1.0;
        const double inner = line.below ? line.start.y + glyph.min_y : -(line.start.y + glyph.max_y);
        const double thickness = glyph.max_y - glyph.min_y;
        // From here the value only grows, so a line moves away from the staff or stays, never
        // inward. For a line above with its bottom edge at y 9, inner is -9; note ink up to y 7
        // with a clearance of 0.5 needs -7 + 0.5 = -6.5, and the result is a shift of -2.5,
        // upward.
        double needed = inner;
        if (line.ink_edge) {
            needed = std::fmax(needed, outward * *line.ink_edge + kWavyLineInkClearance);
        }
        const auto stacked = stacked_.find({line.lane, line.staff, line.below});
        if (stacked != stacked_.end()) {
            // Every piece of the line is tested, since a conflict on one system moves the whole
            // line.
            const auto shares_room = [&](const StackedPiece& other) {
                return std::ranges::any_of(pieces, [&](const lines::SpannerSegment& piece) {
                    return piece.system == other.system &&
                           std::fmin(piece.end.x, other.right) - std::fmax(piece.start.x, other.left) > kRightOfStart;
                });
            };
            // Each round passes at least one line, so as many rounds as lines settle it.
            for (std::size_t round = 0; round < stacked->second.size(); ++round) {
                bool moved = false;
                for (const StackedPiece& other : stacked->second) {
                    const double other_inner = line.below ? other.top : -other.bottom;
                    const double other_outer = line.below ? other.bottom : -other.top;
                    // The line moves only if it would come closer than the clearance on either
                    // side, so it may stay in a gap between two others. Measured outward with a
                    // clearance of 0.5, a line at 3.2 to 4.0 against one at 3 to 4 moves to 4.5.
                    // The strict comparison then counts it as clear.
                    if (needed < other_outer + kWavyLineInkClearance &&
                        needed + thickness > other_inner - kWavyLineInkClearance && shares_room(other)) {
                        needed = other_outer + kWavyLineInkClearance;
                        moved = true;
                    }
                }
                if (!moved) {
                    break;
                }
            }
        }
        return outward * (needed - inner);
    }

    void remember_piece(const OpenWavyLine& line, const lines::SpannerSegment& piece, const shape::Bounds& ink) {
        std::deque<StackedPiece>& side = stacked_[{line.lane, line.staff, line.below}];
        side.push_back({piece.system, piece.start.x, piece.end.x, ink.min_y, ink.max_y});
        // The limit counts pieces, so a line cut over three systems takes three places; the oldest
        // go first.
        if (side.size() > kStackedLinesKept) {
            side.pop_front();
        }
    }

    /// Draws the line to `end`; answers its last piece, or none when no piece was drawn.
    std::optional<ObjectId> draw(const OpenWavyLine& line, std::size_t end_measure, Point end,
                                 const std::vector<ObjectId>& stop_chord, bool stop_authored) {
        const auto pieces = systems_.pieces(line.measure, end_measure, line.start, end);
        // No split into systems means nothing is drawn, and the caller gets no piece to link on
        // from.
        if (!pieces) {
            return std::nullopt;
        }
        const prepare::PreparedGlyph glyph = cache_.glyph(font_, line.glyph);
        const shape::Bounds box = glyph.metrics.bounds();
        // Uses the larger of advance and ink width, then lets copies overlap by a fifth: an
        // advance of 1.0 and ink 1.2 wide give 0.96.
        const double step = kCopyStepFactor *
                            std::fmax(std::fmax(glyph.metrics.advance_width, box.max_x - box.min_x), kSmallestCopyStep);
        const bool manual = line.authored || stop_authored;
        // Found once, before any piece is remembered, so all pieces move alike and a line is not
        // stacked against itself.
        const double shift = line.finds_height ? height_shift(line, *pieces, box) : 0.0;
        std::optional<ObjectId> previous = line.previous;
        std::optional<ObjectId> last;
        for (lines::SpannerSegment piece : *pieces) {
            piece.start.y += shift;
            piece.end.y += shift;
            std::vector<shape::EngravingShape> shapes;
            scene::LayeredPaint paint;
            // A piece of any length is drawn with a bounded number of copies: a very long one spaces them wider.
            const double length = piece.end.x - piece.start.x;
            // Were the limit 100 copies, a piece 200 long would step by 2 instead of a usual 0.8,
            // and still be covered to its end.
            const double piece_step = std::fmax(step, length / static_cast<double>(kMostWavyLineCopies));
            for (std::size_t i = 0; i < kMostWavyLineCopies; ++i) {
                const double x = piece.start.x + piece_step * static_cast<double>(i);
                // A copy must start left of the end, though its ink may pass it: a length of 2
                // with a step of 0.8 puts copies at 0, 0.8 and 1.6.
                if (!(x < piece.end.x - kRightOfStart)) {
                    break;
                }
                // Every copy takes the height of the piece's start, so the row is level even when
                // the end point has another height.
                scene::append_glyph(glyph, scene::PaintLayer::Attached, shapes, paint, x, piece.start.y, 1.0);
            }
            auto whole = shape::EngravingShape::combined(shapes);
            // A failure here or at the insertion below leaves out the remaining pieces; those
            // already drawn stay, and the last of them is answered.
            if (!whole) {
                return last;
            }
            const bool carries_start = lines::carries_start(piece.kind);
            const bool carries_end = lines::carries_end(piece.kind);
            const std::size_t measure = lines::piece_measure(piece, line.measure, end_measure, systems_);
            // Only the piece with the line's start can use the mark's identity; the others take
            // fresh continuation keys, so no two pieces share one.
            const ObjectKey key =
                carries_start ? ObjectKey::source(line.identity) : keys_.next(measure, piece.system, line.lane);
            collision::ObjectOwner owner;
            owner.measure = lines::key_index(measure);
            owner.segment = carries_start ? line.segment : std::nullopt;
            owner.lane = lines::key_index(line.lane);
            owner.voice = line.voice;
            owner.staff = line.staff;
            const auto source_of = [](bool authored_end) {
                return authored_end ? AnchorSource::Authored : AnchorSource::Automatic;
            };
            auto attachments = shape::share<scene::Attachment>({
                {piece.start, AnchorRole::Start, source_of(carries_start && line.authored)},
                {piece.end, AnchorRole::End, source_of(carries_end && manual)},
            });
            // Later placement may move a piece only up or down, since its ends are tied to x
            // positions in the music.
            const auto id = builder_.insert_object(key, collision::ObjectClass::Articulation, owner, {*whole, *whole},
                                                   std::move(attachments),
                                                   {.max_vertical_travel = kVerticalTravel,
                                                    .movement = scene::Movement::VerticalOnly,
                                                    .authored = manual});
            if (!id || !builder_.replace_owned_paint(*id, paint)) {
                return last;
            }
            // Remembers the ink after the shift, which is where later lines will meet it.
            remember_piece(line, piece, builder_.objects()[*id].shapes.shape.bounds());
            // The piece with the start is linked to the opening chord and the one with the end to
            // the closing chord; a piece between them gets neither link.
            if (carries_start) {
                for (const ObjectId note : line.owners) {
                    (void)builder_.push_relationship(scene::RelationshipKind::OrnamentNotehead, *id, note);
                }
            }
            if (carries_end) {
                for (const ObjectId note : stop_chord) {
                    (void)builder_.push_relationship(scene::RelationshipKind::OrnamentNotehead, *id, note);
                }
            }
            // Joins the piece to its predecessor and allows the two to touch, as a line does where
            // it leaves a trill sign or a continue mark.
            if (previous) {
                if (const auto r =
                        builder_.push_relationship(scene::RelationshipKind::WavyLineContinuation, *previous, *id)) {
                    builder_.push_contact_allowance(*r, scene::ContactReason::WavyLineContinuation);
                }
            }
            previous = id;
            last = id;
        }
        return last;
    }

    scene::EngravingSceneBuilder& builder_;
    std::span<const LayoutMeasure> measures_;
    std::span<const lanes::LayoutLane> lanes_;
    const metrics::EngravingMetrics& font_;
    lines::SystemTable systems_;
    // Shared by all lines of the section, so that continuation keys are handed out from one
    // source.
    lines::ContinuationKeys keys_{scene::ContinuationTag::WavyLine};
    prepare::ShapeCache cache_;
    std::map<LineKey, OpenWavyLine> open_;
    // Filled in the order lines are drawn, that is, as their closing marks are met: a line that
    // ends earlier is stacked against by those that end later.
    std::map<SideKey, std::deque<StackedPiece>> stacked_;
};

}  // namespace

void add_wavy_line_scene(scene::EngravingSceneBuilder& builder, std::span<const prepare::PreparedOnset> onsets,
                         std::span<const LayoutMeasure> measures, std::span<const lanes::LayoutLane> lanes,
                         const metrics::EngravingMetrics& font) {
    WavyLineSection section(builder, measures, lanes, font);
    add_note_onsets(section, onsets, measures);
}

}  // namespace stavel_layout::notation
