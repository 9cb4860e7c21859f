// A part instrument from one of the test plug-in bundles, for the tests that play parts through real workers.
#pragma once

#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

#include "kavlo/vst3/factory.h"
#include "kavlo/vst3/module.h"
#include "quova/app/racks/instrument_rack.h"

namespace quova_app_racks_tests {

#if defined(QUOVA_TEST_PLUGIN_DIR)

/// The first processing class of the bundle in the test plug-in folder, with no saved state.
inline quova_app_racks::PartInstrument test_instrument(std::string_view bundle_name = "QuovaTestSynth.vst3") {
    const auto bundle = std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / bundle_name;
    auto module = kavlo::module::Module::open(bundle);
    EXPECT_TRUE(module);
    auto classes = kavlo::factory::PluginFactory::from_module(*module).classes().value();
    return {kavlo::factory::first_processing_class(classes)->class_id.text(), bundle, {}, nullptr};
}

#endif

}  // namespace quova_app_racks_tests
