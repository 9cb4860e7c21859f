/*
 * Draws a part's two switches and decides whether they may change. One refusal is worked out per
 * part and handed to both buttons, where it blocks the click, washes out the key and replaces the
 * hover text. The shell holds the state: a click toggles it there first, and the audio side is
 * then told the value read back from the shell.
 */
#include "quova/app/views/mixer/mute_solo_buttons.h"

#include <algorithm>
#include <string>

#include "quova/app/racks/shared_output.h"
#include "quova/app/shell/track_controls.h"
#include "quova/app/support/chrome.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/track_header/track_button.h"

namespace quova_app_views_mixer {
namespace {

namespace i18n = quova_app_support::i18n;
namespace palettes = quova_app_support::theme;

constexpr std::string_view kBankFreezing =
    "This bank is being frozen on one shared output — wait for the render or cancel it to mute or solo its parts";
constexpr std::string_view kBankFrozen =
    "This bank is frozen on one shared output — unfreeze it to mute or solo its parts";

constexpr float kGlyphSize = 11;
constexpr std::uint8_t kRefusedWash = 140;

// Gives the first rack that lists the part, or null. The pointer leads into the shell's racks and
// holds only while that list is unchanged.
const quova_app_racks::InstrumentRack* holding_rack(const quova_app_shell::ShellState& shell, std::size_t part) {
    for (const auto& rack : *shell.racks) {
        if (std::ranges::any_of(rack.members, [&](const auto& m) { return m.part_index == part; })) {
            return &rack;
        }
    }
    return nullptr;
}

enum class Switch { Mute, Solo };

void one_button(gui::Ui& ui, const gui::Rect& r, Switch which, quova_app_shell::ShellState& shell,
                quova_app_shell::AppAudioView& audio, std::size_t part, std::optional<std::string_view> refusal) {
    const palettes::Palette& pal = palettes::active_palette();
    const bool mute = which == Switch::Mute;
    const std::string_view label = mute ? "Mute" : "Solo";
    // The id joins the switch and the part, so no two buttons of the console share their
    // interaction state.
    const gui::Response response =
        ui.interact(r, ui.id().with(mute ? "mixer_mute" : "mixer_solo").with(part), gui::Sense::click());
    // Read before the click is handled: in the frame of a click the accessibility state below is
    // still the old one, while the painted key shows the new one.
    const quova_app_shell::TrackControls before = track_controls_of(shell, part);
    const bool on = mute ? before.mute : before.solo;
    response.widget_info(gui::WidgetInfo::selected_labeled(gui::WidgetRole::Checkbox, ui.is_enabled() && !refusal, on,
                                                           std::string(i18n::tr(label))));
    // The region senses clicks even under a refusal, so this test is what keeps a refused click
    // from reaching the shell.
    if (response.clicked() && !refusal) {
        if (mute) {
            quova_app_shell::toggle_track_mute(shell, part);
            // Sends the value the shell now holds, not the negation of `on`, so the audio side
            // follows whatever the toggle stored.
            audio.set_part_mute(part, track_controls_of(shell, part).mute);
        } else {
            quova_app_shell::toggle_track_solo(shell, part);
            audio.set_part_solo(part, track_controls_of(shell, part).solo);
        }
    }
    // Looked up again after the toggle, so the key lights or goes dark in the frame of the click.
    const bool lit = mute ? track_controls_of(shell, part).mute : track_controls_of(shell, part).solo;
    quova_app_views_track_header::draw_track_button(ui.painter(), r,
                                                    {.glyph = mute ? kMuteGlyph : kSoloGlyph,
                                                     .active = lit,
                                                     .fill = mute ? pal.orange : pal.yellow,
                                                     .hovered = response.hovered() && !refusal,
                                                     .glyph_size = kGlyphSize});
    // Has to follow the button, as the translucent wash covers what is already painted.
    if (refusal) {
        ui.painter().rect_filled(r, gui::CornerRadius::same(3),
                                 quova_app_support::chrome::word_alpha(pal.inset_fill, kRefusedWash));
    }
    if (response.hovered()) {
        if (!refusal) {
            response.on_hover_cursor(gui::CursorIcon::PointingHand);
        }
        response.on_hover_text(refusal ? i18n::tr(*refusal) : i18n::tr(label));
    }
}

}  // namespace

quova_app_shell::TrackControls track_controls_of(const quova_app_shell::ShellState& shell, std::size_t part) {
    // The list need not hold every part, so entries are found by their part number and not by
    // position; the first match counts.
    for (const auto& entry : shell.track_controls) {
        if (entry.part == part) {
            return entry.controls;
        }
    }
    return {};
}

// The answer concerns the whole bank: with members 2, 3 and 4 on one shared output and only 3
// being frozen, asking for 2 or 4 is refused as well. Parts without a shared output are never
// refused here.
std::optional<std::string_view> mute_solo_refusal(const quova_app_shell::ShellState& shell,
                                                  std::span<const quova_app_racks::PartPlayStatus> statuses,
                                                  std::size_t part) {
    if (!quova_app_racks::is_shared_output_member(*shell.racks, part)) {
        return std::nullopt;
    }
    const quova_app_racks::InstrumentRack* rack = holding_rack(shell, part);
    if (!rack) {
        return std::nullopt;
    }
    // A part past the end of the statuses counts as not freezing.
    const auto freezing = [&](std::size_t p) {
        return p < statuses.size() && std::holds_alternative<quova_app_racks::play::Freezing>(statuses[p]);
    };
    // Either source is enough: the shell's flag or the play status. Both lists may be shorter than
    // the part's index, so each lookup checks its own length.
    const auto frozen = [&](std::size_t p) {
        return (p < shell.part_frozen.size() && shell.part_frozen[p]) ||
               (p < statuses.size() && std::holds_alternative<quova_app_racks::play::Frozen>(statuses[p]));
    };
    // Comes before the frozen test, so a bank with one member already frozen and another still
    // rendering reports the render, which can be cancelled.
    if (std::ranges::any_of(rack->members, [&](const auto& m) { return freezing(m.part_index); })) {
        return kBankFreezing;
    }
    if (std::ranges::any_of(rack->members, [&](const auto& m) { return frozen(m.part_index); })) {
        return kBankFrozen;
    }
    return std::nullopt;
}

void track_control_buttons(gui::Ui& ui, const gui::Rect& mute, const gui::Rect& solo,
                           quova_app_shell::ShellState& shell, quova_app_shell::AppAudioView& audio,
                           std::span<const quova_app_racks::PartPlayStatus> statuses, std::size_t part) {
    // Computed once before either button is drawn, so mute and solo agree within a frame.
    const auto refusal = mute_solo_refusal(shell, statuses, part);
    one_button(ui, mute, Switch::Mute, shell, audio, part, refusal);
    one_button(ui, solo, Switch::Solo, shell, audio, part, refusal);
}

}  // namespace quova_app_views_mixer
