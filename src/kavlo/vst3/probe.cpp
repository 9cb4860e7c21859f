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
        details.try_emplace(id::ClassId::from_tuid(info.cid),
                            factory::ClassDetails{text::from_fixed_utf8(info.name, sizeof info.name),
                                                  text::from_fixed_utf8(info.subCategories, sizeof info.subCategories),
                                                  text::from_fixed_utf8(info.vendor, sizeof info.vendor),
                                                  text::from_fixed_utf8(info.version, sizeof info.version)});
    }
    return details;
}

std::uint32_t count_of(vst::IComponent* component, vst::MediaType media, vst::BusDirection direction) {
    return static_cast<std::uint32_t>(std::max(0, component->getBusCount(media, direction)));
}

/// Everything made while one class is examined; kept alive (disposable) or torn down in reverse.
struct Examination {
    hostside::HostRef<hostside::app::HostApplication> host;
    vst::Ref<vst::IComponent> component;
    bool component_initialized = false;
    vst::Ref<vst::IEditController> controller;
    bool separate_controller = false;
    hostside::handler::ComponentHandler handler;
    vst::Ref<vst::IConnectionPoint> component_point;
    vst::Ref<vst::IConnectionPoint> controller_point;
    bool connected = false;
    vst::Ref<vst::IPlugView> view;

    void keep_forever();

    void tear_down() {
        view.reset();
        if (controller) {
            controller->setComponentHandler(nullptr);
        }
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

KeptForever& kept_forever() {
    static auto* kept = new KeptForever();
    return *kept;
}

void Examination::keep_forever() {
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

base::Result<std::vector<PluginInfo>, DiscoveryFailure> probe_factory_with_teardown(
    const factory::PluginFactory& factory, const std::filesystem::path& path,
    const signature::BundleSignature& signature, bool disposable) {
    vst::IPluginFactory* raw = factory.raw();
    vst::int32 count = raw->countClasses();
    if (count > factory::kMaxClasses) {
        DiscoveryFailure failure{DiscoveryFailure::Kind::Factory};
        failure.factory = {factory::FactoryError::Kind::TooManyClasses, 0, count, factory::kMaxClasses};
        return base::fail(failure);
    }
    std::vector<factory::PluginClass> classes;
    for (vst::int32 i = 0; i < count; ++i) {
        if (auto c = factory.class_at(i)) {
            classes.push_back(std::move(*c));
        }
    }
    auto details = class_details(raw, count);
    auto info = factory.info();
    std::string factory_vendor = info ? info->vendor : std::string();

    std::vector<PluginInfo> found;
    for (const auto& plugin_class : classes) {
        if (plugin_class.category != vst::kAudioModuleClass) {
            continue;
        }
        Examination e;
        e.host = hostside::app::make_host_application();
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
            continue;
        }
        e.component = std::move(*component);
        if (e.component->initialize(e.host->unknown()) != vst::kResultOk) {
            finish();
            continue;
        }
        e.component_initialized = true;
        PluginInfo plugin;
        plugin.audio_input_buses = count_of(e.component.get(), vst::kAudio, vst::kInput);
        plugin.audio_output_buses = count_of(e.component.get(), vst::kAudio, vst::kOutput);
        plugin.event_input_buses = count_of(e.component.get(), vst::kEvent, vst::kInput);
        plugin.event_output_buses = count_of(e.component.get(), vst::kEvent, vst::kOutput);

        if (auto own = vst::query<vst::IEditController>(e.component.get()); own.ref) {
            e.controller = std::move(own.ref);
        } else {
            char controller_id[16] = {};
            if (e.component->getControllerClassId(controller_id) == vst::kResultOk) {
                auto made = factory.create<vst::IEditController>(id::ClassId::from_tuid(controller_id));
                if (made) {
                    if ((*made)->initialize(e.host->unknown()) == vst::kResultOk) {
                        e.controller = std::move(*made);
                        e.separate_controller = true;
                    } else if (disposable) {
                        (void)made->detach();
                    }
                }
            }
        }
        if (e.controller) {
            e.handler = hostside::handler::make_component_handler();
            e.controller->setComponentHandler(e.handler->handler());
            if (e.separate_controller) {
                e.component_point = vst::query<vst::IConnectionPoint>(e.component.get()).ref;
                e.controller_point = vst::query<vst::IConnectionPoint>(e.controller.get()).ref;
                if (e.component_point && e.controller_point) {
                    e.component_point->connect(e.controller_point.get());
                    e.controller_point->connect(e.component_point.get());
                    e.connected = true;
                }
                auto state = hostside::memory_stream::MemoryStream::with_capacity(hostside::memory_stream::kStateLimit);
                if (e.component->getState(state->stream()) == vst::kResultOk) {
                    state->position = 0;
                    e.controller->setComponentState(state->stream());
                }
            }
            e.view = vst::Ref<vst::IPlugView>::adopt(e.controller->createView(vst::kEditorViewName));
            plugin.has_gui = static_cast<bool>(e.view);
        }

        auto detail = details.find(plugin_class.class_id);
        plugin.path = path;
        plugin.signature = signature;
        plugin.class_id = plugin_class.class_id;
        if (detail != details.end()) {
            plugin.name = detail->second.name;
            plugin.vendor = detail->second.vendor.empty() ? factory_vendor : detail->second.vendor;
            plugin.version = detail->second.version;
            plugin.sub_categories = detail->second.sub_categories;
        } else {
            plugin.name = plugin_class.name;
            plugin.vendor = factory_vendor;
        }
        found.push_back(std::move(plugin));
        finish();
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
    auto& module = *kept.modules.emplace_back(std::make_unique<module::Module>(std::move(*opened)));
    auto& factory = *kept.factories.emplace_back(
        std::make_unique<factory::PluginFactory>(factory::PluginFactory::from_module(module)));
    auto signature = signature::verify_bundle(bundle);
    return probe_factory_with_teardown(factory, bundle, signature, true);
}

}  // namespace kavlo::probe
