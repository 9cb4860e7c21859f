/*
 * Turns the pitch marks of prepared notes into stroked objects in the scene builder.
 * add_pitch_gesture_scene runs one PitchGestureSection over the onsets; for a note whose head is
 * in the builder, add_onset draws chord lines and bends at once, while glissandos and slides need
 * two notes and wait in open_ between them. A start mark stores its point there, a later mark with
 * the same key takes it out, and draw makes one object per system piece. Noteheads must therefore
 * be in the builder first, and a line's start must be reached before its end.
 */
#include "stavel/layout/notation/pitch_gestures.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "stavel/layout/lines/gesture_lines.h"
#include "stavel/layout/lines/gesture_shapes.h"
#include "stavel/layout/lines/line_pieces.h"
#include "stavel/layout/notation/scene_frame.h"

namespace stavel_layout::notation {
namespace {

using collision::ObjectId;
using lines::GestureLine;
using scene::ObjectKey;
using shape::Point;
using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceId;
using stavel_model::notation::ManualPosition;
using stavel_model::notation::PitchTransitionMark;
using stavel_model::notation::SpannerPhase;
using stavel_model::ratio::Ratio;

constexpr double kTransitionGap = 0.25;      // between a glissando's end and its notehead
constexpr double kShortestTransition = 0.3;  // an end closer than this to the start is moved
constexpr double kMovedTransition = 0.6;
constexpr double kThinnestStroke = 0.1;

/// What one note's marks are drawn against.
struct OpenTransition {
    // Points into the prepared onsets' notes, which must outlive the open line: draw still reads
    // the mark when a later note closes it.
    const PitchTransitionMark* mark = nullptr;  ///< the mark that opened it: style, text, colour
    std::optional<std::uint32_t> segment;
    SourceId identity;
    std::size_t lane = 0;
    std::size_t measure = 0;
    Point start;
    ObjectId start_object = 0;
    std::uint8_t staff = 0;
    std::uint8_t voice = 0;
    std::optional<ObjectId> previous;
};

// lane, staff, voice, number, glissando or slide
using TransitionKey = std::tuple<std::size_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t>;

// One section serves one pass: open_ and keys_ carry over from onset to onset, and a line still
// open at the end is dropped undrawn.
class PitchGestureSection {
  public:
    // Strokes take the font's thin barline thickness, but no less than kThinnestStroke: 0.16 stays
    // 0.16, 0.05 becomes 0.1.
    PitchGestureSection(scene::EngravingSceneBuilder& builder, std::span<const LayoutMeasure> measures,
                        std::span<const lanes::LayoutLane> lanes, const metrics::EngravingMetrics& font)
        : builder_(builder),
          measures_(measures),
          lanes_(lanes),
          font_(font),
          systems_(measures),
          thickness_(std::fmax(font.engraving_defaults().thin_barline_thickness, kThinnestStroke)) {}

    void add_onset(const prepare::PreparedOnset& onset) {
        for (const auto& input : *onset.inputs) {
            const auto found = note_frame(builder_, onset, input, measures_, lanes_);
            if (!found) {
                continue;
            }
            const NoteFrame& frame = *found;
            const auto& techniques = input.note.techniques;
            // The index in each list becomes the ordinal of the object's key, so that two marks of
            // one kind on a note stay distinct.
            for (std::size_t k = 0; k < techniques.pitch_transitions.size(); ++k) {
                add_transition(onset, input, frame, techniques.pitch_transitions[k], k);
            }
            for (std::size_t k = 0; k < techniques.chord_lines.size(); ++k) {
                const auto& mark = techniques.chord_lines[k];
                add_note_gesture(onset, input, frame, ComponentKind::ChordLine, k, mark.position, mark.color,
                                 std::nullopt,
                                 lines::chord_line(frame.box, mark.kind,
                                                   mark.line_shape == stavel_model::notation::LineShape::Straight,
                                                   mark.line, thickness_));
            }
            for (std::size_t k = 0; k < techniques.bends.size(); ++k) {
                const auto& mark = techniques.bends[k];
                add_note_gesture(onset, input, frame, ComponentKind::Bend, k, mark.position, mark.color,
                                 bend_text(mark), lines::bend_line(frame.box, mark, thickness_));
            }
        }
    }

  private:
    Point resolve(const ManualPosition& position, const NoteFrame& frame, Point fallback) const {
        return {position.resolve_x(frame.origin_x, fallback.x), position.resolve_y(frame.staff_y, fallback.y)};
    }

    // Text given with the bar wins over the computed amount once blanks are cut from both ends;
    // absent, empty or all-blank text falls through to bend_label.
    static std::string bend_text(const stavel_model::notation::BendMark& mark) {
        if (mark.with_bar) {
            const auto first = mark.with_bar->find_first_not_of(" \t\r\n");
            if (first != std::string::npos) {
                const auto last = mark.with_bar->find_last_not_of(" \t\r\n");
                return mark.with_bar->substr(first, last - first + 1);
            }
        }
        return bend_label(mark.alter);
    }

    // The strokes arrive already built against the notehead's box. The manual position is resolved
    // with the head's middle as fallback, and its offset from that middle shifts both ends of each
    // stroke, so the figure keeps its form: a middle of (10, 2) resolved to (11, 1.5) moves
    // everything by 1 and -0.5.
    void add_note_gesture(const prepare::PreparedOnset& onset, const chords::SimultaneousNoteInput& input,
                          const NoteFrame& frame, ComponentKind component, std::size_t k,
                          const ManualPosition& position, const std::optional<scene::Rgba>& colour,
                          std::optional<std::string> label, std::vector<scene::LineSegment> strokes) {
        const Point moved = resolve(position, frame, frame.middle);
        const double dx = moved.x - frame.middle.x;
        const double dy = moved.y - frame.middle.y;
        for (scene::LineSegment& stroke : strokes) {
            stroke.from = {stroke.from.x + dx, stroke.from.y + dy};
            stroke.to = {stroke.to.x + dx, stroke.to.y + dy};
        }
        // The notehead is keyed by the unchanged source, so component and ordinal must be set to
        // give the gesture a key of its own.
        SourceId key = input.source;
        key.component = component;
        key.ordinal = k;
        GestureLine line;
        line.key = ObjectKey::source(key);
        line.owner = measure_owner(onset.measure, frame.segment, onset.part, input.voice, input.staff);
        line.strokes = std::move(strokes);
        line.label = std::move(label);
        line.colour = colour;
        line.related = {frame.notehead};
        line.authored = authored_position(position);
        (void)lines::insert_gesture_lines_keyed(builder_, std::move(line), font_);
    }

    // A start mark only opens a line; the other phases close the one with the same key, and a
    // continue mark then opens the next leg where this one ended. Without an open line the mark
    // draws nothing and opens nothing.
    void add_transition(const prepare::PreparedOnset& onset, const chords::SimultaneousNoteInput& input,
                        const NoteFrame& frame, const PitchTransitionMark& mark, std::size_t k) {
        const TransitionKey key{onset.part, input.staff, input.voice, mark.number,
                                static_cast<std::uint8_t>(mark.kind)};
        SourceId identity = input.source;
        identity.component = ComponentKind::PitchTransition;
        identity.ordinal = k;
        if (mark.phase == SpannerPhase::Start) {
            const Point start = resolve(mark.position, frame, {frame.box.max_x + kTransitionGap, frame.middle.y});
            // A second start with the same key replaces the waiting one, which is then never
            // drawn.
            open_[key] = {&mark, frame.segment,  identity,    onset.part,  onset.measure,
                          start, frame.notehead, input.staff, input.voice, std::nullopt};
            return;
        }
        const auto found = open_.find(key);
        if (found == open_.end()) {
            return;
        }
        // Copied, because erasing the entry destroys what the iterator refers to.
        const OpenTransition line = found->second;
        open_.erase(found);
        Point end = resolve(mark.position, frame, {frame.box.min_x - kTransitionGap, frame.middle.y});
        // Keeps a line between close notes visible and running rightwards. With a start at 9.5 and
        // a head whose left edge is at 10, the end falls at 9.75, not beyond 9.8, so it moves to
        // 10.1. The negated test also catches an x that is not a number.
        if (!(end.x > line.start.x + kShortestTransition)) {
            end.x = line.start.x + kMovedTransition;
        }
        const std::optional<ObjectId> last = draw(line, mark, onset.measure, end, frame.notehead);
        if (mark.phase == SpannerPhase::Continue) {
            open_[key] = {&mark, frame.segment,  identity,    onset.part,  onset.measure,
                          end,   frame.notehead, input.staff, input.voice, last};
        }
    }

    // Returns the last piece's object, which the next leg links to, or nothing if the line could
    // not be cut or a piece was not inserted; pieces inserted before a failure stay in the scene.
    std::optional<ObjectId> draw(const OpenTransition& line, const PitchTransitionMark& stop, std::size_t end_measure,
                                 Point end, ObjectId end_object) {
        const auto pieces = systems_.pieces(line.measure, end_measure, line.start, end);
        if (!pieces) {
            return std::nullopt;
        }
        const PitchTransitionMark& opening = *line.mark;
        const std::optional<std::string> label =
            opening.text && !opening.text->empty() ? opening.text : std::optional<std::string>();
        // The opening mark's colour wins, and the closing mark's is used only where the opening
        // has none.
        const std::optional<scene::Rgba> colour = opening.color ? opening.color : stop.color;
        const bool manual = authored_position(opening.position) || authored_position(stop.position);
        std::optional<ObjectId> previous = line.previous;
        for (const lines::SpannerSegment& piece : *pieces) {
            const bool carries_start = lines::carries_start(piece.kind);
            const std::size_t measure = lines::piece_measure(piece, line.measure, end_measure, systems_);
            GestureLine gesture;
            // Only the piece that carries the start may use the mark's own key; the others need
            // continuation keys, since one source key cannot name several objects.
            gesture.key =
                carries_start ? ObjectKey::source(line.identity) : keys_.next(measure, piece.system, line.lane);
            gesture.owner =
                measure_owner(measure, carries_start ? line.segment : std::nullopt, line.lane, line.voice, line.staff);
            gesture.strokes = lines::styled_line(opening.line, piece.start, piece.end, thickness_);
            if (carries_start) {
                gesture.label = label;
                gesture.related.push_back(line.start_object);
            }
            if (lines::carries_end(piece.kind)) {
                gesture.related.push_back(end_object);
            }
            gesture.colour = colour;
            gesture.authored = manual;
            // Also true of the first piece after a continue mark, so the chain of links runs
            // through all legs of the line.
            if (previous) {
                gesture.anchor = {{scene::RelationshipKind::GlissandoContinuation, *previous}};
            }
            previous = lines::insert_gesture_lines_keyed(builder_, std::move(gesture), font_);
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
    lines::ContinuationKeys keys_{scene::ContinuationTag::Glissando};
    double thickness_ = kThinnestStroke;
    std::map<TransitionKey, OpenTransition> open_;
};

}  // namespace

// Halves the semitones to get tones and drops the sign, so a release reads like a bend. 2 gives
// 1/1 and "FULL", 4 gives 2/1 and "2", 3 gives 3/2 and "1 1/2", and 0 gives "0". The test for a
// denominator of 1 counts on the ratio being in lowest terms.
std::string bend_label(const Ratio& semitones) {
    const Ratio tones = semitones * Ratio(1, 2);
    const std::int64_t num = tones.num < 0 ? -tones.num : tones.num;
    const std::int64_t den = tones.den;
    if (num == den) {
        return "FULL";
    }
    if (den == 1) {
        return std::to_string(num);
    }
    if (num > den) {
        return std::to_string(num / den) + " " + std::to_string(num % den) + "/" + std::to_string(den);
    }
    return std::to_string(num) + "/" + std::to_string(den);
}

void add_pitch_gesture_scene(scene::EngravingSceneBuilder& builder, std::span<const prepare::PreparedOnset> onsets,
                             std::span<const LayoutMeasure> measures, std::span<const lanes::LayoutLane> lanes,
                             const metrics::EngravingMetrics& font) {
    PitchGestureSection section(builder, measures, lanes, font);
    add_note_onsets(section, onsets, measures);
}

}  // namespace stavel_layout::notation
