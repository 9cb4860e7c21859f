// A bank follows its voices through edits of the ABC source while its worker keeps playing.
#include <gtest/gtest.h>

#include "manager_fixture.h"
#include "quova/app/racks/reattachment.h"
#include "quova/app/racks/voice_keys_fixture.h"

namespace {

using namespace quova_app_racks_manager_tests;
using K = RackPhaseKind;

std::uint8_t channel_of(const RackMemberRoute& m) {
    return std::get<RackMidiRoute::Explicit>(m.midi.value).channel;
}

TEST(VoiceEdits, SwappedVoicesKeepTheirChannelsAndTheRunningWorker) {
    FakeHost host(4);
    FakeSink sink;
    RackManager manager;
    std::vector<InstrumentRack> active{bank(1, 1, {member(0, 3, 1, "S"), member(1, 4, 2, "A")})};
    std::vector<InstrumentRack> parked;
    auto document = [&] { return RackDocument{active, {}, {}}; };
    const RackId admitted[] = {1};
    manager.set_admitted_racks(admitted);
    manager.reconcile(host, document(), sink);
    install(manager, host, sink, document(), 7);
    ASSERT_EQ(manager.phases().at(1).kind, K::Installed);

    // Swapping the voices moves each member to its voice's new part, on the same channel and output ...
    const auto duet = keys_of(tune({"S", "A"}));
    const auto swapped = keys_of(tune({"A", "S"}));
    ASSERT_TRUE(quova_app_racks::reconcile_by_voice_key(active, parked, duet, swapped));
    EXPECT_EQ(active[0].members[0].part_index, 1u);
    EXPECT_EQ(channel_of(active[0].members[0]), 3);

    // ... and the running worker is re-routed in place: nothing is reloaded and no note is cut.
    manager.reconcile(host, document(), sink);
    ASSERT_EQ(manager.queue().size(), 1u);
    QueuedRack reroute = *manager.pop_queued();
    auto* owner = std::get_if<owner::Rerouting>(&reroute.owner);
    ASSERT_NE(owner, nullptr);
    auto carried =
        manager.detach_for_reroute(host, sink, reroute.rack, owner->installed, NegotiatedOutputConfig{}, kLap);
    ASSERT_TRUE(carried);
    EXPECT_EQ(worker_token(*carried->worker), 7u);
    EXPECT_EQ(host.reroutes, (std::vector<std::pair<RackId, quova_app_racks::ChannelMask>>{{1, 0}}));
    EXPECT_TRUE(manager.take_notices().empty());
    EXPECT_TRUE(sink.retired.empty());

    // Deleting both voices parks the bank and releases its worker; restoring them revives it.
    ASSERT_TRUE(quova_app_racks::reconcile_by_voice_key(active, parked, swapped, keys_of(tune({"T"}))));
    ASSERT_TRUE(active.empty());
    manager.reconcile(host, document(), sink);
    EXPECT_EQ(manager.phases().at(1).kind, K::Released);
    ASSERT_TRUE(quova_app_racks::reconcile_by_voice_key(active, parked, keys_of(tune({"T"})), duet));
    ASSERT_EQ(active.size(), 1u);
    manager.reconcile(host, document(), sink);
    EXPECT_EQ(manager.phases().at(1).kind, K::Queued);
    for (const RackMemberRoute& m : manager.queue().front().rack.members) {
        EXPECT_EQ(channel_of(m), m.voice_key == "S" ? 3 : 4);
    }
}

}  // namespace
