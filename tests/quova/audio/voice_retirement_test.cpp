/*
 * Exercises the retiring of voices, which turns on a shared quiesce flag: 0 is not asked, 1 is
 * asked and 2 is acknowledged. An in-process voice has to be kept processing until it
 * acknowledges, while a worker voice is finished and described in a report. A voice that has
 * already faulted is retired without being asked. The lanes share their state with the voices, so
 * the flag can be read after the voice is gone.
 */
#include "quova/audio/voice_retirement.h"

#include <gtest/gtest.h>

#include "quova/audio/realtime_fixture.h"

namespace {

using namespace quova_audio_tests;
using namespace quova_audio::voice_retirement;

/// Acknowledges the quiesce request after a few blocks.
class SlowToQuiesce : public quova_audio::live_voice::RealtimeVoiceSession {
  public:
    SlowToQuiesce(const rt::RealtimeHandle& handle, int blocks) : handle_(handle), left_(blocks) {}
    std::size_t process(std::span<const std::span<float>>, std::size_t frames) override {
        // The countdown runs only while the request is pending. With 3 blocks, the first two calls
        // after the request bring it to 2 and 1, and the third brings it to 0 and acknowledges.
        // From then on the flag is 2 and the count is left alone.
        if (handle_.shared()->quiesce.load() == 1 && --left_ <= 0) {
            handle_.shared()->quiesce.store(2);
        }
        return frames;
    }
    bool quiesce_acknowledged() const override { return handle_.shared()->quiesce.load() == 2; }

  private:
    rt::RealtimeHandle handle_;
    int left_;
};

TEST(VoiceRetirement, AnInProcessVoiceIsDrivenUntilItAcknowledges) {
    RecordingLane lane;
    auto voice = std::make_unique<quova_audio::live_voice::RealtimeVoice>(quova_audio::live_voice::RealtimeVoice{
        std::make_unique<SlowToQuiesce>(lane.handle, 3), lane.handle, 1, 0, 2, {}});
    retire_voice(std::move(voice));
    // Only processing blocks after the request acknowledges it.
    EXPECT_EQ(lane.shared->quiesce.load(), 2);
}

TEST(VoiceRetirement, OnlyAWorkerSourceGivesAReport) {
    EXPECT_FALSE(retire_source(PcmSource{}).has_value());
    EXPECT_FALSE(retire_source(SilentSource{}).has_value());
    auto report = retire_source(WorkerSource{impulse_worker(256, 0)});
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->worker, 7u);
    EXPECT_FALSE(report->faulted);
}

// The finish step is passed in as a function, so its result can be chosen without a running
// worker. The first report has to carry the counters and the fault over unchanged.
TEST(VoiceRetirement, AFinishedWorkerReportsWhatItsFinishReturned) {
    kavlo_isolation::workereditorrealtime::EditorRealtimeFinish editor;
    editor.component_state = {1, 2, 3};
    editor.counters.laps_published = 40;
    editor.counters.late_laps = 2;
    editor.fault = rt::RealtimeFault{rt::RealtimeFault::Kind::DeviceError, 0};
    const quova_audio::worker_voice::WorkerVoiceFinish finished(std::move(editor));
    auto report = retire_worker_voice(impulse_worker(256, 0), [&] { return std::optional(finish_outcome(finished)); });
    ASSERT_TRUE(report && report->finished);
    EXPECT_TRUE(report->finished_here && report->finish_succeeded);
    EXPECT_EQ(report->finished->laps_published, 40u);
    EXPECT_EQ(report->finished->late_laps, 2u);
    EXPECT_EQ(report->finished->fault, (rt::RealtimeFault{rt::RealtimeFault::Kind::DeviceError, 0}));
    const WorkerRetirementReport copied = *report;  // the managers keep copies as telemetry
    EXPECT_EQ(copied.finished, report->finished);

    // An empty result means that the finish was tried here and failed: the report exists and says
    // so, but holds no finish data.
    auto failed = retire_worker_voice(impulse_worker(256, 0), [] { return std::nullopt; });
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->finished_here);
    EXPECT_FALSE(failed->finish_succeeded);
    EXPECT_FALSE(failed->finished);
}

TEST(VoiceRetirement, AFaultedWorkerIsNotWaitedFor) {
    RecordingLane lane;
    // The fault is latched before the worker is built on the same lane, so the voice is already
    // faulted when its retirement begins.
    lane.shared->latch_fault({rt::RealtimeFault::Kind::Panicked, 0});
    auto worker = impulse_worker(256, 0, nullptr, lane.handle);
    EXPECT_EQ(worker->fault(), "the plug-in's audio processing panicked");
    auto report = retire_worker_voice(std::move(worker));
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(report->faulted);
    EXPECT_EQ(lane.shared->quiesce.load(), 0);  // never asked
}

}  // namespace
