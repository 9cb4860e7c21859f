/*
 * Checks which objects of a small scene are gathered as obstacles for a tie or slur leaving one
 * note, and which routing each gets at first and on the retry. TieScene places the objects and
 * remembers their ids by name, and its start node describes the note the curve leaves. A test puts
 * that node, a curve input and an x range into a query, gathers the obstacles, and folds the
 * result into a map by object id to compare with the names. The scene must be complete before an
 * index is built from it or a query is run. Coordinates are in staff spaces with y growing
 * downwards, so the curves here, which lie below, bend towards larger y.
 */
#include "stavel/layout/curves/curve_obstacles.h"

#include <gtest/gtest.h>

#include <map>

#include "curve_fixtures.h"

namespace stavel_layout::curves {
namespace {

using collision::ObjectClass;
using Routing = CurveObstacleRouting;
using stavel_model::identity::ComponentKind;
using testing::box;

// A one-staff tie from a dotted note with a ledger line, among a barline, a dynamic and a pedal mark below the staff.
struct TieScene {
    scene::EngravingSceneBuilder builder = scene::EngravingSceneBuilder::with_measure_systems({0});
    std::map<std::string, ObjectId> ids;
    // The head's key is exactly this source, and the curve input names it again as its start
    // reference. The other objects take copies with their own component, event and ordinal.
    SourceId note{.part = 0, .measure = 0, .event = 0, .member = 0, .component = ComponentKind::Notehead};

    // Event 0 ties the object to the note's own event by its key; another number makes it foreign.
    // An empty segment is for objects that have no place within the measure's segments.
    ObjectId add(const std::string& name, ObjectClass cls, ComponentKind component, EngravingShape shape,
                 std::optional<std::uint32_t> segment = 0, std::uint32_t event = 0) {
        SourceId key = note;
        key.event = event;
        key.component = component;
        // The count of names so far keeps the keys apart, even for equal event and component: the
        // staff gets 1, the dot 2. Each name must be new, because reusing one leaves the count as
        // it was and the next object would get the same ordinal.
        key.ordinal = ids.size();
        const collision::ObjectOwner owner{.measure = 0, .segment = segment, .lane = 0, .voice = 1, .staff = 0};
        const auto id = builder.insert_object(scene::ObjectKey::source(key), cls, owner, {shape, shape},
                                              shape::share<scene::Attachment>({}), {});
        ids[name] = *id;
        return *id;
    }

    TieScene() {
        SourceId head = note;
        const auto head_shape = box(0.0, 5.5, 1.2, 6.5);
        // Inserted directly rather than through add, which would change the ordinal, so that the
        // key equals the note's source.
        ids["head"] = *builder.insert_object(scene::ObjectKey::source(head), ObjectClass::Notehead,
                                             {.measure = 0, .segment = 0, .lane = 0, .voice = 1, .staff = 0},
                                             {head_shape, head_shape}, shape::share<scene::Attachment>({}), {});
        add("staff", ObjectClass::Staff, ComponentKind::Other, box(-1.0, 0.0, 40.0, 4.0), std::nullopt);
        add("dot", ObjectClass::Dot, ComponentKind::Dot, box(1.5, 5.3, 1.9, 5.7));
        // The line sticks out 0.3 on both sides of the head, up to x 1.5, and so lies across the
        // tie's start points at x 1.2 and 1.3.
        add("ledger", ObjectClass::LedgerLine, ComponentKind::LedgerLine, box(-0.3, 5.9, 1.5, 6.1));
        add("barline", ObjectClass::Barline, ComponentKind::Barline, box(3.0, 0.0, 3.1, 4.0), std::nullopt);
        // The dynamic and the pedal share one box and differ in class, component and event, so
        // their place alone cannot explain why one is gathered and the other is not.
        add("dynamic", ObjectClass::Dynamic, ComponentKind::Dynamic, box(2.0, 7.0, 3.0, 8.0), std::nullopt, 3);
        add("pedal", ObjectClass::Pedal, ComponentKind::Pedal, box(2.0, 7.0, 3.0, 8.0), std::nullopt, 4);
        // It lies at the height of the tie but starts at x 30, well past the right end of the
        // query at 9.1.
        add("far", ObjectClass::Notehead, ComponentKind::Notehead, box(30.0, 5.5, 31.2, 6.5), 9, 5);
    }

    // The ledger line is listed by id, which marks it as the note's own. The chord heads are an
    // empty shared list rather than an unset one, for a note that stands alone.
    CurveSceneNode start_node() const {
        CurveSceneNode node{.head_shape = builder.objects()[ids.at("head")].shapes.clearance_shape};
        node.head = ids.at("head");
        node.head_bounds = node.head_shape.bounds();
        node.source = note;
        node.voice = 1;
        node.ledger_lines = shape::share(std::vector<ObjectId>{ids.at("ledger")});
        node.chord_heads = shape::share<CurveChordHead>({});
        return node;
    }
};

// The first of each pair is the routing of the first attempt, the second the one that replaces it
// on the retry, empty if the retry changes nothing. If several obstacles have the same owner, the
// last one's routing stands.
std::map<ObjectId, std::pair<Routing, std::optional<Routing>>> routings(const CurveObstacleGathering& g) {
    std::map<ObjectId, std::pair<Routing, std::optional<Routing>>> out;
    for (const auto& o : g.obstacles) {
        out[o.owner] = {o.routing, std::nullopt};
    }
    for (const auto& [id, retry] : g.retry) {
        // An id that appears only among the retries would be created here with a default first
        // routing, so a test should compare both halves of the pair.
        out[id].second = retry;
    }
    return out;
}

TEST(CurveObstacles, TieRoutesItsOwnDotAndLedgerAndFiltersWhatIsNeverInTheWay) {
    const TieScene scene;
    const CurveSceneNode start = scene.start_node();
    CurveInput input = testing::curve(false, false, testing::end_at({{1.3, 6.0}, {1.2, 6.3}}, {0, 0}),
                                      testing::end_at({{9.0, 6.0}, {9.1, 6.3}}));
    input.start.reference = scene.note;
    const std::set<std::uint8_t> staves{0};
    const std::set<SourceId> excluded;
    const style::LayoutStyle style;
    const auto defaults = testing::font_defaults();
    // The range runs from the smallest x of the start candidates, 1.2, to the largest of the end
    // candidates, 9.1.
    const CurveObstacleQuery query{.system = 0,
                                   .part = 0,
                                   .staves = staves,
                                   .excluded_direction_lines = excluded,
                                   .left = 1.2,
                                   .right = 9.1,
                                   .is_slur = false,
                                   .above = false,
                                   .start = start,
                                   .input = input,
                                   .defaults = defaults,
                                   .style = style};
    CurveSparseSceneIndex index = build_curve_sparse_scene_index(scene.builder);
    // The gathering must give the same answer whether it goes through the whole scene or uses the
    // index, so the same expectations run over both; the null pointer stands for no index.
    for (const CurveSparseSceneIndex* used :
         {static_cast<const CurveSparseSceneIndex*>(nullptr), static_cast<const CurveSparseSceneIndex*>(&index)}) {
        const auto found = routings(gather_curve_obstacles(scene.builder, query, used));
        SCOPED_TRACE(used ? "indexed" : "whole scene");
        // The dot is start-side in both routings; the ledger line is a corridor first, start-side on retry.
        EXPECT_EQ(found.at(scene.ids.at("dot")), (std::pair{Routing::StartSide, std::optional<Routing>{}}));
        EXPECT_EQ(found.at(scene.ids.at("ledger")), (std::pair{Routing::Corridor, std::optional(Routing::StartSide)}));
        EXPECT_EQ(found.at(scene.ids.at("pedal")).first, Routing::Floor);
        // The staff, barline and dynamic all reach into the x range of the tie, so they have to be
        // left out for what they are; the last is left out by its distance.
        for (const char* never : {"staff", "barline", "dynamic", "far"}) {
            EXPECT_FALSE(found.contains(scene.ids.at(never))) << never;
        }
    }

    // The same objects for a slur all belong to the floor.
    CurveInput slur_input = input;
    slur_input.is_slur = true;
    CurveObstacleQuery slur_query = query;
    slur_query.is_slur = true;
    const CurveObstacleQuery& sq = slur_query;
    const auto slur_found = routings(gather_curve_obstacles(scene.builder, sq, &index));
    EXPECT_EQ(slur_found.at(scene.ids.at("ledger")).first, Routing::Floor);
    EXPECT_EQ(slur_found.at(scene.ids.at("pedal")).first, Routing::Floor);
}

// A beam of the tie's own note that the standard tie passes on its far side is only met where the tie runs into it;
// one that the standard tie crosses stays in the floor until the retry.
TEST(CurveObstacles, TieKeepsItsOwnBeamLocalWhereItPassesIt) {
    // The expected routing is that of the first attempt; the retry's is derived from it below.
    struct Case {
        const char* name;
        EngravingShape beam;
        Routing first;
    };
    // Both beams cover x 1 to 6, over the start of the tie. The tie's ends lie at y 6.0 to 6.3: a
    // beam from 9.5 is far below them, while one from 6.1 to 6.6 stands in the way.
    const Case cases[] = {
        {"beam beyond the tie", box(1.0, 9.5, 6.0, 10.0), Routing::Local},
        {"beam across the tie", box(1.0, 6.1, 6.0, 6.6), Routing::Floor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a scene of its own, or the beam of the first would still be there in the
        // second.
        TieScene scene;
        const ObjectId beam = scene.add("beam", ObjectClass::Beam, ComponentKind::Beam, c.beam, std::nullopt, 6);
        CurveSceneNode start = scene.start_node();
        // The beam's key belongs to event 6, not to the note's event, so this object id is what
        // links the beam to the note.
        start.bottom_beam = CurveBeamEnd{.point = {1.2, 9.5}, .object = beam};
        const ObjectId head = scene.ids.at("head");
        CurveInput input = testing::curve(false, false, testing::end_at({{1.3, 6.0}, {1.2, 6.3}}, {head, head}),
                                          testing::end_at({{9.0, 6.0}, {9.1, 6.3}}, {head, head}));
        input.start.reference = scene.note;
        const std::set<std::uint8_t> staves{0};
        const std::set<SourceId> excluded;
        const style::LayoutStyle style;
        const auto defaults = testing::font_defaults();
        const CurveObstacleQuery query{.system = 0,
                                       .part = 0,
                                       .staves = staves,
                                       .excluded_direction_lines = excluded,
                                       .left = 1.2,
                                       .right = 9.1,
                                       .is_slur = false,
                                       .above = false,
                                       .start = start,
                                       .input = input,
                                       .defaults = defaults,
                                       .style = style};
        const auto found = routings(gather_curve_obstacles(scene.builder, query, nullptr));
        // A beam that is local from the start has no retry entry; one that starts in the floor is
        // expected to become local on the retry.
        const auto expected_retry =
            c.first == Routing::Local ? std::optional<Routing>{} : std::optional(Routing::Local);
        EXPECT_EQ(found.at(beam), (std::pair{c.first, expected_retry}));
    }
}

}  // namespace
}  // namespace stavel_layout::curves
