/*
 * Checks how a host and a worker build a data plane over four regions and then pass numbered laps
 * through it. An assembler applies the peer's offers, attaches its regions as writer or reader,
 * applies a ready record for each role, and is then sealed into a plane. On a sealed plane a lap
 * is published, read and acknowledged, and the acknowledgement frees its slot. Once a fault is
 * latched, later calls report it, so a test needs a new object to try another case.
 */
#include "kavlo/isolation/plane.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kavlo/allocations.h"
#include "kavlo/isolation/blockwire.h"
#include "kavlo/isolation/live_plane.h"

namespace kavlo_isolation::plane {
namespace {

using layout::kAudioIn;
using layout::kAudioOut;
using layout::kCommands;
using layout::kStatus;
using CK = ComposeError::Kind;

// The shapes give slot count and slot size for roles 1 to 4 in order, and the tests below rely on
// these numbers. An audio block of 64 frames, 2 channels and 4-byte samples takes 512 bytes, which
// leaves 16 in a 528-byte slot.
layout::LayoutInputs inputs() {
    layout::LayoutInputs in;
    in.build = layout::BuildIdentity{1, 2, 3, 4};
    in.generation = 0x55;
    in.regions = {layout::RegionShape{2, 528}, layout::RegionShape{2, 528}, layout::RegionShape{4, 96},
                  layout::RegionShape{3, 200}};
    in.sample_format = 1;
    in.max_frames = 64;
    in.max_channels = 2;
    return in;
}

using kavlo_isolation_test::LiveRegions;

/// Feeds one side's offers and ready records to the other side's assembler.
void exchange_offers(PlaneAssembler& from, PlaneAssembler& to) {
    for (const auto& offer : from.local_offers()) {
        // A failed ASSERT_TRUE returns from this helper alone, so the calling test carries on and
        // meets the missing offer at a later step.
        ASSERT_TRUE(to.apply(offer));
    }
}

struct Planes {
    std::unique_ptr<DataPlane> host, worker;
};

// The host writes audio in and commands and reads audio out and status; the worker does the
// reverse. The offers go first because an attach or a ready record is refused until the offers for
// all four roles are in, and seal comes last because it needs the ready records.
Planes assemble(LiveRegions& live) {
    auto host = PlaneAssembler::create(inputs(), Side::Host).value();
    auto worker = PlaneAssembler::create(inputs(), Side::Worker).value();
    exchange_offers(host, worker);
    exchange_offers(worker, host);
    EXPECT_TRUE(host.attach_writer(kAudioIn, live.writer(Side::Host, kAudioIn)));
    EXPECT_TRUE(host.attach_writer(kCommands, live.writer(Side::Host, kCommands)));
    auto attached = host.attach_reader(kAudioOut, live.reader(Side::Host, kAudioOut));
    EXPECT_TRUE(attached) << debug_text_of(attached.error());
    EXPECT_TRUE(host.attach_reader(kStatus, live.reader(Side::Host, kStatus)));
    EXPECT_TRUE(worker.attach_writer(kAudioOut, live.writer(Side::Worker, kAudioOut)));
    EXPECT_TRUE(worker.attach_writer(kStatus, live.writer(Side::Worker, kStatus)));
    EXPECT_TRUE(worker.attach_reader(kAudioIn, live.reader(Side::Worker, kAudioIn)));
    EXPECT_TRUE(worker.attach_reader(kCommands, live.reader(Side::Worker, kCommands)));
    for (std::uint32_t role = 1; role <= 4; ++role) {
        auto progress = host.apply(records::RegionReady{role, 1});
        EXPECT_TRUE(progress);
        EXPECT_TRUE(worker.apply(records::RegionReady{role, 1}));
        if (role == 4) {
            EXPECT_TRUE(std::get<PeerReady>(*progress).barrier_complete);
        }
    }
    return {host.seal().value(), worker.seal().value()};
}

TEST(DataPlane, LapsCrossBothWaysAndSlotsAreReusedOnlyAfterAcknowledgement) {
    LiveRegions live(inputs());
    Planes planes = assemble(live);
    std::vector<std::uint8_t> commands(96), status(200), got(528);

    // Nine laps are more than the 4 command slots and the 3 status slots, so the run passes only
    // if acknowledged slots are used again.
    for (std::uint64_t lap = 1; lap <= 9; ++lap) {
        std::fill(commands.begin(), commands.end(), static_cast<std::uint8_t>(lap));
        ASSERT_TRUE(planes.host->publish(kCommands, lap, commands));
        auto read = planes.worker->read(kCommands, lap, got);
        ASSERT_TRUE(std::holds_alternative<ReadReceipt>(read)) << lap;
        const auto& receipt = std::get<ReadReceipt>(read);
        EXPECT_EQ(receipt.length, 96u);
        EXPECT_EQ(receipt.slot, (lap - 1) % 4);  // with 4 slots, lap 5 is slot 0 and lap 8 slot 3
        EXPECT_EQ(got[0], lap);
        ASSERT_TRUE(planes.worker->acknowledge(receipt));

        ASSERT_TRUE(planes.worker->publish(kStatus, lap, status));
        auto answer = planes.host->read(kStatus, lap, got);
        ASSERT_TRUE(std::holds_alternative<ReadReceipt>(answer));
        ASSERT_TRUE(planes.host->acknowledge(std::get<ReadReceipt>(answer)));
    }
    // A lap not yet published is pending and latches nothing.
    EXPECT_TRUE(std::holds_alternative<NotYetAvailable>(planes.worker->read(kCommands, 10, got)));
    EXPECT_FALSE(planes.worker->latch().latched());

    // Reading into too small a destination latches a read fault with the access error's number.
    ASSERT_TRUE(planes.host->publish(kCommands, 10, commands));
    // Lap 10 carries 96 bytes, so a destination of 10 cannot hold it.
    std::vector<std::uint8_t> small(10);
    auto refused = planes.worker->read(kCommands, 10, small);
    ASSERT_TRUE(std::holds_alternative<FaultBody>(refused));
    EXPECT_EQ(std::get<FaultBody>(refused), (FaultBody{1, 4, 3, 0}));
    // Every later operation reports the same fault without touching the regions.
    EXPECT_EQ(planes.worker->publish(kStatus, 10, status).error(), (FaultBody{1, 4, 3, 0}));
    // Closing takes the plane over and returns the fault together with the regions; the worker's
    // two writers are audio out and status.
    auto closed = DataPlane::close(std::move(planes.worker));
    EXPECT_EQ(closed.fault, (FaultBody{1, 4, 3, 0}));
    EXPECT_EQ(closed.writers.size(), 2u);
}

// What the host's audio thread and the worker's lap thread do every lap: encode, publish, read, decode, and
// acknowledge, with buffers made before the laps start.
TEST(DataPlane, ALapAllocatesNothing) {
    namespace bw = blockwire;
    LiveRegions live(inputs());
    Planes planes = assemble(live);
    std::vector<float> left(64, 0.5f), right(64, -0.5f);
    std::span<const float> channels[] = {left, right};
    // The outputs are the same buffers as the inputs, so decoding puts the samples back where the
    // next lap encodes them from.
    std::span<float> outputs[] = {left, right};
    const kavlo::realtime::RealtimeCommand commands[] = {kavlo::realtime::command::Tempo{0, 120.0},
                                                         kavlo::realtime::command::Transport{0, true}};
    std::vector<kavlo::realtime::RealtimeCommand> decoded_commands(2);
    kavlo::emitted::EmittedEvent event;
    event.kind = kavlo::emitted::kind::NoteOff{0, 60, 0.0f, 1, 0.0f};
    std::vector<kavlo::emitted::EmittedEvent> decoded_events(1);
    const std::uint64_t topology[] = {16};
    std::vector<std::uint8_t> audio(528), batch(96), status(200), scratch(528);

    // The count is per thread, so the host and worker steps both run on this one. A buffer created
    // after this line would fail the test.
    const std::uint64_t before = kavlo::testing::allocations_on_this_thread();
    for (std::uint64_t lap = 1; lap <= 16; ++lap) {
        const std::size_t audio_bytes = bw::AudioBlock<float>::encode_into(channels, 64, audio);
        ASSERT_TRUE(planes.host->publish(kAudioIn, lap, std::span(audio).first(audio_bytes)));
        const std::size_t batch_bytes = bw::CommandBatch{commands}.encode_into(batch);
        ASSERT_TRUE(planes.host->publish(kCommands, lap, std::span(batch).first(batch_bytes)));

        auto in = planes.worker->read(kAudioIn, lap, scratch);
        ASSERT_TRUE(std::holds_alternative<ReadReceipt>(in));
        ASSERT_TRUE(
            bw::AudioBlock<float>::decode(std::span(scratch).first(std::get<ReadReceipt>(in).length), 64, outputs));
        ASSERT_TRUE(planes.worker->acknowledge(std::get<ReadReceipt>(in)));
        auto cmds = planes.worker->read(kCommands, lap, scratch);
        ASSERT_TRUE(std::holds_alternative<ReadReceipt>(cmds));
        ASSERT_TRUE(bw::CommandBatch::decode(std::span(scratch).first(std::get<ReadReceipt>(cmds).length), 3,
                                             decoded_commands));
        ASSERT_TRUE(planes.worker->acknowledge(std::get<ReadReceipt>(cmds)));

        // Blocks are 64 frames long, so lap 1 starts at frame 0 and lap 16 at 960. The decoder
        // below is given the same start frame.
        event.block_start_frame = (lap - 1) * 64;
        auto written = bw::StatusEventBatch::encode_into(std::span(&event, 1), {}, {}, status, 0);
        ASSERT_FALSE(written);  // a status slot of 200 bytes holds no event: refused, not overrun
        // The host still expects a status for this lap, so an empty batch is published after the
        // refusal. The refused attempt falls under the allocation check too.
        auto empty = bw::StatusEventBatch::encode_into({}, {}, {}, status, 0);
        ASSERT_TRUE(empty);
        ASSERT_TRUE(planes.worker->publish(kStatus, lap, std::span(status).first(*empty)));
        auto answer = planes.host->read(kStatus, lap, scratch);
        ASSERT_TRUE(std::holds_alternative<ReadReceipt>(answer));
        ASSERT_TRUE(bw::StatusEventBatch::decode(std::span(scratch).first(std::get<ReadReceipt>(answer).length), 1,
                                                 {event.block_start_frame, 64, topology}, decoded_events));
        ASSERT_TRUE(planes.host->acknowledge(std::get<ReadReceipt>(answer)));
    }
    EXPECT_EQ(kavlo::testing::allocations_on_this_thread(), before);
}

TEST(DataPlane, ASlotIsNotReusedBeforeItsAcknowledgement) {
    LiveRegions live(inputs());
    Planes planes = assemble(live);
    std::vector<std::uint8_t> block(528);
    // With 2 slots, laps 1 and 2 take slots 0 and 1, and lap 3 maps to (3 - 1) % 2 = 0. Writing
    // there would destroy lap 1 before it was read, so publish returns a fault and does not wait.
    ASSERT_TRUE(planes.host->publish(kAudioIn, 1, block));
    ASSERT_TRUE(planes.host->publish(kAudioIn, 2, block));
    auto reuse = planes.host->publish(kAudioIn, 3, block);  // slot 0 still holds lap 1, unread
    ASSERT_FALSE(reuse);
    EXPECT_EQ(reuse.error().operation, 4u);
    EXPECT_EQ(reuse.error().detail, 1u);  // a slot error
}

TEST(PlaneAssembly, RefusalsFaultTheAssemblerAndAbortReturnsWhatItHolds) {
    auto host = PlaneAssembler::create(inputs(), Side::Host).value();
    records::RegionOffer bad = host.local_offers()[0];
    bad.role = 5;
    auto refused = host.apply(bad);
    EXPECT_EQ(refused.error().kind, CK::Record);
    EXPECT_STREQ(refused.error().record.field, "region_offer.role");
    // This offer is valid; it is refused because of the earlier fault and not for its content.
    EXPECT_EQ(host.apply(host.local_offers()[0]).error().kind, CK::Faulted);
    EXPECT_EQ(refused.error().abort_fault(), (FaultBody{2, 2, 2, 0}));

    LiveRegions live(inputs());
    auto worker = PlaneAssembler::create(inputs(), Side::Worker).value();
    // Three offers, then an attach: the missing role's bit.
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(worker.apply(worker.local_offers()[i]));
    }
    // Role 1's own offer has arrived, but a ready record has to wait for the offers of all four
    // roles.
    EXPECT_EQ(worker.apply(records::RegionReady{1, 1}).error().kind, CK::ReadyBeforeOffers);

    auto fresh = PlaneAssembler::create(inputs(), Side::Host).value();
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(fresh.apply(fresh.local_offers()[i]));
    }
    auto early = fresh.attach_writer(kAudioIn, live.writer(Side::Host, kAudioIn));
    EXPECT_EQ(early.error().kind, CK::OffersIncomplete);
    // Role r has bit r - 1, so the missing fourth offer shows as 1 << 3 = 0b1000.
    EXPECT_EQ(early.error().first, 0b1000u);
    // The wrong direction is released at once; a region of the right direction handed in after the fault is kept.
    EXPECT_EQ(fresh.attach_writer(kAudioOut, live.writer(Side::Host, kAudioOut)).error().kind, CK::Faulted);
    EXPECT_EQ(fresh.attach_writer(kCommands, live.writer(Side::Host, kCommands)).error().kind, CK::Faulted);
    // Abort takes the assembler over and returns the regions it holds. Audio in is among them
    // although its attach was refused, so a failed attach does not lose the region. Audio out is
    // not, because the host may not write that role.
    auto aborted = PlaneAssembler::abort(std::move(fresh), early.error());
    EXPECT_EQ(aborted.fault, (FaultBody{1, 2, 7, 0}));
    ASSERT_EQ(aborted.writers.size(), 2u);
    EXPECT_EQ(aborted.writers[0].first, kAudioIn);
    EXPECT_EQ(aborted.writers[1].first, kCommands);
    EXPECT_TRUE(aborted.readers.empty());
}

TEST(PlaneAssembly, OffersMustMatchThisSidesGeometry) {
    auto host = PlaneAssembler::create(inputs(), Side::Host).value();
    // An assembler accepts its own offers, since both sides derive them from the same inputs. That
    // lets these tests do without a peer.
    records::RegionOffer offer = host.local_offers()[1];
    offer.max_channels = 3;
    auto refused = host.apply(offer);
    EXPECT_EQ(refused.error().kind, CK::OfferMismatch);
    EXPECT_STREQ(refused.error().record.field, "max_channels");

    auto other = PlaneAssembler::create(inputs(), Side::Host).value();
    offer = other.local_offers()[2];
    offer.slot_count = 5;
    EXPECT_STREQ(other.apply(offer).error().record.field, "slot_count");

    auto twice = PlaneAssembler::create(inputs(), Side::Worker).value();
    // The first copy is accepted, so the second is refused as a duplicate although its contents
    // match.
    ASSERT_TRUE(twice.apply(twice.local_offers()[0]));
    EXPECT_EQ(twice.apply(twice.local_offers()[0]).error().record.kind,
              records::RecordError::Kind::DuplicateRegionOffer);
    auto shutdown = PlaneAssembler::create(inputs(), Side::Worker).value();
    EXPECT_EQ(shutdown.apply(records::Shutdown{}).error().first, 10u);
}

TEST(PlaneAssembly, SealWaitsForTheBarrier) {
    LiveRegions live(inputs());
    auto host = PlaneAssembler::create(inputs(), Side::Host).value();
    auto worker = PlaneAssembler::create(inputs(), Side::Worker).value();
    exchange_offers(worker, host);
    ASSERT_TRUE(host.attach_writer(kAudioIn, live.writer(Side::Host, kAudioIn)));
    ASSERT_TRUE(host.attach_writer(kCommands, live.writer(Side::Host, kCommands)));
    ASSERT_TRUE(host.attach_reader(kAudioOut, live.reader(Side::Host, kAudioOut)));
    ASSERT_TRUE(host.attach_reader(kStatus, live.reader(Side::Host, kStatus)));
    for (std::uint32_t role = 1; role <= 3; ++role) {
        ASSERT_TRUE(host.apply(records::RegionReady{role, 1}));
    }
    auto sealed = host.seal();
    EXPECT_EQ(sealed.error().kind, CK::BarrierIncomplete);
    // All four regions are attached, so first is 0. Role 4 has sent no ready record, and second
    // holds its bit.
    EXPECT_EQ(sealed.error().first, 0u);
    EXPECT_EQ(sealed.error().second, 0b1000u);
    // A failed seal does not fault the assembler: the repeated record for role 2 gets its own
    // error here and not Faulted.
    EXPECT_EQ(host.apply(records::RegionReady{2, 1}).error().kind, CK::DuplicatePeerReady);
}

TEST(FaultLatch, TheFirstFaultWinsForEveryRaiser) {
    FaultLatch latch;
    FaultBody seen[2];
    std::thread a([&] { seen[0] = latch.raise({1, 4, 1, 0}); });
    std::thread b([&] { seen[1] = latch.raise({1, 5, 2, 0}); });
    a.join();
    b.join();
    // Which thread wins depends on scheduling, so the test compares what the two raisers were told
    // instead of expecting one value.
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(latch.latched(), seen[0]);
    // A late raise gets the winning fault back, so its caller can report the first cause in place
    // of its own.
    EXPECT_EQ(latch.raise({3, 3, 3, 3}), seen[0]);
}

}  // namespace
}  // namespace kavlo_isolation::plane
