// The VST 3 class a worker opens, found from the selection the host wrote into its environment.
#pragma once

#include <optional>

#include "kavlo/isolation/worker_plugin.h"
#include "kavlo/vst3/factory.h"
#include "kavlo/vst3/id.h"

namespace kavlo_isolation::workerplugin {

/// The factory of the bundle a VST 3 selection names and the class to open from it; none when the bundle does
/// not load or offers no such class. The factory keeps the bundle loaded.
struct SelectedClass {
    kavlo::factory::PluginFactory factory;
    kavlo::id::ClassId class_id;
};
[[nodiscard]] std::optional<SelectedClass> open_selected_class(const Vst3Selection& selection);

}  // namespace kavlo_isolation::workerplugin
