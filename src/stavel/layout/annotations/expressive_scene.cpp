/*
 * Walks a score's direction marks by part, bar and event and puts their texts, signs, pedal lines
 * and hairpins into a scene builder. Each mark gets a Direction record whose cursor, previous
 * object and words row pass from one component to the next, so components must be handled in
 * written order. Hairpins and pedal lines outlive their direction: a start is parked in a map
 * under part, staff and number, and a later mark with the same key takes it out and has it drawn.
 * Dynamics and hairpin ends are collected as endpoints and linked once, after the walk.
 */
#include "stavel/layout/annotations/expressive_scene.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "base/checked.h"
#include "base/overloaded.h"
#include "base/unicode.h"
#include "stavel/layout/annotations/bar_end_words.h"
#include "stavel/layout/annotations/dynamic_run.h"
#include "stavel/layout/annotations/hairpin_profile.h"
#include "stavel/layout/annotations/metronome_marks.h"
#include "stavel/layout/annotations/pedal_marks.h"
#include "stavel/layout/annotations/text_insertion.h"
#include "stavel/layout/autoplace/chain_linking.h"
#include "stavel/layout/lines/spanner_segments.h"
#include "stavel/layout/placement/onset_x.h"
#include "stavel/layout/prepare/shape_cache.h"
#include "stavel/layout/scene/scene_shapes.h"

namespace stavel_layout::annotations {

namespace {

namespace score = stavel_model::score;
namespace direction = stavel_model::score::direction;
namespace model_text = stavel_model::notation;
using autoplace::ChainEndpoint;
using autoplace::ChainEndpointKind;
using collision::ObjectClass;
using collision::ObjectId;
using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceId;
using stavel_model::ratio::Ratio;

/// Two times of a bar closer than this, in quarter notes, are one time.
constexpr double kSameTime = 1e-9;

// Positions relative to the staff's top line.
constexpr double kAboveBase = 1.25;
// Y grows downwards, so heights above the staff are subtracted from its top line. With the top
// line at 10, words in row 0 stand at 8.5 and words in row 1 at 5.9.
constexpr double kWordsAbove = 1.5;
constexpr double kWordsRowSpacing = 2.6;
// The least width a text reserves in its row, so that an empty or very short text still takes up
// room there.
constexpr double kMinimumWordsWidth = 1.2;
// Words whose vertical offsets add up to more than this, upwards or downwards, are not drawn at
// all.
constexpr double kMaximumWordsOffset = 24.0;
constexpr double kSegnoAbove = 2.4;
// Meant for a staff of the reference height; segno_coda() takes rise() off it on a lower staff.
constexpr double kSegnoBelow = 6.2;
constexpr double kHairpinAbove = 0.8;
constexpr double kHairpinBelowDrop = 0.3;
// After each mark of a direction the next one starts this far to its right.
constexpr double kComponentGap = 0.3;
// Between the end of words that close a bar and its barline.
constexpr double kBarEndWordsGap = 0.5;
constexpr double kDefaultHairpinSpread = 1.2;
constexpr double kMinimumHairpinLength = 0.6;
// A hairpin that ends at a line's end, short of its written stop, keeps this far inside the
// system's right edge.
constexpr double kSystemEdgeInset = 0.6;
constexpr double kNienteScale = 0.72;
// Pedal marks stand this far above or below the staff's top line, and a second mark of a direction this far after
// the first.
constexpr double kPedalAbove = -1.0;
// Like kPedalAbove this is a signed offset added to the top line. It fits a staff of the reference
// height, and pedal() takes rise() off it.
constexpr double kPedalBelow = 7.0;
constexpr double kPedalAfterMark = 0.4;
constexpr double kPedalSignGap = 0.3;
// Follows a press sign that has no line; a sign that belongs to a line is followed by
// kPedalSignGap.
constexpr double kPedalAloneGap = 0.7;
// A dynamic's optical centre stands this far above its baseline, at the standard size.
constexpr double kOpticalCentreRise = 0.46;
// Marks may be moved this far up or down by automatic placement, and not sideways.
constexpr scene::PlacementValues placement(bool authored) {
    return {0.0, 16.0, scene::Movement::VerticalOnly, authored};
}

// Words, dynamics and hairpins below the staff take no authored height, only an authored x, and automatic placement
// moves them only up and down: it keeps them clear of the staff and the notes whatever x the score gives them. Above
// the staff an authored position holds them where the score puts them.
constexpr bool holds_height(bool authored, bool drawn_above) {
    return authored && drawn_above;
}

// Tests for presence and not for value: a single offset is enough, even one of zero.
bool authored(const model_text::ManualPosition& position) {
    return position.default_x || position.default_y || position.relative_x || position.relative_y;
}

scene::AnchorSource anchor_source(bool is_authored) {
    return is_authored ? scene::AnchorSource::Authored : scene::AnchorSource::Automatic;
}

/// The position with its vertical offsets dropped, as marks below the staff take it.
model_text::ManualPosition horizontal_only(const model_text::ManualPosition& position) {
    return {position.default_x, std::nullopt, position.relative_x, std::nullopt};
}

// The ordinal is the component's index within its direction, which keeps two texts of one
// direction apart. words() looks the same id up in input.final_words, so whoever fills that set
// must number parts, bars, events and components in the same way.
SourceId source_of(std::size_t part, std::size_t measure, std::size_t event, std::size_t component,
                   ComponentKind kind) {
    SourceId id;
    id.part = base::saturating_cast<std::uint32_t>(part);
    id.measure = base::saturating_cast<std::uint32_t>(measure);
    id.event = base::saturating_cast<std::uint32_t>(event);
    id.component = kind;
    id.ordinal = component;
    return id;
}

// Sizes are in staff spaces. The return after the switch serves a value outside the listed kinds,
// which would otherwise run off the end of the function.
double size_of(DirectionTextKind kind) {
    switch (kind) {
        case DirectionTextKind::Rehearsal:
            return 2.8;
        case DirectionTextKind::PrimaryText:
            return 2.0;
        case DirectionTextKind::PrimarySmallText:
            return 1.6;
        case DirectionTextKind::Words:
            return kStandardTextSize;
    }
    return kStandardTextSize;
}

/// The direction text shaped at its authored or given position, not yet in the scene.
std::optional<PreparedTextObject> prepare_styled_direction_text(const StyledDirectionText& text,
                                                                std::span<const LayoutMeasure> measures,
                                                                const metrics::EngravingMetrics& metrics) {
    // The bar's x is the fallback origin below, so a bar that was not laid out yields no text
    // rather than a read past the end.
    if (text.measure >= measures.size()) {
        return std::nullopt;
    }
    const double size = size_of(text.kind);
    std::vector<TextRunRequest> runs;
    StyledText plain;
    // Styled runs take precedence; the plain string is used only when there are none. Either way
    // the size comes from the kind of text, and the same size is passed for each run.
    if (text.runs.empty()) {
        plain.text = std::string(text.text);
        runs.push_back({plain, size, TextRunKind::Plain});
    } else {
        for (const StyledText& run : text.runs) {
            runs.push_back({run, size, TextRunKind::Plain});
        }
    }
    // text.x and text.y are the automatic place, used where the position gives nothing else.
    // Horizontal offsets are resolved against origin_x, or against the bar's left edge when the
    // caller sets no origin.
    const double x = text.position.resolve_x(text.origin_x.value_or(measures[text.measure].x), text.x);
    const double y = text.position.resolve_y(text.staff_top, text.y);
    collision::ObjectOwner owner;
    owner.measure = static_cast<std::uint32_t>(text.measure);
    owner.lane = static_cast<std::uint32_t>(text.part);
    owner.staff = text.staff;
    owner.voice = text.voice;
    const TextObjectKind kind =
        text.kind == DirectionTextKind::Rehearsal ? TextObjectKind::Rehearsal : TextObjectKind::Words;
    auto prepared = prepare_text_object(metrics, text.key, owner, kind, runs, x, y);
    if (!prepared) {
        return std::nullopt;
    }
    return std::move(*prepared);
}

/// Inserts a prepared direction text as movable text, held at its height when `held` (by default, when its position
/// is authored).
std::optional<ObjectId> insert_styled_direction_text(scene::EngravingSceneBuilder& builder,
                                                     const StyledDirectionText& text,
                                                     const PreparedTextObject& prepared,
                                                     std::optional<bool> held = std::nullopt) {
    // Being held and being authored are separate: words below the staff with an authored x get an
    // authored anchor, while `held` is false and automatic placement may still move them up and
    // down.
    const bool is_authored = authored(text.position);
    return insert_prepared_text_scene_keyed(builder, text.key, prepared, ObjectClass::Text,
                                            placement(held.value_or(is_authored)), anchor_source(is_authored));
}

// What a hairpin's start leaves for its stop, which may come bars or systems later. It is a full
// copy of the values needed, since the Direction it was read from is gone by then.
struct OpenHairpin {
    shape::Point start;
    double start_opening = 0.0;
    bool crescendo = true;
    bool authored = false;
    bool niente = false;
    std::optional<double> spread;
    model_text::LineStyle line;
    std::size_t measure = 0;
    std::uint8_t staff = 0;
    std::uint8_t voice = 0;
    Ratio onset;
    // The side recorded in the scene and in the endpoints. It comes from side_of_authored() and
    // can differ from drawn_above, which decides whether authored heights count.
    bool above = false;
    bool drawn_above = false;  ///< the side its start was drawn on
    SourceId key;
};

// Serves one pass over one score. Rows, open spanners and piece counters build up during run() and
// are not reset, and the builder and the input are held by reference, so both must outlive the
// object.
class ExpressiveWalk {
  public:
    ExpressiveWalk(scene::EngravingSceneBuilder& builder, const ExpressiveSceneInput& input)
        : builder_(builder), input_(input), bounds_(lines::system_bounds(input.measures)) {}

    // Goes only as far as both the score and the layout reach, so parts without a lane and bars
    // that were not laid out are passed over. The order matters: a stop finds only those starts
    // that were met earlier in this walk.
    void run() {
        for (std::size_t p = 0; p < input_.score.parts.size() && p < input_.lanes.size(); ++p) {
            const score::Part& part = input_.score.parts[p];
            for (std::size_t m = 0; m < part.measures.size() && m < input_.measures.size(); ++m) {
                const auto& events = part.measures[m].events;
                for (std::size_t e = 0; e < events.size(); ++e) {
                    if (const auto* mark = std::get_if<score::DirectionMark>(&events[e].kind)) {
                        direction_marks(p, m, e, events[e], *mark);
                    }
                }
            }
        }
        // A chain can join objects of different directions, so linking waits until the walk has
        // inserted them all.
        autoplace::link_endpoints(builder_, input_.score, endpoints_, input_.metrics);
    }

  private:
    // The state of one direction while its components are placed. `event_x` stays at the
    // direction's time and is the origin for authored offsets, while `cursor` starts there and
    // moves right past what has been set. `previous` is the last object in the sequence, to which
    // the next one is tied.
    struct Direction {
        std::size_t part = 0;
        std::size_t measure = 0;
        std::size_t event = 0;
        std::uint8_t staff = 0;
        std::uint8_t voice = 0;
        Ratio onset;
        double event_x = 0.0;
        const score::DirectionMark* mark = nullptr;
        double cursor = 0.0;
        double top = 0.0;
        /// From the staff's top line to its bottom one: less than a five-line staff's on a staff of few lines.
        double height = 0.0;
        /// Where marks below the staff hang from its top line: as far under its bottom line as under a five-line
        /// staff's, so nearer the top on a staff of few lines.
        double below = 0.0;
        std::optional<model_text::Placement> placement;
        std::optional<ObjectId> previous;
        /// The row of words above the staff that the direction's first automatic words took; its later texts
        /// stay on that row, so that a direction made of several texts reads as one line.
        std::optional<std::size_t> words_row;
    };

    static model_text::ManualPosition drawn(const Direction& d, const model_text::ManualPosition& position) {
        return placed::direction_position(position, *d.mark);
    }

    /// How far a direction's texts above the staff rise for the row of words it took.
    static double row_lift(const Direction& d) {
        // No row yet counts as row 0 and lifts nothing; row 2 lifts by 5.2.
        return kWordsRowSpacing * static_cast<double>(d.words_row.value_or(0));
    }

    /// A direction at the very end of its bar that stops the music or sends the player elsewhere.
    bool closes_its_bar(const Direction& d) const {
        // The last segment's time is the limit, so a direction written at the bar's last note
        // counts as well as one after it. A bar without segments is never closed this way.
        const auto& segments = input_.measures[d.measure].segments;
        return !segments.empty() && d.onset >= segments.back().time && ends_the_passage(d.mark->navigation);
    }

    // The component's own side wins, then the direction's, and with neither the mark goes above.
    // Dynamics, hairpins and pedals ask here; words, rehearsal marks, segno or coda signs and
    // metronome marks look at their own placement alone.
    bool above(const Direction& d, std::optional<model_text::Placement> own) const {
        const auto side = own ? own : d.placement;
        return !side || *side == model_text::Placement::Above;
    }

    double base_y(const Direction& d, bool is_above) const { return is_above ? d.top - kAboveBase : d.top + d.below; }

    // Must come after the insertion, since it reads the object's ink back from the builder. Ink
    // that ends at 12.0 puts the cursor at 12.3. A component that could not be inserted never gets
    // here, so the next one starts where it would have stood.
    void follow(Direction& d, ObjectId id) {
        if (d.previous) {
            (void)builder_.push_relationship(scene::RelationshipKind::DirectionSequence, *d.previous, id);
        }
        d.previous = id;
        d.cursor = builder_.objects()[id].shapes.shape.bounds().max_x + kComponentGap;
    }

    /// How far words must move left so that their ink ends at their system's printable right edge, and no
    /// further than the system's first measure: nothing may print past the page's margin.
    double pull_inside_system(const PreparedTextObject& text, std::size_t measure) const {
        const std::size_t system = input_.measures[measure].system;
        if (!text.shape || system >= input_.printable_right.size()) {
            return 0.0;
        }
        // The binary search relies on bounds_ being in rising order of system; the check after it
        // catches a system that has no entry.
        const auto bounds = std::ranges::lower_bound(bounds_, system, {}, &lines::SpannerSystemBounds::system);
        if (bounds == bounds_.end() || bounds->system != system) {
            return 0.0;
        }
        const shape::Bounds ink = text.shape->bounds();
        // With a printable edge at 100 and a system starting at 8, ink from 90 to 104 moves left
        // by 4. Ink from 10 to 114 is 14 over but has only 2 to give, so it moves by 2 and keeps
        // its start inside the system.
        const double over = ink.max_x - input_.printable_right[system];
        if (!(over > 0.0)) {
            return 0.0;
        }
        return -std::min(over, std::max(ink.min_x - bounds->left_x, 0.0));
    }

    // The bar is passed separately because a hairpin piece can lie in another bar than the
    // direction that ends it.
    collision::ObjectOwner owner(const Direction& d, std::size_t measure) const {
        collision::ObjectOwner o;
        o.measure = static_cast<std::uint32_t>(measure);
        o.lane = static_cast<std::uint32_t>(d.part);
        o.staff = d.staff;
        o.voice = d.voice;
        return o;
    }

    /// Where a direction of the bar stands: at its time, or, where an offset takes it past the bar's end, at that
    /// time of the next bar of the line, across the barline, which is where the offset sends it to be read.
    double direction_x(std::size_t m, const Ratio& onset) const {
        const LayoutMeasure& bar = input_.measures[m];
        // The bar must have at least one anchor; the last one is taken as the bar's end only if
        // the check below confirms it.
        const Ratio& end = bar.anchors.back().first;
        const double length = bar.qstamp_end - bar.qstamp_start;
        // Anchors count in whole notes and qstamps in quarter notes, hence the factor 4: an end of
        // 3/4 matches a bar 3.0 quarters long. Where the last anchor is not the bar's end, the
        // remainder beyond it would be wrong, so the onset stays in this bar.
        const bool end_is_length =
            std::abs(4.0 * static_cast<double>(end.num) / static_cast<double>(end.den) - length) < kSameTime;
        if (end < onset && end_is_length && m + 1 < input_.measures.size() &&
            input_.measures[m + 1].system == bar.system) {
            // An onset of 1/1 in a bar that ends at 3/4 is placed at 1/4 of the next bar. Across a
            // system break this is not done, as the next bar then stands on another line.
            return placed::onset_x(input_.measures[m + 1], onset - end);
        }
        return placed::onset_x(bar, onset);
    }

    void direction_marks(std::size_t p, std::size_t m, std::size_t e, const score::Event& event,
                         const score::DirectionMark& mark) {
        const score::Part& part = input_.score.parts[p];
        // A part that gives no staves is treated as having one, which keeps the subtraction from
        // going below zero.
        const std::uint8_t last_staff = static_cast<std::uint8_t>(std::max<std::uint8_t>(part.staves, 1) - 1);
        // Event staves count from 1, and 0 stands for the first staff too. Staff 2 becomes index
        // 1, and a number beyond the part's staves falls on its last staff.
        const std::uint8_t staff = std::min<std::uint8_t>(event.staff == 0 ? 0 : event.staff - 1, last_staff);
        const auto& lane = input_.lanes[p];
        // Without an offset for the staff there is no height to work from, so the entire direction
        // is left out.
        if (staff >= lane.staff_offsets.size()) {
            return;
        }
        Direction d;
        d.part = p;
        d.measure = m;
        d.event = e;
        d.staff = staff;
        d.voice = event.voice;
        d.onset = event.offset;
        d.event_x = direction_x(m, event.offset);
        d.mark = &mark;
        d.cursor = d.event_x;
        // Measured from the lane's top; the heights of the components build on this value.
        d.top = lane.staff_offsets[staff] - lane.top;
        d.height = lanes::staff_height_at(lane, staff, m, input_.side_reference);
        // With a below_offset of 6 and a side_reference of 4, a staff 4 high gives 6 and a staff
        // of one line, height 0, gives 2: both leave 2 under the bottom line.
        d.below = input_.below_offset + d.height - input_.side_reference;
        d.placement = mark.placement;
        for (std::size_t j = 0; j < mark.components.size(); ++j) {
            // Component types without a handler reach the last lambda, which leaves the cursor and
            // the sequence as they were.
            std::visit(base::overloaded{
                           [&](const direction::Dynamics& c) { dynamics(d, j, c); },
                           [&](const direction::Words& c) { words(d, j, c); },
                           [&](const direction::Rehearsal& c) { rehearsal(d, j, c); },
                           [&](const direction::SegnoCoda& c) { segno_coda(d, j, c); },
                           [&](const direction::Wedge& c) { wedge(d, j, c); },
                           [&](const direction::Metronome& c) { metronome(d, j, c); },
                           [&](const direction::Pedal& c) { pedal(d, j, c); },
                           [](const auto&) {},
                       },
                       mark.components[j]);
        }
    }

    // The text may be shaped up to three times, because its ink must be known before it can be
    // moved, and each change of x or height goes through `text` and a new shaping. The pull into
    // the system is applied to the shaped result instead, so it has to come last: another shaping
    // after it would undo it.
    void words(Direction& d, std::size_t j, const direction::Words& c) {
        const model_text::ManualPosition position = drawn(d, c.position);
        // Both offsets count together: a default y of -20 with a relative y of -5 makes 25, which
        // is over the limit, so the text is dropped.
        if (std::abs(position.default_y.value_or(0.0) + position.relative_y.value_or(0.0)) > kMaximumWordsOffset) {
            return;
        }
        const bool is_above = c.placement == model_text::Placement::Above;
        const std::string trimmed(base::trim(c.text));
        // The same words at the same bar, time and side are drawn by one part only, the one named
        // in the map; a text with no entry is drawn by its own part. Only the lookup uses the
        // trimmed string, and what is drawn is the text as written.
        if (const auto owner = input_.word_owners.find({d.measure, d.onset, is_above, trimmed});
            owner != input_.word_owners.end() && owner->second != d.part) {
            return;
        }
        const SourceId source = source_of(d.part, d.measure, d.event, j, ComponentKind::Expression);
        double x = d.cursor;
        double origin = d.event_x;
        std::size_t measure = d.measure;
        // These words belong at the start of the next bar. The bar index moves along with them, so
        // that the owner and the page-edge test use the bar where they are drawn. In the last bar
        // there is nowhere to go and they stay.
        if (input_.final_words && input_.final_words->contains(source) && measure + 1 < input_.measures.size()) {
            // The automatic x and the origin shift by the same amount, which keeps authored
            // offsets at their distance. With the event at 40 and the next bar's first time at 52,
            // a cursor at 43 becomes 55.
            const double moved = placed::onset_x(input_.measures[measure + 1], Ratio()) - d.event_x;
            x = d.cursor + moved;
            origin += moved;
            measure += 1;
        }
        // Judged by the full position and not by `used`: below the staff an authored y is dropped
        // for drawing, yet a text that has one still does not count as automatic.
        const bool automatic = !authored(position);
        const double y = is_above ? d.top - kWordsAbove : d.top + d.below;
        const model_text::ManualPosition used = is_above ? position : horizontal_only(position);
        const ObjectKey key = ObjectKey::source(source);
        StyledDirectionText text{
            key,     c.text,  c.styled, DirectionTextKind::Words, used, x, y, d.top, d.part, measure,
            d.staff, d.voice, origin};
        auto prepared = prepare_styled_direction_text(text, input_.measures, input_.metrics);
        if (automatic && prepared && prepared->shape && closes_its_bar(d)) {
            // "D.S. al Coda" or "Fine" written at a bar's last note or after it is read before the barline it
            // belongs to: the words end there, where running on would put them over the next bar.
            const LayoutMeasure& bar = input_.measures[d.measure];
            // For a bar from 100 to 150 the ink may reach 149.5, so ink that ends at 160 moves
            // left by 10.5. The shift only goes left: words that already end before the barline
            // stay at their time.
            const double shift = bar.x + bar.width - kBarEndWordsGap - prepared->shape->bounds().max_x;
            if (shift < 0.0) {
                x += shift;
                text.x = x;
                prepared = prepare_styled_direction_text(text, input_.measures, input_.metrics);
            }
        }
        // Found before the row is chosen, because the row must be tested with the left edge the
        // text will have in the end.
        const double pull = prepared ? pull_inside_system(*prepared, measure) : 0.0;
        // Only automatic words above the staff are stacked in rows. Authored ones neither look for
        // a free row nor reserve one.
        if (automatic && is_above) {
            const double left = x + pull;
            // The reserved width is that of the plain string at the standard size, with the
            // minimum for short texts, and does not follow the styling of the runs.
            const double width = std::max(input_.metrics.text_width(c.text, kStandardTextSize), kMinimumWordsWidth);
            auto& rows = words_rows_[{d.part, d.staff}];
            std::size_t row = 0;
            if (d.words_row) {
                row = *d.words_row;
            } else {
                // Takes the lowest row in which the span overlaps nothing. If row 0 holds 10 to 14
                // and 15 to 20, a text from 13 to 16 goes to row 1, while one from 14 to 15 fits,
                // since spans that merely touch do not collide.
                while (row < rows.size() && std::ranges::any_of(rows[row], [&](const auto& taken) {
                           return left < taken.second && taken.first < left + width;
                       })) {
                    ++row;
                }
                // Remembered for the rest of the direction, so later texts skip the search and
                // join this row, and rehearsal and metronome marks rise with it through
                // row_lift().
                d.words_row = row;
            }
            while (row >= rows.size()) {
                rows.emplace_back();
            }
            rows[row].emplace_back(left, left + width);
            if (row > 0 && prepared) {
                // Row 0 is the height the text was shaped at, so only higher rows need a new
                // shaping. The pull found earlier still holds, as x does not change here.
                text.y = d.top - kWordsAbove - kWordsRowSpacing * static_cast<double>(row);
                prepared = prepare_styled_direction_text(text, input_.measures, input_.metrics);
            }
        }
        if (!prepared) {
            return;
        }
        if (pull != 0.0) {
            auto moved = translate_text_object(*prepared, pull, 0.0);
            if (!moved) {
                return;
            }
            prepared = std::move(*moved);
        }
        // Passes `held` explicitly, because an authored x on words below the staff must not fix
        // their height.
        const auto id = insert_styled_direction_text(builder_, text, *prepared, holds_height(authored(used), is_above));
        if (!id) {
            return;
        }
        // Only an own placement of Below overrides the direction's side. Otherwise the direction's
        // placement is asked, then the authored y, and last the side the text was drawn on.
        builder_.set_annotation_above(
            *id, side_of_authored(d, c.placement == model_text::Placement::Below ? c.placement : d.placement, position,
                                  is_above));
        follow(d, *id);
    }

    /// How much higher than a five-line staff's the staff's bottom line stands: a mark that stands a fixed
    /// distance under a five-line staff's top line stands this much higher to keep its distance from the bottom line.
    double rise(const Direction& d) const { return input_.side_reference - d.height; }

    /// The recorded side: a given placement, else an authored y against the middle of the staff, else the side the
    /// mark was placed on.
    static bool side_of_authored(const Direction& d, std::optional<model_text::Placement> placement,
                                 const model_text::ManualPosition& position, bool used) {
        if (placement) {
            return *placement == model_text::Placement::Above;
        }
        // Distances run down from the top line. On a staff 4 high, a default y of 1.0 with a
        // relative y of -0.5 gives 0.5, less than 2, and so counts as above; 3.0 counts as below.
        // A relative y alone decides nothing.
        if (position.default_y) {
            return *position.default_y + position.relative_y.value_or(0.0) < d.height / 2.0;
        }
        return used;
    }

    // Rises to the row that words earlier in the same direction took, but searches for none itself
    // and reserves none.
    void rehearsal(Direction& d, std::size_t j, const direction::Rehearsal& c) {
        const bool is_above = c.placement == model_text::Placement::Above;
        const double y = is_above ? d.top - kWordsAbove - row_lift(d) : d.top + d.below;
        const ObjectKey key = ObjectKey::source(source_of(d.part, d.measure, d.event, j, ComponentKind::Rehearsal));
        const model_text::ManualPosition position = drawn(d, c.position);
        const auto id =
            insert_styled_direction_scene(builder_,
                                          {key, c.text, c.styled, DirectionTextKind::Rehearsal, position, d.cursor, y,
                                           d.top, d.part, d.measure, d.staff, d.voice, d.event_x},
                                          input_.measures, input_.metrics);
        if (id) {
            follow(d, *id);
        }
    }

    void segno_coda(Direction& d, std::size_t j, const direction::SegnoCoda& c) {
        std::string name = c.coda ? "coda" : "segno";
        // The SMuFL name the score gives is used only when the font has exactly that glyph;
        // otherwise the plain segno or coda is drawn.
        if (c.smufl && scene::required_glyph_is_exact(input_.metrics, *c.smufl)) {
            name = *c.smufl;
        }
        const bool is_above = c.placement == model_text::Placement::Above;
        const model_text::ManualPosition position = drawn(d, c.position);
        const double x = position.resolve_x(d.event_x, d.cursor);
        // On a staff of height 0 with a reference of 4, the sign below stands 2.2 under the line
        // instead of 6.2, which keeps its distance from the bottom line.
        const double y = position.resolve_y(d.top, is_above ? d.top - kSegnoAbove : d.top + (kSegnoBelow - rise(d)));
        std::vector<shape::EngravingShape> shapes;
        scene::LayeredPaint paint;
        // The insertion below reads shapes.front(), so a glyph that adds no shape has to leave
        // here.
        if (!scene::append_glyph(cache_.glyph(input_.metrics, name), scene::PaintLayer::Glyph, shapes, paint, x, y,
                                 1.0)) {
            return;
        }
        const bool is_authored = authored(position);
        const auto id = builder_.insert_object(
            ObjectKey::source(source_of(d.part, d.measure, d.event, j, ComponentKind::NavigationSymbol)),
            ObjectClass::Other, owner(d, d.measure), {shapes.front(), shapes.front()},
            shape::share<scene::Attachment>({{{x, y}, scene::AnchorRole::Reference, anchor_source(is_authored)}}),
            placement(is_authored));
        if (!id) {
            return;
        }
        // The glyph's paint carries no colour of its own; the sign's colour is added to each entry
        // before the paint goes to the scene.
        std::vector<TextPaint> coloured;
        for (auto& [layer, geometry] : paint) {
            coloured.emplace_back(layer, c.color, geometry);
        }
        builder_.replace_owned_paint_styled(*id, coloured);
        follow(d, *id);
    }

    // Holds either a shaped text or a glyph name, and dynamic_ink() tells them apart by whether
    // `text` is set. `pen` is the piece's x counted from the start of the mark.
    struct DynamicPiece {
        std::optional<PreparedTextObject> text;
        std::shared_ptr<const std::string> glyph;
        double scale = 1.0;
        double pen = 0.0;
    };

    struct DynamicPieces {
        std::vector<DynamicPiece> pieces;
        double reference = 0.0;  ///< the optical centre of the mark: its one piece's, or midway between the outer ones
    };

    /// The run's texts and glyphs set one after the other from pen 0, and where the mark's centre falls.
    DynamicPieces lay_out_dynamic_run(const ResolvedDynamicRun& run, const ObjectKey& key,
                                      const collision::ObjectOwner& text_owner) {
        // The run is laid out from 0 because its centre must be known before its x can be chosen;
        // dynamics() then moves the pieces into place.
        DynamicPieces out;
        std::vector<double> centres;
        double pen = 0.0;
        for (const RunPiece& piece : *run.pieces) {
            if (const auto* text = std::get_if<run_piece::Text>(&piece)) {
                const TextRunRequest request{text->text, text->size, TextRunKind::Plain};
                auto prepared = prepare_text_object(input_.metrics, key, text_owner, TextObjectKind::DynamicText,
                                                    {&request, 1}, 0.0, 0.0);
                // A text that cannot be shaped is dropped without moving the pen, so the next
                // piece closes the gap.
                if (!prepared) {
                    continue;
                }
                // The width is the sum of the shaped advances and not of the ink, so spaces inside
                // or at the end of the text keep their room.
                double width = 0.0;
                for (const auto& primitive : *prepared->primitives) {
                    if (const auto* r = std::get_if<PreparedRunPrimitive>(&primitive)) {
                        width += r->run->shaped->advance_x;
                    }
                }
                centres.push_back(pen + width / 2.0);
                out.pieces.push_back({std::move(*prepared), nullptr, 1.0, pen});
                pen += width;
            } else {
                const auto& glyph = std::get<run_piece::Glyph>(piece);
                // Both factors apply: a relative size of 2 with a glyph scale of 0.8 draws the
                // glyph at 1.6.
                const double s = run.relative_size * glyph.scale;
                const prepare::PreparedGlyph prepared = cache_.glyph(input_.metrics, *glyph.name);
                const double width = s * prepared.metrics.advance_width;
                const auto optical = input_.metrics.glyph_anchor(*glyph.name, "opticalCenter");
                // The font's optical centre is used when it gives a finite one, else the middle of
                // the advance. It scales with the glyph, as the pen does.
                centres.push_back(pen + (optical && std::isfinite(optical->x) ? s * optical->x : width / 2.0));
                out.pieces.push_back({std::nullopt, glyph.name, s, pen});
                pen += width;
            }
        }
        if (centres.size() == 1) {
            out.reference = centres.front();
        } else if (centres.size() > 1) {
            // Only the outer pieces count, wherever the inner ones stand: centres at 1, 2.5 and 5
            // give 3.
            out.reference = (centres.front() + centres.back()) / 2.0;
        }
        return out;
    }

    struct DynamicInk {
        std::vector<shape::EngravingShape> shapes;
        std::vector<TextPaint> paint;
        std::vector<TextFallback> fallbacks;
    };

    /// The pieces placed at (x, y), in the mark's colour where a piece has none of its own, and the enclosure.
    DynamicInk dynamic_ink(const ResolvedDynamicRun& run, std::span<const DynamicPiece> pieces, double x, double y,
                           const std::optional<model_text::Rgba>& colour) {
        DynamicInk ink;
        for (const DynamicPiece& piece : pieces) {
            if (piece.text) {
                auto moved = translate_text_object(*piece.text, x + piece.pen, y);
                if (!moved || !moved->shape) {
                    continue;
                }
                ink.shapes.push_back(*moved->shape);
                for (auto& [layer, piece_colour, geometry] : prepared_text_paint(moved->primitives)) {
                    ink.paint.emplace_back(layer, piece_colour ? piece_colour : colour, geometry);
                }
                for (const TextFallback& fallback : *moved->fallbacks) {
                    // Several pieces may fall back in the same way; keeping each case once gives
                    // one diagnostic for the mark and not one for each piece.
                    if (std::ranges::find(ink.fallbacks, fallback) == ink.fallbacks.end()) {
                        ink.fallbacks.push_back(fallback);
                    }
                }
            } else {
                scene::LayeredPaint glyph_paint;
                if (scene::append_glyph(cache_.glyph(input_.metrics, *piece.glyph), scene::PaintLayer::Glyph,
                                        ink.shapes, glyph_paint, x + piece.pen, y, piece.scale)) {
                    for (auto& [layer, geometry] : glyph_paint) {
                        ink.paint.emplace_back(layer, colour, geometry);
                    }
                }
            }
        }
        // With no ink there is nothing to frame, and the box below starts from shapes.front(), so
        // the test for emptiness must come first.
        if (ink.shapes.empty() || !run.enclosure || *run.enclosure == model_text::TextEnclosure::None) {
            return ink;
        }
        // The frame goes around the union of the pieces, which is why resolve_dynamic_run took the
        // enclosure off the single texts.
        shape::Bounds box = ink.shapes.front().bounds();
        for (const auto& s : ink.shapes) {
            box = box.united(s.bounds());
        }
        if (auto frame = prepare_bounds_enclosure(*run.enclosure, box, colour, run.glyph_scale * run.text_size,
                                                  input_.metrics.engraving_defaults().text_enclosure_thickness)) {
            ink.shapes.push_back(frame->shape);
            for (const LineSegment& segment : *frame->segments) {
                ink.paint.emplace_back(scene::PaintLayer::Text, colour, segment);
            }
        }
        return ink;
    }

    // Lays out the run, finds its place, then builds the ink and inserts it as one object. Any
    // early return leaves the cursor and the sequence untouched, so the next component takes the
    // place this one would have had.
    void dynamics(Direction& d, std::size_t j, const direction::Dynamics& c) {
        const auto run = resolve_dynamic_run(c, input_.metrics);
        if (!run) {
            return;
        }
        const bool is_above = above(d, c.placement);
        const ObjectKey key = ObjectKey::source(source_of(d.part, d.measure, d.event, j, ComponentKind::Dynamic));
        const DynamicPieces laid = lay_out_dynamic_run(*run, key, owner(d, d.measure));
        const double reference = laid.reference;
        const model_text::ManualPosition position = drawn(d, c.position);
        const model_text::ManualPosition used = is_above ? position : horizontal_only(position);
        // The automatic place centres the mark: with the cursor at 30 and a reference of 1.2 the
        // first piece starts at 28.8, and the optical centre falls on 30.
        const double x = used.resolve_x(d.event_x, d.cursor - reference);
        const double y = used.resolve_y(d.top, base_y(d, is_above));
        const DynamicInk ink = dynamic_ink(*run, laid.pieces, x, y, c.text.style.resolved.color);
        if (ink.shapes.empty()) {
            return;
        }
        auto combined = shape::EngravingShape::union_of(ink.shapes);
        if (!combined) {
            return;
        }
        const bool is_authored = authored(position);
        const auto source = anchor_source(is_authored);
        // Two anchors are stored: the start of the mark on its baseline, and its optical centre
        // for placement. At scale 1 the second stands 0.46 higher, so a baseline at 8.75 puts it
        // at 8.29.
        const auto id = builder_.insert_object(
            key, ObjectClass::Dynamic, owner(d, d.measure), {*combined, *combined},
            shape::share<scene::Attachment>(
                {{{x, y}, scene::AnchorRole::Reference, source},
                 {{x + reference, y - kOpticalCentreRise * run->glyph_scale * run->relative_size},
                  scene::AnchorRole::Placement,
                  source}}),
            placement(holds_height(is_authored, is_above)));
        if (!id) {
            return;
        }
        builder_.replace_owned_paint_styled(*id, ink.paint);
        // Reported after the insertion because each diagnostic names the object's id.
        for (const TextFallback& fallback : ink.fallbacks) {
            builder_.push_diagnostic(scene::finding::TextFontFallback{owner(d, d.measure), fallback, *id});
        }
        // Read by link_endpoints() at the end of run(), which joins marks from different
        // directions.
        endpoints_.push_back(ChainEndpoint{d.onset, *id, d.part, d.measure, d.staff, d.voice,
                                           ChainEndpointKind::Dynamic, is_above, std::nullopt, true});
        follow(d, *id);
    }

    void metronome(Direction& d, std::size_t j, const direction::Metronome& c) {
        const score::MetronomeMark& mark = c.mark;
        const bool is_above = mark.placement == model_text::Placement::Above;
        // Shares the row of the words before it in the direction, so that a tempo word and its
        // metronome mark read as one line: in row 1 both stand 4.1 above the staff.
        const double base = is_above ? d.top - kWordsAbove - row_lift(d) : d.top + d.below;
        const model_text::ManualPosition position = drawn(d, mark.position);
        const MetronomePlacement at{position.resolve_x(d.event_x, d.cursor), position.resolve_y(d.top, base),
                                    authored(position)};
        const MetronomePen pen{cache_, input_.metrics, mark.style.resolved.color,
                               ObjectKey::source(source_of(d.part, d.measure, d.event, j, ComponentKind::Tempo)),
                               owner(d, d.measure)};
        if (const auto id = insert_metronome_scene(builder_, pen, mark, at)) {
            follow(d, *id);
        }
    }

    /// A pedal sign or line piece joins its direction's sequence; the cursor moves as the pedal's rules say.
    void link(Direction& d, ObjectId id) {
        if (d.previous) {
            (void)builder_.push_relationship(scene::RelationshipKind::DirectionSequence, *d.previous, id);
        }
        d.previous = id;
    }

    // A mark either draws a sign at once or works on a line that is drawn only when it ends.
    // Start, resume and sostenuto open a line; stop, change, continue and discontinue close the
    // open one, and change and continue open another in its place.
    void pedal(Direction& d, std::size_t j, const direction::Pedal& c) {
        using score::PedalType;
        const bool is_above = above(d, c.placement);
        const model_text::ManualPosition p = drawn(d, c.position);
        double x = p.resolve_x(d.event_x, d.cursor);
        // The extra gap is only for a pedal mark that follows another object of its direction and
        // has no x of its own; an authored x is kept as it is.
        if (!p.default_x && !p.relative_x && d.previous) {
            x += kPedalAfterMark;
        }
        // A default y replaces the automatic height, and a relative y is added to either: a
        // default of 7 with a relative -1 stands 6 below the top line.
        const double y = d.top + (p.default_y ? *p.default_y : (is_above ? kPedalAbove : kPedalBelow - rise(d))) +
                         p.relative_y.value_or(0.0);
        const shape::Point at{x, y};
        const PedalPen pen{cache_, input_.metrics, c.color};
        const ObjectKey key = ObjectKey::source(source_of(d.part, d.measure, d.event, j, ComponentKind::Pedal));
        // The voice is not part of the key, so a stop written in another voice of the staff still
        // ends the line.
        const std::tuple<std::size_t, std::uint8_t, std::uint8_t> line_key{d.part, d.staff, c.number};
        // Only works out where the sign ends, so that the cursor can pass it. It inserts nothing
        // into the scene.
        const auto sign_right = [&](PedalSign sign) -> std::optional<double> {
            if (const auto placed = place_pedal_sign(pen, sign, c.abbreviated, at)) {
                return placed->right;
            }
            return std::nullopt;
        };
        // Records the start without drawing. A new start takes over the number if a line is still
        // open under it.
        const auto open_line = [&](bool sign, bool hook) {
            OpenPedalScene open;
            open.start = at;
            open.measure = d.measure;
            open.onset = d.onset;
            open.staff = d.staff;
            open.voice = d.voice;
            open.sign = sign;
            open.abbreviated = c.abbreviated;
            open.sostenuto = c.pedal_type == PedalType::Sostenuto;
            open.hook = hook;
            open.authored = authored(p);
            open.key = key;
            open_pedals_.insert_or_assign(line_key, open);
        };
        switch (c.pedal_type) {
            case PedalType::Stop:
            case PedalType::Change:
            case PedalType::Continue:
            case PedalType::Discontinue: {
                const auto found = open_pedals_.find(line_key);
                // With no line open under this number, the mark can only be a sign by itself. It
                // joins the sequence, but the cursor stays where it is.
                if (found == open_pedals_.end()) {
                    if (const auto id = insert_pedal_sign_scene(builder_, pen, key, c, owner(d, d.measure), at)) {
                        link(d, *id);
                    }
                    return;
                }
                // Copied before the erase, which would leave `found` dangling. The erase must also
                // come before open_line(), since a change or continuation stores its new line
                // under the same key.
                const OpenPedalScene open = found->second;
                open_pedals_.erase(found);
                (void)insert_pedal_line_scene(builder_, pen,
                                              {open,
                                               at,
                                               d.measure,
                                               {c.pedal_type, c.sign, c.abbreviated},
                                               static_cast<std::uint32_t>(d.part),
                                               input_.measures,
                                               bounds_,
                                               &pedal_pieces_});
                if (c.pedal_type == PedalType::Change || c.pedal_type == PedalType::Continue) {
                    // A change ends the old line with its release and starts the new one bare; a continuation
                    // starts it with its press sign.
                    open_line(c.pedal_type == PedalType::Continue && c.sign, false);
                }
                // The cursor passes the sign at this point, so that the direction's next component
                // does not start on top of it. A continuation is measured by its press sign, the
                // others by the release.
                if (c.sign) {
                    if (const auto right =
                            sign_right(c.pedal_type == PedalType::Continue ? PedalSign::Press : PedalSign::Release)) {
                        d.cursor = *right + kPedalSignGap;
                    }
                }
                return;
            }
            case PedalType::Start:
            case PedalType::Resume:
            case PedalType::Sostenuto:
                if (!c.line) {
                    if (const auto id = insert_pedal_sign_scene(builder_, pen, key, c, owner(d, d.measure), at)) {
                        link(d, *id);
                        d.cursor = builder_.objects()[*id].shapes.shape.bounds().max_x + kPedalAloneGap;
                    }
                    return;
                }
                // Nothing is inserted yet: the start waits in open_pedals_ for the mark that ends
                // it. The cursor moves on all the same to leave room for the sign.
                open_line(c.sign, true);
                if (c.sign) {
                    if (const auto right = sign_right(pedal_sign_of(c.pedal_type))) {
                        d.cursor = *right + kPedalSignGap;
                    }
                }
                return;
        }
    }

    // A start stores an OpenHairpin and a stop draws it. Neither moves the cursor nor joins the
    // direction's sequence, so a dynamic after a wedge in the same direction stands where it would
    // without it.
    void wedge(Direction& d, std::size_t j, const direction::Wedge& c) {
        const bool is_above = above(d, c.placement);
        const model_text::ManualPosition position = drawn(d, c.position);
        const std::tuple<std::size_t, std::uint8_t, std::uint8_t> key{d.part, d.staff, c.number};
        const bool starts = c.wedge_type == score::WedgeType::Crescendo || c.wedge_type == score::WedgeType::Diminuendo;
        if (c.wedge_type == score::WedgeType::Continue) {
            // A continuation leaves the hairpin open until its stop.
            return;
        }
        // A start follows what the direction has already set, so a hairpin after a "p" begins to
        // the right of it. A stop stays at its own time, however far earlier components have moved
        // the cursor.
        const double automatic_x = starts ? d.cursor : d.event_x;
        const double x = position.resolve_x(d.event_x, automatic_x);
        if (starts) {
            const double y_base =
                is_above ? d.top - kHairpinAbove : base_y(d, above(d, std::nullopt)) + kHairpinBelowDrop;
            const double y = is_above ? position.resolve_y(d.top, y_base) : y_base;
            OpenHairpin open;
            open.start = {x, y};
            open.crescendo = c.wedge_type == score::WedgeType::Crescendo;
            // A crescendo opens from nothing. A diminuendo starts at its spread, or at 1.2 when
            // none is given, and a negative spread counts as 0.
            open.start_opening = open.crescendo ? 0.0 : std::max(c.spread.value_or(kDefaultHairpinSpread), 0.0);
            open.authored = authored(position);
            open.niente = c.niente;
            open.spread = c.spread;
            open.line = c.line;
            open.measure = d.measure;
            open.staff = d.staff;
            open.voice = d.voice;
            open.onset = d.onset;
            open.drawn_above = is_above;
            open.above = side_of_authored(d, c.placement ? c.placement : d.placement, position, is_above);
            open.key = source_of(d.part, d.measure, d.event, j, ComponentKind::Hairpin);
            // Assigning replaces a hairpin that is still open under the same part, staff and
            // number.
            open_hairpins_[key] = open;
            return;
        }
        const auto found = open_hairpins_.find(key);
        // A stop without a matching start draws nothing.
        if (found == open_hairpins_.end()) {
            return;
        }
        // Copied out because the erase invalidates the iterator; the number is then free for the
        // next start.
        const OpenHairpin open = found->second;
        open_hairpins_.erase(found);
        draw_hairpin(d, open, c, x);
    }

    // Settles where the hairpin ends, splits it into one piece for each system it crosses, and
    // inserts each piece as its own object with two endpoints. `d` is the direction of the stop;
    // whatever belongs to the start comes from `open`.
    void draw_hairpin(const Direction& d, const OpenHairpin& open, const direction::Wedge& stop, double stop_x) {
        // A crescendo opens to the stop's spread, then the start's, then 1.2. A diminuendo closes
        // to the stop's spread, or to a point.
        const double end_opening = open.crescendo ? stop.spread.value_or(open.spread.value_or(kDefaultHairpinSpread))
                                                  : stop.spread.value_or(0.0);
        double end_x = stop_x;
        // A stop at or before the start still gives a visible mark: a start at 20 with a stop at
        // 19 ends at 20.6.
        if (end_x <= open.start.x + 1e-9) {
            end_x = open.start.x + kMinimumHairpinLength;
        }
        std::size_t end_measure = d.measure;
        // Turns false when the hairpin is drawn to the end of an earlier line and not to its stop;
        // its last endpoint is then filed under end_measure.
        bool end_anchored = true;
        const auto& measures = input_.measures;
        const auto stop_system = measures[d.measure].system;
        // Equals open.measure when the hairpin starts on the stop's own line, and the test for
        // missing room below then stays false.
        const std::size_t stop_line_start = first_measure_of(stop_system, open.measure, d.measure);
        const auto stop_bounds =
            std::ranges::find(bounds_, std::size_t{stop_system}, &lines::SpannerSystemBounds::system);
        // A stop nudged back to (or before) the start of its line leaves nothing to draw there; the hairpin then
        // ends on the line before, as a stop on the downbeat does.
        const bool no_room_on_stop_line = stop_line_start > open.measure && stop_bounds != bounds_.end() &&
                                          end_x <= stop_bounds->left_x + lines::kSpannerMargin;
        // A stop on the downbeat of a bar that opens a later line belongs to that downbeat, also when it is nudged
        // back to keep off the mark there: drawn on the new line, the hairpin would shrink to a dash that reads as
        // part of that mark. Only a default x, or a nudge into the bar, places the end on the new line.
        const bool stops_at_opening_downbeat = d.onset == Ratio() && d.measure > open.measure &&
                                               !stop.position.default_x &&
                                               stop.position.relative_x.value_or(0.0) <= 0.0 &&
                                               measures[d.measure].system != measures[d.measure - 1].system;
        if (stops_at_opening_downbeat || no_room_on_stop_line) {
            // A stop on the downbeat of a new system ends the hairpin at the end of the one before.
            end_measure = no_room_on_stop_line ? stop_line_start - 1 : d.measure - 1;
            // With a new line opening at bar 6, a stop on that downbeat and a stop in bar 7 that
            // leaves no room both end in bar 5. A right edge at 180 then puts the end at 179.4.
            const auto system = measures[end_measure].system;
            const auto bounds = std::ranges::find(bounds_, std::size_t{system}, &lines::SpannerSystemBounds::system);
            if (bounds != bounds_.end()) {
                end_x = bounds->right_x - kSystemEdgeInset;
            }
            end_anchored = false;
        }
        double end_y = open.start.y;
        // Below the staff a hairpin ignores authored heights at both ends, so that it stays level.
        if (open.authored && open.drawn_above) {
            // A default y counts from the staff's top line, while a relative y alone counts from
            // the hairpin's start: a start at 8 with a stop of -1 ends at 7. None of this applies
            // unless the start itself has an authored position.
            if (stop.position.default_y) {
                end_y = d.top + *stop.position.default_y + stop.position.relative_y.value_or(0.0);
            } else {
                end_y = open.start.y + stop.position.relative_y.value_or(0.0);
            }
        }
        const auto segments = lines::segment_spanner(measures[open.measure].system, measures[end_measure].system,
                                                     bounds_, open.start, {end_x, end_y}, kMinimumHairpinLength);
        if (!segments) {
            return;
        }
        const double thickness = input_.metrics.engraving_defaults().hairpin_thickness;
        const autoplace::HairpinKind kind =
            open.crescendo ? autoplace::HairpinKind::Crescendo : autoplace::HairpinKind::Diminuendo;
        std::optional<ObjectId> previous;
        for (std::size_t k = 0; k < segments->size(); ++k) {
            const lines::SpannerSegment& segment = (*segments)[k];
            // The opening is interpolated along the entire hairpin, so pieces match at a line
            // break: one growing from 0 to 1.2 and broken at three quarters leaves the first line
            // at 0.9 and enters the next at 0.9.
            const double open_at_start =
                open.start_opening + (end_opening - open.start_opening) * segment.start_fraction;
            const double open_at_end = open.start_opening + (end_opening - open.start_opening) * segment.end_fraction;
            const auto polygons =
                hairpin_profiles(open.line, segment.start, segment.end, open_at_start, open_at_end, thickness);
            std::vector<shape::EngravingShape> shapes;
            std::vector<TextPaint> paint;
            for (const auto& polygon : polygons) {
                // A polygon that makes no valid shape is left out of both the shapes and the
                // paint, which keeps what is drawn equal to what is tested for collisions.
                auto geometry = shape::ConvexPolygon::make(polygon);
                if (!geometry) {
                    continue;
                }
                auto component = shape::ShapeComponent::make(
                    std::make_shared<const shape::ShapePrimitive>(std::move(*geometry)), shape::ShapeTransform{});
                auto built = component ? shape::ShapeGeometry::make(std::move(*component)) : std::nullopt;
                if (!built) {
                    continue;
                }
                shapes.push_back(shape::EngravingShape::local(std::make_shared<const shape::ShapeGeometry>(*built)));
                paint.emplace_back(scene::PaintLayer::Rule, std::nullopt, polygon);
            }
            // The tip is the start of a crescendo and the end of a diminuendo, so of a broken
            // hairpin only the first or the last piece can carry the niente circle.
            const bool tip_here =
                open.crescendo ? (segment.kind == lines::SpanPiece::Whole || segment.kind == lines::SpanPiece::First)
                               : (segment.kind == lines::SpanPiece::Whole || segment.kind == lines::SpanPiece::Last);
            if (open.niente && tip_here) {
                const shape::Point tip = open.crescendo ? segment.start : segment.end;
                const prepare::PreparedGlyph circle = cache_.glyph(input_.metrics, "dynamicNiente");
                const shape::Bounds box = circle.metrics.bounds();
                // Puts the middle of the glyph's box on the tip: a box from 0 to 1 at scale 0.72
                // shifts the glyph left by 0.36.
                const double cx = tip.x - kNienteScale * (box.min_x + box.max_x) / 2.0;
                const double cy = tip.y - kNienteScale * (box.min_y + box.max_y) / 2.0;
                scene::LayeredPaint glyph_paint;
                if (scene::append_glyph(circle, scene::PaintLayer::Glyph, shapes, glyph_paint, cx, cy, kNienteScale)) {
                    for (auto& [layer, geometry] : glyph_paint) {
                        paint.emplace_back(layer, std::nullopt, geometry);
                    }
                }
            }
            auto combined = shape::EngravingShape::union_of(shapes);
            // A skipped piece leaves `previous` alone, so the next one inserted is linked to the
            // last that made it into the scene.
            if (!combined) {
                continue;
            }
            // The first piece carries the key of the written start. The others have no source of
            // their own, and a counter that runs over all hairpins keeps their keys apart.
            const ObjectKey key =
                k == 0 ? ObjectKey::source(open.key)
                       : ObjectKey::synthetic(
                             {std::nullopt, 0, static_cast<std::uint32_t>(d.part),
                              scene::continuation_index(scene::ContinuationTag::Hairpin, hairpin_pieces_++),
                              scene::SyntheticKind::Continuation});
            const std::size_t segment_measure = first_measure_of(segment.system, open.measure, end_measure);
            collision::ObjectOwner o = owner(d, segment_measure);
            // The stop may be written in another voice, so the owner that came from it takes over
            // the staff and voice of the start.
            o.staff = open.staff;
            o.voice = open.voice;
            const auto source = anchor_source(open.authored);
            const auto id = builder_.insert_object(
                key, ObjectClass::Hairpin, o, {*combined, *combined},
                shape::share<scene::Attachment>(
                    {{segment.start, scene::AnchorRole::Start, source}, {segment.end, scene::AnchorRole::End, source}}),
                placement(holds_height(open.authored, open.drawn_above)));
            if (!id) {
                continue;
            }
            builder_.replace_owned_paint_styled(*id, paint);
            builder_.set_annotation_above(*id, open.above);
            // Ties the pieces of one hairpin together and allows them to touch, so that the
            // contact does not count as a collision.
            if (previous) {
                if (const auto relationship =
                        builder_.push_relationship(scene::RelationshipKind::HairpinContinuation, *previous, *id)) {
                    builder_.push_contact_allowance(*relationship, scene::ContactReason::HairpinContinuation);
                }
            }
            previous = id;
            // Only the outer ends have written times; inner ones take time zero and the first or
            // last bar of their line. A hairpin over bars 3 to 8, broken after bar 5, gives a
            // piece from bar 3 at its onset to bar 5, and one from the opening of bar 6 to the
            // stop in bar 8.
            const bool holds_start = k == 0;
            const bool holds_end = k + 1 == segments->size();
            endpoints_.push_back(ChainEndpoint{holds_start ? open.onset : Ratio(), *id, d.part,
                                               holds_start ? open.measure : segment_measure, open.staff, open.voice,
                                               ChainEndpointKind::HairpinStart, open.above, kind, holds_start});
            endpoints_.push_back(ChainEndpoint{
                holds_end ? d.onset : Ratio(), *id, d.part,
                holds_end ? (end_anchored ? d.measure : end_measure) : last_measure_of(segment.system, end_measure),
                open.staff, open.voice, ChainEndpointKind::HairpinEnd, open.above, kind, holds_end && end_anchored});
        }
    }

    // Returns `from` when no bar in the range is on the system, so the result is a usable index
    // whenever `from` is one.
    std::size_t first_measure_of(std::size_t system, std::size_t from, std::size_t to) const {
        for (std::size_t m = from; m <= to && m < input_.measures.size(); ++m) {
            if (input_.measures[m].system == system) {
                return m;
            }
        }
        return from;
    }

    // Bars after `limit` are not considered, so a piece is not filed beyond the hairpin's end.
    // Without a match the result is 0.
    std::size_t last_measure_of(std::size_t system, std::size_t limit) const {
        std::size_t last = 0;
        for (std::size_t m = 0; m <= limit && m < input_.measures.size(); ++m) {
            if (input_.measures[m].system == system) {
                last = m;
            }
        }
        return last;
    }

    scene::EngravingSceneBuilder& builder_;
    const ExpressiveSceneInput& input_;
    std::vector<lines::SpannerSystemBounds> bounds_;
    prepare::ShapeCache cache_;
    // For each part and staff, the rows of words counted upwards from the staff, each with the
    // left and right edges already taken. It lasts for the entire walk, so that later directions
    // stay clear of earlier ones.
    std::map<std::tuple<std::size_t, std::uint8_t>, std::vector<std::vector<std::pair<double, double>>>> words_rows_;
    // Keyed by part, staff and wedge number. An entry leaves when its stop is met; one that never
    // meets a stop is not drawn.
    std::map<std::tuple<std::size_t, std::uint8_t, std::uint8_t>, OpenHairpin> open_hairpins_;
    std::map<std::tuple<std::size_t, std::uint8_t, std::uint8_t>, OpenPedalScene> open_pedals_;
    // Handed by address to the drawing of each pedal line, so that the count runs on from one line
    // to the next.
    std::uint64_t pedal_pieces_ = 0;
    std::vector<ChainEndpoint> endpoints_;
    // Never set back, since two hairpins that each have a second piece would otherwise get the
    // same synthetic key.
    std::uint64_t hairpin_pieces_ = 0;
};

}  // namespace

// Shapes and inserts in one step, for a text whose place is already final. As no `held` is passed,
// any authored offset fixes the height. words() takes the two steps separately because it moves
// the text in between.
std::optional<collision::ObjectId> insert_styled_direction_scene(scene::EngravingSceneBuilder& builder,
                                                                 const StyledDirectionText& text,
                                                                 std::span<const LayoutMeasure> measures,
                                                                 const metrics::EngravingMetrics& metrics) {
    const auto prepared = prepare_styled_direction_text(text, measures, metrics);
    if (!prepared) {
        return std::nullopt;
    }
    return insert_styled_direction_text(builder, text, *prepared);
}

// The walk object is a temporary: what remains afterwards is what it put into the builder, and a
// second call would begin with empty rows and no open spanners.
void add_expressive_scene(scene::EngravingSceneBuilder& builder, const ExpressiveSceneInput& input) {
    ExpressiveWalk(builder, input).run();
}

}  // namespace stavel_layout::annotations
