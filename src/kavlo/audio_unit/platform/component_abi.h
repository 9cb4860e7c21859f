// The binary interface between the host and an Audio Unit component module on this platform. A component module
// is a shared object in the components folder; it exports `QuovaAudioComponents`, which the host calls once with
// its own table of services (property-list values and parameter notifications) and which lists the module's
// components. Each component makes units, and a unit answers the calls of the Audio Unit property, rendering,
// parameter and MIDI interfaces through one table of operations. The records a unit reads and writes
// (descriptions, stream formats, buffer lists, time stamps, parameter events and information, presets, callback
// structures) have the published Audio Unit layouts, so that a unit's code reads like any other's.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

typedef int32_t OSStatus;
typedef uint32_t AudioUnitPropertyID;
typedef uint32_t AudioUnitScope;
typedef uint32_t AudioUnitElement;
typedef uint32_t AudioUnitParameterID;
typedef float AudioUnitParameterValue;
typedef uint32_t AudioUnitRenderActionFlags;
typedef uint32_t FourCharCode;
typedef uint32_t Boolean32;

/// A property-list value: a string, number, data, array, dictionary, boolean or URL. Counted: the host's
/// services retain and release it.
typedef struct QuovaCfObject QuovaCfObject;
typedef const QuovaCfObject* CFTypeRef;
typedef CFTypeRef CFStringRef;
typedef CFTypeRef CFNumberRef;
typedef CFTypeRef CFDataRef;
typedef CFTypeRef CFArrayRef;
typedef CFTypeRef CFDictionaryRef;
typedef CFTypeRef CFPropertyListRef;
typedef CFTypeRef CFURLRef;

enum QuovaCfType : uint32_t {
    kQuovaCfNone = 0,
    kQuovaCfString = 1,
    kQuovaCfNumber = 2,
    kQuovaCfData = 3,
    kQuovaCfArray = 4,
    kQuovaCfDictionary = 5,
    kQuovaCfBoolean = 6,
    kQuovaCfUrl = 7,
};

struct AudioComponentDescription {
    FourCharCode componentType;
    FourCharCode componentSubType;
    FourCharCode componentManufacturer;
    uint32_t componentFlags;
    uint32_t componentFlagsMask;
};
static_assert(sizeof(AudioComponentDescription) == 20);

// A component flag: the component is an app extension (a version 3 unit).
#define kAudioComponentFlag_IsV3AudioUnit 4u

struct AudioStreamBasicDescription {
    double mSampleRate;
    uint32_t mFormatID;
    uint32_t mFormatFlags;
    uint32_t mBytesPerPacket;
    uint32_t mFramesPerPacket;
    uint32_t mBytesPerFrame;
    uint32_t mChannelsPerFrame;
    uint32_t mBitsPerChannel;
    uint32_t mReserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

struct AudioBuffer {
    uint32_t mNumberChannels;
    uint32_t mDataByteSize;
    void* mData;
};
static_assert(sizeof(AudioBuffer) == 16);

struct AudioBufferList {
    uint32_t mNumberBuffers;
    AudioBuffer mBuffers[1];  // as many as mNumberBuffers
};
static_assert(offsetof(AudioBufferList, mBuffers) == 8);

struct SMPTETime {
    int16_t mSubframes;
    int16_t mSubframeDivisor;
    uint32_t mCounter;
    uint32_t mType;
    uint32_t mFlags;
    int16_t mHours;
    int16_t mMinutes;
    int16_t mSeconds;
    int16_t mFrames;
};
static_assert(sizeof(SMPTETime) == 24);

struct AudioTimeStamp {
    double mSampleTime;
    uint64_t mHostTime;
    double mRateScalar;
    uint64_t mWordClockTime;
    SMPTETime mSMPTETime;
    uint32_t mFlags;
    uint32_t mReserved;
};
static_assert(sizeof(AudioTimeStamp) == 64);

#define kAudioTimeStampSampleTimeValid 1u

typedef OSStatus (*AURenderCallback)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                     const AudioTimeStamp* inTimeStamp, uint32_t inBusNumber, uint32_t inNumberFrames,
                                     AudioBufferList* ioData);

struct AURenderCallbackStruct {
    AURenderCallback inputProc;
    void* inputProcRefCon;
};
static_assert(sizeof(AURenderCallbackStruct) == 16);

// MIDI packets are packed to four bytes: a packet list's first packet starts right after its count.
#pragma pack(push, 4)
struct MIDIPacket {
    uint64_t timeStamp;
    uint16_t length;
    uint8_t data[256];  // `length` bytes; a packet may run longer than this declaration
};

struct MIDIPacketList {
    uint32_t numPackets;
    MIDIPacket packet[1];
};
#pragma pack(pop)
static_assert(offsetof(MIDIPacket, data) == 10);
static_assert(offsetof(MIDIPacketList, packet) == 4);

typedef OSStatus (*AUMIDIOutputCallback)(void* userData, const AudioTimeStamp* timeStamp, uint32_t midiOutNum,
                                         const MIDIPacketList* pktlist);

struct AUMIDIOutputCallbackStruct {
    AUMIDIOutputCallback midiOutputCallback;
    void* userData;
};
static_assert(sizeof(AUMIDIOutputCallbackStruct) == 16);

struct AudioUnitParameterEvent {
    AudioUnitScope scope;
    AudioUnitElement element;
    AudioUnitParameterID parameter;
    uint32_t eventType;  // 1 immediate, 2 ramped
    union {
        struct {
            int32_t startBufferOffset;
            uint32_t durationInFrames;
            AudioUnitParameterValue startValue;
            AudioUnitParameterValue endValue;
        } ramp;
        struct {
            uint32_t bufferOffset;
            AudioUnitParameterValue value;
        } immediate;
    } eventValues;
};
static_assert(sizeof(AudioUnitParameterEvent) == 32);

struct AudioUnitParameterInfo {
    char name[52];
    CFStringRef unitName;
    uint32_t clumpID;
    CFStringRef cfNameString;
    uint32_t unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    uint32_t flags;
};
static_assert(sizeof(AudioUnitParameterInfo) == 104);

struct AUPreset {
    int32_t presetNumber;
    CFStringRef presetName;
};
static_assert(sizeof(AUPreset) == 16);

struct AudioUnitParameterStringFromValue {
    AudioUnitParameterID inParamID;
    const AudioUnitParameterValue* inValue;
    CFStringRef outString;
};
static_assert(sizeof(AudioUnitParameterStringFromValue) == 24);

/// A render notification has the form of a render callback; the unit calls it before and after each render.
typedef AURenderCallback AudioUnitRenderNotify;

typedef struct QuovaAudioUnit QuovaAudioUnit;

/// The operations of one unit. A property call answers noErr (0) or an Audio Unit error status.
struct QuovaAudioUnitVtbl {
    OSStatus (*getPropertyInfo)(QuovaAudioUnit* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                AudioUnitElement element, uint32_t* size, Boolean32* writable);
    OSStatus (*getProperty)(QuovaAudioUnit* self, AudioUnitPropertyID id, AudioUnitScope scope,
                            AudioUnitElement element, void* data, uint32_t* size);
    OSStatus (*setProperty)(QuovaAudioUnit* self, AudioUnitPropertyID id, AudioUnitScope scope,
                            AudioUnitElement element, const void* data, uint32_t size);
    OSStatus (*initialize)(QuovaAudioUnit* self);
    OSStatus (*uninitialize)(QuovaAudioUnit* self);
    /// Renders one output bus; the unit pulls its input through the render callbacks it was given and calls the
    /// host's render notifications around the render.
    OSStatus (*render)(QuovaAudioUnit* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp,
                       uint32_t bus, uint32_t frames, AudioBufferList* data);
    OSStatus (*reset)(QuovaAudioUnit* self, AudioUnitScope scope, AudioUnitElement element);
    OSStatus (*getParameter)(QuovaAudioUnit* self, AudioUnitParameterID id, AudioUnitScope scope,
                             AudioUnitElement element, AudioUnitParameterValue* value);
    OSStatus (*setParameter)(QuovaAudioUnit* self, AudioUnitParameterID id, AudioUnitScope scope,
                             AudioUnitElement element, AudioUnitParameterValue value, uint32_t offset);
    OSStatus (*scheduleParameters)(QuovaAudioUnit* self, const AudioUnitParameterEvent* events, uint32_t count);
    OSStatus (*midiEvent)(QuovaAudioUnit* self, uint32_t status, uint32_t data1, uint32_t data2, uint32_t offset);
    OSStatus (*addRenderNotify)(QuovaAudioUnit* self, AudioUnitRenderNotify proc, void* refCon);
    OSStatus (*removeRenderNotify)(QuovaAudioUnit* self, AudioUnitRenderNotify proc, void* refCon);
    void (*dispose)(QuovaAudioUnit* self);
};

struct QuovaAudioUnit {
    const QuovaAudioUnitVtbl* vtbl;
};

/// The host's services, handed to a component module once.
struct QuovaAudioHost {
    void (*retain)(CFTypeRef value);
    void (*release)(CFTypeRef value);
    uint32_t (*typeOf)(CFTypeRef value);
    CFStringRef (*stringCreate)(const char* utf8, size_t length);
    /// The UTF-8 bytes and their length; valid while the string lives.
    const char* (*stringBytes)(CFStringRef value, size_t* length);
    CFNumberRef (*numberCreateInteger)(int64_t value);
    CFNumberRef (*numberCreateReal)(double value);
    /// 1 when the number is an integer (its value in `integer`), 0 when it is real (in `real`).
    int (*numberValue)(CFNumberRef value, int64_t* integer, double* real);
    CFDataRef (*dataCreate)(const uint8_t* bytes, size_t length);
    const uint8_t* (*dataBytes)(CFDataRef value, size_t* length);
    CFArrayRef (*arrayCreate)(const CFTypeRef* values, size_t count);
    size_t (*arrayCount)(CFArrayRef value);
    CFTypeRef (*arrayGet)(CFArrayRef value, size_t index);
    /// A new mutable dictionary; keys are strings.
    CFDictionaryRef (*dictionaryCreate)();
    void (*dictionarySet)(CFDictionaryRef dictionary, const char* key, CFTypeRef value);
    CFTypeRef (*dictionaryGet)(CFDictionaryRef dictionary, const char* key);
    /// Tells the host's listeners of a parameter change or gesture the unit made itself (kind 0 value change,
    /// 1 gesture begins, 2 gesture ends).
    void (*parameterEvent)(const QuovaAudioUnit* unit, uint32_t kind, AudioUnitParameterID id, AudioUnitScope scope,
                           AudioUnitElement element, AudioUnitParameterValue value);
};

struct QuovaAudioComponentInfo {
    AudioComponentDescription description;
    const char* name;  // UTF-8; none means the component has no name
    uint32_t version;
    QuovaAudioUnit* (*instantiate)(const QuovaAudioComponentInfo* component);
};

/// The one export of a component module: its components, which stay valid while the module is loaded.
typedef OSStatus (*QuovaAudioComponentsEntry)(const QuovaAudioHost* host, const QuovaAudioComponentInfo** components,
                                              uint32_t* count);
#define QUOVA_AUDIO_COMPONENTS_ENTRY "QuovaAudioComponents"

}  // extern "C"
