// The test synth of the test plug-ins, opened through the program's own executable as its worker.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "kavlo/vst3/factory.h"
#include "kavlo/vst3/module.h"
#include "quova/audio/worker_voice.h"

namespace quova_audio_tests {

inline std::filesystem::path synth_bundle() {
    return std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / "QuovaTestSynth.vst3";
}

/// The synth's processing class.
inline kavlo::id::ClassId synth_class() {
    auto module = kavlo::module::Module::open(synth_bundle());
    EXPECT_TRUE(module);
    auto classes = kavlo::factory::PluginFactory::from_module(*module).classes().value();
    return kavlo::factory::first_processing_class(classes)->class_id;
}

/// Makes the workers started while it lives run the program's own executable.
class WithWorkerExecutable {
  public:
    WithWorkerExecutable() {
        ::setenv("QUOVA_VST3_WORKER", std::filesystem::absolute(QUOVA_WORKER_EXECUTABLE).c_str(), 1);
    }
    ~WithWorkerExecutable() { ::unsetenv("QUOVA_VST3_WORKER"); }
    WithWorkerExecutable(const WithWorkerExecutable&) = delete;
    WithWorkerExecutable& operator=(const WithWorkerExecutable&) = delete;
};

/// A worker's session as a device that waits for every lap as long as a busy machine may need. The engine waits
/// at most a quarter of a lap for the worker, which a test that calls back at once, on a machine shared with other
/// builds, does not always meet; a lap that misses it plays as silence and the worker's timeline falls a lap
/// behind, as the engine allows. Clearing `patient` gives the engine back its own wait, for a worker that will not
/// answer.
class PatientSession : public quova_audio::worker_voice::WorkerRealtimeSession {
  public:
    static constexpr std::chrono::seconds kPatience{5};

    explicit PatientSession(std::unique_ptr<quova_audio::worker_voice::WorkerRealtimeSession> inner)
        : inner_(std::move(inner)) {}

    quova_audio::worker_voice::CollectOutcome collect_lap(std::span<const std::span<float>> outputs,
                                                          std::chrono::nanoseconds wait) override {
        return inner_->collect_lap(outputs, patient ? std::max<std::chrono::nanoseconds>(wait, kPatience) : wait);
    }
    quova_audio::worker_voice::PublishOutcome publish_lap() override { return inner_->publish_lap(); }
    bool quiesce_acknowledged() const override { return inner_->quiesce_acknowledged(); }
    std::size_t output_channels() const override { return inner_->output_channels(); }
    std::size_t block_frames() const override { return inner_->block_frames(); }
    std::vector<std::size_t> bus_channels() const override { return inner_->bus_channels(); }

    bool patient = true;

  private:
    std::unique_ptr<quova_audio::worker_voice::WorkerRealtimeSession> inner_;
};

/// The opened voice again, over its own session behind a `PatientSession` (left in `session_out`); its buses
/// take the default evidence, which is what a one-bus instrument reports.
inline std::unique_ptr<quova_audio::worker_voice::WorkerVoice> patient_voice(
    std::unique_ptr<quova_audio::worker_voice::WorkerVoice> voice, std::uint32_t sample_rate,
    PatientSession** session_out = nullptr) {
    auto session = std::make_unique<PatientSession>(voice->into_session());
    if (session_out != nullptr) {
        *session_out = session.get();
    }
    auto patient = quova_audio::worker_voice::WorkerVoice::from_realtime_session(
        std::move(session), voice->handle(), std::nullopt, voice->identity(),
        static_cast<std::uint32_t>(voice->latency() - voice->lap_frames()), voice->tail().reported_frames, sample_rate,
        voice->lap_frames());
    EXPECT_TRUE(patient) << (patient ? "" : patient.error());
    return patient ? std::move(*patient) : nullptr;
}

}  // namespace quova_audio_tests
