// The test synth of the test plug-ins, opened through the program's own executable as its worker.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "kavlo/vst3/factory.h"
#include "kavlo/vst3/module.h"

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

}  // namespace quova_audio_tests
