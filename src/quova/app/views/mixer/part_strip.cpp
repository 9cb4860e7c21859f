// One part's strip: effect slot, pan knob, mute and solo, freeze, fader with its scale, meter, gain readout and
// name plate. A part that plays through its bank's one shared output has no level of its own, and without
// per-part mixing the levels are shown flat and inert.
#include <algorithm>
#include <string>

#include "faderly/form.h"
#include "quova/app/racks/shared_output.h"
#include "quova/app/shell/track_controls.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/mixer/console_strips.h"
#include "quova/app/views/mixer/effect_slot.h"
#include "quova/app/views/mixer/inactive_controls.h"
#include "quova/app/views/mixer/level_laws.h"
#include "quova/app/views/mixer/mute_solo_buttons.h"
#include "quova/app/views/mixer/pane_layout.h"
#include "quova/app/views/mixer/part_gain_fader.h"
#include "quova/app/views/mixer/part_pan_knob.h"
#include "quova/app/views/mixer/route_menus.h"
#include "quova/app/views/mixer/strip_painting.h"
#include "quova/app/views/studio/part_context_menu.h"
#include "quova/app/views/track_header/freeze_button.h"
#include "quova/ui/fonts.h"
#include "quova/ui/widgets/fader.h"
#include "quova/ui/widgets/knob.h"
#include "quova/ui/widgets/meter.h"

namespace quova_app_views_mixer {
namespace {

namespace i18n = quova_app_support::i18n;
namespace action = quova_app_racks::freeze_action;

constexpr std::string_view kSingleBuffer = "single-buffer playback — per-part mix unavailable";
constexpr std::string_view kSharedEffects =
    "This bank uses one shared output — this part has no audio of its own for effects; the bank plays through its "
    "bank strip";
constexpr std::string_view kSharedLevels =
    "This bank uses one shared output — adjust levels inside the plug-in or on the bank strip";
// The disabled fader's hint reaches as far as the fader senses the pointer.
constexpr float kFaderSenseOutset = 10;
constexpr float kPanCaptionTop = 87;
constexpr float kPanCaptionWidth = 72;

// Lays a hover-only region over a control that can't explain itself. It takes no clicks, and each
// caller passes an id of its own so that hints on one strip stay apart.
void hint_region(gui::Ui& ui, const gui::Rect& r, gui::Id id, std::string_view text) {
    const gui::Response hint = ui.interact(r, id, gui::Sense::hover());
    if (hint.hovered()) {
        hint.on_hover_text(i18n::tr(text));
    }
}

// Runs the body in a child ui, so switching it off leaves the rest of the strip enabled.
void disabled(gui::Ui& ui, const gui::Rect& r, const std::function<void(gui::Ui&)>& body) {
    ui.allocate_ui_at_rect(r, [&](gui::Ui& inner) {
        inner.disable();
        body(inner);
    });
}

// Chooses among three forms. Missing per-part mixing is tested first, so a shared-output part also
// gets the flat knob then; otherwise a shared part gets a dimmed dome with a hint, and the rest
// get the live knob. Each form shows the pan the shell holds.
void pan_section(gui::Ui& ui, ConsoleFrame& f, const StripGeometry& g, std::size_t part, bool shared) {
    const float value = value_from_pan(part_pan(f.shell, part));
    if (!f.per_part) {
        paint_flat_knob(ui.painter(), g.pan, value);
    } else if (shared) {
        namespace knob = quova_ui::widgets::knob;
        // Only paints the dome, with hover fixed to false; no pointer input is read, so the stored
        // pan can't change here.
        disabled(ui, g.pan, [&](gui::Ui& inner) {
            knob::paint_dome(inner.painter(), quova_app_support::ui_theme::active(),
                             knob::KnobStyle{.default_value = kPanCentre}, g.pan, false, value);
        });
        hint_region(ui, g.pan, ui.id().with("mixer_pan_inactive").with(part), kSharedLevels);
    } else {
        part_pan_knob(ui, g.pan, f.shell, f.audio, part);
    }
    const std::string caption(i18n::tr("Pan"));
    // An empty translation leaves the caption out.
    if (caption.empty()) {
        return;
    }
    const auto layout = faderly::form::truncated_galley(
        ui.painter(), caption, quova_ui::fonts::ui_font(9),
        gui::Color::hex(quova_app_support::theme::active_palette().text_secondary), kPanCaptionWidth);
    // The line box of a 9-point galley is taller than the room below T + 87, which set the letters on the mute
    // and solo keys; the caption is raised, when it must be, to sit centred between the knob and the keys.
    const float centred_top = (g.pan.bottom() + g.mute.top() - layout->size().y) / 2;
    // The smaller value is the higher position. If the knob ended at 84 below the top, the keys
    // began at 97 and the text were 13 high, the centred place would be (84 + 97 - 13) / 2 = 84,
    // which wins over 87.
    const float top = std::min(f.top + kPanCaptionTop, centred_top);
    const float cx = g.pan.center().x;
    ui.painter().galley({cx - layout->size().x / 2, top}, layout,
                        gui::Color::hex(quova_app_support::theme::active_palette().text_secondary));
}

// Gathers what the freeze key needs to know, lets it interact and writes the outcome into the
// frame's action. No freeze starts here; the request waits in the action for whoever reads it.
void freeze_section(gui::Ui& ui, ConsoleFrame& f, const StripGeometry& g, std::size_t part) {
    namespace track_header = quova_app_views_track_header;
    // Static, so the reference below can bind to it without copying when the part has no stored
    // status.
    static const quova_app_racks::PartPlayStatus ready = quova_app_racks::play::Ready{};
    const auto* stored = part_status_of(f.freeze, part);
    const quova_app_racks::PartPlayStatus& status = stored ? *stored : ready;
    const auto& instruments = *f.shell.part_instruments;
    // A part past the instrument list, or with an empty entry, has nothing to freeze. The editor
    // counts as open if either the sound context or the freeze view names this part; an empty
    // optional equals no part.
    const track_header::FreezeKeyFacts facts{
        .part = part,
        .has_something_to_freeze = part < instruments.size() && instruments[part].has_value(),
        .editor_open = f.sound.editor_part == part || f.freeze.editor_part == part,
        .export_running = f.freeze.export_running,
    };
    auto& out = f.action;
    // The callback gives each outcome its own field of the action, and an outcome not listed
    // leaves the action as it was. Cancelling carries no part number, unlike the other three.
    const track_header::FreezeInteraction button = track_header::freeze_button_interact(
        ui, g.freeze, "mixer_freeze", part, status, facts, {.racks = *f.shell.racks},
        [&](const quova_app_racks::FreezeButtonAction& outcome, std::size_t p) {
            if (std::holds_alternative<action::Freeze>(outcome)) {
                out.freeze_part = p;
            } else if (std::holds_alternative<action::Unfreeze>(outcome)) {
                out.unfreeze_part = p;
            } else if (std::holds_alternative<action::CancelFreeze>(outcome)) {
                out.cancel_freeze = true;
            } else if (std::holds_alternative<action::RetryVoice>(outcome)) {
                out.retry_voice_part = p;
            }
        });
    button.response.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Button, ui.is_enabled() && !button.blocked,
                                                         std::string(i18n::tr("Freeze"))));
    // Painted after the interaction, which supplies the hover and blocked states.
    track_header::paint_freeze_button(ui.painter(), g.freeze, status, button.response.hovered(), button.blocked);
}

// Chooses in the same order as pan_section: flat without per-part mixing, disabled with a hint for
// a shared output, live otherwise.
void fader_section(gui::Ui& ui, ConsoleFrame& f, const StripGeometry& g, std::size_t part, bool shared) {
    const float gain = part_gain(f.shell, part);
    if (!f.per_part) {
        paint_flat_fader(ui.painter(), g.fader, gain_fraction(gain));
    } else if (shared) {
        // A local copy for the fader to work on. Its result is ignored and nothing is written
        // back, so the stored gain stays as it is.
        float fraction = gain_fraction(gain);
        // Widened by 10 on the left and right only; the hint below uses the same rectangle, so it
        // answers wherever the disabled fader would sense the pointer.
        disabled(ui, g.fader.expand2({kFaderSenseOutset, 0}), [&](gui::Ui& inner) {
            quova_ui::widgets::fader::fader_in_rail(inner, quova_app_support::ui_theme::active(), {}, g.fader,
                                                    ui.id().with("mixer_gain_inactive").with(part), fraction,
                                                    unity_fraction(), part_fader_top_fraction());
        });
        hint_region(ui, g.fader.expand2({kFaderSenseOutset, 0}), ui.id().with("mixer_gain_inactive_hint").with(part),
                    kSharedLevels);
    } else {
        part_gain_fader(ui, g.fader, f.shell, f.audio, part);
    }
}

// Without per-part mixing the meter is painted at rest, whatever levels the shell holds.
void meter_section(gui::Ui& ui, ConsoleFrame& f, const StripGeometry& g, std::size_t part, bool shared) {
    quova_app_shell::MeterChannel channel = quova_app_shell::kRestingMeter;
    if (f.per_part) {
        auto& meters = f.shell.part_meters;
        // The list grows on demand: with 3 entries and part 5 it becomes 6 long, and the new ones
        // start at rest. Drawing a strip can therefore resize the shell's list, so don't hold
        // references into it across strips.
        if (meters.size() <= part) {
            meters.resize(part + 1, quova_app_shell::kRestingMeter);
        }
        channel = meters[part];
    }
    quova_ui::widgets::meter::paint_vertical(ui.painter(), quova_app_support::ui_theme::active(), g.meter, channel);
    // A shared part has no gain of its own to show, so its readout is replaced; without per-part
    // mixing the ordinary readout is drawn and told so by the flag.
    if (f.per_part && shared) {
        paint_shared_readout(ui.painter(), gain_readout(g));
    } else {
        draw_gain_readout(ui.painter(), g, f.per_part, part_gain(f.shell, part));
    }
}

}  // namespace

// Paints the body first and the controls over it, top to bottom. The order matters at both ends:
// the strip's response is taken before the controls and used last, by the context menu, which then
// sees the shell and the action as the controls left them in this frame.
void part_strip(gui::Ui& ui, ConsoleFrame& f, std::size_t part) {
    const StripSpan span = strip_span(f.left, part);
    const StripGeometry g = strip_geometry(span, f.top, f.bottom);
    const gui::Rect body = gui::Rect::ltrb(span.x0, f.top, span.x1, f.bottom);
    const std::uint32_t accent = part_accent_word(part);
    draw_console_strip(ui.painter(), body, accent);
    // Senses hover only, so the region under the whole strip claims no clicks from the controls on
    // it.
    const gui::Response strip = ui.interact(body, ui.id().with("mixer_strip_menu").with(part), gui::Sense::hover());
    if (!f.per_part) {
        hint_region(ui, body, ui.id().with("mixer_strip").with(part), kSingleBuffer);
    }
    // Looked up once and passed on, so the effect slot, pan, fader and meter agree on whether the
    // part has a level of its own.
    const bool shared = quova_app_racks::is_shared_output_member(*f.shell.racks, part);

    const quova_app_shell::EffectTarget target{quova_app_shell::EffectTarget::Kind::Part, part};
    if (shared) {
        // The slot is still drawn with its contents, only disabled; the hint on top says why.
        disabled(ui, g.fx, [&](gui::Ui& inner) { effect_slot(inner, g.fx, f.shell, target); });
        hint_region(ui, g.fx, ui.id().with("mixer_fx_inactive").with(part), kSharedEffects);
    } else {
        effect_slot(ui, g.fx, f.shell, target);
    }
    part_route_readout(ui, f, g.route, part);
    pan_section(ui, f, g, part, shared);
    // Takes no `shared` flag: a shared-output part can still be muted or soloed, unless its bank
    // is frozen or being frozen.
    track_control_buttons(ui, g.mute, g.solo, f.shell, f.audio, f.freeze.part_status, part);
    freeze_section(ui, f, g, part);
    fader_section(ui, f, g, part, shared);
    draw_scale_ticks(ui.painter(), g.ticks);
    meter_section(ui, f, g, part, shared);
    // Parts count from 0 but the plate from 1, so a part at index 2 named Violin reads "Violin ·
    // 3". An index past the list gives an empty name instead of reading out of range.
    const std::string name = part < f.shell.parts.size() ? f.shell.parts[part].name : std::string();
    draw_plate(ui.painter(), g.plate, accent, name + " · " + std::to_string(part + 1));
    // Stands in for a missing status, as in freeze_section, so the menu and the freeze key judge
    // the part by the same state.
    static const quova_app_racks::PartPlayStatus ready = quova_app_racks::play::Ready{};
    const auto* status = part_status_of(f.freeze, part);
    quova_app_views_studio::part_context_menu(
        ui, strip, f.shell, f.audio,
        {.part = part,
         .status = status ? *status : ready,
         .editor_open = f.sound.editor_part == part || f.freeze.editor_part == part,
         .export_running = f.freeze.export_running,
         .running_rack_freeze = f.freeze.running_rack_freeze},
        f.action);
}

}  // namespace quova_app_views_mixer
