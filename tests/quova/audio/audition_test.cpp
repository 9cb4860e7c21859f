/*
 * Tests how the plug-in editor is heard: the device callback, the opening of the output, the
 * handle that sends notes, and the whole path through a worker process. The first tests use a
 * constant voice, a manual device and a recording lane in place of real audio. A manual device
 * calls back only when it is stepped, so tests that need a running stream step it from a second
 * thread. The worker tests are built only when a test plug-in and a worker executable are
 * configured, and they shut down by stopping the audition first and then finishing the control
 * with what that returned.
 */
#include "quova/audio/audition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "manual_host.h"
#include "realtime_fixture.h"

namespace quova_audio_tests {
namespace {

namespace au = quova_audio::audition;
namespace wv = quova_audio::worker_voice;
namespace backend = quova_audio::backend;

/// A worker that renders 1 on its left channel and 0.5 on its right for every lap.
class ConstantSession : public wv::WorkerRealtimeSession {
  public:
    explicit ConstantSession(std::size_t lap) : lap_(lap) {}
    // Fills both channels without waiting, so the timeout plays no part. The caller must pass at
    // least two output spans.
    wv::CollectOutcome collect_lap(std::span<const std::span<float>> outputs, std::chrono::nanoseconds) override {
        std::ranges::fill(outputs[0], 1.0f);
        std::ranges::fill(outputs[1], 0.5f);
        return wv::CollectOutcome::Collected;
    }
    wv::PublishOutcome publish_lap() override {
        ++publishes;
        return wv::PublishOutcome::Published;
    }
    // Acknowledges at once, so a voice being taken down has nothing to wait for.
    bool quiesce_acknowledged() const override { return true; }
    std::size_t output_channels() const override { return 2; }
    std::size_t block_frames() const override { return lap_; }
    std::vector<std::size_t> bus_channels() const override { return {2}; }
    int publishes = 0;

  private:
    std::size_t lap_;
};

// Wraps the session in a real WorkerVoice at 48 kHz, so the callback test runs the voice's own
// buffering with known samples.
std::unique_ptr<wv::WorkerVoice> constant_voice(std::size_t lap) {
    auto voice = wv::WorkerVoice::from_realtime_session(std::make_unique<ConstantSession>(lap), std::nullopt,
                                                        std::nullopt, 1, 0, 0, 48000, lap);
    EXPECT_TRUE(voice);
    return std::move(*voice);
}

TEST(AuditionCallback, FoldsToTheDeviceWidthAndOnlyTheBlockSounds) {
    struct Case {
        std::size_t channels;
        std::size_t device_frames;
        std::vector<float> first_frame;
    };
    // Stereo 1 and 0.5 folds to mono as (1 + 0.5) / 2 = 0.75. On four channels the extra two stay
    // silent.
    const Case cases[] = {
        {1, 4, {0.75f}},
        {2, 4, {1.0f, 0.5f}},
        {4, 4, {1.0f, 0.5f, 0.0f, 0.0f}},
        {2, 6, {1.0f, 0.5f}},  // a callback longer than the block
    };
    for (const Case& c : cases) {
        au::AuditionCallbackState state;
        std::atomic<std::size_t> block{0};
        std::vector<float> buffer(c.channels * c.device_frames, 0.0f);
        state.render(buffer, c.channels, 48000, block);
        EXPECT_EQ(block.load(), c.device_frames);  // the first callback's size, even before a voice plays
        EXPECT_TRUE(std::ranges::all_of(buffer, [](float s) { return s == 0.0f; }));

        state.install(constant_voice(4), 4);
        // A marker value: it survives the second callback only if the block size is written by the
        // first one alone.
        block.store(99);
        state.render(buffer, c.channels, 48000, block);
        EXPECT_EQ(block.load(), 99u);
        for (std::size_t f = 0; f < c.device_frames; ++f) {
            for (std::size_t ch = 0; ch < c.channels; ++ch) {
                // The voice has one block of 4 frames. With a callback of 6, frames 4 and 5 must
                // be silent rather than repeat the block.
                const float expected = f < 4 ? c.first_frame[ch] : 0.0f;
                EXPECT_EQ(buffer[f * c.channels + ch], expected) << c.channels << " " << f << " " << ch;
            }
        }
        // The whole lap was consumed, with no frames left over for the next callback.
        EXPECT_EQ(state.voice->ready_frames(), 0u);
    }
}

TEST(AuditionOutput, RefusesADeviceThatMovedToAnotherRate) {
    platform_audio::ManualDeviceSpec spec;
    // The device now runs at 44100 Hz while the editor asks for 48000. The output is refused
    // rather than played at the wrong rate.
    spec.default_config.sample_rate = 44100;
    WithHost with({spec});
    auto prepared = au::prepare_audition_output(48000, backend::AutomaticOutput{});
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error(), "the output device moved to 44100 Hz, not the 48000 Hz the editor was opened for");
}

TEST(AuditionOutput, LearnsTheBlockFromTheFirstCallback) {
    WithHost with({platform_audio::ManualDeviceSpec{}});
    std::atomic<bool> done{false};
    // prepare_audition_output waits for a first callback, so the device has to be stepped while
    // that call is running.
    std::thread device([&] {
        while (!done.load()) {
            (void)with.host().device(0)->step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    {
        auto prepared = au::prepare_audition_output(48000, backend::AutomaticOutput{});
        // The thread is stopped before the assertions. A failed ASSERT returns from the test, and
        // destroying a thread that is still joinable ends the program.
        done.store(true);
        device.join();
        ASSERT_TRUE(prepared) << prepared.error();
        // The block size is the manual device's callback size, as no block was passed in.
        EXPECT_EQ(prepared->block_frames, 256u);
    }

    // A device that never calls back leaves the block size unknown.
    auto stalled = au::prepare_audition_output(48000, backend::AutomaticOutput{});
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error(), "the audition stream never called back, so the device's block size is unknown");
}

TEST(AuditionHandle, ReportsFaultsAndAMissingSession) {
    RecordingLane lane;
    auto slot = std::make_shared<au::AuditionSlot>(std::make_unique<au::AuditionCallbackState>());
    // There is no stream behind this handle. The test keeps its own reference to the slot, to look
    // at it after the audition has been moved away.
    au::EditorRealtimeAudition audition(lane.handle, au::EditorRealtimeAudition::LiveOutput{nullptr, slot});
    EXPECT_FALSE(audition.fault());
    // send_event and panic return an error if there is one, so false means the command was
    // accepted.
    EXPECT_FALSE(audition.send_event({0, rt::event::NoteOn{0, 60, 100, -1}, 0}));
    EXPECT_FALSE(audition.panic());
    // One entry for the note and one for the panic.
    EXPECT_EQ(lane.drain().size(), 2u);
    // Cuts the lane as a vanished worker would; from here on the fault is reported and panic fails
    // too.
    lane.shared->disconnect();
    EXPECT_EQ(audition.fault(), "the realtime preview worker stopped answering");
    EXPECT_TRUE(audition.panic());

    auto stopped = au::EditorRealtimeAudition::into_stopped(std::move(audition));
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "the realtime preview session was already gone");
    // Stopping closes the slot even though the session was gone and the call returned an error.
    EXPECT_TRUE(slot->closed());
}

#if defined(QUOVA_TEST_PLUGIN_DIR) && defined(QUOVA_WORKER_EXECUTABLE)

}  // namespace
}  // namespace quova_audio_tests

#include "test_synth.h"

namespace quova_audio_tests {
namespace {

// The worker setting is in scope only while the editor opens. An empty block leaves the size to be
// learned from the device.
base::Result<au::OpenedAudition, std::string> open_synth(std::optional<std::size_t> block) {
    WithWorkerExecutable worker;
    return au::open_editor_realtime_selected_class(synth_bundle(), synth_class(), std::nullopt, std::nullopt, block,
                                                   backend::AutomaticOutput{});
}

/// The first parameter's value in the test synth's component state: after the magic and the count, each
/// parameter is its 32-bit id and its normalised value as a double.
double first_parameter(const std::vector<std::uint8_t>& state) {
    // The magic and count take the first 8 bytes and the parameter's id the next 4, so the value
    // starts at byte 12.
    constexpr std::size_t kFirstValue = 12;
    // Lies outside the normalised range of 0 to 1, so a state shorter than 20 bytes cannot pass
    // for a real value.
    double value = -1.0;
    if (state.size() >= kFirstValue + sizeof value)
        std::memcpy(&value, state.data() + kFirstValue, sizeof value);
    return value;
}

TEST(AuditionWorker, WithoutAnOutputTheEditorOpensSilentAndStillTakesItsEdits) {
    // An empty device list makes the realtime output fail, which is what opens the editor silent.
    WithHost with({});
    auto opened = open_synth(std::nullopt);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_TRUE(opened->audition.silent());
    ASSERT_TRUE(opened->note);
    EXPECT_TRUE(opened->note->starts_with("the editor opened silent because its realtime output could not start ("))
        << *opened->note;
    // What an editor's gesture sends: the parameter on the realtime lanes, applied at the worker's next lap.
    const rt::RealtimeHandle handle = opened->control.handle();
    // The edit is stamped with the current stream position, and the same number is the base for
    // the wait below.
    const std::uint64_t sent_at = handle.stream_position();
    ASSERT_TRUE(handle.send(rt::command::Parameter{sent_at, 0, 0.875}));
    // The silent clock plays on in the audio's own time: three of the longest laps later the edit was applied.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits for 3 * 8192 = 24576 frames of stream time. The 30 seconds only keep a stalled clock
    // from hanging the test; a lost edit shows in the final state.
    while (handle.stream_position() < sent_at + 3 * 8192 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The audition must be stopped first, because finish needs the session that this returns. Only
    // then can the component state be read.
    auto stopped = au::EditorRealtimeAudition::into_stopped(std::move(opened->audition));
    ASSERT_TRUE(stopped) << stopped.error();
    auto finished = kavlo_isolation::workereditorrealtime::WorkerEditorRealtimeControl::finish(
        std::move(opened->control), std::move(*stopped));
    ASSERT_TRUE(finished) << kavlo_isolation::workereditorrealtime::message(finished.error());
    // 0.875 is 7/8, which binary floating point holds exactly, so the value can be compared
    // without rounding error.
    EXPECT_DOUBLE_EQ(first_parameter(finished->component_state), 0.875) << "the edit never reached the plug-in";
}

TEST(AuditionWorker, AKeyboardNotePlaysOnTheAuditionStream) {
    WithHost with({platform_audio::ManualDeviceSpec{}});
    auto device = with.host().device(0);
    std::atomic<bool> done{false};
    // Set by the test once the note is sent; the stepping thread then starts recording, so earlier
    // silence is not searched.
    std::atomic<bool> listening{false};
    std::atomic<bool> heard{false};
    // The device runs as a sound card would; once the note is sent it listens until the note sounds.
    std::thread stepping([&] {
        // Counts the samples already examined, so each pass searches only what the last step added
        // to the recording.
        std::size_t checked = 0;
        while (!done.load() && !heard.load()) {
            if (listening.load()) {
                // Switched on from the stepping thread, so that thread alone drives the device and
                // reads its recording.
                device->set_recording(true);
            }
            (void)device->step();
            const auto& recorded = device->recorded();
            heard = std::any_of(recorded.begin() + static_cast<std::ptrdiff_t>(checked), recorded.end(),
                                [](float s) { return std::abs(s) > 0.01f; });
            checked = recorded.size();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // The device is already being stepped here, since opening without a block size waits for the
    // first callback.
    auto opened = open_synth(std::nullopt);
    // If opening failed, the thread must be joined before the ASSERT below returns from the test.
    if (!opened) {
        done.store(true);
        stepping.join();
    }
    ASSERT_TRUE(opened) << opened.error();
    // The note is read only when the expectation fails, which is when it has a value.
    EXPECT_FALSE(opened->note) << *opened->note;
    EXPECT_FALSE(opened->audition.send_event({0, rt::event::NoteOn{0, 69, 100, -1}, 0}));
    listening.store(true);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!heard.load() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Ends the loop also when nothing was heard in time, so the join cannot hang on it.
    done.store(true);
    stepping.join();
    EXPECT_TRUE(heard.load()) << "the note never sounded";
    // By now the note has sounded or the wait has run out; either way the worker must not have
    // reported a fault.
    EXPECT_FALSE(opened->audition.fault());
    auto stopped = au::EditorRealtimeAudition::into_stopped(std::move(opened->audition));
    ASSERT_TRUE(stopped) << stopped.error();
    auto finished = kavlo_isolation::workereditorrealtime::WorkerEditorRealtimeControl::finish(
        std::move(opened->control), std::move(*stopped));
    EXPECT_TRUE(finished) << kavlo_isolation::workereditorrealtime::message(finished.error());
}

#endif

}  // namespace
}  // namespace quova_audio_tests
