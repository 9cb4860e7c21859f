/*
 * Builds drafts from racks and applies edits to them by value. from_rack, from_parked and create
 * fill a draft and stamp it with the document's two revisions; reduce then takes a draft with one
 * edit, and a visit picks the apply_edit overload for that edit's type. An edit whose target is
 * not there ends in an error, and no draft comes back with it. Added returns take their numbers
 * from a counter kept in the draft, so removing one does not free its number.
 */
#include "quova/app/racks/rack_draft.h"

#include <algorithm>

#include "base/overloaded.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace quova_app_racks {

namespace {

using Error = RackEditError;
using Kind = RackEditError::Kind;

// Turns a blank text into no value, so that a cleared member label or bank name is stored as
// absent and not as spaces.
std::optional<std::string> unless_blank(std::string text) {
    if (base::is_blank(text)) {
        return std::nullopt;
    }
    return text;
}

// Returns keep their document ids as Existing ones, apart from the Pending ids of returns added
// later. The rest keeps its defaults: no mix marked as edited, the counter at 1 and disposition
// Keep.
RackDraft draft_of(const RackDocumentView& document, const InstrumentRack& rack) {
    RackDraft draft;
    draft.plugin = RackDraftPlugin{rack.path, rack.uid, rack.state};
    draft.members = rack.members;
    for (const RackReturnRoute& ret : rack.returns) {
        draft.returns.push_back(DraftReturnRoute{ret.label, DraftReturnId::existing(ret.id), ret.gain, ret.pan,
                                                 ret.mute, ret.solo, ret.output_bus});
    }
    draft.bank = rack.bank;
    draft.rack_id = rack.id;
    draft.routing_revision = document.routing_revision;
    draft.projection_revision = document.projection_revision;
    return draft;
}

// Null when no member has the part. The pointer goes into the vector, so it must not be used after
// members are added, erased or moved.
RackMemberRoute* member_of(RackDraft& draft, std::size_t part) {
    auto at = std::ranges::find(draft.members, part, &RackMemberRoute::part_index);
    return at == draft.members.end() ? nullptr : &*at;
}

DraftReturnRoute* return_of(RackDraft& draft, DraftReturnId id) {
    auto at = std::ranges::find(draft.returns, id, &DraftReturnRoute::id);
    return at == draft.returns.end() ? nullptr : &*at;
}

// Both indexes must lie inside the list, so an empty list refuses every move. `to` is the place
// the item ends up in, counted after its removal: moving 0 to 2 in A B C D erases A, leaving B C
// D, and inserts it at 2, giving B C A D.
template <class T>
base::Result<void, Error> move_within(std::vector<T>& list, std::size_t from, std::size_t to) {
    if (from >= list.size() || to >= list.size()) {
        return base::fail(Error{Kind::IndexOutOfRange});
    }
    if (from != to) {
        T moving = std::move(list[from]);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(to), std::move(moving));
    }
    return {};
}

// The exhausted value is never handed out: the last number given is 0xFFFFFFFE, after which the
// counter stays put and cannot wrap round to numbers already in use.
base::Result<DraftReturnId, Error> next_pending(RackDraft& draft) {
    if (draft.next_pending_return == kPendingReturnsExhausted) {
        return base::fail(Error{Kind::ReturnIdsExhausted});
    }
    return DraftReturnId::pending(draft.next_pending_return++);
}

Error member_missing(std::size_t part) {
    return Error{Kind::MemberNotFound, part};
}
Error return_missing(DraftReturnId id) {
    return Error{Kind::ReturnNotFound, 0, id};
}

// An output that is not a single bus does not count, even though it may carry bus 0 too.
bool uses_main_bus(const RackMemberOutput& output) {
    const auto* bus = std::get_if<RackMemberOutput::Bus>(&output.value);
    return bus != nullptr && bus->output_bus == 0;
}

// Shared output needs one return on the main bus: the dormant strip's settings come back on it.
base::Result<void, Error> enter_shared_main(RackDraft& draft) {
    // Taken out before the check below, so the bank holds no dormant strip in shared mode, even
    // when a return on bus 0 already exists and the strip's settings go unused. The caller has
    // made sure that there is a bank.
    std::optional<SharedStripSettings> strip = std::exchange(draft.bank->dormant_shared_strip, std::nullopt);
    if (std::ranges::any_of(draft.returns, [](const DraftReturnRoute& r) { return r.output_bus == 0; })) {
        return {};
    }
    const DraftReturnId id = TRY(next_pending(draft));
    // Without a dormant strip the new return keeps the defaults: gain 1, pan 0, neither muted nor
    // soloed.
    DraftReturnRoute main{.id = id, .output_bus = 0};
    if (strip) {
        main.label = std::move(strip->label);
        main.gain = strip->gain;
        main.pan = strip->pan;
        main.mute = strip->mute;
        main.solo = strip->solo;
    }
    draft.returns.push_back(std::move(main));
    return {};
}

// Per-part outputs put the main return to sleep only when a member or slot plays bus 0 as its own output.
void leave_shared_main(RackDraft& draft) {
    // Unplaced slots count as well, because placing one later brings its output back with it.
    const bool bus_zero_taken =
        std::ranges::any_of(draft.members, [](const RackMemberRoute& m) { return uses_main_bus(m.output); }) ||
        std::ranges::any_of(draft.bank->unplaced, [](const UnplacedSlot& s) { return uses_main_bus(s.output); });
    if (!bus_zero_taken) {
        return;
    }
    auto main = std::ranges::find(draft.returns, 0u, &DraftReturnRoute::output_bus);
    if (main == draft.returns.end()) {
        return;
    }
    // Copied before the erase, which ends the iterator's life. The return's id is not kept, so
    // waking the strip gives the return a new pending id.
    draft.bank->dormant_shared_strip = SharedStripSettings{main->label, main->gain, main->pan, main->mute, main->solo};
    draft.returns.erase(main);
}

// Looks up a member for edits that may not create one. Through TRY, a missing part ends the
// calling apply_edit with MemberNotFound before it changes anything.
base::Result<RackMemberRoute*, Error> existing_member(RackDraft& draft, std::size_t part) {
    RackMemberRoute* member = member_of(draft, part);
    if (member == nullptr) {
        return base::fail(member_missing(part));
    }
    return member;
}

base::Result<DraftReturnRoute*, Error> existing_return(RackDraft& draft, DraftReturnId id) {
    DraftReturnRoute* ret = return_of(draft, id);
    if (ret == nullptr) {
        return base::fail(return_missing(id));
    }
    return ret;
}

base::Result<BankMeta*, Error> bank_target(RackDraft& draft) {
    if (!draft.bank) {
        return base::fail(Error{Kind::BankTargetMissing});
    }
    return &*draft.bank;
}

using Applied = base::Result<void, Error>;

// One function an edit: each changes the draft or refuses the edit.

Applied apply_edit(RackDraft& d, edit::SetMemberRoute& e) {
    // The one member edit that adds a missing part instead of refusing it. A new member goes to
    // the end of the list, and the pointer is taken only after push_back, which may move the whole
    // vector.
    RackMemberRoute* m = member_of(d, e.part_index);
    if (m == nullptr) {
        d.members.push_back(RackMemberRoute{.part_index = e.part_index});
        m = &d.members.back();
    }
    m->event_bus = e.event_bus;
    m->midi.value = RackMidiRoute::Explicit{e.channel};
    m->output.value = RackMemberOutput::Bus{e.output_bus};
    return {};
}

Applied apply_edit(RackDraft& d, edit::RemoveMember& e) {
    // Removes every member with this part; a count of zero is what tells a missing part from a
    // removed one.
    if (std::erase_if(d.members, [&](const RackMemberRoute& m) { return m.part_index == e.part_index; }) == 0) {
        return base::fail(member_missing(e.part_index));
    }
    return {};
}

Applied apply_edit(RackDraft& d, edit::MoveMember& e) {
    return move_within(d.members, e.from, e.to);
}

Applied apply_edit(RackDraft& d, edit::SetMemberLabel& e) {
    TRY(existing_member(d, e.part_index))->instrument_label =
        unless_blank(without_controls(e.label, kMaxRackLabelChars));
    return {};
}

Applied apply_edit(RackDraft& d, edit::SetMemberChannel& e) {
    TRY(existing_member(d, e.part_index))->midi.value = RackMidiRoute::Explicit{e.channel};
    return {};
}

Applied apply_edit(RackDraft& d, edit::SetMemberOutputBus& e) {
    TRY(existing_member(d, e.part_index))->output.value = RackMemberOutput::Bus{e.output_bus};
    return {};
}

Applied apply_edit(RackDraft& d, edit::AddReturn& e) {
    // Drawn first, so that running out of numbers refuses the edit before a return is added.
    const DraftReturnId id = TRY(next_pending(d));
    d.returns.push_back(DraftReturnRoute{.label = std::move(e.label), .id = id, .output_bus = e.output_bus});
    return {};
}

Applied apply_edit(RackDraft& d, edit::RemoveReturn& e) {
    if (std::erase_if(d.returns, [&](const DraftReturnRoute& r) { return r.id == e.id; }) == 0) {
        return base::fail(return_missing(e.id));
    }
    return {};
}

Applied apply_edit(RackDraft& d, edit::RenameReturn& e) {
    TRY(existing_return(d, e.id))->label = std::move(e.label);
    return {};
}

Applied apply_edit(RackDraft& d, edit::SetReturnOutputBus& e) {
    TRY(existing_return(d, e.id))->output_bus = e.output_bus;
    return {};
}

Applied apply_edit(RackDraft& d, edit::SetReturnMix& e) {
    DraftReturnRoute* r = TRY(existing_return(d, e.id));
    r->gain = e.gain;
    r->pan = e.pan;
    r->mute = e.mute;
    r->solo = e.solo;
    // Reached only when the return exists, so an unknown id is never recorded as edited.
    d.mix_edited.insert(e.id);
    return {};
}

Applied apply_edit(RackDraft& d, edit::MoveReturn& e) {
    return move_within(d.returns, e.from, e.to);
}

Applied apply_edit(RackDraft& d, edit::Dissolve&) {
    // Only marks the draft; its members and returns stay as they are. The last of Dissolve,
    // ConvertToDedicated and Park wins, and no edit sets Keep again.
    d.disposition = RackDraftDisposition::Dissolve;
    return {};
}

Applied apply_edit(RackDraft& d, edit::ConvertToDedicated&) {
    d.disposition = RackDraftDisposition::ConvertToDedicated;
    return {};
}

Applied apply_edit(RackDraft& d, edit::Park&) {
    d.disposition = RackDraftDisposition::Park;
    return {};
}

Applied apply_edit(RackDraft& d, edit::SetBankName& e) {
    BankMeta& bank = *TRY(bank_target(d));
    // Cleared first, so an absent name and a name that comes out blank both leave the bank
    // unnamed.
    bank.name = std::nullopt;
    if (e.name) {
        // Trimmed before the cut, so outer spaces do not use up the limit: ten spaces and then 160
        // letters keep all 160 letters.
        bank.name = unless_blank(without_controls(base::trim(*e.name), kMaxRackLabelChars));
    }
    return {};
}

// The slot's routing comes back as a member of the part, in place of any member the part had.
Applied apply_edit(RackDraft& d, edit::PlaceUnplaced& e) {
    BankMeta& bank = *TRY(bank_target(d));
    auto slot = std::ranges::find(bank.unplaced, e.voice_key, &UnplacedSlot::voice_key);
    if (slot == bank.unplaced.end()) {
        return base::fail(Error{Kind::BankTargetMissing});
    }
    // Moved out before the erase, which would destroy the slot. The search comes before any
    // change, so an unknown voice key leaves the members alone.
    UnplacedSlot placed = std::move(*slot);
    bank.unplaced.erase(slot);
    std::erase_if(d.members, [&](const RackMemberRoute& m) { return m.part_index == e.part_index; });
    d.members.push_back(RackMemberRoute{.instrument_label = std::move(placed.instrument_label),
                                        .part_index = e.part_index,
                                        .event_bus = placed.event_bus,
                                        .midi = placed.midi,
                                        .output = placed.output});
    return {};
}

Applied apply_edit(RackDraft& d, edit::DiscardUnplaced& e) {
    // The test for a bank must come first, since the erase reaches through it. No bank and no
    // matching slot give the same error.
    if (!d.bank ||
        std::erase_if(d.bank->unplaced, [&](const UnplacedSlot& s) { return s.voice_key == e.voice_key; }) == 0) {
        return base::fail(Error{Kind::BankTargetMissing});
    }
    return {};
}

Applied apply_edit(RackDraft& d, edit::SetOutputMode& e) {
    if (!d.bank) {
        return base::fail(Error{Kind::NotABank});
    }
    d.bank->output_mode = e.mode;
    // The mode alone is not enough: the returns must be brought in line with it. Only the shared
    // side can fail, when it needs a new return and no pending number is left.
    if (e.mode == BankOutputMode::SharedMain) {
        return enter_shared_main(d);
    }
    leave_shared_main(d);
    return {};
}

Applied apply_edit(RackDraft&, edit::Noop&) {
    return {};
}

Applied apply(RackDraft& d, RackEdit&& edit) {
    // Inside the visitor the edit is a plain lvalue, which is why the overloads take non-const
    // references and may move strings out of it. An edit type without an overload does not
    // compile.
    return std::visit([&](auto& e) { return apply_edit(d, e); }, edit);
}

}  // namespace

std::string without_controls(std::string_view text, std::size_t limit) {
    // U+0000 to U+001F and U+007F to U+009F.
    const auto is_control = [](char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); };
    std::string out;
    std::size_t kept = 0;
    // The limit counts kept code points, not bytes, and skipped controls cost nothing: with limit
    // 2, "a", a line feed, "b", "c" gives "ab". Each kept character is copied as its source bytes
    // and not encoded again.
    for (std::size_t at = 0; at < text.size() && kept < limit;) {
        const base::Utf8Step step = base::decode_utf8(text, at);
        if (!is_control(step.code_point)) {
            out.append(text.substr(at, step.length));
            ++kept;
        }
        at += step.length;
    }
    return out;
}

std::optional<RackDraft> RackDraft::from_rack(const RackDocumentView& document, RackId id) {
    auto at = std::ranges::find(document.active, id, &InstrumentRack::id);
    if (at == document.active.end()) {
        return std::nullopt;
    }
    return draft_of(document, *at);
}

std::optional<RackDraft> RackDraft::from_parked(const RackDocumentView& document, RackId id) {
    // A parked rack without a bank is passed over even when its id matches, and the search goes on
    // to the next one.
    auto at = std::ranges::find_if(document.parked,
                                   [&](const InstrumentRack& rack) { return rack.id == id && rack.bank.has_value(); });
    if (at == document.parked.end()) {
        return std::nullopt;
    }
    RackDraft draft = draft_of(document, *at);
    draft.members.clear();
    draft.restoring_parked = true;
    return draft;
}

// rack_id stays empty, which marks the rack as new, and there is no bank until set_bank gives it
// one.
RackDraft RackDraft::create(const RackDocumentView& document, RackDraftPlugin plugin) {
    RackDraft draft;
    draft.plugin = std::move(plugin);
    draft.routing_revision = document.routing_revision;
    draft.projection_revision = document.projection_revision;
    return draft;
}

base::Result<RackReduction, RackEditError> reduce(RackDraft draft, RackEdit edit) {
    // Answered before the visit, so that only Noop reports Unchanged. An edit that sets a value to
    // what it already was still reports Changed.
    if (std::holds_alternative<edit::Noop>(edit)) {
        return RackReduction{RackReduction::Kind::Unchanged, std::move(draft)};
    }
    // On failure this returns the error and drops the local draft, so an edit that stopped halfway
    // leaves no trace.
    TRY(apply(draft, std::move(edit)));
    return RackReduction{RackReduction::Kind::Changed, std::move(draft)};
}

}  // namespace quova_app_racks
