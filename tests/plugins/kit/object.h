// The plug-in side of the binary interface for our own test plug-ins: one C++ base class with an overridable
// method for every operation a plug-in object may offer, and the operation tables that forward to it. An object
// lists the interfaces it answers; each gets a view (a table pointer followed by the object's address) that is
// handed out as the interface pointer.
//
// Every call that arrives through a table can be written to a call log ("component.initialize"), so that tests
// can check the order in which a host talks to a plug-in.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kavlo/vst3/sys/component.h"
#include "kavlo/vst3/sys/controller.h"
#include "kavlo/vst3/sys/host.h"
#include "kavlo/vst3/sys/plugin_base.h"
#include "kavlo/vst3/sys/processor.h"
#include "kavlo/vst3/sys/units.h"
#include "kavlo/vst3/sys/view.h"

namespace test_plugins {

namespace vst = kavlo::sys::vst;
using vst::int16;
using vst::int32;
using vst::int64;
using vst::tresult;
using vst::uint32;

/// The calls that reached a set of objects, in order; shared by the objects of one test.
class CallLog {
  public:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    [[nodiscard]] std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    /// The entries that begin with a prefix, in order.
    [[nodiscard]] std::vector<std::string> matching(std::string_view prefix) const;
    [[nodiscard]] std::size_t count(std::string_view entry) const;
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

class PluginObject;

/// What a plug-in hands out as an interface pointer.
struct View {
    const void* vtbl = nullptr;
    PluginObject* object = nullptr;
};

class PluginObject {
  public:
    PluginObject() = default;
    PluginObject(const PluginObject&) = delete;
    PluginObject& operator=(const PluginObject&) = delete;
    virtual ~PluginObject() = default;

    /// The interface pointer of an offered interface (no reference added), or null.
    template <class I>
    [[nodiscard]] I* as() {
        return static_cast<I*>(find_view(I::iid));
    }
    /// The first offered interface, the object's identity.
    [[nodiscard]] vst::FUnknown* identity() { return static_cast<vst::FUnknown*>(static_cast<void*>(&views_[0])); }

    [[nodiscard]] uint32 references() const { return references_.load(); }
    void set_log(CallLog* log, std::string role) {
        log_ = log;
        role_ = std::move(role);
    }
    void note(const char* method) const {
        if (log_ != nullptr) {
            log_->add(role_ + "." + method);
        }
    }
    [[nodiscard]] const std::string& role() const { return role_; }

    // FUnknown
    virtual tresult queryInterface(const char* iid, void** obj);
    virtual uint32 addRef() { return ++references_; }
    virtual uint32 release();

    // IPluginBase
    virtual tresult initialize(vst::FUnknown*) { return vst::kNotImplemented; }
    virtual tresult terminate() { return vst::kNotImplemented; }

    // IComponent
    virtual tresult getControllerClassId(char*) { return vst::kNotImplemented; }
    virtual tresult setIoMode(vst::IoMode) { return vst::kNotImplemented; }
    virtual int32 getBusCount(vst::MediaType, vst::BusDirection) { return 0; }
    virtual tresult getBusInfo(vst::MediaType, vst::BusDirection, int32, vst::BusInfo*) {
        return vst::kInvalidArgument;
    }
    virtual tresult getRoutingInfo(vst::RoutingInfo*, vst::RoutingInfo*) { return vst::kNotImplemented; }
    virtual tresult activateBus(vst::MediaType, vst::BusDirection, int32, bool) { return vst::kResultOk; }
    virtual tresult setActive(bool) { return vst::kResultOk; }
    virtual tresult component_setState(vst::IBStream*) { return vst::kNotImplemented; }
    virtual tresult component_getState(vst::IBStream*) { return vst::kNotImplemented; }

    // IAudioProcessor
    virtual tresult setBusArrangements(vst::SpeakerArrangement*, int32, vst::SpeakerArrangement*, int32) {
        return vst::kNotImplemented;
    }
    virtual tresult getBusArrangement(vst::BusDirection, int32, vst::SpeakerArrangement*) {
        return vst::kNotImplemented;
    }
    virtual tresult canProcessSampleSize(int32) { return vst::kNotImplemented; }
    virtual uint32 getLatencySamples() { return 0; }
    virtual tresult setupProcessing(vst::ProcessSetup*) { return vst::kNotImplemented; }
    virtual tresult setProcessing(bool) { return vst::kNotImplemented; }
    virtual tresult process(vst::ProcessData*) { return vst::kNotImplemented; }
    virtual uint32 getTailSamples() { return 0; }

    // IEditController
    virtual tresult setComponentState(vst::IBStream*) { return vst::kNotImplemented; }
    virtual tresult controller_setState(vst::IBStream*) { return vst::kNotImplemented; }
    virtual tresult controller_getState(vst::IBStream*) { return vst::kNotImplemented; }
    virtual int32 getParameterCount() { return 0; }
    virtual tresult getParameterInfo(int32, vst::ParameterInfo*) { return vst::kInvalidArgument; }
    virtual tresult getParamStringByValue(vst::ParamID, vst::ParamValue, vst::TChar*) { return vst::kNotImplemented; }
    virtual tresult getParamValueByString(vst::ParamID, vst::TChar*, vst::ParamValue*) { return vst::kNotImplemented; }
    virtual vst::ParamValue normalizedParamToPlain(vst::ParamID, vst::ParamValue v) { return v; }
    virtual vst::ParamValue plainParamToNormalized(vst::ParamID, vst::ParamValue v) { return v; }
    virtual vst::ParamValue getParamNormalized(vst::ParamID) { return 0.0; }
    virtual tresult setParamNormalized(vst::ParamID, vst::ParamValue) { return vst::kNotImplemented; }
    virtual tresult setComponentHandler(vst::IComponentHandler*) { return vst::kNotImplemented; }
    virtual vst::IPlugView* createView(vst::FIDString) { return nullptr; }

    // IConnectionPoint
    virtual tresult connect(vst::IConnectionPoint*) { return vst::kNotImplemented; }
    virtual tresult disconnect(vst::IConnectionPoint*) { return vst::kNotImplemented; }
    virtual tresult notify(vst::IMessage*) { return vst::kNotImplemented; }

    // IUnitInfo
    virtual int32 getUnitCount() { return 0; }
    virtual tresult getUnitInfo(int32, vst::UnitInfo*) { return vst::kInvalidArgument; }
    virtual int32 getProgramListCount() { return 0; }
    virtual tresult getProgramListInfo(int32, vst::ProgramListInfo*) { return vst::kInvalidArgument; }
    virtual tresult getProgramName(vst::ProgramListID, int32, vst::TChar*) { return vst::kInvalidArgument; }
    virtual tresult getProgramInfo(vst::ProgramListID, int32, const char*, vst::TChar*) { return vst::kNotImplemented; }
    virtual tresult hasProgramPitchNames(vst::ProgramListID, int32) { return vst::kResultFalse; }
    virtual tresult getProgramPitchName(vst::ProgramListID, int32, int16, vst::TChar*) { return vst::kResultFalse; }
    virtual vst::UnitID getSelectedUnit() { return 0; }
    virtual tresult selectUnit(vst::UnitID) { return vst::kNotImplemented; }
    virtual tresult getUnitByBus(vst::MediaType, vst::BusDirection, int32, int32, vst::UnitID*) {
        return vst::kNotImplemented;
    }
    virtual tresult setUnitProgramData(int32, int32, vst::IBStream*) { return vst::kNotImplemented; }

    // IInfoListener
    virtual tresult setChannelContextInfos(vst::IAttributeList*) { return vst::kNotImplemented; }

    // IPlugView
    virtual tresult isPlatformTypeSupported(vst::FIDString) { return vst::kResultFalse; }
    virtual tresult attached(void*, vst::FIDString) { return vst::kResultFalse; }
    virtual tresult removed() { return vst::kResultOk; }
    virtual tresult onWheel(float) { return vst::kResultFalse; }
    virtual tresult onKeyDown(char16_t, int16, int16) { return vst::kResultFalse; }
    virtual tresult onKeyUp(char16_t, int16, int16) { return vst::kResultFalse; }
    virtual tresult getSize(vst::ViewRect*) { return vst::kNotImplemented; }
    virtual tresult onSize(vst::ViewRect*) { return vst::kResultOk; }
    virtual tresult onFocus(bool) { return vst::kResultOk; }
    virtual tresult setFrame(vst::IPlugFrame*) { return vst::kResultOk; }
    virtual tresult canResize() { return vst::kResultFalse; }
    virtual tresult checkSizeConstraint(vst::ViewRect*) { return vst::kResultFalse; }

    // Linux run-loop handlers
    virtual void onFDIsSet(int) {}
    virtual void onTimer() {}

    // IPluginFactory, IPluginFactory2
    virtual tresult getFactoryInfo(vst::PFactoryInfo*) { return vst::kNotImplemented; }
    virtual int32 countClasses() { return 0; }
    virtual tresult getClassInfo(int32, vst::PClassInfo*) { return vst::kInvalidArgument; }
    virtual tresult createInstance(vst::FIDString, vst::FIDString, void** obj) {
        if (obj != nullptr) {
            *obj = nullptr;
        }
        return vst::kNotImplemented;
    }
    virtual tresult getClassInfo2(int32, vst::PClassInfo2*) { return vst::kInvalidArgument; }

  protected:
    /// Adds an interface to those the object answers; the first one added is its identity.
    template <class I>
    void offer();
    /// Stops answering an interface (views stay valid for pointers already handed out).
    void withdraw(const vst::Tuid& iid);

  private:
    void* find_view(const vst::Tuid& iid);

    static constexpr std::size_t kMaxViews = 8;
    std::array<View, kMaxViews> views_{};
    std::array<vst::Tuid, kMaxViews> ids_{};
    std::array<bool, kMaxViews> answered_{};
    std::size_t view_count_ = 0;
    std::atomic<uint32> references_{1};
    CallLog* log_ = nullptr;
    std::string role_;
};

/// The operation table through which a view of the interface with this id reaches its object.
[[nodiscard]] const void* table_of(const vst::Tuid& iid);

template <class I>
void PluginObject::offer() {
    if (view_count_ == kMaxViews) {
        return;
    }
    views_[view_count_] = View{table_of(I::iid), this};
    ids_[view_count_] = I::iid;
    answered_[view_count_] = true;
    ++view_count_;
}

/// Writes UTF-8 text as a zero-terminated String128.
void copy_string128(std::string_view text, vst::TChar* out);
/// Reads a zero-terminated ASCII String128.
[[nodiscard]] std::string ascii_of(const vst::TChar* text);

}  // namespace test_plugins
