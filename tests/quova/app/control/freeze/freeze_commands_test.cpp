/*
 * Checks how freezing one part or all parts is refused, queued, run, cancelled and undone, without
 * a window or an open audio output. The tests that change state build a Fixture, whose context
 * joins the shell, the stores and the voices to callbacks that log what was reopened, noted or
 * retired. Progress lives in the control: its slot holds the freeze under way and its batch the
 * parts still queued. The tests call the tick functions themselves, as a frame loop would, and
 * look at slot, batch and logs in between.
 */
#include "quova/app/control/freeze/freeze_commands.h"

#include <gtest/gtest.h>

#include <thread>

#include "quova/app/export/fixtures.h"
#include "quova/app/shell/track_controls.h"

namespace {

using namespace quova_app_control_freeze;
using namespace std::chrono_literals;
namespace job = quova_app_freeze_job;
namespace retirement = quova_app_support::retirement;

// The context is built from the members declared above it and its callbacks capture this, so it
// has to come last and a Fixture must stay where it was constructed.
struct Fixture {
    quova_app_shell::ShellState shell;
    quova_app_freeze::FrozenStemStore stems;
    quova_app_freeze::FrozenRackStore racks;
    quova_app_racks_voices::VoiceManager voices{quova_app_racks_voices::WorkerOpeners{}};
    std::vector<std::size_t> reopened;
    std::vector<std::string> notes;
    // Only counts. The value handed over is destroyed when the callback returns, which is enough
    // to tell retiring from silently dropping.
    std::size_t retired = 0;
    FreezeControl control;
    FreezeContext context{
        .shell = shell,
        .stems = stems,
        .racks = racks,
        .audio = nullptr,
        .voices = voices,
        .reopen = [this](std::size_t part) { reopened.push_back(part); },
        .note = [this](std::string text) { notes.push_back(std::move(text)); },
        .retire = [this](retirement::RetiredLargeValue) { ++retired; },
    };

    // Every part gets the same loaded instrument, so no part is refused for lacking one. Passing 0
    // makes a project without parts.
    explicit Fixture(std::size_t parts = 3) {
        quova_app_shell::PartInstruments instruments(parts);
        for (auto& instrument : instruments) {
            instrument = quova_app_racks::PartInstrument{"0123456789ABCDEF0123456789ABCDEF", "/plugins/a.vst3",
                                                         quova_app_racks::SharedPluginState({1}), nullptr};
        }
        shell.part_instruments = std::make_shared<const quova_app_shell::PartInstruments>(instruments);
    }
    [[nodiscard]] std::string last_note() const { return notes.empty() ? "" : notes.back(); }
};

TEST(FreezeCommands, TheRenderDeadlineIsFourTimesTheLengthAndAtLeastTwoMinutes) {
    // Four times 10 s is 40 s, which the two-minute floor raises to 120 s. Four times 31 s is 124
    // s, just above the floor, so it stands.
    EXPECT_EQ(render_deadline(10.0), 120s);
    EXPECT_EQ(render_deadline(31.0), 124s);
    EXPECT_EQ(render_deadline(0.0), 120s);
    // Such a length does not fit in a nanosecond count, so the deadline stops at the largest value
    // instead of overflowing.
    EXPECT_EQ(render_deadline(1e300), std::chrono::nanoseconds::max());
}

TEST(FreezeCommands, WithoutAnOpenOutputARackFreezeIsValidForTheRememberedOneWhenItsCallbackIsKnown) {
    quova_audio::backend::NegotiatedOutputConfig remembered;
    remembered.device_id = "hw:1";
    remembered.device_name = "Interface";
    remembered.sample_rate = 44'100;
    // Both the remembered output and its callback size are needed; either one alone gives no
    // authority.
    EXPECT_FALSE(current_rack_freeze_output_authority(nullptr, remembered, std::nullopt));
    EXPECT_FALSE(current_rack_freeze_output_authority(nullptr, std::nullopt, 256));
    const auto authority = current_rack_freeze_output_authority(nullptr, remembered, 256);
    ASSERT_TRUE(authority);
    EXPECT_EQ(authority->device_name, "Interface");
    EXPECT_EQ(authority->sample_rate, 44'100u);
    EXPECT_EQ(authority->block_frames, 256u);
    // An audio object that failed to open counts the same as none, so the remembered output
    // applies here as well.
    auto silent = quova_app_playback::AppAudio::failed("no audio: gone");
    EXPECT_TRUE(current_rack_freeze_output_authority(silent.get(), remembered, 256)) << "no backend is open";
}

// Each case arranges its obstacles and then tries to freeze part 1. The context has no audio in
// any of them, so every earlier refusal is also shown to win over the last one, kNothingToFreeze.
TEST(FreezeCommands, RefusalsComeInTheirOrder) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> arrange;
        std::string_view expected;
    };
    const Case cases[] = {
        {"faulted effect",
         [](Fixture& f) {
             f.context.effect_render_refusal = [] {
                 return std::optional<std::string>("Plate has failed. Retry or bypass it before rendering audio.");
             };
             // A second obstacle, there only to show that the faulted effect is reported first.
             f.context.rack_edit_pending = true;
         },
         "Plate has failed. Retry or bypass it before rendering audio."},
        {"effects being captured, to begin again later",
         [](Fixture& f) {
             // Returning true holds the freeze back without a refusal, so no note is expected even
             // though a rack edit is pending too.
             f.context.effects_hold_freeze = [](std::size_t, bool) { return true; };
             f.context.rack_edit_pending = true;
         },
         ""},
        {"rack edit", [](Fixture& f) { f.context.rack_edit_pending = true; }, kRackEditPending},
        {"restore", [](Fixture& f) { f.context.restore_pending = true; }, kRestorePending},
        {"running before batch",
         [](Fixture& f) {
             // Slot and batch are both occupied, and the running freeze has to be the one that is
             // named.
             f.control.slot.emplace(job::WaitingForVoice{std::make_unique<job::FreezeRequest>(), 2});
             f.control.batch = FreezeAllBatch{{0}, 1, 0};
         },
         kFreezeRunning},
        {"batch",
         [](Fixture& f) {
             f.control.batch = FreezeAllBatch{{0}, 1, 0};
         },
         kBatchRunning},
        {"export", [](Fixture& f) { f.context.export_running = true; }, kExportRunning},
        {"frozen", [](Fixture& f) { quova_app_shell::set_part_frozen(f.shell, 1, true); }, kAlreadyFrozen},
        {"editor", [](Fixture& f) { f.context.editor_part = 1; }, kEditorHoldsPart},
        {"hand-over", [](Fixture& f) { f.context.handover_part = 1; }, kEditorHoldsPart},
        {"no audio", [](Fixture&) {}, kNothingToFreeze},
    };
    for (const Case& c : cases) {
        Fixture f;
        c.arrange(f);
        // A refusal must neither start a freeze nor disturb one that already holds the slot, so
        // the slot is compared with its state before the call.
        const bool had_slot = f.control.slot.has_value();
        begin_freeze(f.control, f.context, 1, false);
        EXPECT_EQ(f.last_note(), c.expected) << c.name;
        EXPECT_EQ(f.control.slot.has_value(), had_slot) << c.name;
    }
}

TEST(FreezeCommands, FreezeAllCountsRefusedPartsAsDoneAndEndsWhenTheQueueIsEmpty) {
    Fixture f;
    quova_app_shell::set_part_frozen(f.shell, 1, true);
    freeze_all(f.control, f.context);
    ASSERT_TRUE(f.control.batch);
    EXPECT_EQ(f.control.batch->total, 2u) << "the frozen part is left out";
    // Each tick takes one part from the queue. Without audio both are refused, yet they count as
    // done; otherwise the batch would never reach its total of 2.
    for (int frame = 0; frame < 2; ++frame) {
        tick_freeze_queue(f.control, f.context);
        EXPECT_EQ(f.last_note(), kNothingToFreeze);
    }
    EXPECT_EQ(f.control.batch->done, 2u);
    // The batch outlives its last part and is removed by the next tick, which finds the queue
    // empty.
    tick_freeze_queue(f.control, f.context);
    EXPECT_FALSE(f.control.batch);

    // An export and a project without parts are both refused by freeze_all itself, each with its
    // own note.
    Fixture exporting;
    exporting.context.export_running = true;
    freeze_all(exporting.control, exporting.context);
    EXPECT_EQ(exporting.last_note(), kExportRunning);
    Fixture empty(0);
    freeze_all(empty.control, empty.context);
    EXPECT_EQ(empty.last_note(), kNothingToFreezeAll);
}

TEST(FreezeCommands, CancelEndsTheBatchAndGivesAWaitingPartItsVoice) {
    Fixture f;
    // Parts 0 and 2 are queued, with 1 of 3 done, while the slot holds part 2 waiting for its
    // voice.
    f.control.batch = FreezeAllBatch{{0, 2}, 3, 1};
    f.control.slot.emplace(job::WaitingForVoice{std::make_unique<job::FreezeRequest>(), 2});
    cancel_freeze(f.control, f.context);
    EXPECT_FALSE(f.control.batch);
    EXPECT_FALSE(f.control.slot);
    // Only the part in the slot is reopened. Part 0 was merely queued, so there is no voice to
    // give back.
    EXPECT_EQ(f.reopened, std::vector<std::size_t>{2});
}

TEST(FreezeCommands, UnfreezeWaitsForRestoredAudioAndRetiresWhatItRemoves) {
    Fixture f;
    // Freezing by hand takes two steps, the audio in the store and the mark in the shell, and
    // unfreeze has to find both.
    ASSERT_TRUE(f.stems.install(0, quova_audio::shared_pcm::SharedPcm::from(std::vector<float>(4, 0.5f)), {}));
    quova_app_shell::set_part_frozen(f.shell, 0, true);
    f.context.restore_pending = true;
    unfreeze(f.control, f.context, 0);
    EXPECT_EQ(f.last_note(), kUnfreezeRestorePending);
    // The refusal must leave the frozen audio in place, because the restore is still pending.
    EXPECT_NE(f.stems.get(0), nullptr);

    f.context.restore_pending = false;
    unfreeze(f.control, f.context, 0);
    EXPECT_EQ(f.stems.get(0), nullptr);
    EXPECT_EQ(f.retired, 1u) << "the PCM goes to retirement";
    // With its frozen audio gone the part has to sound live again, so its instrument is reopened.
    EXPECT_EQ(f.reopened, std::vector<std::size_t>{0});
}

/// A running freeze of part 0 of a duet, rendered by an instrument that answers at once.
job::FreezeRequest duet_request(const Fixture& f) {
    job::FreezeRequest request;
    request.score_text = export_fixtures::duet_score("Flute", "Oboe");
    // Two steps of indirection: the shared list first, then the optional instrument of part 0,
    // which the Fixture has filled in.
    const auto& instrument = *(*f.shell.part_instruments)[0];
    request.uid = instrument.uid;
    request.path = instrument.path;
    request.plugin_state = instrument.state;
    request.budget = 120s;
    // The same rate and channel count that the test puts in remembered_output, so the render
    // matches the output it is meant for.
    request.sample_rate = 48'000;
    request.channels = 2;
    return request;
}

// Replaces the plug-in render: it ignores the request and returns 16 samples of 0.5, so the result
// is not silent and no plug-in is loaded.
job::InstrumentRender sounding() {
    return [](quova_audio::vst3_render::StemRenderRequest, const quova_audio::vst3_render::RenderObserver*)
               -> base::Result<std::vector<float>, quova_audio::vst3_render::Vst3RenderError> {
        return std::vector<float>(16, 0.5f);
    };
}

// Ticks the slot until it reports the end of the freeze, for at most 5000 rounds of 1 ms.
// Returning false on a timeout lets the caller's assertion stop the test instead of hanging.
bool run_until_done(Fixture& f, retirement::LargeDataRetirement& service) {
    for (int i = 0; i < 5000; ++i) {
        service.poll();
        if (tick_freeze_slot(f.control, f.context, service)) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

TEST(FreezeCommands, AFinishedFreezeIsAppliedOnlyForItsOwnDocument) {
    auto service = retirement::LargeDataRetirement::spawn();
    {
        Fixture f;
        f.context.remembered_output = std::pair<std::uint32_t, std::size_t>{48'000, 2};
        // An empty queue with a total of 2, so the only thing that can raise the done count to 1
        // is the freeze in the slot.
        f.control.batch = FreezeAllBatch{{}, 2, 0};
        f.control.slot.emplace(job::RunningFreeze{job::FreezeJob::start(duet_request(f), sounding())});
        ASSERT_TRUE(run_until_done(f, *service));
        EXPECT_FALSE(f.control.slot);
        ASSERT_NE(f.stems.get(0), nullptr) << f.last_note();
        EXPECT_EQ(quova_app_shell::frozen_parts(f.shell), std::vector<std::size_t>{0});
        EXPECT_EQ(f.control.batch->done, 1u);
        // The audio went into the store, so there is nothing to retire.
        EXPECT_EQ(f.retired, 0u);
    }
    {
        Fixture f;
        f.context.remembered_output = std::pair<std::uint32_t, std::size_t>{48'000, 2};
        f.context.document_generation = 5;  // another document is installed meanwhile
        f.control.slot.emplace(job::RunningFreeze{job::FreezeJob::start(duet_request(f), sounding())});
        ASSERT_TRUE(run_until_done(f, *service));
        // The job started under a different generation than the context now has, so its audio must
        // not land on part 0 of the new document.
        EXPECT_EQ(f.stems.get(0), nullptr);
        EXPECT_EQ(f.retired, 1u) << "the stale render is retired, not dropped";
        // The part number belongs to the former document, so reopening it would touch an unrelated
        // part.
        EXPECT_TRUE(f.reopened.empty());
    }
}

}  // namespace
