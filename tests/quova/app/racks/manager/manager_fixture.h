// A rack manager's surroundings for the tests: an audio side that keeps installed workers in a map, a
// coordinator whose fences the test sets, and workers over a session that renders nothing.
#pragma once

#include <map>

#include "quova/app/racks/manager/rack_manager.h"
#include "quova/app/racks/rack_fixture.h"
#include "quova/audio/realtime_events.h"

namespace quova_app_racks_manager_tests {

using namespace quova_app_racks_tests;
using namespace quova_app_racks_manager;
namespace qa = quova_audio;

// Keeps a worker's voice still: collecting reports NotReady, while publishing and quiescing report
// success at once. A rack built on it can be opened, installed and retired in a test without a
// process behind it.
class QuietSession : public qa::worker_voice::WorkerRealtimeSession {
  public:
    QuietSession(std::size_t lap, std::vector<std::size_t> buses) : lap_(lap), buses_(std::move(buses)) {}
    qa::worker_voice::CollectOutcome collect_lap(std::span<const std::span<float>>, std::chrono::nanoseconds) override {
        return qa::worker_voice::CollectOutcome::NotReady;
    }
    qa::worker_voice::PublishOutcome publish_lap() override { return qa::worker_voice::PublishOutcome::Published; }
    bool quiesce_acknowledged() const override { return true; }
    // The total is derived from the same list that bus_channels() returns, so the two cannot
    // disagree. For buses of 2, 2 and 2 channels it is 6.
    std::size_t output_channels() const override {
        std::size_t total = 0;
        for (std::size_t b : buses_) {
            total += b;
        }
        return total;
    }
    std::size_t block_frames() const override { return lap_; }
    std::vector<std::size_t> bus_channels() const override { return buses_; }

  private:
    std::size_t lap_;
    std::vector<std::size_t> buses_;
};

// Satisfies the worker interface with empty bodies, so the spans given to mix_window keep what the
// caller put in them. Identity, members and voice come from the base class through the parts.
class QuietRack : public qa::rack_worker::RackWorker {
  public:
    explicit QuietRack(qa::rack_worker::RackWorkerParts parts) : RackWorker(std::move(parts)) {}
    void panic(std::uint64_t) override {}
    void update_midi_gate(const qa::realtime_events::RealtimeMixState&, bool, std::uint64_t) override {}
    void send_due_beats(const qa::effective_clock::EffectiveClock&, std::uint64_t, std::uint64_t, std::size_t,
                        double) override {}
    void extract_window(std::size_t, std::size_t) override {}
    void mix_window(std::size_t, const qa::realtime_events::RealtimeMixState&, bool, std::span<float>, std::span<float>,
                    std::span<std::pair<float, float>>) override {}
};

// One lap size shared by the workers, the preparation context, the in-flight record and the open
// result. They have to agree for a worker to count as fitting; a test of a size change passes
// another number, such as 512.
inline constexpr std::size_t kLap = 256;

/// A worker of the rack with this voice identity, whose plug-in has three stereo outputs.
inline RackWorkerPtr quiet_worker(const InstrumentRack& rack, std::uint64_t token, std::size_t lap = kLap) {
    // The three buses of 2 channels set the limit for routing tests: buses 0 to 2 exist, and a
    // route to bus 5 or 7 asks for more than this worker has.
    auto voice = qa::worker_voice::WorkerVoice::from_realtime_session(
        std::make_unique<QuietSession>(lap, std::vector<std::size_t>{2, 2, 2}), std::nullopt, std::nullopt, token, 0, 0,
        48000, lap);
    EXPECT_TRUE(voice.has_value());
    qa::rack_worker::RackWorkerParts parts;
    parts.rack_id = rack.id;
    // Part indices are copied in the rack's member order, so the strings give 0 and then 1.
    for (const RackMemberRoute& m : rack.members) {
        parts.members.push_back(m.part_index);
    }
    parts.voice = std::move(*voice);
    return std::make_unique<QuietRack>(std::move(parts));
}

// Plays the audio side with plain maps, so a test can read off who owns a worker or a render.
// Removing one moves it out to the caller, and a refused install hands it back instead of dropping
// it. Calls without a result worth modelling are recorded or ignored.
class FakeHost : public RackHost {
  public:
    // Each part starts as Ready, so a different status seen later was written through
    // part_status_board(). The count must cover the highest part index the test's racks use.
    explicit FakeHost(std::size_t parts) { board.statuses.assign(parts, quova_app_racks::play::Ready{}); }
    bool has_realtime_engine() const override { return engine_running; }
    RackWorkerPtr install_rack(qa::realtime_stems::PreparedRackInstall install) override {
        // A non-null return means refusal and leaves the caller owning the worker, which it still
        // has to retire. Null means that the host has taken it.
        if (refuse_installs) {
            return std::move(install.worker);
        }
        // The cast alone moves nothing, so rack_id() can still be read from the worker for the
        // key; the assignment then takes it.
        installed[install.worker->rack_id()] = std::move(install.worker);
        return nullptr;
    }
    RackWorkerPtr remove_realtime_rack(RackId rack) override {
        auto at = installed.find(rack);
        if (at == installed.end()) {
            return nullptr;
        }
        // The worker has to be moved out before the erase, which would otherwise destroy it along
        // with its map entry.
        RackWorkerPtr worker = std::move(at->second);
        installed.erase(at);
        return worker;
    }
    std::optional<FrozenRackArtifactSet> remove_frozen_rack(RackId rack) override {
        auto at = frozen.find(rack);
        if (at == frozen.end()) {
            return std::nullopt;
        }
        // As with live workers, the set is taken out before its entry goes, so the caller receives
        // the render itself.
        FrozenRackArtifactSet set = std::move(at->second);
        frozen.erase(at);
        return set;
    }
    // The outcome hangs on engine_running alone; the output config passed in is not looked at.
    base::Result<qa::realtime_stems::RackPreparationContext, std::string> rack_preparation_context(
        const std::optional<qa::backend::NegotiatedOutputConfig>&) const override {
        if (!engine_running) {
            return base::fail(std::string("no realtime engine"));
        }
        return rack_context;
    }
    base::Result<qa::frozen_rack::FrozenRackPreparationContext, std::string> frozen_rack_preparation_context()
        const override {
        if (!engine_running) {
            return base::fail(std::string("no realtime engine"));
        }
        return frozen_context;
    }
    FrozenReplacement replace_frozen_rack(qa::frozen_rack::PreparedFrozenRackInstall install) override {
        if (refuse_installs) {
            return FrozenInstallRefused{std::move(install.set)};
        }
        // The earlier render is taken out first, because insert_or_assign would overwrite it and
        // leave nothing to hand back. It is empty when the rack had no render.
        std::optional<FrozenRackArtifactSet> previous = remove_frozen_rack(install.set.rack_id());
        frozen.insert_or_assign(install.set.rack_id(), std::move(install.set));
        return FrozenRenderReplaced{std::move(previous)};
    }
    void retire_frozen_racks_off_ui(std::vector<FrozenRackArtifactSet>) override {}
    // The parts are copied into a vector because a span does not own its storage, and the test
    // reads the record after the call has returned.
    void release_realtime_rack_members(RackId rack, std::span<const std::size_t> parts) override {
        released_members.emplace_back(rack, std::vector<std::size_t>(parts.begin(), parts.end()));
    }
    // Keeps the mask beside the worker's rack id. The worker is untouched, so a test checks which
    // channels were asked to be released and not the effect of releasing them.
    void release_for_reroute(qa::rack_worker::RackWorker& worker, quova_app_racks::ChannelMask mask) override {
        reroutes.emplace_back(worker.rack_id(), mask);
    }
    quova_app_racks::PartStatusBoard& part_status_board() override { return board; }

    bool engine_running = true;
    // Switches both install paths, live and frozen, to refusal. It can be set between two
    // installs, since it is read at each call.
    bool refuse_installs = false;
    std::map<RackId, RackWorkerPtr> installed;
    std::map<RackId, FrozenRackArtifactSet> frozen;
    // Lap and block are the same size here, and both equal the default lap of quiet_worker.
    qa::realtime_stems::RackPreparationContext rack_context{.core_id = 1,
                                                            .lap_frames = kLap,
                                                            .block_frames = kLap,
                                                            .total_frames = 48000,
                                                            .channels = 2,
                                                            .effective_clock_density = 2.0,
                                                            .sample_rate = 48000};
    qa::frozen_rack::FrozenRackPreparationContext frozen_context{.core_id = 1, .channels = 2, .sample_rate = 48000};
    // Calls are kept in order and without merging, so comparing the whole list also shows a
    // repeated or unwanted release.
    std::vector<std::pair<RackId, std::vector<std::size_t>>> released_members;
    std::vector<std::pair<RackId, quova_app_racks::ChannelMask>> reroutes;
    quova_app_racks::PartStatusBoard board;
};

// Stands in for the coordinator that workers are handed to. Each accepted worker gets a fence that
// starts out false; a test lets it count as gone with set_all() and then polls the manager, which
// is what moves the phase on.
class FakeSink : public RackRetirementSink {
  public:
    std::variant<RetirementFence, RackWorkerPtr> retire(RackWorkerPtr worker) override {
        // The variant's other alternative gives the worker back: no fence will follow, and the
        // caller is left to dispose of it.
        if (gone) {
            return worker;
        }
        // The worker is kept alive here, so the size of this list tells how many were retired.
        retired.push_back(std::move(worker));
        fences.push_back(std::make_shared<std::atomic<bool>>(false));
        return fences.back();
    }
    // Gives a fence with no worker attached, so the retired list does not grow.
    RetirementFence fence() override {
        fences.push_back(std::make_shared<std::atomic<bool>>(false));
        return fences.back();
    }
    // The manager holds the same shared flags, so setting them here is visible there. It reaches
    // the fences handed out so far; a worker retired afterwards gets a fresh false one and needs
    // another call.
    void set_all() {
        for (auto& f : fences) {
            f->store(true, std::memory_order_release);
        }
    }

    bool gone = false;
    std::vector<RackWorkerPtr> retired;
    std::vector<RetirementFence> fences;
};

/// Takes the front of the queue into flight, as the dispatch does.
inline QueuedRack dispatch(RackManager& manager, std::optional<RackCatalogKey> catalog_key = std::nullopt) {
    std::optional<QueuedRack> next = manager.pop_queued();
    EXPECT_TRUE(next);
    // The in-flight record is built from copies of the queued fields, which leaves the entry whole
    // for the move in the return. The manager matches the coordinator's later results against this
    // record.
    manager.set_in_flight(InFlightRack{next->rack, next->generation, next->route_signature, kLap, false,
                                       NegotiatedOutputConfig{}, std::move(catalog_key), std::nullopt});
    return std::move(*next);
}

/// What the coordinator gives back for the dispatched rack: its worker with this token and three outputs.
inline CoordinatorRackOpened opened_for(const QueuedRack& dispatched, std::uint64_t token) {
    // Rack id, generation and route signature repeat the dispatched version. If the document has
    // moved on since, the result is therefore stale, which is how the tests provoke late opens.
    CoordinatorRackOpened opened;
    opened.rack_id = dispatched.rack.id;
    opened.generation = dispatched.generation;
    opened.route_signature = dispatched.route_signature;
    opened.install.worker = quiet_worker(dispatched.rack, token);
    // Must equal the token given to the voice above, since reports about a worker are matched by
    // it.
    opened.worker_token = token;
    // Mirrors the buses of quiet_worker, so the reported layout and the session agree.
    opened.output_layout = {2, 2, 2};
    opened.lap_frames = kLap;
    return opened;
}

/// Dispatches and installs the front of the queue with a worker of this token.
inline void install(RackManager& manager, FakeHost& host, FakeSink& sink, const RackDocument& document,
                    std::uint64_t token) {
    // The dispatch runs while the arguments are evaluated, so the rack is already in flight when
    // handle_result starts. The queue must not be empty at this point.
    manager.handle_result(host, document, sink, opened_for(dispatch(manager), token));
}

/// Bank 1 of strings: a soprano part and an alto part on buses 0 and 1.
inline InstrumentRack strings() {
    return bank(1, 1, {member(0, 0, 0, "S"), member(1, 1, 1, "A")});
}

/// A manager with its host and sink over a document that holds the strings, which records each generation it is
/// told of.
struct StringsBench {
    // Four parts, two more than the strings use, so the board also has room for the other racks in
    // the tests.
    FakeHost host{4};
    FakeSink sink;
    RackManager manager;
    std::vector<InstrumentRack> racks{strings()};
    std::map<RackId, std::uint64_t> generations;

    // Built anew for each call, so a change a test makes to racks reaches the manager with the
    // next one. The callback captures this bench, which must outlive the document.
    RackDocument document() {
        return {racks, [this](RackId id, std::uint64_t g) { generations[id] = g; }, {}};
    }
    void reconcile() { manager.reconcile(host, document(), sink); }
    // Throws if the rack has no phase, so a test that expects none asks phases() directly.
    [[nodiscard]] RackPhaseKind kind(RackId id) const { return manager.phases().at(id).kind; }
    /// Admits rack 1, reconciles and installs it with worker 7.
    void install_strings() {
        // Admission has to come before the reconcile: a rack that is not admitted ends up Released
        // instead of Queued, and the dispatch inside install would find an empty queue.
        const RackId admitted[] = {1};
        manager.set_admitted_racks(admitted);
        reconcile();
        install(manager, host, sink, document(), 7);
    }
};

}  // namespace quova_app_racks_manager_tests
