// The master strip: the master chain's effect slot, the built-in reverb switch, Freeze All, the master fader that
// never boosts, a stereo meter, the gain readout and the plate.
#include <string>

#include "faderly/form.h"
#include "quova/app/support/chrome.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/mixer/console_strips.h"
#include "quova/app/views/mixer/effect_slot.h"
#include "quova/app/views/mixer/level_laws.h"
#include "quova/app/views/mixer/master_strip_rules.h"
#include "quova/app/views/mixer/route_readout.h"
#include "quova/app/views/mixer/strip_painting.h"
#include "quova/app/views/track_header/track_button.h"
#include "quova/ui/fonts.h"
#include "quova/ui/widgets/fader.h"
#include "quova/ui/widgets/meter.h"

namespace quova_app_views_mixer {
namespace {

namespace i18n = quova_app_support::i18n;
namespace palettes = quova_app_support::theme;

// Taken off the width for both sides together, which leaves a centred caption at least 4 points
// free on each side of a wide enough band.
constexpr float kCaptionInset = 8;
// Keeps the width given to the text layout positive: a band 6 points wide would otherwise ask for
// -2.
constexpr float kCaptionMinWidth = 8;
constexpr float kButtonRadius = 3;
constexpr std::uint8_t kDimmedWash = 140;

gui::FontId caption_font() {
    return quova_ui::fonts::ui_font(9);
}

void centred_caption(gui::Painter& p, const gui::Rect& r, std::string_view text, bool lit) {
    const palettes::Palette& pal = palettes::active_palette();
    const gui::Color ink = gui::Color::hex(lit ? quova_app_views_track_header::kLitKeyInk : pal.text_secondary);
    const auto layout = faderly::form::truncated_galley(p, text, caption_font(), ink,
                                                        std::max(r.width() - kCaptionInset, kCaptionMinWidth));
    // The galley is placed by its top left corner, so half its size is taken off the centre. The
    // size is that of the text after truncation, which keeps a shortened caption centred too.
    p.galley(r.center() - layout->size() / 2, layout, ink);
}

// The click is handled before anything is reported or painted, so the checkbox state, the face and
// the caption all show the new setting in the same frame.
void room_switch(gui::Ui& ui, ConsoleFrame& f, const gui::Rect& band) {
    const gui::Response response = ui.interact(band, ui.id().with("mixer_master_room"), gui::Sense::click());
    bool on = f.shell.reverb;
    if (response.clicked_by(gui::PointerButton::Primary)) {
        on = !on;
    }
    // The shell is marked as changed only when the switch really flips; other frames leave its
    // flag alone.
    if (on != f.shell.reverb) {
        f.shell.reverb = on;
        f.shell.changed = true;
    }
    response.widget_info(gui::WidgetInfo::selected_labeled(gui::WidgetRole::Checkbox, ui.is_enabled(), on,
                                                           std::string(i18n::tr("Room"))));
    if (response.hovered()) {
        response.on_hover_cursor(gui::CursorIcon::PointingHand);
        response.on_hover_text(i18n::tr("Built-in instrument reverb"));
    }
    quova_app_views_track_header::draw_track_button(
        ui.painter(), band, {.active = on, .fill = palettes::active_palette().cyan, .hovered = response.hovered()});
    centred_caption(ui.painter(), band, i18n::tr("Room"), on);
}

}  // namespace

// Paints through whatever painter it is given, clip included, which lets the progress display
// reuse it to uncover just part of the lit face.
void master_freeze_all_button(gui::Painter& p, const gui::Rect& r, bool lit, bool hovered) {
    quova_app_views_track_header::draw_track_button(
        p, r, {.active = lit, .fill = palettes::active_palette().cyan, .hovered = hovered});
    centred_caption(p, r, i18n::tr("Freeze All"), lit);
}

namespace {

float batch_progress(const MixerFreezeView& freeze) {
    // Without a progress record the result is 0, and the caller then draws no lit part.
    if (!freeze.batch_progress) {
        return 0;
    }
    const FreezeAllProgress& b = *freeze.batch_progress;
    return freeze_all_progress(b.parts_done, b.parts_total, b.current_done, b.current_total);
}

// Builds the button in layers, so the order of painting matters: the unlit face, the lit face up
// to the progress, the outline and last the dimming wash. One FreezeAllButton, worked out from the
// three freeze flags, decides the dimming, the hover text and what a click asks for, so these stay
// in step.
void freeze_all_section(gui::Ui& ui, ConsoleFrame& f, const gui::Rect& band) {
    const palettes::Palette& pal = palettes::active_palette();
    const gui::Response response = ui.interact(band, ui.id().with("mixer_master_freeze_all"), gui::Sense::click());
    const FreezeAllButton button =
        freeze_all_button(f.freeze.batch_running, f.freeze.export_running, f.freeze.any_freezable);
    const bool hovered = response.hovered();
    master_freeze_all_button(ui.painter(), band, false, hovered);
    if (f.freeze.batch_running) {
        const float progress = batch_progress(f.freeze);
        if (progress > 0) {
            // The clip is narrowed rather than the band, so the lit face and its caption keep
            // their full layout and lie exactly over the unlit ones. At progress 0.25 a band 80
            // points wide shows its left 20 points lit. Intersecting with the present clip keeps
            // the painting inside the area already allowed.
            gui::Painter clipped = ui.painter().with_clip_rect(ui.painter().clip_rect().intersect(
                gui::Rect::ltrb(band.left(), band.top(), band.left() + band.width() * progress, band.bottom())));
            master_freeze_all_button(clipped, band, true, hovered);
        }
        // The outline's alpha follows the input time, so a running batch shows a pulse even while
        // its progress is still 0.
        ui.painter().rect_stroke(
            band, gui::CornerRadius::same(kButtonRadius),
            gui::Stroke{1, quova_app_support::chrome::word_alpha(pal.cyan, freeze_pulse_alpha(ui.input().time))});
    }
    if (button.dimmed) {
        // Laid over face and caption alike, so the whole button fades.
        ui.painter().rect_filled(band, gui::CornerRadius::same(kButtonRadius),
                                 quova_app_support::chrome::word_alpha(pal.inset_fill, kDimmedWash));
    }
    // A click only leaves a request in the frame's action; an outcome other than these two leaves
    // none.
    if (response.clicked_by(gui::PointerButton::Primary)) {
        if (button.outcome == FreezeAllOutcome::FreezeAll) {
            f.action.freeze_all = true;
        } else if (button.outcome == FreezeAllOutcome::Cancel) {
            f.action.cancel_freeze = true;
        }
    }
    // The label stays "Freeze All" even when a click would cancel; the hover text is what varies
    // with the state.
    response.widget_info(
        gui::WidgetInfo::labeled(gui::WidgetRole::Button, !button.dimmed, std::string(i18n::tr("Freeze All"))));
    if (hovered) {
        // Only the hand cursor depends on dimming. The hover text is shown either way, so a dimmed
        // button still has its explanation.
        if (!button.dimmed) {
            response.on_hover_cursor(gui::CursorIcon::PointingHand);
        }
        response.on_hover_text(i18n::tr(button.hover));
    }
}

void master_fader(gui::Ui& ui, ConsoleFrame& f, const StripGeometry& g) {
    // The fader works on a local fraction made anew from the stored gain in each frame. When it
    // reports nothing, the function returns before any conversion back, so an idle frame neither
    // rewrites the volume nor calls the audio side.
    float fraction = gain_fraction(f.shell.master_volume);
    if (!quova_ui::widgets::fader::fader_in_rail(ui, quova_app_support::ui_theme::active(), {}, g.fader,
                                                 ui.id().with("mixer_master_gain"), fraction,
                                                 master_fader_reset_fraction(), master_fader_top_fraction())) {
        return;
    }
    const MasterGainChange change = master_gain_change(fraction, f.shell.master_volume);
    // Storing and sending are separate: the shell's volume and changed flag are touched only when
    // the rules say to store, while the audio side gets the gain after every reported move.
    if (change.store) {
        f.shell.master_volume = change.gain;
        f.shell.changed = true;
    }
    f.audio.set_master_gain(change.gain);
}

}  // namespace

void master_strip(gui::Ui& ui, ConsoleFrame& f, std::size_t strip_count) {
    const palettes::Palette& pal = palettes::active_palette();
    // The number of strips before this one sets its horizontal span, and the geometry then follows
    // from that span and the frame's top and bottom.
    const StripSpan span = master_span(f.left, strip_count);
    const StripGeometry g = strip_geometry(span, f.top, f.bottom);
    // The strip's background goes first, since everything after it is painted on top.
    draw_console_strip(ui.painter(), gui::Rect::ltrb(span.x0, f.top, span.x1, f.bottom), pal.text_secondary);
    effect_slot(ui, g.fx, f.shell, quova_app_shell::EffectTarget{});
    draw_route_readout(ui.painter(), g.route, master_readout(ui.painter()), false);
    // The bands of these two buttons are worked out from the span and the top, not taken from the
    // common strip geometry.
    room_switch(ui, f, master_room_band(span, f.top));
    freeze_all_section(ui, f, master_freeze_all_band(span, f.top));
    master_fader(ui, f, g);
    draw_scale_ticks(ui.painter(), g.ticks);
    const auto [left, right] = master_meter_halves(g.meter);
    const auto& theme = quova_app_support::ui_theme::active();
    quova_ui::widgets::meter::paint_vertical(ui.painter(), theme, left, f.shell.master_meter[0]);
    quova_ui::widgets::meter::paint_vertical(ui.painter(), theme, right, f.shell.master_meter[1]);
    // Read after the fader has run, so a drag shows its new gain in the same frame.
    draw_gain_readout(ui.painter(), g, true, f.shell.master_volume);
    draw_plate(ui.painter(), g.plate, pal.text_secondary, i18n::tr("Master"));
}

}  // namespace quova_app_views_mixer
