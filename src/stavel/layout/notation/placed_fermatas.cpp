/*
 * Draws fermatas given as placed elements, skipping those whose glyph already stands in the same
 * column of the same staff. FermataSection first records the articulation objects in the builder,
 * so the articulations must be drawn before it is constructed. For each element, add checks that
 * record, looks up the nearest note with a fermata to take its key and owner from, inserts and
 * paints the glyph, and records it in turn. The notes are gathered from the score on first need,
 * one part at a time, and kept sorted by x for the search.
 */
#include "stavel/layout/notation/placed_fermatas.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/checked.h"
#include "stavel/layout/geometry/total_order.h"
#include "stavel/layout/lines/line_pieces.h"
#include "stavel/layout/notation/scene_frame.h"
#include "stavel/layout/placement/onset_x.h"
#include "stavel/layout/prepare/shape_cache.h"
#include "stavel/layout/scene/scene_shapes.h"

namespace stavel_layout::notation {
namespace {

using collision::ObjectClass;
using collision::ObjectId;
using scene::ObjectKey;
using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceId;
using stavel_model::ratio::Ratio;
namespace score = stavel_model::score;

constexpr double kVerticalTravel = 12.0;

/// A note of the staff that carries a fermata, where it stands.
struct Candidate {
    // The layout x of the event's onset, on the same axis as a placed element's x, so that the two
    // can be subtracted.
    double x = 0.0;
    SourceId source;
    std::size_t measure = 0;
    Ratio onset;
    std::uint8_t voice = 0;
};

/// Where a drawn fermata stands: measure, column, lane, staff and its glyph.
using DrawnKey =
    std::tuple<std::optional<std::uint32_t>, std::optional<std::uint32_t>, std::uint32_t, std::uint8_t, std::string>;

// Holds the builder, score and layout by reference or span, so it must not outlive the call that
// supplies them.
class FermataSection {
  public:
    FermataSection(scene::EngravingSceneBuilder& builder, const score::Score& score,
                   std::span<const LayoutMeasure> measures, std::span<const lanes::LayoutLane> lanes,
                   const metrics::EngravingMetrics& font)
        : builder_(builder), score_(score), measures_(measures), lanes_(lanes), font_(font) {
        for (const scene::PlacedObject& object : builder.objects()) {
            if (object.object_class == ObjectClass::Articulation) {
                remember(object.id);
            }
        }
    }

    void add(const placed::PlacedElement& element, const placed::kind::Fermata& fermata) {
        const std::string& glyph_name = fermata.glyph;
        const scene::OwnerColumn column = scene::owner_from_x(measures_, element.x);
        const std::uint32_t lane = lines::key_index(element.part);
        // The column comes from the element's x alone, before any note is looked up; the glyph
        // name is part of the key, so two different fermata signs may share a column.
        if (drawn_.contains({column.measure, column.segment, lane, element.staff, glyph_name})) {
            return;
        }
        // The element's y counts down from its own staff, so the staff's top within the lane is
        // added: a top of 10 and a y of -2 give 8.
        const shape::Point point{element.x, staff_top(lanes_, element.part, element.staff) + element.y};
        const prepare::PreparedGlyph glyph = cache_.glyph(font_, glyph_name);
        auto placed = prepare::placed_glyph_shape(glyph, 1.0, point);
        if (!placed) {
            return;
        }
        ObjectKey key;
        collision::ObjectOwner owner;
        owner.lane = lane;
        owner.staff = element.staff;
        // With a note found, key and owner both come from it, even if the glyph stands in another
        // column. Otherwise a synthetic key is made and the owner is the column under the
        // element's x, with no voice.
        if (const Candidate* source = nearest(element)) {
            key = ObjectKey::source(source->source);
            owner.measure = lines::key_index(source->measure);
            owner.segment = segment_index(measures_[source->measure], source->onset);
            owner.voice = source->voice;
        } else {
            key = ObjectKey::synthetic({column.measure, 0, lane, 0, scene::SyntheticKind::Fermata});
            owner.measure = column.measure;
            owner.segment = column.segment;
        }
        auto attachments =
            shape::share<scene::Attachment>({{point, scene::AnchorRole::Placement, scene::AnchorSource::Automatic}});
        // The glyph's shape fills both places of the shape pair, and later placement may shift the
        // object only vertically, by at most kVerticalTravel.
        const auto id =
            builder_.insert_object(key, ObjectClass::Articulation, owner, {*placed, *placed}, std::move(attachments),
                                   {.max_vertical_travel = kVerticalTravel, .movement = scene::Movement::VerticalOnly});
        if (!id) {
            return;
        }
        builder_.push_paint(*id, scene::PaintLayer::Glyph, scene::Glyph{point, 1.0, glyph.name});
        // Has to follow push_paint, because remember reads the glyph's name from the object's
        // paint.
        remember(*id);
    }

  private:
    // Files the object under its owner's place once for each named glyph in its paint; other
    // primitives and unnamed glyphs leave no entry.
    void remember(ObjectId id) {
        const scene::PlacedObject& object = builder_.objects()[id];
        for (const scene::PaintPrimitive& primitive : builder_.paint(id)) {
            if (const auto* glyph = std::get_if<scene::Glyph>(&primitive.geometry); glyph && glyph->name) {
                drawn_.insert(
                    {object.owner.measure, object.owner.segment, object.owner.lane, object.owner.staff, *glyph->name});
            }
        }
    }

    /// The notes of a part's staff that carry fermatas, by x; gathered once per part.
    const std::vector<Candidate>& candidates(std::size_t part, std::uint8_t staff) {
        // The lookup ends by creating an empty list for a staff without fermatas, so the next call
        // finds it here. Map entries keep their address, so the returned reference survives later
        // insertions.
        const auto found = candidates_.find({part, staff});
        if (found != candidates_.end()) {
            return found->second;
        }
        if (!gathered_.contains(part)) {
            gather(part);
        }
        return candidates_[{part, staff}];
    }

    void gather(std::size_t part) {
        // Marked before the range check, so that an unknown part is not tried again. Gathering a
        // part twice would append its candidates a second time.
        gathered_.insert(part);
        if (part >= score_.parts.size()) {
            return;
        }
        const score::Part& p = score_.parts[part];
        // A part with no staves counts as having one, which keeps the subtraction from wrapping
        // below zero.
        const std::uint8_t last_staff = static_cast<std::uint8_t>(std::max<std::uint8_t>(p.staves, 1) - 1);
        for (std::size_t m = 0; m < p.measures.size() && m < measures_.size(); ++m) {
            const auto& events = p.measures[m].events;
            for (std::size_t e = 0; e < events.size(); ++e) {
                const score::Event& event = events[e];
                // An event yields at most one candidate: for a chord, the first member that
                // carries a fermata stands for the whole chord.
                std::optional<std::size_t> member;
                if (const auto* note = std::get_if<score::Note>(&event.kind)) {
                    if (!note->fermatas.empty()) {
                        member = 0;
                    }
                } else if (const auto* chord = std::get_if<score::event::Chord>(&event.kind)) {
                    for (std::size_t j = 0; j < chord->members.size(); ++j) {
                        if (!chord->members[j].note.fermatas.empty()) {
                            member = j;
                            break;
                        }
                    }
                }
                if (!member) {
                    continue;
                }
                // Event staves count from 1, the lists from 0, and strays are clamped: in a part
                // with two staves, staff 0 goes to index 0 and staff 3 to index 1.
                const auto staff = std::min<std::uint8_t>(
                    static_cast<std::uint8_t>(std::max<std::uint8_t>(event.staff, 1) - 1), last_staff);
                // An event that starts before its measure is taken to stand at the measure's
                // beginning.
                const Ratio onset = event.offset < Ratio{} ? Ratio{} : event.offset;
                const SourceId source{lines::key_index(part),      lines::key_index(m),
                                      lines::key_index(e),         *member,
                                      ComponentKind::Articulation, 0};
                candidates_[{part, staff}].push_back(
                    {placed::onset_x(measures_[m], onset), source, m, onset, event.voice});
            }
        }
        // Sorting waits until the whole part is read, since voices may go back in time within a
        // measure; nearest searches by halves and needs the order.
        for (auto& [key, list] : candidates_) {
            if (key.first == part) {
                std::ranges::stable_sort(list, base::FloatTotalLess{}, &Candidate::x);
            }
        }
    }

    /// The nearest candidate by x; among equally near ones the smallest source.
    const Candidate* nearest(const placed::PlacedElement& element) {
        const std::vector<Candidate>& list = candidates(element.part, element.staff);
        if (list.empty()) {
            return nullptr;
        }
        const auto distance = [&](const Candidate& c) { return std::fabs(c.x - element.x); };
        // Finds the first candidate not left of the element, so the nearest is that one or its
        // left neighbour. With candidates at 4, 10, 10 and 16 and an element at 13, the split is
        // at 16 and the best distance is 3; the walks then weigh 16 and both 10s, stop at 4, and
        // the smallest source wins.
        const auto split = std::ranges::lower_bound(list, element.x, base::FloatTotalLess{}, &Candidate::x);
        std::size_t at = static_cast<std::size_t>(split - list.begin());
        double best = std::numeric_limits<double>::infinity();
        if (at < list.size()) {
            best = distance(list[at]);
        }
        if (at > 0 && shape::total_less(distance(list[at - 1]), best)) {
            best = distance(list[at - 1]);
        }
        const Candidate* chosen = nullptr;
        const auto consider = [&](const Candidate& c) {
            if (base::total_order(distance(c), best) == 0 && (!chosen || c.source < chosen->source)) {
                chosen = &c;
            }
        };
        // Equally near candidates stand together on either side of the fermata's x.
        for (std::size_t i = at; i < list.size() && !shape::total_less(best, distance(list[i])); ++i) {
            consider(list[i]);
        }
        for (std::size_t i = at; i > 0 && !shape::total_less(best, distance(list[i - 1])); --i) {
            consider(list[i - 1]);
        }
        if (!chosen) {
            // Distances that are not numbers: take the first by the total order.
            chosen = &*std::ranges::min_element(list, [&](const Candidate& a, const Candidate& b) {
                const auto order = base::total_order(distance(a), distance(b));
                return order < 0 || (order == 0 && a.source < b.source);
            });
        }
        return chosen;
    }

    scene::EngravingSceneBuilder& builder_;
    const score::Score& score_;
    std::span<const LayoutMeasure> measures_;
    std::span<const lanes::LayoutLane> lanes_;
    const metrics::EngravingMetrics& font_;
    prepare::ShapeCache cache_;
    std::set<DrawnKey> drawn_;
    std::set<std::size_t> gathered_;
    std::map<std::pair<std::size_t, std::uint8_t>, std::vector<Candidate>> candidates_;
};

}  // namespace

void add_placed_fermata_scene(scene::EngravingSceneBuilder& builder, const score::Score& score,
                              std::span<const placed::PlacedElement> elements, std::span<const LayoutMeasure> measures,
                              std::span<const lanes::LayoutLane> lanes, const metrics::EngravingMetrics& font) {
    FermataSection section(builder, score, measures, lanes, font);
    for (const placed::PlacedElement& element : elements) {
        if (const auto* fermata = std::get_if<placed::kind::Fermata>(&element.kind)) {
            section.add(element, *fermata);
        }
    }
}

}  // namespace stavel_layout::notation
