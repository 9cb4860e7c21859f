/*
 * Implements a configurable test plug-in from a shared Description: Factory creates the objects,
 * Plugin acts as component, controller or both, and Editor shows an X11 window for the controller.
 * Component and controller values are separate copies, both indexed in the order of the
 * description's parameters; parameter changes, state streams and clicks update one or the other.
 * setupProcessing has to size the buffers before process can run, which takes parameter changes,
 * then notes, then renders the spans between notes in double precision. References taken on the
 * host, handler and peer are given back in terminate, or in the destructor if that was not called.
 */
#include "kit/plugin.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

#include "kit/switches.h"

namespace test_plugins {
namespace {

// Heads the stream that component_getState writes. component_setState and setComponentState both
// refuse a stream that starts with anything else.
constexpr char kComponentStateMagic[4] = {'Q', 'T', 'P', 'S'};
// Differs from the component's mark, so a component state handed to controller_setState is
// rejected instead of being misread.
constexpr char kControllerStateMagic[4] = {'Q', 'T', 'P', 'C'};
constexpr uint32 kControllerStateScale = 100;

/// Set once a component state carried kHangingEditorMark.
std::atomic<bool> editor_attach_hangs{false};

// Clears the whole field first and copies at most size - 1 bytes, so the text always ends in a
// zero: with size 4, "abcdef" is stored as "abc". The size must be at least 1, since size - 1 is
// unsigned.
void copy_ascii(std::string_view text, char* out, std::size_t size) {
    std::memset(out, 0, size);
    std::memcpy(out, text.data(), std::min(text.size(), size - 1));
}

// Beyond mono and stereo it sets one low bit per channel: for 6 channels, (1 << 6) - 1 is 0x3F.
// channels_of turns that back into 6 by counting bits.
vst::SpeakerArrangement arrangement_of(int32 channels) {
    if (channels == 1) {
        return vst::kMono;
    }
    if (channels == 2) {
        return vst::kStereo;
    }
    // Shifting a 64-bit value by 64 is undefined, so that case is answered with all bits set.
    return channels >= 64 ? ~vst::SpeakerArrangement{0} : ((vst::SpeakerArrangement{1} << channels) - 1);
}

int32 channels_of(vst::SpeakerArrangement arrangement) {
    return arrangement == vst::kMono ? 1 : __builtin_popcountll(arrangement);
}

/// Writes the parameter values as the component state.
bool write_values(vst::IBStream* stream, const std::vector<ParamSpec>& specs, const std::vector<double>& values) {
    // The layout is a 4-byte mark, a 4-byte count, then a 4-byte id and an 8-byte double per
    // parameter, in the machine's own byte order. Two parameters take 4 + 4 + 2 * 12 = 32 bytes.
    uint32 count = static_cast<uint32>(specs.size());
    if (!write_exact(stream, kComponentStateMagic, 4) || !write_exact(stream, &count, 4)) {
        return false;
    }
    // The two vectors are parallel: values must hold an entry for every spec, in the same order.
    for (std::size_t i = 0; i < specs.size(); ++i) {
        if (!write_exact(stream, &specs[i].id, 4) || !write_exact(stream, &values[i], 8)) {
            return false;
        }
    }
    return true;
}

// Replaces the values all at once or not at all: entries go into a copy that is moved over only
// after the last one was read. Parameters absent from the stream keep their present value, ids
// unknown to the description are skipped, and for a repeated id the last entry wins.
bool read_values(vst::IBStream* stream, const std::vector<ParamSpec>& specs, std::vector<double>& values) {
    char magic[4];
    uint32 count = 0;
    // The limit on count keeps a damaged header from driving an enormous loop; exactly 4096
    // entries are still accepted.
    if (!read_exact(stream, magic, 4) || std::memcmp(magic, kComponentStateMagic, 4) != 0 ||
        !read_exact(stream, &count, 4) || count > 4096) {
        return false;
    }
    std::vector<double> read = values;
    for (uint32 i = 0; i < count; ++i) {
        vst::ParamID id = 0;
        double value = 0;
        if (!read_exact(stream, &id, 4) || !read_exact(stream, &value, 8)) {
            return false;
        }
        // This takes effect at once, even if a later entry is cut short and the call fails. The
        // flag is shared by all editors in this library, and Editor::attached blocks while it is
        // set.
        if (id == kHangingEditorMark && value > 0.5) {
            editor_attach_hangs.store(true);
        }
        for (std::size_t p = 0; p < specs.size(); ++p) {
            if (specs[p].id == id) {
                read[p] = std::clamp(value, 0.0, 1.0);
            }
        }
    }
    values = std::move(read);
    return true;
}

// Produces one value per spec in spec order, which is what lets parameter_index serve both value
// vectors.
std::vector<double> defaults_of(const std::vector<ParamSpec>& specs) {
    std::vector<double> values;
    for (const auto& spec : specs) {
        values.push_back(spec.default_value);
    }
    return values;
}

// Gives the number of scratch channels when the buses are laid end to end, the same numbering that
// render walks with its flat counter.
int32 total_channels(const std::vector<BusSpec>& buses) {
    int32 total = 0;
    for (const auto& bus : buses) {
        total += bus.channels;
    }
    return total;
}

}  // namespace

// A null stream, an error result and a short read all count as failure, so callers need only one
// check. On a short read part of out may already be overwritten.
bool read_exact(vst::IBStream* stream, void* out, int32 bytes) {
    int32 done = 0;
    return stream != nullptr && stream->read(out, bytes, &done) == vst::kResultOk && done == bytes;
}

// The stream's write takes a non-const pointer, hence the cast. A short write is a failure even
// when the stream reports success.
bool write_exact(vst::IBStream* stream, const void* bytes, int32 count) {
    int32 done = 0;
    return stream != nullptr && stream->write(const_cast<void*>(bytes), count, &done) == vst::kResultOk &&
           done == count;
}

// The role decides which interfaces are offered, and therefore what a host can reach. The order of
// the offers matters: the first one is the object's identity, IComponent for a component or
// combined object and IEditController for a separate controller.
Plugin::Plugin(std::shared_ptr<const Description> description, Role role)
    : description_(std::move(description)), role_(role) {
    component_values_ = defaults_of(description_->parameters);
    // Both copies start from the defaults and then go their own ways: process and
    // component_setState change the first, setParamNormalized and setComponentState the second.
    controller_values_ = component_values_;
    // One entry per audio output, so that activateBus can index it once it has checked the bus
    // number.
    for (const auto& bus : description_->audio_outputs) {
        output_active_.push_back(bus.default_active);
    }
    bool component = role_ != Role::Controller;
    bool controller = role_ != Role::Component;
    if (component) {
        offer<vst::IComponent>();
        offer<vst::IAudioProcessor>();
    }
    if (controller) {
        offer<vst::IEditController>();
        // A description without units does not answer IUnitInfo at all, even if it has program
        // lists.
        if (!description_->units.empty()) {
            offer<vst::IUnitInfo>();
        }
        offer<vst::IInfoListener>();
    }
    // A combined object has no separate half to talk to, so only split objects can be connected.
    if (role_ != Role::Both) {
        offer<vst::IConnectionPoint>();
    }
}

// Covers an object released without terminate. terminate sets these pointers to null, so after it
// nothing is released a second time here.
Plugin::~Plugin() {
    if (handler_ != nullptr) {
        vst::unknown(handler_)->release();
    }
    if (peer_ != nullptr) {
        vst::unknown(peer_)->release();
    }
    if (host_ != nullptr) {
        host_->release();
    }
}

// An unknown id gives 0.0, which cannot be told apart from a parameter that really is at zero.
double Plugin::controller_value(vst::ParamID id) const {
    int index = parameter_index(id);
    return index < 0 ? 0.0 : controller_values_[static_cast<std::size_t>(index)];
}

double Plugin::component_value(vst::ParamID id) const {
    int index = parameter_index(id);
    return index < 0 ? 0.0 : component_values_[static_cast<std::size_t>(index)];
}

// Returns a position valid for the description's parameters and for both value vectors, or -1 for
// an unknown id. Callers must test for -1 before the cast to an unsigned index.
int Plugin::parameter_index(vst::ParamID id) const {
    for (std::size_t i = 0; i < description_->parameters.size(); ++i) {
        if (description_->parameters[i].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A second call before terminate is refused before it touches the host reference, so only one is
// ever held.
tresult Plugin::initialize(vst::FUnknown* context) {
    checkpoint(description_->name, "initialize");
    if (initialized_) {
        return vst::kResultFalse;
    }
    if (context != nullptr) {
        context->addRef();
        host_ = context;
    }
    // A separate controller never makes a sound, so code that uses sound_ has to allow for null
    // there and for a description without make_sound.
    if (role_ != Role::Controller && description_->make_sound) {
        sound_ = description_->make_sound();
    }
    initialized_ = true;
    return vst::kResultOk;
}

// Drops the handler, peer and host along with the sound, and clears initialized_ so that
// initialize may run again. Repeating the call finds nulls and changes nothing more. Parameter
// values survive.
tresult Plugin::terminate() {
    if (handler_ != nullptr) {
        vst::unknown(handler_)->release();
        handler_ = nullptr;
    }
    if (peer_ != nullptr) {
        vst::unknown(peer_)->release();
        peer_ = nullptr;
    }
    if (host_ != nullptr) {
        host_->release();
        host_ = nullptr;
    }
    sound_.reset();
    initialized_ = false;
    return vst::kResultOk;
}

// Only a split component names a controller class. For a combined object the answer is
// kNotImplemented, because the controller interface is found on the object itself.
tresult Plugin::getControllerClassId(char* cid) {
    if (cid == nullptr || role_ != Role::Component) {
        return vst::kNotImplemented;
    }
    std::memcpy(cid, description_->controller_id.data(), 16);
    return vst::kResultOk;
}

// Returns a list owned by the description, or null for an unknown media type. A direction other
// than kInput is taken as output, so callers check the list and the index but not the direction.
const std::vector<BusSpec>* Plugin::buses(vst::MediaType type, vst::BusDirection dir) const {
    if (type == vst::kAudio) {
        return dir == vst::kInput ? &description_->audio_inputs : &description_->audio_outputs;
    }
    if (type == vst::kEvent) {
        return dir == vst::kInput ? &description_->event_inputs : &description_->event_outputs;
    }
    return nullptr;
}

int32 Plugin::getBusCount(vst::MediaType type, vst::BusDirection dir) {
    const auto* list = buses(type, dir);
    return list == nullptr ? 0 : static_cast<int32>(list->size());
}

// The null list is tested first, since the index comparison reads its size.
tresult Plugin::getBusInfo(vst::MediaType type, vst::BusDirection dir, int32 index, vst::BusInfo* info) {
    const auto* list = buses(type, dir);
    if (list == nullptr || info == nullptr || index < 0 || index >= static_cast<int32>(list->size())) {
        return vst::kInvalidArgument;
    }
    const BusSpec& bus = (*list)[static_cast<std::size_t>(index)];
    info->mediaType = type;
    info->direction = dir;
    info->channelCount = bus.channels;
    copy_string128(bus.name, info->name);
    info->busType = bus.type;
    info->flags = bus.default_active ? vst::kDefaultActive : 0;
    return vst::kResultOk;
}

// The state is remembered for audio outputs alone; other existing buses are accepted without a
// record.
tresult Plugin::activateBus(vst::MediaType type, vst::BusDirection dir, int32 index, bool state) {
    const auto* list = buses(type, dir);
    if (list == nullptr || index < 0 || index >= static_cast<int32>(list->size())) {
        return vst::kInvalidArgument;
    }
    if (type == vst::kAudio && dir == vst::kOutput) {
        output_active_[static_cast<std::size_t>(index)] = state;
    }
    return vst::kResultOk;
}

// Switching on prepares the sound again at the rate last given to setupProcessing. Switching off
// only clears the flag and leaves the sound as it is.
tresult Plugin::setActive(bool state) {
    checkpoint(description_->name, "activate");
    active_ = state;
    if (state && sound_) {
        sound_->prepare(sample_rate_);
    }
    return vst::kResultOk;
}

// The hooks run before the stream is touched, so a refused call neither reads it nor changes a
// value. A bad stream leaves the values as they were too.
tresult Plugin::component_setState(vst::IBStream* state) {
    checkpoint(description_->name, "set_state");
    if (refuses(description_->name, "set_state")) {
        return vst::kResultFalse;
    }
    return read_values(state, description_->parameters, component_values_) ? vst::kResultOk : vst::kResultFalse;
}

tresult Plugin::component_getState(vst::IBStream* state) {
    checkpoint(description_->name, "get_state");
    if (refuses(description_->name, "get_state")) {
        return vst::kResultFalse;
    }
    return write_values(state, description_->parameters, component_values_) ? vst::kResultOk : vst::kResultFalse;
}

// Accepts nothing but the described layout, and changes nothing either way. With no described
// inputs n_ins must be 0, and ins is then never read.
tresult Plugin::setBusArrangements(vst::SpeakerArrangement* ins, int32 n_ins, vst::SpeakerArrangement* outs,
                                   int32 n_outs) {
    if (n_ins != static_cast<int32>(description_->audio_inputs.size()) ||
        n_outs != static_cast<int32>(description_->audio_outputs.size())) {
        return vst::kResultFalse;
    }
    for (int32 i = 0; i < n_ins; ++i) {
        // Only the number of channels is compared: any arrangement with two speaker bits satisfies
        // a stereo bus.
        if (channels_of(ins[i]) != description_->audio_inputs[static_cast<std::size_t>(i)].channels) {
            return vst::kResultFalse;
        }
    }
    for (int32 i = 0; i < n_outs; ++i) {
        if (channels_of(outs[i]) != description_->audio_outputs[static_cast<std::size_t>(i)].channels) {
            return vst::kResultFalse;
        }
    }
    return vst::kResultOk;
}

tresult Plugin::getBusArrangement(vst::BusDirection dir, int32 index, vst::SpeakerArrangement* arrangement) {
    const auto* list = buses(vst::kAudio, dir);
    if (list == nullptr || arrangement == nullptr || index < 0 || index >= static_cast<int32>(list->size())) {
        return vst::kInvalidArgument;
    }
    *arrangement = arrangement_of((*list)[static_cast<std::size_t>(index)].channels);
    return vst::kResultOk;
}

// Both sample formats are accepted because render is instantiated for each and works in double in
// between.
tresult Plugin::canProcessSampleSize(int32 size) {
    return size == vst::kSample32 || size == vst::kSample64 ? vst::kResultOk : vst::kResultFalse;
}

// Must come before process, which relies on the buffers and the block limit set here. All
// allocation for processing is gathered in this call, so it does not belong on the audio thread.
tresult Plugin::setupProcessing(vst::ProcessSetup* setup) {
    // Written as !(rate > 0) so that a NaN rate is rejected too; rate <= 0 would let it pass.
    if (setup == nullptr || setup->maxSamplesPerBlock < 1 || !(setup->sampleRate > 0)) {
        return vst::kInvalidArgument;
    }
    sample_rate_ = setup->sampleRate;
    max_block_ = setup->maxSamplesPerBlock;
    auto frames = static_cast<std::size_t>(max_block_);
    // One buffer per channel, numbered across buses: a stereo bus followed by a mono bus gives
    // buffers 0 and 1, then 2. Each holds the longest permitted block.
    input_scratch_.assign(static_cast<std::size_t>(total_channels(description_->audio_inputs)),
                          std::vector<double>(frames));
    output_scratch_.assign(static_cast<std::size_t>(total_channels(description_->audio_outputs)),
                           std::vector<double>(frames));
    // This capacity is also the limit on notes per block, because take_events drops notes rather
    // than let the vector grow.
    notes_.reserve(1024);
    // The pointer lists are refilled for every span in render; with this room reserved, push_back
    // there does not allocate.
    input_pointers_.reserve(input_scratch_.size());
    output_pointers_.reserve(output_scratch_.size());
    if (sound_) {
        sound_->prepare(sample_rate_);
    }
    return vst::kResultOk;
}

tresult Plugin::setProcessing(bool state) {
    processing_ = state;
    return vst::kResultOk;
}

// Takes only the last point of each queue, so a value holds for the whole block: points of 0.2 at
// sample 0 and 0.8 at sample 63 give 0.8 from the first sample on. Queues for unknown parameters
// and empty queues are passed over.
void Plugin::take_parameter_changes(vst::IParameterChanges* changes) {
    if (changes == nullptr) {
        return;
    }
    int32 count = changes->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        vst::IParamValueQueue* queue = changes->getParameterData(i);
        if (queue == nullptr) {
            continue;
        }
        int32 points = queue->getPointCount();
        int32 offset = 0;
        double value = 0;
        int index = parameter_index(queue->getParameterId());
        if (points > 0 && index >= 0 && queue->getPoint(points - 1, &offset, &value) == vst::kResultOk) {
            component_values_[static_cast<std::size_t>(index)] = std::clamp(value, 0.0, 1.0);
        }
    }
}

// Collects note-on and note-off events into notes, sorted by offset as render needs them. Other
// event types are skipped and are not echoed either.
void Plugin::take_events(vst::ProcessData& data, std::vector<NoteEvent>& notes) {
    notes.clear();
    if (data.inputEvents == nullptr) {
        return;
    }
    int32 count = data.inputEvents->getEventCount();
    for (int32 i = 0; i < count; ++i) {
        vst::Event event{};
        if (data.inputEvents->getEvent(i, &event) != vst::kResultOk) {
            continue;
        }
        NoteEvent note;
        // Pulls offsets into the block: with 64 samples, 100 becomes 63 and -5 becomes 0. render
        // uses the offset as a buffer position, so an unclamped one would reach outside the
        // scratch buffers.
        note.offset = std::clamp(event.sampleOffset, 0, std::max(0, data.numSamples - 1));
        if (event.type == vst::kNoteOnEvent) {
            note = {note.offset, event.noteOn.channel, event.noteOn.pitch, event.noteOn.velocity, true};
        } else if (event.type == vst::kNoteOffEvent) {
            note = {note.offset, event.noteOff.channel, event.noteOff.pitch, event.noteOff.velocity, false};
        } else {
            continue;
        }
        // Testing the capacity keeps push_back from allocating during processing. A note dropped
        // here is still echoed below.
        if (notes.size() < notes.capacity()) {
            notes.push_back(note);
        }
        if (description_->echo_notes && data.outputEvents != nullptr) {
            // The echo is a copy of the event as received, with its unclamped offset, and goes out
            // in arrival order. Only the bus is changed, to output bus 0.
            vst::Event echo = event;
            echo.busIndex = 0;
            data.outputEvents->addEvent(&echo);
        }
    }
    // An insertion sort: stable, and unlike std::stable_sort it needs no buffer of its own.
    for (std::size_t i = 1; i < notes.size(); ++i) {
        // The strict comparison stops at equal offsets, so a note-off followed by a note-on at the
        // same sample keeps that order. Offsets 10, 5, 5 become 5, 10, 5 and then 5, 5, 10, with
        // the two fives in arrival order.
        for (std::size_t j = i; j > 0 && notes[j].offset < notes[j - 1].offset; --j) {
            std::swap(notes[j], notes[j - 1]);
        }
    }
}

// Copies the host's inputs into the double buffers, renders them in spans split at the notes, and
// converts the result into the host's outputs. It does no length check of its own: process has
// already made sure that the block fits the scratch buffers.
template <class Sample>
void Plugin::render(vst::ProcessData& data) {
    auto frames = static_cast<std::size_t>(data.numSamples);
    // The choice is made at compile time, since the branch not taken returns a pointer of the
    // wrong type for this Sample.
    auto channels_of_bus = [](const vst::AudioBusBuffers& bus) -> Sample** {
        if constexpr (std::is_same_v<Sample, float>) {
            return bus.channelBuffers32;
        } else {
            return bus.channelBuffers64;
        }
    };
    // Runs on across buses, matching the channel numbering that setupProcessing used.
    std::size_t flat = 0;
    for (std::size_t b = 0; b < description_->audio_inputs.size(); ++b) {
        for (int32 c = 0; c < description_->audio_inputs[b].channels; ++c, ++flat) {
            std::vector<double>& into = input_scratch_[flat];
            // Cleared first, so that a bus, channel list or channel the host leaves out is heard
            // as silence and not as the previous block.
            std::fill(into.begin(), into.begin() + static_cast<std::ptrdiff_t>(frames), 0.0);
            // A negative count would turn into a huge unsigned number; max brings it to 0 first.
            if (b < static_cast<std::size_t>(std::max(0, data.numInputs)) && data.inputs != nullptr) {
                const vst::AudioBusBuffers& bus = data.inputs[b];
                Sample** from = channels_of_bus(bus);
                if (from != nullptr && c < bus.numChannels && from[c] != nullptr) {
                    for (std::size_t n = 0; n < frames; ++n) {
                        into[n] = static_cast<double>(from[c][n]);
                    }
                }
            }
        }
    }
    // Kept across blocks, so that processing allocates nothing.
    std::vector<const double*>& inputs = input_pointers_;
    std::vector<double*>& outputs = output_pointers_;
    // Renders the half-open range from..to by handing the sound pointers that already start at
    // from. Empty ranges return early, which happens for a note at sample 0 or two notes at one
    // offset.
    auto render_span = [&](std::size_t from, std::size_t to) {
        if (to <= from || !sound_) {
            return;
        }
        inputs.clear();
        outputs.clear();
        for (auto& channel : input_scratch_) {
            inputs.push_back(channel.data() + from);
        }
        for (auto& channel : output_scratch_) {
            outputs.push_back(channel.data() + from);
        }
        sound_->render(inputs, outputs, static_cast<int32>(to - from), component_values_);
    };
    // Cleared before any rendering, so without a sound the output is silence.
    for (auto& channel : output_scratch_) {
        std::fill(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(frames), 0.0);
    }
    std::size_t at = 0;
    // Audio up to a note is rendered before the note is applied, which places it at its exact
    // sample. With 64 frames and notes at 0, 16 and 16, the spans are 0 to 0 and 16 to 16, both
    // skipped, then 0 to 16 and finally 16 to 64. This depends on notes_ being sorted.
    for (const NoteEvent& note : notes_) {
        auto offset = static_cast<std::size_t>(note.offset);
        render_span(at, offset);
        at = std::max(at, offset);
        sound_->note(note);
    }
    render_span(at, frames);
    bool nan = emits_nan(description_->name);
    flat = 0;
    for (std::size_t b = 0; b < description_->audio_outputs.size(); ++b) {
        // flat advances in the loop header, so the continue statements below still count a skipped
        // channel and later buses keep reading their own scratch buffers.
        for (int32 c = 0; c < description_->audio_outputs[b].channels; ++c, ++flat) {
            if (b >= static_cast<std::size_t>(std::max(0, data.numOutputs)) || data.outputs == nullptr) {
                continue;
            }
            vst::AudioBusBuffers& bus = data.outputs[b];
            Sample** to = channels_of_bus(bus);
            if (to == nullptr || c >= bus.numChannels || to[c] == nullptr) {
                continue;
            }
            // When nan is set, each sample is replaced after normal rendering, so the sound's own
            // state advances as usual.
            for (std::size_t n = 0; n < frames; ++n) {
                to[c][n] =
                    nan ? std::numeric_limits<Sample>::quiet_NaN() : static_cast<Sample>(output_scratch_[flat][n]);
            }
        }
        if (b < static_cast<std::size_t>(std::max(0, data.numOutputs)) && data.outputs != nullptr) {
            // No channel is declared silent, even when it holds only zeros, so the host has to
            // look at the samples.
            data.outputs[b].silenceFlags = 0;
        }
    }
}

// The order matters: parameter changes are taken before rendering so that they apply to this
// block, and before the length checks so that they are kept even when no audio follows.
tresult Plugin::process(vst::ProcessData* data) {
    block_checkpoint(description_->name);
    if (data == nullptr) {
        return vst::kInvalidArgument;
    }
    take_parameter_changes(data->inputParameterChanges);
    // A block without samples serves only to deliver parameter changes; its events are not read
    // and it is not counted.
    if (data->numSamples == 0) {
        return vst::kResultOk;
    }
    // The scratch buffers hold max_block_ samples, so a longer block would write past their end.
    if (data->numSamples < 0 || data->numSamples > max_block_) {
        return vst::kInvalidArgument;
    }
    take_events(*data, notes_);
    if (data->symbolicSampleSize == vst::kSample64) {
        render<double>(*data);
    } else {
        render<float>(*data);
    }
    ++blocks_;
    return vst::kResultOk;
}

// Reads the component's own state format into the controller's copy, which is how the two are
// brought into line after loading. Unlike component_setState it asks no hooks.
tresult Plugin::setComponentState(vst::IBStream* state) {
    return read_values(state, description_->parameters, controller_values_) ? vst::kResultOk : vst::kResultFalse;
}

// Checks the mark and that four more bytes follow; no parameter value is taken from the stream.
tresult Plugin::controller_setState(vst::IBStream* state) {
    if (!description_->controller_state) {
        return vst::kNotImplemented;
    }
    char magic[4];
    uint32 scale = 0;
    if (!read_exact(state, magic, 4) || std::memcmp(magic, kControllerStateMagic, 4) != 0 ||
        !read_exact(state, &scale, 4)) {
        return vst::kResultFalse;
    }
    return vst::kResultOk;
}

tresult Plugin::controller_getState(vst::IBStream* state) {
    if (!description_->controller_state) {
        return vst::kNotImplemented;
    }
    return write_exact(state, kControllerStateMagic, 4) && write_exact(state, &kControllerStateScale, 4)
               ? vst::kResultOk
               : vst::kResultFalse;
}

int32 Plugin::getParameterCount() {
    return static_cast<int32>(description_->parameters.size());
}

tresult Plugin::getParameterInfo(int32 index, vst::ParameterInfo* info) {
    if (info == nullptr || index < 0 || index >= getParameterCount()) {
        return vst::kInvalidArgument;
    }
    const ParamSpec& spec = description_->parameters[static_cast<std::size_t>(index)];
    info->id = spec.id;
    copy_string128(spec.title, info->title);
    // The short title is simply the first 8 bytes of the title.
    copy_string128(spec.title.substr(0, 8), info->shortTitle);
    copy_string128(spec.units, info->units);
    info->stepCount = spec.step_count;
    info->defaultNormalizedValue = spec.default_value;
    info->unitId = spec.unit;
    info->flags = spec.flags;
    return vst::kResultOk;
}

// Parameters flagged as program changes show a program name, and the rest show the number. Nothing
// is stored; the text depends only on the value passed in.
tresult Plugin::getParamStringByValue(vst::ParamID id, vst::ParamValue value, vst::TChar* text) {
    int index = parameter_index(id);
    if (index < 0 || text == nullptr) {
        return vst::kInvalidArgument;
    }
    const ParamSpec& spec = description_->parameters[static_cast<std::size_t>(index)];
    if ((spec.flags & vst::kIsProgramChange) != 0 && spec.step_count > 0) {
        // Maps the normalized value to the nearest step: with step_count 3, a value of 0.67 gives
        // 2.01, so program 2, the third name in the list.
        auto program = static_cast<std::size_t>(std::lround(value * spec.step_count));
        for (const auto& unit : description_->units) {
            if (unit.id != spec.unit) {
                continue;
            }
            for (const auto& list : description_->program_lists) {
                if (list.id == unit.program_list && program < list.programs.size()) {
                    copy_string128(list.programs[program], text);
                    return vst::kResultOk;
                }
            }
        }
    }
    // Also reached when no program list belongs to the parameter's unit or the list is too short.
    // A value of 0.5 reads "0.500".
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    copy_string128(buffer, text);
    return vst::kResultOk;
}

vst::ParamValue Plugin::getParamNormalized(vst::ParamID id) {
    return controller_value(id);
}

// Changes only the controller's copy. The component hears of the value when the host delivers it
// to process or through a state.
tresult Plugin::setParamNormalized(vst::ParamID id, vst::ParamValue value) {
    int index = parameter_index(id);
    if (index < 0) {
        return vst::kInvalidArgument;
    }
    controller_values_[static_cast<std::size_t>(index)] = std::clamp(value, 0.0, 1.0);
    return vst::kResultOk;
}

tresult Plugin::setComponentHandler(vst::IComponentHandler* handler) {
    if (handler != nullptr) {
        // The new handler is referenced before the old one is released, so passing the same
        // handler again cannot drop its last reference in between. Null just clears it.
        vst::unknown(handler)->addRef();
    }
    if (handler_ != nullptr) {
        vst::unknown(handler_)->release();
    }
    handler_ = handler;
    return vst::kResultOk;
}

// The new editor's initial reference passes to the caller, because as() adds none; releasing the
// returned view once destroys the editor. Names other than the editor view give null.
vst::IPlugView* Plugin::createView(vst::FIDString name) {
    if (!description_->editor || name == nullptr || std::string_view(name) != vst::kEditorViewName) {
        return nullptr;
    }
    checkpoint(description_->name, "editor");
    auto* editor = new Editor(this);
    // With a null log, note does nothing, so view calls leave no entries.
    editor->set_log(nullptr, "view");
    return editor->as<vst::IPlugView>();
}

// Holds one peer at a time with a reference of its own; a second connect is refused until
// disconnect or terminate clears it.
tresult Plugin::connect(vst::IConnectionPoint* other) {
    if (other == nullptr) {
        return vst::kInvalidArgument;
    }
    if (peer_ != nullptr) {
        return vst::kResultFalse;
    }
    vst::unknown(other)->addRef();
    peer_ = other;
    return vst::kResultOk;
}

tresult Plugin::disconnect(vst::IConnectionPoint* other) {
    // Compares interface pointers directly, so the caller must pass the same pointer it gave to
    // connect.
    if (peer_ == nullptr || other != peer_) {
        return vst::kInvalidArgument;
    }
    vst::unknown(peer_)->release();
    peer_ = nullptr;
    return vst::kResultOk;
}

int32 Plugin::getUnitCount() {
    return static_cast<int32>(description_->units.size());
}

tresult Plugin::getUnitInfo(int32 index, vst::UnitInfo* info) {
    if (info == nullptr || index < 0 || index >= getUnitCount()) {
        return vst::kInvalidArgument;
    }
    const UnitSpec& unit = description_->units[static_cast<std::size_t>(index)];
    info->id = unit.id;
    info->parentUnitId = unit.parent;
    copy_string128(unit.name, info->name);
    info->programListId = unit.program_list;
    return vst::kResultOk;
}

int32 Plugin::getProgramListCount() {
    return static_cast<int32>(description_->program_lists.size());
}

tresult Plugin::getProgramListInfo(int32 index, vst::ProgramListInfo* info) {
    if (info == nullptr || index < 0 || index >= getProgramListCount()) {
        return vst::kInvalidArgument;
    }
    const ProgramListSpec& list = description_->program_lists[static_cast<std::size_t>(index)];
    info->id = list.id;
    copy_string128(list.name, info->name);
    info->programCount = static_cast<int32>(list.programs.size());
    return vst::kResultOk;
}

// A null name, an unknown list and a program number out of range all end in kInvalidArgument.
tresult Plugin::getProgramName(vst::ProgramListID list_id, int32 program, vst::TChar* name) {
    for (const auto& list : description_->program_lists) {
        if (list.id == list_id && name != nullptr && program >= 0 &&
            program < static_cast<int32>(list.programs.size())) {
            copy_string128(list.programs[static_cast<std::size_t>(program)], name);
            return vst::kResultOk;
        }
    }
    return vst::kInvalidArgument;
}

Factory::Factory(std::shared_ptr<const Description> description) : description_(std::move(description)) {
    offer<vst::IPluginFactory>();
    offer<vst::IPluginFactory2>();
}

tresult Factory::getFactoryInfo(vst::PFactoryInfo* info) {
    if (info == nullptr) {
        return vst::kInvalidArgument;
    }
    copy_ascii(reported_vendor(description_->name, kVendor), info->vendor, sizeof info->vendor);
    copy_ascii("https://quova.invalid/test-plugins", info->url, sizeof info->url);
    copy_ascii("test-plugins@quova.invalid", info->email, sizeof info->email);
    info->flags = 0;
    return vst::kResultOk;
}

// A single-object plug-in lists only the component class. Index 0 is the component and index 1 the
// controller, and getClassInfo relies on that order.
int32 Factory::countClasses() {
    return description_->single_object ? 1 : 2;
}

tresult Factory::getClassInfo(int32 index, vst::PClassInfo* info) {
    if (info == nullptr || index < 0 || index >= countClasses()) {
        return vst::kInvalidArgument;
    }
    bool component = index == 0;
    const vst::Tuid& cid = component ? description_->component_id : description_->controller_id;
    std::memcpy(info->cid, cid.data(), 16);
    info->cardinality = vst::kManyInstances;
    copy_ascii(component ? vst::kAudioModuleClass : vst::kComponentControllerClass, info->category,
               sizeof info->category);
    const std::string name = reported_name(description_->name);
    copy_ascii(component ? name : name + " Controller", info->name, sizeof info->name);
    return vst::kResultOk;
}

// Builds on getClassInfo, so range checks, id and name come from one place.
tresult Factory::getClassInfo2(int32 index, vst::PClassInfo2* info) {
    vst::PClassInfo base{};
    tresult result = getClassInfo(index, &base);
    if (result != vst::kResultOk) {
        return result;
    }
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->cid, base.cid, 16);
    info->cardinality = base.cardinality;
    std::memcpy(info->category, base.category, sizeof info->category);
    std::memcpy(info->name, base.name, sizeof info->name);
    // Only the component class carries sub-categories.
    copy_ascii(index == 0 ? description_->sub_categories : "", info->subCategories, sizeof info->subCategories);
    copy_ascii(reported_vendor(description_->name, kVendor), info->vendor, sizeof info->vendor);
    copy_ascii(description_->version, info->version, sizeof info->version);
    copy_ascii("kit", info->sdkVersion, sizeof info->sdkVersion);
    return vst::kResultOk;
}

// Returns an object whose single reference belongs to the caller. A combined object is logged as
// "component".
Plugin* Factory::make(Role role) {
    auto* plugin = new Plugin(description_, role);
    plugin->set_log(object_log_, role == Role::Controller ? "controller" : "component");
    return plugin;
}

tresult Factory::createInstance(vst::FIDString cid, vst::FIDString iid, void** obj) {
    if (obj == nullptr) {
        return vst::kInvalidArgument;
    }
    *obj = nullptr;
    Role role;
    if (description_->component_id.matches(cid)) {
        // The component id yields a combined object or a bare component, depending on the
        // description. The controller id is recognised only in the split form, in line with
        // countClasses.
        role = description_->single_object ? Role::Both : Role::Component;
    } else if (!description_->single_object && description_->controller_id.matches(cid)) {
        role = Role::Controller;
    } else {
        return vst::kNoInterface;
    }
    // The count goes from 1 to 2 when the query succeeds, and the release leaves the caller with
    // the one it owns. If the query fails, the same release takes the count to 0 and deletes the
    // plug-in.
    Plugin* plugin = make(role);
    tresult result = plugin->queryInterface(iid, obj);
    plugin->release();
    return result;
}

Editor::Editor(Plugin* controller) : controller_(controller) {
    // The editor calls into the controller when it is clicked and painted, so it keeps the
    // controller alive until its own destructor.
    controller_->addRef();
    offer<vst::IPlugView>();
    offer<vst::linux_ui::IEventHandler>();
    offer<vst::linux_ui::ITimerHandler>();
}

Editor::~Editor() {
    // Covers a view released while still attached: the run loop holds pointers to this object, and
    // they must be unregistered before it goes away.
    removed();
    if (frame_ != nullptr) {
        vst::unknown(frame_)->release();
    }
    controller_->release();
}

tresult Editor::isPlatformTypeSupported(vst::FIDString type) {
    return type != nullptr && std::string_view(type) == vst::kPlatformTypeX11EmbedWindowID ? vst::kResultOk
                                                                                           : vst::kResultFalse;
}

tresult Editor::setFrame(vst::IPlugFrame* frame) {
    if (frame != nullptr) {
        // Referenced before the old frame is released, as in setComponentHandler, so setting the
        // same frame twice keeps it alive.
        vst::unknown(frame)->addRef();
    }
    if (frame_ != nullptr) {
        vst::unknown(frame_)->release();
    }
    frame_ = frame;
    return vst::kResultOk;
}

tresult Editor::getSize(vst::ViewRect* size) {
    if (size == nullptr) {
        return vst::kInvalidArgument;
    }
    if (hides_view_size(controller_->description().name)) {
        return vst::kNotImplemented;
    }
    *size = {0, 0, kWidth, kHeight};
    return vst::kResultOk;
}

tresult Editor::onSize(vst::ViewRect*) {
    return vst::kResultOk;
}

tresult Editor::attached(void* parent, vst::FIDString type) {
    // Blocks the calling thread for good once a state has set the flag, because nothing here
    // clears it. The loop is needed as each sleep ends after an hour.
    while (editor_attach_hangs.load()) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
    // A non-null display_ means the view is already attached; it has to be removed before it can
    // be attached again.
    if (isPlatformTypeSupported(type) != vst::kResultOk || parent == nullptr || display_ != nullptr) {
        return vst::kResultFalse;
    }
    // The editor opens its own X connection, so drain sees only events meant for this window and
    // does not take any from the host's queue.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return vst::kResultFalse;
    }
    display_ = display;
    // For this platform type the parent is an X window id carried in a pointer, not an address to
    // follow.
    auto parent_window = static_cast<Window>(reinterpret_cast<std::uintptr_t>(parent));
    Window window = XCreateSimpleWindow(display, parent_window, 0, 0, kWidth, kHeight, 0, 0, 0);
    window_ = window;
    XSelectInput(display, window, ExposureMask | StructureNotifyMask | ButtonPressMask);
    // Kept as a plain integer and cast back to GC in paint and removed.
    gc_ = reinterpret_cast<unsigned long>(XCreateGC(display, window, 0, nullptr));
    XMapWindow(display, window);
    XFlush(display);
    // The frame must have been set before attaching. Without one, or if it offers no run loop, the
    // window is painted once below and then gets no callbacks.
    if (frame_ != nullptr) {
        vst::ViewRect rect{0, 0, kWidth, kHeight};
        frame_->resizeView(as<vst::IPlugView>(), &rect);
        auto loop = vst::query<vst::linux_ui::IRunLoop>(frame_);
        if (loop.ref) {
            // detach hands the query's reference over to run_loop_, and removed releases it.
            run_loop_ = loop.ref.detach();
            // The connection's file descriptor wakes onFDIsSet when X events arrive; the timer
            // calls onTimer every 16 milliseconds.
            run_loop_->registerEventHandler(as<vst::linux_ui::IEventHandler>(), ConnectionNumber(display));
            run_loop_->registerTimer(as<vst::linux_ui::ITimerHandler>(), 16);
        }
    }
    paint();
    return vst::kResultOk;
}

// The handlers are unregistered before the display closes, so no callback is left pointing at a
// closed connection. The graphics context and window go before the connection they belong to. With
// the pointers cleared, a second call does nothing, which the destructor relies on.
tresult Editor::removed() {
    if (run_loop_ != nullptr) {
        run_loop_->unregisterEventHandler(as<vst::linux_ui::IEventHandler>());
        run_loop_->unregisterTimer(as<vst::linux_ui::ITimerHandler>());
        vst::unknown(run_loop_)->release();
        run_loop_ = nullptr;
    }
    if (display_ != nullptr) {
        auto* display = static_cast<Display*>(display_);
        XFreeGC(display, reinterpret_cast<GC>(gc_));
        XDestroyWindow(display, window_);
        XCloseDisplay(display);
        display_ = nullptr;
        window_ = 0;
    }
    return vst::kResultOk;
}

// Empties the queue before painting, so several Expose events lead to one repaint. Callers must
// check display_ first.
void Editor::drain() {
    auto* display = static_cast<Display*>(display_);
    bool exposed = false;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        exposed = exposed || event.type == Expose;
        if (event.type == ButtonPress) {
            click(event.xbutton.x);
            // A click changes the value shown, so it asks for a repaint as an Expose does.
            exposed = true;
        }
    }
    if (exposed) {
        paint();
    }
}

void Editor::onFDIsSet(int) {
    if (display_ != nullptr) {
        drain();
    }
}

// Paints even without events, which is how a value set through setParamNormalized shows up in the
// window.
void Editor::onTimer() {
    if (display_ != nullptr) {
        drain();
        paint();
    }
}

// The horizontal position sets parameter 0: a click at a quarter of kWidth gives 0.25. The
// controller's copy is updated first, then the host hears the change as one complete gesture, with
// begin and end around the edit. Without a handler only the controller's copy changes.
void Editor::click(int x) {
    const double value = std::clamp(static_cast<double>(x) / kWidth, 0.0, 1.0);
    controller_->setParamNormalized(0, value);
    if (vst::IComponentHandler* handler = controller_->handler()) {
        handler->beginEdit(0);
        handler->performEdit(0, value);
        handler->endEdit(0);
    }
}

void Editor::paint() {
    auto* display = static_cast<Display*>(display_);
    double gain = controller_->controller_value(0);
    // Scales the value to 0 to 255 and puts it in the top byte of an RGB colour: 0.5 gives 127.5,
    // rounded to 128, so the colour is 0x8050A0. A plug-in without parameter 0 paints with red at
    // 0.
    auto red = static_cast<unsigned long>(std::lround(std::clamp(gain, 0.0, 1.0) * 255.0));
    XSetForeground(display, reinterpret_cast<GC>(gc_), (red << 16) | (0x50ul << 8) | 0xA0ul);
    XFillRectangle(display, window_, reinterpret_cast<GC>(gc_), 0, 0, kWidth, kHeight);
    // Xlib buffers requests, so without a flush the new colour might not appear until some later
    // call sends them.
    XFlush(display);
}

}  // namespace test_plugins
