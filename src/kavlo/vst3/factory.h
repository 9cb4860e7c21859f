// A loaded module's plug-in factory: its vendor information, its classes (bounded in number), and the making of
// class instances. The wrapper holds a share of the module, so the bundle stays loaded while it lives.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "kavlo/vst3/id.h"
#include "kavlo/vst3/module.h"
#include "kavlo/vst3/sys/plugin_base.h"

namespace kavlo::factory {

/// The most classes a factory may report.
inline constexpr std::int32_t kMaxClasses = 4096;

struct FactoryInfo {
    std::string vendor;
    std::string url;
    std::string email;
};

struct PluginClass {
    std::string category;  // "Audio Module Class" for a processing class
    std::string name;
    id::ClassId class_id;
    std::int32_t cardinality = 0;
    friend bool operator==(const PluginClass&, const PluginClass&) = default;
};

struct FactoryError {
    enum class Kind : std::uint8_t { CallFailed, NoMatchingClass, NoInstance, TooManyClasses };
    Kind kind = Kind::CallFailed;
    std::int32_t result = 0;    // CallFailed
    std::int32_t reported = 0;  // TooManyClasses
    std::int32_t limit = 0;     // TooManyClasses
    friend bool operator==(const FactoryError&, const FactoryError&) = default;
};

[[nodiscard]] std::string message(const FactoryError& error);

class PluginFactory {
  public:
    /// The module's factory, with one more reference on it and one more share of the module.
    [[nodiscard]] static PluginFactory from_module(const module::Module& module);
    /// A factory held directly (one reference is taken over), with an optional module share.
    [[nodiscard]] static PluginFactory adopt(sys::vst::IPluginFactory* factory,
                                             std::shared_ptr<module::ModuleHandle> module = {});

    [[nodiscard]] base::Result<FactoryInfo, FactoryError> info() const;
    /// The classes in factory order; classes the factory will not describe are left out.
    [[nodiscard]] base::Result<std::vector<PluginClass>, FactoryError> classes() const;
    [[nodiscard]] std::optional<PluginClass> class_at(std::int32_t index) const;

    /// Makes an instance of a class, asked for one interface: a failing result is CallFailed, success without an
    /// object NoInstance.
    template <class I>
    [[nodiscard]] base::Result<sys::vst::Ref<I>, FactoryError> create(const id::ClassId& class_id) const {
        void* obj = nullptr;
        auto tuid = class_id.tuid();
        sys::vst::tresult result = factory_->createInstance(tuid.data(), I::iid.data(), &obj);
        if (result != sys::vst::kResultOk) {
            return base::fail(FactoryError{FactoryError::Kind::CallFailed, result});
        }
        if (obj == nullptr) {
            return base::fail(FactoryError{FactoryError::Kind::NoInstance});
        }
        return sys::vst::Ref<I>::adopt(static_cast<I*>(obj));
    }

    [[nodiscard]] sys::vst::IPluginFactory* raw() const { return factory_.get(); }
    [[nodiscard]] const std::shared_ptr<module::ModuleHandle>& module() const { return module_; }

  private:
    PluginFactory(sys::vst::Ref<sys::vst::IPluginFactory> factory, std::shared_ptr<module::ModuleHandle> module)
        : module_(std::move(module)), factory_(std::move(factory)) {}

    // In this order, so that the factory reference is released before the module share.
    std::shared_ptr<module::ModuleHandle> module_;
    sys::vst::Ref<sys::vst::IPluginFactory> factory_;
};

/// The first class, in factory order, whose category is exactly "Audio Module Class".
[[nodiscard]] std::optional<PluginClass> first_processing_class(const std::vector<PluginClass>& classes);

}  // namespace kavlo::factory
