/*
 * Checks which queued rack goes first and what a dispatch does with it. The first test gives
 * hand-built queues to dispatch_index; the others use Bench, whose dispatch() hands the rack
 * manager, fake host, voice manager, catalog and session to dispatch_next. A dispatch only starts
 * an open: its results come out of the voice manager's later ticks and must then be passed to the
 * rack manager, which installs the worker. Outcomes are read from the manager's queue, in-flight
 * entry, phases and notices.
 */
#include "quova/app/racks/voices/rack_dispatch.h"

#include <gtest/gtest.h>

#include <thread>

#include "coordinator_fixture.h"

namespace {

using namespace quova_app_racks_voices_tests;
using namespace std::chrono_literals;
namespace rm = quova_app_racks_manager;
namespace mt = quova_app_racks_manager_tests;
namespace rt = quova_app_racks_tests;
namespace rs = quova_audio::realtime_stems;
using K = rm::RackPhaseKind;

// Builds the rack's worker around the opened voice, as the engine would.
rs::RackWorkerBuilder quiet_builder() {
    // The return type is spelled out because the body returns a plain unique_ptr that has to
    // convert to the Result. This builder never gives a refusal, so a failed open in these tests
    // comes from somewhere else.
    return [](rs::RackWorkerRequest request)
               -> base::Result<std::unique_ptr<qa::rack_worker::RackWorker>, rs::RackInstallPreparationRefusal> {
        qa::rack_worker::RackWorkerParts parts;
        parts.rack_id = request.rack_id;
        for (const auto& m : request.members) {
            parts.members.push_back(m.part);
        }
        // The request is taken by value so that the opened voice can be moved on; the QuietRack
        // built from the parts then owns it.
        parts.voice = std::move(request.voice);
        return std::unique_ptr<qa::rack_worker::RackWorker>(std::make_unique<mt::QuietRack>(std::move(parts)));
    };
}

// Racks made with different ids have the same two members, so tests can queue several racks that
// differ in id alone.
rt::InstrumentRack strings(rt::RackId id = 1) {
    return rt::bank(id, 1, {rt::member(0, 0, 0, "S"), rt::member(1, 1, 1, "A")});
}

struct Bench {
    GatedOpener openers;
    mt::FakeHost host{4};
    mt::FakeSink sink;
    rm::RackManager manager;
    VoiceManager voices{WorkerOpeners{openers.opener(), quiet_builder()}};
    std::vector<rt::InstrumentRack> racks{strings()};
    std::vector<quova_app_catalog::InstrumentInfo> catalog;
    // The event list has 4 entries, the same number the fake host is built with.
    std::optional<RackDispatchSession> session =
        RackDispatchSession{qa::backend::NegotiatedOutputConfig{},
                            std::make_shared<const std::vector<qa::realtime_events::FramedPartEvents>>(4),
                            {}};

    rm::RackDocument document() { return {racks, {}, {}}; }
    void queue(const rt::InstrumentRack& rack) {
        manager.queue_rack(host, rack, rack.lifecycle_route_signature(), sink);
    }
    void dispatch() { dispatch_next(manager, host, voices, catalog, session); }
};

TEST(RackDispatch, ARackWaitsBehindAQueuedRerouteThatStillPlaysItsPart) {
    rm::RackManager manager;
    // Rack 2 is installed on part 3 and is being rerouted to part 4. Rack 1 also wants part 3 and
    // stands first in the queue, but the part is not free until rack 2 has moved, so index 1 goes
    // before index 0.
    rt::InstrumentRack a_installed = rt::shared(2, {rt::member(3, 0, 0)});
    rt::InstrumentRack a_new = rt::shared(2, {rt::member(4, 0, 0)});
    manager.enqueue(rt::shared(1, {rt::member(3, 1, 0)}), 1, rm::owner::Fresh{}, {});
    manager.enqueue(a_new, 2, rm::owner::Rerouting{rm::InstalledOwner{a_installed, {}, 0, 0}}, {});
    EXPECT_EQ(dispatch_index(manager.queue()), 1u);

    rm::RackManager stuck;
    // A circle: rack 5 goes from part 7 to part 6 while rack 6 goes from part 6 to part 7. Each
    // waits for the other, and without the fallback to index 0 neither would ever be dispatched.
    stuck.enqueue(rt::shared(5, {rt::member(6, 0, 0)}), 1,
                  rm::owner::Rerouting{rm::InstalledOwner{rt::shared(5, {rt::member(7, 0, 0)}), {}, 0, 0}}, {});
    stuck.enqueue(rt::shared(6, {rt::member(7, 0, 0)}), 2,
                  rm::owner::Rerouting{rm::InstalledOwner{rt::shared(6, {rt::member(6, 0, 0)}), {}, 0, 0}}, {});
    EXPECT_EQ(dispatch_index(stuck.queue()), 0u) << "when every entry waits, the front goes";
}

TEST(RackDispatch, AQueuedRackOpensThroughTheCoordinatorAndInstalls) {
    Bench b;
    // Path and uid are those of the queued rack, which lets the dispatch find this entry. The size
    // of 20 comes back below in the catalog key's fingerprint.
    quova_app_catalog::InstrumentInfo info;
    info.path = b.racks[0].path;
    info.uid = mt::kClass;
    info.capabilities.provenance.bundle_mtime_secs = 10;
    info.capabilities.provenance.bundle_size = 20;
    b.catalog = {info};
    b.queue(b.racks[0]);
    b.queue(strings(2));
    b.dispatch();
    ASSERT_TRUE(b.manager.in_flight().has_value());
    EXPECT_EQ(b.manager.in_flight()->rack.id, 1u);
    ASSERT_TRUE(b.manager.in_flight()->catalog_key.has_value());
    EXPECT_EQ(b.manager.in_flight()->catalog_key->fingerprint.size, 20u);
    // Rack 1 is still in flight, so this second dispatch has to leave rack 2 in the queue.
    b.dispatch();
    EXPECT_EQ(b.manager.queue().size(), 1u) << "one rack in flight at a time";

    // The coordinator opens the worker and builds the rack around it; the manager installs it.
    FakeVoiceHost voice_host(4);
    voice_host.session->lap.store(mt::kLap);
    std::vector<rm::CoordinatorRackResult> results;
    // Results arrive from another thread, so the loop ticks until both are there. The limit of
    // 2000 passes ends the wait when one never comes, and the size check after it then fails.
    for (int i = 0; i < 2000 && results.size() < 2; ++i) {
        b.voices.tick(voice_host, {});
        for (auto& r : b.voices.take_rack_results()) {
            results.push_back(std::move(r));
        }
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<rm::coordinator::Started>(results[0]));
    // Looked at before the check for an opened rack, so that a failed open shows its own error
    // text.
    if (auto* failed = std::get_if<rm::coordinator::Failed>(&results[1])) {
        FAIL() << failed->error;
    }
    ASSERT_TRUE(std::holds_alternative<rm::CoordinatorRackOpened>(results[1]));
    EXPECT_EQ(std::get<rm::CoordinatorRackOpened>(results[1]).bus_evidence,
              (std::vector<quova_app_catalog::RackAudioBusEvidence>{{0, "Main", 2, true, true}}))
        << "the worker's output buses come along, so the confirmed layout can be written into the catalog";
    CoordinatorRetirementSink sink = b.voices.rack_retirement_sink();
    // Results are handed over in the order they were taken, Started before the opened rack.
    for (auto& r : results) {
        b.manager.handle_result(b.host, b.document(), sink, std::move(r));
    }
    EXPECT_EQ(b.manager.phases().at(1).kind, K::Installed);
    EXPECT_EQ(b.host.installed.count(1), 1u);
    EXPECT_FALSE(b.manager.in_flight().has_value());
}

TEST(RackDispatch, StaleUnnamedAndMisfitEntriesDoNotOpen) {
    Bench b;
    // An entry whose phase moved on (a newer version was queued) is dropped, and its worker retired.
    b.manager.enqueue(strings(), strings().lifecycle_route_signature(),
                      rm::owner::Carried{rm::CarriedWorker{mt::quiet_worker(strings(), 3), {}, mt::kLap, false}}, {});
    // The same rack is queued again, which moves its phase past the entry above. One dispatch then
    // drops the stale entry and stops: the newer one is still queued and nothing is in flight.
    b.manager.enqueue(strings(), strings().lifecycle_route_signature(), rm::owner::Fresh{}, {});
    b.dispatch();
    EXPECT_EQ(b.manager.queue().size(), 1u);
    EXPECT_FALSE(b.manager.in_flight().has_value());
    EXPECT_EQ(b.manager.phases().at(1).fences.size(), 1u) << "the stale worker's retirement is waited for";
    (void)b.manager.take_queued(0);

    // No class named fails the rack.
    rt::InstrumentRack unnamed = strings(2);
    unnamed.uid = {};
    b.queue(unnamed);
    b.dispatch();
    EXPECT_EQ(b.manager.phases().at(2).kind, K::Failed);
    EXPECT_EQ(b.manager.phases().at(2).error, "shared rack requires an explicit VST3 class ID");

    // A carried worker measured against another block size is retired and the rack opens afresh.
    b.manager.enqueue(strings(3), strings(3).lifecycle_route_signature(),
                      rm::owner::Carried{rm::CarriedWorker{mt::quiet_worker(strings(3), 5), {}, 512, true}}, {});
    // The entry is not opened in this call. It stays queued with a Fresh owner, so a later
    // dispatch can open it, and one notice is left for the user interface to take.
    b.dispatch();
    ASSERT_EQ(b.manager.queue().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<rm::owner::Fresh>(b.manager.queue().front().owner));
    EXPECT_FALSE(b.manager.in_flight().has_value());
    EXPECT_EQ(b.manager.take_notices().size(), 1u);
}

}  // namespace
