// Hairpins of one staff that turn into each other: overlapping opposite hairpins are linked, a crescendo and a
// diminuendo drawn overlapping across a gap in time are an optical turn, and equal crescendos of two continuation
// chains are parallel. Marks of different systems or lines never pair.
#include "stavel/layout/autoplace/chain_linking.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "scene_fixture.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::autoplace {
namespace {

using collision::ObjectClass;
using collision::ObjectId;
using stavel_model::ratio::Ratio;

struct Hairpin {
    HairpinKind kind;
    Ratio start;  ///< offsets in the first measure, in whole notes
    Ratio end;
    double x0;
    double x1;
    std::uint32_t system = 0;
    std::uint8_t voice = 1;
};

struct Linked {
    std::vector<std::pair<scene::RelationshipKind, std::pair<ObjectId, ObjectId>>> relationships;
    std::set<std::pair<ObjectId, ObjectId>> optical_turns;
    std::set<std::pair<ObjectId, ObjectId>> parallel_pairs;
};

Linked link(const std::vector<Hairpin>& hairpins) {
    // Whole rests: the measure has content but no note onsets between the marks.
    const std::string rest = "<note><rest/><duration>16</duration><type>whole</type></note>";
    const auto score = stavel_layout::testing::score_of(std::vector<std::string>{rest, rest});
    testing::BoxScene scene;
    std::vector<ChainEndpoint> endpoints;
    for (const Hairpin& h : hairpins) {
        collision::ObjectOwner owner;
        owner.system = h.system;
        const ObjectId id = scene.add(ObjectClass::Hairpin, {h.x0, 5.0, h.x1, 6.0}, {}, owner);
        endpoints.push_back({h.start, id, 0, 0, 0, h.voice, ChainEndpointKind::HairpinStart, false, h.kind, true});
        endpoints.push_back({h.end, id, 0, 0, 0, h.voice, ChainEndpointKind::HairpinEnd, false, h.kind, true});
    }
    link_endpoints(scene.builder, score, endpoints, stavel_layout::testing::leland());
    Linked out;
    for (const scene::Relationship& r : scene.builder.relationships()) {
        out.relationships.push_back({r.kind, {r.first, r.second}});
    }
    out.optical_turns = scene.builder.optical_turn_pairs();
    out.parallel_pairs = scene.builder.parallel_hairpin_pairs();
    return out;
}

using Pair = std::pair<ObjectId, ObjectId>;
const auto kCresc = HairpinKind::Crescendo;
const auto kDim = HairpinKind::Diminuendo;

TEST(ChainLinking, OppositeAndParallelHairpinsPairOnlyOnOneLineAndSystem) {
    struct Case {
        const char* name;
        std::vector<Hairpin> hairpins;
        std::vector<std::pair<scene::RelationshipKind, Pair>> relationships;
        std::set<Pair> optical_turns;
    };
    const Ratio q(1, 4);
    const Ratio h(1, 2);
    const Ratio e(3, 4);
    const std::vector<Case> cases{
        {"opposite hairpins overlapping in time are linked",
         {{kCresc, Ratio(), h, 0.0, 10.0}, {kDim, q, e, 5.0, 15.0}},
         {{scene::RelationshipKind::ChainLink, {0, 1}}},
         {}},
        {"a gap in time drawn overlapping is an optical turn",
         {{kCresc, Ratio(), q, 0.0, 10.0}, {kDim, h, e, 5.0, 15.0}},
         {},
         {{0, 1}}},
        {"equal crescendos of two chains are parallel wherever they are drawn",
         {{kCresc, q, h, 0.0, 5.0}, {kCresc, q, h, 40.0, 45.0}},
         {{scene::RelationshipKind::ParallelHairpins, {0, 1}}},
         {}},
        {"hairpins of different systems never pair",
         {{kCresc, Ratio(), h, 0.0, 10.0}, {kDim, q, e, 5.0, 15.0, 1}},
         {},
         {}},
        {"hairpins of different voices never pair",
         {{kCresc, Ratio(), q, 0.0, 10.0},
          {kDim, h, e, 5.0, 15.0, 0, 2},
          {kCresc, Ratio(5, 8), Ratio(7, 8), 30.0, 35.0},
          {kCresc, Ratio(5, 8), Ratio(7, 8), 40.0, 45.0, 0, 2}},
         {},
         {}},
        {"a third hairpin spanning the gap keeps the turn from being optical",
         {{kCresc, Ratio(), q, 0.0, 10.0}, {kDim, h, e, 5.0, 15.0}, {kCresc, Ratio(1, 8), Ratio(5, 8), 30.0, 35.0}},
         {},
         {}},
    };
    for (const Case& c : cases) {
        const Linked linked = link(c.hairpins);
        EXPECT_EQ(linked.relationships, c.relationships) << c.name;
        EXPECT_EQ(linked.optical_turns, c.optical_turns) << c.name;
    }
}

TEST(ChainLinking, ManyHairpinsOfOneLinePairOnlyWithTheirNeighbours) {
    // A long line of alternating crescendos and diminuendos, each overlapping the next in time and in ink: every
    // neighbour pair is linked once, and nothing else is.
    std::vector<Hairpin> hairpins;
    for (int k = 0; k < 40; ++k) {
        hairpins.push_back(
            {k % 2 == 0 ? kCresc : kDim, Ratio(k, 64), Ratio(k + 2, 64) - Ratio(1, 128), 4.0 * k, 4.0 * k + 6.0});
    }
    const Linked linked = link(hairpins);
    std::vector<std::pair<scene::RelationshipKind, Pair>> expected;
    for (ObjectId k = 0; k + 1 < 40; ++k) {
        expected.push_back({scene::RelationshipKind::ChainLink, {k, k + 1}});
    }
    EXPECT_EQ(linked.relationships, expected);
    EXPECT_TRUE(linked.optical_turns.empty());
    EXPECT_TRUE(linked.parallel_pairs.empty());
}

}  // namespace
}  // namespace stavel_layout::autoplace
