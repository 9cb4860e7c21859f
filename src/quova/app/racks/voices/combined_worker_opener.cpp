#include "quova/app/racks/voices/combined_worker_opener.h"

#include <memory>
#include <optional>
#include <utility>

#include "fmt/format.h"
#include "kavlo/isolation/editor_realtime_control.h"
#include "quova/audio/instrument_component.h"

namespace quova_app_racks_voices {

namespace {

namespace wer = kavlo_isolation::workereditorrealtime;
namespace wr = kavlo_isolation::worker_realtime;
namespace wv = quova_audio::worker_voice;
namespace ic = quova_audio::instrument_component;

constexpr std::string_view kLegacyAssignment =
    "legacy VST3 assignment has no exact component class ID; reselect the instrument";
constexpr std::string_view kInvalidClass = "invalid VST3 class ID \"{}\"";
// The voice's output may fill as many channels as the worker reports, up to what a voice plays.
constexpr std::uint32_t kChannelCeiling = 64;

/// Where the audio half goes when the engine lets go of the voice: to the control, which finishes the worker
/// with it.
using Handback = std::shared_ptr<std::optional<wr::WorkerRealtimeSession>>;

class CombinedVoiceSession final : public wv::WorkerRealtimeSession {
  public:
    CombinedVoiceSession(wr::WorkerRealtimeSession session, Handback handback, std::uint32_t block)
        : session_(std::move(session)), handback_(std::move(handback)), block_(block) {}
    ~CombinedVoiceSession() override { handback_->emplace(std::move(session_)); }

    wv::CollectOutcome collect_lap(std::span<const std::span<float>> outputs, std::chrono::nanoseconds wait) override {
        return session_.collect_lap(outputs, wait) > 0 ? wv::CollectOutcome::Collected : wv::CollectOutcome::NotReady;
    }
    wv::PublishOutcome publish_lap() override {
        using Kind = kavlo_isolation::remote::LapStatus::Kind;
        switch (session_.publish_lap().kind) {
            case Kind::Done:
                return wv::PublishOutcome::Published;
            case Kind::InFlight:
            case Kind::Skipped:
                return wv::PublishOutcome::PreviousOutstanding;
            case Kind::Faulted:
                break;
        }
        return wv::PublishOutcome::Failed;
    }
    bool quiesce_acknowledged() const override { return session_.quiesce_acked(); }
    std::size_t output_channels() const override {
        std::size_t total = 0;
        for (const auto& bus : session_.output_buses()) {
            total += bus.channel_count;
        }
        return total;
    }
    std::size_t block_frames() const override { return block_; }
    std::vector<std::size_t> bus_channels() const override {
        std::vector<std::size_t> channels;
        for (const auto& bus : session_.output_buses()) {
            channels.push_back(bus.channel_count);
        }
        return channels;
    }

  private:
    wr::WorkerRealtimeSession session_;
    Handback handback_;
    std::uint32_t block_;
};

class CombinedVoiceControl final : public WorkerVoiceControl {
  public:
    CombinedVoiceControl(wer::WorkerEditorRealtimeControl control, Handback handback)
        : control_(std::move(control)), handback_(std::move(handback)) {}

    bool finish() override {
        if (!control_) {
            return false;
        }
        if (!handback_->has_value()) {
            control_.reset();  // the audio half is lost: the worker is aborted
            return false;
        }
        auto finished = wer::WorkerEditorRealtimeControl::finish(std::move(*control_), std::move(**handback_));
        control_.reset();
        handback_->reset();
        return finished.has_value();
    }
    ChannelContextOutcome set_channel_context(const PluginChannelContext& context) override {
        if (!control_) {
            return ChannelContextOutcome::Failed;
        }
        auto told = control_->set_channel_context({context.name, context.color});
        if (!told) {
            return ChannelContextOutcome::Failed;
        }
        return std::holds_alternative<std::monostate>(*told) ? ChannelContextOutcome::Delivered
                                                             : ChannelContextOutcome::Unsupported;
    }
    FactoryPresetReply audio_unit_factory_presets(std::uint32_t, std::uint32_t) override {
        if (!control_) {
            return base::fail(std::string("the worker has ended"));
        }
        auto observed = control_->audio_unit_presets();
        if (!observed) {
            return base::fail(wer::message(observed.error()));
        }
        return observed->factory_presets;
    }
    RackIdentityResult take_program_identities() override {
        if (!control_) {
            return std::string("the worker has ended");
        }
        auto observed = control_->observe_program_identity(0);
        if (!observed) {
            return wer::message(observed.error());
        }
        return std::vector{observed->snapshot};
    }

  private:
    std::optional<wer::WorkerEditorRealtimeControl> control_;
    Handback handback_;
};

// The plug-in to open: the request's component, else its bundle path and class id.
base::Result<std::pair<std::string, kavlo::id::ClassId>, std::string> plugin_of(const VoiceOpenRequest& request) {
    if (request.component) {
        auto native = request.component->to_native_component();
        if (!native) {
            return base::fail(native.error().message());
        }
        if (const auto* vst3 = std::get_if<ic::NativeVst3Component>(&*native)) {
            return std::pair{vst3->bundle_path, vst3->class_id};
        }
        return base::fail(std::string("Audio Units are not hosted on this system"));
    }
    if (request.class_uid.empty()) {
        return base::fail(std::string(kLegacyAssignment));
    }
    auto class_id = kavlo::id::ClassId::from_str(request.class_uid);
    if (!class_id) {
        return base::fail(fmt::format(fmt::runtime(kInvalidClass), request.class_uid));
    }
    return std::pair{request.bundle_path.string(), *class_id};
}

}  // namespace

VoiceOpener combined_worker_opener(std::string worker_executable) {
    return [worker_executable = std::move(worker_executable)](
               const VoiceOpenRequest& request) -> base::Result<OpenedWorker, std::string> {
        auto [bundle, class_id] = TRY(plugin_of(request));
        const auto block = static_cast<std::uint32_t>(request.lap_frames);
        wer::WorkerEditorRealtimeOptions options;
        options.realtime.worker_executable = worker_executable;
        options.realtime.sample_rate = request.sample_rate;
        options.realtime.block_size = block;
        options.realtime.channel_ceiling = kChannelCeiling;
        if (request.half_block.count() > 0) {
            options.realtime.read_budget = request.half_block;
        }
        if (request.state && !request.state->bytes().empty()) {
            options.realtime.component_state =
                std::vector<std::uint8_t>(request.state->bytes().begin(), request.state->bytes().end());
        }
        auto opened = wer::WorkerEditorRealtimeControl::open(bundle, class_id, options);
        if (!opened) {
            return base::fail(wer::message(opened.error()));
        }
        auto& [control, audio] = *opened;
        Handback handback = std::make_shared<std::optional<wr::WorkerRealtimeSession>>();
        const auto handle = control.handle();
        const auto buses = control.buses().audio_outputs;
        const auto facts = control.facts();
        auto voice = wv::WorkerVoice::from_realtime_session(
            std::make_unique<CombinedVoiceSession>(std::move(audio), handback, block), handle, buses,
            request.generation, facts.latency_samples, facts.tail_samples, request.sample_rate, block);
        if (!voice) {
            // Finishing needs the audio half the failed voice dropped into the handback.
            CombinedVoiceControl(std::move(control), handback).finish();
            return base::fail(std::move(voice.error()));
        }
        return OpenedWorker{std::make_unique<CombinedVoiceControl>(std::move(control), handback), std::move(*voice)};
    };
}

}  // namespace quova_app_racks_voices
