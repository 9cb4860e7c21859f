#include "tunla/core/layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tunla_core {
namespace {

using K = LayoutError::Kind;

const SchemaId kSchema = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr uint64_t kGeneration = 7;
constexpr RegionLayoutLimits kLimits{1 << 20, 64, 64, 4096};

// Role 1 (coordinator, 4 slots of 100 bytes, 2 words) and role 2 (receiver, 2 slots of 64 bytes, 4 words), each
// acknowledging the other's slots.
std::vector<RegionRoleSpec> crosswise_roles() {
    return {{1, 1, 4, 100, 2}, {2, 2, 2, 64, 4}};
}
std::vector<AcknowledgementRoute> crosswise_routes() {
    std::vector<AcknowledgementRoute> routes;
    for (uint32_t k = 0; k < 4; ++k) {
        routes.push_back({2, 1, k, k});
    }
    for (uint32_t k = 0; k < 2; ++k) {
        routes.push_back({1, 2, k, k});
    }
    return routes;
}

RegionSetLayout crosswise_set() {
    auto roles = crosswise_roles();
    auto routes = crosswise_routes();
    return RegionSetLayout::calculate(kSchema, kGeneration, roles, routes, kLimits).value();
}

LayoutError calculate_error(std::vector<RegionRoleSpec> roles, std::vector<AcknowledgementRoute> routes,
                            uint64_t generation = kGeneration) {
    auto set = RegionSetLayout::calculate(kSchema, generation, roles, routes, kLimits);
    EXPECT_FALSE(set.has_value());
    return set ? LayoutError{} : set.error();
}

TEST(RegionSetLayout, CrosswiseSetHasTheDocumentedGeometry) {
    RegionSetLayout set = crosswise_set();
    const RegionLayout* first = set.region(RoleId{1});
    const RegionLayout* second = set.region(RoleId{2});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->slot_stride, 192u);
    EXPECT_EQ(first->slot_offset, 256u);
    EXPECT_EQ(first->total_size, 1024u);
    EXPECT_EQ(second->slot_stride, 128u);
    EXPECT_EQ(second->slot_offset, 384u);
    EXPECT_EQ(second->total_size, 640u);
    EXPECT_EQ(first->writer(), WriterSide::Coordinator);
    EXPECT_EQ(set.region(RoleId{3}), nullptr);

    const AcknowledgementRoute* route = set.acknowledgement_route(RoleId{1}, 3);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(*route, (AcknowledgementRoute{2, 1, 3, 3}));
    EXPECT_EQ(set.acknowledgement_route(RoleId{2}, 2), nullptr);
    EXPECT_EQ(set.acknowledgement_route(RoleId{9}, 0), nullptr);
}

TEST(RegionSetLayout, StrideIsPayloadPlusHeaderInWholeLines) {
    struct Case {
        uint32_t payload;
        uint32_t stride;
    };
    for (Case c : {Case{1, 128}, Case{64, 128}, Case{65, 192}, Case{4096, 4160}}) {
        // Region 1 carries no words: region 3, written by the same side, acknowledges region 2's slot.
        std::vector<RegionRoleSpec> roles = {{1, 1, 1, c.payload, 0}, {2, 2, 1, 1, 2}, {1, 3, 1, 1, 1}};
        std::vector<AcknowledgementRoute> routes = {{2, 1, 0, 0}, {2, 3, 0, 1}, {3, 2, 0, 0}};
        auto set = RegionSetLayout::calculate(kSchema, kGeneration, roles, routes, kLimits);
        ASSERT_TRUE(set) << c.payload;
        EXPECT_EQ(set->region(RoleId{1})->slot_stride, c.stride) << c.payload;
        // With no acknowledgement words of its own, the slot area follows the header at once.
        EXPECT_EQ(set->region(RoleId{1})->slot_offset, 128u);
    }
}

TEST(RegionSetLayout, RefusesInconsistentSets) {
    auto routes = crosswise_routes();
    EXPECT_EQ(calculate_error(crosswise_roles(), routes, 0).kind, K::ZeroGeneration);
    EXPECT_EQ(calculate_error({}, routes).kind, K::EmptyRegionSet);
    EXPECT_EQ(calculate_error({{1, 1, 4, 100, 2}, {2, 1, 2, 64, 4}}, routes), (LayoutError{K::DuplicateRole, 1}));
    EXPECT_EQ(calculate_error({{1, 1, 0, 100, 2}, {2, 2, 2, 64, 4}}, routes).kind, K::EmptySlots);
    EXPECT_EQ(calculate_error({{1, 1, 4, 5000, 2}, {2, 2, 2, 64, 4}}, routes).kind, K::LimitExceeded);

    // One route short: refused before any route is examined, even though the first one is nonsense.
    auto short_routes = routes;
    short_routes.pop_back();
    short_routes[0] = {1, 1, 0, 0};
    EXPECT_EQ(calculate_error(crosswise_roles(), short_routes).kind, K::IncompleteAcknowledgementRoutes);

    auto to_itself = routes;
    to_itself[0] = {1, 1, 0, 0};
    EXPECT_EQ(calculate_error(crosswise_roles(), to_itself).kind, K::InvalidAcknowledgementRoute);

    auto same_writer = crosswise_roles();
    same_writer[1].writer = 1;
    EXPECT_EQ(calculate_error(same_writer, routes).kind, K::InvalidAcknowledgementRoute);

    auto missing_slot = routes;
    missing_slot[0] = {2, 1, 4, 0};
    EXPECT_EQ(calculate_error(crosswise_roles(), missing_slot).kind, K::InvalidAcknowledgementRoute);

    auto twice = routes;
    twice[1] = {2, 1, 0, 1};
    EXPECT_EQ(calculate_error(crosswise_roles(), twice).kind, K::DuplicateAcknowledgementRoute);
}

TEST(RegionSetLayout, HugePayloadsAreRefusedBeforeTheyOverflow) {
    RegionLayoutLimits generous{UINT64_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
    std::vector<RegionRoleSpec> roles = {{1, 1, 1, 0xFFFFFF81, 1}, {2, 2, 1, 1, 1}};
    std::vector<AcknowledgementRoute> routes = {{2, 1, 0, 0}, {1, 2, 0, 0}};
    auto set = RegionSetLayout::calculate(kSchema, kGeneration, roles, routes, generous);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().kind, K::LimitExceeded);
}

// A region encoded into a page-rounded buffer, ready to validate.
struct EncodedRegion {
    std::vector<uint8_t> bytes;
    RegionExpectation expected;
};

EncodedRegion encoded(const RegionSetLayout& set, uint32_t role, size_t length = 4096) {
    const RegionLayout* layout = set.region(RoleId{role});
    EncodedRegion region{std::vector<uint8_t>(length, 0), {kSchema, kGeneration, length, role, layout->writer_side}};
    EXPECT_TRUE(layout->encode_into(region.bytes));
    return region;
}

TEST(ValidatedRegionLayout, AcceptsAFreshlyEncodedRegionWithZeroPadding) {
    RegionSetLayout set = crosswise_set();
    EncodedRegion region = encoded(set, 1);
    auto validated = ValidatedRegionLayout::validate(region.bytes, region.expected, set);
    ASSERT_TRUE(validated) << validated.error().message();
    EXPECT_EQ(validated->mapped_length(), 4096u);
    EXPECT_EQ(validated->slot_area(), (ByteRange{256, 1024}));
    EXPECT_TRUE(validated->matches_topology(set));

    EXPECT_EQ(validated->slot_payload_range(3, 100).value(), (ByteRange{256 + 3 * 192 + 64, 256 + 3 * 192 + 164}));
    EXPECT_EQ(validated->slot_payload_range(0, 101).error(), (LayoutError{K::PayloadOutOfBounds, 101, 100}));
    EXPECT_EQ(validated->slot_payload_range(4, 1).error(), (LayoutError{K::SlotOutOfBounds, 4, 4}));
    EXPECT_EQ(validated->writer_slot_binding({1, 2, 0, 0}).error().kind, K::RouteRegionMismatch);
    EXPECT_EQ(validated->acknowledgement_writer_binding({1, 2, 0, 2}).error(),
              (LayoutError{K::AcknowledgementOutOfBounds, 2, 2}));
}

TEST(ValidatedRegionLayout, EncodingNeedsRoomForTheWholeRegion) {
    RegionSetLayout set = crosswise_set();
    std::vector<uint8_t> small(1023, 0xAA);
    auto result = set.region(RoleId{1})->encode_into(small);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (LayoutError{K::MappingTooSmall, 1024, 1023}));
    EXPECT_EQ(small[0], 0xAA);  // nothing written
}

TEST(ValidatedRegionLayout, RefusesEveryTamperedField) {
    RegionSetLayout set = crosswise_set();
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
        LayoutError error;
    };
    const Case cases[] = {
        {"magic", 0, 'X', {K::BadMagic}},
        {"minor version", 10, 1, {K::BadVersion, 1, 1}},
        {"header size", 12, 129, {K::BadHeaderSize, 129}},
        {"reserved byte", 127, 1, {K::ReservedFieldSet}},
        {"schema", 24, 9, {K::SchemaMismatch}},
        {"generation", 56, 8, {K::StaleGeneration, kGeneration, 8}},
        {"role", 64, 2, {K::UnexpectedRole, 1, 2}},
        {"writer", 68, 3, {K::UnexpectedWriter}},
        {"acknowledgement stride", 84, 32, {K::BadAcknowledgementLayout}},
        {"slot offset", 88, 1, {K::BadSlotLayout}},
        {"slot count", 96, 3, {K::TopologyMismatch}},
        {"acknowledgement word", 128, 1, {K::AcknowledgementNotZero}},
        {"padding", 1024, 1, {K::CapabilityPaddingNotZero}},
        {"published slot", 256 + 16, 1, {K::SlotMetadataNotInitialized}},
        {"slot tag", 256 + 192, 1, {K::SlotMetadataNotInitialized}},
    };
    for (const Case& c : cases) {
        EncodedRegion region = encoded(set, 1);
        region.bytes[c.offset] = c.value;
        auto validated = ValidatedRegionLayout::validate(region.bytes, region.expected, set);
        ASSERT_FALSE(validated) << c.what;
        EXPECT_EQ(validated.error(), c.error) << c.what << ": " << validated.error().message();
    }
}

TEST(ValidatedRegionLayout, ChecksTheMappingAgainstTheExpectation) {
    RegionSetLayout set = crosswise_set();
    EncodedRegion region = encoded(set, 1);
    auto expect_error = [&](std::span<const uint8_t> bytes, RegionExpectation expected, LayoutError error) {
        auto validated = ValidatedRegionLayout::validate(bytes, expected, set);
        ASSERT_FALSE(validated);
        EXPECT_EQ(validated.error(), error);
    };
    RegionExpectation zero = region.expected;
    zero.generation = 0;
    expect_error(region.bytes, zero, {K::ZeroGeneration});
    expect_error(std::span(region.bytes).first(127), region.expected, {K::MappingTooSmall, 128, 127});
    expect_error(std::span(region.bytes).first(1000), region.expected, {K::BadTotalSize});
    RegionExpectation shorter = region.expected;
    shorter.max_length = 2048;
    expect_error(region.bytes, shorter, {K::BadTotalSize});
    RegionExpectation other_writer = region.expected;
    other_writer.writer = 2;
    expect_error(region.bytes, other_writer, {K::UnexpectedWriter});
}

TEST(ValidatedRegionLayout, TopologyFollowsTheRoutesOfTheSet) {
    RegionSetLayout set = crosswise_set();
    EncodedRegion region = encoded(set, 2);
    auto validated = ValidatedRegionLayout::validate(region.bytes, region.expected, set).value();

    // Same regions, but acknowledgement words swapped between two slots.
    auto routes = crosswise_routes();
    std::swap(routes[0].index, routes[1].index);
    auto roles = crosswise_roles();
    auto rerouted = RegionSetLayout::calculate(kSchema, kGeneration, roles, routes, kLimits).value();
    EXPECT_TRUE(validated.matches_topology(set));
    EXPECT_FALSE(validated.matches_topology(rerouted));
}

}  // namespace
}  // namespace tunla_core
