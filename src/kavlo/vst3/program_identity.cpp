/*
 * Asks a plug-in's edit controller what it reports about parameters, units and program lists, then
 * works out which program one unit plays and under what name. observe_program_identity drives this
 * in a fixed order: the walks of Observation fill a snapshot, duplicates are sought, the selection
 * is read from the unit's program-change parameter, relations and completeness are judged, and a
 * name is concluded. The snapshot is the shared state: later steps read what earlier ones stored
 * and append issues to it. The name comes from the program list when the evidence agrees, else
 * from the parameter's value text, else from the index.
 */
#include "kavlo/vst3/program_identity.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <span>

#include "base/unicode.h"
#include "kavlo/vst3/program_selection.h"
#include "kavlo/vst3/text.h"

namespace kavlo::program_identity {
namespace {

namespace vst = sys::vst;
using Issue = ProgramIdentityIssue;
using IssueKind = ProgramIdentityIssue::Kind;

// Records are filled with these patterns before the plug-in gets them, which tells a call that
// wrote something from one that did not, whatever result it returned. A write that happens to
// repeat the pattern counts as not written.
constexpr std::uint8_t kTextSentinel = 0xA5;
constexpr vst::int32 kIntegerSentinel = 0x5A5A5A5A;
// Kept as an integer and copied into the double with memcpy, so that exactly these bits are stored
// and later compared.
constexpr std::uint64_t kFloatSentinel = 0x7FE5A5A55A5AA5A5;

// Bit for bit, so that a sentinel or NaN the plug-in wrote over counts as written. The records have no padding
// (their layouts are asserted where they are declared).
template <class T>
bool changed(const T& before, const T& after) {
    return !std::ranges::equal(std::as_bytes(std::span(&before, 1)), std::as_bytes(std::span(&after, 1)));
}

// Stays at the maximum instead of wrapping to 0. The walks here stop at kWalkLimit items, so their
// counts remain far below it.
void saturating_increment(std::uint32_t& n) {
    if (n != std::numeric_limits<std::uint32_t>::max()) {
        ++n;
    }
}

// Each caller checks for kResultOk first. After any other result the text is dropped, and just the
// written flag tells whether the buffer was touched.
std::string decode(const vst::TChar* units) {
    return text::from_string128(units);
}

bool blank(const std::string& s) {
    return base::is_blank(s);
}

// Gathers the evidence. The walks have to run before find_duplicates and parameter_walk_complete,
// which look at nothing but the slots, counts, failures and truncations already stored in the
// snapshot.
struct Observation {
    ProgramIdentitySnapshot snapshot;

    // `owner` is empty for a parameter, unit or list slot, whose index is enough to find it; a
    // program name passes its list's id, because its index counts within that list.
    void fail_slot(std::optional<std::int32_t> owner, std::int32_t result, std::uint32_t index, bool written,
                   ProgramSlotKind kind) {
        snapshot.failed_slots.push_back({owner, result, class_of(result), index, written, kind});
    }
    // With `list` empty the negative number is the walk's own count; with an id it is the program
    // count which that list gave for itself.
    void negative_count(ProgramWalkKind walk, std::int32_t count, std::optional<std::int32_t> list) {
        Issue issue{IssueKind::NegativeCount};
        issue.walk = walk;
        issue.count = count;
        issue.program_list_id = list;
        snapshot.issues.push_back(issue);
    }
    void walk_truncation(ProgramWalkKind walk, std::int32_t reported, std::int32_t kept) {
        ProgramObservationTruncation t{ProgramObservationTruncation::Kind::Walk};
        t.walk = walk;
        t.reported = reported;
        t.kept = kept;
        t.limit = kWalkLimit;
        snapshot.truncations.push_back(t);
    }
    /// Starts a walk over a reported count: gives how many items to examine.
    std::int32_t begin_walk(ProgramWalkKind walk, std::int32_t reported, ProgramWalkCount& count) {
        // The reported number is stored before it is judged, so a negative or oversized count
        // stays visible as evidence. A report of -1 keeps 0 items and adds an issue; 5000 keeps
        // 4096 and adds a truncation; 4096 passes without either.
        count.reported = reported;
        if (reported < 0) {
            negative_count(walk, reported, std::nullopt);
            count.kept = 0;
            return 0;
        }
        std::int32_t kept = std::min(reported, kWalkLimit);
        if (reported > kWalkLimit) {
            walk_truncation(walk, reported, kept);
        }
        count.kept = static_cast<std::uint32_t>(kept);
        return kept;
    }

    // Stores one slot per index examined, answered or not, so a slot's position in the vector
    // equals its index and the vector's size equals the kept count.
    void walk_parameters(vst::IEditController* controller) {
        std::int32_t kept =
            begin_walk(ProgramWalkKind::Parameters, controller->getParameterCount(), snapshot.parameter_walk);
        for (std::int32_t i = 0; i < kept; ++i) {
            vst::ParameterInfo info;
            std::memset(&info.id, kTextSentinel, sizeof info.id);
            std::memset(info.title, kTextSentinel, sizeof info.title);
            std::memset(info.shortTitle, kTextSentinel, sizeof info.shortTitle);
            std::memset(info.units, kTextSentinel, sizeof info.units);
            info.stepCount = kIntegerSentinel;
            info.unitId = kIntegerSentinel;
            info.flags = kIntegerSentinel;
            std::memcpy(&info.defaultNormalizedValue, &kFloatSentinel, 8);
            // Must be copied after the fill and before the call: it is the reference that the
            // returned record is compared with.
            const vst::ParameterInfo before = info;
            vst::tresult result = controller->getParameterInfo(i, &info);
            ProgramMetadataSlot<ProgramParameterMetadata> slot;
            slot.result = result;
            slot.result_class = class_of(result);
            slot.index = static_cast<std::uint32_t>(i);
            slot.written = changed(before, info);
            // The current value is asked for just for an answered slot, since after a failure
            // info.id may still hold the sentinel and would name no real parameter.
            if (result == vst::kResultOk) {
                double value = controller->getParamNormalized(info.id);
                saturating_increment(snapshot.parameter_walk.succeeded);
                // Filled by position, so the order has to follow the fields of
                // ProgramParameterMetadata.
                slot.value = ProgramParameterMetadata{
                    info.id, info.unitId, info.stepCount, info.flags, value, (info.flags & vst::kIsProgramChange) != 0};
            } else {
                fail_slot(std::nullopt, result, slot.index, slot.written, ProgramSlotKind::Parameter);
            }
            snapshot.parameters.push_back(slot);
        }
    }

    // Counts in a local and stores it at the end, which makes unit_walk present even when the
    // reported count was negative or zero. It stays absent only if this walk is not run.
    void walk_units(vst::IUnitInfo* info) {
        ProgramWalkCount count;
        std::int32_t kept = begin_walk(ProgramWalkKind::Units, info->getUnitCount(), count);
        for (std::int32_t i = 0; i < kept; ++i) {
            vst::UnitInfo unit;
            unit.id = unit.parentUnitId = unit.programListId = kIntegerSentinel;
            std::memset(unit.name, kTextSentinel, sizeof unit.name);
            const vst::UnitInfo before = unit;
            vst::tresult result = info->getUnitInfo(i, &unit);
            ProgramMetadataSlot<ProgramUnitMetadata> slot;
            slot.result = result;
            slot.result_class = class_of(result);
            slot.index = static_cast<std::uint32_t>(i);
            slot.written = changed(before, unit);
            if (result == vst::kResultOk) {
                slot.value = ProgramUnitMetadata{decode(unit.name), unit.id, unit.parentUnitId, unit.programListId};
                saturating_increment(count.succeeded);
            } else {
                fail_slot(std::nullopt, result, slot.index, slot.written, ProgramSlotKind::Unit);
            }
            snapshot.units.push_back(std::move(slot));
        }
        snapshot.unit_walk = count;
    }

    // Reads the lists and, within each, the program names. `budget` is the number of names that
    // may still be read across all lists, while `requested` adds up what the per-list limit alone
    // would have allowed. Five lists of 4096 programs request 20480: the first four use up the
    // 16384, and the fifth is kept without names.
    void walk_lists(vst::IUnitInfo* info) {
        ProgramWalkCount count;
        std::int32_t budget = kNameLimit;
        std::uint64_t requested = 0;
        std::int32_t kept = begin_walk(ProgramWalkKind::ProgramLists, info->getProgramListCount(), count);
        for (std::int32_t l = 0; l < kept; ++l) {
            vst::ProgramListInfo list;
            list.id = list.programCount = kIntegerSentinel;
            std::memset(list.name, kTextSentinel, sizeof list.name);
            const vst::ProgramListInfo before = list;
            vst::tresult result = info->getProgramListInfo(l, &list);
            ProgramMetadataSlot<ProgramListMetadata> slot;
            slot.result = result;
            slot.result_class = class_of(result);
            slot.index = static_cast<std::uint32_t>(l);
            slot.written = changed(before, list);
            // A failed list is stored without a value and left before its id or count is read, as
            // both may still be sentinels. Asking for names under such an id would be meaningless.
            if (result != vst::kResultOk) {
                fail_slot(std::nullopt, result, slot.index, slot.written, ProgramSlotKind::ProgramList);
                snapshot.program_lists.push_back(std::move(slot));
                continue;
            }
            ProgramListMetadata metadata;
            metadata.id = list.id;
            metadata.program_count = list.programCount;
            std::int32_t n = list.programCount;
            // A negative program count adds an issue but does not fail the list: it keeps its id,
            // its name and the count as reported, and has no names.
            if (n < 0) {
                negative_count(ProgramWalkKind::ProgramLists, n, list.id);
            } else {
                std::int32_t k = std::min(n, kWalkLimit);
                if (n > kWalkLimit) {
                    ProgramObservationTruncation t{ProgramObservationTruncation::Kind::ProgramList};
                    t.program_list_id = list.id;
                    t.reported = n;
                    t.kept = k;
                    t.limit = kWalkLimit;
                    snapshot.truncations.push_back(t);
                }
                // Adds without wrapping past the maximum. With at most 4096 lists of at most 4096
                // names the sum ends at 16777216 or below.
                requested = requested > std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(k)
                                ? std::numeric_limits<std::uint64_t>::max()
                                : requested + static_cast<std::uint64_t>(k);
                // Becomes 0 once the budget is spent, so later lists still get a slot with id,
                // count and name, only no program names.
                std::int32_t r = std::min(budget, k);
                for (std::int32_t j = 0; j < r; ++j) {
                    vst::String128 name;
                    std::memset(name, kTextSentinel, sizeof name);
                    vst::String128 untouched;
                    std::memcpy(untouched, name, sizeof name);
                    vst::tresult name_result = info->getProgramName(list.id, j, name);
                    ProgramNameSlot name_slot;
                    name_slot.result = name_result;
                    name_slot.result_class = class_of(name_result);
                    name_slot.program_list_id = list.id;
                    name_slot.program_index = static_cast<std::uint32_t>(j);
                    name_slot.written = std::memcmp(untouched, name, sizeof name) != 0;
                    if (name_result == vst::kResultOk) {
                        name_slot.name = decode(name);
                    } else {
                        // A failed name is recorded under its list's id and kept as a slot without
                        // a name; the list itself still counts as succeeded.
                        fail_slot(list.id, name_result, name_slot.program_index, name_slot.written,
                                  ProgramSlotKind::ProgramName);
                    }
                    metadata.names.push_back(std::move(name_slot));
                }
                budget -= r;
            }
            metadata.name = decode(list.name);
            slot.value = std::move(metadata);
            saturating_increment(count.succeeded);
            snapshot.program_lists.push_back(std::move(slot));
        }
        // Compares the total over all lists, so exactly 16384 requested names is no truncation.
        // Lists cut at kWalkLimit have already been noted one by one.
        if (requested > static_cast<std::uint64_t>(kNameLimit)) {
            ProgramObservationTruncation t{ProgramObservationTruncation::Kind::ProgramNames};
            t.kept = kNameLimit;
            t.limit = kNameLimit;
            t.requested = requested;
            snapshot.truncations.push_back(t);
        }
        snapshot.program_list_walk = count;
    }

    /// One issue of `kind` for each id that two or more observed slots share, with the slots' indices.
    template <class Slots>
    void find_shared_ids(const Slots& slots, IssueKind kind) {
        // An ordered map makes the issues come out by ascending id, whatever order the plug-in
        // lists its slots in; the indices within one issue stay in walk order. Units with ids 7,
        // 3, 7 give one issue for id 7 with indices 0 and 2.
        std::map<std::int32_t, std::vector<std::uint32_t>> by_id;
        for (const auto& slot : slots) {
            if (slot.value) {
                by_id[slot.value->id].push_back(slot.index);
            }
        }
        for (const auto& [id, indices] : by_id) {
            if (indices.size() >= 2) {
                Issue issue{kind};
                issue.id = id;
                issue.indices = indices;
                snapshot.issues.push_back(issue);
            }
        }
    }

    // The issues follow a fixed order: units, then program lists, then program-change parameters.
    // The last are grouped by unit and carry parameter ids rather than slot indices.
    void find_duplicates() {
        find_shared_ids(snapshot.units, IssueKind::DuplicateUnitId);
        find_shared_ids(snapshot.program_lists, IssueKind::DuplicateProgramListId);
        std::map<std::int32_t, std::vector<std::uint32_t>> program_changes;
        for (const auto& slot : snapshot.parameters) {
            if (slot.value && slot.value->is_program_change) {
                program_changes[slot.value->unit_id].push_back(slot.value->id);
            }
        }
        for (const auto& [unit, ids] : program_changes) {
            if (ids.size() >= 2) {
                Issue issue{IssueKind::DuplicateProgramChangeParameters};
                issue.unit_id = unit;
                issue.parameter_ids = ids;
                snapshot.issues.push_back(issue);
            }
        }
    }

    // Tells whether the lack of a program-change parameter can be believed. A negative count, a
    // cut walk or one failed parameter slot each leave room for a parameter that was not seen.
    [[nodiscard]] bool parameter_walk_complete() const {
        const ProgramWalkCount& walk = snapshot.parameter_walk;
        if (walk.reported < 0 || static_cast<std::uint32_t>(walk.reported) > walk.kept) {
            return false;
        }
        for (const auto& slot : snapshot.failed_slots) {
            if (slot.kind == ProgramSlotKind::Parameter) {
                return false;
            }
        }
        for (const auto& t : snapshot.truncations) {
            if (t.kind == ProgramObservationTruncation::Kind::Walk && t.walk == ProgramWalkKind::Parameters) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace

// kResultFalse gets its own class, yet it is not a success: the walks treat a slot with that
// result as failed, just like an error.
ProgramResultClass class_of(std::int32_t result) {
    if (result == vst::kResultOk) {
        return ProgramResultClass::Ok;
    }
    return result == vst::kResultFalse ? ProgramResultClass::False : ProgramResultClass::Error;
}

bool operator==(const ProgramIdentity& a, const ProgramIdentity& b) {
    if (a.kind != b.kind) {
        return false;
    }
    // These two kinds state no program, so whatever the remaining fields hold is ignored and two
    // such identities are equal by kind alone.
    if (a.kind == ProgramIdentity::Kind::Unknown || a.kind == ProgramIdentity::Kind::Unstable) {
        return true;
    }
    return a.unit_id == b.unit_id && a.program_list_id == b.program_list_id && a.parameter_id == b.parameter_id &&
           a.program_index == b.program_index && a.name == b.name && a.provenance == b.provenance;
}

// The pointers lead into `units` and hold only as long as that vector is neither changed nor
// destroyed.
std::vector<const ProgramUnitMetadata*> ProgramIdentitySnapshot::answered_units_with_id(
    std::optional<std::int32_t> id) const {
    std::vector<const ProgramUnitMetadata*> found;
    if (!id) {
        return found;
    }
    for (const auto& slot : units) {
        if (slot.value && slot.value->id == *id) {
            found.push_back(&*slot.value);
        }
    }
    return found;
}

namespace {

// Gives all matches, because callers treat none, one and several differently. The pointers lead
// into s.parameters, which must not change while they are used.
std::vector<const ProgramParameterMetadata*> program_change_parameters(const ProgramIdentitySnapshot& s,
                                                                       std::int32_t unit_id) {
    std::vector<const ProgramParameterMetadata*> found;
    for (const auto& slot : s.parameters) {
        if (slot.value && slot.value->is_program_change && slot.value->unit_id == unit_id) {
            found.push_back(&*slot.value);
        }
    }
    return found;
}

// Failed slots are passed over, so an empty result means that no list answered with this id, not
// that the plug-in has none. The pointers lead into s.program_lists.
std::vector<const ProgramListMetadata*> answered_lists_with_id(const ProgramIdentitySnapshot& s, std::int32_t list_id) {
    std::vector<const ProgramListMetadata*> found;
    for (const auto& slot : s.program_lists) {
        if (slot.value && slot.value->id == list_id) {
            found.push_back(&*slot.value);
        }
    }
    return found;
}

/// The observed unit's selection, read from its one program-change parameter when it has exactly one.
void select_program(Observation& o, std::span<const ProgramParameterMetadata* const> program_changes,
                    std::int32_t unit_id) {
    ProgramSelection& selection = o.snapshot.selection;
    selection.unit_id = unit_id;
    // Without a match the answer depends on the walk: if all parameters were seen, the unit has no
    // such parameter; if some were missed, the question stays open as Incomplete.
    if (program_changes.empty()) {
        selection.validity = o.parameter_walk_complete() ? ProgramSelectionValidity::NoProgramChangeParameter
                                                         : ProgramSelectionValidity::Incomplete;
        return;
    }
    if (program_changes.size() > 1) {
        selection.validity = ProgramSelectionValidity::MultipleProgramChangeParameters;
        return;
    }
    // Replaces the whole selection, including the unit id set above, which is why the id is passed
    // along.
    selection = selection_of_program_change(unit_id, *program_changes[0]);
}

/// The issues of how the unit, its program list and its program-change parameter relate, then one for each
/// failed slot.
void report_relations(ProgramIdentitySnapshot& s, std::int32_t unit_id, bool unit_found, const ProgramUnitMetadata* u,
                      bool has_program_change, const ProgramParameterMetadata* p) {
    // -1 means that the unit has no list, so nothing is missing then. A null `u` also skips this
    // check, since no single unit says which list to look for.
    if (u != nullptr && u->program_list_id != -1 && answered_lists_with_id(s, u->program_list_id).empty()) {
        Issue issue{IssueKind::ProgramListMissing};
        issue.unit_id = unit_id;
        issue.program_list_id = u->program_list_id;
        s.issues.push_back(issue);
    }
    // `unit_found` is separate from `u` because two units sharing the id leave `u` null although
    // the unit exists; that case is reported as a duplicate, not as missing. `has_program_change`
    // and `p` differ in the same way.
    if (!unit_found) {
        Issue issue{IssueKind::UnitMissing};
        issue.unit_id = unit_id;
        s.issues.push_back(issue);
    }
    if (!has_program_change) {
        Issue issue{IssueKind::NoProgramChangeParameter};
        issue.unit_id = unit_id;
        s.issues.push_back(issue);
    }
    // Comes on top of the more specific issue: a unit without a program-change parameter gets both
    // NoProgramChangeParameter and SelectionInvalid.
    if (s.selection.validity != ProgramSelectionValidity::Valid) {
        Issue issue{IssueKind::SelectionInvalid};
        issue.validity = s.selection.validity;
        issue.unit_id = unit_id;
        if (p != nullptr) {
            issue.parameter_id = p->id;
        }
        s.issues.push_back(issue);
    }
    // Copies the failures in the order they were recorded: parameters, units, then each list or
    // its names. A value-text failure arises later and adds its own issue.
    for (const auto& slot : s.failed_slots) {
        Issue issue{IssueKind::FailedSlot};
        issue.failed = slot;
        s.issues.push_back(issue);
    }
}

// Judges only whether everything was read. Duplicates, a missing unit or unavailable unit
// information are issues but leave the evidence Complete.
ProgramCompleteness completeness_of(const ProgramIdentitySnapshot& s) {
    bool negative = std::any_of(s.issues.begin(), s.issues.end(),
                                [](const Issue& i) { return i.kind == IssueKind::NegativeCount; });
    return !s.failed_slots.empty() || !s.truncations.empty() || negative ? ProgramCompleteness::Incomplete
                                                                         : ProgramCompleteness::Complete;
}

/// Concludes from the unit's one program list when all evidence agrees; false leaves the identity to the
/// parameter's value text.
bool conclude_from_program_list(ProgramIdentitySnapshot& s, std::int32_t unit_id, const ProgramUnitMetadata* u,
                                const ProgramParameterMetadata* p) {
    if (u == nullptr || u->program_list_id == -1) {
        return false;
    }
    auto lists = answered_lists_with_id(s, u->program_list_id);
    // Zero lists with this id leave nothing to read, and several leave open which one is meant;
    // both go on to the value text.
    if (lists.size() != 1) {
        return false;
    }
    const ProgramListMetadata* list = lists[0];
    // Without exactly one program-change parameter nothing tells which entry of the list is
    // selected, so the identity is settled as Unknown and the caller tries nothing further.
    if (p == nullptr) {
        s.identity = ProgramIdentity{ProgramIdentity::Kind::Unknown};
        return true;
    }
    // A step count is one less than the number of values: 127 steps fit a list of 128 programs.
    // The maximum is excluded first because adding 1 to it would overflow a signed integer.
    bool consistent =
        p->step_count != std::numeric_limits<std::int32_t>::max() && p->step_count + 1 == list->program_count;
    // Does not return yet, so that a blank name further down is reported as well. The mismatch
    // takes effect at the last check.
    if (!consistent) {
        Issue issue{IssueKind::ProgramCountMismatch};
        issue.unit_id = unit_id;
        issue.program_list_id = list->id;
        issue.parameter_id = p->id;
        issue.program_count = list->program_count;
        issue.step_count = p->step_count;
        s.issues.push_back(issue);
    }
    std::optional<std::int32_t> index = s.selection.program_index;
    if (!index) {
        return false;
    }
    auto named = std::find_if(list->names.begin(), list->names.end(), [&](const ProgramNameSlot& n) {
        return n.program_index == static_cast<std::uint32_t>(*index);
    });
    // The entry can be absent when the name limits cut the list short, or present without a name
    // when its call failed.
    if (named == list->names.end() || !named->name) {
        return false;
    }
    if (blank(*named->name)) {
        Issue issue{IssueKind::BlankProgramName};
        issue.program_list_id = list->id;
        issue.program_index = *index;
        s.issues.push_back(issue);
        return false;
    }
    // Stands after the checks that add issues, so those are recorded even when the list cannot be
    // relied on. It reads s.completeness, which the caller must have set before.
    if (!consistent || s.completeness != ProgramCompleteness::Complete) {
        return false;
    }
    // Filled by position, so the order has to follow the fields of ProgramIdentity.
    s.identity = ProgramIdentity{ProgramIdentity::Kind::Verified,   u->id, list->id, p->id, index, named->name,
                                 ProgramNameProvenance::ProgramList};
    return true;
}

/// Names the selected program by the text the parameter gives for its value, or "Program N" without one.
void conclude_from_value_text(vst::IEditController* controller, ProgramIdentitySnapshot& s, std::int32_t unit_id,
                              const ProgramUnitMetadata* u, const ProgramParameterMetadata& p, std::int32_t index) {
    vst::String128 buffer;
    std::memset(buffer, kTextSentinel, sizeof buffer);
    vst::String128 untouched;
    std::memcpy(untouched, buffer, sizeof buffer);
    // Turns the index back into a normalized value: program 64 of 127 steps gives 64 / 127, about
    // 0.504. Below one step there is a single value, and 0.0 avoids dividing by zero.
    double value = p.step_count < 1 ? 0.0 : static_cast<double>(index) / static_cast<double>(p.step_count);
    vst::tresult result = controller->getParamStringByValue(p.id, value, buffer);
    ProgramValueToTextObservation evidence;
    evidence.result = result;
    evidence.result_class = class_of(result);
    evidence.written = std::memcmp(untouched, buffer, sizeof buffer) != 0;
    evidence.parameter_id = p.id;
    evidence.program_index = index;
    if (result == vst::kResultOk) {
        evidence.text = decode(buffer);
    }
    ProgramIdentity identity{ProgramIdentity::Kind::Reported};
    identity.unit_id = unit_id;
    // Copied as the unit states it, so it can be -1 for a unit without a list; it is empty when no
    // single unit was found.
    if (u != nullptr) {
        identity.program_list_id = u->program_list_id;
    }
    identity.parameter_id = p.id;
    identity.program_index = index;
    // A blank text is no usable name, but it remains in the evidence. The fallback uses the index
    // as it is, counted from 0, so the first program becomes "Program 0".
    if (evidence.text && !blank(*evidence.text)) {
        identity.name = *evidence.text;
        identity.provenance = ProgramNameProvenance::ValueText;
    } else {
        identity.name = "Program " + std::to_string(index);
        identity.provenance = ProgramNameProvenance::Fallback;
    }
    s.identity = identity;
    s.value_to_text = evidence;
    // The failed slots have already been turned into issues and completeness already judged, so
    // this late failure has to update all three itself.
    if (result != vst::kResultOk) {
        ProgramFailedSlot failed{unit_id,          result,
                                 class_of(result), static_cast<std::uint32_t>(index),
                                 evidence.written, ProgramSlotKind::ValueToText};
        s.failed_slots.push_back(failed);
        Issue issue{IssueKind::FailedSlot};
        issue.failed = failed;
        s.issues.push_back(issue);
        s.completeness = ProgramCompleteness::Incomplete;
    }
}

}  // namespace

// `p` and `u` below point into the snapshot's parameters and units, so nothing after the walks may
// add to or reorder those vectors.
ProgramIdentitySnapshot observe_program_identity(vst::IEditController* controller, std::int32_t unit_id,
                                                 std::uint64_t session_epoch, std::uint64_t revision) {
    Observation o;
    ProgramIdentitySnapshot& s = o.snapshot;
    s.unit_id = unit_id;
    s.host_session_epoch = session_epoch;
    s.revision = revision;
    s.freshness = {ProgramFreshness::Kind::Stable};

    o.walk_parameters(controller);
    auto unit_info = vst::query<vst::IUnitInfo>(controller);
    if (!unit_info.ref) {
        // Leaves units and lists empty and both their walk counts absent. The unit is then
        // reported as missing too, while its program can still be named from the value text.
        s.issues.push_back(Issue{IssueKind::UnitInfoUnavailable});
    } else {
        o.walk_units(unit_info.ref.get());
        o.walk_lists(unit_info.ref.get());
        // The walks have copied all they need into the snapshot, so the unit interface is let go
        // before the controller is asked for a value text.
        unit_info.ref.reset();
    }
    o.find_duplicates();

    const auto program_changes = program_change_parameters(s, unit_id);
    select_program(o, program_changes, unit_id);
    // Non-null just for exactly one match, as is `u` below: with several candidates none is
    // picked.
    const ProgramParameterMetadata* p = program_changes.size() == 1 ? program_changes[0] : nullptr;
    const auto units_of = s.answered_units_with_id(unit_id);
    const ProgramUnitMetadata* u = units_of.size() == 1 ? units_of[0] : nullptr;
    report_relations(s, unit_id, !units_of.empty(), u, !program_changes.empty(), p);
    // Has to come after the walks and before the conclusion, which accepts the list's name only if
    // the evidence is Complete.
    s.completeness = completeness_of(s);

    if (!conclude_from_program_list(s, unit_id, u, p)) {
        // Reached when the list did not settle the identity. Naming by value text needs one
        // parameter and a valid index; without either the program stays Unknown.
        if (p != nullptr && s.selection.program_index) {
            conclude_from_value_text(controller, s, unit_id, u, *p, *s.selection.program_index);
        } else {
            s.identity = ProgramIdentity{ProgramIdentity::Kind::Unknown};
        }
    }
    return s;
}

}  // namespace kavlo::program_identity
