/*
 * Examines a plug-in bundle by making each of its audio module classes and asking the live objects
 * about buses, controller and editor. The disposable-child entry opens the module, builds its
 * factory and passes both on to the factory probe, which reads the class list and the optional
 * details, then examines one class at a time. Everything made for a class is gathered in one
 * Examination, filled in order: host, component, controller, connection, view. On leaving, that
 * record is either torn down in reverse or moved into process-lifetime storage, as the disposable
 * flag says.
 */
#include "kavlo/vst3/probe.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "kavlo/vst3/hostside/app.h"
#include "kavlo/vst3/hostside/handler.h"
#include "kavlo/vst3/hostside/memory_stream.h"
#include "kavlo/vst3/sys/controller.h"
#include "kavlo/vst3/text.h"

namespace kavlo::probe {
namespace {

namespace vst = sys::vst;

// Details are keyed by class id rather than by index, because the class list built elsewhere skips
// unreadable entries and so its positions need not match the factory's. A factory without the
// second interface gives an empty map, which sends each class to the fallback in describe_class.
std::unordered_map<id::ClassId, factory::ClassDetails> class_details(vst::IPluginFactory* raw, vst::int32 count) {
    std::unordered_map<id::ClassId, factory::ClassDetails> details;
    auto second = vst::query<vst::IPluginFactory2>(raw);
    if (!second.ref) {
        return details;
    }
    for (vst::int32 i = 0; i < count; ++i) {
        vst::PClassInfo2 info{};
        if (second.ref->getClassInfo2(i, &info) != vst::kResultOk) {
            continue;
        }
        // With a duplicate class id the first entry read wins, since try_emplace leaves an
        // existing one alone. The array sizes are passed along so that reading a text field is
        // bounded by its fixed array.
        details.try_emplace(id::ClassId::from_tuid(info.cid),
                            factory::ClassDetails{text::from_fixed_utf8(info.name, sizeof info.name),
                                                  text::from_fixed_utf8(info.subCategories, sizeof info.subCategories),
                                                  text::from_fixed_utf8(info.vendor, sizeof info.vendor),
                                                  text::from_fixed_utf8(info.version, sizeof info.version)});
    }
    return details;
}

// A negative count from the plug-in becomes 0. Without the clamp, -1 would turn into 4294967295 in
// the unsigned result.
std::uint32_t count_of(vst::IComponent* component, vst::MediaType media, vst::BusDirection direction) {
    return static_cast<std::uint32_t>(std::max(0, component->getBusCount(media, direction)));
}

/// Everything made while one class is examined; kept alive (disposable) or torn down in reverse.
struct Examination {
    // Declared first and therefore destroyed last, so the host application outlives the component
    // and controller that were initialized with it.
    hostside::HostRef<hostside::app::HostApplication> host;
    vst::Ref<vst::IComponent> component;
    // Set only after initialize succeeded; tear_down calls terminate on the component only then.
    bool component_initialized = false;
    vst::Ref<vst::IEditController> controller;
    // True only for a controller made as its own object. When the component is its own controller
    // this stays false, so that one object is terminated once, through the component.
    bool separate_controller = false;
    // tear_down does not reset this. It is released with the struct, after the controller that was
    // given its pointer has been let go.
    hostside::handler::ComponentHandler handler;
    vst::Ref<vst::IConnectionPoint> component_point;
    vst::Ref<vst::IConnectionPoint> controller_point;
    bool connected = false;
    vst::Ref<vst::IPlugView> view;

    void keep_forever();

    // Undoes the examination from the newest step back, and works on a partly filled record
    // because each step checks what exists. The view goes before the controller that created it,
    // and the handler is cleared while the controller is still alive.
    void tear_down() {
        view.reset();
        if (controller) {
            controller->setComponentHandler(nullptr);
        }
        // Mirrors the two connect calls, one per direction. It has to come before either side is
        // terminated, while both can still answer.
        if (connected && component_point && controller_point) {
            component_point->disconnect(controller_point.get());
            controller_point->disconnect(component_point.get());
        }
        controller_point.reset();
        component_point.reset();
        if (controller && separate_controller) {
            controller->terminate();
        }
        controller.reset();
        if (component && component_initialized) {
            component->terminate();
        }
        component.reset();
    }
};

/// A disposable child never unloads a bundle nor tears a plug-in down, since its process ends after the
/// examination. What it keeps stays reachable from here, so that a leak checker tells it from a real leak.
struct KeptForever {
    std::vector<std::unique_ptr<module::Module>> modules;
    std::vector<std::unique_ptr<factory::PluginFactory>> factories;
    std::vector<Examination> examinations;
};

// The object is allocated once and never deleted, so no static destructor releases plug-in
// references when the process exits.
KeptForever& kept_forever() {
    static auto* kept = new KeptForever();
    return *kept;
}

void Examination::keep_forever() {
    // The move hands over the references, so the local record's destructor then has nothing of the
    // plug-in to release.
    kept_forever().examinations.push_back(std::move(*this));
}

}  // namespace

std::string message(const DiscoveryFailure& failure) {
    switch (failure.kind) {
        case DiscoveryFailure::Kind::Module:
            return module::message(failure.module);
        case DiscoveryFailure::Kind::Factory:
            return factory::message(failure.factory);
        case DiscoveryFailure::Kind::NoAudioModuleClasses:
            return "the bundle has no audio module class that could be described";
    }
    return "";
}

namespace {

/// The factory's classes, refused when it says it has more than a factory may.
base::Result<std::vector<factory::PluginClass>, DiscoveryFailure> factory_classes(const factory::PluginFactory& factory,
                                                                                  vst::int32 count) {
    // A count equal to the limit is accepted. Checking before the loop keeps an absurd count from
    // driving it, and a zero or negative count simply gives an empty list.
    if (count > factory::kMaxClasses) {
        DiscoveryFailure failure{DiscoveryFailure::Kind::Factory};
        failure.factory = {factory::FactoryError::Kind::TooManyClasses, 0, count, factory::kMaxClasses};
        return base::fail(failure);
    }
    std::vector<factory::PluginClass> classes;
    for (vst::int32 i = 0; i < count; ++i) {
        // A class that cannot be read is skipped, so the list may be shorter than the count.
        if (auto c = factory.class_at(i)) {
            classes.push_back(std::move(*c));
        }
    }
    return classes;
}

/// The component's edit controller: the component itself, else the class it names, initialized; a disposable
/// child lets go of a controller that failed to initialize without releasing it.
void find_controller(const factory::PluginFactory& factory, Examination& e, bool disposable) {
    // Asking the component first avoids making a second object when one object plays both roles.
    if (auto own = vst::query<vst::IEditController>(e.component.get()); own.ref) {
        e.controller = std::move(own.ref);
        return;
    }
    char controller_id[16] = {};
    if (e.component->getControllerClassId(controller_id) != vst::kResultOk) {
        return;
    }
    auto made = factory.create<vst::IEditController>(id::ClassId::from_tuid(controller_id));
    if (!made) {
        return;
    }
    // A controller that fails here is not stored, so the class is still reported, just without an
    // editor. Outside a disposable child, the local reference releases it on return without a
    // terminate call.
    if ((*made)->initialize(e.host->unknown()) == vst::kResultOk) {
        e.controller = std::move(*made);
        e.separate_controller = true;
    } else if (disposable) {
        (void)made->detach();
    }
}

/// Gives the controller its handler, connects a separate one to the component with the component's state, and
/// asks for the editor view; whether there is one.
bool open_controller(Examination& e) {
    e.handler = hostside::handler::make_component_handler();
    e.controller->setComponentHandler(e.handler->handler());
    if (e.separate_controller) {
        e.component_point = vst::query<vst::IConnectionPoint>(e.component.get()).ref;
        e.controller_point = vst::query<vst::IConnectionPoint>(e.controller.get()).ref;
        // Both sides must offer a connection point; with only one, neither is connected. The state
        // transfer below does not depend on this.
        if (e.component_point && e.controller_point) {
            e.component_point->connect(e.controller_point.get());
            e.controller_point->connect(e.component_point.get());
            e.connected = true;
        }
        auto state = hostside::memory_stream::MemoryStream::with_capacity(hostside::memory_stream::kStateLimit);
        if (e.component->getState(state->stream()) == vst::kResultOk) {
            // Writing the state leaves the stream position after the data, so it is rewound for
            // the controller to read from the start.
            state->position = 0;
            e.controller->setComponentState(state->stream());
        }
    }
    // createView returns a reference already owned by the caller, so it is adopted without adding
    // another. The view is only tested for existence, never attached to a window.
    e.view = vst::Ref<vst::IPlugView>::adopt(e.controller->createView(vst::kEditorViewName));
    return static_cast<bool>(e.view);
}

/// The class's name, vendor, version and sub-categories: the factory's details of it where they exist, else
/// its plain name and the factory's vendor.
void describe_class(PluginInfo& plugin, const factory::PluginClass& plugin_class,
                    const std::unordered_map<id::ClassId, factory::ClassDetails>& details,
                    const std::string& factory_vendor) {
    plugin.class_id = plugin_class.class_id;
    if (auto detail = details.find(plugin_class.class_id); detail != details.end()) {
        plugin.name = detail->second.name;
        // Only an empty vendor falls back to the factory's here; the other details are taken as
        // they are, even when empty.
        plugin.vendor = detail->second.vendor.empty() ? factory_vendor : detail->second.vendor;
        plugin.version = detail->second.version;
        plugin.sub_categories = detail->second.sub_categories;
    } else {
        plugin.name = plugin_class.name;
        plugin.vendor = factory_vendor;
    }
}

/// One audio module class made, initialized and asked for its buses, controller and editor; none when it cannot
/// be made or initialized. What was made is kept or torn down after.
std::optional<PluginInfo> examine_class(const factory::PluginFactory& factory, const factory::PluginClass& plugin_class,
                                        bool disposable) {
    Examination e;
    e.host = hostside::app::make_host_application();
    // Every return below must run this exactly once, and the record must not be used afterwards,
    // since a disposable child has moved it away.
    auto finish = [&] {
        if (disposable) {
            e.keep_forever();
        } else {
            e.tear_down();
        }
    };
    auto component = factory.create<vst::IComponent>(plugin_class.class_id);
    if (!component) {
        finish();
        return std::nullopt;
    }
    e.component = std::move(*component);
    if (e.component->initialize(e.host->unknown()) != vst::kResultOk) {
        finish();
        return std::nullopt;
    }
    e.component_initialized = true;
    PluginInfo plugin;
    plugin.audio_input_buses = count_of(e.component.get(), vst::kAudio, vst::kInput);
    plugin.audio_output_buses = count_of(e.component.get(), vst::kAudio, vst::kOutput);
    plugin.event_input_buses = count_of(e.component.get(), vst::kEvent, vst::kInput);
    plugin.event_output_buses = count_of(e.component.get(), vst::kEvent, vst::kOutput);
    find_controller(factory, e, disposable);
    if (e.controller) {
        plugin.has_gui = open_controller(e);
    }
    finish();
    return plugin;
}

}  // namespace

base::Result<std::vector<PluginInfo>, DiscoveryFailure> probe_factory_with_teardown(
    const factory::PluginFactory& factory, const std::filesystem::path& path,
    const signature::BundleSignature& signature, bool disposable) {
    vst::IPluginFactory* raw = factory.raw();
    const vst::int32 count = raw->countClasses();
    // An excessive count returns here, before class_details loops over the same number.
    const std::vector<factory::PluginClass> classes = TRY(factory_classes(factory, count));
    const auto details = class_details(raw, count);
    const auto info = factory.info();
    const std::string factory_vendor = info ? info->vendor : std::string();
    std::vector<PluginInfo> found;
    for (const auto& plugin_class : classes) {
        if (plugin_class.category != vst::kAudioModuleClass) {
            continue;
        }
        // One failing class does not fail the bundle. With three audio classes of which one
        // refuses to initialize, two are returned; an error arises only when none is left.
        std::optional<PluginInfo> plugin = examine_class(factory, plugin_class, disposable);
        if (!plugin) {
            continue;
        }
        plugin->path = path;
        plugin->signature = signature;
        describe_class(*plugin, plugin_class, details, factory_vendor);
        found.push_back(std::move(*plugin));
    }
    if (found.empty()) {
        return base::fail(DiscoveryFailure{DiscoveryFailure::Kind::NoAudioModuleClasses});
    }
    return found;
}

base::Result<std::vector<PluginInfo>, DiscoveryFailure> probe_plugin_for_disposable_child(
    const std::filesystem::path& bundle) {
    auto opened = module::Module::open(bundle);
    if (!opened) {
        DiscoveryFailure failure{DiscoveryFailure::Kind::Module};
        failure.module = opened.error();
        return base::fail(failure);
    }
    // Never dropped: the process ends after the examination, and the bundle is never exited or unloaded.
    auto& kept = kept_forever();
    // The module is stored before the factory is built from it. Holding both through unique_ptr
    // keeps these references valid when the vectors grow.
    auto& module = *kept.modules.emplace_back(std::make_unique<module::Module>(std::move(*opened)));
    auto& factory = *kept.factories.emplace_back(
        std::make_unique<factory::PluginFactory>(factory::PluginFactory::from_module(module)));
    auto signature = signature::verify_bundle(bundle);
    return probe_factory_with_teardown(factory, bundle, signature, true);
}

}  // namespace kavlo::probe
