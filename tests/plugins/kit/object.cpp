/*
 * Turns calls made through C-style operation tables into virtual calls on a PluginObject. A caller
 * holds the address of a View, whose first field points at one of the constant tables here; the
 * thunk it reaches recovers the object from the View, notes some kinds of call in the log, and
 * calls the method. queryInterface hands out those View addresses, so table_of must supply a table
 * whose layout fits the id under which it was offered. The views of an object share one reference
 * count, which starts at one and deletes the object at zero.
 */
#include "kit/object.h"

#include <cstdlib>
#include <cstring>

namespace test_plugins {
namespace {

// The self pointer is the View address that queryInterface handed out, not the PluginObject
// address, so the object has to be read from the View's second field. The views of one object
// carry the same address there, so it does not matter which of them the call came through.
PluginObject* of(void* self) {
    return static_cast<View*>(self)->object;
}

// Each thunk notes the call, then forwards it.
#define KIT_CALL(method, ...)        \
    PluginObject* object = of(self); \
    object->note(#method);           \
    return object->method(__VA_ARGS__)

// These three thunks forward without a note, so queries and reference counting add no entries
// between the calls whose order is being compared.
tresult unknown_query(vst::FUnknown* self, const char* iid, void** obj) {
    return of(self)->queryInterface(iid, obj);
}
uint32 unknown_add_ref(vst::FUnknown* self) {
    return of(self)->addRef();
}
uint32 unknown_release(vst::FUnknown* self) {
    return of(self)->release();
}
// Sits first in the other tables, directly or inside kPluginBase or kFactory, so a pointer to any
// of those interfaces also works as an FUnknown. The entry order is fixed by the binary interface;
// moving an entry would make callers reach the wrong operation.
constexpr vst::FUnknownVtbl kUnknown{unknown_query, unknown_add_ref, unknown_release};

// Shared by the component and controller tables, so initialize through either view runs the same
// virtual method. On an object that offers both, the log entry is the same too, since the role
// belongs to the object and not to the interface.
constexpr vst::IPluginBaseVtbl kPluginBase{
    kUnknown,
    [](vst::IPluginBase* self, vst::FUnknown* context) -> tresult { KIT_CALL(initialize, context); },
    [](vst::IPluginBase* self) -> tresult { KIT_CALL(terminate); },
};

// The note is the method name as written in the macro argument: setActive on an object with the
// role "component" logs "component.setActive". The state calls have prefixed names because the
// controller has its own pair and one C++ class must tell them apart, so they log as
// "component.component_setState".
constexpr vst::IComponentVtbl kComponent{
    kPluginBase,
    [](vst::IComponent* self, char* cid) -> tresult { KIT_CALL(getControllerClassId, cid); },
    [](vst::IComponent* self, vst::IoMode mode) -> tresult { KIT_CALL(setIoMode, mode); },
    [](vst::IComponent* self, vst::MediaType t, vst::BusDirection d) -> int32 { KIT_CALL(getBusCount, t, d); },
    [](vst::IComponent* self, vst::MediaType t, vst::BusDirection d, int32 i, vst::BusInfo* b) -> tresult {
        KIT_CALL(getBusInfo, t, d, i, b);
    },
    [](vst::IComponent* self, vst::RoutingInfo* in, vst::RoutingInfo* out) -> tresult {
        KIT_CALL(getRoutingInfo, in, out);
    },
    [](vst::IComponent* self, vst::MediaType t, vst::BusDirection d, int32 i, vst::TBool on) -> tresult {
        // A nonzero TBool of any value counts as true; the comparison settles that before the
        // value becomes the bool parameter.
        KIT_CALL(activateBus, t, d, i, on != 0);
    },
    [](vst::IComponent* self, vst::TBool on) -> tresult { KIT_CALL(setActive, on != 0); },
    [](vst::IComponent* self, vst::IBStream* s) -> tresult { KIT_CALL(component_setState, s); },
    [](vst::IComponent* self, vst::IBStream* s) -> tresult { KIT_CALL(component_getState, s); },
};

// Embeds kUnknown rather than kPluginBase, so initialize and terminate are reached through the
// component or controller view, not through this one.
constexpr vst::IAudioProcessorVtbl kProcessor{
    kUnknown,
    [](vst::IAudioProcessor* self, vst::SpeakerArrangement* ins, int32 ni, vst::SpeakerArrangement* outs,
       int32 no) -> tresult { KIT_CALL(setBusArrangements, ins, ni, outs, no); },
    [](vst::IAudioProcessor* self, vst::BusDirection d, int32 i, vst::SpeakerArrangement* a) -> tresult {
        KIT_CALL(getBusArrangement, d, i, a);
    },
    [](vst::IAudioProcessor* self, int32 size) -> tresult { KIT_CALL(canProcessSampleSize, size); },
    [](vst::IAudioProcessor* self) -> uint32 { KIT_CALL(getLatencySamples); },
    [](vst::IAudioProcessor* self, vst::ProcessSetup* setup) -> tresult { KIT_CALL(setupProcessing, setup); },
    [](vst::IAudioProcessor* self, vst::TBool on) -> tresult { KIT_CALL(setProcessing, on != 0); },
    [](vst::IAudioProcessor* self, vst::ProcessData* data) -> tresult {
        // Not logged: a block is not an event worth recording.
        return of(self)->process(data);
    },
    [](vst::IAudioProcessor* self) -> uint32 { KIT_CALL(getTailSamples); },
};

// Parameter lookups, texts and conversions are forwarded without a note, while state calls, value
// changes, the handler and view creation are logged. Adding a note to a lookup would change the
// entry lists that CallLog returns.
constexpr vst::IEditControllerVtbl kController{
    kPluginBase,
    [](vst::IEditController* self, vst::IBStream* s) -> tresult { KIT_CALL(setComponentState, s); },
    [](vst::IEditController* self, vst::IBStream* s) -> tresult { KIT_CALL(controller_setState, s); },
    [](vst::IEditController* self, vst::IBStream* s) -> tresult { KIT_CALL(controller_getState, s); },
    [](vst::IEditController* self) -> int32 { return of(self)->getParameterCount(); },
    [](vst::IEditController* self, int32 i, vst::ParameterInfo* info) -> tresult {
        return of(self)->getParameterInfo(i, info);
    },
    [](vst::IEditController* self, vst::ParamID id, vst::ParamValue v, vst::TChar* text) -> tresult {
        return of(self)->getParamStringByValue(id, v, text);
    },
    [](vst::IEditController* self, vst::ParamID id, vst::TChar* text, vst::ParamValue* v) -> tresult {
        return of(self)->getParamValueByString(id, text, v);
    },
    [](vst::IEditController* self, vst::ParamID id, vst::ParamValue v) -> vst::ParamValue {
        return of(self)->normalizedParamToPlain(id, v);
    },
    [](vst::IEditController* self, vst::ParamID id, vst::ParamValue v) -> vst::ParamValue {
        return of(self)->plainParamToNormalized(id, v);
    },
    [](vst::IEditController* self, vst::ParamID id) -> vst::ParamValue { return of(self)->getParamNormalized(id); },
    [](vst::IEditController* self, vst::ParamID id, vst::ParamValue v) -> tresult {
        KIT_CALL(setParamNormalized, id, v);
    },
    [](vst::IEditController* self, vst::IComponentHandler* h) -> tresult { KIT_CALL(setComponentHandler, h); },
    [](vst::IEditController* self, vst::FIDString name) -> vst::IPlugView* { KIT_CALL(createView, name); },
};

constexpr vst::IConnectionPointVtbl kConnection{
    kUnknown,
    [](vst::IConnectionPoint* self, vst::IConnectionPoint* other) -> tresult { KIT_CALL(connect, other); },
    [](vst::IConnectionPoint* self, vst::IConnectionPoint* other) -> tresult { KIT_CALL(disconnect, other); },
    [](vst::IConnectionPoint* self, vst::IMessage* m) -> tresult { KIT_CALL(notify, m); },
};

// The unit operations forward directly, so none of them adds a log entry, not even selectUnit.
constexpr vst::IUnitInfoVtbl kUnitInfo{
    kUnknown,
    [](vst::IUnitInfo* self) -> int32 { return of(self)->getUnitCount(); },
    [](vst::IUnitInfo* self, int32 i, vst::UnitInfo* info) -> tresult { return of(self)->getUnitInfo(i, info); },
    [](vst::IUnitInfo* self) -> int32 { return of(self)->getProgramListCount(); },
    [](vst::IUnitInfo* self, int32 i, vst::ProgramListInfo* info) -> tresult {
        return of(self)->getProgramListInfo(i, info);
    },
    [](vst::IUnitInfo* self, vst::ProgramListID l, int32 p, vst::TChar* name) -> tresult {
        return of(self)->getProgramName(l, p, name);
    },
    [](vst::IUnitInfo* self, vst::ProgramListID l, int32 p, const char* a, vst::TChar* v) -> tresult {
        return of(self)->getProgramInfo(l, p, a, v);
    },
    [](vst::IUnitInfo* self, vst::ProgramListID l, int32 p) -> tresult { return of(self)->hasProgramPitchNames(l, p); },
    [](vst::IUnitInfo* self, vst::ProgramListID l, int32 p, int16 pitch, vst::TChar* name) -> tresult {
        return of(self)->getProgramPitchName(l, p, pitch, name);
    },
    [](vst::IUnitInfo* self) -> vst::UnitID { return of(self)->getSelectedUnit(); },
    [](vst::IUnitInfo* self, vst::UnitID u) -> tresult { return of(self)->selectUnit(u); },
    [](vst::IUnitInfo* self, vst::MediaType t, vst::BusDirection d, int32 b, int32 c, vst::UnitID* u) -> tresult {
        return of(self)->getUnitByBus(t, d, b, c, u);
    },
    [](vst::IUnitInfo* self, int32 l, int32 p, vst::IBStream* data) -> tresult {
        return of(self)->setUnitProgramData(l, p, data);
    },
};

constexpr vst::IInfoListenerVtbl kInfoListener{
    kUnknown,
    [](vst::IInfoListener* self, vst::IAttributeList* list) -> tresult { KIT_CALL(setChannelContextInfos, list); },
};

// Wheel, key and focus events pass without a note; attaching, sizing and framing calls are logged
// if the object has a log.
constexpr vst::IPlugViewVtbl kView{
    kUnknown,
    [](vst::IPlugView* self, vst::FIDString type) -> tresult { KIT_CALL(isPlatformTypeSupported, type); },
    [](vst::IPlugView* self, void* parent, vst::FIDString type) -> tresult { KIT_CALL(attached, parent, type); },
    [](vst::IPlugView* self) -> tresult { KIT_CALL(removed); },
    [](vst::IPlugView* self, float d) -> tresult { return of(self)->onWheel(d); },
    [](vst::IPlugView* self, char16_t k, int16 c, int16 m) -> tresult { return of(self)->onKeyDown(k, c, m); },
    [](vst::IPlugView* self, char16_t k, int16 c, int16 m) -> tresult { return of(self)->onKeyUp(k, c, m); },
    [](vst::IPlugView* self, vst::ViewRect* r) -> tresult { KIT_CALL(getSize, r); },
    [](vst::IPlugView* self, vst::ViewRect* r) -> tresult { KIT_CALL(onSize, r); },
    [](vst::IPlugView* self, vst::TBool f) -> tresult { return of(self)->onFocus(f != 0); },
    [](vst::IPlugView* self, vst::IPlugFrame* frame) -> tresult { KIT_CALL(setFrame, frame); },
    [](vst::IPlugView* self) -> tresult { KIT_CALL(canResize); },
    [](vst::IPlugView* self, vst::ViewRect* r) -> tresult { KIT_CALL(checkSizeConstraint, r); },
};

// Handler calls carry no result, so an object that offers this interface without overriding
// onFDIsSet silently ignores them.
constexpr vst::linux_ui::IEventHandlerVtbl kEventHandler{
    kUnknown,
    [](vst::linux_ui::IEventHandler* self, int fd) { of(self)->onFDIsSet(fd); },
};

constexpr vst::linux_ui::ITimerHandlerVtbl kTimerHandler{
    kUnknown,
    [](vst::linux_ui::ITimerHandler* self) { of(self)->onTimer(); },
};

constexpr vst::IPluginFactoryVtbl kFactory{
    kUnknown,
    [](vst::IPluginFactory* self, vst::PFactoryInfo* info) -> tresult { KIT_CALL(getFactoryInfo, info); },
    [](vst::IPluginFactory* self) -> int32 { KIT_CALL(countClasses); },
    [](vst::IPluginFactory* self, int32 i, vst::PClassInfo* info) -> tresult { KIT_CALL(getClassInfo, i, info); },
    [](vst::IPluginFactory* self, vst::FIDString cid, vst::FIDString iid, void** obj) -> tresult {
        KIT_CALL(createInstance, cid, iid, obj);
    },
};

// Begins with the whole kFactory table, so a pointer to this interface also serves the four
// operations of IPluginFactory at their usual positions, with the new one after them.
constexpr vst::IPluginFactory2Vtbl kFactory2{
    kFactory,
    [](vst::IPluginFactory2* self, int32 i, vst::PClassInfo2* info) -> tresult { KIT_CALL(getClassInfo2, i, info); },
};

#undef KIT_CALL

}  // namespace

// Returns copies made under the lock, so the result stays valid while other threads add entries or
// clear the log. An empty prefix matches every entry.
std::vector<std::string> CallLog::matching(std::string_view prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const auto& entry : entries_) {
        if (std::string_view(entry).starts_with(prefix)) {
            found.push_back(entry);
        }
    }
    return found;
}

// Compares whole entries, unlike matching: "component.set" does not count "component.setActive".
std::size_t CallLog::count(std::string_view entry) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : entries_) {
        n += e == entry ? 1 : 0;
    }
    return n;
}

// offer stores the result in a View as an untyped pointer, so nothing checks that id and table
// belong together; a wrong pairing here would send calls to the wrong functions. The tables have
// static storage, so the pointers outlive the objects. A new interface needs its table above and a
// branch here, or offer ends in the abort below.
const void* table_of(const vst::Tuid& iid) {
    if (iid == vst::IComponent::iid) {
        return &kComponent;
    }
    if (iid == vst::IAudioProcessor::iid) {
        return &kProcessor;
    }
    if (iid == vst::IEditController::iid) {
        return &kController;
    }
    if (iid == vst::IConnectionPoint::iid) {
        return &kConnection;
    }
    if (iid == vst::IUnitInfo::iid) {
        return &kUnitInfo;
    }
    if (iid == vst::IInfoListener::iid) {
        return &kInfoListener;
    }
    if (iid == vst::IPlugView::iid) {
        return &kView;
    }
    if (iid == vst::linux_ui::IEventHandler::iid) {
        return &kEventHandler;
    }
    if (iid == vst::linux_ui::ITimerHandler::iid) {
        return &kTimerHandler;
    }
    if (iid == vst::IPluginFactory::iid) {
        return &kFactory;
    }
    if (iid == vst::IPluginFactory2::iid) {
        return &kFactory2;
    }
    std::abort();  // an object offered an interface the kit does not know
}

// The output is set to null before the id is looked at, so a caller that passes a valid obj finds
// null there after any failure.
tresult PluginObject::queryInterface(const char* iid, void** obj) {
    if (obj == nullptr) {
        return vst::kInvalidArgument;
    }
    *obj = nullptr;
    if (iid == nullptr) {
        return vst::kInvalidArgument;
    }
    void* view = nullptr;
    // FUnknown is answered from the first view whatever its answered_ flag says, so the object's
    // identity pointer stays the same even after withdraw. An object that has offered nothing
    // falls through and ends in kNoInterface.
    if (vst::FUnknown::iid.matches(iid) && view_count_ > 0) {
        view = &views_[0];
    } else {
        vst::Tuid wanted;
        // The id is 16 raw bytes that may contain zeros, not a text, so it is copied by length.
        std::memcpy(wanted.bytes.data(), iid, 16);
        view = find_view(wanted);
    }
    if (view == nullptr) {
        return vst::kNoInterface;
    }
    // The reference is taken on the caller's behalf; a successful query must be paired with one
    // release.
    addRef();
    *obj = view;
    return vst::kResultOk;
}

// The count after the atomic decrement is kept in a local, because members can no longer be read
// once the object has deleted itself. Reading references_ again instead could also pick up another
// thread's change.
uint32 PluginObject::release() {
    uint32 left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

// Only clears the flag and leaves the slot and its View in place, because pointers handed out
// earlier still point into views_. Afterwards queryInterface and as() no longer find the
// interface, and the slot still counts towards kMaxViews.
void PluginObject::withdraw(const vst::Tuid& iid) {
    for (std::size_t i = 0; i < view_count_; ++i) {
        if (ids_[i] == iid) {
            answered_[i] = false;
        }
    }
}

// Adds no reference; queryInterface does that itself, while as() passes the plain pointer on. If
// an id was offered twice, the first view still answered wins.
void* PluginObject::find_view(const vst::Tuid& iid) {
    for (std::size_t i = 0; i < view_count_; ++i) {
        if (answered_[i] && ids_[i] == iid) {
            return &views_[i];
        }
    }
    return nullptr;
}

// Needs room for 128 units at out, since that many are written whatever the length of the text. At
// most 127 come from the text, so a text of 200 bytes is cut after 127.
void copy_string128(std::string_view text, vst::TChar* out) {
    std::size_t n = 0;
    for (; n < text.size() && n < 127; ++n) {
        out[n] = static_cast<vst::TChar>(static_cast<unsigned char>(text[n]));
    }
    // Continues from where the text ended: for 5 bytes it clears positions 5 to 127. That gives
    // the terminator and leaves no old content in a reused buffer.
    for (; n < 128; ++n) {
        out[n] = 0;
    }
}

// Stops at the first zero or after 128 units, so a full buffer without a terminator is not read
// past its end. Units from 128 up become one question mark apiece.
std::string ascii_of(const vst::TChar* text) {
    std::string out;
    for (std::size_t i = 0; i < 128 && text[i] != 0; ++i) {
        out += static_cast<char>(text[i] < 128 ? text[i] : '?');
    }
    return out;
}

}  // namespace test_plugins
