/*
 * Checks the shared-region geometry in two forms, the isolation record from IsolationLayout and
 * the IPC library's own layout from core_topology, and then the refusals on both ends. Tests start
 * from offline_stream and change a field or two, so the expected numbers follow from its values.
 * The calculation side covers sizes, acknowledgement routes and the order of refusals. The record
 * side encodes one valid region and damages a copy of it field by field.
 */
#include "kavlo/isolation/layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kavlo_isolation::layout {
namespace {

using K = LayoutError::Kind;

// 512 frames of 256 channels at four bytes need 524288 bytes, so the audio payload of 525312
// leaves 1024 to spare. Several refusals below depend on that margin.
LayoutInputs offline_stream() {
    LayoutInputs in;
    in.build = BuildIdentity{1, 2, 3, 4};
    in.generation = 77;
    in.regions = {RegionShape{2, 525312}, RegionShape{2, 525312}, RegionShape{2, 131096}, RegionShape{2, 4456576}};
    in.sample_format = 1;
    in.max_frames = 512;
    in.max_channels = 256;
    return in;
}

// The record is what the offers carry; the IPC library's regions of the same geometry add acknowledgement words.
TEST(IsolationLayout, AnOfflineStreamGetsItsDocumentedGeometry) {
    auto layout = IsolationLayout::calculate(offline_stream());
    ASSERT_TRUE(layout);
    // Each stride is the payload plus 64 bytes of metadata, rounded up to a multiple of 64: 131096
    // + 64 = 131160 becomes 131200. A total is two strides plus 192 bytes, so the commands take
    // 262400 + 192 = 262592.
    const std::uint32_t strides[] = {525376, 525376, 131200, 4456640};
    const std::uint64_t totals[] = {1050944, 1050944, 262592, 8913472};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(layout->regions[i].slot_stride, strides[i]);
        EXPECT_EQ(layout->regions[i].total_size, totals[i]);
        EXPECT_EQ(layout->regions[i].role, i + 1);
    }
    auto set = core_topology(offline_stream());
    ASSERT_TRUE(set) << set.error().layout.message();
    // The strides are the same but the overhead is not: 128 bytes for the two audio regions and
    // 384 for commands and status.
    const std::uint64_t core_totals[] = {1050880, 1050880, 262784, 8913664};
    for (std::uint32_t role = 1; role <= 4; ++role) {
        ASSERT_NE(set->region(tunla_core::RoleId{role}), nullptr);
        EXPECT_EQ(set->region(tunla_core::RoleId{role})->total_size, core_totals[role - 1]);
    }
}

TEST(IsolationLayout, AcknowledgementRoutesLiveInTheRegionsEachSideWrites) {
    LayoutInputs in = offline_stream();
    // Four different slot counts, so that each sum and index below can come from one combination
    // only.
    in.regions = {RegionShape{2, 525312}, RegionShape{3, 525312}, RegionShape{4, 64}, RegionShape{5, 64}};
    auto set = core_topology(in);
    ASSERT_TRUE(set);
    // The host writes region 3 and acknowledges there what it reads: 3 audio-out slots, then 5
    // status slots. Region 4 does the same for the worker with 2 audio-in slots and 4 command
    // slots.
    EXPECT_EQ(set->region(tunla_core::RoleId{3})->acknowledgement_count, 8u);
    EXPECT_EQ(set->region(tunla_core::RoleId{4})->acknowledgement_count, 6u);
    EXPECT_EQ(set->acknowledgement_route(tunla_core::RoleId{4}, 4)->index, 7u);  // status slot 4 at word 3 + 4
    EXPECT_EQ(set->acknowledgement_route(tunla_core::RoleId{3}, 3)->index, 5u);  // command slot 3 at word 2 + 3
    EXPECT_EQ(set->acknowledgement_route(tunla_core::RoleId{1}, 1)->owner, 4u);
}

TEST(IsolationLayout, CalculationRefusesInItsOrder) {
    // Applies one change to a fresh offline_stream, so no case sees another's damage.
    auto with = [](auto change) {
        LayoutInputs in = offline_stream();
        change(in);
        return IsolationLayout::calculate(in);
    };
    // Both fields are wrong and the generation is reported, which fixes the order of the two
    // checks.
    EXPECT_EQ(with([](LayoutInputs& in) {
                  in.generation = 0;
                  in.max_frames = 0;
              })
                  .error()
                  .kind,
              K::ZeroGeneration);
    EXPECT_EQ(with([](LayoutInputs& in) { in.max_channels = 0; }).error().kind, K::ZeroAudioDimension);
    // An unknown sample format has no error kind of its own at this stage and comes back as
    // Overflow.
    EXPECT_EQ(with([](LayoutInputs& in) { in.sample_format = 3; }).error().kind, K::Overflow);
    EXPECT_EQ(with([](LayoutInputs& in) {
                  in.max_frames = 1u << 15;
                  in.max_channels = 1u << 15;
              })
                  .error()
                  .kind,
              K::Overflow);  // exactly 2^32 bytes
    // Four bytes less passes the block size check and meets the region's own.
    EXPECT_EQ(with([](LayoutInputs& in) {
                  // (2^30 - 1) frames of four bytes are 0xFFFFFFFC, the largest such block that
                  // still fits 32 bits.
                  in.max_frames = (1u << 30) - 1;
                  in.max_channels = 1;
              }).error(),
              (LayoutError{K::AudioCapacityTooSmall, 1, 0xFFFFFFFC, 525312}));
    // One byte short of the 524288 needed.
    EXPECT_EQ(with([](LayoutInputs& in) { in.regions[0].payload = 524287; }).error(),
              (LayoutError{K::AudioCapacityTooSmall, 1, 524288, 524287}));
    // Regions are checked in role order, so the empty payload of role 2 is reported before the
    // missing slots of role 4.
    EXPECT_EQ(with([](LayoutInputs& in) {
                  in.regions[3].slots = 0;
                  in.regions[1].payload = 0;
              }).error(),
              (LayoutError{K::EmptyRegion, 2}));
    // Commands and status have no minimum payload here beyond not being empty.
    EXPECT_TRUE(with([](LayoutInputs& in) { in.regions[2].payload = in.regions[3].payload = 1; }));
}

TEST(IsolationLayout, StridesRoundUpPayloadAndMetadata) {
    // Payload plus 64, rounded up to 64: 1 gives 65 and so 128, 64 gives exactly 128, and 65 gives
    // 129 and so 192.
    EXPECT_EQ(slot_stride(1), 128u);
    EXPECT_EQ(slot_stride(64), 128u);
    EXPECT_EQ(slot_stride(65), 192u);
}

struct RecordDamage {
    const char* name;
    void (*damage)(std::vector<std::uint8_t>&);
    LayoutError expected;
};

// Copies bytes because an offset in the vector need not be aligned for T. Callers name T, since it
// decides how many bytes of the record are overwritten.
template <class T>
void put(std::vector<std::uint8_t>& b, std::size_t at, T value) {
    std::memcpy(b.data() + at, &value, sizeof(T));
}

TEST(RegionRecord, ValidationRefusesEachDamagedField) {
    const RegionLayout region = IsolationLayout::calculate(offline_stream())->region(kCommands);
    std::vector<std::uint8_t> record(region.total_size);
    ASSERT_TRUE(region.encode_into(record));
    const LayoutExpectations expected{offline_stream().build.record_identity(), 77, region.total_size, kCommands};
    // 128 is the smallest header length accepted; 127 is refused further down.
    auto validated = ValidatedRegionLayout::validate_copied(record, 128, record.size(), expected);
    ASSERT_TRUE(validated);
    EXPECT_EQ(validated->layout, region);
    EXPECT_TRUE(self_check(region, expected.build_identity, 77, kCommands));

    // Each entry breaks one field and names the full error with its numbers. Some come in pairs to
    // tell neighbouring checks apart: role 9 does not exist while role 4 exists but is not the
    // expected one, and stride 100 is misaligned while 64 is aligned but does not fit the payload.
    const RecordDamage cases[] = {
        {"magic", [](auto& b) { b[3] = 'X'; }, {K::BadMagic}},
        {"version", [](auto& b) { put<std::uint16_t>(b, 10, 1); }, {K::BadVersion, 1, 1}},
        {"header size", [](auto& b) { put<std::uint32_t>(b, 12, 64); }, {K::BadHeaderSize, 64}},
        {"build", [](auto& b) { b[30] ^= 1; }, {K::IncompatibleBuild}},
        {"generation", [](auto& b) { put<std::uint64_t>(b, 40, 78); }, {K::StaleGeneration, 77, 78}},
        {"role 9", [](auto& b) { put<std::uint32_t>(b, 48, 9); }, {K::UnknownRole, 9}},
        {"role 4", [](auto& b) { put<std::uint32_t>(b, 48, 4); }, {K::UnexpectedRole, 3, 4}},
        {"format", [](auto& b) { put<std::uint32_t>(b, 52, 0); }, {K::UnknownSampleFormat, 0}},
        {"reserved", [](auto& b) { b[127] = 1; }, {K::ReservedFieldSet}},
        {"total above the mapping",
         [](auto& b) { put<std::uint64_t>(b, 16, 262593); },
         {K::TotalSizeOutOfBounds, 262593}},
        {"acknowledgement offset", [](auto& b) { put<std::uint64_t>(b, 64, 0); }, {K::BadAcknowledgementOffset, 0}},
        {"stride not a multiple of 64", [](auto& b) { put<std::uint32_t>(b, 84, 100); }, {K::BadSlotStride, 64, 100}},
        {"stride of another payload", [](auto& b) { put<std::uint32_t>(b, 84, 64); }, {K::BadSlotStride, 131200, 64}},
        {"total of another count", [](auto& b) { put<std::uint64_t>(b, 16, 200); }, {K::BadTotalSize, 262592, 200}},
        {"no slots", [](auto& b) { put<std::uint32_t>(b, 80, 0); }, {K::EmptySlots}},
    };
    for (const RecordDamage& c : cases) {
        // Damage goes to a copy, so the record stays valid for the next case and for the length
        // check after the loop.
        std::vector<std::uint8_t> damaged = record;
        c.damage(damaged);
        auto result = ValidatedRegionLayout::validate_copied(damaged, 128, damaged.size(), expected);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.expected) << c.name << ": " << debug_text_of(result.error());
    }
    EXPECT_EQ(ValidatedRegionLayout::validate_copied(record, 127, record.size(), expected).error(),
              (LayoutError{K::MappingTooSmall, 128, 127}));
    std::vector<std::uint8_t> small(100);
    EXPECT_EQ(region.encode_into(small).error(), (LayoutError{K::MappingTooSmall, region.total_size, 100}));
    EXPECT_EQ(debug_text_of(kStatus), "RegionRole(4)");
}

}  // namespace
}  // namespace kavlo_isolation::layout
