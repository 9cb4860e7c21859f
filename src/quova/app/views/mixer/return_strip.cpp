// One rack return's strip: its output caption, pan knob, mute and solo, fader, stereo meter, gain readout and
// plate, all answering the keyboard once focused; a shared-output bank's own strip also carries the bank's freeze
// button. The strip writes nothing itself: an edited mix is reported in the frame's shell action.
#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/checked.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/mixer/console_strips.h"
#include "quova/app/views/mixer/level_laws.h"
#include "quova/app/views/mixer/mute_solo_buttons.h"
#include "quova/app/views/mixer/return_strip_rules.h"
#include "quova/app/views/mixer/route_menus.h"
#include "quova/app/views/mixer/strip_painting.h"
#include "quova/app/views/mixer/strip_texts.h"
#include "quova/app/views/track_header/freeze_button.h"
#include "quova/app/views/track_header/track_button.h"
#include "quova/ui/widgets/fader.h"
#include "quova/ui/widgets/knob.h"
#include "quova/ui/widgets/meter.h"

namespace quova_app_views_mixer {
namespace {

namespace i18n = quova_app_support::i18n;
namespace palettes = quova_app_support::theme;
namespace action = quova_app_racks::freeze_action;
using quova_app_racks::InstrumentRack;
using quova_app_racks::RackReturnRoute;

// Added to the left and right of the fader, not above or below, when deciding whether a press
// gives it the focus.
constexpr float kFaderSenseOutset = 10;
constexpr float kKnobFocusOutset = 2;
constexpr float kButtonFocusOutset = 2;
constexpr float kFaderFocusOutset = 1;
// The return meters run from the fader's unity mark down to this far above the strip's bottom.
constexpr float kMeterBottomInset = 72;
// Both meter offsets count from the plate's centre. With a width of 4 the left bar covers 19 to 23
// and the right one 25 to 29, which leaves a gap of 2.
constexpr float kLeftMeterLeft = 19;
constexpr float kRightMeterLeft = 25;
constexpr float kMeterWidth = 4;
// The band of a return's cached label: above the head controls on the bank strip, under them on the others.
constexpr float kCaptionInset = 8;
// These four bounds are distances from the strip's top edge, not from the window's.
constexpr float kBankCaptionTop = 8;
constexpr float kBankCaptionBottom = 23;
constexpr float kReturnCaptionTop = 121;
constexpr float kReturnCaptionBottom = 137;

// The rack id is part of the widget id because a return id alone could repeat in another rack.
// Focus and drags are tied to this id, so it follows the return and not its position in the
// console.
gui::Id return_id(gui::Ui& ui, std::string_view what, const InstrumentRack& rack, const RackReturnRoute& ret) {
    return ui.id().with(what).with(rack.id).with(ret.id);
}

// Net steps of this frame: Right and Up add, Left and Down subtract. Two presses of Right and one
// of Down give 1. Opposite presses cancel to 0, which the callers treat as no step at all.
int arrow_steps(const gui::InputState& in) {
    return in.num_presses(gui::Key::ArrowRight) + in.num_presses(gui::Key::ArrowUp) -
           in.num_presses(gui::Key::ArrowLeft) - in.num_presses(gui::Key::ArrowDown);
}

void focus_ring(gui::Ui& ui, const gui::Rect& r, float outset, std::uint8_t radius) {
    ui.painter().rect_stroke(r.expand(outset), gui::CornerRadius::same(radius), ui.visuals().selection.stroke,
                             gui::StrokeKind::Outside);
}

/// The mix as this frame edits it.
struct EditedMix {
    float gain = 1;
    float pan = 0;
    bool mute = false;
    bool solo = false;
};

// Works on the knob's 0 to 1 scale and not on the pan itself. Double-click, drag and arrow keys
// are applied in that order, each starting from the value the one before it left, and the dome is
// painted last so that it shows this frame's result.
void return_pan(gui::Ui& ui, const StripGeometry& g, const InstrumentRack& rack, const RackReturnRoute& ret,
                EditedMix& mix) {
    namespace knob = quova_ui::widgets::knob;
    const gui::Id id = return_id(ui, "rack_return_pan", rack, ret);
    const gui::Response r = ui.interact(g.pan, id, gui::Sense::click_and_drag());
    float value = value_from_pan(mix.pan);
    gui::WidgetInfo info =
        gui::WidgetInfo::labeled(gui::WidgetRole::Slider, ui.is_enabled(), std::string(i18n::tr("Pan")));
    info.value = value;
    r.widget_info(info);
    // Taking the focus on a click or at the start of a drag lets the arrow keys carry on from
    // where the pointer left the knob.
    if (r.clicked() || r.drag_started_by(gui::PointerButton::Primary)) {
        r.request_focus();
    }
    // The pan_changed test here and below leaves the value as it was when the new one does not
    // count as different, as with a double-click on a centred knob.
    if (r.double_clicked() && pan_changed(value, kPanCentre)) {
        value = kPanCentre;
    }
    if (r.dragged_by(gui::PointerButton::Primary)) {
        // The dragged value is snapped before it is compared, so a drag that lands back on the
        // current value changes nothing.
        const float dragged = snapped_pan_value(knob::drag_value(ui, r, ui.input().modifiers.shift, value));
        if (pan_changed(value, dragged)) {
            value = dragged;
        }
    }
    if (r.has_focus()) {
        lock_return_control_arrows(ui, id);
        if (const int steps = arrow_steps(ui.input())) {
            const float stepped = stepped_pan_value(value, steps, ui.input().modifiers.shift);
            if (pan_changed(value, stepped)) {
                value = stepped;
            }
        }
    }
    mix.pan = pan_from_value(value);
    knob::paint_dome(ui.painter(), quova_app_support::ui_theme::active(), knob::KnobStyle{.default_value = kPanCentre},
                     g.pan, r.hovered() || r.dragged(), value);
    if (r.has_focus()) {
        focus_ring(ui, g.pan, kKnobFocusOutset, 5);
    }
}

// Serves both buttons; is_mute picks the label, glyph, colour and widget id. The switch passed as
// on is a field of the caller's edited mix, so flipping it is the whole edit.
void return_switch(gui::Ui& ui, const gui::Rect& rect, bool is_mute, const InstrumentRack& rack,
                   const RackReturnRoute& ret, bool& on) {
    const palettes::Palette& pal = palettes::active_palette();
    const std::string_view label = is_mute ? "Mute" : "Solo";
    // The mute or solo word keeps the two buttons of one return apart; without it they would share
    // one id, and with it their clicks and focus.
    const gui::Id id = ui.id().with("rack_return_control").with(is_mute ? "mute" : "solo").with(rack.id).with(ret.id);
    const gui::Response r = ui.interact(rect, id, gui::Sense::click());
    if (r.clicked()) {
        r.request_focus();
        // Flipped before the widget info and the drawing below, so both already describe the new
        // state in the frame of the click.
        on = !on;
    }
    r.widget_info(gui::WidgetInfo::selected_labeled(gui::WidgetRole::Checkbox, ui.is_enabled(), on,
                                                    std::string(i18n::tr(label))));
    quova_app_views_track_header::draw_track_button(ui.painter(), rect,
                                                    {.glyph = is_mute ? kMuteGlyph : kSoloGlyph,
                                                     .active = on,
                                                     .fill = is_mute ? pal.orange : pal.yellow,
                                                     .hovered = r.hovered(),
                                                     .glyph_size = 11});
    if (r.has_focus()) {
        focus_ring(ui, rect, kButtonFocusOutset, 4);
    }
    if (r.hovered()) {
        r.on_hover_cursor(gui::CursorIcon::PointingHand);
        r.on_hover_text(i18n::tr(label));
    }
}

// The fader works on a fraction of its travel, and the level laws convert that to and from gain.
// The gain is written back only when the pointer or the keys moved the fader, so an idle frame
// leaves it exactly as the return holds it, with no rounding from the conversion.
void return_fader(gui::Ui& ui, const StripGeometry& g, const InstrumentRack& rack, const RackReturnRoute& ret,
                  EditedMix& mix) {
    const gui::Id id = return_id(ui, "rack_return_gain", rack, ret);
    float fraction = gain_fraction(mix.gain);
    // The part fader's unity mark and top are passed in, so a return's fader has the same scale as
    // a part's.
    if (quova_ui::widgets::fader::fader_in_rail(ui, quova_app_support::ui_theme::active(), {}, g.fader, id, fraction,
                                                unity_fraction(), part_fader_top_fraction())) {
        mix.gain = fraction_gain(fraction);
    }
    const auto& pointer = ui.input().pointer;
    // Focus follows the place where the press began, not the current pointer position, and is
    // taken in the frame of the press, before any drag has moved the fader.
    if (pointer.pressed[std::size_t(gui::PointerButton::Primary)] && pointer.press_origin &&
        g.fader.expand2({kFaderSenseOutset, 0}).contains(*pointer.press_origin)) {
        ui.ctx().memory().request_focus(id);
    }
    if (ui.ctx().memory().has_focus(id)) {
        lock_return_control_arrows(ui, id);
        if (const int steps = arrow_steps(ui.input())) {
            const float stepped =
                stepped_fader_fraction(fraction, steps, ui.input().modifiers.shift, part_fader_top_fraction());
            // A step that the clamp swallowed leaves the fraction equal, so pressing Up at the top
            // of the travel does not rewrite the gain.
            if (std::abs(stepped - fraction) > kPanChange) {
                mix.gain = fraction_gain(stepped);
            }
        }
        focus_ring(ui, g.fader, kFaderFocusOutset, 4);
    }
}

void return_meters(gui::Ui& ui, ConsoleFrame& f, const StripGeometry& g, const InstrumentRack& rack,
                   const RackReturnRoute& ret) {
    // Stands in for a return that has no meter entry. It is static because the reference below may
    // be bound to it.
    static const quova_app_shell::RackReturnMeterEntry silent;
    const auto found = f.shell.rack_return_meters.find({rack.id, ret.id});
    const auto& meters = found == f.shell.rack_return_meters.end() ? silent : found->second;
    const float cx = g.plate.center().x;
    const float top = fader_y(g, 0);
    const float bottom = f.bottom - kMeterBottomInset;
    const auto& theme = quova_app_support::ui_theme::active();
    quova_ui::widgets::meter::paint_vertical(
        ui.painter(), theme, gui::Rect::ltrb(cx + kLeftMeterLeft, top, cx + kLeftMeterLeft + kMeterWidth, bottom),
        meters.left);
    quova_ui::widgets::meter::paint_vertical(
        ui.painter(), theme, gui::Rect::ltrb(cx + kRightMeterLeft, top, cx + kRightMeterLeft + kMeterWidth, bottom),
        meters.right);
}

// The shell's view of the bank's parts for the shared-output rules: frozen flags and mute and solo switches.
struct SharedOutputStorage {
    // The view's span of frozen flags points into this array, so the storage has to outlive every
    // use of the view. Moving the struct hands over the same heap array and keeps the span valid;
    // the unique_ptr rules out copying it.
    std::unique_ptr<bool[]> frozen;
    std::vector<quova_app_racks::PartMixSwitches> controls;
    quova_app_racks::SharedOutputView view;
};
// Copies the flags and switches out of the shell, so the view shows them as they stand at the
// call. The shell's racks pointer is dereferenced and must not be null.
SharedOutputStorage shared_output_view(const quova_app_shell::ShellState& shell) {
    SharedOutputStorage s;
    const std::size_t n = shell.part_frozen.size();
    s.frozen = std::make_unique<bool[]>(n);
    // The flags are copied into a plain bool array because the view takes a contiguous span of
    // bool.
    std::ranges::copy(shell.part_frozen, s.frozen.get());
    for (const auto& entry : shell.track_controls) {
        s.controls.push_back({entry.part, entry.controls.mute, entry.controls.solo});
    }
    s.view = {*shell.racks, std::span<const bool>(s.frozen.get(), n), s.controls};
    return s;
}

// Decides what a click would do before it looks for one, so the click, the enabled state, the
// hover text and the painting all follow the same outcome. The whole bank is addressed through the
// part of its first member.
void bank_freeze_button(gui::Ui& ui, ConsoleFrame& f, const StripGeometry& g, const InstrumentRack& rack) {
    // Without members there is no part to address and front() would be undefined, so no button
    // appears.
    if (rack.members.empty()) {
        return;
    }
    const std::size_t first = rack.members.front().part_index;
    // An editor on any member counts, not just one on the first. With members on parts 2 and 5, an
    // editor on part 5 holds the bank; an empty editor value holds nothing.
    const auto held = [&](const std::optional<std::size_t>& editor) {
        return editor && std::ranges::any_of(rack.members, [&](const auto& m) { return m.part_index == *editor; });
    };
    // Kept in a local because the view passed to bank_freeze_outcome points into it.
    const auto storage = shared_output_view(f.shell);
    const auto* status = part_status_of(f.freeze, first);
    const quova_app_racks::FreezeButtonAction outcome = bank_freeze_outcome(
        storage.view, rack, {status, held(f.sound.editor_part) || held(f.freeze.editor_part), f.freeze.export_running});
    const bool blocked = std::holds_alternative<action::Disabled>(outcome);
    const gui::Response r = ui.interact(g.freeze, ui.id().with("bank_strip_freeze").with(rack.id), gui::Sense::click());
    r.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Button, ui.is_enabled() && !blocked,
                                           std::string(i18n::tr("Freeze"))));
    // At most one request is set per click. Disabled matches no branch, so a click on a blocked
    // button does nothing. The cancel request is a plain flag and names no part.
    if (r.clicked_by(gui::PointerButton::Primary)) {
        if (std::holds_alternative<action::Freeze>(outcome)) {
            f.action.freeze_part = first;
        } else if (std::holds_alternative<action::Unfreeze>(outcome)) {
            f.action.unfreeze_part = first;
        } else if (std::holds_alternative<action::RetryVoice>(outcome)) {
            f.action.retry_voice_part = first;
        } else if (std::holds_alternative<action::CancelFreeze>(outcome)) {
            f.action.cancel_freeze = true;
        }
    }
    if (r.hovered()) {
        if (!blocked) {
            r.on_hover_cursor(gui::CursorIcon::PointingHand);
        }
        // The rules return English text, and it is translated here. For a blocked button that text
        // is the reason.
        r.on_hover_text(i18n::tr(bank_freeze_hover(outcome)));
    }
    // A missing status is painted as ready, which agrees with how bank_freeze_outcome reads a null
    // status.
    static const quova_app_racks::PartPlayStatus ready = quova_app_racks::play::Ready{};
    quova_app_views_track_header::paint_freeze_button(ui.painter(), g.freeze, status ? *status : ready, r.hovered(),
                                                      blocked);
}

// The return's cached label in its band with the bank's route readout under the effect slot; without one, the
// rack's own label where the bank strip's freeze button goes.
void return_captions(gui::Ui& ui, const ConsoleFrame& f, const StripGeometry& g, const StripSpan& span,
                     const InstrumentRack& rack, const RackReturnRoute& ret, bool bank_strip) {
    // Two lookups, first the rack and then the return, and either may fail. A caption can be found
    // only inside labels, so past the early return below both pointers are set and may be
    // dereferenced.
    const auto* labels = f.labels ? rack_return_labels(*f.labels, rack.id) : nullptr;
    const std::string* caption = labels ? cached_return_label(*labels, ret.id) : nullptr;
    if (!caption) {
        draw_return_caption(ui.painter(), g.freeze, rack_display_label(rack));
        return;
    }
    const float top = f.top + (bank_strip ? kBankCaptionTop : kReturnCaptionTop);
    const float bottom = f.top + (bank_strip ? kBankCaptionBottom : kReturnCaptionBottom);
    draw_return_caption(ui.painter(), gui::Rect::ltrb(span.x0 + kCaptionInset, top, span.x1 - kCaptionInset, bottom),
                        *caption);
    return_route_readout(ui, g.route, rack.id, ret.id, *labels, *caption);
}

// Buses count from 0 but are shown from 1, so bus 0 reads as OUT 1. The largest 32-bit value is
// shown unchanged, because adding 1 would wrap it to 0.
std::string output_caption(const RackReturnRoute& ret) {
    const std::uint32_t bus =
        ret.output_bus == std::numeric_limits<std::uint32_t>::max() ? ret.output_bus : ret.output_bus + 1;
    const std::string n = std::to_string(bus);
    return i18n::tr_fmt_in(i18n::active(), "OUT {}", {std::string_view(n)});
}

}  // namespace

// Claims both arrow axes for the widget with this id, so that the arrows step the value and do not
// move the focus to a neighbour. The pan knob and the fader call it in each frame in which they
// hold the focus, before they count the presses.
void lock_return_control_arrows(gui::Ui& ui, gui::Id id) {
    ui.ctx().memory().set_focus_lock_filter(id, {.horizontal_arrows = true, .vertical_arrows = true});
}

// Draws one strip and gathers its edits. The slot k sets just the place in the console, while
// position picks the return and must be below the number of returns. The controls run before the
// readout so that it shows the gain they leave.
void return_strip(gui::Ui& ui, ConsoleFrame& f, std::size_t k, const InstrumentRack& rack, std::size_t position) {
    const palettes::Palette& pal = palettes::active_palette();
    const RackReturnRoute& ret = rack.returns[position];
    const StripSpan span = strip_span(f.left, k);
    const StripGeometry g = strip_geometry(span, f.top, f.bottom);
    draw_console_strip(ui.painter(), gui::Rect::ltrb(span.x0, f.top, span.x1, f.bottom), pal.violet);
    const bool bank_strip = is_bank_strip(rack, position);
    // is_bank_strip returns true only for a rack that has a bank, so rack.bank may be dereferenced
    // on this branch.
    const std::optional<std::string> bank =
        bank_strip ? std::optional(bank_label(rack.bank->number, rack.bank->name)) : std::nullopt;
    if (!bank_strip) {
        draw_return_caption(ui.painter(), g.fx, output_caption(ret));
    }
    return_captions(ui, f, g, span, rack, ret, bank_strip);

    // A working copy: the controls change it in turn while ret keeps the values from before this
    // frame, which the comparison further down needs.
    EditedMix mix{ret.gain, ret.pan, ret.mute, ret.solo};
    return_pan(ui, g, rack, ret, mix);
    return_switch(ui, g.mute, true, rack, ret, mix.mute);
    return_switch(ui, g.solo, false, rack, ret, mix.solo);
    return_fader(ui, g, rack, ret, mix);
    draw_scale_ticks(ui.painter(), g.ticks);
    return_meters(ui, f, g, rack, ret);
    draw_gain_readout(ui.painter(), g, true, mix.gain);
    draw_plate(ui.painter(), g.plate, pal.violet, return_plate_text(ret, bank));
    // One differing field is enough to report the mix, and the report carries all four values. A
    // click on Mute alone therefore also sends the gain, pan and solo of this frame.
    if (mix.gain != ret.gain || mix.pan != ret.pan || mix.mute != ret.mute || mix.solo != ret.solo) {
        f.action.rack_return_mix =
            quova_app_shell::RackReturnMixEdit{rack.id, ret.id, mix.gain, mix.pan, mix.mute, mix.solo};
    }
    if (bank_strip) {
        bank_freeze_button(ui, f, g, rack);
    }
}

}  // namespace quova_app_views_mixer
