// IComponent: the processing half of a plug-in as an object with buses, activation and state.
#pragma once

#include "kavlo/vst3/sys/plugin_base.h"
#include "kavlo/vst3/sys/stream.h"

namespace kavlo::sys::vst {

using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;

inline constexpr MediaType kAudio = 0;
inline constexpr MediaType kEvent = 1;
inline constexpr BusDirection kInput = 0;
inline constexpr BusDirection kOutput = 1;
inline constexpr BusType kMain = 0;
inline constexpr BusType kAux = 1;
// One bit of BusInfo::flags, so test it with & rather than ==, because other bits may be set
// beside it.
inline constexpr uint32 kDefaultActive = 1u << 0;

// The plug-in fills this structure across the binary boundary, so field order and widths are
// fixed. The name takes 128 two-byte units, 256 bytes: 12 + 256 puts busType at 268, and flags at
// 272 ends the structure at 276.
struct BusInfo {
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};
static_assert(sizeof(BusInfo) == 276);
static_assert(offsetof(BusInfo, busType) == 268);

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};
static_assert(sizeof(RoutingInfo) == 12);

struct IComponent;
// Entries are found by position, not by name, so none may be reordered, dropped or inserted. The
// base table comes first, which keeps an IComponent pointer usable as an FUnknown one.
struct IComponentVtbl {
    IPluginBaseVtbl base;
    tresult (*getControllerClassId)(IComponent* self, char* classId);
    tresult (*setIoMode)(IComponent* self, IoMode mode);
    int32 (*getBusCount)(IComponent* self, MediaType type, BusDirection dir);
    tresult (*getBusInfo)(IComponent* self, MediaType type, BusDirection dir, int32 index, BusInfo* bus);
    tresult (*getRoutingInfo)(IComponent* self, RoutingInfo* inInfo, RoutingInfo* outInfo);
    tresult (*activateBus)(IComponent* self, MediaType type, BusDirection dir, int32 index, TBool state);
    tresult (*setActive)(IComponent* self, TBool state);
    tresult (*setState)(IComponent* self, IBStream* state);
    tresult (*getState)(IComponent* self, IBStream* state);
};
// Nine entries are declared above and the base table supplies the other five, so getState, the
// last, sits in slot 13.
static_assert(sizeof(IComponentVtbl) == 14 * sizeof(void*));
static_assert(offsetof(IComponentVtbl, getState) == 13 * sizeof(void*));

// The table pointer must stay the sole data member: a virtual function or a field ahead of it
// would shift the word through which these wrappers call.
struct IComponent {
    static constexpr Tuid iid = make_tuid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
    const IComponentVtbl* vtbl;

    tresult initialize(FUnknown* context) { return vtbl->base.initialize(plugin_base(this), context); }
    tresult terminate() { return vtbl->base.terminate(plugin_base(this)); }
    tresult getControllerClassId(char* classId) { return vtbl->getControllerClassId(this, classId); }
    tresult setIoMode(IoMode mode) { return vtbl->setIoMode(this, mode); }
    int32 getBusCount(MediaType type, BusDirection dir) { return vtbl->getBusCount(this, type, dir); }
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo* bus) {
        return vtbl->getBusInfo(this, type, dir, index, bus);
    }
    tresult getRoutingInfo(RoutingInfo* in, RoutingInfo* out) { return vtbl->getRoutingInfo(this, in, out); }
    // TBool is a single byte, so the wrapper passes exactly 1 or 0.
    tresult activateBus(MediaType type, BusDirection dir, int32 index, bool state) {
        return vtbl->activateBus(this, type, dir, index, state ? 1 : 0);
    }
    tresult setActive(bool state) { return vtbl->setActive(this, state ? 1 : 0); }
    tresult setState(IBStream* state) { return vtbl->setState(this, state); }
    tresult getState(IBStream* state) { return vtbl->getState(this, state); }
};

}  // namespace kavlo::sys::vst
