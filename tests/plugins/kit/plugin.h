// Our test plug-ins: one generic plug-in object driven by a description (buses, parameters, units, programs,
// latency and tail) and a sound, its factory and its X11 editor. A plug-in is either one object that is its own
// controller, or a component and a separate controller connected through their connection points.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/object.h"

namespace test_plugins {

/// Not a parameter: a component state that carries this id with a value above one half makes every editor of the
/// process hang once it goes into a window, for hosts that must give up an unresponsive editor. Host processes
/// pass no environment to their workers, so the state is how a test reaches a worker it did not start.
inline constexpr vst::ParamID kHangingEditorMark = 0x48414E47;  // "HANG"

struct BusSpec {
    std::string name;
    int32 channels = 2;
    vst::BusType type = vst::kMain;
    bool default_active = true;
};

struct ParamSpec {
    vst::ParamID id = 0;
    std::string title;
    std::string units;
    int32 step_count = 0;
    double default_value = 0.0;
    vst::UnitID unit = vst::kRootUnitId;
    int32 flags = vst::kCanAutomate;
};

struct UnitSpec {
    vst::UnitID id = vst::kRootUnitId;
    vst::UnitID parent = vst::kNoParentUnitId;
    std::string name;
    vst::ProgramListID program_list = vst::kNoProgramListId;
};

struct ProgramListSpec {
    vst::ProgramListID id = 0;
    std::string name;
    std::vector<std::string> programs;
};

/// A time-ordered note or controller for the sound.
struct NoteEvent {
    int32 offset = 0;
    int16 channel = 0;
    int16 pitch = 0;
    float velocity = 0.0f;
    bool on = true;
};

/// The sound of a plug-in, in 64-bit samples; the plug-in converts to and from the host's sample width.
class Sound {
  public:
    virtual ~Sound() = default;
    virtual void prepare(double sample_rate) = 0;
    virtual void note(const NoteEvent& event) = 0;
    /// Renders `frames` frames: inputs and outputs are one array per channel, bus after bus.
    virtual void render(const std::vector<const double*>& inputs, const std::vector<double*>& outputs, int32 frames,
                        const std::vector<double>& parameters) = 0;
};

struct Description {
    std::string name;
    std::string sub_categories;
    std::string version = "1.0.0";
    vst::Tuid component_id;
    vst::Tuid controller_id;
    bool single_object = false;
    std::vector<BusSpec> audio_inputs;
    std::vector<BusSpec> audio_outputs;
    std::vector<BusSpec> event_inputs;
    std::vector<BusSpec> event_outputs;
    std::vector<ParamSpec> parameters;
    std::vector<UnitSpec> units;
    std::vector<ProgramListSpec> program_lists;
    uint32 latency = 0;
    uint32 tail = 0;
    bool editor = false;
    bool controller_state = false;
    /// Echo received notes to the first event output bus.
    bool echo_notes = false;
    std::function<std::unique_ptr<Sound>()> make_sound;
};

inline constexpr const char* kVendor = "Quova Test Plug-ins";

enum class Role { Component, Controller, Both };

/// One plug-in object. Tests derive from it to change single calls.
class Plugin : public PluginObject {
  public:
    Plugin(std::shared_ptr<const Description> description, Role role);
    ~Plugin() override;

    [[nodiscard]] const Description& description() const { return *description_; }
    [[nodiscard]] Role plugin_role() const { return role_; }
    /// The value the controller side holds for a parameter (0 for an unknown id).
    [[nodiscard]] double controller_value(vst::ParamID id) const;
    [[nodiscard]] double component_value(vst::ParamID id) const;
    [[nodiscard]] vst::IComponentHandler* handler() const { return handler_; }
    [[nodiscard]] bool processing() const { return processing_; }
    [[nodiscard]] bool active() const { return active_; }
    [[nodiscard]] int32 blocks_processed() const { return blocks_; }

    tresult initialize(vst::FUnknown* context) override;
    tresult terminate() override;

    tresult getControllerClassId(char* cid) override;
    tresult setIoMode(vst::IoMode) override { return vst::kResultOk; }
    int32 getBusCount(vst::MediaType type, vst::BusDirection dir) override;
    tresult getBusInfo(vst::MediaType type, vst::BusDirection dir, int32 index, vst::BusInfo* info) override;
    tresult getRoutingInfo(vst::RoutingInfo*, vst::RoutingInfo*) override { return vst::kNotImplemented; }
    tresult activateBus(vst::MediaType type, vst::BusDirection dir, int32 index, bool state) override;
    tresult setActive(bool state) override;
    tresult component_setState(vst::IBStream* state) override;
    tresult component_getState(vst::IBStream* state) override;

    tresult setBusArrangements(vst::SpeakerArrangement* ins, int32 n_ins, vst::SpeakerArrangement* outs,
                               int32 n_outs) override;
    tresult getBusArrangement(vst::BusDirection dir, int32 index, vst::SpeakerArrangement* arrangement) override;
    tresult canProcessSampleSize(int32 size) override;
    uint32 getLatencySamples() override { return description_->latency; }
    tresult setupProcessing(vst::ProcessSetup* setup) override;
    tresult setProcessing(bool state) override;
    tresult process(vst::ProcessData* data) override;
    uint32 getTailSamples() override { return description_->tail; }

    tresult setComponentState(vst::IBStream* state) override;
    tresult controller_setState(vst::IBStream* state) override;
    tresult controller_getState(vst::IBStream* state) override;
    int32 getParameterCount() override;
    tresult getParameterInfo(int32 index, vst::ParameterInfo* info) override;
    tresult getParamStringByValue(vst::ParamID id, vst::ParamValue value, vst::TChar* text) override;
    vst::ParamValue getParamNormalized(vst::ParamID id) override;
    tresult setParamNormalized(vst::ParamID id, vst::ParamValue value) override;
    tresult setComponentHandler(vst::IComponentHandler* handler) override;
    vst::IPlugView* createView(vst::FIDString name) override;

    tresult connect(vst::IConnectionPoint* other) override;
    tresult disconnect(vst::IConnectionPoint* other) override;
    tresult notify(vst::IMessage*) override { return vst::kResultOk; }

    int32 getUnitCount() override;
    tresult getUnitInfo(int32 index, vst::UnitInfo* info) override;
    int32 getProgramListCount() override;
    tresult getProgramListInfo(int32 index, vst::ProgramListInfo* info) override;
    tresult getProgramName(vst::ProgramListID list, int32 program, vst::TChar* name) override;

    tresult setChannelContextInfos(vst::IAttributeList*) override { return vst::kResultOk; }

  private:
    [[nodiscard]] const std::vector<BusSpec>* buses(vst::MediaType type, vst::BusDirection dir) const;
    [[nodiscard]] int parameter_index(vst::ParamID id) const;
    template <class Sample>
    void render(vst::ProcessData& data);
    void take_parameter_changes(vst::IParameterChanges* changes);
    void take_events(vst::ProcessData& data, std::vector<NoteEvent>& notes);

    std::shared_ptr<const Description> description_;
    Role role_;
    std::vector<double> component_values_;
    std::vector<double> controller_values_;
    std::vector<bool> output_active_;
    std::unique_ptr<Sound> sound_;
    vst::IComponentHandler* handler_ = nullptr;
    vst::FUnknown* host_ = nullptr;
    vst::IConnectionPoint* peer_ = nullptr;
    double sample_rate_ = 48000.0;
    int32 max_block_ = 0;
    std::vector<std::vector<double>> input_scratch_;
    std::vector<std::vector<double>> output_scratch_;
    std::vector<const double*> input_pointers_;
    std::vector<double*> output_pointers_;
    std::vector<NoteEvent> notes_;
    bool initialized_ = false;
    bool active_ = false;
    bool processing_ = false;
    int32 blocks_ = 0;
};

/// The factory of one plug-in description: its component class and, for a split plug-in, its controller.
class Factory : public PluginObject {
  public:
    explicit Factory(std::shared_ptr<const Description> description);

    tresult getFactoryInfo(vst::PFactoryInfo* info) override;
    int32 countClasses() override;
    tresult getClassInfo(int32 index, vst::PClassInfo* info) override;
    tresult getClassInfo2(int32 index, vst::PClassInfo2* info) override;
    tresult createInstance(vst::FIDString cid, vst::FIDString iid, void** obj) override;

    /// Makes the object of a class; tests override it to hand out objects of their own.
    virtual Plugin* make(Role role);
    [[nodiscard]] const std::shared_ptr<const Description>& description() const { return description_; }
    void set_object_log(CallLog* log) { object_log_ = log; }

  protected:
    CallLog* object_log_ = nullptr;

  private:
    std::shared_ptr<const Description> description_;
};

/// The editor of a plug-in with a view: an X11 child window painted in the controller's "Gain" colour, driven
/// by the host's run loop (an event handler on the X connection and a timer). A click sets "Gain" to the
/// click's share of the width, as one begin, perform and end edit reported to the host.
class Editor : public PluginObject {
  public:
    explicit Editor(Plugin* controller);
    ~Editor() override;

    tresult isPlatformTypeSupported(vst::FIDString type) override;
    tresult attached(void* parent, vst::FIDString type) override;
    tresult removed() override;
    tresult getSize(vst::ViewRect* size) override;
    tresult onSize(vst::ViewRect* size) override;
    tresult setFrame(vst::IPlugFrame* frame) override;
    tresult canResize() override { return vst::kResultFalse; }
    void onFDIsSet(int fd) override;
    void onTimer() override;

    static constexpr int kWidth = 320;
    static constexpr int kHeight = 200;

  private:
    void paint();
    void drain();
    void click(int x);

    Plugin* controller_;
    vst::IPlugFrame* frame_ = nullptr;
    vst::linux_ui::IRunLoop* run_loop_ = nullptr;
    void* display_ = nullptr;  // Display*
    unsigned long window_ = 0;
    unsigned long gc_ = 0;
};

/// Reads and writes the kit's state formats through an IBStream.
[[nodiscard]] bool read_exact(vst::IBStream* stream, void* out, int32 bytes);
[[nodiscard]] bool write_exact(vst::IBStream* stream, const void* bytes, int32 count);

}  // namespace test_plugins
