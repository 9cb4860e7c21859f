#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "tunla/core/layout.h"
#include "tunla/core/mapping.h"
#include "tunla/core/slot.h"

namespace tunla_core {
namespace {

using SK = SlotProtocolError::Kind;

const SchemaId kSchema = {42};
constexpr uint64_t kGeneration = 3;
constexpr uint64_t kPage = 4096;

// Page-aligned zeroed memory standing in for one shared mapping.
struct Buffer {
    struct Free {
        void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t{kPage}); }
    };
    std::unique_ptr<uint8_t[], Free> bytes{static_cast<uint8_t*>(::operator new[](kPage, std::align_val_t{kPage}))};
    Buffer() { std::memset(bytes.get(), 0, kPage); }
};

struct WriteView {
    uint8_t* at;
    uint8_t* base() const { return at; }
    uint64_t length() const { return kPage; }
};
struct ReadView {
    const uint8_t* at;
    const uint8_t* base() const { return at; }
    uint64_t length() const { return kPage; }
};

// Region 1: written by the coordinator, 4 slots of 100 bytes, holding the coordinator's 2 acknowledgements.
// Region 2: written by the receiver, 2 slots of 64 bytes, holding the receiver's 4 acknowledgements.
struct Fixture {
    std::shared_ptr<const RegionSetLayout> set;
    Buffer first;
    Buffer second;
    std::optional<WriterRegion<WriteView>> producer;       // coordinator's view of region 1
    std::optional<ReaderRegion<ReadView>> producer_acks;   // coordinator's view of region 2
    std::optional<ReaderRegion<ReadView>> consumer;        // receiver's view of region 1
    std::optional<WriterRegion<WriteView>> consumer_acks;  // receiver's view of region 2

    Fixture() {
        std::vector<RegionRoleSpec> roles = {{1, 1, 4, 100, 2}, {2, 2, 2, 64, 4}};
        std::vector<AcknowledgementRoute> routes = {{2, 1, 0, 0}, {2, 1, 1, 1}, {2, 1, 2, 2},
                                                    {2, 1, 3, 3}, {1, 2, 0, 0}, {1, 2, 1, 1}};
        set = std::make_shared<const RegionSetLayout>(
            RegionSetLayout::calculate(kSchema, kGeneration, roles, routes, {kPage, 16, 16, 4096}).value());
        EXPECT_TRUE(set->region(RoleId{1})->encode_into({first.bytes.get(), kPage}));
        EXPECT_TRUE(set->region(RoleId{2})->encode_into({second.bytes.get(), kPage}));
        auto one = validated(first, 1, 1);
        auto two = validated(second, 2, 2);
        producer.emplace(WriterRegion<WriteView>::create(WriteView{first.bytes.get()}, one, set).value());
        consumer.emplace(ReaderRegion<ReadView>::create(ReadView{first.bytes.get()}, one, set).value());
        producer_acks.emplace(ReaderRegion<ReadView>::create(ReadView{second.bytes.get()}, two, set).value());
        consumer_acks.emplace(WriterRegion<WriteView>::create(WriteView{second.bytes.get()}, two, set).value());
    }

    ValidatedRegionLayout validated(const Buffer& buffer, uint32_t role, uint32_t writer) const {
        RegionExpectation expected{kSchema, kGeneration, kPage, role, writer};
        return ValidatedRegionLayout::validate({buffer.bytes.get(), kPage}, expected, *set).value();
    }

    AcknowledgementObservation acknowledgement_of(uint32_t slot) const {
        return producer_acks->acknowledgement(RoleId{1}, slot).value().observe();
    }

    base::Result<void, MappingError> publish(uint32_t slot, uint64_t sequence,
                                             std::optional<AcknowledgementObservation> ack,
                                             std::vector<uint8_t> payload = {1, 2, 3}) const {
        return producer->publish(slot, sequence, ack, payload);
    }

    // The consumer's whole turn for one sequence: copy it out and acknowledge it.
    std::vector<uint8_t> consume(uint32_t slot, uint64_t sequence) const {
        std::vector<uint8_t> out(100);
        auto length = consumer->copy_payload_into(slot, sequence, out);
        EXPECT_TRUE(length) << length.error().message();
        out.resize(length.value_or(0));
        auto observed = consumer->slot(slot).value().observe(sequence).value();
        EXPECT_TRUE(consumer_acks->acknowledgement(RoleId{1}, slot).value().acknowledge(observed));
        return out;
    }
};

MappingError slot_error(SK kind, uint64_t a = 0, uint64_t b = 0) {
    return MappingError(SlotProtocolError{kind, a, b});
}

TEST(SlotProtocol, FirstLapNeedsNoAcknowledgementAndReuseNeedsExactlyTheLastOne) {
    Fixture f;
    for (uint64_t s = 1; s <= 4; ++s) {
        ASSERT_TRUE(f.publish(static_cast<uint32_t>(s - 1), s, std::nullopt));
    }
    EXPECT_EQ(f.publish(0, 5, std::nullopt).error(), slot_error(SK::MissingAcknowledgement, 1));

    AcknowledgementObservation none = f.acknowledgement_of(0);
    EXPECT_EQ(none.acknowledged, 0u);
    EXPECT_EQ(f.publish(0, 5, none).error(), slot_error(SK::ReuseBeforeAcknowledged, 1, 0));
    AcknowledgementObservation future = none;
    future.acknowledged = 5;
    EXPECT_EQ(f.publish(0, 5, future).error(), slot_error(SK::FutureAcknowledgement, 1, 5));
    AcknowledgementObservation other_slot = f.acknowledgement_of(1);
    EXPECT_EQ(f.publish(0, 5, other_slot).error(), slot_error(SK::WrongAcknowledgementSlot));

    EXPECT_EQ(f.consume(0, 1), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(f.publish(0, 5, f.acknowledgement_of(0), {9}));
    EXPECT_EQ(f.consume(0, 5), (std::vector<uint8_t>{9}));
}

TEST(SlotProtocol, SequencesMustFollowTheirSlot) {
    Fixture f;
    EXPECT_EQ(f.publish(0, 0, std::nullopt).error(), slot_error(SK::UnpublishedSequence));
    EXPECT_EQ(f.publish(0, 3, std::nullopt).error(), slot_error(SK::WrongSlot, 2, 0));
    EXPECT_EQ(f.publish(1, 6, std::nullopt).error(), slot_error(SK::UnexpectedFirstSequence, 2, 6));
    ASSERT_TRUE(f.publish(0, 1, std::nullopt));
    EXPECT_EQ(f.publish(0, 9, f.acknowledgement_of(0)).error(), slot_error(SK::UnexpectedPreviousSequence, 5, 9));
}

TEST(SlotProtocol, PayloadMayFillTheSlotButNotOverflowIt) {
    Fixture f;
    EXPECT_TRUE(f.publish(0, 1, std::nullopt, std::vector<uint8_t>(100, 7)));
    auto too_long = f.publish(1, 2, std::nullopt, std::vector<uint8_t>(101, 7));
    EXPECT_EQ(too_long.error(), MappingError(LayoutError{LayoutError::Kind::PayloadOutOfBounds, 101, 100}));
    // Nothing was written into slot 1: its first sequence is still unpublished.
    EXPECT_EQ(f.consumer->slot(1).value().observe(2).error(), (SlotProtocolError{SK::StaleSequence, 2, 0}));
    std::vector<uint8_t> small(99);
    EXPECT_EQ(f.consumer->copy_payload_into(0, 1, small).error(),
              MappingError(MappingError::Kind::BufferTooSmall, 100, 99));
}

TEST(SlotProtocol, ConsumerSeesOnlyWhatIsPublished) {
    Fixture f;
    ReaderSlot slot0 = f.consumer->slot(0).value();
    EXPECT_EQ(slot0.observe(1).error(), (SlotProtocolError{SK::StaleSequence, 1, 0}));
    ASSERT_TRUE(f.publish(0, 1, std::nullopt));
    f.consume(0, 1);
    // The next lap of slot 0 is not out yet: the slot still shows the previous lap.
    EXPECT_EQ(slot0.observe(5).error(), (SlotProtocolError{SK::StaleSequence, 5, 1}));
    EXPECT_EQ(slot0.observe(2).error(), (SlotProtocolError{SK::WrongSlot, 1, 0}));
}

TEST(SlotProtocol, RecheckCatchesAPayloadChangedDuringTheCopy) {
    Fixture f;
    ASSERT_TRUE(f.publish(0, 1, std::nullopt));
    ReaderSlot slot0 = f.consumer->slot(0).value();
    SlotObservation seen = slot0.observe(1).value();
    EXPECT_TRUE(slot0.recheck(seen));
    // The length field of slot 0 (slot area at 256, length at +8) changes under the reader.
    f.first.bytes[256 + 8] = 2;
    EXPECT_EQ(slot0.recheck(seen).error(), (SlotProtocolError{SK::LengthChanged, 3, 2}));
    SlotObservation other = seen;
    other.role = RoleId{2};
    EXPECT_EQ(slot0.recheck(other).error(), (SlotProtocolError{SK::WrongObservationRole}));
}

TEST(SlotProtocol, AcknowledgementsOnlyGrow) {
    Fixture f;
    ASSERT_TRUE(f.publish(0, 1, std::nullopt));
    AcknowledgementWriter word = f.consumer_acks->acknowledgement(RoleId{1}, 0).value();
    SlotObservation one = f.consumer->slot(0).value().observe(1).value();
    EXPECT_TRUE(word.acknowledge(one));
    EXPECT_TRUE(word.acknowledge(one));  // the same sequence again stores nothing
    EXPECT_EQ(f.acknowledgement_of(0).acknowledged, 1u);

    ASSERT_TRUE(f.publish(0, 5, f.acknowledgement_of(0)));
    SlotObservation five = f.consumer->slot(0).value().observe(5).value();
    EXPECT_TRUE(word.acknowledge(five));
    EXPECT_EQ(word.acknowledge(one).error(),
              (AcknowledgementWriteError{AcknowledgementWriteError::Kind::NonMonotonic, 5, 1}));
    SlotObservation other = five;
    other.slot = 1;
    EXPECT_EQ(word.acknowledge(other).error().kind, AcknowledgementWriteError::Kind::WrongTargetSlot);
}

TEST(SlotProtocol, WordsLiveOnlyInTheRegionOfTheirOwner) {
    Fixture f;
    // The coordinator's own region holds its acknowledgements of region 2, not the receiver's of region 1.
    EXPECT_EQ(f.producer->acknowledgement(RoleId{1}, 0).error(),
              MappingError(LayoutError{LayoutError::Kind::RouteRegionMismatch}));
    EXPECT_EQ(f.producer->acknowledgement(RoleId{2}, 2).error(),
              MappingError(MappingError::Kind::MissingAcknowledgementRoute, 2, 2));
    EXPECT_TRUE(f.producer->acknowledgement(RoleId{2}, 1));
}

TEST(SlotRegions, BindingChecksLengthAndAlignment) {
    Fixture f;
    auto layout = f.validated(f.first, 1, 1);
    struct ShortView {
        uint8_t* at;
        uint8_t* base() const { return at; }
        uint64_t length() const { return kPage - 64; }
    };
    auto wrong_length = WriterRegion<ShortView>::create(ShortView{f.first.bytes.get()}, layout, f.set);
    ASSERT_FALSE(wrong_length);
    EXPECT_EQ(wrong_length.error().error, MappingError(MappingError::Kind::LengthMismatch, kPage, kPage - 64));

    auto shifted = ReaderRegion<ReadView>::create(ReadView{f.first.bytes.get() + 8}, layout, f.set).value();
    EXPECT_EQ(shifted.slot(0).error(), MappingError(MappingError::Kind::Misaligned));
}

TEST(SlotRegions, ProducerAndConsumerThreadsRunManyLapsWithoutLosingAPayload) {
    Fixture f;
    constexpr uint64_t kLaps = 20000;
    std::atomic<bool> consumer_failed{false};

    std::thread consumer([&] {
        std::vector<uint8_t> out(100);
        for (uint64_t s = 1; s <= kLaps; ++s) {
            uint32_t slot = static_cast<uint32_t>((s - 1) % 4);
            base::Result<uint32_t, MappingError> copied = base::fail(MappingError());
            while (!(copied = f.consumer->copy_payload_into(slot, s, out))) {
                if (copied.error().kind != MappingError::Kind::Slot || copied.error().slot.kind != SK::StaleSequence) {
                    consumer_failed = true;
                    return;
                }
                std::this_thread::yield();
            }
            uint64_t carried = 0;
            std::memcpy(&carried, out.data(), sizeof carried);
            SlotObservation seen = f.consumer->slot(slot).value().observe(s).value();
            if (copied.value() != 8 + s % 50 || carried != s ||
                !f.consumer_acks->acknowledgement(RoleId{1}, slot).value().acknowledge(seen)) {
                consumer_failed = true;
                return;
            }
        }
    });

    bool producer_failed = false;
    for (uint64_t s = 1; s <= kLaps && !consumer_failed && !producer_failed; ++s) {
        uint32_t slot = static_cast<uint32_t>((s - 1) % 4);
        std::vector<uint8_t> payload(8 + s % 50, 0);
        std::memcpy(payload.data(), &s, sizeof s);
        while (true) {
            std::optional<AcknowledgementObservation> ack;
            if (s > 4) {
                ack = f.acknowledgement_of(slot);
            }
            auto published = f.publish(slot, s, ack, payload);
            if (published) {
                break;
            }
            if (published.error().kind != MappingError::Kind::Slot ||
                published.error().slot.kind != SK::ReuseBeforeAcknowledged || consumer_failed) {
                producer_failed = true;
                break;
            }
            std::this_thread::yield();
        }
    }
    consumer.join();
    EXPECT_FALSE(producer_failed);
    EXPECT_FALSE(consumer_failed);
    EXPECT_EQ(f.acknowledgement_of(3).acknowledged, kLaps);
}

}  // namespace
}  // namespace tunla_core
