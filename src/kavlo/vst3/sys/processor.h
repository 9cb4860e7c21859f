// IAudioProcessor and the records of one processing call: set-up, bus buffers, the musical context and
// ProcessData.
#pragma once

#include "kavlo/vst3/sys/base.h"
#include "kavlo/vst3/sys/component.h"
#include "kavlo/vst3/sys/events.h"
#include "kavlo/vst3/sys/parameters.h"

namespace kavlo::sys::vst {

using SpeakerArrangement = uint64;
// Each speaker is one bit, so the number of bits set is the channel count. The literals are 32
// bits wide, so a speaker at bit 32 or above would need a 64-bit operand for the shift.
inline constexpr SpeakerArrangement kSpeakerL = 1u << 0;
inline constexpr SpeakerArrangement kSpeakerR = 1u << 1;
inline constexpr SpeakerArrangement kSpeakerM = 1u << 19;
// Mono is the separate M speaker at bit 19, not the left one, so an arrangement of kSpeakerL alone
// also has one channel but does not compare equal to kMono.
inline constexpr SpeakerArrangement kMono = kSpeakerM;
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;

inline constexpr int32 kSample32 = 0;
inline constexpr int32 kSample64 = 1;

inline constexpr int32 kRealtime = 0;
inline constexpr int32 kPrefetch = 1;
inline constexpr int32 kOffline = 2;

// Three int32 fields end at 12, and four bytes of padding align sampleRate to 16.
// maxSamplesPerBlock is an upper bound, and a block may carry fewer samples.
struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    double sampleRate;
};
static_assert(sizeof(ProcessSetup) == 24);

// numChannels gives the length of the pointer array and also how many low bits of silenceFlags
// count: bit 0 stands for channel 0, so 0b11 marks both channels of a stereo bus as silent.
struct AudioBusBuffers {
    int32 numChannels;
    uint64 silenceFlags;
    // Both members share one address. symbolicSampleSize in the ProcessData decides which is
    // meant: kSample32 selects the float pointers and kSample64 the double ones.
    union {
        float** channelBuffers32;
        double** channelBuffers64;
    };
};
static_assert(sizeof(AudioBusBuffers) == 24);
static_assert(offsetof(AudioBusBuffers, channelBuffers32) == 16);

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

struct FrameRate {
    uint32 framesPerSecond;
    uint32 flags;
};

// Which fields of a ProcessContext hold a value.
inline constexpr uint32 kPlaying = 1u << 1;
// The playing, cycle and recording bits report the state of the transport itself, whereas the bits
// with Valid in their name say whether the matching fields may be read.
inline constexpr uint32 kCycleActive = 1u << 2;
inline constexpr uint32 kRecording = 1u << 3;
inline constexpr uint32 kSystemTimeValid = 1u << 8;
inline constexpr uint32 kProjectTimeMusicValid = 1u << 9;
inline constexpr uint32 kTempoValid = 1u << 10;
inline constexpr uint32 kBarPositionValid = 1u << 11;
inline constexpr uint32 kCycleValid = 1u << 12;
inline constexpr uint32 kTimeSigValid = 1u << 13;
inline constexpr uint32 kSmpteValid = 1u << 14;
inline constexpr uint32 kClockValid = 1u << 15;
inline constexpr uint32 kContTimeValid = 1u << 17;
inline constexpr uint32 kChordValid = 1u << 18;

// Test the matching bit in state before using an optional field, such as kTempoValid before tempo.
// sampleRate and projectTimeSamples have no such bit.
struct ProcessContext {
    uint32 state;
    double sampleRate;
    int64 projectTimeSamples;
    int64 systemTime;
    int64 continousTimeSamples;
    double projectTimeMusic;
    double barPositionMusic;
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    // Chord packs into 4 bytes at offset 88, smpteOffsetSubframes follows at 92 and the 8-byte
    // FrameRate at 96, which gives the checked offset of 104 for samplesToNextClock.
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};
static_assert(sizeof(ProcessContext) == 112);
static_assert(offsetof(ProcessContext, timeSigNumerator) == 80);
static_assert(offsetof(ProcessContext, samplesToNextClock) == 104);

// One block of work: numInputs and numOutputs are the lengths of the two bus arrays, and
// numSamples applies to every channel. Five int32 fields end at 20, so padding puts inputs at 24,
// and seven pointers bring the size to 80.
struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    // Hosts may leave this null, so test it before reading the state bits.
    ProcessContext* processContext;
};
static_assert(sizeof(ProcessData) == 80);
static_assert(offsetof(ProcessData, inputs) == 24);

struct IAudioProcessor;
// Set-up precedes processing: arrangements and setupProcessing are settled while the component is
// inactive, then setProcessing turns processing on and process runs once per block. Slot order is
// fixed by the binary interface.
struct IAudioProcessorVtbl {
    FUnknownVtbl unknown;
    tresult (*setBusArrangements)(IAudioProcessor* self, SpeakerArrangement* inputs, int32 numIns,
                                  SpeakerArrangement* outputs, int32 numOuts);
    tresult (*getBusArrangement)(IAudioProcessor* self, BusDirection dir, int32 index, SpeakerArrangement* arr);
    tresult (*canProcessSampleSize)(IAudioProcessor* self, int32 symbolicSampleSize);
    uint32 (*getLatencySamples)(IAudioProcessor* self);
    tresult (*setupProcessing)(IAudioProcessor* self, ProcessSetup* setup);
    tresult (*setProcessing)(IAudioProcessor* self, TBool state);
    tresult (*process)(IAudioProcessor* self, ProcessData* data);
    uint32 (*getTailSamples)(IAudioProcessor* self);
};
static_assert(sizeof(IAudioProcessorVtbl) == 11 * sizeof(void*));

struct IAudioProcessor {
    static constexpr Tuid iid = make_tuid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
    const IAudioProcessorVtbl* vtbl;

    tresult setBusArrangements(SpeakerArrangement* ins, int32 n_ins, SpeakerArrangement* outs, int32 n_outs) {
        return vtbl->setBusArrangements(this, ins, n_ins, outs, n_outs);
    }
    tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement* arr) {
        return vtbl->getBusArrangement(this, dir, index, arr);
    }
    tresult canProcessSampleSize(int32 size) { return vtbl->canProcessSampleSize(this, size); }
    uint32 getLatencySamples() { return vtbl->getLatencySamples(this); }
    tresult setupProcessing(ProcessSetup* setup) { return vtbl->setupProcessing(this, setup); }
    // The interface takes a TBool, so the bool is turned into exactly 1 or 0.
    tresult setProcessing(bool state) { return vtbl->setProcessing(this, state ? 1 : 0); }
    tresult process(ProcessData* data) { return vtbl->process(this, data); }
    uint32 getTailSamples() { return vtbl->getTailSamples(this); }
};

}  // namespace kavlo::sys::vst
