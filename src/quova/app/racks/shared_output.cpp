/*
 * Decides how mute, solo and freeze act on racks whose members play through one shared output. The
 * functions keep no state and read the racks, frozen marks and mixer switches the caller passes
 * in. bank_freeze_blocker answers before a render and render_still_honours_mixer after it; both
 * rest on the same two scans over the rack's members, so a change to one rule usually needs the
 * same change in the other.
 */
#include "quova/app/racks/shared_output.h"

#include <algorithm>

#include "quova/app/racks/rack_validation.h"

namespace quova_app_racks {

namespace {

constexpr const char* kMixerBlocksFreeze =
    "Unmute and unsolo this bank's parts before freezing — they share one output";
constexpr const char* kFreezeWithBank = "This bank uses one shared output — freeze it from the bank strip in the mixer";

bool is_frozen(const SharedOutputView& view, std::size_t part) {
    return part < view.frozen.size() && view.frozen[part];
}

bool muted_or_soloed(const SharedOutputView& view, std::size_t part) {
    auto entry = std::ranges::find(view.controls, part, &PartMixSwitches::part);
    return entry != view.controls.end() && (entry->mute || entry->solo);
}

bool any_member_frozen(const SharedOutputView& view, const InstrumentRack& rack) {
    return std::ranges::any_of(rack.members, [&](const RackMemberRoute& m) { return is_frozen(view, m.part_index); });
}

bool any_member_muted_or_soloed(const SharedOutputView& view, const InstrumentRack& rack) {
    return std::ranges::any_of(rack.members,
                               [&](const RackMemberRoute& m) { return muted_or_soloed(view, m.part_index); });
}

}  // namespace

std::vector<std::size_t> shared_member_parts(std::span<const InstrumentRack> racks) {
    std::vector<std::size_t> parts;
    for (const InstrumentRack& rack : racks) {
        if (is_shared_main(rack)) {
            for (const RackMemberRoute& member : rack.members) {
                parts.push_back(member.part_index);
            }
        }
    }
    return parts;
}

std::uint32_t shared_output_bank_count(std::span<const InstrumentRack> racks) {
    std::uint32_t count = 0;
    for (const InstrumentRack& rack : racks) {
        if (is_shared_main(rack) && !rack.members.empty()) {
            ++count;
        }
    }
    return count;
}

std::optional<std::string> bank_freeze_blocker(const SharedOutputView& view, const InstrumentRack& rack) {
    // One frozen member is enough to lift the block, whatever the switches say. With parts 1 and 2
    // in the rack and part 2 muted the text is returned; once part 1 is marked frozen the result
    // is none.
    if (rack.members.empty() || any_member_frozen(view, rack) || !any_member_muted_or_soloed(view, rack)) {
        return std::nullopt;
    }
    return kMixerBlocksFreeze;
}

bool is_shared_output_member(std::span<const InstrumentRack> racks, std::size_t part) {
    auto holder = std::ranges::find_if(racks, [&](const InstrumentRack& rack) {
        return std::ranges::any_of(rack.members, [&](const RackMemberRoute& m) { return m.part_index == part; });
    });
    // The end test must come first because the holder is dereferenced after it. Only the first
    // rack naming the part is judged, so a later shared rack with the same part changes nothing.
    return holder != racks.end() && !holder->has_dedicated_shape() && is_shared_main(*holder);
}

FreezeButtonAction member_freeze_click(const SharedOutputView& view, std::size_t part, FreezeButtonAction action) {
    if (!std::holds_alternative<freeze_action::Freeze>(action) &&
        !std::holds_alternative<freeze_action::Unfreeze>(action)) {
        // An already disabled button passes through here too and keeps its own reason.
        return action;
    }
    if (is_shared_output_member(view.racks, part)) {
        return freeze_action::Disabled{kFreezeWithBank};
    }
    return action;
}

bool render_still_honours_mixer(const SharedOutputView& view, const InstrumentRack& rack) {
    if (!is_shared_main(rack) || rack.members.empty() || any_member_frozen(view, rack)) {
        return true;
    }
    return !any_member_muted_or_soloed(view, rack);
}

PartPlayStatus freeze_view_status(const PartPlayStatus& stored, const FreezeViewInput& input) {
    if (input.running_job_progress) {
        // A word of 0x0000000300000008 shows as 3 done of 8.
        const FreezeProgress progress = unpack_freeze_progress(*input.running_job_progress);
        return play::Freezing{progress.done, progress.total};
    }
    // A mark without its audio falls through to the stored status.
    if (input.marked_frozen && input.frozen_audio_present) {
        return play::Frozen{};
    }
    return stored;
}

}  // namespace quova_app_racks
