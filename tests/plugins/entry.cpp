// The exported entry points of one test plug-in bundle. QUOVA_TEST_PLUGIN_KIND names the plug-in; the
// QUOVA_TEST_BROKEN_* definitions make the broken bundles that the module loader must refuse or keep loaded.
#include <mutex>

#include "kit/catalog.h"
#include "kit/switches.h"

namespace {

// Null until the first GetPluginFactory call. From then on it holds the module's own reference,
// which ModuleExit gives back; factory_mutex guards both the pointer and that hand-over.
test_plugins::Factory* factory = nullptr;
std::mutex factory_mutex;

constexpr test_plugins::Kind kKind = test_plugins::Kind::QUOVA_TEST_PLUGIN_KIND;

// The name is copied into a static string because describe returns a temporary shared pointer; a
// view into that description would dangle once it is destroyed.
std::string_view plugin_name() {
    static const std::string name = test_plugins::describe(kKind)->name;
    return name;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) bool ModuleEntry(void*) {
    test_plugins::module_log(QUOVA_TEST_BUNDLE, "entry");
    test_plugins::slow_load(plugin_name());
    test_plugins::checkpoint(plugin_name(), "entry");
#if defined(QUOVA_TEST_BROKEN_ENTRY_REJECTS)
    return false;
#else
    return true;
#endif
}

#if !defined(QUOVA_TEST_BROKEN_NO_EXIT)
__attribute__((visibility("default"))) bool ModuleExit() {
    test_plugins::module_log(QUOVA_TEST_BUNDLE, "exit");
    std::lock_guard lock(factory_mutex);
    // The pointer is still null if no factory was ever requested. Clearing it after the release
    // lets a later GetPluginFactory build a new one.
    if (factory != nullptr) {
        factory->release();
        factory = nullptr;
    }
#if defined(QUOVA_TEST_BROKEN_EXIT_FAILS)
    return false;
#else
    return true;
#endif
}
#endif

__attribute__((visibility("default"))) kavlo::sys::vst::IPluginFactory* GetPluginFactory() {
    test_plugins::module_log(QUOVA_TEST_BUNDLE, "factory");
    test_plugins::checkpoint(plugin_name(), "factory");
#if defined(QUOVA_TEST_BROKEN_NO_FACTORY)
    return nullptr;
#else
    std::lock_guard lock(factory_mutex);
    if (factory == nullptr) {
        factory = test_plugins::make_factory(kKind);
    }
    // The caller gets a reference of its own, so after the first call the count is two: the
    // module's and the caller's.
    factory->addRef();
    return factory->as<kavlo::sys::vst::IPluginFactory>();
#endif
}
}
