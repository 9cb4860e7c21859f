// Workers for the coordinator and voice manager tests: controls that log what was done to them, and an opener
// that the test can hold back while an open is in progress.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "../manager/manager_fixture.h"
#include "quova/app/racks/voices/voice_jobs.h"

namespace quova_app_racks_voices_tests {

using namespace quova_app_racks_voices;
namespace qa = quova_audio;

/// What happened to the workers, in order, as one line each.
struct WorkerLog {
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(std::string line) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

class LoggedControl : public WorkerVoiceControl {
  public:
    LoggedControl(std::shared_ptr<WorkerLog> log, std::string name) : log_(std::move(log)), name_(std::move(name)) {}
    bool finish() override {
        log_->add("finish " + name_);
        return true;
    }
    ChannelContextOutcome set_channel_context(const PluginChannelContext& context) override {
        log_->add("context " + name_ + " " + context.name);
        return ChannelContextOutcome::Delivered;
    }
    FactoryPresetReply audio_unit_factory_presets(std::uint32_t, std::uint32_t) override {
        return kavlo::audio_unit::AudioUnitFactoryPresets{};
    }
    RackIdentityResult take_program_identities() override { return std::string("no programs"); }

  private:
    std::shared_ptr<WorkerLog> log_;
    std::string name_;
};

inline WorkerVoicePtr quiet_voice(std::uint64_t identity, std::size_t lap = quova_app_racks_manager_tests::kLap) {
    auto voice = qa::worker_voice::WorkerVoice::from_realtime_session(
        std::make_unique<quova_app_racks_manager_tests::QuietSession>(lap, std::vector<std::size_t>{2}), std::nullopt,
        std::nullopt, identity, 0, 0, 48000, lap);
    return std::move(*voice);
}

/// Opens quiet workers named after their part and generation; holds each open until released when gated.
struct GatedOpener {
    std::shared_ptr<WorkerLog> log = std::make_shared<WorkerLog>();
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::condition_variable> changed = std::make_shared<std::condition_variable>();
    std::shared_ptr<int> permits = std::make_shared<int>(1 << 20);  // opens allowed to finish
    std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>>(0);

    void gate() {
        std::lock_guard lock(*mutex);
        *permits = 0;
    }
    void release_one() {
        {
            std::lock_guard lock(*mutex);
            ++*permits;
        }
        changed->notify_all();
    }
    VoiceOpener opener() {
        return [log = log, mutex = mutex, changed = changed, permits = permits,
                started = started](const VoiceOpenRequest& request) -> base::Result<OpenedWorker, std::string> {
            const std::string name = "p" + std::to_string(request.part) + "g" + std::to_string(request.generation);
            log->add("open " + name);
            started->fetch_add(1);
            {
                std::unique_lock lock(*mutex);
                changed->wait(lock, [&] { return *permits > 0; });
                --*permits;
            }
            if (request.class_uid == "broken") {
                return base::fail(std::string("the plug-in would not load"));
            }
            return OpenedWorker{std::make_unique<LoggedControl>(log, name), quiet_voice(request.generation)};
        };
    }
};

}  // namespace quova_app_racks_voices_tests
