#include "kavlo/isolation/selected_class.h"

#include "kavlo/vst3/module.h"

namespace kavlo_isolation::workerplugin {

std::optional<SelectedClass> open_selected_class(const Vst3Selection& selection) {
    auto module = kavlo::module::Module::open(selection.bundle_path);
    if (!module) {
        return std::nullopt;
    }
    auto factory = kavlo::factory::PluginFactory::from_module(*module);
    auto class_id = selected_class(selection, factory);
    if (!class_id) {
        return std::nullopt;
    }
    return SelectedClass{std::move(factory), *class_id};
}

}  // namespace kavlo_isolation::workerplugin
