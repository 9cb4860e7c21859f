/*
 * Wraps a plug-in module's factory and turns its answers into host values. A wrapper is made from
 * a loaded module or around a raw factory pointer; info and classes then call the factory, check
 * what it reports and convert its fixed-size text fields to strings. The class list is built one
 * index at a time through class_at, and first_processing_class picks from such a list. Nothing is
 * cached, so a repeated call asks the factory again.
 */
#include "kavlo/vst3/factory.h"

#include "kavlo/vst3/text.h"

namespace kavlo::factory {

namespace vst = sys::vst;

std::string message(const FactoryError& error) {
    switch (error.kind) {
        case FactoryError::Kind::CallFailed:
            return "plug-in factory call failed with result " + std::to_string(error.result);
        case FactoryError::Kind::NoMatchingClass:
            return "no plug-in class matches the requested identifier";
        case FactoryError::Kind::NoInstance:
            return "plug-in factory reported success without returning an instance";
        case FactoryError::Kind::TooManyClasses:
            return "plug-in factory reported " + std::to_string(error.reported) +
                   " classes, exceeding the host limit of " + std::to_string(error.limit);
    }
    // Reached only if kind holds a value outside the four enumerators.
    return "";
}

PluginFactory PluginFactory::from_module(const module::Module& module) {
    return PluginFactory(vst::Ref<vst::IPluginFactory>::share(module.factory()), module.handle());
}

PluginFactory PluginFactory::adopt(vst::IPluginFactory* factory, std::shared_ptr<module::ModuleHandle> module) {
    return PluginFactory(vst::Ref<vst::IPluginFactory>::adopt(factory), std::move(module));
}

base::Result<FactoryInfo, FactoryError> PluginFactory::info() const {
    vst::PFactoryInfo raw{};
    vst::tresult result = factory_->getFactoryInfo(&raw);
    if (result != vst::kResultOk) {
        return base::fail(FactoryError{FactoryError::Kind::CallFailed, result});
    }
    return FactoryInfo{text::from_fixed_utf8(raw.vendor, sizeof raw.vendor),
                       text::from_fixed_utf8(raw.url, sizeof raw.url),
                       text::from_fixed_utf8(raw.email, sizeof raw.email)};
}

base::Result<std::vector<PluginClass>, FactoryError> PluginFactory::classes() const {
    vst::int32 count = factory_->countClasses();
    // The count comes from the plug-in and bounds the loop below, so it is tested first: 4096
    // passes, 4097 fails, and zero or a negative count gives an empty list.
    if (count > kMaxClasses) {
        return base::fail(FactoryError{FactoryError::Kind::TooManyClasses, 0, count, kMaxClasses});
    }
    std::vector<PluginClass> found;
    for (vst::int32 i = 0; i < count; ++i) {
        // An index that fails is skipped without an error, so positions in the result can differ
        // from factory indices: if index 1 of 3 fails, the class at index 2 lands at position 1.
        if (auto c = class_at(i)) {
            found.push_back(std::move(*c));
        }
    }
    return found;
}

std::optional<PluginClass> PluginFactory::class_at(std::int32_t index) const {
    vst::PClassInfo raw{};
    if (factory_->getClassInfo(index, &raw) != vst::kResultOk) {
        return std::nullopt;
    }
    return PluginClass{text::from_fixed_utf8(raw.category, sizeof raw.category),
                       text::from_fixed_utf8(raw.name, sizeof raw.name), id::ClassId::from_tuid(raw.cid),
                       raw.cardinality};
}

std::optional<PluginClass> first_processing_class(const std::vector<PluginClass>& classes) {
    for (const auto& c : classes) {
        if (c.category == vst::kAudioModuleClass) {
            // Hands back a copy, so the result does not depend on the vector's lifetime.
            return c;
        }
    }
    return std::nullopt;
}

}  // namespace kavlo::factory
