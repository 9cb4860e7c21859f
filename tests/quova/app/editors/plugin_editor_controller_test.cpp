/*
 * Drives the plug-in editor controller through opening, re-showing, closing, state capture,
 * instrument changes and exit, all without a real worker. Tests install a hand-made session or
 * open and then call tick, which collects the answers of background threads and moves waiting work
 * on. What a closed editor or a displaced instrument leaves behind goes to retirement lanes, so a
 * busy lane delays closes, captures and assignment changes, and BusyLane produces that state on
 * demand. A capture that runs to its end here fails, as the link has no worker to take, and its
 * error shows that it ran.
 */
#include "quova/app/editors/plugin_editor_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "quova/app/editors/assignment_match.h"
#include "quova/app/shell/part_instruments.h"

namespace quova_app_editors {
namespace {

using namespace std::chrono_literals;
using quova_app_shell::ShellState;
using quova_app_shell::Transport;

// 32 hexadecimal digits, the text length of a 16-byte VST3 class id.
constexpr const char* kUid = "0123456789ABCDEF0123456789ABCDEF";
constexpr const char* kPath = "/plugins/Synth.vst3";

// An empty uid gives the legacy kind of assignment, whose open fails on its thread before a worker
// starts. Tests use it to run a whole open cheaply.
quova_app_racks::PartInstrument instrument(std::string uid = kUid, std::string path = kPath,
                                           std::vector<std::uint8_t> state = {}) {
    return {std::move(uid), std::move(path), quova_app_racks::SharedPluginState(std::move(state)), nullptr};
}

/// A shell whose parts each play their own instrument.
ShellState shell_with_parts(std::size_t count) {
    ShellState shell;
    shell.parts.resize(count);
    for (std::size_t part = 0; part < count; ++part) {
        // The ASSERT macros need a function returning void, so a failure here is recorded and the
        // test carries on.
        EXPECT_TRUE(quova_app_shell::try_replace_part_instrument(shell, part, instrument()));
    }
    return shell;
}

/// An editor session as the open thread makes it, without a worker: the test plays its pump.
struct FakeEditor {
    // Dropping this receiver ends the fake pump: requests still unread are lost and later ones
    // cannot be sent.
    base::Receiver<RaiseRequest> raises;
    // The same link the session holds, so a test can set its death or close_requested and the next
    // tick sees it.
    std::shared_ptr<SharedEditorLink> link;
};

// Replaces a session that is already installed, and the new one has a link of its own. A caller
// that ignores the result drops the receiver and so has an editor whose pump is gone from the
// start.
FakeEditor install_session(PluginEditorController& controller, std::size_t part) {
    auto [sender, receiver] = base::make_channel<RaiseRequest>();
    auto link = std::make_shared<SharedEditorLink>();
    link->link.class_id = kUid;
    link->link.label = "Synth";
    controller.session.emplace(EditorSession{
        .raise_requests = std::move(sender),
        .class_id = kUid,
        .label = "Synth",
        .path = kPath,
        .last_gesture_drain = Clock::now(),
        .link = link,
        .part = part,
        .gesture_drain_enabled = false,
    });
    return {std::move(receiver), std::move(link)};
}

/// Keeps the miscellaneous lane busy: its worker is held in a value's destructor, its mailbox is full and one
/// value is retained, until `release`.
class BusyLane {
  public:
    // Fills the lane in three steps: one value blocks the worker in its destructor, the second
    // fills the mailbox and the third is retained by the caller's side. Only then does the lane
    // report itself busy.
    explicit BusyLane(PluginEditorController& controller) : controller_(controller) {
        struct Held {
            std::shared_future<void> until;
            std::shared_ptr<std::atomic<int>> waiting;
            // Blocks only while it owns a valid future. Values that have been moved from pass
            // straight through and are not counted.
            ~Held() {
                if (until.valid()) {
                    waiting->fetch_add(1);
                    until.wait();
                }
            }
            Held(std::shared_future<void> f, std::shared_ptr<std::atomic<int>> w)
                : until(std::move(f)), waiting(std::move(w)) {}
            // Empties the source, so that temporaries left over on the way into the lane do not
            // wait. If they kept the future, the test's own thread would block in a destructor
            // before it could release anything.
            Held(Held&& other) noexcept : until(std::exchange(other.until, {})), waiting(other.waiting) {}
        };
        // One promise frees all three values, since each holds a copy of the shared future.
        auto until = release_.get_future().share();
        auto waiting = std::make_shared<std::atomic<int>>(0);
        controller.retirement.retire(Held{until, waiting});
        // The worker takes the first and blocks on it, leaving its mailbox empty for the second.
        const auto limit = Clock::now() + 30s;
        while (waiting->load() == 0 && Clock::now() < limit) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(waiting->load(), 1);
        controller.retirement.retire(Held{until, waiting});
        controller.retirement.retire(Held{until, waiting});
        EXPECT_TRUE(controller.retirement.misc_lane().busy());
    }
    // Releases even when an assertion leaves the test early; otherwise the lane's worker would
    // stay blocked on the promise.
    ~BusyLane() { release(); }

    void release() {
        // Tests may release by hand before the destructor does so again, and a second set_value
        // would throw.
        if (!released_) {
            released_ = true;
            release_.set_value();
        }
        // The worker drains the mailbox; a later poll forwards the retained value.
        const auto limit = Clock::now() + 30s;
        while (!controller_.retirement.misc_idle_after_poll() && Clock::now() < limit) {
            std::this_thread::sleep_for(5ms);
        }
    }

  private:
    // The destructor still polls this controller, so a BusyLane has to be declared after the
    // controller it blocks.
    PluginEditorController& controller_;
    std::promise<void> release_;
    bool released_ = false;
};

/// Ticks until `done` holds or a few seconds pass.
template <class Done>
bool tick_until(PluginEditorController& controller, ShellState& shell, Done done) {
    // The condition is checked after a tick, so at least one tick runs even if it already holds.
    // The sleeps add up to five seconds before giving up.
    for (int i = 0; i < 1000; ++i) {
        controller.tick(shell);
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(PluginEditorController, SerialsSkipZero) {
    struct Case {
        std::uint64_t current, next;
    };
    // Adding one to UINT64_MAX wraps to 0, which is skipped, so the next serial is 1.
    for (const Case c : {Case{0, 1}, Case{UINT64_MAX, 1}, Case{1, 2}, Case{41, 42}}) {
        EXPECT_EQ(next_serial(c.current), c.next) << c.current;
    }
}

TEST(PluginEditorController, AReshowAnswerCountsOnlyForTheEditorItWasAskedOf) {
    // Each change breaks one of the things that tie an answer to its request: the serial in the
    // answer, or the link or the part of the session it was asked of.
    enum class Change { None, Serial, Link, Part };
    for (const Change change : {Change::None, Change::Serial, Change::Link, Change::Part}) {
        PluginEditorController controller;
        // Both parts hold the same uid and path, so a session moved to part 1 still matches its
        // assignment and only the raise check is tested.
        auto shell = shell_with_parts(2);
        auto editor = install_session(controller, 0);
        // An answer that counts must also leave no older error standing, which the last
        // expectation checks for Change::None.
        controller.error = "earlier";
        controller.reshow_editor(1);  // not the open editor's part
        EXPECT_FALSE(controller.pending_raise);
        controller.reshow_editor(0);
        ASSERT_TRUE(controller.pending_raise);
        controller.reshow_editor(0);  // one re-show at a time
        auto request = editor.raises.try_receive();
        ASSERT_TRUE(request);
        // Three calls to reshow_editor were made, but a single request went out: one named the
        // wrong part and one came while a raise was pending.
        EXPECT_FALSE(editor.raises.try_receive());
        std::uint64_t serial = request->serial;
        if (change == Change::Serial) {
            ++serial;
        } else if (change == Change::Link) {
            controller.session->link = std::make_shared<SharedEditorLink>();
        } else if (change == Change::Part) {
            controller.session->part = 1;
        }
        // The answer reports success in each case, so an error after the tick comes from the
        // mismatch.
        request->completion.send({std::nullopt, serial});
        controller.tick(shell);
        // A rejected answer ends the wait as well; otherwise no further re-show could be asked
        // for.
        EXPECT_FALSE(controller.pending_raise);
        EXPECT_EQ(controller.error.has_value(), change != Change::None) << static_cast<int>(change);
    }
}

TEST(PluginEditorController, AReshowToAGonePumpIsReportedAndAnUnreadOneTooWhenThePumpEnds) {
    PluginEditorController controller;
    auto shell = shell_with_parts(1);
    {
        auto editor = install_session(controller, 0);
        controller.reshow_editor(0);
        ASSERT_TRUE(controller.pending_raise);
        // Passing the start time as the current time makes the elapsed part exactly 0 s.
        EXPECT_EQ(*controller.phase_status_text(controller.pending_raise->started),
                  "Synth: Raising editor (0 s / 30 s)");
    }  // the pump ends without reading the request
    // A closed completion channel is noticed on the first tick, without waiting out the 30
    // seconds.
    controller.tick(shell);
    EXPECT_EQ(controller.error, "Could not re-show Synth's editor: its pump stopped answering.");
    controller.error.reset();
    // This time the request cannot even be sent, so the error appears at once, without a pending
    // raise or a tick.
    controller.reshow_editor(0);
    EXPECT_FALSE(controller.pending_raise);
    EXPECT_EQ(controller.error, "Could not re-show Synth's editor: its pump stopped answering.");
}

TEST(PluginEditorController, ADeadWorkerClosesTheSessionOnTheSessionLane) {
    PluginEditorController controller;
    auto shell = shell_with_parts(1);
    auto editor = install_session(controller, 0);
    // Set without taking the link's mutex, as no pump thread runs in this test.
    editor.link->link.death = "Synth's combined editor/audio worker stopped responding.";
    controller.tick(shell);
    EXPECT_FALSE(controller.session);
    ASSERT_TRUE(controller.closing);
    // The part remains held while its worker is cleaned up, although the session has already gone.
    EXPECT_EQ(controller.held_part(), 0U);
    EXPECT_EQ(controller.error, "Synth's combined editor/audio worker stopped responding.");
    EXPECT_EQ(controller.phase_status_text(controller.closing->started),
              "Synth: Cleaning up plug-in worker (0 s / 1 h)");
    ASSERT_TRUE(tick_until(controller, shell, [&] { return !controller.closing; }));
    EXPECT_TRUE(controller.idle());
    EXPECT_FALSE(controller.held_part());
    // Finishing the cleanup must not wipe the reason the editor closed.
    EXPECT_EQ(controller.error, "Synth's combined editor/audio worker stopped responding.");
}

TEST(PluginEditorController, AReassignedPartClosesItsEditor) {
    PluginEditorController controller;
    auto shell = shell_with_parts(1);
    install_session(controller, 0);
    // The uid stays the same, so the path alone makes the open editor's assignment stale.
    ASSERT_TRUE(quova_app_shell::try_replace_part_instrument(shell, 0, instrument(kUid, "/plugins/Other.vst3")));
    {
        // The busy lane holds the capture's end, however fast it fails, so the close is seen waiting for it.
        const BusyLane busy(controller);
        controller.tick(shell);
        EXPECT_EQ(controller.deferred_close, DeferredClose::AwaitingCapture);
    }
    // The capture finds no worker to take: it fails, and the session leaves with it.
    ASSERT_TRUE(tick_until(controller, shell, [&] { return controller.idle(); }));
    EXPECT_EQ(controller.error, "The plug-in editor closed while capturing its state.");
    // The old editor's capture ends after the reassignment and must not put its own instrument
    // back.
    EXPECT_EQ((*shell.part_instruments)[0]->path, "/plugins/Other.vst3");
}

TEST(PluginEditorController, ClosingTheWindowWhileCleanupRunsClosesOnceTheLaneIsFree) {
    PluginEditorController controller;
    auto shell = shell_with_parts(1);
    auto editor = install_session(controller, 0);
    editor.link->link.close_requested = true;
    BusyLane busy(controller);
    // Two ticks show that a request refused once is kept and tried again, not dropped after the
    // first refusal.
    controller.tick(shell);
    controller.tick(shell);
    EXPECT_EQ(controller.error, kCleanupRunningText);
    EXPECT_TRUE(controller.session);
    // Clearing the request while the lane is busy would lose the close, since nothing else
    // remembers it.
    EXPECT_TRUE(editor.link->link.close_requested);
    busy.release();
    controller.tick(shell);
    EXPECT_FALSE(editor.link->link.close_requested);
    // The close went through its capture, which finds no worker to take.
    ASSERT_TRUE(tick_until(controller, shell, [&] { return controller.idle(); }));
    EXPECT_EQ(controller.error, "The plug-in editor closed while capturing its state.");
}

TEST(PluginEditorController, AuditionNotesStopWithTheTransportButNotAtTheScoresNaturalEnd) {
    struct Case {
        Transport after;
        bool natural_end;
        bool released;
    };
    for (const Case c : {Case{Transport::Stopped, true, false}, Case{Transport::Stopped, false, true},
                         Case{Transport::Paused, false, true}}) {
        PluginEditorController controller;
        ShellState shell;
        shell.transport = Transport::Playing;
        // The controller has to see Playing first, so that the next tick meets a transition.
        controller.tick(shell);
        // Set straight into the ledger. With no session there is no worker that must take
        // note-offs first, so the ledger alone tells whether the notes were released.
        controller.audition_ledger.sounding.set(60);
        shell.transport = c.after;
        ++shell.transport_generation;
        if (c.natural_end) {
            // A natural end is recognised by the generation of this very stop. Without the mark
            // the same Stopped transport releases the notes.
            shell.natural_end_stop = shell.transport_generation;
        }
        controller.tick(shell);
        EXPECT_EQ(controller.audition_ledger.sounding.none(), c.released) << static_cast<int>(c.after);
    }
}

TEST(PluginEditorController, PartInstrumentsAreTakenOnlyWhenTheLaneCanDropThem) {
    PluginEditorController controller;
    auto shell = shell_with_parts(2);
    {
        BusyLane busy(controller);
        // A refusal is all or nothing: both racks are still there afterwards.
        EXPECT_FALSE(controller.clear_part_instruments(shell));
        EXPECT_EQ(shell.racks->size(), 2U);
    }
    EXPECT_TRUE(controller.clear_part_instruments(shell));
    EXPECT_TRUE(shell.racks->empty());
    // Clearing a shell that is already empty succeeds too.
    EXPECT_TRUE(controller.clear_part_instruments(shell));
}

TEST(PluginEditorController, OpenRequestsThatCannotStartSayWhy) {
    PluginEditorController controller;
    auto shell = shell_with_parts(1);
    // Part 3 lies beyond the shell's single part, so the request is turned down before a thread
    // starts.
    controller.open_selected_with_rack(3, std::nullopt, shell, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(controller.error, "No instrument plug-in is assigned to this track.");
    EXPECT_FALSE(controller.pending_open);

    // A legacy assignment without a class id fails on the open thread before any worker starts.
    ASSERT_TRUE(quova_app_shell::try_replace_part_instrument(shell, 0, instrument("")));
    // The missing class id is found on the open thread, so the open is pending first and its error
    // arrives through a tick.
    controller.open_selected_with_rack(0, std::nullopt, shell, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(controller.pending_open);
    EXPECT_EQ(controller.bootstrap_part(), 0U);
    ASSERT_TRUE(tick_until(controller, shell, [&] { return !controller.pending_open; }));
    EXPECT_EQ(controller.error, "The legacy VST3 assignment has no exact component class ID; reselect the instrument.");
    EXPECT_FALSE(controller.session);
}

TEST(PluginEditorController, AnOpenNamesAVst3ClassByItsCatalogNameAndElseByItsClassText) {
    auto shell = shell_with_parts(2);
    auto assigned = instrument();
    assigned.component = std::make_shared<const quova_audio::instrument_component::InstrumentComponent>(
        quova_audio::instrument_component::Vst3Component{kPath, kUid});
    ASSERT_TRUE(quova_app_shell::try_replace_part_instrument(shell, 1, assigned));
    // A name made only of blanks counts as no name, so both " " and "" fall back to the class
    // text.
    for (const auto& [name, label] :
         {std::pair<std::string, std::string>{"Quova Test Synth", "Quova Test Synth"}, {" ", kUid}, {"", kUid}}) {
        // Behind the open editor of another part the request waits, named, without starting a worker. The busy
        // lane keeps the other editor's closing capture from finishing before the open is asked for.
        PluginEditorController controller;
        install_session(controller, 0);
        const BusyLane busy(controller);
        controller.open_selected_with_rack(1, std::nullopt, shell, std::nullopt, std::nullopt, std::nullopt, name);
        ASSERT_TRUE(controller.deferred_open);
        EXPECT_EQ(controller.deferred_open->label, label) << name;
    }
}

TEST(PluginEditorController, AnotherPartsOpenWaitsForTheOpenEditorToClose) {
    PluginEditorController controller;
    auto shell = shell_with_parts(2);
    // Without a class id the second open ends in a known error, which proves that it ran and needs
    // no worker.
    ASSERT_TRUE(quova_app_shell::try_replace_part_instrument(shell, 1, instrument("")));
    install_session(controller, 0);
    {
        // While the lane is busy the other editor's closing capture cannot finish, however fast it fails.
        const BusyLane busy(controller);
        controller.open_selected_with_rack(1, std::nullopt, shell, std::nullopt, std::nullopt, std::nullopt);
        EXPECT_TRUE(controller.deferred_open);
        EXPECT_FALSE(controller.pending_open);
        // The held part is still that of the closing editor, not the part waiting to open.
        EXPECT_EQ(controller.held_part(), 0U);
        // A second request is refused and does not replace the waiting one.
        controller.open_selected_with_rack(1, std::nullopt, shell, std::nullopt, std::nullopt, std::nullopt);
        EXPECT_EQ(controller.error, "A plug-in editor open is already waiting for background cleanup.");
    }
    // Once the editor has closed the waiting open starts. Its thread may fail before the tick that started it
    // looks for its answer, so the open is known to have run by its error.
    ASSERT_TRUE(tick_until(controller, shell, [&] { return !controller.deferred_open; }));
    EXPECT_FALSE(controller.session);
    ASSERT_TRUE(tick_until(controller, shell, [&] { return !controller.pending_open; }));
    EXPECT_EQ(controller.error, "The legacy VST3 assignment has no exact component class ID; reselect the instrument.");
}

TEST(PluginEditorController, ACancelledOpenShowsItsLabelCancellingUntilItsThreadIsDone) {
    PluginEditorController controller;
    auto shell = shell_with_parts(1);
    ASSERT_TRUE(quova_app_shell::try_replace_part_instrument(shell, 0, instrument("")));
    controller.open_selected_with_rack(0, std::nullopt, shell, std::nullopt, std::nullopt, std::nullopt);
    // No tick comes between open and close, so the open cannot have been collected yet. It moves
    // from pending_open to cancelled_open and holds its part until its thread is done.
    controller.close(shell);
    EXPECT_FALSE(controller.pending_open);
    ASSERT_TRUE(controller.cancelled_open);
    EXPECT_EQ(controller.held_part(), 0U);
    const auto line = controller.phase_status_text(Clock::now());
    ASSERT_TRUE(line);
    // Searching backwards from position 0 can match only at the start, so the line may go on after
    // this prefix. The hour is the limit shown for cancelling, not a time the test waits.
    EXPECT_EQ(line->rfind("Synth: Cancelling… (0 s / 1 h)", 0), 0U) << *line;
    ASSERT_TRUE(tick_until(controller, shell, [&] { return !controller.cancelled_open; }));
    EXPECT_FALSE(controller.session);
    EXPECT_TRUE(controller.idle());
}

TEST(PluginEditorController, InstrumentChangesWaitForABusyLaneOneAtATime) {
    PluginEditorController controller;
    auto shell = shell_with_parts(2);
    // Adds a third part that has a row but no instrument.
    shell.parts.resize(3);
    {
        BusyLane busy(controller);
        // A part without an instrument displaces nothing: its change goes through at once.
        EXPECT_TRUE(controller.replace_part_instrument_after_editor(shell, 2, instrument(), false));
        EXPECT_TRUE((*shell.part_instruments)[2]);
        // Replacing a present instrument displaces the old one, which the busy lane cannot take,
        // so the change is stored for a later tick and the call returns false.
        EXPECT_FALSE(
            controller.replace_part_instrument_after_editor(shell, 0, instrument(kUid, "/plugins/A.vst3"), true));
        EXPECT_EQ(controller.error, kCleanupRunningText);
        // No session exists here: the waiting change alone holds the part.
        EXPECT_EQ(controller.held_part(), 0U);
        // There is room for one waiting change. This one is refused outright and not remembered,
        // so part 1 still has its old path after the tick.
        EXPECT_FALSE(
            controller.replace_part_instrument_after_editor(shell, 1, instrument(kUid, "/plugins/B.vst3"), false));
        EXPECT_EQ(controller.error, "A plug-in assignment change is already waiting for background cleanup.");
        EXPECT_EQ((*shell.part_instruments)[0]->path, kPath);
    }
    // The refusal for part 1 has overwritten this text. It is put back to show that the tick
    // clears it once the waiting change has landed.
    controller.error = std::string(kCleanupRunningText);
    controller.tick(shell);
    EXPECT_FALSE(controller.deferred_mutation);
    EXPECT_EQ((*shell.part_instruments)[0]->path, "/plugins/A.vst3");
    EXPECT_EQ((*shell.part_instruments)[1]->path, kPath);
    EXPECT_FALSE(controller.error);
}

TEST(PluginEditorController, SaveWithoutAnEditorCapturesNothing) {
    PluginEditorController controller;
    auto shell = shell_with_parts(1);
    EXPECT_FALSE(controller.begin_save_capture());
    // NoCapture is kept apart from Failed: with no editor open there is nothing to wait for.
    EXPECT_EQ(controller.poll_save_capture(shell, instrument_revision(shell)), CapturePoll::NoCapture);
}

TEST(PluginEditorController, ACaptureOfAReplacedEditorFailsAndLeavesTheNewEditorOpen) {
    PluginEditorController controller;
    auto shell = shell_with_parts(1);
    install_session(controller, 0);
    ASSERT_TRUE(controller.begin_save_capture());
    ASSERT_TRUE(controller.begin_save_capture());  // the running capture is reused
    // Kept for the comparison at the end. The new session has the same part, uid and path, so only
    // its link tells the two apart.
    const auto link = controller.save_capture->link;
    install_session(controller, 0);
    // A single poll without any waiting: the change of editor is reported however far the capture
    // has got.
    EXPECT_EQ(controller.poll_save_capture(shell, instrument_revision(shell)), CapturePoll::Failed);
    EXPECT_EQ(controller.error, "The plug-in editor changed while Save was capturing its state.");
    EXPECT_TRUE(controller.session);
    EXPECT_NE(controller.session->link, link);
}

TEST(PluginEditorController, PollingWaitsWhileTheLaneCannotTakeTheCapture) {
    PluginEditorController controller;
    auto shell = shell_with_parts(1);
    auto editor = install_session(controller, 0);
    // Two holders at this point, the test and the session. The capture's record adds a third that
    // stays, and its thread holds the link until it has answered, so a count of 3 means that the
    // answer is in.
    const long holders = editor.link.use_count();
    ASSERT_TRUE(controller.begin_save_capture());
    // The capture's thread lets go of the link only after it has sent its answer: then the answer is waiting.
    const auto limit = Clock::now() + 30s;
    while (editor.link.use_count() > holders + 1 && Clock::now() < limit) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(editor.link.use_count(), holders + 1);
    {
        BusyLane busy(controller);
        // The answer has arrived, but what the capture leaves behind needs the lane, so the poll
        // reports Running and keeps the capture for another try.
        EXPECT_EQ(controller.poll_save_capture(shell, instrument_revision(shell)), CapturePoll::Running);
        EXPECT_TRUE(controller.save_capture);
    }
    EXPECT_EQ(controller.poll_save_capture(shell, instrument_revision(shell)), CapturePoll::Failed);
    EXPECT_EQ(controller.error, "The plug-in editor closed while capturing its state.");
    EXPECT_FALSE(controller.session);
}

TEST(PluginEditorController, ASaveOverlappingACloseGetsTheSharedCapturesOutcome) {
    PluginEditorController controller;
    auto shell = shell_with_parts(1);
    auto editor = install_session(controller, 0);
    const auto revision = instrument_revision(shell);
    // The capture cannot take the link, so it is still running when the close arrives, however busy the machine.
    std::optional<std::unique_lock<std::mutex>> held(editor.link->mutex);
    ASSERT_TRUE(controller.begin_save_capture());
    controller.close(shell);  // shares the Save's capture
    EXPECT_EQ(controller.deferred_close, DeferredClose::AwaitingCapture);
    // Destroying the lock unlocks the link, and the capture's thread can go on.
    held.reset();
    // The close path polls the capture to its end first.
    ASSERT_TRUE(tick_until(controller, shell, [&] { return !controller.save_capture; }));
    // The close has already consumed the capture, yet the Save that started it still gets Failed
    // and not NoCapture, because the outcome is kept for it.
    EXPECT_EQ(controller.poll_save_capture(shell, revision), CapturePoll::Failed);
}

TEST(PluginEditorController, ASaveAndTheQuitCheckShareOneCaptureAndOneGivingUpKeepsItForTheOther) {
    PluginEditorController controller;
    auto shell = shell_with_parts(1);
    auto editor = install_session(controller, 0);
    const auto revision = instrument_revision(shell);
    std::optional<std::unique_lock<std::mutex>> held(editor.link->mutex);  // the capture cannot take the link yet
    ASSERT_TRUE(controller.begin_save_capture());
    ASSERT_TRUE(controller.begin_save_capture());
    // Two callers began the capture and one gives up, so one still waits and the cancel flag must
    // stay unset.
    controller.cancel_save_capture();
    ASSERT_TRUE(controller.save_capture);
    EXPECT_FALSE(controller.save_capture->cancel_flag->load());
    held.reset();
    CapturePoll first = CapturePoll::Running;
    ASSERT_TRUE(tick_until(controller, shell, [&] {
        first = controller.poll_save_capture(shell, revision);
        return first != CapturePoll::Running;
    }));
    EXPECT_EQ(first, CapturePoll::Failed);
    // The other caller, polling after the capture ended, learns the same outcome.
    EXPECT_EQ(controller.poll_save_capture(shell, revision), CapturePoll::Failed);
}

TEST(PluginEditorController, ASaveGivingUpDoesNotAbandonTheCaptureItsCloseWaitsFor) {
    PluginEditorController controller;
    auto shell = shell_with_parts(1);
    auto editor = install_session(controller, 0);
    std::optional<std::unique_lock<std::mutex>> held(editor.link->mutex);  // the capture cannot take the link yet
    ASSERT_TRUE(controller.begin_save_capture());
    controller.close(shell);
    // No Save waits any more, but the close depends on the same capture, so giving up must not set
    // the cancel flag.
    controller.cancel_save_capture();
    ASSERT_TRUE(controller.save_capture);
    EXPECT_FALSE(controller.save_capture->cancel_flag->load());
    held.reset();
    ASSERT_TRUE(tick_until(controller, shell, [&] { return controller.idle(); }));
}

TEST(PluginEditorController, ASaveCaptureCancelledBeforeItTakesTheWorkerLeavesTheEditorOpen) {
    PluginEditorController controller;
    auto shell = shell_with_parts(1);
    install_session(controller, 0);
    ASSERT_TRUE(controller.begin_save_capture());
    // This link has no worker to take, so the capture can still be abandoned however far its
    // thread has got.
    controller.cancel_save_capture();
    EXPECT_FALSE(controller.save_capture);  // retired at once, the lane being idle
    EXPECT_TRUE(controller.session);
    // Set only when a cancel comes too late and the capture has to be polled to its end by the
    // frame.
    EXPECT_FALSE(controller.tick_polls_cancelled_capture);
}

TEST(PluginEditorController, DetachingForExitHandsTheSessionToTheSessionLane) {
    // On the heap, so that the test can destroy the controller and go on watching the link.
    auto controller = std::make_unique<PluginEditorController>();
    auto shell = shell_with_parts(1);
    auto editor = install_session(*controller, 0);
    controller->detach_for_exit();
    EXPECT_FALSE(controller->session);
    EXPECT_TRUE(controller->closing);
    controller.reset();  // the lanes finish on threads of their own
    // Waits up to about a second for the lane's thread to drop the session, after which the test's
    // own reference is the last.
    for (int i = 0; i < 200 && editor.link.use_count() > 1; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(editor.link.use_count(), 1);
}

/// An open whose thread the test plays: it has reached its loading phase and finishes when the test says.
struct FakeOpen {
    // Keeps the result channel open. Nothing is sent on it, so the open stays without an answer.
    base::Sender<OpenResult> result;
    std::shared_ptr<quova_app_plugin_host_phase::SharedHostPhase> phase;
    std::shared_ptr<std::atomic<bool>> cancel_flag;
    std::shared_ptr<std::atomic<bool>> finished;
};

// Builds the pending open around the flags and the phase that the test keeps, so both sides see
// the same objects. The 3600 is the phase's time limit in seconds.
FakeOpen install_open(PluginEditorController& controller, bool thread_finished) {
    namespace phase = quova_app_plugin_host_phase;
    auto [sender, receiver] = base::make_channel<OpenResult>();
    FakeOpen open{std::move(sender),
                  phase::shared_host_phase(7, {phase::PluginHostPhase::Kind::LoadingComponent}, 3600),
                  std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<bool>>(thread_finished)};
    controller.pending_open.emplace(PendingOpen{
        .result = PendingOpenResult(std::move(receiver), std::make_shared<std::atomic<bool>>(false)),
        .label = "Synth",
        .bootstrap_phase = open.phase,
        .cancel_flag = open.cancel_flag,
        .cancel_phase = std::make_shared<CancelPhase>(),
        .thread_finished = open.finished,
        .receiver_released = std::make_shared<std::atomic<bool>>(false),
    });
    return open;
}

TEST(PluginEditorController, ReleaseStopsAnOpenStillUnderWayAndLeavesAFinishedOneAlone) {
    using Kind = quova_app_plugin_host_phase::PluginHostPhase::Kind;
    using Outcome = PluginEditorController::ReleaseOutcome;
    for (const bool finished : {false, true}) {
        PluginEditorController controller;
        auto open = install_open(controller, finished);
        // Whether the thread has finished decides the outcome: a finished open is left untouched,
        // while one under way gets its cancel flag set and its phase moved to Cancelling.
        EXPECT_EQ(controller.release_for_exit(), finished ? Outcome::WorkerDone : Outcome::WorkerCancelled);
        EXPECT_EQ(open.cancel_flag->load(), !finished);
        const auto status = quova_app_plugin_host_phase::try_read(*open.phase);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->phase.kind, finished ? Kind::LoadingComponent : Kind::Cancelling);
        if (!finished) {
            EXPECT_EQ(status->phase.label(), "Cancelling…");
            EXPECT_EQ(status->timeout, 3600s);  // the open's budget stays
        }
    }
}

TEST(PluginEditorController, ReleaseHandsOnACaptureCancelledWhileTheLaneWasBusy) {
    PluginEditorController controller;
    auto shell = shell_with_parts(1);
    install_session(controller, 0);
    ASSERT_TRUE(controller.begin_save_capture());
    {
        BusyLane busy(controller);
        controller.cancel_save_capture();
        ASSERT_TRUE(controller.save_capture);  // cancelled, but the lane could not take it
        // No open is pending, hence NoWorker, even though the cancelled capture is still waiting
        // for the lane.
        EXPECT_EQ(controller.release_for_exit(), PluginEditorController::ReleaseOutcome::NoWorker);
        EXPECT_TRUE(controller.save_capture);
        busy.release();
    }
    // With the lane free, a second call hands the capture over. The session stays, because a
    // cancelled capture does not close its editor.
    EXPECT_EQ(controller.release_for_exit(), PluginEditorController::ReleaseOutcome::NoWorker);
    EXPECT_FALSE(controller.save_capture);
    EXPECT_TRUE(controller.session);
}

TEST(PluginEditorController, PartIndicesFollowARenumbering) {
    PluginEditorController controller;
    install_session(controller, 2);
    controller.deferred_mutation.emplace(DeferredInstrumentMutation{std::nullopt, 0, true});
    // Indexed by old part, with the new part as value: 0 becomes 1, part 1 is removed and 2
    // becomes 0. The session therefore moves from 2 to 0 and the waiting change from 0 to 1.
    const std::vector<std::optional<std::size_t>> remap{1, std::nullopt, 0};
    controller.follow_part_reindex(remap);
    EXPECT_EQ(controller.session->part, 0U);
    EXPECT_EQ(controller.deferred_mutation->part, 1U);
}

}  // namespace
}  // namespace quova_app_editors
