/*
 * Works out what applying a rack draft does to the running racks. The fence check compares the
 * draft with the rack it edits, and affected_owners builds on that answer to list the racks and
 * parts involved. Resolving the returns is a separate step, which needs as many reserved ids as
 * pending_return_count reports.
 */
#include "quova/app/racks/draft_apply.h"

#include <algorithm>

#include "base/invariant.h"

namespace quova_app_racks {

namespace {

bool shared_main(const std::optional<BankMeta>& bank) {
    return bank && bank->output_mode == BankOutputMode::SharedMain;
}

// The comparison goes pair by pair, so the same members in another order count as a change.
bool same_member_routes(const std::vector<RackMemberRoute>& a, const std::vector<RackMemberRoute>& b) {
    return std::ranges::equal(a, b, [](const RackMemberRoute& x, const RackMemberRoute& y) {
        return x.part_index == y.part_index && x.event_bus == y.event_bus && x.midi == y.midi && x.output == y.output;
    });
}

// Label, gain, pan, mute and solo are left out on purpose: a draft that edits only those needs no
// fence. An added, removed or reordered return does count.
bool same_return_routes(const std::vector<DraftReturnRoute>& draft, const std::vector<RackReturnRoute>& rack) {
    return std::ranges::equal(draft, rack, [](const DraftReturnRoute& x, const RackReturnRoute& y) {
        return x.id == DraftReturnId::existing(y.id) && x.output_bus == y.output_bus;
    });
}

// A dedicated rack is reported by its part, a shared one by its id. Reading the first member
// relies on a dedicated shape having at least one.
void add_owner(const InstrumentRack& rack, AffectedOwners& out) {
    if (rack.has_dedicated_shape()) {
        out.parts.push_back(rack.members.front().part_index);
    } else {
        out.racks.push_back(rack.id);
    }
}

template <class T>
void sort_unique(std::vector<T>& list) {
    std::ranges::sort(list);
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

}  // namespace

bool draft_requires_lifecycle_fence(const RackDraft& draft, std::span<const InstrumentRack> racks) {
    if (draft.disposition != RackDraftDisposition::Keep) {
        return true;
    }
    // A parked rack is restored without comparing it to anything; only the presence of members
    // decides.
    if (draft.restoring_parked) {
        return !draft.members.empty();
    }
    // A draft with no id, or with an id not found among the given racks, has nothing to compare
    // with and counts as a change.
    const InstrumentRack* rack = draft.rack_id ? rack_with_id(racks, *draft.rack_id) : nullptr;
    if (rack == nullptr) {
        return true;
    }
    const bool unchanged =
        draft.plugin.path == rack->path && shared_main(draft.bank) == shared_main(rack->bank) &&
        draft.plugin.uid == rack->uid && draft.plugin.state.content_hash() == rack->state.content_hash() &&
        same_member_routes(draft.members, rack->members) && same_return_routes(draft.returns, rack->returns);
    return !unchanged;
}

AffectedOwners affected_owners(const RackDraft& draft, const RackDocumentView& document) {
    AffectedOwners out;
    if (!draft_requires_lifecycle_fence(draft, document.active)) {
        return out;
    }
    if (draft.rack_id) {
        // The edited rack is listed for every disposition, as its own workers are touched even
        // when it does not stay.
        if (const InstrumentRack* own = rack_with_id(document.active, *draft.rack_id)) {
            add_owner(*own, out);
        }
    }
    if (draft.disposition == RackDraftDisposition::Keep) {
        // A part may now belong to another rack, which is touched by losing it. If a draft of
        // shared rack 7 takes parts 2 and 5, and part 5 has a dedicated rack, the result is rack 7
        // and part 5.
        for (const RackMemberRoute& member : draft.members) {
            auto holder = std::ranges::find_if(document.active, [&](const InstrumentRack& rack) {
                return std::ranges::any_of(rack.members,
                                           [&](const RackMemberRoute& m) { return m.part_index == member.part_index; });
            });
            if (holder != document.active.end()) {
                add_owner(*holder, out);
            }
        }
    }
    // The same rack can be added once as the edited one and again for each member it already
    // holds.
    sort_unique(out.racks);
    sort_unique(out.parts);
    return out;
}

std::size_t pending_return_count(const RackDraft& draft) {
    return static_cast<std::size_t>(std::ranges::count_if(
        draft.returns, [](const DraftReturnRoute& r) { return r.id.kind == DraftReturnId::Kind::Pending; }));
}

std::vector<RackReturnRoute> resolve_draft_returns(const RackDraft& draft, const InstrumentRack* current,
                                                   std::span<const RackReturnId> reserved) {
    // This check keeps the index into reserved within bounds in the loop below.
    base::invariant(reserved.size() == pending_return_count(draft), "one reserved return id for each pending return");
    std::vector<RackReturnRoute> out;
    std::size_t next_reserved = 0;
    for (const DraftReturnRoute& r : draft.returns) {
        RackReturnRoute route{.label = r.label, .gain = r.gain, .pan = r.pan, .mute = r.mute, .solo = r.solo};
        route.output_bus = r.output_bus;
        const bool pending = r.id.kind == DraftReturnId::Kind::Pending;
        // Draft order is kept and ids are used up in turn: existing 4 followed by two pending
        // returns with 9 and 10 reserved gives 4, 9, 10.
        route.id = pending ? reserved[next_reserved++] : r.id.number;
        // Only mixer values are taken from the live rack; label and bus come from the draft.
        // Without a current rack, or when it no longer has this return, the draft's mixer values
        // stand.
        if (!pending && !draft.mix_edited.contains(r.id) && current != nullptr) {
            auto live = std::ranges::find(current->returns, route.id, &RackReturnRoute::id);
            if (live != current->returns.end()) {
                route.gain = live->gain;
                route.pan = live->pan;
                route.mute = live->mute;
                route.solo = live->solo;
            }
        }
        out.push_back(std::move(route));
    }
    return out;
}

}  // namespace quova_app_racks
