// Sessions with a real worker process: the worker program of tests/tunla/worker, started by path.
#include "tunla/session/session.h"

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include "tunla/process/pidfd.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>

#include "tunla/regions/region.h"
#include "worker/allocations.h"
#include "worker/laps.h"
#include "worker/protocol.h"

namespace tunla::session {
namespace {

using namespace tunla_test;
using EK = SessionError::Kind;

// Generous deadlines: other programs may be compiling on this machine.
AbsoluteDeadline in_seconds(int seconds) {
    // The seconds are counted from the call, giving one fixed point in time, so a polling loop
    // must build its deadline once before it starts; calling this in the loop condition would push
    // the end back on each turn.
    return AbsoluteDeadline::after(std::chrono::seconds(seconds)).value();
}

SessionLimits limits() {
    // The values are matched to the limits by position, so their order must follow the type's own.
    // The refusal test starts from this set: it sizes a payload one byte above the application
    // payload limit and sets the batch region limit to zero.
    return SessionLimits{1 << 20, 1 << 22, 1 << 24, 1 << 16, 64, 4096, 65464, 16};
}

// Resolves symbolic links and relative parts first, because spawn refuses both a relative path and
// a path that is itself a symbolic link. If the path cannot be resolved, the configured one is
// used as it stands, and spawn then reports what is wrong with it.
std::string worker_path() {
    char resolved[PATH_MAX];
    return ::realpath(TUNLA_TEST_WORKER, resolved) != nullptr ? resolved : TUNLA_TEST_WORKER;
}

SessionCommand worker_command() {
    SessionCommand command(worker_path());
    command.arg("serve");
    // A sanitizer's findings in the worker must reach the same place as the test's own.
    for (const char* name : {"TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        // A variable the test itself was started without is left out rather than passed on as an
        // empty string.
        if (const char* value = std::getenv(name)) {
            command.env(name, value);
        }
    }
    // The marker has to be the last entry added here. A test searches the worker's environment for
    // the marker followed directly by the library's own entries, and a variable added after it
    // would break up that run.
    command.env("TUNLA_TEST_MARKER", "1");
    return command;
}

// The 60 seconds begin when the options are built, not when they are used, so a test that prepares
// options early spends part of them before it reaches spawn.
SessionOptions options(std::vector<uint8_t> payload = kAcceptedHello) {
    SessionOptions o;
    o.deadline = in_seconds(60);
    o.limits = limits();
    return std::move(o).with_application_payload(std::move(payload));
}

// Runs the whole opening exchange: spawn brings the session to Negotiating and the decision 0
// accepts the worker. It uses EXPECT because gtest's ASSERT macros cannot return from a function
// with a result. If the outcome is not a ready session, std::get throws and the test ends there.
Session<Coordinator, Ready> ready_session() {
    auto spawned = Session<Coordinator, Negotiating>::spawn(worker_command(), options());
    EXPECT_TRUE(spawned) << spawned.error().message();
    auto decided = Session<Coordinator, Negotiating>::decide(std::move(spawned).value(), 0);
    if (auto* failure = std::get_if<SessionFailure>(&decided)) {
        ADD_FAILURE() << failure->message();
    }
    return std::get<Session<Coordinator, Ready>>(std::move(decided));
}

// Sends one frame and takes the next frame that arrives as its answer, without looking at its
// kind. It therefore only works while no other frame from the worker is waiting to be read. A
// failed receive is recorded and gives an empty string, so the caller's own comparison has
// something to work with.
std::string ask(Session<Coordinator, Ready>& session, uint32_t kind, std::vector<uint8_t> payload = {0}) {
    auto sent = session.send_control(kind, payload, in_seconds(30));
    EXPECT_TRUE(sent) << sent.error().message();
    auto answer = session.receive_control(in_seconds(120));
    EXPECT_TRUE(answer) << answer.error().message();
    return answer ? std::string(answer->payload.begin(), answer->payload.end()) : "";
}

// Listing the directory needs a descriptor of its own, which appears in the result. With 0 to 4
// open the listing takes 5 and returns 0 to 5. A later listing takes 5 again if nothing leaked; if
// something now holds 5, the listing moves to 6, and 6 shows up as new.
std::set<std::string> open_descriptors() {
    std::set<std::string> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        open.insert(entry.path().filename().string());
    }
    return open;
}

/// The descriptors open now that were not open before.
std::vector<std::string> new_descriptors(const std::set<std::string>& before) {
    std::vector<std::string> added;
    for (const std::string& fd : open_descriptors()) {
        if (!before.contains(fd)) {
            added.push_back(fd);
        }
    }
    return added;
}

/// Whether the process behind `process` has ended within the deadline.
bool ends_within(int process, int seconds) {
    // A pidfd becomes readable when its process terminates, even before anyone has reaped it. Poll
    // takes milliseconds, so 60 seconds become 60000. A timeout returns 0 and an error returns -1,
    // and both count as not ended.
    pollfd ended{process, POLLIN, 0};
    return ::poll(&ended, 1, seconds * 1000) == 1;
}

// Follows one session through its whole life: negotiation, frames up to the size limit, frames
// refused on this side, the worker's starting state, and an orderly close that reports how the
// worker exited.
TEST(WorkerSession, NegotiatesAndCarriesControlFramesBothWays) {
    auto spawned = Session<Coordinator, Negotiating>::spawn(worker_command(), options());
    ASSERT_TRUE(spawned) << spawned.error().message();
    // The worker's hello is readable before the decision is made, so a coordinator can base its
    // verdict on it.
    EXPECT_EQ(spawned->peer_payload(), (std::vector<uint8_t>{'w', 'o', 'r', 'k', 'e', 'r'}));
    auto decided = Session<Coordinator, Negotiating>::decide(std::move(spawned).value(), 0);
    ASSERT_TRUE((std::holds_alternative<Session<Coordinator, Ready>>(decided)));
    auto session = std::get<Session<Coordinator, Ready>>(std::move(decided));

    EXPECT_EQ(ask(session, kEcho, {'p', 'i', 'n', 'g'}), "ping");
    // The largest payload allowed must make the round trip whole, and one byte more must be
    // refused. The two together pin the limit from both sides.
    std::vector<uint8_t> largest(kLargestControlPayload, 7);
    EXPECT_EQ(ask(session, kEcho, largest).size(), largest.size());
    auto too_large = session.send_control(kEcho, std::vector<uint8_t>(kLargestControlPayload + 1), in_seconds(5));
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error().reason.kind, EK::Control);
    EXPECT_EQ(too_large.error().reason.control, ControlError::PayloadTooLarge);
    auto reserved = session.send_control(0x7FFFFFFF, std::vector<uint8_t>{1}, in_seconds(5));
    ASSERT_FALSE(reserved);
    EXPECT_EQ(reserved.error().reason.control, ControlError::ReservedKind);
    // A frame refused for its size or kind leaves the session usable. The next question to the
    // worker relies on that, since a poisoned session could not carry it.
    EXPECT_FALSE(reserved.error().poisoned);

    // The worker started with the null device on 0 to 2, its channel on 3 and nothing else, and with the caller's
    // environment followed by the library's entries.
    const std::string start = ask(session, kDescribeStart);
    EXPECT_NE(start.find("fd 0 /dev/null\nfd 1 /dev/null\nfd 2 /dev/null\nfd 3 socket:"), std::string::npos) << start;
    EXPECT_EQ(start.find("fd 4"), std::string::npos) << start;
    // Searching for one unbroken string checks the order of the entries as well as their presence.
    EXPECT_NE(start.find("env TUNLA_TEST_MARKER\nenv TUNLA_VNEXT_PUBLIC_BOOTSTRAP\nenv TUNLA_MACH_NONCE\n"
                         "env TUNLA_PARENT_PID\nenv TUNLA_VNEXT_BOOTSTRAP_FD\n"),
              std::string::npos)
        << start;

    // The worker must be told to exit before the close, because try_close waits for that exit and
    // would otherwise run into its deadline.
    ASSERT_TRUE((session.send_control(kCloseAndExit, std::vector<uint8_t>{0}, in_seconds(30))));
    auto closed = Session<Coordinator, Ready>::try_close(std::move(session), in_seconds(60));
    ASSERT_TRUE(std::holds_alternative<Closed>(closed));
    const auto& facts = std::get<Closed>(closed).cleanup;
    ASSERT_TRUE(facts && facts->direct_child);
    EXPECT_EQ(facts->direct_child->kind, ChildExitStatus::Kind::Exited);
    EXPECT_EQ(facts->direct_child->code, 0);
    EXPECT_EQ(facts->descendants, DescendantCleanupStatus::FreshGroupTerminated);
}

// Moves four regions from private memory to a running exchange: each is allocated, initialised,
// prepared and added to a batch, the batch is transferred, and the resulting mappings are bound as
// this side's readers and writers. After the laps it checks that live leases hold up the close.
TEST(WorkerSession, FourRegionsCarryManyLapsWithNoAllocationOrSystemCall) {
    auto session = ready_session();
    auto set = region_set();
    // The worker acts on control frames, so it has to be told to expect a batch before the batch
    // is sent.
    ASSERT_TRUE(session.send_control(kReceiveRegions, std::vector<uint8_t>{0}, in_seconds(30)));

    // An empty batch is refused before anything is sent, and the batch that follows is still the one expected.
    auto empty = session.transfer_batch(session.new_transfer_batch().value(), in_seconds(60));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().reason.kind, EK::Control);
    EXPECT_EQ(empty.error().reason.control, ControlError::NonCanonical);
    EXPECT_FALSE(empty.error().poisoned);

    auto batch = session.new_transfer_batch();
    ASSERT_TRUE(batch);
    uint64_t mapped = 0;
    for (uint32_t role : {kAudioIn, kAudioOut, kCommands, kStatus}) {
        const tunla_core::RegionLayout* layout = set->region({role});
        auto region =
            regions::PrivateRegion::allocate({layout->total_size, layout->total_size, regions::kGuardRequired});
        ASSERT_TRUE(region);
        // The layout is written while the region is still private to this process. Prepare then
        // consumes the region, so this is the last point at which the test can initialise it this
        // way.
        ASSERT_TRUE(region->initialize([&](std::span<uint8_t> bytes) { return layout->encode_into(bytes); }));
        // The lease count is kept in mapped bytes, so the expected total adds up mapped lengths
        // and not the sizes asked for.
        mapped += region->mapped_length();
        // The second argument says whether the receiver is the writer. It comes from the layout,
        // so the access each side gets agrees with the direction the layout describes.
        auto prepared =
            std::move(*region).prepare(regions::RegionId(role), layout->writer() == tunla_core::WriterSide::Receiver);
        ASSERT_TRUE(prepared);
        ASSERT_TRUE(batch->add(std::move(*prepared)));
    }
    auto transferred = session.transfer_batch(std::move(*batch), in_seconds(60));
    ASSERT_TRUE(transferred) << transferred.error().message();
    EXPECT_EQ(session.active_leases().live_count, 4u);
    EXPECT_EQ(session.active_leases().live_bytes, mapped);

    LapSide side;
    // The role names take the worker's point of view: kAudioIn is what the coordinator writes, so
    // it becomes audio_out here, and kAudioOut becomes audio_in. The bind helpers return an empty
    // string on success and the reason otherwise.
    ASSERT_EQ(bind_writer(*transferred, kAudioIn, set, side.audio_out), "");
    ASSERT_EQ(bind_writer(*transferred, kCommands, set, side.control_out), "");
    ASSERT_EQ(bind_reader(*transferred, kAudioOut, set, side.audio_in), "");
    ASSERT_EQ(bind_reader(*transferred, kStatus, set, side.control_in), "");
    EXPECT_TRUE(side.audio_out->mapping().writer().guard_capability().first);

    // This frame must be read before the laps begin. It shows that the worker has bound its side,
    // and left unread it would be taken for the lap report further down.
    auto bound = session.receive_control(in_seconds(60));
    ASSERT_TRUE(bound) << bound.error().message();
    ASSERT_EQ(std::string(bound->payload.begin(), bound->payload.end()), "bound");
    // Each side runs its laps on a thread that can make no system call, so neither waits on a contended lock.
    if (kSystemCallsUnwatchable != nullptr) {
        std::cout << "System calls on the slot path go unwatched here: " << kSystemCallsUnwatchable << '\n';
    }
    // True makes this side the coordinator, which publishes before it consumes; two sides that
    // both consumed first would wait for each other. In lap 1 it writes the value 1 to slot 0 of
    // both outgoing streams and expects 2 back. Once the lap number exceeds a stream's slot count,
    // a slot is reused and the peer's acknowledgement is consulted first.
    const LapResult laps = run_watched_laps(side, true, in_seconds(120));
    EXPECT_EQ(laps.failure, "");
    EXPECT_EQ(laps.allocations, 0u);
    // This is also empty where system calls cannot be watched on the platform, which is why the
    // test prints a note in that case. A filter that should have worked but could not be installed
    // is a failure.
    EXPECT_EQ(trapped_calls_failure(laps), "");
    auto report = session.receive_control(in_seconds(120));
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(std::string(report->payload.begin(), report->payload.end()), "laps 0");

    // The worker can neither make its view of a coordinator's region writable nor map that memory writable anew.
    const std::string attempt = ask(session, kTryWritingReadOnly);
    // Changing the protection must be refused in both accepted answers. The second attempt may
    // fail either when the memory is reopened or when it is mapped, and either one keeps the
    // region read-only for the worker.
    EXPECT_TRUE(attempt == "mprotect-refused map-refused" || attempt == "mprotect-refused reopen-refused") << attempt;

    // Closing waits for the leases: they are still live here.
    ASSERT_TRUE((session.send_control(kCloseAndExit, std::vector<uint8_t>{0}, in_seconds(30))));
    auto busy = Session<Coordinator, Ready>::try_close(std::move(session), in_seconds(60));
    // With leases live, try_close returns the session inside its result instead of consuming it,
    // so the caller can release the leases and try again. The worker already has its request to
    // exit, so that request is not sent a second time.
    ASSERT_TRUE((std::holds_alternative<LeasesActive<Session<Coordinator, Ready>>>(busy)));
    auto& handed_back = std::get<LeasesActive<Session<Coordinator, Ready>>>(busy);
    EXPECT_EQ(handed_back.leases.live_count, 4u);
    // The bound regions in this side and whatever the transferred set still holds are both let go
    // before the second attempt.
    side = LapSide{};
    transferred.value() = regions::ActiveRegionSet{};
    auto closed = Session<Coordinator, Ready>::try_close(std::move(handed_back.session), in_seconds(60));
    EXPECT_TRUE(std::holds_alternative<Closed>(closed));
}

// The echo first shows that the worker's own frames are accepted, so the refusal that follows is
// down to who sent the frame. That refusal poisons the session, and later calls then report
// Poisoned in place of the first cause.
TEST(WorkerSession, RefusesAFrameFromTheWorkersForkedChild) {
    auto session = ready_session();
    EXPECT_EQ(ask(session, kEcho, {'a'}), "a");
    ASSERT_TRUE(session.send_control(kForkAndSend, std::vector<uint8_t>{0}, in_seconds(30)));
    auto forged = session.receive_control(in_seconds(60));
    ASSERT_FALSE(forged);
    EXPECT_EQ(forged.error().reason.kind, EK::IdentityMismatch);
    EXPECT_TRUE(forged.error().poisoned);
    auto again = session.receive_control(in_seconds(5));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().reason.kind, EK::Poisoned);
}

TEST(WorkerSession, AFrameTheWorkerSentBeforeItWasReapedIsStillDelivered) {
    auto session = ready_session();
    // The pidfd is opened while the worker is alive and keeps referring to that process, so it can
    // still be asked about after the pid number has been released.
    base::UniqueFd worker(::pidfd_open(session.helper_pid(), 0));
    ASSERT_TRUE(worker);
    ASSERT_TRUE(session.send_control(kEcho, std::vector<uint8_t>{'a'}, in_seconds(30)));
    ASSERT_TRUE(session.send_control(kExitWith, std::vector<uint8_t>{0}, in_seconds(30)));
    // Once the worker has been reaped its pid is free for any process, while its answer still waits unread.
    auto deadline = in_seconds(60);
    // Signal 0 delivers nothing and only tests whether the process can be signalled. That still
    // succeeds for a process that has exited but is not reaped, so the loop ends on reaping and
    // not merely on exit. When the call fails, the deadline check is skipped, which leaves errno
    // as the call set it.
    while (::pidfd_send_signal(worker.get(), 0, nullptr, 0) == 0 && !deadline.is_expired()) {
        ::usleep(1000);
    }
    ASSERT_EQ(errno, ESRCH);
    auto answer = session.receive_control(in_seconds(30));
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(answer->payload, std::vector<uint8_t>{'a'});
    // The disconnect is reported only after the waiting answer has been read.
    auto after = session.receive_control(in_seconds(30));
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().reason.kind, EK::PeerDisconnected);
}

TEST(WorkerSession, DroppingTheSessionKillsWorkerAndGrandchildAndLeaksNoDescriptor) {
    // The baseline has to be taken before the session exists, or the session's own descriptors
    // would count as already open.
    const std::set<std::string> descriptors_before = open_descriptors();
    base::UniqueFd worker;
    base::UniqueFd grandchild;
    {
        auto session = ready_session();
        const pid_t grandchild_pid = std::stoi(ask(session, kStartGrandchild));
        // Both pidfds are taken inside the block, while the session still keeps the processes
        // running. Leaving the block destroys the session, and the pidfds then show whether both
        // processes end.
        worker.reset(::pidfd_open(session.helper_pid(), 0));
        grandchild.reset(::pidfd_open(grandchild_pid, 0));
        ASSERT_TRUE(worker && grandchild);
    }
    EXPECT_TRUE(ends_within(worker.get(), 60));
    EXPECT_TRUE(ends_within(grandchild.get(), 60));
    // The test's own pidfds are closed before the comparison, or they would be reported as leaks
    // themselves.
    worker.reset();
    grandchild.reset();
    // The reaper lets go of its descriptors once it has reaped the worker.
    auto deadline = in_seconds(60);
    while (!new_descriptors(descriptors_before).empty() && !deadline.is_expired()) {
        ::usleep(10'000);
    }
    // Comparing with an empty list, instead of testing for emptiness, makes a failure print the
    // descriptor numbers left open.
    EXPECT_EQ(new_descriptors(descriptors_before), std::vector<std::string>());
}

TEST(WorkerSession, AStoppedWorkerTimesOutAndIsStillKilledAndAKilledOneIsSeenGone) {
    {
        auto stopped = ready_session();
        base::UniqueFd worker(::pidfd_open(stopped.helper_pid(), 0));
        // A stopped process neither answers nor exits, yet it still exists, so the calls below
        // meet silence and not a disconnect.
        ASSERT_EQ(::pidfd_send_signal(worker.get(), SIGSTOP, nullptr, 0), 0);
        // Closing waits for an exit that does not come, and hands the session back as it was.
        auto waited = Session<Coordinator, Ready>::try_close(std::move(stopped), in_seconds(1));
        ASSERT_TRUE((std::holds_alternative<CloseFailed<Session<Coordinator, Ready>>>(waited)));
        auto& not_closed = std::get<CloseFailed<Session<Coordinator, Ready>>>(waited);
        EXPECT_EQ(not_closed.failure.reason.kind, EK::DeadlineExpired);
        EXPECT_FALSE(not_closed.failure.poisoned);
        ASSERT_TRUE(not_closed.failure.cleanup);
        // Cleanup facts are present but hold no exit status, because the worker has not ended yet.
        EXPECT_FALSE(not_closed.failure.cleanup->direct_child);
        // The failed close gives the session back unpoisoned, so it can go on being used. The
        // receive timeout below does poison it, and abort must still work after that.
        stopped = std::move(not_closed.session);
        auto silent = stopped.receive_control(in_seconds(1));
        ASSERT_FALSE(silent);
        EXPECT_EQ(silent.error().reason.kind, EK::DeadlineExpired);
        EXPECT_TRUE(silent.error().poisoned);  // the channel's state is unknown after a transport timeout
        CoordinatorAbortOutcome outcome = Session<Coordinator, Ready>::abort(std::move(stopped), in_seconds(60));
        EXPECT_FALSE(outcome.failure);
        ASSERT_TRUE(outcome.cleanup.direct_child);
        // SIGKILL takes effect on a stopped process too, so the abort does not need to resume it
        // first.
        EXPECT_EQ(outcome.cleanup.direct_child->signal, SIGKILL);
    }
    auto killed = ready_session();
    base::UniqueFd worker(::pidfd_open(killed.helper_pid(), 0));
    ASSERT_EQ(::pidfd_send_signal(worker.get(), SIGKILL, nullptr, 0), 0);
    auto gone = killed.receive_control(in_seconds(60));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().reason.kind, EK::PeerDisconnected) << gone.error().message();
    EXPECT_EQ(gone.error().peer, PeerStatus::Disconnected);
    EXPECT_TRUE(gone.error().poisoned);
    // Waiting for the exit still works on a poisoned session, which is how the caller learns the
    // cause of death. Sending does not, as the last check shows.
    ChildCleanupFacts facts = killed.wait_for_exit(in_seconds(60));
    ASSERT_TRUE(facts.direct_child);
    EXPECT_EQ(facts.direct_child->kind, ChildExitStatus::Kind::Signaled);
    EXPECT_EQ(facts.direct_child->signal, SIGKILL);
    auto after = killed.send_control(kExitWith, std::vector<uint8_t>{1}, in_seconds(5));
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().reason.kind, EK::Poisoned);
}

TEST(WorkerSession, AWorkerKilledWhileNegotiatingFailsTheDecisionWithItsFacts) {
    auto spawned = Session<Coordinator, Negotiating>::spawn(worker_command(), options());
    ASSERT_TRUE(spawned) << spawned.error().message();
    base::UniqueFd worker(::pidfd_open(spawned->helper_pid(), 0));
    ASSERT_EQ(::pidfd_send_signal(worker.get(), SIGKILL, nullptr, 0), 0);
    // Waiting for the death first makes the outcome certain: the decision meets a worker that is
    // already gone and does not race with the signal.
    ASSERT_TRUE(ends_within(worker.get(), 60));
    auto decided = Session<Coordinator, Negotiating>::decide(std::move(spawned).value(), 0);
    ASSERT_TRUE(std::holds_alternative<SessionFailure>(decided));
    const auto& failure = std::get<SessionFailure>(decided);
    EXPECT_EQ(failure.reason.kind, EK::PeerDisconnected) << failure.message();
    EXPECT_EQ(failure.peer, PeerStatus::Disconnected);
    EXPECT_EQ(failure.operation, SessionOperation::Negotiate);
    EXPECT_EQ(failure.transaction_state, SessionTransactionState::Negotiating);
    EXPECT_TRUE(failure.poisoned);
    ASSERT_TRUE(failure.cleanup && failure.cleanup->direct_child);
    EXPECT_EQ(failure.cleanup->direct_child->kind, ChildExitStatus::Kind::Signaled);
    EXPECT_EQ(failure.cleanup->direct_child->signal, SIGKILL);
}

TEST(WorkerSession, ExitIsSeenByPollAndWait) {
    auto session = ready_session();
    // The payload byte becomes the worker's exit code, so 7 is sent here and 7 is expected in the
    // exit facts.
    ASSERT_TRUE(session.send_control(kExitWith, std::vector<uint8_t>{7}, in_seconds(30)));
    ChildCleanupFacts facts = session.wait_for_exit(in_seconds(60));
    ASSERT_TRUE(facts.direct_child);
    EXPECT_EQ(facts.direct_child->code, 7);
    // Once the wait has seen the exit, the session is finished, and a poll reports Poisoned
    // instead of a peer status.
    auto polled = session.poll_peer();
    ASSERT_FALSE(polled);
    EXPECT_EQ(polled.error().reason.kind, EK::Poisoned);
}

TEST(WorkerSession, PollReportsAWorkerThatWentAway) {
    auto session = ready_session();
    EXPECT_EQ(session.poll_peer().value(), PeerStatus::Connected);
    ASSERT_TRUE(session.send_control(kExitWith, std::vector<uint8_t>{3}, in_seconds(30)));
    auto deadline = in_seconds(60);
    base::Result<PeerStatus, SessionFailure> polled = PeerStatus::Connected;
    // The loop assigns each result and goes on only while it holds Connected. An error, a
    // disconnect or the deadline ends it, and the checks below tell these apart.
    while ((polled = session.poll_peer()) && *polled == PeerStatus::Connected && !deadline.is_expired()) {
        ::usleep(1000);
    }
    ASSERT_TRUE(polled);
    EXPECT_EQ(*polled, PeerStatus::Disconnected);
    // The disconnect is reported once as an ordinary status; the poll after it is an error.
    EXPECT_EQ(session.poll_peer().error().reason.kind, EK::Poisoned);
}

// The worker is healthy and was never asked to exit, so ending by SIGKILL shows that abort does
// not wait for its cooperation.
TEST(WorkerSession, AbortKillsTheWorker) {
    auto session = ready_session();
    CoordinatorAbortOutcome outcome = Session<Coordinator, Ready>::abort(std::move(session), in_seconds(60));
    EXPECT_FALSE(outcome.failure);
    ASSERT_TRUE(outcome.cleanup.direct_child);
    EXPECT_EQ(outcome.cleanup.direct_child->kind, ChildExitStatus::Kind::Signaled);
    EXPECT_EQ(outcome.cleanup.direct_child->signal, SIGKILL);
}

TEST(WorkerSession, RejectionsComeBackWithTheReapedWorker) {
    // The worker refuses a hello it does not know, with an application reason.
    auto refused = Session<Coordinator, Negotiating>::spawn(worker_command(), options({'n', 'o'}));
    ASSERT_TRUE(refused);
    auto by_worker = Session<Coordinator, Negotiating>::decide(std::move(*refused), 0);
    ASSERT_TRUE(std::holds_alternative<Rejection>(by_worker));
    const auto& rejection = std::get<Rejection>(by_worker);
    EXPECT_EQ(rejection.reason, kRejectionReasonBase + 3);
    EXPECT_EQ(rejection.rejected_by, SessionEndpoint::Receiver);
    ASSERT_TRUE(rejection.cleanup && rejection.cleanup->direct_child);

    auto rejecting = Session<Coordinator, Negotiating>::spawn(worker_command(), options());
    ASSERT_TRUE(rejecting);
    // A nonzero reason turns the decision into a rejection by this side. Unlike the first case,
    // the worker was willing to accept, so rejected_by names the coordinator.
    auto by_us = Session<Coordinator, Negotiating>::decide(std::move(*rejecting), kRejectionReasonBase + 1);
    ASSERT_TRUE(std::holds_alternative<Rejection>(by_us));
    EXPECT_EQ(std::get<Rejection>(by_us).rejected_by, SessionEndpoint::Coordinator);
    EXPECT_TRUE(std::get<Rejection>(by_us).cleanup->direct_child);

    // A reason above 3 without bit 31 is no rejection the protocol knows.
    auto odd = Session<Coordinator, Negotiating>::spawn(worker_command(), options());
    ASSERT_TRUE(odd);
    auto malformed = Session<Coordinator, Negotiating>::decide(std::move(*odd), 5);
    ASSERT_TRUE(std::holds_alternative<SessionFailure>(malformed));
    EXPECT_EQ(std::get<SessionFailure>(malformed).reason.kind, EK::MalformedPeer);
    EXPECT_TRUE(std::get<SessionFailure>(malformed).poisoned);
}

struct TemporaryFiles {
    // The process id in the name keeps test programs running at the same time out of each other's
    // folder. The destructor removes the folder with its contents, also when an ASSERT leaves the
    // test early.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tunla-test-" + std::to_string(::getpid()));
    TemporaryFiles() { std::filesystem::create_directories(folder); }
    ~TemporaryFiles() { std::filesystem::remove_all(folder); }
    std::string file(const std::string& name, const std::string& content, mode_t mode) const {
        auto path = folder / name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before its mode is changed. Setting the mode separately keeps the process
        // umask from altering it.
        std::ofstream(path) << content;
        ::chmod(path.c_str(), mode);
        return path.string();
    }
};

TEST(WorkerSession, SpawnRefusesBadRequestsBeforeStartingAnything) {
    TemporaryFiles files;
    // The script has execute permission, so its mode cannot be the reason it is refused.
    const std::string script = files.file("script", "#!/bin/sh\nexit 0\n", 0755);
    // A copy of the real worker is used so that the set-user-id bit is what sets it apart from a
    // program spawn accepts.
    std::filesystem::copy_file(worker_path(), files.folder / "setuid");
    ::chmod((files.folder / "setuid").c_str(), 04755);
    std::filesystem::create_symlink(worker_path(), files.folder / "link");

    struct Case {
        const char* what;
        SessionCommand command;
        SessionOptions options;
        EK expected;
    };
    SessionOptions expired = options();
    // A default-constructed deadline counts as already expired.
    expired.deadline = AbsoluteDeadline();
    SessionOptions cpu = options();
    // One second is a valid limit that cannot be applied, while zero is not a valid limit at all.
    // The two are expected to fail with different kinds.
    cpu.user_cpu_time = std::chrono::seconds(1);
    SessionOptions zero_cpu = options();
    zero_cpu.user_cpu_time = std::chrono::seconds(0);
    SessionOptions long_payload = options(std::vector<uint8_t>(limits().max_application_payload_bytes + 1));
    SessionOptions zero_limit = options();
    zero_limit.limits.max_batch_regions = 0;
    SessionCommand reserved = worker_command();
    reserved.env("TUNLA_PARENT_PID", "1");
    std::vector<Case> cases = {
        {"expired deadline", worker_command(), expired, EK::DeadlineExpired},
        {"relative path", SessionCommand("tunla_test_worker"), options(), EK::InvalidInput},
        {"symbolic link", SessionCommand((files.folder / "link").string()), options(), EK::Native},
        {"directory", SessionCommand(files.folder.string()), options(), EK::InvalidInput},
        {"not an executable", SessionCommand(script), options(), EK::InvalidInput},
        {"set-user-id", SessionCommand((files.folder / "setuid").string()), options(), EK::InvalidInput},
        {"reserved environment name", reserved, options(), EK::InvalidInput},
        {"child time limit", worker_command(), cpu, EK::UnsupportedChildProcessLimits},
        {"zero child time limit", worker_command(), zero_cpu, EK::InvalidInput},
        {"payload above the limit", worker_command(), long_payload, EK::InvalidInput},
        {"zero limit", worker_command(), zero_limit, EK::NativeNegotiation},
    };
    for (Case& c : cases) {
        auto spawned = Session<Coordinator, Negotiating>::spawn(c.command, c.options);
        ASSERT_FALSE(spawned) << c.what;
        EXPECT_EQ(spawned.error().reason.kind, c.expected) << c.what << ": " << spawned.error().message();
        EXPECT_FALSE(spawned.error().poisoned) << c.what;
        // No process was started, so there is nothing to clean up and no facts about it. The facts
        // about process limits are filled in for each refusal all the same.
        EXPECT_FALSE(spawned.error().cleanup) << c.what;
        ASSERT_TRUE(spawned.error().child_process_limit_facts) << c.what;
    }
    auto limited = Session<Coordinator, Negotiating>::spawn(worker_command(), cpu);
    // The CPU time is the one limit requested, so the requested and unsupported masks are equal
    // and nothing was applied.
    EXPECT_EQ(limited.error().child_process_limit_facts->requested_mask, 2);
    EXPECT_EQ(limited.error().child_process_limit_facts->unsupported_mask, 2);
    EXPECT_EQ(limited.error().child_process_limit_facts->applied_mask, 0);

    // A name that merely begins with a reserved one is the caller's own.
    SessionCommand prefixed = worker_command();
    prefixed.env("TUNLA_PARENT_PID_OF_SOMETHING", "1");
    auto allowed = Session<Coordinator, Negotiating>::spawn(prefixed, options());
    EXPECT_TRUE(allowed) << allowed.error().message();
}

TEST(WorkerSession, ReceiverBootstrapNeedsItsMarker) {
    ::unsetenv("TUNLA_VNEXT_PUBLIC_BOOTSTRAP");
    EXPECT_FALSE(take_receiver_bootstrap());
    ::setenv("TUNLA_VNEXT_PUBLIC_BOOTSTRAP", "2", 1);
    EXPECT_FALSE(take_receiver_bootstrap());
    ::setenv("TUNLA_VNEXT_PUBLIC_BOOTSTRAP", "1", 1);
    // The value must be exactly 1, as the two refusals above show, and taking the bootstrap
    // removes the marker from the environment.
    EXPECT_TRUE(take_receiver_bootstrap());
    EXPECT_EQ(std::getenv("TUNLA_VNEXT_PUBLIC_BOOTSTRAP"), nullptr);
    ::setenv("TUNLA_VNEXT_PUBLIC_BOOTSTRAP", "1", 1);
    // The marker is back in place, yet the second attempt fails: the bootstrap can be taken once
    // per process. The successful attempt above therefore depends on no earlier test in this
    // program having taken it.
    auto second = take_receiver_bootstrap();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().reason.kind, EK::InvalidInput);
    EXPECT_EQ(second.error().operation, SessionOperation::Bootstrap);
    ::unsetenv("TUNLA_VNEXT_PUBLIC_BOOTSTRAP");

    // Without a bootstrap environment there is no coordinator to connect to.
    auto orphan = Session<Receiver, Negotiating>::from_bootstrap(options());
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error().reason.kind, EK::InvalidInput);
    EXPECT_FALSE(orphan.error().poisoned);
}

}  // namespace
}  // namespace tunla::session
