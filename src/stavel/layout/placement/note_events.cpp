/*
 * Turns one note, chord or rest event into placed elements: heads, rests, lyrics, ties, slurs,
 * tuplets and the marks of the chord. The steps build on each other: staff positions settle the
 * stem's side, the side settles the head offsets, and these give the x values that heads and marks
 * share. Placing heads and rest also widens the vertical extent from which accents, fermatas,
 * arpeggios and tuplets take their heights. Ties, slurs and tuplets wait in the output's open maps
 * from their start until a later event stops them, so events must come in musical order.
 */
#include "stavel/layout/placement/note_events.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/invariant.h"
#include "stavel/layout/attributes/staff_frame.h"
#include "stavel/layout/placement/chord_heads.h"
#include "stavel/layout/placement/onset_x.h"
#include "stavel/layout/prepare/fermata_glyph.h"
#include "stavel/layout/prepare/plain_notehead.h"

namespace stavel_layout::placed {

namespace {

using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceId;
using stavel_model::music::NoteBase;
using stavel_model::notation::CurveOrientation;
using stavel_model::notation::Placement;
using stavel_model::notation::SpannerPhase;
using stavel_model::score::LifecyclePhase;
using stavel_model::score::Note;

// Distances from the notes, in staff spaces.
constexpr double kDotGap = 0.3;               // between the chord's right edge and its first dot
constexpr double kStaccatoDistance = 0.65;    // from the head's centre line
constexpr double kStaccatoHalfWidth = 0.156;  // when the font has no staccato glyph
constexpr double kAccentDistance = 0.55;      // from the outermost head
constexpr double kAccentHalfWidth = 0.7;
constexpr double kFermataDistance = 1.0;
constexpr double kFermataHalfWidth = 1.2;
constexpr double kFermataClearAbove = -0.6;  // highest y of a fermata above: over the top line
constexpr double kFermataClearBelow = 0.6;   // below the bottom line
constexpr double kArpeggioGap = 0.7;         // left of the leftmost head
constexpr double kArpeggioMargin = 0.35;     // beyond the accidentals, and beyond the outer heads
constexpr double kTupletDistance = 1.1;      // from the outermost head of the chord
constexpr double kSlurRoom = 2.2;            // a slur's room above or below the lane
constexpr double kShortestLetRing = 1.5;

// Measures the ink between the corners of the box, not the advance, because the marks are centred
// by what is seen.
double box_width(const metrics::EngravingMetrics& metrics, std::string_view glyph, double fallback) {
    const auto found = metrics.glyph(glyph);
    return found ? found->north_east.x - found->south_west.x : fallback;
}

// An unpitched note has no pitch either but is not a rest, so both fields have to be empty.
bool is_rest(const Note& note) {
    return !note.pitch && !note.unpitched;
}

// Ledger lines of a head at position p on a staff of `lines` lines: above the staff positive, below negative.
std::int8_t ledger_line_count(std::int32_t p, std::uint8_t lines) {
    // Clamped before the narrowing cast, so an extreme position cannot wrap round to the other
    // sign and put its lines on the wrong side.
    return static_cast<std::int8_t>(std::clamp<std::int32_t>(attributes::ledger_line_count(p, lines), -128, 127));
}

// A tie or slur's side: its placement, else its orientation, else away from the stem of the note it starts on.
bool curve_above(std::optional<Placement> start_placement, std::optional<Placement> placement,
                 std::optional<CurveOrientation> start_orientation, std::optional<CurveOrientation> orientation,
                 bool start_stem_down) {
    // A placement at either end outranks an orientation at either end, and within each pair the
    // start outranks the stop. A curve that starts with orientation Over but stops with placement
    // Below therefore goes below.
    if (const auto chosen = start_placement ? start_placement : placement) {
        return *chosen == Placement::Above;
    }
    if (const auto chosen = start_orientation ? start_orientation : orientation) {
        return *chosen == CurveOrientation::Over;
    }
    return start_stem_down;
}

// Checks before narrowing, since a wrapped index would name a different note as the source.
std::uint32_t fits_u32(std::size_t value, std::string_view rule) {
    base::invariant(value <= std::numeric_limits<std::uint32_t>::max(), rule);
    return static_cast<std::uint32_t>(value);
}

// The note's printed syllables, on the staff's lyric line at x; they give the lane its lyric room.
void push_lyrics(const NotePlacementOutput& out, const NotePlacementContext& context, const Note& note, double x) {
    // The note's flag hides all its syllables at once; the flag on a lyric hides that one alone.
    if (!note.print_lyric) {
        return;
    }
    for (const auto& lyric : note.lyrics) {
        if (!lyric.print_object) {
            continue;
        }
        // Set only when a syllable is really placed, so hidden lyrics claim no room.
        out.lane.lyrics = true;
        out.elements.push_back(PlacedElement{kind::Lyric{lyric.text, lyric.verse, lyric.syllabic, lyric.extend},
                                             context.part, x, context.lyric_y, context.staff});
    }
}

// Places one event; one instance per call.
class NoteEventPlacement {
  public:
    // Serves for a single event: the extents and the list of accidentals build up during place and
    // are not reset.
    NoteEventPlacement(const NotePlacementOutput& output, const NotePlacementContext& context, const NoteEvent& event)
        : out_(output), context_(context), event_(event) {}

    void place() {
        event_x_ = onset_x(context_.layout, event_.onset);
        const auto clef =
            context_.attributes.note_clef_at(context_.part, event_.staff_number, context_.measure, event_.onset);
        staff_lines_ =
            context_.attributes.line_count_at(context_.part, event_.staff_number, context_.measure, event_.onset);
        // Stays parallel to the event's notes. An entry is left empty for a note without a display
        // pitch, and place_heads passes over it.
        positions_.assign(event_.notes.size(), std::nullopt);
        for (std::size_t i = 0; i < event_.notes.size(); ++i) {
            if (const auto pitch = event_.notes[i]->display_pitch()) {
                positions_[i] = attributes::staff_position(pitch->step, pitch->octave, clef);
            }
        }
        // Needs the positions and the line count from above, and has to precede
        // chord_head_offsets, which takes the stem's side.
        stem_down_ = decide_stem_down();
        // The first note's written type sets one head width for the whole chord. An event without
        // notes counts as a quarter, so front is not called on an empty list.
        const NoteBase first_type = event_.notes.empty() ? NoteBase::Quarter : event_.notes.front()->written.base;
        head_width_ = box_width(context_.metrics, prepare::plain_notehead(first_type), context_.style.notehead_width);
        offsets_ = chord_head_offsets(event_.notes, clef, stem_down_, head_width_);
        place_chord_reference();
        place_heads();
        place_rest();
        place_chord_marks();
        place_tuplets();
    }

  private:
    bool decide_stem_down() const {
        // A request decides alone: Down gives true and any other value false, whatever the heads'
        // positions.
        if (event_.stem_request) {
            return *event_.stem_request == chords::StemDirection::Down;
        }
        const std::int32_t middle = attributes::middle_position(staff_lines_);
        std::optional<std::int32_t> above;
        std::optional<std::int32_t> below;
        for (const auto& position : positions_) {
            if (position) {
                // The first position seeds both maxima instead of 0, so a chord wholly on one side
                // of the middle gets a negative reach on the other side.
                above = std::max(above.value_or(*position - middle), *position - middle);
                below = std::max(below.value_or(middle - *position), middle - *position);
            }
        }
        // The head furthest from the middle decides, and a tie goes down. With the middle at 4,
        // heads at 2 and 7 reach 2 below and 3 above, so the stem points down; heads at 0 and 6
        // reach 4 and 2, so it points up. Without positions, as for a rest, the result is down.
        return !above || *above >= *below;
    }

    void place_chord_reference() {
        // Both start from 0, so the event's own column counts even when the heads are shifted off
        // it.
        double largest = 0.0;
        double smallest = 0.0;
        for (const double offset : offsets_) {
            largest = std::max(largest, offset);
            smallest = std::min(smallest, offset);
        }
        smallest_offset_ = smallest;
        // The reference is the leftmost column for a stem down and the rightmost for a stem up.
        // With the event at 10 and offsets 0 and 1.2 it is 10 or 11.2.
        chord_x_ = event_x_ + (stem_down_ ? smallest : largest);
        // The dots clear the rightmost column whatever the stem does, so those of a chord line up:
        // 10 + 1.2 + 1.2 + 0.3 = 12.7 for the same chord with heads 1.2 wide.
        dot_x_ = event_x_ + largest + head_width_ + kDotGap;
    }

    std::size_t push(PlacedKind kind, double x, double y) {
        out_.elements.push_back(PlacedElement{std::move(kind), context_.part, x, y, context_.staff});
        return out_.elements.size() - 1;
    }

    void place_heads() {
        for (std::size_t i = 0; i < event_.notes.size(); ++i) {
            if (!positions_[i]) {
                continue;
            }
            const Note& note = *event_.notes[i];
            const std::int32_t p = *positions_[i];
            const double head_x = event_x_ + offsets_[i];
            // Position 8 stands at y 0, and a step up the staff is half a space up the page:
            // position 4 gives 2.0 and position 10 gives -1.0.
            const double head_y = static_cast<double>(8 - p) / 2.0;
            kind::Note head;
            if (context_.accidentals != nullptr) {
                // Looked up by the member number, not by i, which counts only within this event's
                // list.
                const chords::AccidentalKey key{event_.event_key, static_cast<std::size_t>(event_.members[i])};
                if (const auto found = context_.accidentals->accidentals.find(key);
                    found != context_.accidentals->accidentals.end()) {
                    head.accidental = found->second;
                    const auto offset = context_.accidentals->offsets.find(key);
                    // An accidental without an offset of its own stands at the event's x.
                    head.accidental_x =
                        event_x_ + (offset == context_.accidentals->offsets.end() ? 0.0 : offset->second);
                    // Kept for the arpeggio, which has to stand left of the leftmost accidental.
                    accidental_xs_.push_back(*head.accidental_x);
                }
            }
            head.stem_position = explicit_stem_position();
            head.pitch = *note.display_pitch();
            head.event_x = event_x_;
            head.chord_x = chord_x_;
            head.dot_x = dot_x_;
            head.stem_down = stem_down_;
            head.duration_type = note.written.base;
            head.dots = note.written.dots;
            head.ledger_lines = ledger_line_count(p, staff_lines_);
            head.voice = event_.voice;
            head.staff_lines = staff_lines_;
            push(head, head_x, head_y);
            // Smaller y is higher on the page, so the minimum is the top head and the maximum the
            // bottom one.
            top_ = std::min(top_, head_y);
            bottom_ = std::max(bottom_, head_y);
            // Unprinted notations keep the note from opening as well as closing ties and slurs.
            // Lyrics have their own flag, and place_staccato tests this one itself.
            if (note.notations_print_object) {
                place_ties(note, head.pitch, head_x, head_y);
                place_slurs(note, i, head_x, head_y);
            }
            // Uses the event's x, so syllables stay in line when a head is shifted sideways in its
            // chord.
            push_lyrics(out_, context_, note, event_x_);
            place_staccato(note, head_x, head_y);
        }
    }

    // The first note's stem end, when it has an up or down stem that names one.
    std::optional<double> explicit_stem_position() const {
        if (event_.notes.empty()) {
            return std::nullopt;
        }
        const auto& stem = event_.notes.front()->stem;
        if (!stem || (stem->value != stavel_model::notation::StemValue::Up &&
                      stem->value != stavel_model::notation::StemValue::Down)) {
            return std::nullopt;
        }
        const auto& y = stem->position.default_y;
        // A NaN or infinite value counts as no stem end at all.
        return y && std::isfinite(*y) ? y : std::nullopt;
    }

    // The pitch is part of the key, so the ties of a chord pair up note by note. Step and
    // alteration are compared as spelled: a tie begun on C sharp is not closed by D flat.
    TieKey tie_key(const stavel_model::music::Pitch& pitch, std::uint8_t number) const {
        return {event_.staff_number, event_.voice, pitch.step, pitch.octave, pitch.alter.num, pitch.alter.den, number};
    }

    void place_ties(const Note& note, const stavel_model::music::Pitch& pitch, double head_x, double head_y) {
        const double right_edge = head_x + head_width_;
        for (const auto& mark : note.tied) {
            const TieKey key = tie_key(pitch, mark.number);
            // Closing comes before opening, because a Continue does both under one key. In the
            // other order it would take out the tie it had just begun.
            if (mark.phase == LifecyclePhase::Stop || mark.phase == LifecyclePhase::Continue) {
                // The extracted node keeps the start's data alive while the key is already free
                // for the next tie. A stop without a start gives an empty node and places nothing.
                if (const auto open = out_.open.ties.extract(key)) {
                    const OpenTie& start = open.mapped();
                    const bool above = curve_above(start.placement, mark.placement, start.orientation, mark.orientation,
                                                   start.stem_down);
                    push(kind::Tie{pitch, start.x, head_x, above}, start.x, start.y);
                }
            }
            if (mark.phase == LifecyclePhase::Start || mark.phase == LifecyclePhase::Continue) {
                out_.open.ties[key] = OpenTie{right_edge, head_y, stem_down_, mark.placement, mark.orientation};
            } else if (mark.phase == LifecyclePhase::LetRing) {
                // A ringing tie has no partner to wait for, so it is pushed at once and takes its
                // side from its own mark. A hook length of 1.0 is raised to 1.5.
                const double length = std::max(context_.style.hook_length, kShortestLetRing);
                const bool above =
                    curve_above(mark.placement, std::nullopt, mark.orientation, std::nullopt, stem_down_);
                push(kind::Tie{pitch, right_edge, right_edge + length, above}, right_edge, head_y);
            }
        }
    }

    void place_slurs(const Note& note, std::size_t i, double head_x, double head_y) {
        // Slurs run from head centre to head centre, whereas ties run from the right edge of one
        // head to the left edge of the next.
        const double centre = head_x + head_width_ / 2.0;
        for (std::size_t k = 0; k < note.slurs.size(); ++k) {
            const auto& mark = note.slurs[k];
            // Unlike a tie's key this one leaves the pitch out, as a slur usually ends on another
            // pitch.
            const SpanKey key{event_.staff_number, event_.voice, mark.number};
            if (mark.phase == SpannerPhase::Stop || mark.phase == SpannerPhase::Continue) {
                if (const auto open = out_.open.slurs.extract(key)) {
                    const OpenSlur& start = open.mapped();
                    const bool above = curve_above(start.placement, mark.placement, start.orientation, mark.orientation,
                                                   start.stem_down);
                    // Taken before the push, when the size is still the index the slur is about to
                    // get; after the push it would be one too high. The slur is filed under the
                    // note that starts it.
                    out_.sources[start.source] = out_.elements.size();
                    push(kind::Slur{start.x, centre, head_y, above}, start.x, start.y);
                    // Binds to the lane's room on the side the slur bends to, so the larger demand
                    // is kept for that side alone.
                    double& room = above ? out_.lane.above : out_.lane.below;
                    room = std::max(room, kSlurRoom);
                }
            }
            if (mark.phase == SpannerPhase::Start || mark.phase == SpannerPhase::Continue) {
                SourceId source;
                source.part = fits_u32(context_.part, "source part fits u32");
                source.measure = fits_u32(context_.measure, "source measure fits u32");
                source.event = fits_u32(event_.event_index, "source event fits u32");
                source.member = event_.members[i];
                source.component = ComponentKind::Slur;
                // The position in the note's own slur list tells apart two slurs that begin on the
                // same note.
                source.ordinal = k;
                out_.open.slurs[key] = OpenSlur{source, centre, head_y, stem_down_, mark.placement, mark.orientation};
            }
        }
    }

    void place_staccato(const Note& note, double head_x, double head_y) {
        if (!note.notations_print_object || !note.staccato) {
            return;
        }
        // The dot goes on the side away from the stem, as the accent does by default.
        const std::string_view glyph = stem_down_ ? "articStaccatoAbove" : "articStaccatoBelow";
        const double half = box_width(context_.metrics, glyph, 2.0 * kStaccatoHalfWidth) / 2.0;
        // A head at y 1.0 with the stem down has its dot at 0.35. The distance is counted from
        // this note's own head, not from the outermost one.
        const double y = stem_down_ ? head_y - kStaccatoDistance : head_y + kStaccatoDistance;
        push(kind::Staccato{stem_down_}, head_x + head_width_ / 2.0 - half, y);
    }

    void place_rest() {
        // True for unpitched notes as well as rests, so the search below still has to tell them
        // apart; an event with unpitched notes alone places nothing here.
        const bool unpitched_note =
            std::ranges::any_of(event_.notes, [](const Note* note) { return !note->display_pitch(); });
        if (!unpitched_note) {
            return;
        }
        // The first rest found stands for the event, so several rests in one event give one
        // symbol.
        const auto rest = std::ranges::find_if(event_.notes, [](const Note* note) { return is_rest(*note); });
        if (rest == event_.notes.end()) {
            return;
        }
        const Note& note = **rest;
        const double y = attributes::middle_y(staff_lines_);
        push(kind::Rest{event_.whole_measure_rest, note.written.base, note.written.dots, event_.voice, staff_lines_},
             event_x_, y);
        // The rest widens the extent like a head, which lets a fermata or tuplet find its height
        // over a rest.
        top_ = std::min(top_, y);
        bottom_ = std::max(bottom_, y);
    }

    // Returns the first note that carries the mark and prints its notations, or null. A chord with
    // accents on three notes therefore shows one.
    const Note* first_marked(bool (*carries)(const Note&)) const {
        const auto found = std::ranges::find_if(
            event_.notes, [&](const Note* note) { return note->notations_print_object && carries(*note); });
        return found == event_.notes.end() ? nullptr : *found;
    }

    void place_chord_marks() {
        // The extent is still infinite when neither a head nor a rest was placed, and the marks
        // would get infinite coordinates.
        if (!std::isfinite(top_) || !std::isfinite(bottom_)) {
            return;
        }
        if (const Note* accent = first_marked([](const Note& note) { return note.accented; })) {
            const bool above = accent->accent_above.value_or(stem_down_);
            const std::string_view glyph = above ? "articAccentAbove" : "articAccentBelow";
            const double half = box_width(context_.metrics, glyph, 2.0 * kAccentHalfWidth) / 2.0;
            push(kind::Accent{above}, event_x_ + head_width_ / 2.0 - half,
                 above ? top_ - kAccentDistance : bottom_ + kAccentDistance);
        }
        if (const Note* fermata = first_marked([](const Note& note) { return !note.fermatas.empty(); })) {
            const bool above = !fermata->fermatas.front().inverted;
            std::string glyph = prepare::fermata_glyph(fermata->fermatas.front(), context_.metrics);
            const double half = box_width(context_.metrics, glyph, 2.0 * kFermataHalfWidth) / 2.0;
            // Keeps 1.0 from the chord but also clears the staff. A head at y 2 gives min(1.0,
            // -0.6) = -0.6, and one at -1 gives -2.0. Below a staff 4 high, a bottom head at 2
            // gives max(3.0, 4.6) = 4.6.
            const double y =
                above ? std::min(top_ - kFermataDistance, kFermataClearAbove)
                      : std::max(bottom_ + kFermataDistance, context_.style.staff_height + kFermataClearBelow);
            // The glyph's name is moved into the element here, so its width had to be measured
            // beforehand.
            push(kind::Fermata{above, std::move(glyph)}, event_x_ + head_width_ / 2.0 - half, y);
        }
        if (first_marked([](const Note& note) { return note.arpeggiated; }) != nullptr) {
            // Begins left of the leftmost head and moves further left for any accidental beyond
            // that. With the event at 10 and no shifted head it is 9.3; an accidental at 8.8 makes
            // it 8.8, and the margin then gives 8.45.
            double x = event_x_ + smallest_offset_ - kArpeggioGap;
            for (const double accidental : accidental_xs_) {
                x = std::min(x, accidental);
            }
            // The element stands at the upper end, and its field holds the y of the lower end, not
            // a length.
            push(kind::Arpeggio{bottom_ + kArpeggioMargin}, x - kArpeggioMargin, top_ - kArpeggioMargin);
        }
    }

    double tuplet_y(bool above) const { return above ? top_ - kTupletDistance : bottom_ + kTupletDistance; }

    void place_tuplets() {
        // The first note is read below, and tuplet_y needs a finite extent.
        if (event_.notes.empty() || !std::isfinite(top_) || !std::isfinite(bottom_)) {
            return;
        }
        const Note& first = *event_.notes.front();
        for (const auto& mark : first.tuplets) {
            const SpanKey key{event_.staff_number, event_.voice, mark.number};
            // Without a placement the tuplet goes on the stem's side, opposite to the default for
            // accents.
            const bool own_side = mark.placement ? *mark.placement != Placement::Below : !stem_down_;
            std::optional<bool> closed_side;
            // Closes before it opens, for the same reason as with ties. The height of the end
            // comes from this event, but the side is the one chosen at the start, so both ends lie
            // on the same side.
            if (mark.phase == SpannerPhase::Stop || mark.phase == SpannerPhase::Continue) {
                if (const auto open = out_.open.tuplets.extract(key)) {
                    const OpenTuplet& start = open.mapped();
                    kind::Tuplet tuplet;
                    tuplet.start_x = start.x;
                    tuplet.end_x = chord_x_;
                    tuplet.end_y = tuplet_y(start.above);
                    tuplet.number_display = start.number_display;
                    tuplet.count = start.count;
                    tuplet.bracket = start.bracket;
                    tuplet.above = start.above;
                    push(tuplet, start.x, start.y);
                    closed_side = start.above;
                }
            }
            if (mark.phase == SpannerPhase::Start || mark.phase == SpannerPhase::Continue) {
                // On a Continue the new tuplet keeps the side of the one just closed, even if this
                // note's own stem or placement would choose the other.
                const bool above = closed_side.value_or(own_side);
                const auto& modification = first.written.time_modification;
                OpenTuplet open;
                open.x = chord_x_;
                open.y = tuplet_y(above);
                // Without a time modification on the first note the tuplet counts as a triplet.
                open.count = modification ? modification->actual_notes : 3;
                open.number_display = mark.show_number;
                // Unless the mark says otherwise, a bracket is drawn when the first note has no
                // beams.
                open.bracket = mark.bracket.value_or(first.beams.empty());
                open.above = above;
                out_.open.tuplets[key] = open;
            }
        }
    }

    const NotePlacementOutput& out_;
    const NotePlacementContext& context_;
    const NoteEvent& event_;
    std::vector<std::optional<std::int32_t>> positions_;
    std::vector<double> offsets_;
    std::vector<double> accidental_xs_;
    double event_x_ = 0.0;
    double head_width_ = 0.0;
    double chord_x_ = 0.0;
    double dot_x_ = 0.0;
    double smallest_offset_ = 0.0;
    // The infinities are neutral for min and max and also mean that nothing has been placed yet,
    // which place_chord_marks and place_tuplets test for.
    double top_ = std::numeric_limits<double>::infinity();
    double bottom_ = -std::numeric_limits<double>::infinity();
    bool stem_down_ = false;
    std::uint8_t staff_lines_ = 5;
};

}  // namespace

void place_note_event(const NotePlacementOutput& output, const NotePlacementContext& context, const NoteEvent& event) {
    // The two lists run in parallel: the placement reads members at a note's index without a check
    // of its own.
    base::invariant(event.members.size() == event.notes.size(), "a member number for every note");
    NoteEventPlacement(output, context, event).place();
}

// Places the syllables at the onset's x and touches nothing else: no head, extent, tie, slur or
// tuplet changes.
void place_unprinted_note_lyrics(const NotePlacementOutput& output, const NotePlacementContext& context,
                                 const Note& note, const stavel_model::ratio::Ratio& onset) {
    push_lyrics(output, context, note, onset_x(context.layout, onset));
}

}  // namespace stavel_layout::placed
