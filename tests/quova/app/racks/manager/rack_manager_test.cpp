/*
 * Takes the manager through a rack's life with a fake host and coordinator: queueing, opening,
 * installing, rerouting, retiring, routing edits and the move to a new engine. Reconcile compares
 * the document with the phases and fills the queue, a dispatch puts its front in flight, and
 * handle_result installs the opened worker, keeps it or retires it. A retired worker holds its
 * rack in Quiescing until its fence is set and poll_quiescence() runs, so many tests make those
 * two calls before looking at the next phase. The last tests cover the catalog's record of output
 * layouts and the status line.
 */
#include "quova/app/racks/manager/rack_manager.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <thread>

#include "manager_fixture.h"

namespace {

using namespace quova_app_racks_manager_tests;
using K = RackPhaseKind;
namespace play = quova_app_racks::play;

// The notice is compared word for word, and both the reconcile and the routing edit have to
// produce it.
const char* kReload =
    "Bank 1 · Strings: the new routing could not be applied to the running plug-in, so it is "
    "being reloaded.";

using Bench = StringsBench;

TEST(RackManager, QueueHoldsOneVersionOfARack) {
    Bench b;
    b.manager.queue_rack(b.host, strings(), strings().lifecycle_route_signature(), b.sink);
    InstrumentRack newer = strings();
    newer.members[0].midi.value = RackMidiRoute::Explicit{5};
    // The rack is already queued, so this newer version is dropped: the entry keeps the first
    // routing, and the generation stays at 1.
    b.manager.queue_rack(b.host, newer, newer.lifecycle_route_signature(), b.sink);
    ASSERT_EQ(b.manager.queue().size(), 1u);
    EXPECT_EQ(b.manager.queue().front().rack, strings());
    EXPECT_EQ(b.manager.phases().at(1).generation, 1u);
}

TEST(RackManager, QuiescenceWaitsForEveryFence) {
    Bench b;
    b.install_strings();
    ASSERT_EQ(b.kind(1), K::Installed);
    EXPECT_EQ(b.host.board.statuses[0], quova_app_racks::PartPlayStatus(play::Ready{}));

    // The last argument chooses the phase that follows once the worker is gone; until then the
    // rack is Quiescing whichever one it is.
    b.manager.retire_phase(b.host, b.sink, 1, AfterQuiesce::Fail);
    EXPECT_EQ(b.kind(1), K::Quiescing);
    EXPECT_TRUE(b.host.installed.empty());
    ASSERT_EQ(b.sink.retired.size(), 1u);
    // Polling alone moves nothing while the fence is unset.
    b.manager.poll_quiescence();
    EXPECT_EQ(b.kind(1), K::Quiescing);
    b.sink.set_all();
    b.manager.poll_quiescence();
    EXPECT_EQ(b.kind(1), K::Failed);

    EXPECT_TRUE(b.manager.phases().at(1).fences.empty());
    EXPECT_TRUE(b.manager.retry(1));
    EXPECT_EQ(b.kind(1), K::Requeue);
    // Retry applies to a failed rack. The first call has already moved it to Requeue, so the
    // second finds nothing to do.
    EXPECT_FALSE(b.manager.retry(1));
}

TEST(RackManager, AWorkerTheCoordinatorCannotTakeIsReleasedHere) {
    Bench b;
    b.install_strings();
    // The sink now hands the worker back without a fence. One poll is then enough to finish, with
    // no call to set_all().
    b.sink.gone = true;
    b.manager.retire_phase(b.host, b.sink, 1, AfterQuiesce::Release);
    EXPECT_TRUE(b.sink.retired.empty());
    EXPECT_EQ(b.kind(1), K::Quiescing);
    b.manager.poll_quiescence();
    EXPECT_EQ(b.kind(1), K::Released);
}

TEST(RackReconcile, AdmissionDecidesWhatPlaysLive) {
    Bench b;
    b.reconcile();
    EXPECT_EQ(b.kind(1), K::Released);
    // The board began as Ready, so this status was written by the reconcile for a rack that was
    // not admitted.
    EXPECT_EQ(b.host.board.statuses[1], quova_app_racks::PartPlayStatus(play::OverBudget{}));
    EXPECT_TRUE(b.manager.queue().empty());

    const RackId admitted[] = {1};
    b.manager.set_admitted_racks(admitted);
    b.reconcile();
    EXPECT_EQ(b.kind(1), K::Queued);
    EXPECT_EQ(b.manager.queue().size(), 1u);
    // The document has to know the generation of the queued version, because later results are
    // matched by it.
    EXPECT_EQ(b.generations.at(1), b.manager.phases().at(1).generation);
}

TEST(RackReconcile, PartsClaimedTwiceFailBothRacks) {
    Bench b;
    // Part index 1 is also the alto of rack 1. The message counts parts from 1 and so speaks of
    // part 2.
    b.racks.push_back(bank(2, 2, {member(1, 3, 3)}));
    const RackId admitted[] = {1, 2};
    b.manager.set_admitted_racks(admitted);
    b.reconcile();
    const std::string message = "Invalid rack routing: part 2 belongs to more than one rack";
    for (RackId id : {1, 2}) {
        EXPECT_EQ(b.kind(id), K::Failed);
        EXPECT_EQ(b.manager.phases().at(id).error, message);
    }
    // Part 0 is claimed once, yet it fails too: a routing fault stops the whole rack and not just
    // the part in dispute.
    EXPECT_EQ(b.host.board.statuses[0], quova_app_racks::PartPlayStatus(play::Failed{message}));
    EXPECT_TRUE(b.manager.queue().empty());

    // Only a rack's first fault is shown.
    b.racks = {bank(3, 1, {member(0, 0, 0), member(1, 0, 0)})};
    // The second member now has an unsupported event bus besides repeating the first one's route
    // numbers, and the error names the bus alone.
    b.racks[0].members[1].event_bus = 1;
    const RackId three[] = {3};
    b.manager.set_admitted_racks(three);
    b.reconcile();
    EXPECT_EQ(b.manager.phases().at(3).error, "Invalid rack routing: UnsupportedEventBus { event_bus: 1 }");
}

TEST(RackReconcile, InstalledWorkerIsReroutedInPlaceWhenTheRoutesFit) {
    Bench b;
    b.install_strings();
    ASSERT_EQ(b.kind(1), K::Installed);

    b.racks[0].members[1].midi.value = RackMidiRoute::Explicit{4};
    // Without the alto, the remaining route still fits the three outputs of the running worker, so
    // no reload is needed.
    b.racks[0].members.pop_back();
    b.reconcile();
    EXPECT_EQ(b.kind(1), K::Queued);
    ASSERT_EQ(b.manager.queue().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<owner::Rerouting>(b.manager.queue().front().owner));
    EXPECT_TRUE(b.manager.reroute_pending(1));
    EXPECT_EQ(b.manager.phases().at(1).worker_token, 7u);  // the running worker keeps serving
    // The removed member's part, index 1, is released in the host at once, without waiting for the
    // queued reroute.
    EXPECT_EQ(b.host.released_members, (std::vector<std::pair<RackId, std::vector<std::size_t>>>{{1, {1}}}));
    EXPECT_TRUE(b.manager.take_notices().empty());
    // Queued does not mean silent here: the worker stays in the host until the reroute is carried
    // out.
    EXPECT_EQ(b.host.installed.count(1), 1u);
}

TEST(RackReconcile, RoutesBeyondTheWorkerReload) {
    Bench b;
    b.install_strings();
    // The worker has buses 0 to 2, so bus 5 cannot be reached by rerouting it.
    b.racks[0].members[1].output.value = RackMemberOutput::Bus{5};
    b.reconcile();
    EXPECT_EQ(b.manager.take_notices(), std::vector<std::string>{kReload});
    EXPECT_EQ(b.kind(1), K::Quiescing);
    EXPECT_TRUE(b.host.installed.empty());
    b.sink.set_all();
    b.manager.poll_quiescence();
    EXPECT_EQ(b.kind(1), K::Requeue);
    // The poll only gets as far as Requeue; it takes another reconcile to queue the rack with its
    // new routing.
    b.reconcile();
    EXPECT_EQ(b.kind(1), K::Queued);
}

TEST(RackReconcile, ChangedStateReopensWithoutNotice) {
    Bench b;
    b.install_strings();
    // The routing still fits, but the worker was opened with the old state. It is replaced without
    // a word, since the notice is about routing.
    b.racks[0].state = SharedPluginState({4, 2});
    b.reconcile();
    EXPECT_EQ(b.kind(1), K::Quiescing);
    EXPECT_EQ(b.manager.phases().at(1).after_quiesce, AfterQuiesce::Requeue);
    EXPECT_TRUE(b.manager.take_notices().empty());
}

TEST(RackTick, StaleOpensAreRetiredAndWaitedFor) {
    Bench b;
    const RackId admitted[] = {1};
    b.manager.set_admitted_racks(admitted);
    b.reconcile();
    const QueuedRack next = dispatch(b.manager);
    // The phase becomes Opening when the coordinator says it has started, provided that the
    // generation and signature are those of the dispatch.
    b.manager.handle_result(b.host, b.document(), b.sink,
                            coordinator::Started{1, next.generation, next.route_signature});
    EXPECT_EQ(b.kind(1), K::Opening);

    // The rack left the document while its worker opened.
    b.racks.clear();
    b.manager.handle_result(b.host, b.document(), b.sink, opened_for(next, 9));
    // The opened worker goes to the sink and not to the host, and its rack stays in Quiescing
    // until that worker is gone, although the document no longer has it.
    EXPECT_EQ(b.kind(1), K::Quiescing);
    EXPECT_EQ(b.manager.phases().at(1).after_quiesce, AfterQuiesce::Requeue);
    EXPECT_EQ(b.sink.retired.size(), 1u);
    // The open is over even though its result was not used, so the in-flight place is cleared.
    EXPECT_FALSE(b.manager.in_flight());
}

TEST(RackTick, AWorkerOpenedForTheRoutingBeforeARerouteServesTheNewRouting) {
    Bench b;
    const RackId admitted[] = {1};
    b.manager.set_admitted_racks(admitted);
    b.reconcile();
    const QueuedRack next = dispatch(b.manager);
    // While the worker opens, the alto moves to channel 3, still on an output the plug-in has.
    b.racks[0].members[1].midi.value = quova_app_racks::RackMidiRoute::Explicit{2};
    b.reconcile();
    EXPECT_EQ(b.kind(1), K::Queued) << "the open in flight can still serve the rack";

    b.manager.handle_result(b.host, b.document(), b.sink, opened_for(next, 9));
    EXPECT_EQ(b.kind(1), K::Requeue) << "not installed with the old routing";
    EXPECT_TRUE(b.host.installed.empty());
    EXPECT_TRUE(b.sink.retired.empty()) << "the opened worker is kept";
    ASSERT_TRUE(b.manager.carried().contains(1));
    // The mark says that the worker was opened for other routes than those it will serve next.
    EXPECT_TRUE(b.manager.carried().at(1).rerouted);

    // This reconcile hands the kept worker over to the queue entry, where it becomes the owner of
    // the new version.
    b.reconcile();
    ASSERT_EQ(b.manager.queue().size(), 1u);
    const auto* carried = std::get_if<owner::Carried>(&b.manager.queue().front().owner);
    ASSERT_NE(carried, nullptr) << "the next open reuses the worker";
    // The token given at the open shows that it is the same worker and not a second one.
    EXPECT_EQ(worker_token(*carried->carried.worker), 9u);
    EXPECT_TRUE(b.manager.reroute_pending(1));
    EXPECT_TRUE(b.manager.take_notices().empty());
}

TEST(RackTick, OpenFailuresAndRefusedInstallsFailTheRack) {
    Bench b;
    const RackId admitted[] = {1};
    b.manager.set_admitted_racks(admitted);
    b.reconcile();
    // Popped without being put in flight; the failure still finds its rack by id, generation and
    // signature.
    std::optional<QueuedRack> next = b.manager.pop_queued();
    b.manager.handle_result(b.host, b.document(), b.sink,
                            coordinator::Failed{"the plug-in crashed", 1, next->generation, next->route_signature});
    EXPECT_EQ(b.kind(1), K::Failed);
    EXPECT_EQ(b.host.board.statuses[1], quova_app_racks::PartPlayStatus(play::Failed{"the plug-in crashed"}));

    // A failed rack has to be retried before the reconcile will queue it again.
    ASSERT_TRUE(b.manager.retry(1));
    b.reconcile();
    b.host.refuse_installs = true;
    install(b.manager, b.host, b.sink, b.document(), 7);
    EXPECT_EQ(b.manager.phases().at(1).error, "rack install was refused by the current audio session");
    // The one retired worker is the refused one. The failed open before it brought none.
    EXPECT_EQ(b.sink.retired.size(), 1u);
}

TEST(RackTick, OnlyTheInstalledWorkersStatusIsKept) {
    Bench b;
    b.install_strings();
    EXPECT_FALSE(b.manager.snapshot(1)->telemetry);
    const quova_audio::voice_retirement::WorkerRetirementReport finished{7, false, true, true};
    // The installed worker has token 7, so a late report for 6 must not be taken for its status.
    b.manager.handle_result(b.host, b.document(), b.sink, coordinator::Retired{1, {6, finished}});
    EXPECT_FALSE(b.manager.snapshot(1)->telemetry) << "a report of an earlier worker is dropped";
    b.manager.handle_result(b.host, b.document(), b.sink, coordinator::Retired{1, {7, finished}});
    const auto telemetry = b.manager.snapshot(1)->telemetry;
    ASSERT_TRUE(telemetry);
    EXPECT_EQ(telemetry->worker_token, 7u);
    ASSERT_TRUE(telemetry->report);
    EXPECT_TRUE(telemetry->report->finish_succeeded);
    // A later message replaces the earlier one completely, so the report received before is gone
    // again.
    b.manager.handle_result(b.host, b.document(), b.sink, coordinator::Retired{1, {7, std::nullopt}});
    EXPECT_FALSE(b.manager.snapshot(1)->telemetry->report) << "stored as received, without a report too";
    // Rack 2 has no phase, and a report about it must not create one.
    b.manager.handle_result(b.host, b.document(), b.sink, coordinator::Retired{2, {7, finished}});
    EXPECT_FALSE(b.manager.phases().contains(2));
}

TEST(RackTick, LapRotationWaitsForTheNewSizeToHold) {
    Bench b;
    b.install_strings();
    // A changed session number drops the phases, so the strings can be installed once more below.
    b.manager.sync_session(5, b.sink);
    EXPECT_FALSE(b.manager.phases().contains(1));  // a new session starts the racks again
    b.install_strings();
    // Eleven ticks with a lap of 512 against the worker's 256 leave it running. The twelfth, after
    // the loop, retires it, so a short change of size costs no reload.
    for (int tick = 1; tick < 12; ++tick) {
        b.manager.rotate_for_lap(b.host, b.sink, 512);
    }
    EXPECT_EQ(b.kind(1), K::Installed);
    b.manager.rotate_for_lap(b.host, b.sink, 512);
    EXPECT_EQ(b.kind(1), K::Quiescing);
    // The watch has counted the twelve ticks in a row that saw 512.
    EXPECT_EQ(b.manager.lap_watch()->count, 12u);
}

TEST(RoutingEdit, ReleasedThenFinishedOrCancelled) {
    Bench b;
    b.install_strings();
    const RackId ids[] = {1};
    ASSERT_TRUE(b.manager.can_begin_routing_edit(ids));
    auto tokens = b.manager.begin_routing_edit(b.host, b.racks, b.sink, ids);
    ASSERT_TRUE(tokens);
    EXPECT_FALSE(b.manager.can_begin_routing_edit(ids));
    // The first edit holds the rack from the moment it begins, even before its worker is gone.
    EXPECT_FALSE(b.manager.begin_routing_edit(b.host, b.racks, b.sink, ids));
    EXPECT_FALSE(b.manager.routing_edit_released(*tokens));
    b.sink.set_all();
    b.manager.poll_quiescence();
    EXPECT_TRUE(b.manager.routing_edit_released(*tokens));

    // Reconcile leaves the rack alone during the edit.
    b.reconcile();
    EXPECT_EQ(b.kind(1), K::RoutingEdit);

    std::vector<RackRoutingEditToken> stale = *tokens;
    // One good token and one with a generation that was not given out: the list is refused as a
    // whole, and the rack with the good token stays in its edit.
    stale.push_back({1, 999});
    EXPECT_FALSE(b.manager.finish_routing_edit(b.host, stale));
    EXPECT_EQ(b.kind(1), K::RoutingEdit);

    // A second bench, because the edit on the first one is still needed for the finish below.
    Bench c;
    c.install_strings();
    auto other = c.manager.begin_routing_edit(c.host, c.racks, c.sink, ids);
    c.manager.cancel_routing_edit(*other);
    // Cancelling leads to Requeue without another poll, while finishing, further down, leads to
    // Released.
    EXPECT_EQ(c.kind(1), K::Requeue);

    ASSERT_TRUE(b.manager.finish_routing_edit(b.host, *tokens));
    EXPECT_EQ(b.kind(1), K::Released);
    b.reconcile();
    EXPECT_EQ(b.kind(1), K::Queued);
}

TEST(RoutingEdit, AnEditBegunWhileTheWorkerOpensIsReleasedOnceTheOpenEnds) {
    const RackId ids[] = {1};
    // The open can end in two ways, and the edit must get its rack in both.
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens ? "opened" : "open failed");
        Bench b;
        const RackId admitted[] = {1};
        b.manager.set_admitted_racks(admitted);
        b.reconcile();
        const QueuedRack next = dispatch(b.manager);
        b.manager.handle_result(b.host, b.document(), b.sink,
                                coordinator::Started{1, next.generation, next.route_signature});
        auto tokens = b.manager.begin_routing_edit(b.host, b.racks, b.sink, ids);
        ASSERT_TRUE(tokens);
        EXPECT_EQ(b.kind(1), K::Quiescing);  // the opening worker must be gone first
        // No worker has reached the sink yet. It is the open itself that holds the rack, so
        // polling cannot release it.
        b.manager.poll_quiescence();
        EXPECT_FALSE(b.manager.routing_edit_released(*tokens));

        if (opens) {
            b.manager.handle_result(b.host, b.document(), b.sink, opened_for(next, 9));
            EXPECT_EQ(b.sink.retired.size(), 1u);
            EXPECT_TRUE(b.host.installed.empty());
        } else {
            // A failed open would otherwise put the rack in Failed; with an edit waiting, the edit
            // decides what comes next.
            b.manager.handle_result(
                b.host, b.document(), b.sink,
                coordinator::Failed{"the plug-in crashed", 1, next.generation, next.route_signature});
        }
        EXPECT_FALSE(b.manager.in_flight());
        EXPECT_EQ(b.manager.phases().at(1).after_quiesce, AfterQuiesce::RoutingEdit);
        b.sink.set_all();
        b.manager.poll_quiescence();
        EXPECT_TRUE(b.manager.routing_edit_released(*tokens));
        ASSERT_TRUE(b.manager.finish_routing_edit(b.host, *tokens));
        // The rack is queued again, so neither the cancelled open nor the edit has left anything
        // that blocks it.
        b.reconcile();
        EXPECT_EQ(b.kind(1), K::Queued);
        EXPECT_TRUE(b.manager.can_begin_routing_edit(ids));
    }
}

TEST(RoutingEdit, SplitKeepsWorkersThatFitAndReloadsTheRest) {
    Bench b;
    b.install_strings();
    InstrumentRack fits = strings();
    fits.members[0].midi.value = RackMidiRoute::Explicit{8};
    InstrumentRack beyond = strings();
    // Bus 7 is beyond the worker's three outputs, whereas channel 8 above needs nothing that the
    // worker lacks.
    beyond.members[0].output.value = RackMemberOutput::Bus{7};
    const std::pair<RackId, std::optional<InstrumentRack>> fitting[] = {{1, fits}};
    // The first list of the split holds the racks whose worker is kept, the second those that have
    // to reload.
    EXPECT_EQ(b.manager.split_rack_edit_owners(b.racks, fitting), (RerouteSplit{{1}, {}}));
    const std::pair<RackId, std::optional<InstrumentRack>> reloading[] = {{1, beyond}};
    EXPECT_EQ(b.manager.split_rack_edit_owners(b.racks, reloading), (RerouteSplit{{}, {1}}));
    const RackId ids[] = {1};
    b.manager.notice_reroute_reloads(b.racks, ids);
    // Asking twice for the same rack still gives a single notice.
    b.manager.notice_reroute_reloads(b.racks, ids);
    EXPECT_EQ(b.manager.take_notices(), std::vector<std::string>{kReload});

    b.racks[0].state = SharedPluginState({1});
    // With a changed state the rack is in neither list: its worker cannot be kept, and the reload
    // is not due to the routing.
    EXPECT_EQ(b.manager.split_rack_edit_owners(b.racks, fitting), RerouteSplit{});
}

TEST(Parking, WorkersThatStillServeAreCarriedIntoTheNextEngine) {
    Bench b;
    b.install_strings();
    std::vector<RackWorkerPtr> detached;
    // Takes the worker out of the host, as happens when an engine is given up while its racks are
    // still wanted.
    detached.push_back(b.host.remove_realtime_rack(1));
    b.manager.park_detached_racks(std::move(detached), b.racks, b.sink, NegotiatedOutputConfig{}, kLap);
    ASSERT_EQ(b.manager.carried().count(1), 1u);
    EXPECT_TRUE(b.sink.retired.empty());

    // The new engine's session starts the rack again, and its queued version reuses the worker, rerouted.
    b.manager.sync_session(2, b.sink);
    b.racks[0].members[0].midi.value = RackMidiRoute::Explicit{6};
    b.reconcile();
    ASSERT_EQ(b.manager.queue().size(), 1u);
    const auto* carried = std::get_if<owner::Carried>(&b.manager.queue().front().owner);
    ASSERT_NE(carried, nullptr);
    EXPECT_TRUE(carried->carried.rerouted);
    // Bit 0 is the channel the soprano leaves and bit 6 the one it moves to, so the mask is 1 + 64
    // = 65. The alto's channel does not change and is not in it.
    EXPECT_EQ(b.host.reroutes,
              (std::vector<std::pair<RackId, quova_app_racks::ChannelMask>>{{1, (1u << 0) | (1u << 6)}}));

    std::vector<RackWorkerPtr> orphans;
    orphans.push_back(quiet_worker(strings(), 8));
    // This time no output config is given, and the worker goes to the sink instead of being
    // carried.
    b.manager.park_detached_racks(std::move(orphans), b.racks, b.sink, std::nullopt, kLap);
    EXPECT_EQ(b.sink.retired.size(), 1u);

    // Carried workers already attached to a queue entry are flushed too, so the queue empties and
    // the count of retired workers goes from 1 to 2.
    b.manager.flush_carried(b.sink);
    EXPECT_TRUE(b.manager.queue().empty());
    EXPECT_EQ(b.sink.retired.size(), 2u);
}

TEST(Parking, ReturnMixChangesReachStoredCopies) {
    Bench b;
    // With no copy of the rack stored in the manager there is nothing to update, and the call says
    // so.
    EXPECT_FALSE(b.manager.rebind_return_controls(strings()));
    InstrumentRack with_return = strings();
    with_return.returns = {ret(1, 2)};
    b.manager.queue_rack(b.host, with_return, with_return.lifecycle_route_signature(), b.sink);
    with_return.returns[0].gain = 0.5f;
    // A change of gain is written into the queued copy in place, so the rack is not queued as
    // another version.
    EXPECT_TRUE(b.manager.rebind_return_controls(with_return));
    EXPECT_EQ(b.manager.queue().front().rack.returns[0].gain, 0.5f);
}

}  // namespace

namespace {

namespace fs = std::filesystem;
namespace cat = quova_app_catalog;

TEST(RackTick, ConfirmedLayoutsReachTheCatalogWhileTheirWorkerRuns) {
    // The process id keeps test runs at the same time out of each other's files, and the removal
    // below clears what an earlier run may have left.
    const fs::path dir = fs::temp_directory_path() / ("quova-rack-layouts-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const fs::path bundle = dir / "Strings.vst3";
    fs::create_directories(bundle / "Contents");
    std::ofstream(bundle / "Contents" / "strings.so") << "plug-in";
    // Taken after the file has been written, since the print holds a modification time and a size.
    // The catalog record, its provenance and the open's key all use this same print.
    const cat::BundleFingerprint print = cat::bundle_fingerprint(bundle).value();
    cat::InstrumentInfo info;
    info.uid = kClass;
    info.name = "Strings";
    info.path = bundle;
    info.capabilities.provenance = {print.mtime_secs, print.size, std::string(cat::kHostingLibraryVersion)};
    cat::InstrumentCatalog catalog;
    ASSERT_TRUE(catalog.replace_plugin_bundle(bundle, print.mtime_secs, print.size, {info}, {}));
    const fs::path file = dir / "catalog.json";
    catalog.save_to(file);

    Bench b;
    b.racks[0].path = bundle;
    const RackId admitted[] = {1};
    b.manager.set_admitted_racks(admitted);
    b.reconcile();
    CoordinatorRackOpened opened = opened_for(dispatch(b.manager, RackCatalogKey{bundle, kClass, print}), 7);
    // Three buses of 2 channels, the same layout that opened_for reports for the worker.
    opened.bus_evidence = {{0, "Main", 2, true, true}, {1, "Aux 1", 2}, {2, "Aux 2", 2}};
    RackDocument document = b.document();
    // Bench documents leave this empty; it has to be set before the result is handled, which is
    // when the layout is passed on for writing.
    document.catalog_file = file;
    b.manager.handle_result(b.host, document, b.sink, std::move(opened));
    ASSERT_EQ(b.kind(1), K::Installed);

    // The layout is written on a thread of its own and comes back on a later frame.
    std::vector<cat::InstrumentInfo> instruments{info};
    bool applied = false;
    // Waits for at most 1000 rounds of 10 ms, about ten seconds, and stops at the first update
    // that is applied.
    for (int frame = 0; frame < 1000 && !applied; ++frame) {
        applied = b.manager.apply_catalog_updates(instruments);
        if (!applied) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_TRUE(applied);
    EXPECT_EQ(instruments[0].capabilities.audio_output_buses, 3u);
    // Reads the file back as well, so both the list in memory and the stored catalog are shown to
    // have the layout.
    EXPECT_EQ(cat::InstrumentCatalog::load_from(file).entries.at(bundle).records[0].capabilities.audio_outputs.size(),
              3u);
    fs::remove_all(dir);
}

}  // namespace

namespace {

TEST(RackManager, StatusLineNamesOneRackAtATime) {
    Bench b;
    EXPECT_EQ(b.manager.first_phase_status_text(Clock::now()), std::nullopt);
    const RackId admitted[] = {1};
    b.manager.set_admitted_racks(admitted);
    b.reconcile();
    // The times are taken from the manager's own records and passed back in, so the seconds in the
    // texts do not depend on how fast the test runs.
    const Clock::time_point queued_at = b.manager.queue().front().queued_at;
    EXPECT_EQ(b.manager.first_phase_status_text(queued_at),
              "Rack 1 · Strings: Queued for plug-in worker (0 s elapsed; no deadline)");

    const QueuedRack next = dispatch(b.manager);
    b.manager.handle_result(b.host, b.document(), b.sink,
                            coordinator::Started{1, next.generation, next.route_signature});
    const Clock::time_point started = *b.manager.in_flight()->open_started;
    // The five seconds count from the start of the open and not from the queueing.
    EXPECT_EQ(b.manager.first_phase_status_text(started + std::chrono::seconds(5)),
              "Rack 1 · Strings: Loading component (5 s / 1 h)");

    // Retired while it opens: the open is being cancelled.
    b.manager.retire_phase(b.host, b.sink, 1, AfterQuiesce::Release);
    // The elapsed time still counts from the start of the open, hence 2 s, while the text has
    // changed and leaves out the rack's name.
    EXPECT_EQ(b.manager.first_phase_status_text(started + std::chrono::seconds(2)), "Rack 1: Cancelling… (2 s / 1 h)");
    // Once nothing is in flight, what remains is the wait for the phase to end, and the line
    // counts from the phase's own start.
    b.manager.set_in_flight(std::nullopt);
    const Clock::time_point since = b.manager.phases().at(1).since;
    EXPECT_EQ(b.manager.first_phase_status_text(since + std::chrono::seconds(3)),
              "Rack 1: Cleaning up plug-in worker (3 s / 10 s)");
}

}  // namespace
