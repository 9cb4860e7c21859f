// The component registry and the unit calls of the Audio Unit interfaces, as this platform offers them. The
// registry holds the components of every module in the components folder (loaded once, on first use) and any a
// program registers itself; a unit is driven through its module's table of operations. Event listeners receive
// parameter changes and gestures, whether the host set the value or the unit reported it.
#pragma once

#include <cstdint>
#include <filesystem>

#include "kavlo/audio_unit/platform/component_abi.h"

namespace kavlo::audio_unit::platform {

using AudioComponent = const struct RegisteredComponent*;
using AudioUnit = QuovaAudioUnit*;

// Status codes of the interfaces.
inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus kAudio_ParamError = -50;
inline constexpr OSStatus kAudioUnitErr_InvalidProperty = -10879;
inline constexpr OSStatus kAudioUnitErr_InvalidParameter = -10878;
inline constexpr OSStatus kAudioUnitErr_InvalidElement = -10877;
inline constexpr OSStatus kAudioUnitErr_FormatNotSupported = -10868;
inline constexpr OSStatus kAudioUnitErr_Uninitialized = -10867;
inline constexpr OSStatus kAudioUnitErr_InvalidScope = -10866;
inline constexpr OSStatus kAudioUnitErr_PropertyNotWritable = -10865;
inline constexpr OSStatus kAudioUnitErr_InvalidPropertyValue = -10851;
inline constexpr OSStatus kAudioUnitErr_PropertyNotInUse = -10850;
inline constexpr OSStatus kAudioUnitErr_InvalidOfflineRender = -10848;

// Component types.
inline constexpr FourCharCode kAudioUnitType_Effect = 0x61756678;       // 'aufx'
inline constexpr FourCharCode kAudioUnitType_MusicEffect = 0x61756D66;  // 'aumf'
inline constexpr FourCharCode kAudioUnitType_MusicDevice = 0x61756D75;  // 'aumu'
inline constexpr FourCharCode kAudioFormatLinearPCM = 0x6C70636D;       // 'lpcm'

// Scopes.
inline constexpr AudioUnitScope kAudioUnitScope_Global = 0;
inline constexpr AudioUnitScope kAudioUnitScope_Input = 1;
inline constexpr AudioUnitScope kAudioUnitScope_Output = 2;
inline constexpr AudioUnitScope kAudioUnitScope_Group = 3;
inline constexpr AudioUnitScope kAudioUnitScope_Part = 4;
inline constexpr AudioUnitScope kAudioUnitScope_Note = 5;
inline constexpr AudioUnitScope kAudioUnitScope_Layer = 6;
inline constexpr AudioUnitScope kAudioUnitScope_LayerItem = 7;

// Properties.
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ClassInfo = 0;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterList = 3;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterInfo = 4;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_StreamFormat = 8;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ElementCount = 11;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_Latency = 12;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_MaximumFramesPerSlice = 14;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_TailTime = 20;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_BypassEffect = 21;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_SetRenderCallback = 23;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_FactoryPresets = 24;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ContextName = 25;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_InPlaceProcessing = 29;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_CocoaUI = 31;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterStringFromValue = 33;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_PresentPreset = 36;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_OfflineRender = 37;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_MIDIOutputCallbackInfo = 47;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_MIDIOutputCallback = 48;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_MIDIOutputEventListCallback = 63;

// Render action flags.
inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PreRender = 1u << 2;
inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PostRender = 1u << 3;
inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_OutputIsSilence = 1u << 4;

// Stream format flags.
inline constexpr std::uint32_t kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr std::uint32_t kAudioFormatFlagIsPacked = 1u << 3;
inline constexpr std::uint32_t kAudioFormatFlagIsNonInterleaved = 1u << 5;

inline constexpr const char* kComponentsFolderVariable = "QUOVA_AUDIO_UNIT_DIR";

/// The folder whose component modules the registry loads: QUOVA_AUDIO_UNIT_DIR when set, else
/// quova/audio-units in the user's data folder.
[[nodiscard]] std::filesystem::path components_folder();

/// The next registered component after `after` (null: from the start) that matches: a zero type, subtype or
/// manufacturer matches any; the flags must agree where the mask has bits.
[[nodiscard]] AudioComponent AudioComponentFindNext(AudioComponent after, const AudioComponentDescription* desc);
OSStatus AudioComponentGetDescription(AudioComponent component, AudioComponentDescription* out);
/// A new reference to the name, or null when the component has none.
OSStatus AudioComponentCopyName(AudioComponent component, CFStringRef* out);
OSStatus AudioComponentGetVersion(AudioComponent component, std::uint32_t* out);
OSStatus AudioComponentInstanceNew(AudioComponent component, AudioUnit* out);
OSStatus AudioComponentInstanceDispose(AudioUnit unit);
/// Adds a component made by this program; it stays registered for the life of the process.
AudioComponent AudioComponentRegister(const QuovaAudioComponentInfo* component);

OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, std::uint32_t* size, Boolean32* writable);
OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              void* data, std::uint32_t* size);
OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              const void* data, std::uint32_t size);
OSStatus AudioUnitInitialize(AudioUnit unit);
OSStatus AudioUnitUninitialize(AudioUnit unit);
OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp,
                         std::uint32_t bus, std::uint32_t frames, AudioBufferList* data);
OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element);
OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                               AudioUnitParameterValue* value);
OSStatus AudioUnitScheduleParameters(AudioUnit unit, const AudioUnitParameterEvent* events, std::uint32_t count);
OSStatus AudioUnitAddRenderNotify(AudioUnit unit, AudioUnitRenderNotify proc, void* ref);
OSStatus AudioUnitRemoveRenderNotify(AudioUnit unit, AudioUnitRenderNotify proc, void* ref);
OSStatus MusicDeviceMIDIEvent(AudioUnit unit, std::uint32_t status, std::uint32_t data1, std::uint32_t data2,
                              std::uint32_t offset);

// Parameter events and their listeners.
struct AudioUnitParameter {
    AudioUnit mAudioUnit;
    AudioUnitParameterID mParameterID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};

inline constexpr AudioUnitParameterID kAUParameterListener_AnyParameter = 0xFFFFFFFF;

enum AudioUnitEventType : std::uint32_t {
    kAudioUnitEvent_ParameterValueChange = 0,
    kAudioUnitEvent_BeginParameterChangeGesture = 1,
    kAudioUnitEvent_EndParameterChangeGesture = 2,
    kAudioUnitEvent_PropertyChange = 3,
};

struct AudioUnitEvent {
    AudioUnitEventType mEventType;
    AudioUnitParameter mParameter;
};

using AUEventListenerProc = void (*)(void* userData, void* object, const AudioUnitEvent* event, std::uint64_t hostTime,
                                     AudioUnitParameterValue value);
using AUEventListenerRef = struct EventListener*;

OSStatus AUEventListenerCreate(AUEventListenerProc proc, void* userData, AUEventListenerRef* out);
OSStatus AUEventListenerAddEventType(AUEventListenerRef listener, void* object, const AudioUnitEvent* event);
OSStatus AUListenerDispose(AUEventListenerRef listener);
/// Sets a parameter and tells every listener but the sender's.
OSStatus AUParameterSet(AUEventListenerRef sender, void* sender_object, const AudioUnitParameter* parameter,
                        AudioUnitParameterValue value, std::uint32_t offset);
/// Tells every listener but the sender's that a parameter (or, for the any-parameter id, every parameter) of a
/// unit changed.
OSStatus AUParameterListenerNotify(AUEventListenerRef sender, void* sender_object, const AudioUnitParameter* parameter);

}  // namespace kavlo::audio_unit::platform
