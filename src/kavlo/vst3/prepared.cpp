/*
 * Takes an initialized plug-in from its saved state to a running preparation, then feeds it audio
 * blocks or lends it to a realtime token. Preparation restores state, checks the sample format,
 * settles the buses, sets up processing, activates and starts; the result owns the plug-in
 * together with preallocated channel storage. Block processing validates its input before it
 * touches that storage, then stages silence, audio and parameter points and calls the plug-in. Two
 * shared states gate the later calls: a suspension left by a failed restart, and an outstanding
 * token, which must be returned before blocks, deactivation or a restart are possible.
 */
#include "kavlo/vst3/prepared.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "base/invariant.h"
#include "kavlo/realtime/token.h"
#include "kavlo/vst3/hostside/memory_stream.h"
#include "kavlo/vst3/text.h"

namespace kavlo::prepared {
namespace {

// Text of the invariant in both owner() accessors. It holds because prepare_typed fills owner_
// before it hands a Prepared out.
constexpr const char* kOwnerRule = "a live Prepared always owns its initialized plug-in";

PrepareError call_error(const char* call, std::int32_t result) {
    return PrepareError{PrepareError::Kind::Call, CallFailure{call, result}};
}

// A plug-in may leave setProcessing unimplemented, so kNotImplemented counts as success when
// starting and when stopping. Other results, kResultFalse included, are refusals.
bool processing_accepted(vst::tresult result) {
    return result == vst::kResultOk || result == vst::kNotImplemented;
}

// One bit per channel, lowest channel first: 2 channels give 0b11, which is 3, and 0 channels give
// 0. From 64 channels on the mask is all ones, because shifting a 64-bit value by 64 is undefined.
std::uint64_t silence_mask(std::size_t channels) {
    return channels >= 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << channels) - 1);
}

// Direction matters only for auxiliary buses. A type that is neither main nor auxiliary becomes
// Other instead of an error.
routing::BusRole role_of(vst::BusType type, vst::BusDirection direction) {
    if (type == vst::kMain) {
        return routing::BusRole::Main;
    }
    if (type == vst::kAux) {
        return direction == vst::kOutput ? routing::BusRole::AuxOutput : routing::BusRole::AuxInput;
    }
    return routing::BusRole::Other;
}

// A negative count from the plug-in becomes 0, so that later loops do nothing and conversions to
// size_t cannot turn it into a huge number.
std::int32_t bus_count(vst::IComponent* component, vst::MediaType media, vst::BusDirection direction) {
    return std::max(0, component->getBusCount(media, direction));
}

std::vector<std::optional<std::uint64_t>> arrangements_of(vst::IAudioProcessor* processor, vst::BusDirection direction,
                                                          std::size_t count) {
    return current_bus_arrangements(processor, direction, count);
}

// Pairs bus i with arrangement i and stops at the shorter list. describe_buses asks for as many
// arrangements as it has infos, so nothing is cut off there.
std::vector<BusDescriptor> describe(const std::vector<vst::BusInfo>& infos, vst::BusDirection direction,
                                    const std::vector<std::optional<std::uint64_t>>& arrangements) {
    std::vector<BusDescriptor> descriptors;
    std::size_t paired = std::min(infos.size(), arrangements.size());
    descriptors.reserve(paired);
    for (std::size_t i = 0; i < paired; ++i) {
        descriptors.push_back(BusDescriptor::from_bus_info(infos[i], direction, arrangements[i]));
    }
    return descriptors;
}

// Event buses carry no speaker arrangement, so theirs is left empty.
std::vector<BusDescriptor> describe_events(const std::vector<vst::BusInfo>& infos, vst::BusDirection direction) {
    std::vector<BusDescriptor> descriptors;
    descriptors.reserve(infos.size());
    for (const auto& info : infos) {
        descriptors.push_back(BusDescriptor::from_bus_info(info, direction, std::nullopt));
    }
    return descriptors;
}

}  // namespace

// A descriptor starts inactive whatever the plug-in's default-active flag says; activate_buses
// marks it once the activation calls have succeeded. A negative channel count is stored as 0.
BusDescriptor BusDescriptor::from_bus_info(const vst::BusInfo& info, vst::BusDirection direction,
                                           std::optional<std::uint64_t> arrangement) {
    BusDescriptor d;
    d.speaker_arrangement = arrangement;
    d.name = text::from_string128(info.name);
    d.channel_count = static_cast<std::size_t>(std::max(0, info.channelCount));
    d.is_main = info.busType == vst::kMain;
    d.is_default_active = (info.flags & vst::kDefaultActive) != 0;
    d.active = false;
    d.role = role_of(info.busType, direction);
    return d;
}

// Allocates the zeroed channel memory once, at the largest block size, so that staging a block
// needs no allocation for samples. The pointer table has one entry per channel and is filled from
// that memory.
template <class S>
BusStorage<S>::BusStorage(std::size_t channels, std::size_t frames)
    : channels_(channels, std::vector<S>(frames, S{0})), pointers_(channels, nullptr) {
    refresh_pointers();
}

// The plug-in receives this table through a writable pointer and could change its entries, so they
// are set back to the host's own channel memory before a bus is used again.
template <class S>
void BusStorage<S>::refresh_pointers() {
    for (std::size_t c = 0; c < channels_.size(); ++c) {
        pointers_[c] = channels_[c].data();
    }
}

// Returns a view, not a copy: the result points into this object's pointer table and is usable
// only while that table stays where it is. Silence flags start at 0, meaning no channel is
// promised to be silent.
template <class S>
vst::AudioBusBuffers BusStorage<S>::as_audio_bus_buffers() {
    vst::AudioBusBuffers buffers{};
    buffers.numChannels = static_cast<vst::int32>(channels_.size());
    buffers.silenceFlags = 0;
    // Only the pointer that matches the sample type is set. The plug-in picks the same one from
    // the symbolicSampleSize it is given in process_block. A bus without channels gets null.
    if constexpr (std::is_same_v<S, float>) {
        buffers.channelBuffers32 = pointers_.empty() ? nullptr : pointers_.data();
    } else {
        buffers.channelBuffers64 = pointers_.empty() ? nullptr : pointers_.data();
    }
    return buffers;
}

// The member bodies live in this source file, so the two supported sample types are instantiated
// here for other files to link against.
template class BusStorage<float>;
template class BusStorage<double>;

ActivePlugin::ActivePlugin(std::shared_ptr<module::ModuleHandle> m, vst::Ref<vst::IAudioProcessor> p,
                           vst::Ref<vst::IComponent> c)
    : module(std::move(m)), processor(std::move(p)), component(std::move(c)) {}

// Copies the progress flags, then resets them in the source, so that the source's destructor makes
// no stop, deactivate or terminate call on a plug-in that now belongs to the new object.
ActivePlugin::ActivePlugin(ActivePlugin&& other) noexcept
    : module(std::move(other.module)),
      processor(std::move(other.processor)),
      component(std::move(other.component)),
      processing(other.processing),
      active(other.active),
      terminated(other.terminated) {
    other.processing = other.active = false;
    other.terminated = true;
}

// Undoes the start in reverse: stop processing, deactivate, terminate. The flags limit this to
// steps that were really taken, so a plug-in dropped halfway through preparation gets just the
// calls it needs. Results are ignored, as a destructor has no way to report them.
ActivePlugin::~ActivePlugin() {
    if (component) {
        if (processing && processor) {
            processing = false;
            processor->setProcessing(false);
        }
        if (active) {
            active = false;
            component->setActive(false);
        }
        if (!terminated) {
            terminated = true;
            component->terminate();
        }
    }
    // The plug-in's objects go before the module share that keeps their code loaded.
    processor.reset();
    component.reset();
    module.reset();
}

// Each kind reads its own fields of the error and leaves the rest alone. The frame bound is
// inclusive: 0 frames against a maximum of 512 reads "frame count 0 is outside the prepared bound
// 1..=512".
std::string message(const ProcessBlockError& e) {
    switch (e.kind) {
        case ProcessBlockError::Kind::FrameCount:
            return "frame count " + std::to_string(e.frames) +
                   " is outside the prepared bound 1..=" + std::to_string(e.max);
        case ProcessBlockError::Kind::InvalidAudioInput:
            return "invalid audio input: " + audio_input::message(e.input);
        case ProcessBlockError::Kind::Process:
            return "plug-in call `process` failed with result " + std::to_string(e.result);
        case ProcessBlockError::Kind::RealtimeTokenOutstanding:
            return "a realtime token is outstanding";
        case ProcessBlockError::Kind::Suspended:
            return "the preparation is suspended by a failed `" + e.call + "` (result " + std::to_string(e.result) +
                   "); it cannot process";
    }
    // Reached only if the kind holds a value without a case above.
    return "";
}

// Returns one info per index, or an error at the first refusal. The exception is a run of refused
// audio outputs at the end: with a count of 4 where indices 0 and 1 answer and 2 and 3 give
// kInvalidArgument, the result is the first two. Callers must therefore use the size of the list,
// not the count they passed in.
base::Result<std::vector<vst::BusInfo>, PrepareError> fetch_bus_infos(vst::IComponent* component, vst::MediaType media,
                                                                      vst::BusDirection direction, std::int32_t count) {
    std::vector<vst::BusInfo> infos;
    for (std::int32_t i = 0; i < count; ++i) {
        vst::BusInfo info{};
        vst::tresult result = component->getBusInfo(media, direction, i, &info);
        if (result == vst::kResultOk) {
            infos.push_back(info);
            continue;
        }
        // Only audio outputs refused with kInvalidArgument get this leniency. The same refusal for
        // an audio input or an event bus fails the preparation.
        bool over_reported_outputs =
            result == vst::kInvalidArgument && media == vst::kAudio && direction == vst::kOutput;
        if (!over_reported_outputs) {
            return base::fail(call_error("get_bus_info", result));
        }
        // The plug-in may have reported more output buses than it has: accept that only when every later
        // index is refused in the same way.
        for (std::int32_t j = i + 1; j < count; ++j) {
            vst::BusInfo probe{};
            vst::tresult later = component->getBusInfo(media, direction, j, &probe);
            if (later != vst::kInvalidArgument) {
                // A later index that answers means there is a hole in the list, not a count that
                // is too high. Its own result is kResultOk, which would make a failure that
                // carries a success code, so the refusal that opened the hole is reported instead.
                return base::fail(call_error("get_bus_info", later == vst::kResultOk ? vst::kInvalidArgument : later));
            }
        }
        break;
    }
    return infos;
}

// Keeps one entry per index even when a query fails, so that positions still match bus indices. A
// refused bus is an empty entry, which confirm_arrangements and the descriptors can tell apart
// from an arrangement of 0.
std::vector<std::optional<std::uint64_t>> current_bus_arrangements(vst::IAudioProcessor* processor,
                                                                   vst::BusDirection direction, std::size_t count) {
    std::vector<std::optional<std::uint64_t>> arrangements;
    for (std::size_t i = 0; i < count; ++i) {
        vst::SpeakerArrangement arrangement = 0;
        if (processor->getBusArrangement(direction, static_cast<std::int32_t>(i), &arrangement) == vst::kResultOk) {
            arrangements.emplace_back(arrangement);
        } else {
            arrangements.emplace_back(std::nullopt);
        }
    }
    return arrangements;
}

// Asks the plug-in, channel by channel, where each input leads. Routing is optional information:
// an unanswered or unusable reply skips that channel and does not fail the preparation, so the
// list may be empty.
std::vector<BusRouteDescriptor> collect_bus_routes(vst::IComponent* component,
                                                   const std::vector<BusDescriptor>& audio_inputs,
                                                   const std::vector<BusDescriptor>& event_inputs) {
    // Bus and channel numbers are passed as signed 32-bit integers. Stopping below 2^31 keeps the
    // largest index at 2147483647, which still fits.
    constexpr std::size_t kIndexLimit = std::size_t{1} << 31;
    std::vector<BusRouteDescriptor> routes;
    auto walk = [&](const std::vector<BusDescriptor>& buses, vst::MediaType media) {
        for (std::size_t bus = 0; bus < buses.size() && bus < kIndexLimit; ++bus) {
            std::size_t channels = std::min(buses[bus].channel_count, kIndexLimit);
            for (std::size_t channel = 0; channel < channels; ++channel) {
                vst::RoutingInfo in{media, static_cast<vst::int32>(bus), static_cast<vst::int32>(channel)};
                vst::RoutingInfo out{};
                // A reply is kept only if it names a known media type and non-negative indices.
                // bus_route relies on this when it converts the numbers to unsigned.
                if (component->getRoutingInfo(&in, &out) != vst::kResultOk ||
                    (out.mediaType != vst::kAudio && out.mediaType != vst::kEvent) || out.busIndex < 0 ||
                    out.channel < 0) {
                    continue;
                }
                routes.push_back({media, static_cast<std::int32_t>(bus), static_cast<std::int32_t>(channel),
                                  out.mediaType, out.busIndex, out.channel});
            }
        }
    };
    walk(audio_inputs, vst::kAudio);
    walk(event_inputs, vst::kEvent);
    return routes;
}

namespace {

// Without a saved state the plug-in keeps its defaults and setState is not called. A state it
// refuses ends the preparation.
base::Result<void, PrepareError> restore_state(vst::IComponent* component, const PrepareConfig& config) {
    if (!config.state) {
        return {};
    }
    auto stream = hostside::memory_stream::MemoryStream::with_contents(*config.state);
    vst::tresult result = component->setState(stream->stream());
    if (result != vst::kResultOk) {
        return base::fail(call_error("set_state", result));
    }
    return {};
}

/// Confirms the plug-in's own arrangements, when it reports every one of them.
base::Result<void, PrepareError> confirm_arrangements(vst::IAudioProcessor* processor, std::size_t inputs,
                                                      std::size_t outputs) {
    const auto in_arrangements = arrangements_of(processor, vst::kInput, inputs);
    const auto out_arrangements = arrangements_of(processor, vst::kOutput, outputs);
    auto all_present = [](const auto& list) {
        return std::all_of(list.begin(), list.end(), [](const auto& a) { return a.has_value(); });
    };
    // The call takes the arrangements of all buses together, so one missing entry leaves nothing
    // complete to send. The plug-in then simply keeps what it has, which is no error.
    if (!all_present(in_arrangements) || !all_present(out_arrangements)) {
        return {};
    }
    std::vector<vst::SpeakerArrangement> ins;
    std::vector<vst::SpeakerArrangement> outs;
    ins.reserve(in_arrangements.size());
    for (const auto& a : in_arrangements) {
        ins.push_back(*a);
    }
    outs.reserve(out_arrangements.size());
    for (const auto& a : out_arrangements) {
        outs.push_back(*a);
    }
    // An empty direction is passed as null with a count of 0.
    vst::tresult result =
        processor->setBusArrangements(ins.empty() ? nullptr : ins.data(), static_cast<vst::int32>(ins.size()),
                                      outs.empty() ? nullptr : outs.data(), static_cast<vst::int32>(outs.size()));
    // kResultFalse means the plug-in declined the proposal and kNotImplemented that it does not
    // negotiate. Both are acceptable, because describe_buses reads the buses again afterwards and
    // uses whatever the plug-in settled on.
    if (result != vst::kResultOk && result != vst::kResultFalse && result != vst::kNotImplemented) {
        return base::fail(call_error("set_bus_arrangements", result));
    }
    return {};
}

// What describe_buses found out, handed on to activate_buses. Audio activation goes by the size of
// the lists, since a plug-in may report more outputs than it has; event activation goes by the
// reported counts, which fetch_bus_infos has confirmed index by index.
struct PluginBuses {
    std::vector<BusDescriptor> audio_inputs;
    std::vector<BusDescriptor> audio_outputs;
    std::vector<BusDescriptor> event_inputs;
    std::vector<BusDescriptor> event_outputs;
    std::int32_t event_in_count = 0;
    std::int32_t event_out_count = 0;
};

/// The plug-in's buses as they stand once its own arrangements are confirmed, which may change channel counts.
base::Result<PluginBuses, PrepareError> describe_buses(vst::IComponent* component, vst::IAudioProcessor* processor,
                                                       bool require_audio_output) {
    PluginBuses buses;
    std::int32_t audio_in_count = bus_count(component, vst::kAudio, vst::kInput);
    std::int32_t audio_out_count = bus_count(component, vst::kAudio, vst::kOutput);
    buses.event_in_count = bus_count(component, vst::kEvent, vst::kInput);

    // This first pass finds out how many buses really answer. Those numbers size the arrangement
    // call below; the infos themselves are replaced after it.
    auto inputs = TRY(fetch_bus_infos(component, vst::kAudio, vst::kInput, audio_in_count));
    auto outputs = TRY(fetch_bus_infos(component, vst::kAudio, vst::kOutput, audio_out_count));
    if (require_audio_output && outputs.empty()) {
        return base::fail(PrepareError{PrepareError::Kind::NoAudioOutputBus});
    }
    TRY(confirm_arrangements(processor, inputs.size(), outputs.size()));

    // The arrangement call may have changed channel counts.
    inputs = TRY(fetch_bus_infos(component, vst::kAudio, vst::kInput, static_cast<std::int32_t>(inputs.size())));
    // Asks only for the outputs that answered before. If the plug-in reported 3 but described 1,
    // this pass asks for index 0 alone.
    outputs = TRY(fetch_bus_infos(component, vst::kAudio, vst::kOutput, static_cast<std::int32_t>(outputs.size())));
    // Checked a second time because the repeated query may come back shorter than the first, even
    // empty.
    if (require_audio_output && outputs.empty()) {
        return base::fail(PrepareError{PrepareError::Kind::NoAudioOutputBus});
    }
    buses.event_out_count = bus_count(component, vst::kEvent, vst::kOutput);
    auto event_ins = TRY(fetch_bus_infos(component, vst::kEvent, vst::kInput, buses.event_in_count));
    auto event_outs = TRY(fetch_bus_infos(component, vst::kEvent, vst::kOutput, buses.event_out_count));
    // Read again after the negotiation, so that the descriptors hold the arrangements now in force
    // and not those that were proposed.
    const auto in_arrangements = arrangements_of(processor, vst::kInput, inputs.size());
    const auto out_arrangements = arrangements_of(processor, vst::kOutput, outputs.size());

    buses.audio_inputs = describe(inputs, vst::kInput, in_arrangements);
    buses.audio_outputs = describe(outputs, vst::kOutput, out_arrangements);
    buses.event_inputs = describe_events(event_ins, vst::kInput);
    buses.event_outputs = describe_events(event_outs, vst::kOutput);
    return buses;
}

/// Activates every audio bus and every event input, and the event outputs when the caller reads them.
base::Result<void, PrepareError> activate_buses(vst::IComponent* component, PluginBuses& buses, bool event_aware) {
    // Stops at the first refusal and returns it. Buses switched on before that are not switched
    // off here; the caller's failure path terminates the plug-in.
    auto activate = [&](vst::MediaType media, vst::BusDirection direction, std::size_t count) -> vst::tresult {
        for (std::size_t i = 0; i < count; ++i) {
            vst::tresult result = component->activateBus(media, direction, static_cast<vst::int32>(i), true);
            if (result != vst::kResultOk) {
                return result;
            }
        }
        return vst::kResultOk;
    };
    // The four groups run in this order, audio before events. Without event_aware the event output
    // count is 0, so those buses are not touched.
    for (auto [media, direction, count] :
         {std::tuple{vst::kAudio, vst::kInput, buses.audio_inputs.size()},
          std::tuple{vst::kAudio, vst::kOutput, buses.audio_outputs.size()},
          std::tuple{vst::kEvent, vst::kInput, static_cast<std::size_t>(buses.event_in_count)},
          std::tuple{vst::kEvent, vst::kOutput, event_aware ? static_cast<std::size_t>(buses.event_out_count) : 0}}) {
        if (vst::tresult result = activate(media, direction, count); result != vst::kResultOk) {
            return base::fail(call_error("activate_bus", result));
        }
    }
    // The descriptors are marked only after all activation calls have succeeded, so a failure
    // cannot leave a list that claims more than was done.
    for (auto* list : {&buses.audio_inputs, &buses.audio_outputs}) {
        for (auto& d : *list) {
            d.active = true;
        }
    }
    // Event descriptors are marked only in an event-aware preparation. After a plain prepare()
    // they read as inactive, although the component's event inputs were switched on above.
    if (event_aware) {
        for (auto* list : {&buses.event_inputs, &buses.event_outputs}) {
            for (auto& d : *list) {
                d.active = true;
            }
        }
    }
    return {};
}

/// Activates the component and, when asked, starts processing; the plug-in records each step it took.
base::Result<void, PrepareError> start_plugin(ActivePlugin& plugin, const PrepareConfig& config) {
    if (vst::tresult result = plugin.component.get()->setActive(true); result != vst::kResultOk) {
        return base::fail(call_error("set_active", result));
    }
    // Set only after the call succeeded, as the destructor deactivates whatever is marked active.
    // The processing flag below follows the same rule.
    plugin.active = true;
    if (config.start_processing) {
        vst::tresult result = plugin.processor.get()->setProcessing(true);
        if (!processing_accepted(result)) {
            return base::fail(call_error("set_processing", result));
        }
        plugin.processing = true;
    }
    return {};
}

}  // namespace

// Runs the fallible steps first and builds the Prepared only when they have all passed. The
// plug-in stays in the caller's object until it is moved into the owner near the end, and the raw
// pointers below merely borrow from it.
template <class T>
base::Result<Prepared<T>, PrepareError> prepare_typed(ActivePlugin&& plugin, const PrepareConfig& config,
                                                      bool require_audio_output, bool event_aware) {
    // On every failure `plugin` is dropped on the way out: stopped, deactivated, terminated and released.
    vst::IComponent* component = plugin.component.get();
    vst::IAudioProcessor* processor = plugin.processor.get();
    // The state goes in before the buses are read, so that the descriptors, the storage and the
    // setup match the plug-in as it stands with that state.
    TRY(restore_state(component, config));
    constexpr SampleFormat format = kFormatOf<T>;
    if (processor->canProcessSampleSize(format == SampleFormat::F32 ? vst::kSample32 : vst::kSample64) !=
        vst::kResultOk) {
        return base::fail(PrepareError{PrepareError::Kind::UnsupportedSampleFormat, {}, format});
    }
    PluginBuses buses = TRY(describe_buses(component, processor, require_audio_output));
    auto routes = collect_bus_routes(component, buses.audio_inputs, buses.event_inputs);

    // A configured maximum of 0 becomes 1. The storage then holds at least one frame, and
    // process_block's range of 1 to max_block_frames_ is not empty.
    std::size_t max_block = std::max<std::size_t>(1, config.max_block_frames);
    vst::ProcessSetup setup{static_cast<vst::int32>(config.process_mode),
                            format == SampleFormat::F32 ? vst::kSample32 : vst::kSample64,
                            static_cast<vst::int32>(static_cast<std::uint32_t>(max_block)), config.sample_rate};
    // Must come before start_plugin: VST3 expects the processing setup while the component is
    // still inactive.
    if (vst::tresult result = processor->setupProcessing(&setup); result != vst::kResultOk) {
        return base::fail(call_error("setup_processing", result));
    }
    TRY(activate_buses(component, buses, event_aware));
    TRY(start_plugin(plugin, config));

    // No step from here on returns an error, so a half-built Prepared is not handed to the caller.
    Prepared<T> prepared(hostside::param_changes::ParameterChanges::lazy_pooled(),
                         hostside::param_changes::ParameterChanges::lazy_pooled());
    for (const auto& d : buses.audio_inputs) {
        prepared.input_storage_.emplace_back(d.channel_count, max_block);
    }
    for (const auto& d : buses.audio_outputs) {
        prepared.output_storage_.emplace_back(d.channel_count, max_block);
    }
    // The views are taken in a second pass, once the storage vectors have stopped growing, because
    // they hold pointers into the buses' own pointer tables.
    for (auto& s : prepared.input_storage_) {
        prepared.input_buffers_.push_back(s.as_audio_bus_buffers());
    }
    for (auto& s : prepared.output_storage_) {
        prepared.output_buffers_.push_back(s.as_audio_bus_buffers());
    }
    // A compact copy of channel counts and active flags that process_block validates its input
    // against. It has to be taken before the descriptors are moved away below.
    for (const auto& d : buses.audio_inputs) {
        prepared.input_shapes_.push_back({d.channel_count, d.active});
    }
    prepared.audio_inputs_ = std::move(buses.audio_inputs);
    prepared.audio_outputs_ = std::move(buses.audio_outputs);
    prepared.event_inputs_ = std::move(buses.event_inputs);
    prepared.event_outputs_ = std::move(buses.event_outputs);
    prepared.routes_ = std::move(routes);
    // From here the Prepared owns the plug-in, and the caller's emptied object makes no shutdown
    // calls.
    prepared.owner_.emplace(PreparedOwner{{}, std::move(plugin)});
    prepared.max_block_frames_ = max_block;
    prepared.sample_rate_ = config.sample_rate;
    prepared.process_mode_ = config.process_mode;
    return prepared;
}

// Turns the sample format chosen at run time into a template argument. Index 0 of the variant is
// float and index 1 is double, so the order of its alternatives must agree with these two
// branches.
base::Result<PreparedProcessor, PrepareError> prepare_inner(ActivePlugin plugin, const PrepareConfig& config,
                                                            bool require_audio_output, bool event_aware) {
    base::invariant(require_audio_output || event_aware, "a preparation asks for audio, events or both");
    if (config.sample_format == SampleFormat::F32) {
        auto prepared = TRY(prepare_typed<float>(std::move(plugin), config, require_audio_output, event_aware));
        return PreparedProcessor(std::in_place_index<0>, std::move(prepared));
    }
    auto prepared = TRY(prepare_typed<double>(std::move(plugin), config, require_audio_output, event_aware));
    return PreparedProcessor(std::in_place_index<1>, std::move(prepared));
}

// Audio only: fails without an audio output bus, and event outputs stay off.
base::Result<PreparedProcessor, PrepareError> prepare(ActivePlugin plugin, const PrepareConfig& config) {
    return prepare_inner(std::move(plugin), config, true, false);
}

// Accepts a plug-in without any audio output, for example one that only produces events, and
// switches its event outputs on.
base::Result<PreparedProcessor, PrepareError> prepare_event_aware(ActivePlugin plugin, const PrepareConfig& config) {
    return prepare_inner(std::move(plugin), config, false, true);
}

// Needs an audio output bus and switches the event outputs on as well.
base::Result<PreparedProcessor, PrepareError> prepare_audio_event_aware(ActivePlugin plugin,
                                                                        const PrepareConfig& config) {
    return prepare_inner(std::move(plugin), config, true, true);
}

template <class S>
PreparedOwner& Prepared<S>::owner() {
    base::invariant(owner_.has_value(), kOwnerRule);
    return *owner_;
}

template <class S>
const PreparedOwner& Prepared<S>::owner() const {
    base::invariant(owner_.has_value(), kOwnerRule);
    return *owner_;
}

// Zeroes only the first `frames` samples of each channel; what lies behind them may be left from a
// longer block. The frame count must not exceed the prepared maximum, which process_block checks
// beforehand. The views are rebuilt too, so changes the plug-in made to them do not carry over.
template <class S>
void Prepared<S>::silence(std::vector<BusStorage<S>>& storage, std::vector<vst::AudioBusBuffers>& buffers,
                          std::size_t frames) {
    for (std::size_t b = 0; b < storage.size(); ++b) {
        BusStorage<S>& bus = storage[b];
        for (std::size_t c = 0; c < bus.channel_count(); ++c) {
            std::fill_n(bus.channel(c).begin(), frames, S{0});
        }
        bus.refresh_pointers();
        buffers[b] = bus.as_audio_bus_buffers();
        // Marks each channel as silent, so a stereo bus gets 3. For an input bus that receives
        // audio, stage_bus replaces the view and so clears the flags again.
        buffers[b].silenceFlags = silence_mask(bus.channel_count());
    }
}

// Copies one window of the caller's channels into the bus: a start of 256 with 128 frames takes
// samples 256 to 383. Channels the caller did not supply keep the zeros that silence() wrote, so
// that call must come first.
template <class S>
void Prepared<S>::stage_bus(std::size_t bus, std::span<const std::span<const S>> channels, std::size_t window_start,
                            std::size_t frames) {
    BusStorage<S>& storage = input_storage_[bus];
    for (std::size_t c = 0; c < channels.size() && c < storage.channel_count(); ++c) {
        base::invariant(window_start + frames <= channels[c].size(), "a validated input window lies in its channel");
        std::copy_n(channels[c].begin() + static_cast<std::ptrdiff_t>(window_start), frames,
                    storage.channel(c).begin());
    }
    storage.refresh_pointers();
    // The fresh view has silence flags of 0. With the old flags in place the plug-in could skip
    // audio that was just copied in.
    input_buffers_[bus] = storage.as_audio_bus_buffers();
}

// Spreads either input form over the input buses. It relies on process_block having validated the
// input, as it indexes bus_channels and the channel list directly.
template <class S>
void Prepared<S>::stage_prepared_audio_input(const BlockInput<S>& input, std::size_t window_start,
                                             std::size_t window_end, std::size_t frames) {
    base::invariant(window_end - window_start == frames, "the staged window is one block long");
    if (const auto* flat = std::get_if<FlatInput<S>>(&input)) {
        // The flat form lists the channels of all buses one after another. With bus channel counts
        // of 2 and 1, bus 0 takes the channels from offset 0 and bus 1 the one at offset 2.
        std::size_t running = 0;
        for (std::size_t bus = 0; bus < audio_inputs_.size(); ++bus) {
            std::size_t count = flat->bus_channels[bus];
            if (audio_inputs_[bus].active) {
                stage_bus(bus, flat->channels.subspan(running, count), window_start, frames);
            }
            // Advances for an inactive bus as well; otherwise the buses after it would read the
            // wrong channels.
            running += count;
        }
        return;
    }
    // This form names the bus in each entry, so buses that are left out stay silent.
    for (const auto& entry : std::get<BusesInput<S>>(input).buses) {
        stage_bus(entry.bus, entry.channels, window_start, frames);
    }
}

// Checks everything before it changes anything: an error other than Process means that the plug-in
// was not called and the staged buffers are as they were.
template <class S>
base::Result<void, ProcessBlockError> Prepared<S>::process_block(const PreparedBlock<S>& block) {
    using K = ProcessBlockError::Kind;
    if (suspension_) {
        return base::fail(ProcessBlockError{K::Suspended, 0, 0, {}, suspension_->result, suspension_->call});
    }
    // While a token is out, the realtime side works on the same processor, so blocks must not be
    // run from here.
    if (outstanding_token_) {
        return base::fail(ProcessBlockError{K::RealtimeTokenOutstanding});
    }
    if (block.frames < 1 || block.frames > max_block_frames_) {
        return base::fail(ProcessBlockError{K::FrameCount, block.frames, max_block_frames_});
    }
    // Starts out as success. An empty list of buses skips the shape check, which is how a caller
    // asks for silent input; the window is still checked for it.
    base::Result<void, audio_input::AudioInputError> valid;
    if (const auto* flat = std::get_if<FlatInput<S>>(&block.input)) {
        valid = audio_input::validate_flat<S>(flat->channels, flat->bus_channels, input_shapes_, block.input_total);
    } else if (!std::get<BusesInput<S>>(block.input).buses.empty()) {
        valid = audio_input::validate_buses<S>(std::get<BusesInput<S>>(block.input).buses, input_shapes_,
                                               block.input_total);
    }
    if (valid) {
        valid = audio_input::check_window(block.input_offset, block.frames, block.input_total);
    }
    if (!valid) {
        ProcessBlockError e{K::InvalidAudioInput};
        e.input = valid.error();
        return base::fail(e);
    }

    // Silence has to come before staging, since it would wipe the copied audio if it came after.
    // It also covers the buses and channels for which the caller gave no input.
    silence(input_storage_, input_buffers_, block.frames);
    stage_prepared_audio_input(block.input, block.input_offset, block.input_offset + block.frames, block.frames);
    silence(output_storage_, output_buffers_, block.frames);

    // Both parameter lists are reused from block to block. Without clearing, the points of the
    // previous block would reach the plug-in again, and its old output changes would look new.
    input_changes_.clear();
    for (const ParamPoint& point : block.param_points) {
        vst::ParamID id = point.id;
        // The queue comes back null if the list cannot take the parameter. That point is then
        // dropped and the block still runs.
        vst::IParamValueQueue* queue = input_changes_.changes()->addParameterData(&id, nullptr);
        if (queue != nullptr) {
            queue->addPoint(point.sample_offset, point.value, nullptr);
        }
    }
    output_changes_.clear();

    vst::ProcessData data{};
    data.processMode = static_cast<vst::int32>(process_mode_);
    data.symbolicSampleSize = kFormatOf<S> == SampleFormat::F32 ? vst::kSample32 : vst::kSample64;
    data.numSamples = static_cast<vst::int32>(block.frames);
    data.numInputs = static_cast<vst::int32>(input_buffers_.size());
    data.numOutputs = static_cast<vst::int32>(output_buffers_.size());
    data.inputs = input_buffers_.empty() ? nullptr : input_buffers_.data();
    data.outputs = output_buffers_.empty() ? nullptr : output_buffers_.data();
    data.inputParameterChanges = input_changes_.changes();
    data.outputParameterChanges = output_changes_.changes();
    data.inputEvents = block.input_events;
    data.outputEvents = block.output_events;
    data.processContext = block.process_context;
    vst::tresult result = owner().plugin.processor->process(&data);
    // Only kResultOk counts as success here. A failure does not suspend the preparation, so the
    // next block may be tried.
    if (result != vst::kResultOk) {
        ProcessBlockError e{K::Process};
        e.result = result;
        return base::fail(e);
    }
    return {};
}

// Returns nothing on success, which includes a plug-in that is already stopped, so a second call
// is harmless. Each flag is cleared before its call; after a failure the destructor does not
// repeat that step.
template <class S>
std::optional<CallFailure> Prepared<S>::deactivate() {
    if (outstanding_token_) {
        // No plug-in call was made in this case. The name in the failure identifies the
        // outstanding token as the reason.
        return CallFailure{"realtime_token_outstanding", 1};
    }
    ActivePlugin& plugin = owner().plugin;
    if (plugin.processing) {
        plugin.processing = false;
        vst::tresult result = plugin.processor->setProcessing(false);
        if (!processing_accepted(result)) {
            // Deactivates even though the stop was refused, but reports the first failure; the
            // result of this second call is dropped.
            if (plugin.active) {
                plugin.active = false;
                plugin.component->setActive(false);
            }
            return CallFailure{"set_processing", result};
        }
    }
    if (plugin.active) {
        plugin.active = false;
        vst::tresult result = plugin.component->setActive(false);
        if (result != vst::kResultOk) {
            return CallFailure{"set_active", result};
        }
    }
    return std::nullopt;
}

// Switches the component off and on again, and resumes processing only if it was running before. A
// plug-in that was inactive also comes out active. Any refused step suspends the preparation,
// because the plug-in is then in an unknown state between the two.
template <class S>
base::Result<void, ProcessBlockError> Prepared<S>::restart_after_warmup() {
    using K = ProcessBlockError::Kind;
    // Records the failed call and returns the same details. Later calls to process_block,
    // start_realtime or this method repeat them without touching the plug-in.
    auto suspended = [&](const char* call, vst::tresult result) {
        suspension_ = CallFailure{call, result};
        return base::fail(ProcessBlockError{K::Suspended, 0, 0, {}, result, call});
    };
    if (suspension_) {
        return base::fail(ProcessBlockError{K::Suspended, 0, 0, {}, suspension_->result, suspension_->call});
    }
    if (outstanding_token_) {
        return base::fail(ProcessBlockError{K::RealtimeTokenOutstanding});
    }
    ActivePlugin& plugin = owner().plugin;
    bool was_processing = plugin.processing;
    if (was_processing) {
        plugin.processing = false;
        vst::tresult result = plugin.processor->setProcessing(false);
        if (!processing_accepted(result)) {
            if (plugin.active) {
                plugin.active = false;
                plugin.component->setActive(false);
            }
            return suspended("set_processing", result);
        }
    }
    if (plugin.active) {
        plugin.active = false;
        if (vst::tresult result = plugin.component->setActive(false); result != vst::kResultOk) {
            return suspended("set_active", result);
        }
    }
    if (vst::tresult result = plugin.component.get()->setActive(true); result != vst::kResultOk) {
        return suspended("set_active", result);
    }
    plugin.active = true;
    if (was_processing) {
        vst::tresult result = plugin.processor.get()->setProcessing(true);
        if (!processing_accepted(result)) {
            // The active flag stays set here, so the destructor still deactivates the component.
            return suspended("set_processing", result);
        }
        plugin.processing = true;
    }
    return {};
}

namespace {

/// Numbers the tokens of the process, so that a token finds its way back to the preparation that lent it.
std::atomic<std::uint64_t> next_pair{0};

/// The first zero capacity, by its field name.
const char* zero_capacity(const realtime::RealtimeCapacities& c) {
    // The order of this table decides which name is reported: if pending_capacity and
    // event_capacity are both 0, the answer is pending_capacity.
    const std::pair<const char*, std::uint64_t> fields[] = {
        {"command_capacity", c.command_capacity},
        {"emergency_capacity", c.emergency_capacity},
        {"pending_capacity", c.pending_capacity},
        {"max_commands_per_chunk", c.max_commands_per_chunk},
        {"event_capacity", c.event_capacity},
        {"param_queue_capacity", c.param_queue_capacity},
        {"param_point_capacity", c.param_point_capacity},
    };
    for (const auto& [name, value] : fields) {
        if (value == 0) {
            return name;
        }
    }
    return nullptr;
}

}  // namespace

// Lends the processor to a realtime token. The checks run from the cheapest state tests to the
// topology, and the plug-in is touched only after all of them have passed.
template <class S>
base::Result<RealtimeStart<S>, StartRealtimeError> Prepared<S>::start_realtime(
    const realtime::RealtimeCapacities& capacities) {
    using K = StartRealtimeError::Kind;
    if (suspension_) {
        StartRealtimeError e{K::Suspended};
        e.call = suspension_->call;
        e.result = suspension_->result;
        return base::fail(e);
    }
    if (outstanding_token_) {
        return base::fail(StartRealtimeError{K::TokenOutstanding});
    }
    if (const char* field = zero_capacity(capacities)) {
        StartRealtimeError e{K::ZeroCapacity};
        e.field = field;
        return base::fail(e);
    }
    if (process_mode_ != ProcessMode::Realtime) {
        return base::fail(StartRealtimeError{K::NotRealtimeMode});
    }
    // Built before processing is stopped, so that a bad topology leaves the plug-in running as it
    // was.
    auto topology = routing::AudioBusTopology::create(bus_infos(audio_outputs_));
    if (!topology) {
        StartRealtimeError e{K::Topology};
        e.topology = topology.error();
        return base::fail(e);
    }
    ActivePlugin& plugin = owner().plugin;
    // The token keeps a processing flag of its own, which finish_realtime reads. Stopping here
    // first makes sure that only one side regards the plug-in as processing.
    if (plugin.processing) {
        plugin.processing = false;
        vst::tresult result = plugin.processor->setProcessing(false);
        if (!processing_accepted(result)) {
            // No token has been lent at this point, but the processing flag is already cleared, so
            // another attempt goes ahead without a second stop call.
            StartRealtimeError e{K::StopFailed};
            e.result = result;
            return base::fail(e);
        }
    }
    auto channels_of = [](const std::vector<BusStorage<S>>& buses) {
        std::vector<std::uint64_t> counts;
        counts.reserve(buses.size());
        for (const auto& bus : buses) {
            counts.push_back(bus.channel_count());
        }
        return counts;
    };
    auto active_of = [](const std::vector<BusDescriptor>& buses) {
        std::vector<bool> flags;
        flags.reserve(buses.size());
        for (const auto& bus : buses) {
            flags.push_back(bus.active);
        }
        return flags;
    };
    std::vector<std::uint64_t> event_output_channels;
    event_output_channels.reserve(event_outputs_.size());
    for (const auto& bus : event_outputs_) {
        event_output_channels.push_back(bus.channel_count);
    }
    // Relaxed ordering is enough, because the number only has to be unique and no other data is
    // published through it.
    std::uint64_t pair = next_pair.fetch_add(1, std::memory_order_relaxed);
    // The token gets the processor together with a share of the module handle, which keeps the
    // plug-in's code loaded for as long as the token holds it. Channel counts come from the
    // storage and active flags from the descriptors, in the same bus order.
    auto [token, handle] = realtime::RealtimeToken<S>::assemble(realtime::TokenAssembly{
        plugin.processor,
        plugin.module,
        channels_of(input_storage_),
        active_of(audio_inputs_),
        channels_of(output_storage_),
        active_of(audio_outputs_),
        sample_rate_,
        std::move(*topology),
        event_inputs_.size(),
        std::move(event_output_channels),
        max_block_frames_,
        pair,
        capacities,
    });
    // From now on blocks, deactivation, restarts and further tokens are refused until
    // finish_realtime takes back the token with this number.
    outstanding_token_ = pair;
    return RealtimeStart<S>{std::move(token), std::move(handle)};
}

// Takes the token back and ends the loan. A refused token travels back inside the error, so the
// caller does not lose it; the flag is true when no token was outstanding and false when a
// different one is.
template <class S>
base::Result<void, RefusedToken<S>> Prepared<S>::finish_realtime(realtime::RealtimeToken<S> token) {
    if (!outstanding_token_) {
        return base::fail(RefusedToken<S>{std::move(token), true});
    }
    // If number 7 is on loan and token 5 is handed in, token 5 is returned and 7 stays
    // outstanding.
    if (token.pair() != *outstanding_token_) {
        return base::fail(RefusedToken<S>{std::move(token), false});
    }
    outstanding_token_.reset();
    token.empty_emitted_ring();
    // The token may come back while still processing, so it is stopped here. The plug-in's own
    // flag was cleared in start_realtime and is not set again.
    if (token.processing()) {
        token.set_processing(false);
        vst::tresult result = token.processor()->setProcessing(false);
        if (!processing_accepted(result)) {
            // A refused stop is recorded on the token and not returned: the loan is over either
            // way, and the caller sees success.
            token.latch({realtime::RealtimeFault::Kind::SetProcessingFailed, result});
        }
    }
    return {};
}

template class Prepared<float>;
template class Prepared<double>;

// The index is the position in the list and inactive buses are kept, so it matches the plug-in's
// own bus number.
std::vector<routing::AudioBusInfo> bus_infos(const std::vector<BusDescriptor>& descriptors) {
    std::vector<routing::AudioBusInfo> infos;
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
        const BusDescriptor& d = descriptors[i];
        infos.push_back(
            {d.speaker_arrangement, d.name, i, d.channel_count, d.is_main, d.is_default_active, d.active, d.role});
    }
    return infos;
}

// Event buses are numbered in the same way; arrangement, active state and role are not passed on
// for them.
std::vector<routing::EventBusInfo> event_bus_infos(const std::vector<BusDescriptor>& descriptors) {
    std::vector<routing::EventBusInfo> infos;
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
        const BusDescriptor& d = descriptors[i];
        infos.push_back({d.name, i, d.channel_count, d.is_main, d.is_default_active});
    }
    return infos;
}

// Gives nothing if either media type is neither audio nor event. The conversions to unsigned
// expect non-negative indices, which holds for routes from collect_bus_routes. The source is
// labelled as an input and the target as an output, so bus 0 can appear on both sides without
// confusion.
std::optional<routing::BusRoute> bus_route(const BusRouteDescriptor& d) {
    auto media = [](std::int32_t m) -> std::optional<routing::MediaType> {
        if (m == vst::kAudio) {
            return routing::MediaType::Audio;
        }
        if (m == vst::kEvent) {
            return routing::MediaType::Event;
        }
        return std::nullopt;
    };
    auto source = media(d.source_media_type);
    auto target = media(d.target_media_type);
    if (!source || !target) {
        return std::nullopt;
    }
    return routing::BusRoute{{static_cast<std::uint32_t>(d.source_bus), static_cast<std::uint32_t>(d.source_channel),
                              *source, routing::Direction::Input},
                             {static_cast<std::uint32_t>(d.target_bus), static_cast<std::uint32_t>(d.target_channel),
                              *target, routing::Direction::Output}};
}

}  // namespace kavlo::prepared
