// What mute, solo and freeze may do with the parts of a bank whose members share one main output: its parts
// cannot be frozen one by one, and a freeze render of it cannot honour a per-part mute or solo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "quova/app/racks/instrument_rack.h"
#include "quova/app/racks/part_status.h"

namespace quova_app_racks {

/// A part's mute and solo switches as the track controls hold them.
struct PartMixSwitches {
    std::size_t part = 0;
    bool mute = false;
    bool solo = false;
};

/// What the rules read of the document: its racks, the parts marked frozen (a part beyond the list is not) and
/// the track controls (the first entry of a part counts; a part without one is neither muted nor soloed).
struct SharedOutputView {
    std::span<const InstrumentRack> racks;
    std::span<const bool> frozen;
    std::span<const PartMixSwitches> controls;
};

namespace freeze_action {
struct Freeze {
    friend bool operator==(const Freeze&, const Freeze&) = default;
};
struct Unfreeze {
    friend bool operator==(const Unfreeze&, const Unfreeze&) = default;
};
struct CancelFreeze {
    friend bool operator==(const CancelFreeze&, const CancelFreeze&) = default;
};
struct RetryVoice {
    friend bool operator==(const RetryVoice&, const RetryVoice&) = default;
};
struct Disabled {
    std::string reason;
    friend bool operator==(const Disabled&, const Disabled&) = default;
};
}  // namespace freeze_action

/// What a part's freeze button does.
using FreezeButtonAction = std::variant<freeze_action::Freeze, freeze_action::Unfreeze, freeze_action::CancelFreeze,
                                        freeze_action::RetryVoice, freeze_action::Disabled>;

/// The member parts of every shared-output bank, racks in order, members in order.
[[nodiscard]] std::vector<std::size_t> shared_member_parts(std::span<const InstrumentRack> racks);
/// The banks that play through one shared main output and hold a part (a bank's track exists only then).
[[nodiscard]] std::uint32_t shared_output_bank_count(std::span<const InstrumentRack> racks);
/// Why the bank cannot be frozen now; none when nothing stands in the way.
[[nodiscard]] std::optional<std::string> bank_freeze_blocker(const SharedOutputView& view, const InstrumentRack& rack);
/// Whether the part has no audio of its own: the first rack holding it is a bank playing through one shared
/// output, and not a dedicated instrument of that part.
[[nodiscard]] bool is_shared_output_member(std::span<const InstrumentRack> racks, std::size_t part);
/// A member of a shared-output bank freezes only with its bank; every other click passes unchanged.
[[nodiscard]] FreezeButtonAction member_freeze_click(const SharedOutputView& view, std::size_t part,
                                                     FreezeButtonAction action);
/// Whether a finished freeze render of the rack still matches the mixer.
[[nodiscard]] bool render_still_honours_mixer(const SharedOutputView& view, const InstrumentRack& rack);

/// The progress word of a freeze job: `done` in the upper 32 bits, `total` in the lower.
struct FreezeProgress {
    std::uint32_t done = 0;
    std::uint32_t total = 0;
};
[[nodiscard]] constexpr FreezeProgress unpack_freeze_progress(std::uint64_t word) {
    return {static_cast<std::uint32_t>(word >> 32), static_cast<std::uint32_t>(word)};
}

/// What the freeze controls show for one part: a running job that holds it, then a frozen part whose audio is
/// present, then the status the board holds.
struct FreezeViewInput {
    std::optional<std::uint64_t> running_job_progress;  // present when a running freeze holds this part
    bool marked_frozen = false;
    bool frozen_audio_present = false;
};
[[nodiscard]] PartPlayStatus freeze_view_status(const PartPlayStatus& stored, const FreezeViewInput& input);

}  // namespace quova_app_racks
