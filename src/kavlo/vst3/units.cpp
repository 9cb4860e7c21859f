/*
 * Walks a controller's unit information in three passes. The first copies each readable unit and
 * notes which program list it names, the second reads the names of just those lists, and the third
 * copies names from the lists to the units. Two parallel vectors tie a unit to its list by
 * position, and reading and copying have separate budgets.
 */
#include "kavlo/vst3/units.h"

#include <algorithm>
#include <map>
#include <set>

#include "kavlo/vst3/text.h"

namespace kavlo::units {

namespace vst = sys::vst;

std::vector<PluginUnit> collect_units(vst::IEditController* controller) {
    auto unit_info = vst::query<vst::IUnitInfo>(controller);
    if (!unit_info.ref) {
        return {};
    }
    vst::IUnitInfo* info = unit_info.ref.get();

    std::vector<PluginUnit> units;
    std::vector<vst::ProgramListID> unit_lists;
    std::set<vst::ProgramListID> wanted;
    vst::int32 unit_count = std::min(info->getUnitCount(), kMaxUnits);
    for (vst::int32 i = 0; i < unit_count; ++i) {
        vst::UnitInfo raw{};
        // A refused unit is left out of both vectors, so units[u] and unit_lists[u] keep
        // describing the same unit.
        if (info->getUnitInfo(i, &raw) != vst::kResultOk) {
            continue;
        }
        units.push_back(PluginUnit{text::from_string128(raw.name), {}, raw.id, raw.parentUnitId});
        unit_lists.push_back(raw.programListId);
        if (raw.programListId != vst::kNoProgramListId) {
            wanted.insert(raw.programListId);
        }
    }

    std::map<vst::ProgramListID, std::vector<std::string>> names_by_list;
    if (!wanted.empty()) {
        vst::int32 budget = kProgramNameBudget;
        vst::int32 list_count = std::min(info->getProgramListCount(), kMaxProgramLists);
        for (vst::int32 l = 0; l < list_count; ++l) {
            vst::ProgramListInfo list{};
            // A list id reported twice is read once, and a list that no unit names uses up none of
            // the budget.
            if (info->getProgramListInfo(l, &list) != vst::kResultOk || !wanted.contains(list.id) ||
                names_by_list.contains(list.id)) {
                continue;
            }
            // A negative count becomes 0, and the budget can reach 0 but not fall below it.
            vst::int32 count = std::min(std::min(std::max(list.programCount, 0), budget), kMaxProgramsPerList);
            std::vector<std::string> names;
            names.reserve(static_cast<std::size_t>(count));
            for (vst::int32 p = 0; p < count; ++p) {
                vst::String128 name{};
                info->getProgramName(list.id, p, name);  // a name not given stays empty
                names.push_back(text::from_string128(name));
            }
            names_by_list.emplace(list.id, std::move(names));
            budget -= count;
        }
    }

    // Units may share a list, so copies need their own limit: with one list of 4096 names, four
    // units use up 16384 and a fifth gets none.
    std::size_t handed_out = kProgramNameBudget;
    for (std::size_t u = 0; u < units.size(); ++u) {
        auto found = names_by_list.find(unit_lists[u]);
        if (found == names_by_list.end()) {
            continue;
        }
        std::size_t n = std::min(handed_out, found->second.size());
        units[u].programs.assign(found->second.begin(), found->second.begin() + static_cast<std::ptrdiff_t>(n));
        handed_out -= n;
    }
    return units;
}

}  // namespace kavlo::units
