// Preparations of our test plug-ins made in process with a script, ready to lend to the audio thread.
#pragma once

#include <gtest/gtest.h>

#include "kavlo/realtime/token.h"
#include "kavlo/script.h"

namespace kavlo::testing {

// The component is initialized before its processor interface is queried, and the result owns
// references to both.
inline prepared::ActivePlugin initialized(const factory::PluginFactory& factory, const id::ClassId& id) {
    auto component = factory.create<vst::IComponent>(id).value();
    auto host = hostside::app::make_host_application();
    EXPECT_EQ(component->initialize(host->unknown()), vst::kResultOk);
    auto processor = vst::query<vst::IAudioProcessor>(component.get());
    return prepared::ActivePlugin(nullptr, std::move(processor.ref), std::move(component));
}

template <class S = float>
prepared::Prepared<S> prepared_of(std::shared_ptr<const Description> description, Script& script,
                                  prepared::ProcessMode mode = prepared::ProcessMode::Realtime,
                                  std::size_t max_block = 64) {
    auto factory = scripted_factory(description, script);
    prepared::PrepareConfig config;
    config.max_block_frames = max_block;
    config.process_mode = mode;
    // The format follows S, so that the std::get below finds the alternative it asks for; a
    // mismatch would throw.
    config.sample_format = prepared::kFormatOf<S>;
    auto made = prepared::prepare_audio_event_aware(initialized(factory, component_id(*description)), config);
    EXPECT_TRUE(made);
    // Moves the preparation out of the result, so the caller becomes its owner.
    return std::get<prepared::Prepared<S>>(std::move(made.value()));
}

// The lanes hold 16 entries and the emergency lane 4, so a test can fill them with a few sends.
// Fields not set here keep their defaults.
inline realtime::RealtimeCapacities small_capacities() {
    realtime::RealtimeCapacities c;
    c.command_capacity = 16;
    c.emergency_capacity = 4;
    c.pending_capacity = 16;
    c.event_capacity = 16;
    return c;
}

}  // namespace kavlo::testing
