// The audition's note ledger, the window's view of the open session, and the notes reaching a real worker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

#include "kavlo/realtime/lanes.h"
#include "kavlo/vst3/factory.h"
#include "kavlo/vst3/module.h"
#include "quova/app/editors/plugin_editor_controller.h"
#include "quova/app/shell/rack_identities.h"
#include "quova/audio/manual_host.h"

namespace quova_app_editors {
namespace {

using quova_app_shell::ShellState;
using Notes = std::vector<std::uint8_t>;

AuditionNoteLedger ledger_of(const Notes& sounding) {
    AuditionNoteLedger ledger;
    for (const std::uint8_t note : sounding) {
        ledger.sounding.set(note);
    }
    return ledger;
}

TEST(AuditionNoteLedger, TheDeltaReleasesThenStartsOnlyWhatChanged) {
    struct Case {
        Notes sounding;
        Notes wanted;
        Notes release;
        Notes start;
    };
    const Case cases[] = {
        {{60}, {62}, {60}, {62}},          // sliding to the neighbour key
        {{60, 64}, {64, 60}, {}, {}},      // the same held set in another order
        {{}, {72, 60, 60}, {}, {60, 72}},  // ascending, without duplicates
        {{0, 127}, {}, {0, 127}, {}},      // the range's ends
        {{61, 63}, {63, 65, 59}, {61}, {59, 65}},
    };
    for (const Case& c : cases) {
        const auto delta = ledger_of(c.sounding).delta(c.wanted);
        EXPECT_EQ(delta.release, c.release);
        EXPECT_EQ(delta.start, c.start);
    }
    auto ledger = ledger_of({64, 60});
    EXPECT_EQ(ledger.take_all(), (Notes{60, 64}));
    EXPECT_FALSE(ledger.any());
}

/// An editor session without a worker, as the open thread makes it.
std::shared_ptr<SharedEditorLink> install_session(PluginEditorController& controller, std::size_t part,
                                                  std::optional<RackEditorToken> token = std::nullopt) {
    auto [sender, receiver] = base::make_channel<RaiseRequest>();
    auto link = std::make_shared<SharedEditorLink>();
    controller.session.emplace(EditorSession{
        .raise_requests = std::move(sender),
        .label = "Synth",
        .rack_token = std::move(token),
        .last_gesture_drain = Clock::now(),
        .link = link,
        .part = part,
        .audition_flag = true,
        .gesture_drain_enabled = false,
        .audition_channel = 9,
    });
    return link;
}

TEST(AuditionView, NamesThePartItsSoundAndWhetherItCanPlay) {
    PluginEditorController controller;
    ShellState shell;
    EXPECT_FALSE(controller.audition_ui_view(shell));

    shell.parts.resize(1);
    shell.parts[0].name = "Strings";
    controller.audition_octave = 3;
    (void)install_session(controller, 0);
    auto view = controller.audition_ui_view(shell);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->title, "Strings");
    EXPECT_EQ(view->sound, "Sound selected in instrument editor");
    EXPECT_TRUE(view->dedicated);
    EXPECT_TRUE(view->live);
    EXPECT_EQ(view->channel, 10);
    EXPECT_EQ(view->octave, 3);
    EXPECT_EQ(view->velocity, 96);

    // A part the shell has no row for goes by its number; a shared rack is never live.
    controller.session->part = 4;
    controller.session->rack_token = RackEditorToken{};
    view = controller.audition_ui_view(shell);
    EXPECT_EQ(view->title, "Track 5");
    EXPECT_FALSE(view->dedicated);
    EXPECT_FALSE(view->live);
}

TEST(AuditionView, TheWindowsRequestsAreClampedAndTheOctaveReleasesFirst) {
    struct Case {
        std::int8_t octave;
        std::uint8_t velocity;
        std::int8_t stored_octave;
        std::uint8_t stored_velocity;
    };
    for (const Case c : {Case{-1, 0, 0, 1}, Case{9, 200, 8, 127}, Case{5, 64, 5, 64}}) {
        PluginEditorController controller;
        controller.audition_ledger.sounding.set(60);
        quova_app_shell::audition::AuditionOutput output;
        output.octave_change = c.octave;
        output.velocity_change = c.velocity;
        controller.apply_audition_output(output);
        EXPECT_EQ(controller.audition_octave, c.stored_octave);
        EXPECT_EQ(controller.audition_velocity, c.stored_velocity);
        EXPECT_FALSE(controller.audition_ledger.any());
        EXPECT_FALSE(output.octave_change || output.velocity_change);
    }
}

TEST(AuditionNotes, AWorkerlessSessionKeepsItsLedgerUntilTheWorkerCanTakeTheChanges) {
    PluginEditorController controller;
    auto link = install_session(controller, 0);
    controller.audition_ledger.sounding.set(60);
    controller.set_audition_notes(Notes{62});
    controller.all_notes_off();
    EXPECT_EQ(controller.audition_ledger.active_notes(), (Notes{60}));
}

#if defined(QUOVA_TEST_PLUGIN_DIR) && defined(QUOVA_WORKER_EXECUTABLE)

/// Our test synth in a real combined worker with a silent audition, linked as an open editor is.
class AuditionWithWorker : public testing::Test {
  protected:
    void SetUp() override {
        const auto bundle = std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / "QuovaTestSynth.vst3";
        auto module = kavlo::module::Module::open(bundle);
        ASSERT_TRUE(module);
        auto classes = kavlo::factory::PluginFactory::from_module(*module).classes().value();
        ::setenv("QUOVA_VST3_WORKER", std::filesystem::absolute(QUOVA_WORKER_EXECUTABLE).c_str(), 1);
        auto opened = quova_audio::audition::open_editor_realtime_selected_class(
            bundle, kavlo::factory::first_processing_class(classes)->class_id, std::nullopt, std::nullopt, std::nullopt,
            quova_audio::backend::AutomaticOutput{});
        ::unsetenv("QUOVA_VST3_WORKER");
        ASSERT_TRUE(opened) << opened.error();
        link_ = install_session(controller_, 0);
        link_->link.combined.emplace(CombinedEditorSession{std::move(opened->control), std::move(opened->audition)});
    }
    void TearDown() override {
        if (watched_) {
            std::swap(link_->link.combined->audition, *watched_);
        }
    }
    /// Puts an audition on lanes nobody drains in the worker's place, so that every event the controller sends
    /// is counted; the worker's own audition goes back before the session is closed.
    const kavlo::realtime::CommandLanes& watch_sent_events() {
        namespace rt = kavlo::realtime;
        auto lanes = std::make_shared<rt::CommandLanes>(64, 8);
        watched_.emplace(rt::RealtimeHandle::create(lanes, std::make_shared<rt::SharedRealtimeState>(), 48000.0),
                         quova_audio::audition::EditorRealtimeAudition::SilentOutput{});
        std::swap(link_->link.combined->audition, *watched_);
        watched_lanes_ = std::move(lanes);
        return *watched_lanes_;
    }
    static std::uint64_t sent(const kavlo::realtime::CommandLanes& lanes) { return lanes.next_ticket.load(); }
    quova_audio_tests::WithHost host_{{}};
    // Dropped first: its worker is finished on a thread of its own.
    PluginEditorController controller_;
    std::shared_ptr<SharedEditorLink> link_;
    std::optional<quova_audio::audition::EditorRealtimeAudition> watched_;
    std::shared_ptr<kavlo::realtime::CommandLanes> watched_lanes_;
};

TEST_F(AuditionWithWorker, HeldNotesFollowTheKeyboardAndABusyLinkDefersThem) {
    controller_.set_audition_notes(Notes{60});
    EXPECT_EQ(controller_.session->held_audition_notes, (Notes{60}));

    // The pump holds the link for a frame: nothing goes out, and the next frame sends the same change once.
    {
        const std::lock_guard pumping(link_->mutex);
        controller_.set_audition_notes(Notes{62});
        EXPECT_EQ(controller_.audition_ledger.active_notes(), (Notes{60}));
    }
    controller_.set_audition_notes(Notes{62});
    EXPECT_EQ(controller_.audition_ledger.active_notes(), (Notes{62}));
    EXPECT_EQ(controller_.session->held_audition_notes, (Notes{62}));

    controller_.set_audition_notes(Notes{});
    EXPECT_FALSE(controller_.audition_ledger.any());
    EXPECT_TRUE(controller_.session->held_audition_notes.empty());
}

TEST_F(AuditionWithWorker, ASharedRacksEditorSilencesOnceAndThenSendsNothingFrameAfterFrame) {
    const auto& lanes = watch_sent_events();
    controller_.set_audition_notes(Notes{60, 64});
    ASSERT_EQ(sent(lanes), 2U);

    // Two note-offs and one all-notes-off release what sounded; the frames after that send nothing.
    controller_.session->rack_token = RackEditorToken{};
    for (int frame = 0; frame < 5; ++frame) {
        controller_.set_audition_notes(Notes{67});
    }
    EXPECT_EQ(sent(lanes), 5U);
    EXPECT_FALSE(controller_.audition_ledger.any());

    // Stop, focus loss and panic still silence the audition while nothing sounds.
    controller_.all_notes_off();
    EXPECT_EQ(sent(lanes), 6U);
    controller_.panic_audition();
    EXPECT_EQ(sent(lanes), 8U);
}

TEST_F(AuditionWithWorker, ASharedRacksSessionOnlyReleases) {
    controller_.set_audition_notes(Notes{60, 64});
    controller_.session->rack_token = RackEditorToken{};
    controller_.set_audition_notes(Notes{67});
    EXPECT_FALSE(controller_.audition_ledger.any());
    EXPECT_TRUE(controller_.session->held_audition_notes.empty());
}

#endif

}  // namespace
}  // namespace quova_app_editors
