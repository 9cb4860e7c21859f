/*
 * Checks how two readings of a program selection are merged into one, and how a gate lets one
 * thread hold up another. In the gate tests a second thread plays the processing side: it reports
 * itself paused, then waits. The main thread gets a guard once the pause is reached and ends it by
 * resuming, terminalizing or simply dropping the guard. Each test joins the thread before reading
 * what it wrote.
 */
#include "kavlo/isolation/combined_state_gate.h"

#include <gtest/gtest.h>

#include <thread>

namespace kavlo_isolation::edworker {
namespace {

using Obs = std::optional<SelectionObservation>;
constexpr auto kPending = SelectionState::Pending;
constexpr auto kApplied = SelectionState::Applied;
constexpr auto kFailed = SelectionState::Failed;

TEST(ProgramSelectionReconciliation, MovedOrUnsettledSelectionsBecomeFailed) {
    struct Case {
        Obs before, after, outcome;
    };
    // Equal readings stay as they are, and a pending selection later seen as applied under the
    // same number stays pending. A failure on either side wins and keeps its own number. Any other
    // difference fails with the number from before, or with the later one if there was none
    // before: nothing, then applied 7, gives failed 7.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, SelectionObservation{kApplied, 7}, SelectionObservation{kFailed, 7}},
        {SelectionObservation{kPending, 3}, std::nullopt, SelectionObservation{kFailed, 3}},
        {SelectionObservation{kPending, 3}, SelectionObservation{kApplied, 3}, SelectionObservation{kPending, 3}},
        {SelectionObservation{kPending, 3}, SelectionObservation{kPending, 4}, SelectionObservation{kFailed, 3}},
        {SelectionObservation{kApplied, 3}, SelectionObservation{kApplied, 3}, SelectionObservation{kApplied, 3}},
        {SelectionObservation{kApplied, 3}, SelectionObservation{kPending, 3}, SelectionObservation{kFailed, 3}},
        {SelectionObservation{kApplied, 3}, SelectionObservation{kApplied, 4}, SelectionObservation{kFailed, 3}},
        {SelectionObservation{kApplied, 3}, SelectionObservation{kFailed, 9}, SelectionObservation{kFailed, 9}},
        {SelectionObservation{kFailed, 3}, SelectionObservation{kApplied, 9}, SelectionObservation{kFailed, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reconcile_program_selection_observation(c.before, c.after), c.outcome);
    }
}

TEST(CombinedStateGate, PauseOperateResume) {
    auto gate = CombinedVstStateGate::create();
    bool resumed = false;
    std::thread processing([&] {
        gate->processing_paused();
        resumed = gate->processing_wait_for_resume();
        gate->processing_resumed(true);
    });
    PauseRefusal why{};
    auto guard = gate->wait_until_paused(why);
    ASSERT_TRUE(guard);
    EXPECT_EQ(gate->state(), GateState::Paused);
    // Resuming uses up the guard, hence the move. The result is true on failure, so false is the
    // good outcome here.
    EXPECT_FALSE(std::move(*guard).resume());
    processing.join();
    EXPECT_TRUE(resumed);
    EXPECT_EQ(gate->state(), GateState::Running);
}

TEST(CombinedStateGate, AFailedResumeIsReported) {
    auto gate = CombinedVstStateGate::create();
    std::thread processing([&] {
        gate->processing_paused();
        (void)gate->processing_wait_for_resume();
        gate->processing_resumed(false);
        gate->processing_stopped();  // a failed resume stays, so that the main thread learns why
    });
    PauseRefusal why{};
    auto guard = gate->wait_until_paused(why);
    ASSERT_TRUE(guard);
    EXPECT_TRUE(std::move(*guard).resume());
    processing.join();
    EXPECT_EQ(gate->state(), GateState::ResumeFailed);
    // The failed resume outlasts processing_stopped, so a new pause is refused with CouldNotResume
    // rather than CouldNotSuspend.
    EXPECT_FALSE(gate->wait_until_paused(why));
    EXPECT_EQ(why, PauseRefusal::CouldNotResume);
}

TEST(CombinedStateGate, StoppedProcessingRefusesWithoutBlocking) {
    auto gate = CombinedVstStateGate::create();
    gate->processing_stopped();
    PauseRefusal why{};
    // No processing thread exists in this test, so nothing could ever end a wait: the call has to
    // refuse by itself.
    EXPECT_FALSE(gate->wait_until_paused(why));
    EXPECT_EQ(why, PauseRefusal::CouldNotSuspend);
}

TEST(CombinedStateGate, TerminalizingStopsProcessingForGood) {
    auto gate = CombinedVstStateGate::create();
    // Starts as true so that the false expected below must come from processing_wait_for_resume.
    bool resumed = true;
    std::thread processing([&] {
        gate->processing_paused();
        resumed = gate->processing_wait_for_resume();
        if (!resumed) {
            gate->processing_stopped();
        }
    });
    PauseRefusal why{};
    auto guard = gate->wait_until_paused(why);
    ASSERT_TRUE(guard);
    std::move(*guard).terminalize();
    processing.join();
    EXPECT_FALSE(resumed);
    EXPECT_EQ(gate->state(), GateState::Stopped);
}

TEST(CombinedStateGate, DroppedGuardLetsProcessingResume) {
    auto gate = CombinedVstStateGate::create();
    bool resumed = false;
    std::thread processing([&] {
        gate->processing_paused();
        resumed = gate->processing_wait_for_resume();
    });
    // The guard is destroyed at once without a call to resume, and that alone must wake the
    // thread, or the join would hang. The thread reports no processing_resumed here, so dropping a
    // guard must not wait for that report.
    PauseRefusal why{};
    { auto guard = gate->wait_until_paused(why); }
    processing.join();
    EXPECT_TRUE(resumed);
}

}  // namespace
}  // namespace kavlo_isolation::edworker
