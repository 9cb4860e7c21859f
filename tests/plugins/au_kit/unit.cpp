/*
 * Implements configurable Audio Units for tests, whose behaviour is read from a UnitSpec.
 * Registering a spec yields a component record; instantiate() looks the spec up by that record's
 * address and builds a TestUnit, which the host then drives through the function table.
 * Properties, parameters and MIDI events change the unit's state, and render() turns that state
 * into sound: a unit with inputs scales what it pulls from the host, one without plays a constant
 * level while notes are held. Strings, arrays and dictionaries are made through the shared host
 * table, so set_host() must come before the first use of a unit.
 */
#include "au_kit/unit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

namespace test_audio_units {
namespace {

// One table serves the whole module. Registering components does not touch it, but making preset
// names, answering properties and disposing of a unit's names do.
const QuovaAudioHost* host = nullptr;

// Status codes and property ids of the Audio Unit interfaces, as the unit answers them.
constexpr OSStatus kNoErr = 0;
constexpr OSStatus kParamError = -50;
constexpr OSStatus kInvalidProperty = -10879;
constexpr OSStatus kInvalidParameter = -10878;
constexpr OSStatus kInvalidElement = -10877;
constexpr OSStatus kInvalidScope = -10866;
constexpr OSStatus kInvalidPropertyValue = -10851;
constexpr OSStatus kNoConnection = -10876;

// The in-place and offline ids are accepted when set and have no effect; asking for their value or
// size gives kInvalidProperty.
enum : AudioUnitPropertyID {
    kClassInfo = 0,
    kParameterList = 3,
    kParameterInfo = 4,
    kStreamFormat = 8,
    kElementCount = 11,
    kLatency = 12,
    kMaximumFramesPerSlice = 14,
    kTailTime = 20,
    kBypassEffect = 21,
    kSetRenderCallback = 23,
    kFactoryPresets = 24,
    kContextName = 25,
    kInPlaceProcessing = 29,
    kParameterStringFromValue = 33,
    kPresentPreset = 36,
    kOfflineRender = 37,
    kMidiOutputCallbackInfo = 47,
    kMidiOutputCallback = 48,
};

constexpr std::uint32_t kPreRender = 1u << 2;
constexpr std::uint32_t kPostRender = 1u << 3;
constexpr std::uint32_t kHasCfName = 1u << 27;
constexpr std::uint32_t kCfNameRelease = 1u << 4;
// The level at a gain of 1. A held note gives this constant value rather than a wave, so a test
// can predict samples exactly: with a gain of 0.5 they are 0.125.
constexpr float kToneLevel = 0.25F;

// A MIDI message waiting for the next render; offset counts frames from the start of that block.
struct PendingMidi {
    std::uint32_t offset, status, data1, data2;
};

// One instance. The host holds a pointer to base, which self_of() turns back into the whole
// object, so base must stay the first member.
struct TestUnit {
    QuovaAudioUnit base;
    // Shared with the registry and read-only, so several instances can use one spec.
    std::shared_ptr<const UnitSpec> spec;
    // render() refuses a larger block until the host raises this through kMaximumFramesPerSlice.
    std::uint32_t max_frames = 1156;
    std::vector<AudioStreamBasicDescription> in_formats;
    std::vector<AudioStreamBasicDescription> out_formats;
    std::vector<AURenderCallbackStruct> input_callbacks;
    std::vector<std::pair<AudioUnitRenderNotify, void*>> notifies;
    // Holds only the values that were set; value_of() falls back to the parameter's default for
    // the rest.
    std::map<std::tuple<AudioUnitScope, AudioUnitElement, AudioUnitParameterID>, float> values;
    std::vector<CFStringRef> preset_names;  // kept for the factory-preset records
    std::int32_t preset_number = 0;
    std::string preset_name = "Soft";
    std::string context_name;
    bool initialized = false;
    bool bypassed = false;
    AUMIDIOutputCallbackStruct midi_out{};
    // Kept sorted by offset, which lets render() walk it once from the front.
    std::vector<PendingMidi> pending;
    // Counts notes without remembering which keys they are; the tone sounds while it is above
    // zero.
    int held = 0;
    // Made once, so that rendering allocates nothing.
    std::vector<std::uint8_t> input_list = std::vector<std::uint8_t>(8 + 256 * sizeof(AudioBuffer));
    // Four bytes for the packet count, then room for 8192 packets of 16 bytes.
    std::vector<std::uint8_t> packets = std::vector<std::uint8_t>(4 + 8192 * 16);
};

// The map is allocated once and not destroyed, so the specs, and the name pointers that records
// take from them, stay valid while the process exits. Hold specs_mutex() while using it.
std::map<const QuovaAudioComponentInfo*, std::shared_ptr<const UnitSpec>>& specs() {
    static auto* map = new std::map<const QuovaAudioComponentInfo*, std::shared_ptr<const UnitSpec>>();
    return *map;
}

std::mutex& specs_mutex() {
    static std::mutex m;
    return m;
}

TestUnit* self_of(QuovaAudioUnit* unit) {
    return reinterpret_cast<TestUnit*>(unit);
}

CFStringRef make_string(const std::string& text) {
    return host->stringCreate(text.data(), text.size());
}

// The element is not part of the lookup, so a caller that takes one has to compare it with the
// parameter's element count.
const ParameterSpec* parameter(const TestUnit& u, AudioUnitScope scope, AudioUnitParameterID id) {
    for (const auto& p : u.spec->parameters) {
        if (p.scope == scope && p.id == id) {
            return &p;
        }
    }
    return nullptr;
}

float value_of(const TestUnit& u, AudioUnitScope scope, AudioUnitElement element, AudioUnitParameterID id) {
    auto found = u.values.find({scope, element, id});
    if (found != u.values.end()) {
        return found->second;
    }
    const ParameterSpec* p = parameter(u, scope, id);
    return p != nullptr ? p->default_value : 0.0F;
}

float gain(const TestUnit& u) {
    return value_of(u, 0, 0, kGainParameter);
}

// Scopes 0, 1 and 2 are global, input and output. Another scope exists only through its
// parameters: the first one found there gives the count, and without one the answer is 0.
std::uint32_t elements_of(const TestUnit& u, AudioUnitScope scope) {
    switch (scope) {
        case 0:
            return 1;
        case 1:
            return static_cast<std::uint32_t>(u.spec->input_channels.size());
        case 2:
            return static_cast<std::uint32_t>(u.spec->output_channels.size());
        default:
            for (const auto& p : u.spec->parameters) {
                if (p.scope == scope) {
                    return p.elements;
                }
            }
            return 0;
    }
}

// Copies a property value out. A buffer that is too small leaves both data and size untouched; a
// larger one is accepted, and size then tells how much was written.
template <class T>
OSStatus put(void* data, std::uint32_t* size, const T& value) {
    if (*size < sizeof(T)) {
        return kParamError;
    }
    std::memcpy(data, &value, sizeof(T));
    *size = sizeof(T);
    return kNoErr;
}

// Copies a property value in. The size must match exactly, and on failure value keeps what it had,
// so callers can pass a field of the unit directly.
template <class T>
bool take(const void* data, std::uint32_t size, T& value) {
    if (data == nullptr || size != sizeof(T)) {
        return false;
    }
    std::memcpy(&value, data, sizeof(T));
    return true;
}

// Builds the state that set_class_info() reads back. The gain travels under "data" as the four raw
// bytes of a float. The dictionary is returned without a release, so the reference passes to the
// caller.
CFDictionaryRef class_info(const TestUnit& u) {
    CFDictionaryRef d = host->dictionaryCreate();
    auto set_number = [&](const char* key, std::int64_t v) {
        CFNumberRef n = host->numberCreateInteger(v);
        host->dictionarySet(d, key, n);
        // The local reference is given up once the dictionary has the number; without this each
        // saved state would leak its numbers.
        host->release(n);
    };
    set_number("type", u.spec->description.componentType);
    set_number("subtype", u.spec->description.componentSubType);
    set_number("manufacturer", u.spec->description.componentManufacturer);
    set_number("version", u.spec->version);
    set_number("preset-number", u.preset_number);
    // A forced name replaces the current one in the saved state only; the unit itself keeps
    // preset_name.
    CFStringRef name = make_string(u.spec->forced_preset_name.empty() ? u.preset_name : u.spec->forced_preset_name);
    host->dictionarySet(d, "name", name);
    host->release(name);
    float g = gain(u);
    CFDataRef data = host->dataCreate(reinterpret_cast<const std::uint8_t*>(&g), sizeof g);
    host->dictionarySet(d, "data", data);
    host->release(data);
    return d;
}

// Checks the container and the gain bytes before changing anything, so a refused state leaves the
// unit as it was. The preset number and name are optional: when missing, the old ones stay. The
// type, subtype, manufacturer and version are not compared.
OSStatus set_class_info(TestUnit& u, CFDictionaryRef d) {
    if (u.spec->refuse_class_info || host->typeOf(d) != kQuovaCfDictionary) {
        return kInvalidPropertyValue;
    }
    std::size_t length = 0;
    const std::uint8_t* bytes = host->dataBytes(host->dictionaryGet(d, "data"), &length);
    if (bytes == nullptr || length != sizeof(float)) {
        return kInvalidPropertyValue;
    }
    float g = 0;
    std::memcpy(&g, bytes, sizeof g);
    u.values[{0, 0, kGainParameter}] = g;
    std::int64_t number = 0;
    double real = 0;
    // Only a result of 1 is taken, and then the integer is used; another result leaves the preset
    // number alone.
    if (host->numberValue(host->dictionaryGet(d, "preset-number"), &number, &real) == 1) {
        u.preset_number = static_cast<std::int32_t>(number);
    }
    std::size_t name_length = 0;
    if (const char* name = host->stringBytes(host->dictionaryGet(d, "name"), &name_length)) {
        u.preset_name.assign(name, name_length);
    }
    return kNoErr;
}

// Tells size and writability without making objects. The size of 8 for object properties is that
// of one pointer, not of the object behind it.
OSStatus get_property_info(QuovaAudioUnit* unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                           std::uint32_t* size, Boolean32* writable) {
    TestUnit& u = *self_of(unit);
    *writable = 0;
    switch (id) {
        case kClassInfo:
            *size = 8;
            *writable = 1;
            return kNoErr;
        case kParameterList: {
            std::uint32_t count = 0;
            for (const auto& p : u.spec->parameters) {
                count += p.scope == scope ? 1 : 0;
            }
            // The global scope may have an empty list, answered with size 0; another scope without
            // parameters is reported as invalid.
            if (count == 0 && scope != 0) {
                return kInvalidScope;
            }
            *size = count * 4;
            return kNoErr;
        }
        case kParameterInfo:
            // For this property the element argument carries the parameter's id, not an element
            // number.
            if (parameter(u, scope, element) == nullptr) {
                return kInvalidParameter;
            }
            *size = sizeof(AudioUnitParameterInfo);
            return kNoErr;
        case kStreamFormat:
            *size = sizeof(AudioStreamBasicDescription);
            *writable = 1;
            return element < elements_of(u, scope) ? kNoErr : kInvalidElement;
        case kElementCount:
            *size = 4;
            return scope <= 2 || elements_of(u, scope) > 0 ? kNoErr : kInvalidScope;
        case kLatency:
        case kTailTime:
            *size = 8;
            return kNoErr;
        case kMaximumFramesPerSlice:
            *size = 4;
            *writable = 1;
            return kNoErr;
        case kBypassEffect:
            if (!u.spec->bypass) {
                return kInvalidProperty;
            }
            *size = 4;
            *writable = 1;
            return kNoErr;
        case kFactoryPresets:
            *size = 8;
            return kNoErr;
        case kContextName:
            *size = 8;
            *writable = 1;
            return kNoErr;
        case kParameterStringFromValue:
            *size = sizeof(AudioUnitParameterStringFromValue);
            return kNoErr;
        case kPresentPreset:
            *size = sizeof(AUPreset);
            *writable = 1;
            return kNoErr;
        case kMidiOutputCallbackInfo:
            if (u.spec->midi_outputs.empty()) {
                return kInvalidProperty;
            }
            *size = 8;
            return kNoErr;
        case kMidiOutputCallback:
            if (u.spec->midi_outputs.empty()) {
                return kInvalidProperty;
            }
            *size = sizeof(AUMIDIOutputCallbackStruct);
            *writable = 1;
            return kNoErr;
        default:
            return kInvalidProperty;
    }
}

// Answers with a copy of the value. Object values are created during the call and their reference
// goes to the caller, while strings and records placed in an array are released here once the
// array has them.
OSStatus get_property(QuovaAudioUnit* unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                      void* data, std::uint32_t* size) {
    TestUnit& u = *self_of(unit);
    switch (id) {
        case kClassInfo:
            // Lets a test see how a host copes with saved state of the wrong type.
            if (u.spec->class_info_is_array) {
                return put(data, size, host->arrayCreate(nullptr, 0));
            }
            return put(data, size, class_info(u));
        case kParameterList: {
            std::vector<AudioUnitParameterID> ids;
            for (const auto& p : u.spec->parameters) {
                if (p.scope == scope) {
                    ids.push_back(p.id);
                }
            }
            if (*size < ids.size() * 4) {
                return kParamError;
            }
            std::memcpy(data, ids.data(), ids.size() * 4);
            *size = static_cast<std::uint32_t>(ids.size() * 4);
            return kNoErr;
        }
        case kParameterInfo: {
            const ParameterSpec* p = parameter(u, scope, element);
            if (p == nullptr) {
                return kInvalidParameter;
            }
            AudioUnitParameterInfo info{};
            std::snprintf(info.name, sizeof info.name, "%s", p->name.c_str());
            info.cfNameString = make_string(p->name);  // the host releases it
            // Both flags are needed: one says the string is present, the other that the receiver
            // has to release it.
            info.flags = p->flags | kHasCfName | kCfNameRelease;
            info.minValue = p->min;
            info.maxValue = p->max;
            info.defaultValue = p->default_value;
            return put(data, size, info);
        }
        case kStreamFormat: {
            // A scope other than 1 picks the output list for the moment; the check that follows
            // rejects scopes other than input and output before the list is read.
            auto& formats = scope == 1 ? u.in_formats : u.out_formats;
            if (scope < 1 || scope > 2 || element >= formats.size()) {
                return kInvalidElement;
            }
            return put(data, size, formats[element]);
        }
        case kElementCount:
            return put(data, size, elements_of(u, scope));
        case kLatency:
            return put(data, size, u.spec->latency_seconds);
        case kTailTime:
            return put(data, size, u.spec->tail_seconds);
        case kMaximumFramesPerSlice:
            return put(data, size, u.max_frames);
        case kBypassEffect:
            return u.spec->bypass ? put(data, size, std::uint32_t{u.bypassed ? 1u : 0u}) : kInvalidProperty;
        case kFactoryPresets: {
            std::vector<CFTypeRef> records;
            for (std::size_t i = 0; i < u.spec->factory_presets.size(); ++i) {
                // The record is copied as raw bytes, name pointer included, which does not retain
                // the string. That is why preset_names holds the strings until dispose(). With
                // duplicate numbers asked for, the presets all get number 0.
                AUPreset preset{u.spec->duplicate_preset_numbers ? 0 : static_cast<std::int32_t>(i), u.preset_names[i]};
                records.push_back(host->dataCreate(reinterpret_cast<const std::uint8_t*>(&preset), sizeof preset));
            }
            CFArrayRef array = host->arrayCreate(records.data(), records.size());
            for (CFTypeRef r : records) {
                host->release(r);
            }
            return put(data, size, array);
        }
        // Data goes both ways: the request is read from the buffer, completed with a string and
        // written back. A value of 0.5 gives "0.50", and a null value pointer gives "0.00".
        case kParameterStringFromValue: {
            AudioUnitParameterStringFromValue request{};
            if (*size != sizeof request) {
                return kParamError;
            }
            std::memcpy(&request, data, sizeof request);
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", request.inValue != nullptr ? *request.inValue : 0.0F);
            request.outString = make_string(text);
            return put(data, size, request);
        }
        case kPresentPreset:
            return put(data, size, AUPreset{u.preset_number, make_string(u.preset_name)});
        case kMidiOutputCallbackInfo: {
            std::vector<CFTypeRef> names;
            for (const auto& n : u.spec->midi_outputs) {
                names.push_back(make_string(n));
            }
            CFArrayRef array = host->arrayCreate(names.data(), names.size());
            for (CFTypeRef n : names) {
                host->release(n);
            }
            return put(data, size, array);
        }
        default:
            return kInvalidProperty;
    }
}

// Stores what the host sends, after checking its size. Format and callback errors share one
// status, kInvalidElement, whether the scope, the element or the size was wrong.
OSStatus set_property(QuovaAudioUnit* unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                      const void* data, std::uint32_t size) {
    TestUnit& u = *self_of(unit);
    switch (id) {
        case kClassInfo: {
            CFPropertyListRef value = nullptr;
            return take(data, size, value) ? set_class_info(u, value) : kParamError;
        }
        case kStreamFormat: {
            AudioStreamBasicDescription format{};
            auto& formats = scope == 1 ? u.in_formats : u.out_formats;
            if (!take(data, size, format) || scope < 1 || scope > 2 || element >= formats.size()) {
                return kInvalidElement;
            }
            // The spec can make the unit store other flags than the host asked for and still
            // report success. With 0x20 to clear and nothing to set, 0x29 is kept as 0x09. A bit
            // in both masks ends up set. Hosts find the difference by reading the format back.
            format.mFormatFlags =
                (format.mFormatFlags & ~u.spec->accepted_format_flags_clear) | u.spec->accepted_format_flags_set;
            formats[element] = format;
            return kNoErr;
        }
        case kMaximumFramesPerSlice:
            return take(data, size, u.max_frames) ? kNoErr : kParamError;
        case kBypassEffect: {
            std::uint32_t on = 0;
            if (!u.spec->bypass || !take(data, size, on)) {
                return kInvalidProperty;
            }
            u.bypassed = on != 0;
            return kNoErr;
        }
        case kSetRenderCallback: {
            AURenderCallbackStruct callback{};
            if (scope != 1 || element >= u.input_callbacks.size() || !take(data, size, callback)) {
                return kInvalidElement;
            }
            u.input_callbacks[element] = callback;
            return kNoErr;
        }
        case kContextName: {
            // The spec can make the unit refuse the name with a chosen status, before the data is
            // looked at.
            if (u.spec->context_name_status != kNoErr) {
                return u.spec->context_name_status;
            }
            CFStringRef name = nullptr;
            std::size_t length = 0;
            const char* text = take(data, size, name) ? host->stringBytes(name, &length) : nullptr;
            if (text == nullptr) {
                return kParamError;
            }
            u.context_name.assign(text, length);
            return kNoErr;
        }
        case kPresentPreset: {
            AUPreset preset{};
            if (!take(data, size, preset)) {
                return kParamError;
            }
            std::size_t length = 0;
            const char* text = host->stringBytes(preset.presetName, &length);
            u.preset_number = preset.presetNumber;
            // A number within the factory list takes its name from the list and sets the gain:
            // 0.25 for preset 0, 1 for the others. A different number, such as -1, keeps the gain
            // and takes the name the host passed, if it can be read.
            if (preset.presetNumber >= 0 &&
                static_cast<std::size_t>(preset.presetNumber) < u.spec->factory_presets.size()) {
                u.preset_name = u.spec->factory_presets[static_cast<std::size_t>(preset.presetNumber)];
                u.values[{0, 0, kGainParameter}] = preset.presetNumber == 0 ? 0.25F : 1.0F;
            } else if (text != nullptr) {
                u.preset_name.assign(text, length);
            }
            return kNoErr;
        }
        case kMidiOutputCallback:
            if (u.spec->midi_outputs.empty()) {
                return kInvalidProperty;
            }
            return take(data, size, u.midi_out) ? kNoErr : kParamError;
        case kInPlaceProcessing:
        case kOfflineRender:
            return kNoErr;
        default:
            return kInvalidProperty;
    }
}

OSStatus initialize(QuovaAudioUnit* unit) {
    self_of(unit)->initialized = true;
    return kNoErr;
}

// The unit counts as uninitialized even when the spec makes this call report a failure.
OSStatus uninitialize(QuovaAudioUnit* unit) {
    self_of(unit)->initialized = false;
    return self_of(unit)->spec->uninitialize_status;
}

// Sends the block's messages back to the host as one packet list, followed by as many extra
// controller packets as the spec asks for. It works in the preallocated buffer, so the list is
// good only during the callback.
void send_midi_output(TestUnit& u, const AudioTimeStamp* stamp, std::uint32_t frames) {
    if (u.midi_out.midiOutputCallback == nullptr) {
        return;
    }
    std::vector<std::uint8_t>& bytes = u.packets;
    std::uint32_t count = 0;
    std::size_t at = 4;
    auto add = [&](std::uint64_t time, std::initializer_list<std::uint8_t> data) {
        // Packets that no longer fit are dropped; the count covers those written.
        if (at + 16 > bytes.size()) {
            return;
        }
        auto* packet = reinterpret_cast<MIDIPacket*>(bytes.data() + at);
        packet->timeStamp = time;
        packet->length = static_cast<std::uint16_t>(data.size());
        std::copy(data.begin(), data.end(), packet->data);
        // A packet has 8 bytes of time and 2 of length before its data, and the next one starts on
        // a multiple of four. Three data bytes give 10 + 3 = 13, rounded up to 16.
        at += (10 + data.size() + 3) & ~std::size_t{3};
        ++count;
    };
    for (const PendingMidi& m : u.pending) {
        // A stamp in the spec of zero or more replaces the time of each echoed message; a negative
        // one keeps the frame offset.
        std::uint64_t time =
            u.spec->midi_time_stamp >= 0 ? static_cast<std::uint64_t>(u.spec->midi_time_stamp) : m.offset;
        add(time, {static_cast<std::uint8_t>(m.status), static_cast<std::uint8_t>(m.data1),
                   static_cast<std::uint8_t>(m.data2)});
    }
    for (std::uint32_t i = 0; i < u.spec->midi_packets_per_render; ++i) {
        // The value tells the extra packets apart and wraps after 127, as a MIDI data byte has
        // seven bits.
        add(0, {0xB0, 1, static_cast<std::uint8_t>(i & 0x7F)});
    }
    if (count == 0) {
        return;
    }
    // The count heads the list but is known only now, so its four bytes were left free at the
    // start.
    std::memcpy(bytes.data(), &count, 4);
    (void)frames;
    u.midi_out.midiOutputCallback(u.midi_out.userData, stamp, 0, reinterpret_cast<const MIDIPacketList*>(bytes.data()));
}

// Runs the pre-render notifications, makes the sound, then runs the post-render ones. Buffers are
// treated as one channel of floats each; the stored stream formats are not consulted. An early
// return skips the post-render notifications.
OSStatus render(QuovaAudioUnit* unit, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp, std::uint32_t bus,
                std::uint32_t frames, AudioBufferList* data) {
    TestUnit& u = *self_of(unit);
    if (!u.initialized) {
        return -10867;
    }
    if (data == nullptr || bus >= u.spec->output_channels.size() || frames > u.max_frames) {
        return kParamError;
    }
    for (auto [proc, ref] : u.notifies) {
        AudioUnitRenderActionFlags pre = kPreRender;
        // A failing pre-render notification ends the call before notes or pending messages are
        // touched. Each one gets its own flags, so a change it makes does not reach the next.
        if (OSStatus s = proc(ref, &pre, stamp, bus, frames, data); s != kNoErr) {
            return s;
        }
    }
    // Read once, so the gain is the same over the whole block.
    float g = gain(u);
    if (!u.spec->input_channels.empty()) {
        std::uint32_t channels = u.spec->input_channels[0];
        if (u.input_callbacks.empty() || u.input_callbacks[0].inputProc == nullptr) {
            return kNoConnection;
        }
        auto* list = reinterpret_cast<AudioBufferList*>(u.input_list.data());
        list->mNumberBuffers = channels;
        for (std::uint32_t c = 0; c < channels; ++c) {
            // The data pointers start out null: the host's callback has to fill in where its
            // samples are. The list has room for 256 such buffers.
            list->mBuffers[c] = AudioBuffer{1, frames * 4, nullptr};
        }
        AudioUnitRenderActionFlags input_flags = 0;
        if (OSStatus s = u.input_callbacks[0].inputProc(u.input_callbacks[0].inputProcRefCon, &input_flags, stamp, 0,
                                                        frames, list);
            s != kNoErr) {
            return s;
        }
        for (std::uint32_t c = 0; c < data->mNumberBuffers; ++c) {
            auto* out = static_cast<float*>(data->mBuffers[c].mData);
            // Output channels beyond the input's last one repeat it: from a mono input, outputs 0
            // and 1 both read channel 0.
            const auto* in = static_cast<const float*>(list->mBuffers[std::min(c, channels - 1)].mData);
            for (std::uint32_t n = 0; n < frames; ++n) {
                out[n] = u.bypassed ? in[n] : in[n] * g;
            }
        }
    } else {
        std::size_t next = 0;
        for (std::uint32_t n = 0; n < frames; ++n) {
            // Messages due by frame n take effect before that frame is written. A note-on at
            // offset 100 leaves frames 0 to 99 silent and sounds from frame 100.
            while (next < u.pending.size() && u.pending[next].offset <= n) {
                const PendingMidi& m = u.pending[next++];
                std::uint32_t kind = m.status & 0xF0;
                if (kind == 0x90 && m.data2 > 0) {
                    ++u.held;
                } else if ((kind == 0x80 || kind == 0x90) && u.held > 0) {
                    --u.held;
                } else if (kind == 0xB0 && m.data1 == 123) {
                    u.held = 0;
                }
            }
            float v = u.held > 0 ? kToneLevel * g : 0.0F;
            for (std::uint32_t c = 0; c < data->mNumberBuffers; ++c) {
                static_cast<float*>(data->mBuffers[c].mData)[n] = v;
            }
        }
        // The pending messages belong to the unit, not to a bus, so just the main bus echoes and
        // clears them. Sending has to come first, as it reads the same list.
        if (bus == 0) {
            send_midi_output(u, stamp, frames);
            u.pending.clear();
        }
    }
    for (auto [proc, ref] : u.notifies) {
        AudioUnitRenderActionFlags post = kPostRender;
        (void)proc(ref, &post, stamp, bus, frames, data);
    }
    (void)flags;
    return kNoErr;
}

// Drops held notes and waiting messages; parameters, presets and the initialized state stay.
OSStatus reset(QuovaAudioUnit* unit, AudioUnitScope, AudioUnitElement) {
    self_of(unit)->held = 0;
    self_of(unit)->pending.clear();
    return kNoErr;
}

OSStatus get_parameter(QuovaAudioUnit* unit, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                       AudioUnitParameterValue* value) {
    const TestUnit& u = *self_of(unit);
    const ParameterSpec* p = parameter(u, scope, id);
    if (p == nullptr || element >= p->elements) {
        return kInvalidParameter;
    }
    *value = value_of(u, scope, element, id);
    return kNoErr;
}

// The value applies at once, to the whole of the next block; the frame offset passed last is not
// used.
OSStatus set_parameter(QuovaAudioUnit* unit, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                       AudioUnitParameterValue value, std::uint32_t) {
    TestUnit& u = *self_of(unit);
    const ParameterSpec* p = parameter(u, scope, id);
    if (p == nullptr || element >= p->elements) {
        return kInvalidParameter;
    }
    u.values[{scope, element, id}] = value;
    return kNoErr;
}

// Ramps are not followed: the end value is set straight away. The first event that fails ends the
// loop, and the events before it stay applied.
OSStatus schedule_parameters(QuovaAudioUnit* unit, const AudioUnitParameterEvent* events, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const AudioUnitParameterEvent& e = events[i];
        float v = e.eventType == 1 ? e.eventValues.immediate.value : e.eventValues.ramp.endValue;
        if (OSStatus s = set_parameter(unit, e.parameter, e.scope, e.element, v, 0); s != kNoErr) {
            return s;
        }
    }
    return kNoErr;
}

// Queues a message until the next render. Effects, known by their component type, refuse MIDI.
OSStatus midi_event(QuovaAudioUnit* unit, std::uint32_t status, std::uint32_t data1, std::uint32_t data2,
                    std::uint32_t offset) {
    TestUnit& u = *self_of(unit);
    if (u.spec->description.componentType == four_cc("aufx")) {
        return kInvalidProperty;
    }
    PendingMidi m{offset, status, data1, data2};
    // upper_bound puts the newcomer behind messages with the same offset, so they play in order of
    // arrival: into offsets 0, 64, 128 a new 64 goes third. With a note-off and a note-on at one
    // frame, swapping them could change the held count.
    auto place = std::upper_bound(u.pending.begin(), u.pending.end(), m,
                                  [](const PendingMidi& a, const PendingMidi& b) { return a.offset < b.offset; });
    u.pending.insert(place, m);
    return kNoErr;
}

OSStatus add_render_notify(QuovaAudioUnit* unit, AudioUnitRenderNotify proc, void* ref) {
    self_of(unit)->notifies.emplace_back(proc, ref);
    return kNoErr;
}

// Both the function and its reference must match. A pair added twice is called twice, and one
// removal takes out both.
OSStatus remove_render_notify(QuovaAudioUnit* unit, AudioUnitRenderNotify proc, void* ref) {
    auto& n = self_of(unit)->notifies;
    std::erase(n, std::pair{proc, ref});
    return kNoErr;
}

// Ends the unit's life; the host must not use the pointer afterwards. The names are released
// first, while the unit that lists them still exists.
void dispose(QuovaAudioUnit* unit) {
    TestUnit* u = self_of(unit);
    for (CFStringRef name : u->preset_names) {
        host->release(name);
    }
    delete u;
    --unit_counts().alive;
    ++unit_counts().disposed;
}

// Filled by position, so the order must follow the table's declaration. Initialize and
// uninitialize have the same signature, as do the two notify functions, so a swap there would
// still compile.
constexpr QuovaAudioUnitVtbl kTable{get_property_info,
                                    get_property,
                                    set_property,
                                    initialize,
                                    uninitialize,
                                    render,
                                    reset,
                                    get_parameter,
                                    set_parameter,
                                    schedule_parameters,
                                    midi_event,
                                    add_render_notify,
                                    remove_render_notify,
                                    dispose};

// The record's address is the key, so a copy of a record is not found and at() throws. The lock
// covers just the lookup; the shared pointer then keeps the spec alive for the unit.
QuovaAudioUnit* instantiate(const QuovaAudioComponentInfo* component) {
    std::shared_ptr<const UnitSpec> spec;
    {
        std::lock_guard lock(specs_mutex());
        spec = specs().at(component);
    }
    auto* u = new TestUnit{{&kTable}, spec};
    // The starting format is 48 kHz stereo float with both channels in one buffer: 2 channels of 4
    // bytes make 8 bytes a frame. The host is expected to set the format it wants.
    AudioStreamBasicDescription interleaved{48000, four_cc("lpcm"), 0x9, 8, 1, 8, 2, 32, 0};
    for (std::uint32_t channels : spec->input_channels) {
        interleaved.mChannelsPerFrame = channels;
        u->in_formats.push_back(interleaved);
    }
    for (std::uint32_t channels : spec->output_channels) {
        interleaved.mChannelsPerFrame = channels;
        u->out_formats.push_back(interleaved);
    }
    u->input_callbacks.resize(spec->input_channels.size());
    // Space for 4096 messages up front, so queuing up to that many does not allocate.
    u->pending.reserve(4096);
    for (const auto& name : spec->factory_presets) {
        u->preset_names.push_back(make_string(name));
    }
    ++unit_counts().alive;
    return &u->base;
}

}  // namespace

// Instantiating raises alive; disposing lowers it and raises disposed, so a test can tell whether
// a host gave its units back.
UnitCounts& unit_counts() {
    static UnitCounts counts;
    return counts;
}

void set_host(const QuovaAudioHost* services) {
    host = services;
}

// The pointer is stored as it is, so the text must outlive the record's use.
void set_component_name(const QuovaAudioComponentInfo* component, const char* name) {
    const_cast<QuovaAudioComponentInfo*>(component)->name = name;  // NOLINT: the kit made the record
}

// Makes one contiguous array of records, in the list's order, and registers the address of each.
// The array is not freed, because those addresses remain keys in the registry. The name pointers
// lead into the specs, which the registry keeps alive.
const QuovaAudioComponentInfo* components_for(const std::vector<std::shared_ptr<const UnitSpec>>& list) {
    auto* infos = new QuovaAudioComponentInfo[list.size()];
    std::lock_guard lock(specs_mutex());
    for (std::size_t i = 0; i < list.size(); ++i) {
        infos[i] = {list[i]->description, list[i]->has_name ? list[i]->name.c_str() : nullptr, list[i]->version,
                    instantiate};
        specs()[&infos[i]] = list[i];
    }
    return infos;
}

// Does the same for a single spec. Moving the shared pointer leaves the spec where it is, so the
// name pointer taken before remains good.
const QuovaAudioComponentInfo* component_for(std::shared_ptr<const UnitSpec> spec) {
    auto* info = new QuovaAudioComponentInfo{spec->description, nullptr, spec->version, instantiate};
    if (spec->has_name) {
        info->name = spec->name.c_str();
    }
    std::lock_guard lock(specs_mutex());
    specs()[info] = std::move(spec);
    return info;
}

std::shared_ptr<const UnitSpec> synth_spec() {
    auto spec = std::make_shared<UnitSpec>();
    spec->description = {four_cc("aumu"), kSynthSubtype, kManufacturer, 0, 0};
    spec->name = "Quova Test AU Synth";
    // Naming an output switches on the MIDI output properties, and through them the echo in
    // send_midi_output(). The tail below is 4800 frames at 48 kHz.
    spec->midi_outputs = {"Echo"};
    spec->tail_seconds = 0.1;
    return spec;
}

std::shared_ptr<const UnitSpec> gain_spec() {
    auto spec = std::make_shared<UnitSpec>();
    spec->description = {four_cc("aufx"), kGainSubtype, kManufacturer, 0, 0};
    spec->name = "Quova Test AU Gain";
    // One stereo input sends render() down the path that pulls and scales audio. The latency below
    // is 24 frames at 48 kHz; it is reported to the host, while the audio itself is not delayed.
    spec->input_channels = {2};
    spec->bypass = true;
    spec->latency_seconds = 0.0005;
    return spec;
}

}  // namespace test_audio_units
