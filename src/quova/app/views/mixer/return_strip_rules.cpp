/*
 * Holds the decisions behind a return strip as functions of their arguments, with no painting and
 * no stored state. The strip asks which return stands for the bank, then what its plate says. For
 * the freeze button it turns the facts into an outcome first, and the hover text is derived from
 * that outcome, so the two cannot disagree. The stepping functions return a new value and leave
 * storing it to the caller.
 */
#include "quova/app/views/mixer/return_strip_rules.h"

#include <algorithm>
#include <string_view>

#include "base/unicode.h"
#include "quova/app/support/i18n.h"
#include "quova/app/views/mixer/level_laws.h"

namespace quova_app_views_mixer {
namespace {

namespace action = quova_app_racks::freeze_action;
namespace play = quova_app_racks::play;
namespace i18n = quova_app_support::i18n;

constexpr std::string_view kExportRunning = "Wait for the export to finish, then freeze.";
constexpr std::string_view kEditorOpen = "Close the plugin editor before freezing this part.";
// Pan steps are parts of the knob's 0 to 1 range: 20 coarse or 100 fine presses cross it. A fader
// needs 50 or 200 for a full travel of 1.
constexpr float kPanStep = 0.05f;
constexpr float kPanFineStep = 0.01f;
constexpr float kFaderStep = 0.02f;
constexpr float kFaderFineStep = 0.005f;

}  // namespace

// Order in the list decides between several returns on bus 0. With output buses 1, 0, 0 only
// position 1 qualifies. If no return uses bus 0, no position does.
bool is_bank_strip(const quova_app_racks::InstrumentRack& rack, std::size_t position) {
    if (!rack.bank || rack.bank->output_mode != quova_app_racks::BankOutputMode::SharedMain) {
        return false;
    }
    const auto first = std::ranges::find(rack.returns, 0u, &quova_app_racks::RackReturnRoute::output_bus);
    return first != rack.returns.end() && std::size_t(first - rack.returns.begin()) == position;
}

std::string bank_label(std::uint16_t number, const std::optional<std::string>& name) {
    const std::string n = std::to_string(number);
    if (name) {
        return i18n::tr_fmt_in(i18n::active(), "{} (Bank {})", {std::string_view(*name), std::string_view(n)});
    }
    return i18n::tr_fmt_in(i18n::active(), "Bank {}", {std::string_view(n)});
}

std::string return_plate_text(const quova_app_racks::RackReturnRoute& ret, const std::optional<std::string>& bank) {
    // Trimming serves the test alone; a label that is not blank is returned with its outer spaces.
    if (!base::trim(ret.label).empty()) {
        return ret.label;
    }
    if (bank) {
        return *bank;
    }
    const std::string id = std::to_string(ret.id);
    return i18n::tr_fmt_in(i18n::active(), "Return {}", {std::string_view(id)});
}

// The first matching check wins. A running export or an open editor comes before the status, so a
// frozen bank with an editor on a member gets Disabled and not Unfreeze.
quova_app_racks::FreezeButtonAction bank_freeze_outcome(const quova_app_racks::SharedOutputView& view,
                                                        const quova_app_racks::InstrumentRack& rack,
                                                        const BankFreezeFacts& facts) {
    if (facts.export_running) {
        return action::Disabled{std::string(kExportRunning)};
    }
    if (facts.editor_on_member) {
        return action::Disabled{std::string(kEditorOpen)};
    }
    const quova_app_racks::PartPlayStatus ready = play::Ready{};
    const quova_app_racks::PartPlayStatus& status = facts.first_member_status ? *facts.first_member_status : ready;
    if (std::holds_alternative<play::Freezing>(status)) {
        return action::CancelFreeze{};
    }
    if (std::holds_alternative<play::Frozen>(status)) {
        return action::Unfreeze{};
    }
    if (std::holds_alternative<play::Failed>(status)) {
        return action::RetryVoice{};
    }
    // Asked last, so the blocking rules apply to starting a freeze and never stand in the way of
    // cancelling, unfreezing or retrying.
    if (auto blocker = quova_app_racks::bank_freeze_blocker(view, rack)) {
        return action::Disabled{std::move(*blocker)};
    }
    return action::Freeze{};
}

std::string bank_freeze_hover(const quova_app_racks::FreezeButtonAction& outcome) {
    if (const auto* blocked = std::get_if<action::Disabled>(&outcome)) {
        return blocked->reason;
    }
    if (std::holds_alternative<action::Freeze>(outcome)) {
        return "Freeze this bank — render its shared output once, then play the render";
    }
    if (std::holds_alternative<action::Unfreeze>(outcome)) {
        return "Unfreeze this bank — back to its live instrument";
    }
    if (std::holds_alternative<action::CancelFreeze>(outcome)) {
        return "Cancel this freeze";
    }
    // What remains of the outcomes bank_freeze_outcome can give is RetryVoice.
    return "Retry this part's voice";
}

// The clamp comes before the snap: 0.98 plus one coarse step is 1.03, held to 1.0 and then passed
// to the snapping.
float stepped_pan_value(float value, int steps, bool fine) {
    const float stepped = std::clamp(value + float(steps) * (fine ? kPanFineStep : kPanStep), 0.0f, 1.0f);
    return snapped_pan_value(stepped);
}

// No snapping here: three presses down from 0.5 give 0.44, or 0.485 when fine. The top must not be
// negative, since std::clamp needs ordered bounds.
float stepped_fader_fraction(float fraction, int steps, bool fine, float top) {
    return std::clamp(fraction + float(steps) * (fine ? kFaderFineStep : kFaderStep), 0.0f, top);
}

}  // namespace quova_app_views_mixer
