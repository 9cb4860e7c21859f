// The application's frozen audio through its own doors: a save writes what it holds, a reopened session comes
// back frozen unless its audio file was damaged, and an output change drops the freezes only once confirmed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/audio/manual_output.h"
#include "quova/app/control/document/documents.h"
#include "quova/app/control/document/open.h"
#include "quova/app/control/document/save.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/document_host.h"
#include "quova/app/frame/event_loop.h"
#include "quova/app/frame/freeze_state.h"
#include "quova/app/frame/freeze_steps.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/settings_commands.h"
#include "quova/app/frame/settings_state.h"
#include "quova/app/frame/support_state.h"
#include "quova/app/frame/view_commands.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/freeze/job/freeze_outcomes.h"
#include "quova/app/freeze/sidecar.h"
#include "quova/app/playback/playback_refresh.h"
#include "quova/app/racks/frozen_artifacts.h"
#include "quova/app/racks/rack_fixture.h"
#include "quova/app/racks/rack_outputs.h"
#include "quova/app/session_file/reader.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/source_panel.h"
#include "quova/app/shell/track_controls.h"
#include "quova/app/support/ui_settings.h"
#include "save_dialog.h"

namespace quova_app_frame {
namespace {

namespace fs = std::filesystem;
namespace document = quova_app_control::document;
namespace freeze_job = quova_app_freeze_job;

// Only the parts the shell shows frozen, with an instrument, are written; audio the store still holds for a part
// that is no longer frozen there stays out of the file.
TEST(FreezeState, ASaveWritesEachFrozenPartTheApplicationHolds) {
    NativeApp app;
    app.freeze = std::make_unique<FreezeState>();
    app.view = std::make_unique<ViewState>();
    auto& shell = app.view->shell;
    shell.parts.resize(3);
    // Each part stands for one case: part 0 will have audio but is not frozen, part 1 is frozen
    // but has no instrument, and part 2 has both. Only part 2 may be written.
    shell.part_frozen = {false, true, true};
    auto instruments = std::make_shared<quova_app_shell::PartInstruments>(3);
    (*instruments)[2] = quova_app_racks::PartInstrument{"0123456789ABCDEF0123456789ABCDEF", "/plugins/bass.vst3",
                                                        quova_app_racks::SharedPluginState({7}), nullptr};
    shell.part_instruments = instruments;
    auto host = make_document_host(app);
    // The flags alone save nothing, because the store holds no audio yet.
    EXPECT_TRUE(host->part_freezes_to_save().empty());

    quova_app_freeze::FreezeStamp stamp;
    stamp.sample_rate = 48'000;
    stamp.channels = 2;
    // Audio goes in for all three parts, so what is left out below is left out because of the
    // shell's state. 960 samples in two channels are 480 frames, or 10 ms at 48 kHz.
    for (std::size_t part : {0u, 1u, 2u})
        ASSERT_TRUE(app.freeze->stems.install(
            part, quova_audio::shared_pcm::SharedPcm::from(std::vector<float>(960, 0.25f)), stamp));
    const auto saved = host->part_freezes_to_save();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].part, 2u);
    EXPECT_EQ(saved[0].sample_rate, 48'000u);
    EXPECT_EQ(saved[0].channels, 2u);
    EXPECT_EQ(saved[0].pcm.samples().size(), 960u);
}

// The frozen render of a shared rack with one return, as a finished freeze leaves it.
quova_audio::frozen_rack::FrozenRackArtifactSet rendered(const quova_app_racks::InstrumentRack& rack) {
    namespace frozen = quova_audio::frozen_rack;
    // There is one output for each route of the rack, in the order of the routes. Each live
    // destination is turned into its frozen counterpart, and a return keeps its gain, pan, mute
    // and solo, since the mix of a return travels with the frozen audio.
    std::vector<frozen::FrozenRackOutput> outputs;
    for (const auto& route : quova_app_racks::rack_output_routes(rack)) {
        decltype(frozen::FrozenRackOutput::destination) destination;
        if (const auto* part = std::get_if<quova_audio::rack_worker::MemberPartDestination>(&route.destination)) {
            destination = frozen::FrozenPartDestination{static_cast<std::size_t>(part->part)};
        } else {
            const auto& to = std::get<quova_audio::rack_worker::RackReturnDestination>(route.destination);
            destination = frozen::FrozenReturnDestination{to.return_id, to.gain, to.pan, to.mute, to.solo};
        }
        outputs.push_back({destination, quova_audio::shared_pcm::SharedPcm::from(std::vector<float>(16, 0.25f))});
    }
    auto set = quova_app_racks::frozen_rack_artifacts(rack, 48'000, 2, std::move(outputs));
    EXPECT_TRUE(set) << set.error().message();
    return std::move(*set);
}

// Gives the gain of the first return among the outputs, or -1 when the set has none, a value that
// matches no gain these tests set.
float return_gain(const quova_audio::frozen_rack::FrozenRackArtifactSet& set) {
    for (const auto& output : set.outputs()) {
        if (const auto* to = std::get_if<quova_audio::frozen_rack::FrozenReturnDestination>(&output.destination))
            return to->gain;
    }
    return -1;
}

// A return strip's change reaches the rack's frozen audio, in the store and in a render that waits for the next
// audio coordinator, so that both still stand for the rack as the shell now holds it.
TEST(FreezeState, AReturnFaderReachesTheFrozenAudioOfItsRack) {
    // The settings folder and the cleared variables must be in place before make_native_app, so
    // that the application starts from an empty configuration and not from the user's.
    const fs::path folder = fs::temp_directory_path() / ("quova-return-fader-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    ::unsetenv("QUOVA_ABC");
    ::unsetenv("QUOVA_MUSICXML");
    auto app = make_native_app();
    namespace fixture = quova_app_racks_tests;
    // Rack 7 has a return with id 3. The store key, the freeze token and the edit below name the
    // same rack, and the edit reaches the return by that id.
    auto rack = fixture::shared(7, {fixture::member(0, 0, 0), fixture::member(2, 1, 1)});
    rack.returns.push_back(fixture::ret(3, 2));
    app->view->shell.racks = std::make_shared<const std::vector<quova_app_racks::InstrumentRack>>(std::vector{rack});
    // The same render is placed in both homes a frozen rack can have: the store, and the list
    // carried over to the next audio coordinator. Both are stamped with the rack as it is before
    // the edit.
    quova_app_freeze::FrozenRackStoreEntry entry;
    entry.artifacts = rendered(rack);
    entry.stamp.rack = rack;
    entry.stamp.freeze_token = {7, 1, 2, 3};
    app->freeze->racks.install(7, entry);
    app->freeze->control.carried_racks.push_back({entry.artifacts, entry.stamp.authority(), 256});

    quova_app_shell::NativeShellAction action;
    // The edit gives the gain alone and leaves the other values of the return unset.
    action.rack_return_mix = quova_app_shell::RackReturnMixEdit{.rack = 7, .return_id = 3, .gain = 0.5f};
    apply_shell_action(*app, std::move(action));

    const auto& now = app->view->shell.racks->front();
    EXPECT_FLOAT_EQ(now.returns[0].gain, 0.5f);
    const auto* stored = app->freeze->racks.get(7);
    ASSERT_NE(stored, nullptr);
    // The whole rack is compared and not just the gain. A stamp left with the old rack would no
    // longer stand for the rack the shell holds, even if the audio itself had the new gain.
    EXPECT_EQ(stored->stamp.rack, now);
    EXPECT_FLOAT_EQ(return_gain(stored->artifacts), 0.5f);
    const auto& carried = app->freeze->control.carried_racks.front();
    EXPECT_EQ(carried.authority.rack, now);
    EXPECT_FLOAT_EQ(return_gain(carried.set), 0.5f);
    // The application is taken down before its settings folder is removed.
    app.reset();
    fs::remove_all(folder);
}

// A duet whose second voice plays through a plug-in instrument, on an output of two devices.
class FrozenSession : public ::testing::Test {
  protected:
    fs::path folder = fs::temp_directory_path() / ("quova-frozen-" + std::to_string(::getpid()));
    std::shared_ptr<platform_audio::ManualAudioHost> devices;
    // The host that was the default before the test, kept so that TearDown can put it back for the
    // tests that follow in this process.
    std::shared_ptr<platform_audio::AudioHost> previous_host;
    std::unique_ptr<NativeApp> app;

    // The order matters: the environment and the manual audio host have to be in place before the
    // application is made, the application must settle before the score is replaced, and the score
    // must have compiled before its second part can be given an instrument.
    void SetUp() override {
        fs::remove_all(folder);
        fs::create_directories(folder);
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        ::unsetenv("QUOVA_ABC");
        ::unsetenv("QUOVA_MUSICXML");
        ::unsetenv("QUOVA_SCREENSHOT");
        platform_audio::ManualDeviceSpec speakers;
        speakers.name = "Speakers";
        // The range from 44,100 to 48,000 Hz lets the output test move to another rate on the same
        // device.
        speakers.configs = {
            {2, 44100, 48000, platform_audio::BufferSizeRange{128, 256}, platform_audio::SampleFormat::F32}};
        devices = std::make_shared<platform_audio::ManualAudioHost>(std::vector{speakers});
        previous_host = platform_audio::install_default_host(devices);
        app = make_native_app();
        // Answers the save dialog with a path in the test's folder, so that "file.save" runs
        // through without a person. The tests then find the session at Duet.qsn.
        app->dialogs = std::make_unique<SaveTo>(folder / "Duet");
        settle();
        quova_app_shell::set_source_text(shell(),
                                         "X:1\nT:Duet\nM:4/4\nL:1/4\nK:C\nV:1\nCDEF|G4|]\nV:2\nC,D,E,F,|G,4|]\n");
        quova_app_shell::NativeShellAction apply;
        apply.apply_source_requested = true;
        apply_shell_action(*app, std::move(apply));
        settle();
        // Parts count from zero, so index 1 is the voice V:2. The instrument names a plug-in path
        // and a one-byte state, and the tests supply the frozen audio themselves instead of
        // rendering it.
        ASSERT_TRUE(quova_app_shell::try_replace_part_instrument(
            shell(), 1,
            quova_app_racks::PartInstrument{"0123456789ABCDEF0123456789ABCDEF", "/plugins/bass.vst3",
                                            quova_app_racks::SharedPluginState({7}), nullptr}));
        settle();
    }
    void TearDown() override {
        // The application goes first, while the manual host it plays on is still the default.
        // After it the user interface settings return to their defaults and the earlier host is
        // put back.
        app.reset();
        quova_app_support::ui_settings::UiSettings{}.make_active();
        platform_audio::install_default_host(previous_host);
        fs::remove_all(folder);
    }
    quova_app_shell::ShellState& shell() { return app->view->shell; }

    // The frame's document, restore, refresh and freeze steps until the document jobs, the restore, the refresh
    // and the retirement have settled.
    void settle() {
        // Up to 4000 rounds with a pause of 2 ms each give background threads at least 8 seconds.
        // The round ends only when every kind of work is idle at once, because one step can start
        // another: a finished open can ask for a freeze restore, and that for a refresh of the
        // audio.
        for (int i = 0; i < 4000; ++i) {
            app->support->retirement->poll();
            poll_document_jobs(*app);
            tick_freeze_restore(*app);
            // The host is built anew in each round, since it refers to the application's current
            // audio and freeze state.
            quova_app_playback::RefreshHost host{shell(), app->audio, *app->support->retirement,
                                                 &refresh_freezes(*app)};
            quova_app_playback::tick_playback_refresh(*app->playback, host);
            tick_freeze_jobs(*app);
            if (!document::open_in_progress(*app->documents) && !document::save_in_progress(*app->documents) &&
                !freeze_work_pending(*app) && !app->playback->pending_refresh && !app->playback->refresh_requested &&
                app->audio->audio_ready() && app->support->retirement->is_idle() &&
                app->playback->awaiting_retirement.empty() && !shell().musicxml_retirement_pending)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        FAIL() << "the application did not settle";
    }
    // Sends a menu choice through the event loop as the window would, then waits until the work it
    // started has ended.
    void menu(const std::string& id) {
        user_event(*app, quova_app_shell::menu::MenuEvent{id});
        settle();
    }

    // Part 1 frozen as a finished render of it is applied.
    void freeze_part_one() {
        auto context = freeze_context(*app);
        // What the part would be rendered from at this moment. The stamp must agree with it, or
        // the audio would count as made from something else.
        const auto ingredients = quova_app_control_freeze::current_freeze_ingredients(context, 1);
        ASSERT_TRUE(ingredients);
        freeze_job::FreezeFrozen frozen;
        // 4,800 frames for each channel make 9,600 samples in stereo, the count the test looks for
        // after reopening the session.
        frozen.pcm.resize(4'800 * ingredients->channels);
        for (std::size_t i = 0; i < frozen.pcm.size(); ++i)
            frozen.pcm[i] = 0.25f * static_cast<float>(i % 9) / 9.0f;
        auto& stamp = frozen.stamp;
        stamp.midi_engine_revision = ingredients->midi_engine_revision;
        stamp.uid = ingredients->uid;
        stamp.path = ingredients->path;
        stamp.source_revision = ingredients->source_revision;
        stamp.state_hash = ingredients->state_hash;
        stamp.effects_hash = ingredients->effects_hash;
        stamp.sample_rate = ingredients->sample_rate;
        stamp.channels = static_cast<std::uint16_t>(ingredients->channels);
        stamp.swing_percent = ingredients->swing_percent;
        stamp.expression_percent = ingredients->expression_percent;
        // Comparing the whole set catches an ingredient that was added to the stamp but is not
        // copied above, before a mismatch shows up as a refused freeze.
        ASSERT_EQ(stamp.ingredients(), *ingredients);
        // The outcome is applied directly, without a render job, with the current ingredients as
        // the ones to compare against. The same call updates the stem store and the shell, which
        // is why both can be checked afterwards.
        auto applied = freeze_job::apply_freeze_outcome_owned_with_other_bytes(
            1, freeze_job::FreezeOutcome{std::move(frozen)}, ingredients, app->freeze->stems, shell(), context.audio,
            context.reopen, 0);
        EXPECT_FALSE(applied.notice) << *applied.notice;
        ASSERT_EQ(quova_app_shell::frozen_parts(shell()), std::vector<std::size_t>{1});
    }
};

TEST_F(FrozenSession, AFrozenPartReopensFrozenAndWithOneByteOfItsAudioFlippedReopensLive) {
    freeze_part_one();
    menu("file.save");
    const auto session = folder / "Duet.qsn";
    ASSERT_TRUE(fs::exists(session)) << app->documents->file_notice.value_or("");
    // The frozen audio lies in a file of its own beside the session, one for each part, so the
    // test can damage it without touching the session file.
    const auto audio_file = quova_app_freeze::sidecar::sidecar_path(session, 1);
    ASSERT_TRUE(fs::exists(audio_file));

    // A new document has to clear both the shell's flags and the store. Otherwise the reopened
    // session could appear frozen from leftovers and not from its file.
    menu("file.new");
    EXPECT_TRUE(quova_app_shell::frozen_parts(shell()).empty());
    EXPECT_EQ(app->freeze->stems.get(1), nullptr) << "another document drops the freezes";

    menu("file.recent:" + session.string());
    EXPECT_EQ(quova_app_shell::frozen_parts(shell()), std::vector<std::size_t>{1});
    ASSERT_NE(app->freeze->stems.get(1), nullptr);
    EXPECT_EQ(app->freeze->stems.get(1)->pcm.samples().size(), 9'600u);
    // The shell and the store could both be right while the engine still played the part live, so
    // the engine itself is asked how many parts it plays from fixed audio.
    auto* audio = dynamic_cast<quova_app_playback::AppAudio*>(app->audio.get());
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->fixed_audio_parts(), 1u) << "the rebuilt engine plays the restored audio";

    {
        // Opening for reading and writing together keeps the rest of the file; writing alone would
        // empty it.
        std::fstream bytes(audio_file, std::ios::in | std::ios::out | std::ios::binary);
        bytes.seekg(100);
        char byte = 0;
        bytes.read(&byte, 1);
        // The exclusive or with 1 flips the lowest bit, so the byte differs whatever it was and
        // the length of the file stays the same.
        byte = static_cast<char>(byte ^ 0x01);
        // The read moved the position to 101, so it goes back to 100 to overwrite the byte that
        // was read.
        bytes.seekp(100);
        bytes.write(&byte, 1);
    }
    menu("file.new");
    menu("file.recent:" + session.string());
    EXPECT_TRUE(quova_app_shell::frozen_parts(shell()).empty()) << "the part plays live";
    EXPECT_EQ(app->freeze->stems.get(1), nullptr);
    // Damaged audio costs the part its freeze but not the session: the document opens and no
    // notice is shown.
    EXPECT_FALSE(app->documents->file_notice) << *app->documents->file_notice;
}

TEST_F(FrozenSession, APartUnfrozenAfterReopeningIsSavedLiveAndReopensLive) {
    freeze_part_one();
    menu("file.save");
    const auto session = folder / "Duet.qsn";
    menu("file.new");
    menu("file.recent:" + session.string());
    ASSERT_EQ(quova_app_shell::frozen_parts(shell()), std::vector<std::size_t>{1});

    // The freeze taken away here came from the file and not from this session's own render, so the
    // save must drop what it read earlier.
    quova_app_shell::NativeShellAction unfreeze;
    unfreeze.unfreeze_part = 1;
    apply_shell_action(*app, std::move(unfreeze));
    settle();
    ASSERT_TRUE(quova_app_shell::frozen_parts(shell()).empty());
    menu("file.save");
    // The file is read back directly, without the application, to tell a wrong save apart from a
    // wrong restore.
    auto saved = quova_app_session_file::load_qsn_cancellable_with_limits(session, {}, {});
    ASSERT_TRUE(saved.has_value()) << saved.error().message();
    ASSERT_EQ(saved->tracks.size(), 2u);
    EXPECT_FALSE(saved->tracks[1].freeze) << "the file keeps the freeze the musician took away";

    menu("file.new");
    menu("file.recent:" + session.string());
    EXPECT_TRUE(quova_app_shell::frozen_parts(shell()).empty()) << "the part plays live, as it was saved";
}

TEST_F(FrozenSession, AnOutputChangeWithAFrozenPartWaitsForConfirmationThenDropsTheFreeze) {
    freeze_part_one();
    open_settings_page(*app, quova_app_shell::SettingsPage::Audio);
    // The second choice in the list must be an explicit one. It supplies the device id, so that
    // the new selection changes the configuration but stays on the same device.
    const auto* speakers = app->settings->audio.choices.at(1).selection.if_explicit();
    ASSERT_NE(speakers, nullptr);
    const quova_app_settings::PersistedOutputSelection slower{
        quova_app_settings::ExplicitSelection{speakers->device_id, 44'100, 2}};

    // Without the confirmation the call leaves a notice and changes nothing: the part is still
    // frozen afterwards.
    apply_audio_output(*app, slower);
    EXPECT_EQ(app->settings->audio.apply_notice,
              "Confirm removal of frozen audio before changing the output configuration.");
    EXPECT_EQ(quova_app_shell::frozen_parts(shell()), std::vector<std::size_t>{1});

    app->settings->audio.allow_frozen_removal = true;
    apply_audio_output(*app, slower);
    EXPECT_FALSE(app->settings->audio.apply_notice) << *app->settings->audio.apply_notice;
    EXPECT_TRUE(quova_app_shell::frozen_parts(shell()).empty());
    EXPECT_EQ(app->freeze->stems.get(1), nullptr);
    // The refused attempt counted for nothing and the confirmed one raised the generation once,
    // from 0 to 1.
    EXPECT_EQ(app->playback->output_generation, 1u) << "one output change, one generation";
    settle();
    auto* audio = dynamic_cast<quova_app_playback::AppAudio*>(app->audio.get());
    ASSERT_TRUE(audio && audio->backend());
    // The rate is read from the running backend once the audio has been rebuilt, since the stored
    // selection alone would not show that the device was opened at 44,100 Hz.
    EXPECT_EQ(audio->backend()->sample_rate(), 44'100u);
    EXPECT_EQ(audio->fixed_audio_parts(), 0u);
}

}  // namespace
}  // namespace quova_app_frame
