/*
 * Carries out a rack draft in fixed steps: check it, take the ids it needs, work its disposition
 * into the lists, stamp the touched racks, compare faults and commit. The steps share one `Work`,
 * which starts as a copy of the shell's lists and id counters, and `commit_work` alone writes to
 * the shell. A refusal at an earlier step therefore uses up no id and leaves every rack as it was.
 * Positions found by `check_draft` index the copied lists too, which holds only until the first
 * insertion or removal there.
 */
#include "quova/app/shell/rack_draft_apply.h"

#include <algorithm>
#include <set>

#include "quova/app/racks/bank_numbering.h"
#include "quova/app/racks/draft_apply.h"
#include "quova/app/racks/reattachment.h"
#include "quova/app/shell/parked_racks.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/support/i18n.h"

namespace quova_app_shell {

namespace {

namespace i18n = quova_app_support::i18n;
using racks::InstrumentRack;
using racks::RackApplyError;
using racks::RackDraft;
using racks::RackDraftFault;
using Disposition = racks::RackDraftDisposition;

// The draft is moved out of the caller's variable into the refusal, so a caller must return the
// result at once and not read its draft again.
std::unexpected<RackApplyRefusal> refuse(RackApplyError kind, RackDraft draft,
                                         std::vector<RackDraftFault> faults = {}) {
    return base::fail(RackApplyRefusal{kind, std::move(faults), std::make_unique<RackDraft>(std::move(draft))});
}

/// The rack the draft edits, where it was found.
struct Source {
    // A copy, so it stays readable after the builders have erased or replaced the rack in the
    // working lists.
    InstrumentRack rack;
    bool parked = false;
    // The index within the list that `parked` names, not across both lists.
    std::size_t position = 0;
};

// Only the list chosen by `parked` is searched. An id that has meanwhile moved to the other list
// is not found, and the draft is refused as having no target.
std::optional<Source> find_source(const ShellState& shell, racks::RackId id, bool parked) {
    const RackList& list = parked ? *shell.parked_racks : *shell.racks;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].id == id) {
            return Source{list[i], parked, i};
        }
    }
    return std::nullopt;
}

/// What the new lists are built from and what the commit stores besides them.
struct Work {
    RackList active;
    RackList parked;
    std::vector<racks::RackId> touched;
    std::vector<racks::RackReturnId> reserved;
    racks::RackReturnId next_return_id = 0;
    // 0 means that no id is left to hand out.
    racks::RackId next_rack_id = 0;
    std::vector<std::pair<racks::RackId, std::size_t>> replaced;
    std::optional<std::string> notice;
    /// Only the parked list changed: an edit of a parked rack in place.
    bool parked_only = false;
};

// A conversion takes one id for each member, so three members need three. Keeping a new rack takes
// one. An edited rack goes on under its own id, and dissolving or parking creates no rack, so
// these take none.
std::size_t rack_ids_needed(const RackDraft& draft, const std::optional<Source>& source) {
    if (draft.disposition == Disposition::ConvertToDedicated) {
        return draft.members.size();
    }
    return draft.disposition == Disposition::Keep && !source ? 1 : 0;
}

// Gives all the ids or none. With `next` at the largest id and a count of 2, the first turn takes
// that id and wraps the counter to 0, and the second turn fails. A count of 0 succeeds even with
// the counter at 0, so existing racks can still be edited once the ids have run out.
std::optional<std::vector<racks::RackId>> take_rack_ids(racks::RackId& next, std::size_t count) {
    std::vector<racks::RackId> ids;
    for (std::size_t i = 0; i < count; ++i) {
        if (next == 0) {
            return std::nullopt;
        }
        ids.push_back(next);
        // The counter ends at 0 once the largest id is handed out.
        next = next + 1;
    }
    return ids;
}

// An existing rack keeps its own plug-in and state, whatever the draft's plug-in fields hold.
// Those are read only for a new rack, whose `component` stays at its default.
void take_plugin(InstrumentRack& rack, const RackDraft& draft, const std::optional<Source>& source) {
    if (source) {
        rack.component = source->rack.component;
        rack.path = source->rack.path;
        rack.uid = source->rack.uid;
        rack.state = source->rack.state;
    } else {
        rack.path = draft.plugin.path;
        rack.uid = draft.plugin.uid;
        rack.state = draft.plugin.state;
    }
}

// For a rack with a bank only the unplaced slots count, and its members are not looked at. Without
// a bank, one member with a voice key is enough.
bool can_come_back(const InstrumentRack& rack) {
    if (rack.bank) {
        return !rack.bank->unplaced.empty();
    }
    return std::any_of(rack.members.begin(), rack.members.end(),
                       [](const racks::RackMemberRoute& m) { return m.voice_key.has_value(); });
}

// Keep: the draft's rack replaces its source where it stood; the parts it claims leave every other rack.
void build_keep(Work& w, const RackDraft& draft, const std::optional<Source>& source, racks::RackId id) {
    InstrumentRack rack;
    rack.id = id;
    take_plugin(rack, draft, source);
    rack.members = draft.members;
    // `take_ids` must have filled `w.reserved` before this point. A new rack has no source and
    // passes null.
    rack.returns = racks::resolve_draft_returns(draft, source ? &source->rack : nullptr, w.reserved);
    // A draft without a bank leaves the source's bank in place, so keeping a rack never removes
    // its bank.
    rack.bank = draft.bank ? draft.bank : (source ? source->rack.bank : std::nullopt);
    std::set<std::size_t> claimed;
    for (const auto& m : draft.members) {
        claimed.insert(m.part_index);
    }
    RackList active;
    bool placed = false;
    for (auto& other : w.active) {
        if (source && !source->parked && other.id == source->rack.id) {
            active.push_back(rack);
            placed = true;
            continue;
        }
        // If the draft claims parts 1 and 2, a rack holding parts 0 and 1 keeps part 0, while a
        // rack holding only part 2 ends up empty and is not carried over.
        std::erase_if(other.members, [&](const racks::RackMemberRoute& m) { return claimed.contains(m.part_index); });
        if (!other.members.empty()) {
            active.push_back(std::move(other));
        }
    }
    // A new rack, and a parked one brought back, go to the end.
    if (!placed) {
        active.push_back(rack);
    }
    if (source && source->parked) {
        // Nothing has changed the parked list yet, so the position found in the shell's list still
        // fits this copy.
        w.parked.erase(w.parked.begin() + std::ptrdiff_t(source->position));
    }
    w.active = std::move(active);
    w.touched = {id};
}

void build_dedicate(Work& w, const RackDraft& draft, const Source& source, const std::vector<racks::RackId>& ids) {
    // The index where the first new rack goes. Converting B in A, B, C for two parts gives `at` =
    // 1: B is erased, and its successors are inserted at 1 and 2, before C. A parked source has no
    // place among the active racks, so its successors go to the end.
    std::size_t at = source.parked ? w.active.size() : source.position;
    if (source.parked) {
        w.parked.erase(w.parked.begin() + std::ptrdiff_t(source.position));
    } else {
        w.active.erase(w.active.begin() + std::ptrdiff_t(source.position));
    }
    for (std::size_t i = 0; i < draft.members.size() && i < ids.size(); ++i) {
        InstrumentRack rack;
        rack.id = ids[i];
        take_plugin(rack, draft, source);
        racks::RackMemberRoute member;
        // Only the part index is taken from the draft's route. The other fields keep their
        // defaults, as each new rack serves a single part.
        member.part_index = draft.members[i].part_index;
        rack.members = {member};
        w.active.insert(w.active.begin() + std::ptrdiff_t(at + i), std::move(rack));
        w.touched.push_back(ids[i]);
    }
    // The new racks get no returns, so the count is recorded for the caller under the id of the
    // rack that is gone.
    if (!source.rack.returns.empty()) {
        w.replaced.emplace_back(source.rack.id, source.rack.returns.size());
    }
}

// Parking drops the members, so only a bank with unplaced slots can tie the rack to a part again.
// A rack without such slots is removed instead, with a notice if its plug-in state holds any
// bytes. Parking an already parked rack moves it to the end of the list.
void build_park(Work& w, const RackDraft& draft, const Source& source) {
    InstrumentRack parked = source.rack;
    parked.members.clear();
    if (draft.bank) {
        parked.bank = draft.bank;
    }
    if (source.parked) {
        w.parked.erase(w.parked.begin() + std::ptrdiff_t(source.position));
    } else {
        w.active.erase(w.active.begin() + std::ptrdiff_t(source.position));
    }
    if (parked.bank && !parked.bank->unplaced.empty()) {
        w.parked.push_back(std::move(parked));
        return;
    }
    if (!parked.state.bytes().empty()) {
        w.notice =
            i18n::tr_fmt("Removed {}: no part is left that could bring it back.", {racks::rack_notice_name(parked)});
    }
}

void stamp_touched(Work& w, const ShellState& shell) {
    // The keys are in part order, so a member's part index is also the index of its key.
    racks::voice_keys::KeyList keys;
    for (const auto& row : shell.parts) {
        keys.push_back(row.voice_key);
    }
    for (auto& rack : w.active) {
        if (std::find(w.touched.begin(), w.touched.end(), rack.id) == w.touched.end()) {
            continue;
        }
        // `stamp_voice_keys` works on a list, so each touched rack is moved into a list of one and
        // back into its slot. This keeps the order of the racks and leaves the untouched ones
        // unstamped.
        RackList one{std::move(rack)};
        (void)racks::stamp_voice_keys(one, keys);
        rack = std::move(one.front());
    }
    (void)racks::normalize_bank_meta(w.active, w.parked, racks::plain_admission);
}

}  // namespace

std::string translated_fault_message(const quova_app_racks::RackDraftFault& fault) {
    namespace i18n = quova_app_support::i18n;
    const auto text = quova_app_racks::rack_fault_text(fault);
    std::vector<std::string_view> arguments(text.arguments.begin(), text.arguments.end());
    return i18n::tr_fmt_in(i18n::active(), text.pattern, arguments);
}

std::string RackApplyRefusal::message() const {
    namespace i18n = quova_app_support::i18n;
    // Only the first fault is put into words; the rest stay in `faults` for the caller.
    if (kind == RackApplyError::DraftFaults && !faults.empty()) {
        return i18n::tr_fmt("Rack routing was not applied: {}", {translated_fault_message(faults.front())});
    }
    return std::string(i18n::tr(quova_app_racks::rack_apply_error_message(kind, faults)));
}

namespace {

/// The checks before any rack changes: the draft is of the current routing, the rack it edits still stands, a
/// draft that keeps racks has no faults, and no dedicated rack is parked; the rack it edits, where it edits one.
base::Result<std::optional<Source>, RackApplyRefusal> check_draft(const ShellState& shell, RackDraft& draft,
                                                                  const racks::RackRuntimeLayoutEvidence& runtime,
                                                                  const racks::RackCatalogEvidence& catalog) {
    // Members name their parts by index, so after a remap the same index could mean another part.
    // Either revision being different is enough to refuse.
    if (draft.routing_revision != shell.routing_generation ||
        draft.projection_revision != shell.part_remap_generation) {
        return refuse(RackApplyError::Stale, std::move(draft));
    }
    std::optional<Source> source;
    if (draft.rack_id) {
        source = find_source(shell, *draft.rack_id, draft.restoring_parked);
        if (!source) {
            return refuse(RackApplyError::TargetMissing, std::move(draft));
        }
    } else if (draft.disposition == Disposition::Park) {
        // Parking needs a rack to park. The dedicated check below and `build_park` both read the
        // source without testing it and rely on this refusal.
        return refuse(RackApplyError::TargetMissing, std::move(draft));
    }
    // Dissolving and parking do not use the draft's members, so faults in a half-edited draft do
    // not stand in their way.
    if (draft.disposition != Disposition::Dissolve && draft.disposition != Disposition::Park) {
        auto faults = racks::validate_draft(draft, runtime, catalog).faults;
        if (!faults.empty()) {
            return refuse(RackApplyError::DraftFaults, std::move(draft), std::move(faults));
        }
    }
    if (draft.disposition == Disposition::Park && is_dedicated_rack(source->rack)) {
        return refuse(RackApplyError::DraftFaults, std::move(draft),
                      {RackDraftFault{RackDraftFault::Kind::ParkRequiresBank}});
    }
    return source;
}

/// The new rack ids the draft needs, and for a draft that keeps racks the return ids it reserves.
base::Result<std::vector<racks::RackId>, RackApplyRefusal> take_ids(Work& w, RackDraft& draft,
                                                                    const std::optional<Source>& source) {
    auto new_ids = take_rack_ids(w.next_rack_id, rack_ids_needed(draft, source));
    if (!new_ids) {
        return refuse(RackApplyError::RackIdsExhausted, std::move(draft));
    }
    // The other dispositions build no returns and leave the return counter alone.
    if (draft.disposition == Disposition::Keep) {
        auto reserved = reserve_return_ids(w.next_return_id, racks::pending_return_count(draft));
        if (!reserved) {
            return refuse(RackApplyError::ReturnIdsExhausted, std::move(draft));
        }
        std::tie(w.reserved, w.next_return_id) = std::move(*reserved);
    }
    return std::move(*new_ids);
}

/// The draft's disposition worked into the lists: kept (a parked rack edited where it stands while something can
/// bring it back), dissolved, converted to dedicated racks or parked.
base::Result<void, RackApplyRefusal> apply_disposition(Work& w, RackDraft& draft, const std::optional<Source>& source,
                                                       const std::vector<racks::RackId>& new_ids) {
    switch (draft.disposition) {
        case Disposition::Keep:
            if (source && source->parked && draft.members.empty()) {
                InstrumentRack edited = source->rack;
                if (draft.bank) {
                    edited.bank = draft.bank;
                }
                // Judged with the draft's bank already in place: an edit that empties the last
                // unplaced slot would leave a parked rack that no part could bring back.
                if (!can_come_back(edited)) {
                    return refuse(RackApplyError::DraftFaults, std::move(draft),
                                  {RackDraftFault{RackDraftFault::Kind::EmptyMembers}});
                }
                w.parked[source->position] = std::move(edited);
                w.parked_only = true;
            } else {
                // `front()` has an element here, because `rack_ids_needed` asks for one id exactly
                // when a kept draft has no source.
                build_keep(w, draft, source, source ? source->rack.id : new_ids.front());
            }
            break;
        case Disposition::Dissolve:
            // A draft of a rack that was never created has nothing to remove, and dissolving it
            // leaves the lists alone.
            if (source) {
                auto& list = source->parked ? w.parked : w.active;
                list.erase(list.begin() + std::ptrdiff_t(source->position));
            }
            break;
        case Disposition::ConvertToDedicated:
            if (source) {
                build_dedicate(w, draft, *source, new_ids);
            }
            break;
        case Disposition::Park:
            build_park(w, draft, *source);
            break;
    }
    return {};
}

/// The worked lists into the shell; what the caller needs to follow the change.
RackApplyOutcome commit_work(ShellState& shell, Work& w) {
    RackApplyOutcome outcome;
    // Holding the old pointers keeps the previous lists alive for the caller after the shell has
    // moved on to the new ones.
    outcome.old_racks = shell.racks;
    outcome.old_part_instruments = shell.part_instruments;
    // Must be compared before the shell's parked list is replaced on the next line.
    const bool parked_grew = w.parked.size() > shell.parked_racks->size();
    shell.parked_racks = std::make_shared<const RackList>(std::move(w.parked));
    // The active racks, the id counters and the part instruments stay as they are, so
    // `racks_replaced` is not called and the generation is raised here. The outcome lists no
    // touched racks and no reserved ids.
    if (w.parked_only) {
        ++shell.rack_generation;
        shell.changed = true;
        return RackApplyOutcome{{}, {}, {}, outcome.old_racks, outcome.old_part_instruments};
    }
    if (w.notice) {
        shell.rack_notices.push_back(std::move(*w.notice));
    }
    shell.next_rack_id = w.next_rack_id;
    shell.next_return_id = w.next_return_id;
    shell.racks = std::make_shared<const RackList>(std::move(w.active));
    // Runs after the new active list is installed and is given the old one, so that both sides of
    // the change are at hand.
    racks_replaced(shell, outcome.old_racks);
    if (parked_grew) {
        evict_parked_over_cap(shell);
    }
    outcome.touched = std::move(w.touched);
    outcome.reserved_return_ids = std::move(w.reserved);
    outcome.replaced = std::move(w.replaced);
    return outcome;
}

}  // namespace

base::Result<RackApplyOutcome, RackApplyRefusal> apply_rack_draft(ShellState& shell, RackDraft draft,
                                                                  const racks::RackRuntimeLayoutEvidence& runtime,
                                                                  const racks::RackCatalogEvidence& catalog) {
    const std::optional<Source> source = TRY(check_draft(shell, draft, runtime, catalog));
    Work w{*shell.racks, *shell.parked_racks};
    w.next_rack_id = shell.next_rack_id;
    w.next_return_id = shell.next_return_id;
    const std::vector<racks::RackId> new_ids = TRY(take_ids(w, draft, source));
    TRY(apply_disposition(w, draft, source, new_ids));
    stamp_touched(w, shell);
    // Only faults the edit brings count: a rack that was already faulty must not block edits of the others.
    if (!racks::new_rack_faults(*shell.racks, w.active).empty()) {
        return refuse(RackApplyError::InvalidWiring, std::move(draft));
    }
    return commit_work(shell, w);
}

}  // namespace quova_app_shell
