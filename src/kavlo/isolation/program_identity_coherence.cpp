// The coherence check of a program identity snapshot: its walks, failed slots, truncations and issues must account
// for each other, and its conclusion must follow from its evidence, before it is written or after it is read.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "kavlo/isolation/program_identity_bounds.h"
#include "kavlo/isolation/program_identity_wire.h"
#include "kavlo/vst3/program_selection.h"

namespace kavlo_isolation::program_identity_wire {

namespace {

using namespace kavlo::program_identity;
using Failure = const char*;

// What the snapshot's summaries should contain, rebuilt from its slots. The vectors are later
// compared whole with the stored ones, so the order of insertion counts as much as the content.
struct Accounting {
    std::vector<ProgramIdentityIssue> issues;
    std::vector<ProgramFailedSlot> failed;
    std::vector<ProgramObservationTruncation> truncations;
};

// `list` is set when the count is one program list's number of programs, and empty when it is the
// count of a whole walk.
ProgramIdentityIssue negative_count(ProgramWalkKind walk, std::int32_t count, std::optional<std::int32_t> list) {
    ProgramIdentityIssue i;
    i.kind = ProgramIdentityIssue::Kind::NegativeCount;
    i.walk = walk;
    i.count = count;
    i.program_list_id = list;
    return i;
}

ProgramIdentityIssue failed_slot_issue(const ProgramFailedSlot& slot) {
    ProgramIdentityIssue i;
    i.kind = ProgramIdentityIssue::Kind::FailedSlot;
    i.failed = slot;
    return i;
}

// A count from 0 to kWalkLimit leaves no trace. A negative one is an issue, and a larger one is a
// truncation that keeps exactly kWalkLimit slots.
void record_walk_accounting(Accounting& a, ProgramWalkKind walk, std::int32_t reported) {
    if (reported < 0) {
        a.issues.push_back(negative_count(walk, reported, std::nullopt));
    } else if (reported > kWalkLimit) {
        ProgramObservationTruncation t;
        t.kind = ProgramObservationTruncation::Kind::Walk;
        t.walk = walk;
        t.reported = reported;
        t.kept = kWalkLimit;
        t.limit = kWalkLimit;
        a.truncations.push_back(t);
    }
}

// With 3 slots reported and kept, the indexes must be 0, 1, 2; if one of them has no value,
// `succeeded` must be 2.
template <class T>
[[nodiscard]] bool walk_matches(const ProgramWalkCount& walk, const std::vector<ProgramMetadataSlot<T>>& slots) {
    if (slots.size() != walk.kept) {
        return false;
    }
    std::size_t answered = 0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // Indexes must equal positions, which rules out gaps, duplicates and reordering in one
        // test.
        if (slots[i].index != i) {
            return false;
        }
        answered += slots[i].value ? 1 : 0;
    }
    // A negative report counts as 0 kept slots and a report above the limit as kWalkLimit, so
    // `kept` cannot be chosen freely by whoever filled the snapshot.
    const std::int64_t expected_kept = std::min<std::int64_t>(std::max<std::int64_t>(walk.reported, 0), kWalkLimit);
    return answered == walk.succeeded && walk.kept == expected_kept;
}

template <class T>
[[nodiscard]] base::Result<void, Failure> check_walk(const std::optional<ProgramWalkCount>& walk,
                                                     const std::vector<ProgramMetadataSlot<T>>& slots) {
    // An absent walk differs from a walk that found nothing: the first must have no slots, while
    // the second is still checked for zero counts.
    if (!walk) {
        if (!slots.empty()) {
            return base::fail("program identity has slots without an interface walk");
        }
        return {};
    }
    if (!walk_matches(*walk, slots)) {
        return base::fail("program identity walk counts do not match retained slots");
    }
    return {};
}

template <class T>
ProgramFailedSlot failed_of(const ProgramMetadataSlot<T>& slot, ProgramSlotKind kind) {
    // `owner_id` stays at its default here. Failed program names and value-to-text requests have
    // an owner and are filled in where they are found.
    ProgramFailedSlot f;
    f.kind = kind;
    f.index = slot.index;
    f.result = slot.result;
    f.result_class = slot.result_class;
    f.written = slot.written;
    return f;
}

/// The program-change parameters of `unit`.
std::vector<const ProgramParameterMetadata*> program_changes_of(const ProgramIdentitySnapshot& s, std::int32_t unit) {
    // The pointers refer into the snapshot's own slots, so they hold only while the snapshot lives
    // and its vectors are unchanged.
    std::vector<const ProgramParameterMetadata*> found;
    for (const auto& slot : s.parameters) {
        if (slot.value && slot.value->is_program_change && slot.value->unit_id == unit) {
            found.push_back(&*slot.value);
        }
    }
    return found;
}

// Rebuilds the selection from the parameter slots alone. It reads the failed slots and truncations
// in `a`, so account_walks must have run before it.
ProgramSelection derive_wire_selection(const ProgramIdentitySnapshot& s, const Accounting& a) {
    ProgramSelection selection;
    selection.unit_id = s.unit_id;
    const auto candidates = program_changes_of(s, s.unit_id);
    // Two candidates are already ambiguous, so this verdict comes before any question of missing
    // parameters.
    if (candidates.size() >= 2) {
        selection.validity = ProgramSelectionValidity::MultipleProgramChangeParameters;
        return selection;
    }
    if (candidates.size() == 1) {
        return selection_of_program_change(s.unit_id, *candidates[0]);
    }
    // Finding no candidate proves absence only if all parameters were read. If 10 were reported
    // and slot 4 failed, that slot might have been the program change, so the verdict is
    // Incomplete rather than NoProgramChangeParameter.
    const bool parameters_incomplete =
        s.parameter_walk.reported < 0 || static_cast<std::int64_t>(s.parameter_walk.reported) > s.parameter_walk.kept ||
        std::any_of(a.failed.begin(), a.failed.end(),
                    [](const auto& f) { return f.kind == ProgramSlotKind::Parameter; }) ||
        std::any_of(a.truncations.begin(), a.truncations.end(), [](const auto& t) {
            return t.kind == ProgramObservationTruncation::Kind::Walk && t.walk == ProgramWalkKind::Parameters;
        });
    selection.validity = parameters_incomplete ? ProgramSelectionValidity::Incomplete
                                               : ProgramSelectionValidity::NoProgramChangeParameter;
    return selection;
}

// Doubles are compared by their bits, so a NaN matches an identical NaN while 0.0 and -0.0 differ.
// Ordinary equality would do the opposite in both cases.
[[nodiscard]] bool selection_evidence_matches(const ProgramSelection& a, const ProgramSelection& b) {
    const auto same_bits = [](const std::optional<double>& x, const std::optional<double>& y) {
        // Presence is compared first, so when `x` is set, `y` is known to be set before it is
        // dereferenced.
        return x.has_value() == y.has_value() &&
               (!x || std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(*y));
    };
    return a.unit_id == b.unit_id && a.parameter_id == b.parameter_id && a.step_count == b.step_count &&
           a.program_index == b.program_index && same_bits(a.normalized_value, b.normalized_value) &&
           a.validity == b.validity;
}

void record_wire_duplicate_issues(const ProgramIdentitySnapshot& s, Accounting& a) {
    // Ordered maps make the issues come out by ascending id, whatever the slot order. The stored
    // issues must follow the same order to compare equal.
    std::map<std::int32_t, std::vector<std::uint32_t>> units, lists, changes;
    for (const auto& slot : s.units) {
        if (slot.value) {
            units[slot.value->id].push_back(slot.index);
        }
    }
    for (const auto& slot : s.program_lists) {
        if (slot.value) {
            lists[slot.value->id].push_back(slot.index);
        }
    }
    for (const auto& slot : s.parameters) {
        if (slot.value && slot.value->is_program_change) {
            // Collects parameter ids, whereas the two maps above collect slot indexes.
            changes[slot.value->unit_id].push_back(slot.value->id);
        }
    }
    using K = ProgramIdentityIssue::Kind;
    // If unit slots 0 and 2 both have id 5, one DuplicateUnitId issue is added with id 5 and
    // indexes 0 and 2. Unit duplicates come before list duplicates.
    for (auto [map, kind] : {std::pair{&units, K::DuplicateUnitId}, std::pair{&lists, K::DuplicateProgramListId}}) {
        for (const auto& [id, indices] : *map) {
            if (indices.size() > 1) {
                ProgramIdentityIssue i;
                i.kind = kind;
                i.id = id;
                i.indices = indices;
                a.issues.push_back(std::move(i));
            }
        }
    }
    // Covers all units that have program changes, not just the requested one, so an ambiguity
    // elsewhere in the snapshot is reported too.
    for (const auto& [unit, ids] : changes) {
        if (ids.size() > 1) {
            ProgramIdentityIssue i;
            i.kind = K::DuplicateProgramChangeParameters;
            i.unit_id = unit;
            i.parameter_ids = ids;
            a.issues.push_back(std::move(i));
        }
    }
}

// Returns all matches because ids may repeat; callers use the number found to tell missing, unique
// and ambiguous apart. The pointers refer into the snapshot.
std::vector<const ProgramUnitMetadata*> units_with_id(const ProgramIdentitySnapshot& s, std::int32_t id) {
    std::vector<const ProgramUnitMetadata*> found;
    for (const auto& slot : s.units) {
        if (slot.value && slot.value->id == id) {
            found.push_back(&*slot.value);
        }
    }
    return found;
}

std::vector<const ProgramListMetadata*> lists_with_id(const ProgramIdentitySnapshot& s, std::int32_t id) {
    std::vector<const ProgramListMetadata*> found;
    for (const auto& slot : s.program_lists) {
        if (slot.value && slot.value->id == id) {
            found.push_back(&*slot.value);
        }
    }
    return found;
}

void record_wire_association_issues(const ProgramIdentitySnapshot& s, const ProgramSelection& derived, Accounting& a) {
    using K = ProgramIdentityIssue::Kind;
    const std::int32_t u = s.unit_id;
    const auto units = units_with_id(s, u);
    // With duplicate units neither branch applies, because it is unclear whose program list to
    // look up; the duplicate issue already records the case. A list id of -1 means the unit has no
    // program list, so nothing is missing.
    if (units.empty()) {
        ProgramIdentityIssue i;
        i.kind = K::UnitMissing;
        i.unit_id = u;
        a.issues.push_back(i);
    } else if (units.size() == 1 && units[0]->program_list_id != -1 &&
               lists_with_id(s, units[0]->program_list_id).empty()) {
        ProgramIdentityIssue i;
        i.kind = K::ProgramListMissing;
        i.unit_id = u;
        i.program_list_id = units[0]->program_list_id;
        a.issues.push_back(i);
    }
    if (program_changes_of(s, u).empty()) {
        ProgramIdentityIssue i;
        i.kind = K::NoProgramChangeParameter;
        i.unit_id = u;
        a.issues.push_back(i);
    }
    // A unit without a program change gets this issue as well as the one above, since its derived
    // validity is then Incomplete or NoProgramChangeParameter, not Valid.
    if (derived.validity != ProgramSelectionValidity::Valid) {
        ProgramIdentityIssue i;
        i.kind = K::SelectionInvalid;
        i.unit_id = u;
        i.parameter_id = derived.parameter_id;
        i.validity = derived.validity;
        a.issues.push_back(i);
    }
}

// Reaches one of three conclusions. Verified needs a unique unit, list and parameter, agreeing
// counts, a name that is not blank and complete evidence. Otherwise a known program index gives
// Reported, and no index gives Unknown. Value-to-text evidence must be present for Reported and
// absent for the other two. Issues found on the way are appended to `a`.
[[nodiscard]] base::Result<ProgramIdentity, Failure> derive_wire_identity(const ProgramIdentitySnapshot& s,
                                                                          const ProgramSelection& selection,
                                                                          bool incomplete, Accounting& a) {
    using K = ProgramIdentityIssue::Kind;
    const std::int32_t u_id = s.unit_id;
    const auto units = units_with_id(s, u_id);
    // Null stands for both none and several, since neither identifies a unit. The parameter below
    // is treated the same way.
    const ProgramUnitMetadata* u = units.size() == 1 ? units[0] : nullptr;
    const auto changes = program_changes_of(s, u_id);
    const ProgramParameterMetadata* p = changes.size() == 1 ? changes[0] : nullptr;
    const auto& v = s.value_to_text;

    if (u && u->program_list_id != -1 && p) {
        const auto lists = lists_with_id(s, u->program_list_id);
        if (lists.size() == 1) {
            const ProgramListMetadata& list = *lists[0];
            std::int32_t expected_count = 0;
            // A parameter with N steps has N + 1 values, so a step count of 127 needs a list of
            // 128 programs. The builtin returns true when the addition overflows, which makes the
            // largest step count a mismatch instead of undefined behaviour.
            const bool mismatch =
                __builtin_add_overflow(p->step_count, 1, &expected_count) || expected_count != list.program_count;
            if (mismatch) {
                ProgramIdentityIssue i;
                i.kind = K::ProgramCountMismatch;
                i.unit_id = u_id;
                i.program_list_id = list.id;
                i.parameter_id = p->id;
                i.program_count = list.program_count;
                i.step_count = p->step_count;
                a.issues.push_back(i);
            }
            const ProgramNameSlot* named = nullptr;
            if (selection.validity == ProgramSelectionValidity::Valid && selection.program_index) {
                const std::int32_t index = *selection.program_index;
                // Comparing as signed 64-bit values keeps a negative index from matching a slot
                // number by wrapping round. No match simply leaves `named` null, for example when
                // the index lies past the names the list carries.
                auto found = std::find_if(list.names.begin(), list.names.end(), [&](const ProgramNameSlot& n) {
                    return static_cast<std::int64_t>(n.program_index) == index;
                });
                if (found != list.names.end()) {
                    named = &*found;
                    if (named->name && base::is_blank(*named->name)) {
                        ProgramIdentityIssue i;
                        i.kind = K::BlankProgramName;
                        i.program_list_id = list.id;
                        i.program_index = index;
                        a.issues.push_back(i);
                    }
                }
            }
            // If any of these conditions fails, control falls through to the Reported case below,
            // keeping the issues already added.
            if (named && named->name && !base::is_blank(*named->name) && !mismatch && !incomplete) {
                if (v) {
                    return base::fail("verified program identity unexpectedly carries fallback evidence");
                }
                return ProgramIdentity{
                    ProgramIdentity::Kind::Verified,   u->id, list.id, p->id, selection.program_index, named->name,
                    ProgramNameProvenance::ProgramList};
            }
        }
    }
    if (p && selection.program_index) {
        const std::int32_t index = *selection.program_index;
        if (!v) {
            return base::fail("reported program identity is missing fallback evidence");
        }
        // The text must have been asked for this very parameter and index, or it would name
        // another program.
        if (v->parameter_id != p->id || v->program_index != index) {
            return base::fail("program identity value-to-text evidence does not match its parameter");
        }
        ProgramIdentity id;
        id.kind = ProgramIdentity::Kind::Reported;
        // A failed or blank text still gives a name: index 7 becomes "Program 7", using the index
        // as stored, without adding 1.
        if (v->text && !base::is_blank(*v->text)) {
            id.name = *v->text;
            id.provenance = ProgramNameProvenance::ValueText;
        } else {
            id.name = "Program " + std::to_string(index);
            id.provenance = ProgramNameProvenance::Fallback;
        }
        // Copied even when it is -1; it is empty only if the unit is missing or duplicated.
        id.program_list_id = u ? std::optional<std::int32_t>(u->program_list_id) : std::nullopt;
        id.parameter_id = v->parameter_id;
        id.program_index = index;
        id.unit_id = u_id;
        return id;
    }
    // Without a parameter and an index there is nothing a text could describe.
    if (v) {
        return base::fail("unknown program identity unexpectedly carries fallback evidence");
    }
    ProgramIdentity unknown;
    unknown.kind = ProgramIdentity::Kind::Unknown;
    return unknown;
}

/// The walks' counts against their slots, both unit-info walks or neither, and each parameter's program-change
/// classification against its flags.
[[nodiscard]] base::Result<void, Failure> check_walk_shapes(const ProgramIdentitySnapshot& s) {
    // Later steps derive everything for `s.unit_id`, so the stored selection must concern the same
    // unit.
    if (s.selection.unit_id != s.unit_id) {
        return base::fail("program selection unit does not match the requested unit");
    }
    TRY(check_walk(s.unit_walk, s.units));
    TRY(check_walk(s.program_list_walk, s.program_lists));
    // The parameter walk is mandatory; it is wrapped in an optional only to share check_walk.
    TRY(check_walk(std::optional<ProgramWalkCount>(s.parameter_walk), s.parameters));
    // account_walks relies on this: it treats anything but both walks as unit info being
    // unavailable, which would be wrong for one walk alone.
    if (s.unit_walk.has_value() != s.program_list_walk.has_value()) {
        return base::fail("program identity has a partial unit-info walk");
    }
    // The stored boolean must agree with bit 15 of the flags, because the selection and the
    // duplicate check read only the boolean.
    for (const auto& slot : s.parameters) {
        if (slot.value && slot.value->is_program_change !=
                              ((static_cast<std::uint32_t>(slot.value->flags) & kProgramChangeFlag) != 0)) {
            return base::fail("program identity parameter flags contradict their classification");
        }
    }
    return {};
}

/// What the walks' counts and unanswered parameter and unit slots account for.
void account_walks(const ProgramIdentitySnapshot& s, Accounting& a) {
    // Parameters come first, then units, then program lists, and the failed slots below start in
    // the same order. The stored summaries must match it.
    record_walk_accounting(a, ProgramWalkKind::Parameters, s.parameter_walk.reported);
    if (s.unit_walk && s.program_list_walk) {
        record_walk_accounting(a, ProgramWalkKind::Units, s.unit_walk->reported);
        record_walk_accounting(a, ProgramWalkKind::ProgramLists, s.program_list_walk->reported);
    } else {
        // This is an issue but not a sign of incompleteness: the caller counts only failed slots,
        // truncations and negative counts as such.
        ProgramIdentityIssue unavailable;
        unavailable.kind = ProgramIdentityIssue::Kind::UnitInfoUnavailable;
        a.issues.push_back(unavailable);
    }
    for (const auto& slot : s.parameters) {
        if (!slot.value) {
            a.failed.push_back(failed_of(slot, ProgramSlotKind::Parameter));
        }
    }
    for (const auto& slot : s.units) {
        if (!slot.value) {
            a.failed.push_back(failed_of(slot, ProgramSlotKind::Unit));
        }
    }
}

/// What the program lists account for: their truncations and failed names, the names each carries within the
/// budget of names for all lists, in order.
[[nodiscard]] base::Result<void, Failure> account_program_lists(const ProgramIdentitySnapshot& s, Accounting& a) {
    // Names still allowed across all lists, spent in slot order. With 100 left, a list reporting
    // 150 programs must carry exactly 100 names if kWalkLimit allows that many, and the lists
    // after it none.
    std::uint32_t budget = kNamesInAll;
    std::uint64_t kept_in_all = 0;
    for (const auto& slot : s.program_lists) {
        if (!slot.value) {
            a.failed.push_back(failed_of(slot, ProgramSlotKind::ProgramList));
            continue;
        }
        const ProgramListMetadata& list = *slot.value;
        std::int64_t kept = list.program_count;
        if (kept < 0) {
            // A negative count is treated as 0 programs, so the list must then carry no names.
            a.issues.push_back(negative_count(ProgramWalkKind::ProgramLists, list.program_count, list.id));
            kept = 0;
        } else if (kept > kWalkLimit) {
            ProgramObservationTruncation t;
            t.kind = ProgramObservationTruncation::Kind::ProgramList;
            t.program_list_id = list.id;
            t.reported = list.program_count;
            t.kept = kWalkLimit;
            t.limit = kWalkLimit;
            a.truncations.push_back(t);
            kept = kWalkLimit;
        }
        // Adds what each list would keep before the shared budget cuts it, so the sum can exceed
        // kNamesInAll and reveal the cut.
        kept_in_all = std::min<std::uint64_t>(kept_in_all + static_cast<std::uint64_t>(kept), UINT64_MAX);
        const std::uint32_t carried = std::min<std::uint32_t>(static_cast<std::uint32_t>(kept), budget);
        if (list.names.size() != carried) {
            return base::fail("program identity program-name walk is inconsistent");
        }
        // Cannot wrap below zero, since `carried` is at most `budget`.
        budget -= carried;
        for (std::size_t i = 0; i < list.names.size(); ++i) {
            const ProgramNameSlot& name = list.names[i];
            // Names must belong to this list and be numbered from 0 without gaps, which makes
            // position and program index interchangeable.
            if (name.program_list_id != list.id || name.program_index != i) {
                return base::fail("program identity program-name walk is inconsistent");
            }
            if (!name.name) {
                ProgramFailedSlot f;
                f.kind = ProgramSlotKind::ProgramName;
                f.owner_id = list.id;
                f.index = name.program_index;
                f.result = name.result;
                f.result_class = name.result_class;
                f.written = name.written;
                a.failed.push_back(f);
            }
        }
    }
    // One truncation covers all lists and follows those of single lists. A total of 16484 gives
    // kept 16384 and requested 16484; a total of exactly 16384 gives none.
    if (kept_in_all > kNamesInAll) {
        ProgramObservationTruncation t;
        t.kind = ProgramObservationTruncation::Kind::ProgramNames;
        t.kept = kNamesInAll;
        t.limit = kNamesInAll;
        t.requested = kept_in_all;
        a.truncations.push_back(t);
    }

    return {};
}

/// A value-to-text request that did not succeed is one more failed slot; gives whether there was one.
bool account_value_text_failure(const ProgramIdentitySnapshot& s, Accounting& a) {
    const auto& v = s.value_to_text;
    if (!v || v->result_class == ProgramResultClass::Ok) {
        return false;
    }
    ProgramFailedSlot f;
    f.kind = ProgramSlotKind::ValueToText;
    // The owner is the requested unit here, whereas for a failed program name it is the list.
    f.owner_id = s.unit_id;
    f.index = static_cast<std::uint32_t>(v->program_index);
    f.result = v->result;
    f.result_class = v->result_class;
    f.written = v->written;
    a.failed.push_back(f);
    // Adds its issue itself because the caller has already turned the earlier failed slots into
    // issues and does not go over them again.
    a.issues.push_back(failed_slot_issue(f));
    return true;
}

}  // namespace

// Rebuilds the summaries and the conclusion from the slots and compares them with the stored ones,
// returning the first mismatch. Issues are gathered as counts and unit info, duplicates,
// associations, failed slots, count mismatch or blank name, and last a failed value-to-text
// request. Changing the order of these calls changes which snapshots are accepted.
base::Result<void, Failure> validate_snapshot_coherence(const ProgramIdentitySnapshot& s) {
    TRY(check_walk_shapes(s));
    Accounting a;
    account_walks(s, a);
    TRY(account_program_lists(s, a));

    if (const auto& v = s.value_to_text) {
        const ProgramSelection& sel = s.selection;
        // Evidence is allowed only for a valid selection. This tests the stored selection, which
        // is itself compared with the derived one further down.
        if (sel.validity != ProgramSelectionValidity::Valid || sel.parameter_id != v->parameter_id ||
            sel.program_index != v->program_index) {
            return base::fail("program identity value-to-text evidence does not match its selection");
        }
    }
    // Can be compared this early because no later step adds a truncation.
    if (s.truncations != a.truncations) {
        return base::fail("program identity truncation summary is inconsistent");
    }
    // Taken before the value-to-text failure is added, so it describes the walks and lists only.
    // That failure joins in below, for completeness.
    const bool incomplete =
        !a.failed.empty() || !a.truncations.empty() || std::any_of(a.issues.begin(), a.issues.end(), [](const auto& i) {
            return i.kind == ProgramIdentityIssue::Kind::NegativeCount;
        });

    const ProgramSelection derived = derive_wire_selection(s, a);
    if (!selection_evidence_matches(s.selection, derived)) {
        return base::fail("program identity selection evidence is inconsistent");
    }
    record_wire_duplicate_issues(s, a);
    record_wire_association_issues(s, derived, a);
    for (const auto& f : a.failed) {
        a.issues.push_back(failed_slot_issue(f));
    }
    const ProgramIdentity identity = TRY(derive_wire_identity(s, derived, incomplete, a));
    const bool value_text_failed = account_value_text_failure(s, a);
    // Has to wait until here, since a failed value-to-text request is the last entry that can be
    // added.
    if (s.failed_slots != a.failed) {
        return base::fail("program identity failed-slot summary is inconsistent");
    }
    // Checked in both directions: a snapshot with gaps may not claim to be complete, nor one
    // without gaps to be incomplete. Duplicate ids or a missing unit do not count as gaps.
    const bool expect_incomplete = incomplete || value_text_failed;
    if ((s.completeness == ProgramCompleteness::Incomplete) != expect_incomplete) {
        return base::fail("program identity completeness is inconsistent");
    }
    if (s.issues != a.issues) {
        return base::fail("program identity issue summary is inconsistent");
    }
    ProgramIdentity expected = identity;
    // When the observation was not stable, the only accepted conclusion is Unstable with its other
    // members at their defaults. The evidence still had to pass all the checks above.
    if (s.freshness.kind != ProgramFreshness::Kind::Stable) {
        expected = ProgramIdentity{};
        expected.kind = ProgramIdentity::Kind::Unstable;
    }
    if (!(s.identity == expected)) {
        return base::fail("program identity conclusion is inconsistent with its evidence");
    }
    return {};
}

}  // namespace kavlo_isolation::program_identity_wire
