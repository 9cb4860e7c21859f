// Effect slots without worker processes: a lap session that processes each published lap in this process and
// hands it back at the next collection, the control beside it, and the opener that makes both with the latency,
// tail and buses a test asks for.
#pragma once

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quova/audio/effect_graph.h"

namespace quova_audio_tests {

namespace eg = quova_audio::effect_graph;

/// How a scripted effect behaves.
struct EffectScript {
    float gain = 1.0f;
    std::uint32_t latency = 0;
    std::uint32_t tail = 0;
    std::optional<int> nan_from_lap;     // laps from this one on come back with a not-a-number sample
    std::optional<int> refuse_from_lap;  // publications from this one on are refused
    std::optional<int> late_lap;         // this lap is not answered in time for its collection, only after it
    bool stereo = true;
    std::optional<std::vector<std::uint8_t>> final_state = std::vector<std::uint8_t>{7};
    std::optional<std::string> open_failure;
    std::uint64_t handle_lanes = 0;  // a command handle with lanes of this many commands, when not 0

    // What happened.
    std::shared_ptr<std::vector<float>> first_inputs = std::make_shared<std::vector<float>>();
    std::shared_ptr<int> laps = std::make_shared<int>(0);
    std::shared_ptr<int> editor_opens = std::make_shared<int>(0);
    std::shared_ptr<int> finishes = std::make_shared<int>(0);
    std::shared_ptr<std::vector<eg::EffectWorkerOptions>> options =
        std::make_shared<std::vector<eg::EffectWorkerOptions>>();
};

/// Scales each lap by the script's gain and delays it by the script's latency, as a plug-in would; allocates
/// nothing once made.
class ScriptedLapSession : public eg::EffectLapSession {
  public:
    explicit ScriptedLapSession(EffectScript script) : script_(std::move(script)), latency_(script_.latency) {
        left_.reserve(eg::kMaxEffectBlock);
        right_.reserve(eg::kMaxEffectBlock);
        script_.first_inputs->reserve(4096);
    }

    eg::LapHandoff publish_lap(std::span<const float> left, std::span<const float> right, std::size_t) override {
        if (outstanding_) {
            return eg::LapHandoff::Outstanding;
        }
        const int lap = (*script_.laps)++;
        if (script_.refuse_from_lap && lap >= *script_.refuse_from_lap) {
            return eg::LapHandoff::Refused;
        }
        late_ = script_.late_lap == lap;
        if (script_.first_inputs->size() < script_.first_inputs->capacity()) {
            script_.first_inputs->push_back(left[0]);
        }
        left_.assign(left.begin(), left.end());
        right_.assign(right.begin(), right.end());
        for (std::size_t j = 0; j < left_.size(); ++j) {
            left_[j] *= script_.gain;
            right_[j] *= script_.gain;
        }
        latency_.process(left_, right_);
        if (script_.nan_from_lap && lap >= *script_.nan_from_lap) {
            left_[0] = std::numeric_limits<float>::quiet_NaN();
        }
        return eg::LapHandoff::Published;
    }
    std::optional<std::size_t> collect_lap(std::span<float> left, std::span<float> right,
                                           std::chrono::nanoseconds) override {
        // A late lap stays in flight past its collection, as a worker's does.
        if (std::exchange(late_, false)) {
            outstanding_ = true;
            std::ranges::fill(left, 0.0f);
            std::ranges::fill(right, 0.0f);
            return std::nullopt;
        }
        outstanding_ = false;
        std::ranges::copy(left_, left.begin());
        std::ranges::copy(right_, right.begin());
        return left_.size();
    }

  private:
    EffectScript script_;
    eg::StereoDelay latency_;
    std::vector<float> left_, right_;
    bool late_ = false;
    bool outstanding_ = false;
};

class ScriptedControl : public eg::EffectWorkerControl {
  public:
    explicit ScriptedControl(EffectScript script) : script_(std::move(script)) {}
    base::Result<void, std::string> open_editor() override {
        ++*script_.editor_opens;
        open_ = true;
        return {};
    }
    base::Result<void, std::string> pump_editor(std::chrono::nanoseconds) override { return {}; }
    bool editor_open() const override { return open_; }
    base::Result<std::optional<std::vector<std::uint8_t>>, std::string> finish(
        std::unique_ptr<eg::EffectLapSession>) override {
        ++*script_.finishes;
        return script_.final_state;
    }

  private:
    EffectScript script_;
    bool open_ = false;
};

inline kavlo::routing::AudioBusInfo stereo_bus(std::size_t index, std::size_t channels = 2) {
    kavlo::routing::AudioBusInfo bus;
    bus.index = index;
    bus.channel_count = channels;
    bus.is_main = true;
    bus.is_default_active = true;
    bus.active = true;
    return bus;
}

/// Opens every slot with the script `pick` chooses from its worker options.
inline eg::EffectWorkerOpener scripted_opener(std::function<EffectScript(const eg::EffectWorkerOptions&)> pick) {
    return [pick](const quova_audio::instrument_component::NativeComponent&,
                  const eg::EffectWorkerOptions& options) -> base::Result<eg::OpenedEffectWorker, std::string> {
        EffectScript script = pick(options);
        script.options->push_back(options);
        if (script.open_failure) {
            return base::fail(*script.open_failure);
        }
        eg::OpenedEffectWorker opened;
        opened.session = std::make_unique<ScriptedLapSession>(script);
        opened.control = std::make_unique<ScriptedControl>(script);
        opened.report.inputs = {stereo_bus(0, script.stereo ? 2 : 1)};
        opened.report.outputs = {stereo_bus(0)};
        opened.report.latency = script.latency;
        opened.report.tail = script.tail;
        if (script.handle_lanes != 0) {
            opened.handle = kavlo::realtime::RealtimeHandle::create(
                std::make_shared<kavlo::realtime::CommandLanes>(script.handle_lanes, 1),
                std::make_shared<kavlo::realtime::SharedRealtimeState>(), options.sample_rate);
        }
        return opened;
    };
}

inline eg::EffectWorkerOpener scripted_opener(const EffectScript& script) {
    return scripted_opener([script](const eg::EffectWorkerOptions&) { return script; });
}

/// An effect slot of a plug-in that a scripted opener stands for.
inline quova_audio::fx::EffectSlot effect_slot(std::uint64_t id, std::string name, bool bypass = false) {
    quova_audio::fx::EffectSlot slot{
        id,
        quova_audio::instrument_component::Vst3Component{"/effects/" + name + ".vst3",
                                                         "0123456789ABCDEF0123456789ABCDEF"},
        std::move(name),
        "1.0",
        {},
        bypass,
    };
    return slot;
}

inline eg::PreparedEffectGraph prepared_graph(const quova_audio::fx::EffectGraphConfig& config,
                                              const eg::EffectWorkerOpener& open, std::size_t max_block = 256,
                                              std::uint32_t rate = 48000) {
    auto prepared = eg::prepare_effect_graph(config, rate, max_block, "/usr/bin/quova", open);
    if (!prepared) {
        throw std::runtime_error(prepared.error().text);
    }
    return std::move(*prepared);
}

}  // namespace quova_audio_tests
