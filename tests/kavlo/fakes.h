// Plug-in objects whose answers a test sets field by field, for the cases our test plug-ins do not misbehave
// in: factories with odd class lists, controllers with odd units, programs and parameters.
#pragma once

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/object.h"

namespace kavlo::testing {

namespace vst = sys::vst;

// The output must have room for 128 units, since all of them are zeroed first. Shorter text is
// therefore followed by zeros, and longer text is cut at 128.
inline void fill_string128(std::u16string_view text, vst::TChar* out) {
    std::fill_n(out, 128, 0);
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 128), out);
}

/// A factory of `count` classes named "Class <i>"; `refuse` lists indices whose description fails.
class FakeFactory : public test_plugins::PluginObject {
  public:
    FakeFactory() { offer<vst::IPluginFactory>(); }

    vst::int32 count = 0;
    std::vector<vst::int32> refuse;
    // Runs last in getClassInfo, so it can overwrite any default, the name and class id included.
    std::function<void(vst::int32, vst::PClassInfo&)> describe;
    vst::tresult info_result = vst::kResultOk;

    // The vendor is written whatever info_result says, so a failing answer still carries a
    // filled-in vendor. The other fields stay as the caller left them.
    vst::tresult getFactoryInfo(vst::PFactoryInfo* info) override {
        std::strcpy(info->vendor, "Fake Vendor");
        return info_result;
    }
    vst::int32 countClasses() override { return count; }
    // The index is looked up in refuse but not compared with count, so a caller that walks past
    // the count still gets an answer.
    vst::tresult getClassInfo(vst::int32 index, vst::PClassInfo* info) override {
        if (std::find(refuse.begin(), refuse.end(), index) != refuse.end()) {
            return vst::kResultFalse;
        }
        // The name is copied below without its terminator, so the zeroing is what ends the string.
        std::memset(info, 0, sizeof *info);
        std::string name = "Class " + std::to_string(index);
        std::memcpy(info->name, name.data(), name.size());
        std::strcpy(info->category, vst::kAudioModuleClass);
        // The index in the last byte gives each class its own id, up to 256 classes: index 256
        // becomes 0 again.
        info->cid[15] = static_cast<char>(index);
        if (describe) {
            describe(index, *info);
        }
        return vst::kResultOk;
    }
};

// The defaults describe a VST 3 root unit: id 0, no parent (-1) and no program list (-1).
struct FakeUnit {
    vst::UnitID id = 0;
    vst::UnitID parent = -1;
    std::u16string name;
    vst::ProgramListID list = -1;
    // Returned whether or not anything was written. With write false and this left at kResultOk,
    // the controller claims success but leaves the struct untouched.
    vst::tresult result = vst::kResultOk;
    bool write = true;  // false: answer without writing anything
};

// Program names are made on request, so a list can claim a huge count without storing anything.
struct FakeList {
    vst::ProgramListID id = 0;
    std::u16string name;
    vst::int32 count = 0;
    std::function<std::u16string(vst::int32)> program_name;  // default "P<i>"
    vst::tresult result = vst::kResultOk;
};

struct FakeParameter {
    vst::ParamID id = 0;
    vst::UnitID unit = 0;
    vst::int32 step_count = 0;
    vst::int32 flags = 0;
    double value = 0.0;
    vst::tresult result = vst::kResultOk;
};

/// An edit controller with unit information whose every answer a test chooses.
class FakeController : public test_plugins::PluginObject {
  public:
    // Without the offer, the controller does not present IUnitInfo, although the methods are still
    // there.
    explicit FakeController(bool offer_units = true) {
        offer<vst::IEditController>();
        if (offer_units) {
            offer<vst::IUnitInfo>();
        }
    }

    std::vector<FakeUnit> units;
    // Lets the reported count disagree with the vector, for instance 5 for two units.
    std::optional<vst::int32> unit_count;  // reported instead of units.size()
    std::vector<FakeList> lists;
    std::optional<vst::int32> list_count;
    std::vector<FakeParameter> parameters;
    std::optional<vst::int32> parameter_count;
    std::function<vst::tresult(vst::ParamID, double, vst::TChar*)> value_text;
    std::function<void()> during_parameter_walk;  // called from getParameterInfo(0)
    int program_name_calls = 0;
    int list_info_calls = 0;

    vst::int32 getUnitCount() override { return unit_count.value_or(static_cast<vst::int32>(units.size())); }
    vst::tresult getUnitInfo(vst::int32 index, vst::UnitInfo* info) override {
        // The index wraps, so an inflated unit_count still gets answers: with two units, index 4
        // gives unit 0. At least one unit must be present.
        const FakeUnit& u = units.at(static_cast<std::size_t>(index) % units.size());
        if (u.write) {
            info->id = u.id;
            info->parentUnitId = u.parent;
            fill_string128(u.name, info->name);
            info->programListId = u.list;
        }
        return u.result;
    }
    vst::int32 getProgramListCount() override { return list_count.value_or(static_cast<vst::int32>(lists.size())); }
    vst::tresult getProgramListInfo(vst::int32 index, vst::ProgramListInfo* info) override {
        ++list_info_calls;
        const FakeList& l = lists.at(static_cast<std::size_t>(index) % lists.size());
        info->id = l.id;
        fill_string128(l.name, info->name);
        info->programCount = l.count;
        return l.result;
    }
    // Finds the list by id, not by position. If ids repeat, the first list whose count covers the
    // index answers. Refused calls are counted too.
    vst::tresult getProgramName(vst::ProgramListID list, vst::int32 index, vst::TChar* name) override {
        ++program_name_calls;
        for (const auto& l : lists) {
            if (l.id == list && index >= 0 && index < l.count) {
                std::u16string text = l.program_name ? l.program_name(index) : u"P" + to_u16(index);
                fill_string128(text, name);
                return vst::kResultOk;
            }
        }
        return vst::kInvalidArgument;
    }
    vst::int32 getParameterCount() override {
        return parameter_count.value_or(static_cast<vst::int32>(parameters.size()));
    }
    vst::tresult getParameterInfo(vst::int32 index, vst::ParameterInfo* info) override {
        // Runs on every request for index 0, even with no parameters. It comes before the lookup,
        // so the callback may change the parameters vector without leaving a stale reference
        // behind.
        if (index == 0 && during_parameter_walk) {
            during_parameter_walk();
        }
        // Unlike units and lists, the index does not wrap, so a parameter_count above the vector's
        // size leads to refused entries.
        if (index < 0 || static_cast<std::size_t>(index) >= parameters.size()) {
            return vst::kInvalidArgument;
        }
        const FakeParameter& p = parameters[static_cast<std::size_t>(index)];
        info->id = p.id;
        info->unitId = p.unit;
        info->stepCount = p.step_count;
        info->flags = p.flags;
        return p.result;
    }
    double getParamNormalized(vst::ParamID id) override {
        for (const auto& p : parameters) {
            if (p.id == id) {
                return p.value;
            }
        }
        return 0.0;
    }
    vst::tresult setParamNormalized(vst::ParamID id, double value) override {
        for (auto& p : parameters) {
            if (p.id == id) {
                p.value = value;
                return vst::kResultOk;
            }
        }
        return vst::kInvalidArgument;
    }
    vst::tresult getParamStringByValue(vst::ParamID id, double value, vst::TChar* text) override {
        if (value_text) {
            return value_text(id, value, text);
        }
        // The value is shown in thousandths, cut toward zero: 0.5 gives "value 500".
        fill_string128(u"value " + to_u16(static_cast<int>(value * 1000)), text);
        return vst::kResultOk;
    }

    static std::u16string to_u16(int n) {
        std::u16string out;
        for (char c : std::to_string(n)) {
            // std::to_string yields only digits and a minus sign, all ASCII, so widening each char
            // gives valid UTF-16.
            out += static_cast<char16_t>(c);
        }
        return out;
    }
};

}  // namespace kavlo::testing
