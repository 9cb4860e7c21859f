// IEditController with its parameter descriptions, and the host's IComponentHandler (1 and 2) through which the
// controller reports edits and asks for restarts; IInfoListener receives the mixer channel's context.
#pragma once

#include "kavlo/vst3/sys/host.h"
#include "kavlo/vst3/sys/parameters.h"
#include "kavlo/vst3/sys/plugin_base.h"
#include "kavlo/vst3/sys/stream.h"
#include "kavlo/vst3/sys/units.h"
#include "kavlo/vst3/sys/view.h"

namespace kavlo::sys::vst {

// These bits combine in ParameterInfo::flags and are tested with &. An automatable list parameter,
// for example, carries 1 | 8 = 9. The numbering jumps from bit 4 to bit 15, so a new constant must
// not assume that the values run on.
inline constexpr int32 kCanAutomate = 1 << 0;
inline constexpr int32 kIsReadOnly = 1 << 1;
inline constexpr int32 kIsWrapAround = 1 << 2;
inline constexpr int32 kIsList = 1 << 3;
inline constexpr int32 kIsHidden = 1 << 4;
inline constexpr int32 kIsProgramChange = 1 << 15;
inline constexpr int32 kIsBypass = 1 << 16;

// The plug-in writes this structure, so its layout must match byte for byte. After the 4-byte id,
// three strings of 256 bytes put stepCount at 4 + 768 = 772. It ends at 776, a multiple of 8, so
// the double follows without padding; unitId then falls at 784 and flags at 788, for 792 bytes in
// all.
struct ParameterInfo {
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};
static_assert(sizeof(ParameterInfo) == 792);
static_assert(offsetof(ParameterInfo, stepCount) == 772);
static_assert(offsetof(ParameterInfo, unitId) == 784);

// What a plug-in asks the host to reload with restartComponent.
inline constexpr int32 kReloadComponent = 1 << 0;
// Several reasons can arrive in one restartComponent call: 10 means kIoChanged (2) together with
// kLatencyChanged (8). Handle each bit on its own instead of switching on the whole value.
inline constexpr int32 kIoChanged = 1 << 1;
inline constexpr int32 kParamValuesChanged = 1 << 2;
inline constexpr int32 kLatencyChanged = 1 << 3;
inline constexpr int32 kParamTitlesChanged = 1 << 4;
inline constexpr int32 kMidiCCAssignmentChanged = 1 << 5;
inline constexpr int32 kNoteExpressionChanged = 1 << 6;
inline constexpr int32 kIoTitlesChanged = 1 << 7;
inline constexpr int32 kPrefetchableSupportChanged = 1 << 8;
inline constexpr int32 kRoutingInfoChanged = 1 << 9;
inline constexpr int32 kKeyswitchChanged = 1 << 10;
inline constexpr int32 kParamIDMappingChanged = 1 << 11;

struct IComponentHandler;
// The FUnknown entries lead the table so that unknown() and Ref can count references through the
// same pointer. With the four below they make the seven slots asserted.
struct IComponentHandlerVtbl {
    FUnknownVtbl unknown;
    tresult (*beginEdit)(IComponentHandler* self, ParamID id);
    tresult (*performEdit)(IComponentHandler* self, ParamID id, ParamValue valueNormalized);
    tresult (*endEdit)(IComponentHandler* self, ParamID id);
    tresult (*restartComponent)(IComponentHandler* self, int32 flags);
};
static_assert(sizeof(IComponentHandlerVtbl) == 7 * sizeof(void*));

// Calls run from the plug-in to the host here, so it is the host that must supply an object whose
// first word points to a filled table. The wrappers serve code that holds such a pointer.
struct IComponentHandler {
    static constexpr Tuid iid = make_tuid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
    const IComponentHandlerVtbl* vtbl;

    tresult beginEdit(ParamID id) { return vtbl->beginEdit(this, id); }
    tresult performEdit(ParamID id, ParamValue v) { return vtbl->performEdit(this, id, v); }
    tresult endEdit(ParamID id) { return vtbl->endEdit(this, id); }
    tresult restartComponent(int32 flags) { return vtbl->restartComponent(this, flags); }
};

struct IComponentHandler2;
// This table starts again from FUnknown and does not extend IComponentHandlerVtbl. Slot 3 is
// setDirty here but beginEdit there, so a pointer to one interface must never be cast to the
// other; ask for it with queryInterface.
struct IComponentHandler2Vtbl {
    FUnknownVtbl unknown;
    tresult (*setDirty)(IComponentHandler2* self, TBool state);
    tresult (*requestOpenEditor)(IComponentHandler2* self, FIDString name);
    tresult (*startGroupEdit)(IComponentHandler2* self);
    tresult (*finishGroupEdit)(IComponentHandler2* self);
};
static_assert(sizeof(IComponentHandler2Vtbl) == 7 * sizeof(void*));

struct IComponentHandler2 {
    static constexpr Tuid iid = make_tuid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
    const IComponentHandler2Vtbl* vtbl;

    tresult setDirty(bool state) { return vtbl->setDirty(this, state ? 1 : 0); }
    tresult requestOpenEditor(FIDString name) { return vtbl->requestOpenEditor(this, name); }
    tresult startGroupEdit() { return vtbl->startGroupEdit(this); }
    tresult finishGroupEdit() { return vtbl->finishGroupEdit(this); }
};

struct IEditController;
// Thirteen entries follow the five of the base table, which makes 18. getParamValueByString,
// normalizedParamToPlain and plainParamToNormalized have no wrapper below, yet their slots must
// stay, or every later call would land on the wrong function.
struct IEditControllerVtbl {
    IPluginBaseVtbl base;
    tresult (*setComponentState)(IEditController* self, IBStream* state);
    tresult (*setState)(IEditController* self, IBStream* state);
    tresult (*getState)(IEditController* self, IBStream* state);
    int32 (*getParameterCount)(IEditController* self);
    tresult (*getParameterInfo)(IEditController* self, int32 paramIndex, ParameterInfo* info);
    tresult (*getParamStringByValue)(IEditController* self, ParamID id, ParamValue valueNormalized, TChar* string);
    tresult (*getParamValueByString)(IEditController* self, ParamID id, TChar* string, ParamValue* valueNormalized);
    ParamValue (*normalizedParamToPlain)(IEditController* self, ParamID id, ParamValue valueNormalized);
    ParamValue (*plainParamToNormalized)(IEditController* self, ParamID id, ParamValue plainValue);
    ParamValue (*getParamNormalized)(IEditController* self, ParamID id);
    tresult (*setParamNormalized)(IEditController* self, ParamID id, ParamValue value);
    tresult (*setComponentHandler)(IEditController* self, IComponentHandler* handler);
    IPlugView* (*createView)(IEditController* self, FIDString name);
};
static_assert(sizeof(IEditControllerVtbl) == 18 * sizeof(void*));
static_assert(offsetof(IEditControllerVtbl, createView) == 17 * sizeof(void*));

struct IEditController {
    static constexpr Tuid iid = make_tuid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
    const IEditControllerVtbl* vtbl;

    tresult initialize(FUnknown* context) { return vtbl->base.initialize(plugin_base(this), context); }
    tresult terminate() { return vtbl->base.terminate(plugin_base(this)); }
    // Takes the state of the processing component, as written by IComponent::getState, so that the
    // controller can follow it. The controller's own data goes through setState and getState.
    tresult setComponentState(IBStream* s) { return vtbl->setComponentState(this, s); }
    tresult setState(IBStream* s) { return vtbl->setState(this, s); }
    tresult getState(IBStream* s) { return vtbl->getState(this, s); }
    int32 getParameterCount() { return vtbl->getParameterCount(this); }
    tresult getParameterInfo(int32 index, ParameterInfo* info) { return vtbl->getParameterInfo(this, index, info); }
    // No buffer length is passed. VST 3 expects room for a String128, so a shorter buffer could be
    // overrun.
    tresult getParamStringByValue(ParamID id, ParamValue v, TChar* text) {
        return vtbl->getParamStringByValue(this, id, v, text);
    }
    ParamValue getParamNormalized(ParamID id) { return vtbl->getParamNormalized(this, id); }
    tresult setParamNormalized(ParamID id, ParamValue v) { return vtbl->setParamNormalized(this, id, v); }
    tresult setComponentHandler(IComponentHandler* h) { return vtbl->setComponentHandler(this, h); }
    // The caller receives a reference it must release, or null when there is no view. Ref::adopt
    // fits the result; Ref::share would add a second reference and leak the view.
    IPlugView* createView(FIDString name) { return vtbl->createView(this, name); }
};

struct IInfoListener;
struct IInfoListenerVtbl {
    FUnknownVtbl unknown;
    tresult (*setChannelContextInfos)(IInfoListener* self, IAttributeList* list);
};
static_assert(sizeof(IInfoListenerVtbl) == 4 * sizeof(void*));

// An optional interface, obtained with query(); a plug-in without it leaves the returned Ref
// empty, so check that before calling.
struct IInfoListener {
    static constexpr Tuid iid = make_tuid(0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0);
    const IInfoListenerVtbl* vtbl;

    tresult setChannelContextInfos(IAttributeList* list) { return vtbl->setChannelContextInfos(this, list); }
};

// Keys of the channel context attribute list.
inline constexpr const char* kChannelNameKey = "channel name";
// Keys are matched by their text, so the spelling, spaces included, must stay exactly as it is.
inline constexpr const char* kChannelNameLengthKey = "channel name length";
inline constexpr const char* kChannelColorKey = "channel color";

}  // namespace kavlo::sys::vst
