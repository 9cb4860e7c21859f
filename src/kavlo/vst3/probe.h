// Examining a bundle before it enters the plug-in catalog: in a short-lived child process the bundle is loaded,
// its signature reported, and each processing class described (names, vendor, version, sub-categories, bus
// counts, whether it has an editor). The child exits right afterwards, so the examination tears nothing down.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "kavlo/vst3/factory.h"
#include "kavlo/vst3/id.h"
#include "kavlo/vst3/module.h"
#include "kavlo/vst3/signature.h"

namespace kavlo::factory {

/// What the second factory version says of a class beyond its basic description.
struct ClassDetails {
    std::string name;
    std::string sub_categories;
    std::string vendor;
    std::string version;
};

}  // namespace kavlo::factory

namespace kavlo::probe {

struct PluginInfo {
    std::filesystem::path path;  // as the caller gave it
    std::string name;
    std::string vendor;
    std::string version;
    std::string sub_categories;
    signature::BundleSignature signature;
    id::ClassId class_id;
    std::uint32_t audio_input_buses = 0;
    std::uint32_t audio_output_buses = 0;
    std::uint32_t event_input_buses = 0;
    std::uint32_t event_output_buses = 0;
    bool has_gui = false;
    friend bool operator==(const PluginInfo&, const PluginInfo&) = default;
};

struct DiscoveryFailure {
    enum class Kind : std::uint8_t { Module, Factory, NoAudioModuleClasses };
    Kind kind = Kind::NoAudioModuleClasses;
    module::ModuleError module;
    factory::FactoryError factory;
};

[[nodiscard]] std::string message(const DiscoveryFailure& failure);

/// For a process that exits right afterwards: the module, its factory and every object made stay alive.
[[nodiscard]] base::Result<std::vector<PluginInfo>, DiscoveryFailure> probe_plugin_for_disposable_child(
    const std::filesystem::path& bundle);

/// The examination itself. With `disposable` false every object made is torn down after its class.
[[nodiscard]] base::Result<std::vector<PluginInfo>, DiscoveryFailure> probe_factory_with_teardown(
    const factory::PluginFactory& factory, const std::filesystem::path& path,
    const signature::BundleSignature& signature, bool disposable);

}  // namespace kavlo::probe
