// Events as a block carries them: the 48-byte Event record with its payloads, and IEventList.
#pragma once

#include "kavlo/vst3/sys/base.h"

namespace kavlo::sys::vst {

// The fields run from 2-byte to 4-byte ones without a gap, so the record is 20 bytes with no
// padding. A noteId of -1 means that no id was given, and the note is then known by channel and
// pitch alone.
struct NoteOnEvent {
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;
    int32 length;
    int32 noteId;
};
static_assert(sizeof(NoteOnEvent) == 20);

// Velocity sits at offset 4 here, where NoteOnEvent has tuning, so the two records agree only on
// channel and pitch. Pick the union member by Event::type before reading further.
struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};
static_assert(sizeof(NoteOffEvent) == 16);

inline constexpr uint32 kMidiSysEx = 0;

// Only the address of the data is held, so copying an Event does not copy the bytes. Code that
// keeps the event beyond the life of that buffer must copy size bytes as well.
struct DataEvent {
    uint32 size;
    uint32 type;
    const uint8* bytes;
};
static_assert(sizeof(DataEvent) == 16);

struct PolyPressureEvent {
    int16 channel;
    int16 pitch;
    float pressure;
    int32 noteId;
};
static_assert(sizeof(PolyPressureEvent) == 12);

using NoteExpressionTypeID = uint32;
inline constexpr NoteExpressionTypeID kVolumeTypeID = 0;
inline constexpr NoteExpressionTypeID kPanTypeID = 1;
inline constexpr NoteExpressionTypeID kTuningTypeID = 2;
inline constexpr NoteExpressionTypeID kVibratoTypeID = 3;
inline constexpr NoteExpressionTypeID kExpressionTypeID = 4;
inline constexpr NoteExpressionTypeID kBrightnessTypeID = 5;
inline constexpr NoteExpressionTypeID kTextTypeID = 6;
inline constexpr NoteExpressionTypeID kPhonemeTypeID = 7;
// Ids from here to kCustomEnd are left for expressions a plug-in defines itself, well clear of the
// predefined ones from 0 to 7.
inline constexpr NoteExpressionTypeID kCustomStart = 100000;
inline constexpr NoteExpressionTypeID kCustomEnd = 200000;

struct NoteExpressionValueEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    double value;
};
static_assert(sizeof(NoteExpressionValueEvent) == 16);

// The layout matches NoteExpressionValueEvent: two 4-byte ids, then eight bytes of value. Nothing
// in the payload tells the integer form from the double form, only Event::type does.
struct NoteExpressionIntValueEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    uint64 value;
};
static_assert(sizeof(NoteExpressionIntValueEvent) == 16);

// The three 4-byte fields end at offset 12 and the pointer needs alignment to 8, so four padding
// bytes follow textLen and the record takes 24. It is the largest payload and so sets the size of
// the union in Event.
struct NoteExpressionTextEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    uint32 textLen;
    const TChar* text;
};
static_assert(sizeof(NoteExpressionTextEvent) == 24);

struct ChordEvent {
    int16 root;
    int16 bassNote;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};
static_assert(sizeof(ChordEvent) == 16);

// Three 16-bit fields end at 6, and two bytes of padding bring text to offset 8.
struct ScaleEvent {
    int16 root;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};
static_assert(sizeof(ScaleEvent) == 16);

// controlNumber is unsigned, unlike its neighbours, because the extra numbers 128 to 130 below
// would not fit an int8.
struct LegacyMIDICCOutEvent {
    uint8 controlNumber;
    int8 channel;
    int8 value;
    int8 value2;
};
static_assert(sizeof(LegacyMIDICCOutEvent) == 4);

// Controller numbers beyond the 128 MIDI controllers.
inline constexpr uint8 kAfterTouch = 128;
inline constexpr uint8 kPitchBend = 129;
inline constexpr uint8 kCtrlProgramChange = 130;

inline constexpr uint16 kNoteOnEvent = 0;
inline constexpr uint16 kNoteOffEvent = 1;
inline constexpr uint16 kDataEvent = 2;
inline constexpr uint16 kPolyPressureEvent = 3;
inline constexpr uint16 kNoteExpressionValueEvent = 4;
inline constexpr uint16 kNoteExpressionTextEvent = 5;
inline constexpr uint16 kChordEvent = 6;
inline constexpr uint16 kScaleEvent = 7;
inline constexpr uint16 kNoteExpressionIntValueEvent = 8;
// The highest uint16 value, far from the consecutive types above, so a table indexed by type
// cannot cover it cheaply.
inline constexpr uint16 kLegacyMIDICCOutEvent = 65535;

inline constexpr uint16 kIsLive = 1u << 0;
inline constexpr uint16 kUserReserved1 = 1u << 14;
inline constexpr uint16 kUserReserved2 = 1u << 15;

// The header fields end at offset 20. The payloads with pointers or 8-byte values align the union
// to 8, so it starts at 24, and 24 bytes of payload give 48.
struct Event {
    int32 busIndex;
    int32 sampleOffset;
    double ppqPosition;
    uint16 flags;
    uint16 type;
    // type decides which member is valid: kNoteOnEvent goes with noteOn, kLegacyMIDICCOutEvent
    // with midiCCOut. Set both together when building an event.
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
        ChordEvent chord;
        ScaleEvent scale;
        NoteExpressionIntValueEvent noteExpressionIntValue;
        LegacyMIDICCOutEvent midiCCOut;
    };
};
static_assert(sizeof(Event) == 48);
static_assert(offsetof(Event, type) == 18);
static_assert(offsetof(Event, noteOn) == 24);

struct IEventList;
// Calls go by slot position, so the order and signatures here are a binary contract. The three
// FUnknown slots must stay first.
struct IEventListVtbl {
    FUnknownVtbl unknown;
    int32 (*getEventCount)(IEventList* self);
    tresult (*getEvent)(IEventList* self, int32 index, Event* e);
    tresult (*addEvent)(IEventList* self, Event* e);
};
static_assert(sizeof(IEventListVtbl) == 6 * sizeof(void*));

struct IEventList {
    static constexpr Tuid iid = make_tuid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
    const IEventListVtbl* vtbl;

    int32 getEventCount() { return vtbl->getEventCount(this); }
    tresult getEvent(int32 index, Event* e) { return vtbl->getEvent(this, index, e); }
    tresult addEvent(Event* e) { return vtbl->addEvent(this, e); }
};

}  // namespace kavlo::sys::vst
