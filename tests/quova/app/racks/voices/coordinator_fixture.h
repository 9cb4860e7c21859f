// Workers for the coordinator and voice manager tests: controls that log what was done to them, and an opener
// that the test can hold back while an open is in progress.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "../manager/manager_fixture.h"
#include "quova/app/racks/voices/voice_host.h"
#include "quova/app/racks/voices/voice_jobs.h"

namespace quova_app_racks_voices_tests {

using namespace quova_app_racks_voices;
namespace qa = quova_audio;

/// What happened to the workers, in order, as one line each.
struct WorkerLog {
    // Guards the lines, since openers and controls may write from another thread while the test
    // reads.
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(std::string line) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    }
    // Returns a copy made under the lock, so the caller can inspect it while more lines are added.
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

class LoggedControl : public WorkerVoiceControl {
  public:
    // Shares ownership of the log, so a control can still write when the opener that made it is
    // gone.
    LoggedControl(std::shared_ptr<WorkerLog> log, std::string name) : log_(std::move(log)), name_(std::move(name)) {}
    std::optional<quova_audio::voice_retirement::WorkerFinishOutcome> finish() override {
        // Logged before the answer, so a test can tell from the order of lines when a worker was
        // finished.
        log_->add("finish " + name_);
        return quova_audio::voice_retirement::WorkerFinishOutcome{};
    }
    ChannelContextOutcome set_channel_context(const PluginChannelContext& context) override {
        log_->add("context " + name_ + " " + context.name);
        return ChannelContextOutcome::Delivered;
    }
    /// Two presets; an applied one answers with a state naming it.
    FactoryPresetReply audio_unit_factory_presets(std::optional<std::int32_t> apply) override {
        // Applying preset 1 gives the state bytes p and 1. The index is added to the character 0,
        // so it suits single digits.
        quova_audio::worker_voice::AudioUnitFactoryPresetProbe probe{{{0, "Soft"}, {1, "Loud"}}, std::nullopt};
        if (apply)
            probe.state = std::vector<std::uint8_t>{std::uint8_t('p'), std::uint8_t('0' + *apply)};
        return probe;
    }
    RackIdentityResult take_program_identities() override { return std::string("no programs"); }
    /// One stereo main output.
    std::vector<quova_app_catalog::RackAudioBusEvidence> output_bus_evidence() const override {
        return {{0, "Main", 2, true, true}};
    }

  private:
    std::shared_ptr<WorkerLog> log_;
    std::string name_;
};

// The same lap goes to the session and to the voice, so the two agree. The session has one output
// of two channels. The result is unwrapped without a check, so creation has to succeed.
inline WorkerVoicePtr quiet_voice(std::uint64_t identity, std::size_t lap = quova_app_racks_manager_tests::kLap) {
    auto voice = qa::worker_voice::WorkerVoice::from_realtime_session(
        std::make_unique<quova_app_racks_manager_tests::QuietSession>(lap, std::vector<std::size_t>{2}), std::nullopt,
        std::nullopt, identity, 0, 0, 48000, lap);
    return std::move(*voice);
}

/// Opens quiet workers named after their part and generation; holds each open until released when gated.
struct GatedOpener {
    // This and the fields below are shared pointers, so the function from opener() stays usable
    // after this object is gone and still obeys the same gate.
    std::shared_ptr<WorkerLog> log = std::make_shared<WorkerLog>();
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::condition_variable> changed = std::make_shared<std::condition_variable>();
    // Starts at 1,048,576, so opens pass freely until gate() is called. Each open uses up one
    // permit.
    std::shared_ptr<int> permits = std::make_shared<int>(1 << 20);  // opens allowed to finish
    // Counts opens that have begun, including those still waiting, so a test can tell that one is
    // in progress.
    std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>>(0);

    // Holds back opens that have not yet taken a permit; those already past the wait go on.
    void gate() {
        std::lock_guard lock(*mutex);
        *permits = 0;
    }
    void release_one() {
        {
            // The inner scope frees the lock before the notification, so a woken thread need not
            // wait for it.
            std::lock_guard lock(*mutex);
            ++*permits;
        }
        // Wakes all waiters, but each checks the permits again under the lock, so one permit lets
        // one open through.
        changed->notify_all();
    }
    VoiceOpener opener() {
        return [log = log, mutex = mutex, changed = changed, permits = permits,
                started = started](const VoiceOpenRequest& request) -> base::Result<OpenedWorker, std::string> {
            const std::string name = "p" + std::to_string(request.part) + "g" + std::to_string(request.generation);
            // Logging and counting come before the wait; otherwise a held open would be invisible
            // to the test.
            log->add("open " + name);
            started->fetch_add(1);
            {
                std::unique_lock lock(*mutex);
                // The condition is checked before sleeping and after each wake-up, so a permit
                // given earlier is not missed and a stray wake-up does no harm.
                changed->wait(lock, [&] { return *permits > 0; });
                --*permits;
            }
            // A failing open is still logged, counted and charged a permit, so it can be held back
            // like the others.
            if (request.class_uid == "broken") {
                return base::fail(std::string("the plug-in would not load"));
            }
            // The generation also serves as the identity of the voice. Part 2 in generation 5 is
            // logged as p2g5.
            return OpenedWorker{std::make_unique<LoggedControl>(log, name), quiet_voice(request.generation)};
        };
    }
};

/// An engine that keeps each part's source in a map and hands displaced sources to the coordinator.
class FakeVoiceHost : public VoiceHost {
  public:
    explicit FakeVoiceHost(std::size_t parts) { board.statuses.assign(parts, quova_app_racks::play::Ready{}); }
    VoiceInstallOutcome install_voice(std::size_t part, WorkerVoicePtr voice) override {
        if (!engine) {
            // Ownership goes back to the caller, who still has to retire the voice.
            return install::Refused{std::move(voice)};
        }
        // The index operator creates an empty entry for a new part, so its first install displaces
        // nothing. The moved-from source is replaced on the next line.
        std::optional<PartSource> displaced = std::move(sources[part]);
        sources[part] = qa::realtime_stems::WorkerSource{std::move(voice)};
        return install::Installed{std::move(displaced)};
    }
    std::optional<VoiceSession> voice_session() const override { return session; }
    void retire_displaced(std::size_t part, PartSource source) override {
        // Counted before sending. The job sender must have been set by then, because it is used
        // without a check.
        ++displaced;
        (void)jobs->send(job::RetireSource{part, std::move(source)});
    }
    bool has_job_sender() const override { return jobs.has_value(); }
    void set_job_sender(base::Sender<ThreadJob> sender) override { jobs.emplace(std::move(sender)); }
    // Empties the list while handing it over, so an adopted voice is given out once.
    std::vector<AdoptedVoice> take_adopted_voices() override { return std::exchange(adopted, {}); }
    bool has_realtime_engine() const override { return engine; }
    std::optional<PartSource> swap_to_silence(std::size_t part) override {
        // Uses find so that asking about an unknown part does not create an entry for it.
        auto at = sources.find(part);
        if (at == sources.end() || !at->second) {
            return std::nullopt;
        }
        // The old source must be moved out before silence overwrites it, because the caller takes
        // over its ownership.
        std::optional<PartSource> previous = std::move(at->second);
        at->second = qa::realtime_stems::SilentSource{};
        return previous;
    }
    void lower_frozen_count() override {}
    quova_app_racks::PartStatusBoard& part_status_board() override { return board; }

    // A silent or empty part does not count as live.
    bool live(std::size_t part) const {
        auto at = sources.find(part);
        return at != sources.end() && at->second &&
               std::holds_alternative<qa::realtime_stems::WorkerSource>(*at->second);
    }

    // Tests clear this to act as if no engine were running; installs are then refused.
    bool engine = true;
    // Its rate of 48000 matches the one quiet_voice() uses. A test can reset it to have no
    // session.
    std::optional<VoiceSession> session = VoiceSession{1, {}, 48000, {}};
    std::optional<base::Sender<ThreadJob>> jobs;
    std::vector<AdoptedVoice> adopted;
    std::map<std::size_t, std::optional<PartSource>> sources;
    std::size_t displaced = 0;
    quova_app_racks::PartStatusBoard board;
};

}  // namespace quova_app_racks_voices_tests
