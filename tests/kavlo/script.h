// Our test plug-ins made in process, with a script: calls can be made to answer a chosen result, every call is
// logged, and what each process call saw (silence flags, input samples, parameter points, the context) is kept.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kavlo/vst3/factory.h"
#include "kit/catalog.h"
#include "kit/plugin.h"

namespace kavlo::testing {

namespace vst = sys::vst;
using test_plugins::Description;
using test_plugins::Kind;
using test_plugins::Role;

/// What one process call saw.
struct Seen {
    // One entry per bus, taken before the plug-in renders. For outputs this shows the flags as the
    // host handed them over, not what the plug-in made of them.
    std::vector<std::uint64_t> input_silence;
    std::vector<std::uint64_t> output_silence;
    std::vector<double> first_input_samples;  // sample 0 of every input channel, bus after bus
    // One entry per parameter queue in the host's order, each with its points as sample offset and
    // value.
    std::vector<std::pair<vst::ParamID, std::vector<std::pair<vst::int32, double>>>> parameters;
    vst::ProcessContext context{};
    // Tells a missing context from one whose fields are all zero, since the copy above is zeroed
    // in both cases.
    bool had_context = false;
    vst::int32 frames = 0;
    vst::int32 symbolic_sample_size = -1;
};

// One script is shared by the factory and the plug-ins it makes, and they hold it by reference, so
// it must outlive them. Most settings are read when the call comes in and may be changed between
// calls; controller_without_connection is read when the controller is built and has no effect
// later.
struct Script {
    test_plugins::CallLog log;
    /// Results by "role.call" ("component.initialize", "controller.setState"); the call then does nothing else.
    std::map<std::string, vst::tresult> results;
    // Calls that were scripted to fail are recorded as well, so the size counts process calls and
    // not successful ones.
    std::vector<Seen> seen;
    std::vector<std::tuple<vst::MediaType, vst::BusDirection, vst::int32, bool>> bus_activations;
    /// Replaces getBusCount / getBusInfo answers for audio outputs when set.
    std::optional<vst::int32> audio_output_count;
    // The first audio output index whose getBusInfo is refused. With 1, bus 0 is still described
    // by the plug-in, and 1 and above answer kInvalidArgument.
    std::optional<vst::int32> audio_output_refused_from;
    // Affects reading an arrangement through getBusArrangement, for both directions. Setting one
    // is scripted through the result maps instead.
    bool refuse_arrangements = false;
    /// Results by "role.call" used one per call, before `results`.
    std::map<std::string, std::vector<vst::tresult>> once;
    /// The component answers the processor query with success and no object.
    bool null_processor = false;
    /// The controller offers no connection point.
    bool controller_without_connection = false;
    /// The component writes this many bytes of state.
    std::optional<std::size_t> state_bytes;
    /// Called from the controller's getParameterInfo.
    std::function<void(test_plugins::Plugin&)> during_parameter_info;
    /// Called from every process call, before anything else.
    std::function<void(test_plugins::Plugin&)> during_process;
    /// The process call of this index, counting from 0, answers kInternalError; the others render.
    std::optional<std::size_t> fail_process_at;
    // In order of creation, so a test that opens a split plug-in finds the component at 0 and the
    // controller at 1. A pointer is usable only while the host still holds the object.
    std::vector<test_plugins::Plugin*> made;  // not owned
};

// Each override asks the script first and falls back to the real test plug-in, so a test changes
// just the calls it names and keeps a working plug-in for the rest.
class ScriptedPlugin : public test_plugins::Plugin {
  public:
    ScriptedPlugin(std::shared_ptr<const Description> d, Role role, Script& script)
        : Plugin(std::move(d), role), script_(script) {
        if (role == Role::Controller && script.controller_without_connection) {
            withdraw(vst::IConnectionPoint::iid);
        }
    }

    // Looks the call up in once, then in results. An empty optional means the plug-in should
    // answer itself. With once set to {1} and nothing in results, the first call gives 1 and the
    // second is a real one.
    std::optional<vst::tresult> scripted(const char* call) const {
        std::string key = role() + "." + call;
        // A used-up list stays in the map as an empty vector, so finding the key is not enough:
        // front on an empty vector is undefined.
        if (auto once = script_.once.find(key); once != script_.once.end() && !once->second.empty()) {
            vst::tresult r = once->second.front();
            once->second.erase(once->second.begin());
            return r;
        }
        // Uses find because operator[] would insert a zero result, and the next lookup would then
        // take that for a scripted answer.
        auto found = script_.results.find(key);
        if (found == script_.results.end()) {
            return std::nullopt;
        }
        return found->second;
    }

// The key is the method's name exactly as written here, so the component's state setter is
// scripted as "component.component_setState". A scripted answer returns before the base class is
// reached, and whatever the base does in that call is skipped.
#define SCRIPTED(call, ...)         \
    if (auto r = scripted(#call)) { \
        return *r;                  \
    }                               \
    return Plugin::call(__VA_ARGS__)

    vst::tresult initialize(vst::FUnknown* c) override {
        SCRIPTED(initialize, c);
    }
    vst::tresult terminate() override {
        SCRIPTED(terminate);
    }
    vst::tresult setActive(bool on) override {
        SCRIPTED(setActive, on);
    }
    vst::tresult setProcessing(bool on) override {
        SCRIPTED(setProcessing, on);
    }
    vst::tresult setupProcessing(vst::ProcessSetup* s) override {
        SCRIPTED(setupProcessing, s);
    }
    vst::tresult canProcessSampleSize(vst::int32 size) override {
        SCRIPTED(canProcessSampleSize, size);
    }
    vst::tresult setBusArrangements(vst::SpeakerArrangement* i, vst::int32 ni, vst::SpeakerArrangement* o,
                                    vst::int32 no) override {
        SCRIPTED(setBusArrangements, i, ni, o, no);
    }
    vst::tresult component_setState(vst::IBStream* s) override {
        SCRIPTED(component_setState, s);
    }
    vst::tresult component_getState(vst::IBStream* s) override {
        // Takes precedence over scripted results. The stream's own answer is returned, so a host
        // stream that refuses the size makes getState fail with that result.
        if (script_.state_bytes) {
            std::vector<std::uint8_t> bytes(*script_.state_bytes, 7);
            vst::int32 written = 0;
            return s->write(bytes.data(), static_cast<vst::int32>(bytes.size()), &written);
        }
        SCRIPTED(component_getState, s);
    }
    vst::tresult controller_getState(vst::IBStream* s) override {
        SCRIPTED(controller_getState, s);
    }
    vst::tresult controller_setState(vst::IBStream* s) override {
        SCRIPTED(controller_setState, s);
    }
    vst::tresult setComponentState(vst::IBStream* s) override {
        SCRIPTED(setComponentState, s);
    }
    vst::tresult setParamNormalized(vst::ParamID id, double v) override {
        SCRIPTED(setParamNormalized, id, v);
    }
    vst::tresult getControllerClassId(char* cid) override {
        SCRIPTED(getControllerClassId, cid);
    }
    vst::tresult connect(vst::IConnectionPoint* other) override {
        SCRIPTED(connect, other);
    }
    vst::tresult disconnect(vst::IConnectionPoint* other) override {
        SCRIPTED(disconnect, other);
    }
    vst::tresult getParamStringByValue(vst::ParamID id, double v, vst::TChar* t) override {
        SCRIPTED(getParamStringByValue, id, v, t);
    }
    vst::tresult setChannelContextInfos(vst::IAttributeList* list) override {
        SCRIPTED(setChannelContextInfos, list);
    }
#undef SCRIPTED

    vst::tresult getBusArrangement(vst::BusDirection d, vst::int32 i, vst::SpeakerArrangement* a) override {
        if (script_.refuse_arrangements) {
            return vst::kResultFalse;
        }
        return Plugin::getBusArrangement(d, i, a);
    }
    vst::int32 getBusCount(vst::MediaType t, vst::BusDirection d) override {
        // Only audio outputs are replaced; audio inputs and event buses still report their real
        // counts. The count alone changes, so it can disagree with the buses that getBusInfo
        // describes.
        if (t == vst::kAudio && d == vst::kOutput && script_.audio_output_count) {
            return *script_.audio_output_count;
        }
        return Plugin::getBusCount(t, d);
    }
    vst::tresult getBusInfo(vst::MediaType t, vst::BusDirection d, vst::int32 i, vst::BusInfo* b) override {
        if (t == vst::kAudio && d == vst::kOutput && script_.audio_output_refused_from &&
            i >= *script_.audio_output_refused_from) {
            return vst::kInvalidArgument;
        }
        return Plugin::getBusInfo(t, d, i, b);
    }
    vst::tresult queryInterface(const char* iid, void** obj) override {
        // Success with a null object makes the host check the pointer and not just the result.
        // Queries for other interfaces go through unchanged.
        if (script_.null_processor && obj != nullptr && vst::IAudioProcessor::iid.matches(iid)) {
            *obj = nullptr;
            return vst::kResultOk;
        }
        return Plugin::queryInterface(iid, obj);
    }
    vst::tresult getParameterInfo(vst::int32 index, vst::ParameterInfo* info) override {
        if (script_.during_parameter_info) {
            script_.during_parameter_info(*this);
        }
        return Plugin::getParameterInfo(index, info);
    }
    vst::tresult activateBus(vst::MediaType t, vst::BusDirection d, vst::int32 i, bool on) override {
        // Recorded before forwarding, so an activation the plug-in refuses appears in the list
        // too.
        script_.bus_activations.emplace_back(t, d, i, on);
        return Plugin::activateBus(t, d, i, on);
    }
    vst::tresult process(vst::ProcessData* data) override;

  private:
    Script& script_;
};

class ScriptedFactory : public test_plugins::Factory {
  public:
    ScriptedFactory(std::shared_ptr<const Description> d, Script& script) : Factory(std::move(d)), script_(script) {
        set_object_log(&script_.log);
    }
    test_plugins::Plugin* make(Role role) override {
        auto* plugin = new ScriptedPlugin(description(), role, script_);
        // Every role other than Controller is named "component". A plug-in that is one object
        // therefore has its controller calls scripted and logged under "component" as well.
        plugin->set_log(&script_.log, role == Role::Controller ? "controller" : "component");
        script_.made.push_back(plugin);
        return plugin;
    }

  private:
    Script& script_;
};

inline factory::PluginFactory scripted_factory(std::shared_ptr<const Description> description, Script& script) {
    auto* factory = new ScriptedFactory(std::move(description), script);
    // The local variable does not hide the namespace of the same name, because lookup before ::
    // considers only namespaces, types and templates.
    return factory::PluginFactory::adopt(factory->as<vst::IPluginFactory>());
}

inline factory::PluginFactory scripted_factory(Kind kind, Script& script) {
    return scripted_factory(test_plugins::describe(kind), script);
}

inline id::ClassId component_id(Kind kind) {
    return id::ClassId::from_tuid(test_plugins::describe(kind)->component_id.data());
}

inline id::ClassId component_id(const Description& d) {
    return id::ClassId::from_tuid(d.component_id.data());
}

// The order matters: the hook runs first, then the call is recorded, then a failure may be
// answered, and only a call with no scripted answer renders. Recording before failing lets tests
// inspect blocks the host believes were lost.
inline vst::tresult ScriptedPlugin::process(vst::ProcessData* data) {
    if (script_.during_process) {
        script_.during_process(*this);
    }
    Seen seen;
    seen.frames = data->numSamples;
    seen.symbolic_sample_size = data->symbolicSampleSize;
    for (vst::int32 b = 0; b < data->numInputs; ++b) {
        const auto& bus = data->inputs[b];
        seen.input_silence.push_back(bus.silenceFlags);
        for (vst::int32 c = 0; c < bus.numChannels; ++c) {
            // Reads sample 0 without checking, so a block with input channels needs at least one
            // frame and valid buffers of the announced sample size.
            seen.first_input_samples.push_back(data->symbolicSampleSize == vst::kSample64
                                                   ? bus.channelBuffers64[c][0]
                                                   : static_cast<double>(bus.channelBuffers32[c][0]));
        }
    }
    for (vst::int32 b = 0; b < data->numOutputs; ++b) {
        seen.output_silence.push_back(data->outputs[b].silenceFlags);
    }
    if (data->inputParameterChanges != nullptr) {
        for (vst::int32 q = 0; q < data->inputParameterChanges->getParameterCount(); ++q) {
            vst::IParamValueQueue* queue = data->inputParameterChanges->getParameterData(q);
            std::vector<std::pair<vst::int32, double>> points;
            for (vst::int32 p = 0; p < queue->getPointCount(); ++p) {
                vst::int32 offset = 0;
                double value = 0;
                queue->getPoint(p, &offset, &value);
                points.emplace_back(offset, value);
            }
            seen.parameters.emplace_back(queue->getParameterId(), points);
        }
    }
    if (data->processContext != nullptr) {
        // Copied by value, because the host's context is only good for the duration of the call.
        seen.context = *data->processContext;
        seen.had_context = true;
    }
    script_.seen.push_back(seen);
    // The record was just added, so size minus one is this call's index; 0 fails the first call.
    // An unset optional equals no index. Clearing seen starts the count again.
    if (script_.fail_process_at == script_.seen.size() - 1) {
        return vst::kInternalError;
    }
    // Written out instead of using the macro, since the recording above has to happen even when a
    // result is scripted.
    if (auto r = scripted("process")) {
        return *r;
    }
    return Plugin::process(data);
}

/// A description of our own for a test: a copy of a kind's, changed by `change`.
template <class F>
std::shared_ptr<const Description> changed(Kind kind, F change) {
    // Works on a copy, so the description shared by other users of the kind stays as it was. The
    // change is made before the pointer becomes one to const.
    auto d = std::make_shared<Description>(*test_plugins::describe(kind));
    change(*d);
    return d;
}

}  // namespace kavlo::testing
