// Our test Audio Units for the tests: the module in the components folder and units registered in process.
#pragma once

#include <memory>

#include "au_kit/unit.h"
#include "kavlo/audio_unit/discovery.h"
#include "kavlo/audio_unit/platform/audio_toolbox.h"
#include "kavlo/audio_unit/platform/core_foundation.h"

namespace kavlo::testing {

using test_audio_units::UnitSpec;

/// The identity discovery reports for a unit so described.
inline audio_unit::AudioUnitComponent component_of(const UnitSpec& spec) {
    return {{{spec.description.componentType},
             {spec.description.componentSubType},
             {spec.description.componentManufacturer}},
            spec.name,
            {spec.version},
            std::nullopt};
}

/// Registers a unit described like the synth or the gain, changed by `change`, under a subtype of
/// its own.
template <class F>
audio_unit::AudioUnitComponent register_unit(std::shared_ptr<const UnitSpec> base, FourCharCode subtype, F change) {
    test_audio_units::set_host(&audio_unit::cf::host_services());
    auto spec = std::make_shared<UnitSpec>(*base);
    spec->description.componentSubType = subtype;
    change(*spec);
    audio_unit::platform::AudioComponentRegister(test_audio_units::component_for(spec));
    return component_of(*spec);
}

}  // namespace kavlo::testing
