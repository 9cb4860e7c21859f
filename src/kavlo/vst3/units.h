// A plug-in's units and the names of their programs, read through the controller's unit information within
// fixed bounds, whatever the plug-in reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kavlo/vst3/sys/controller.h"

namespace kavlo::units {

inline constexpr std::int32_t kMaxUnits = 4096;
inline constexpr std::int32_t kMaxProgramLists = 4096;
inline constexpr std::int32_t kMaxProgramsPerList = 4096;
/// Program names read in all, and handed out over all units.
inline constexpr std::int32_t kProgramNameBudget = 16384;

struct PluginUnit {
    std::string name;
    std::vector<std::string> programs;  // in program index order; empty without a program list
    std::int32_t id = 0;
    std::int32_t parent_id = -1;
    friend bool operator==(const PluginUnit&, const PluginUnit&) = default;
};

/// The units of a controller; none when it offers no unit information. Never fails.
[[nodiscard]] std::vector<PluginUnit> collect_units(sys::vst::IEditController* controller);

}  // namespace kavlo::units
