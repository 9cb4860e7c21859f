/*
 * Draws the Perform pane as three cards: style and feel, interpretation layers, and timing layers.
 * Each card edits local copies of the shell's values, then compares them with the shell, and only
 * a difference is stored and flagged through shell.changed, so drawing alone does not mark the
 * state as changed. The cards run in a fixed order within the frame, so a later one already sees
 * what an earlier one stored. The add-on key leaves its request in the shell action instead of
 * acting itself.
 */
#include "quova/app/views/perform/perform_pane.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "gui/frame.h"
#include "gui/scroll_area.h"
#include "quova/app/ai_pianist/service.h"
#include "quova/app/support/chrome.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/perform/perform_layers.h"
#include "quova/performer/style.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/knob.h"
#include "quova/ui/widgets/surfaces.h"

namespace quova_app_views_perform {
namespace {

namespace i18n = quova_app_support::i18n;
namespace style = quova_performer::style;
namespace field = quova_ui::widgets::field;
using quova_app_shell::ShellState;

constexpr float kPaneMargin = 10;
constexpr float kPaneSpacing = 6;
constexpr float kModuleHeight = 252;
constexpr float kModuleInset = 12;
constexpr float kModuleSpacing = 8;
// At these widths the three cards take 248 + 216 + 216, which with two gaps of 6 and two margins
// of 10 makes 712.
constexpr float kStyleFeelWidth = 248;
constexpr float kLayerModuleWidth = 216;
// The last row of a module stands this far above the foot of its content area.
constexpr float kFootRowHeight = 24;
// Two knob boxes and the spacing of 8 between them take 208 of the 224 points left inside the
// style card after its insets.
constexpr float kFeelBoxWidth = 100;
constexpr float kFeelBoxHeight = 98;
constexpr float kPercentFieldWidth = 60;
constexpr float kAddOnKeyWidth = 72;
constexpr float kFocusRingOutset = 2;
constexpr std::uint8_t kFullPercent = 100;
constexpr const char* kDragKey = "feel_drag_fraction";

quova_ui::theme::Theme theme() {
    return quova_app_support::ui_theme::active();
}

std::string tr(std::string_view text) {
    return std::string(i18n::tr(text));
}

void mark_changed(ShellState& shell) {
    shell.changed = true;
}

gui::Color focus_colour() {
    return gui::Color::hex(quova_app_support::theme::active_palette().paper_edge);
}

// A card of the pane: at least the nominal size, grown to hold its contents, on a recessed surface.
template <class F>
void module(gui::Ui& ui, std::string_view id, float width, F&& contents) {
    const gui::Rect reserved =
        gui::Rect::from_min_size(ui.cursor().min, {std::min(width, ui.available_width()), kModuleHeight});
    // The surface's size is known only after the contents have been laid out, yet it must be
    // painted beneath them. This reserves its place in the paint order, and the shape is set
    // further down.
    const gui::ShapeIdx background = ui.painter().add_placeholder();
    gui::Ui inner = ui.new_child(gui::UiBuilder{}
                                     .with_id_salt(gui::Id::of(id))
                                     .with_max_rect(reserved.shrink(kModuleInset))
                                     .with_layout(gui::Layout::top_down(gui::Align::Min)));
    inner.spacing_mut().item_spacing = {kModuleSpacing, kModuleSpacing};
    contents(inner);
    // The insets leave 228 of the 252 points for contents. Contents 240 high give 240 + 24 = 264,
    // so the card grows by 12; shorter contents keep the nominal height.
    const gui::Rect card = reserved.union_with(inner.min_rect().expand(kModuleInset));
    ui.painter().set(background, quova_ui::widgets::surfaces::surface_shapes(theme(), card));
    ui.advance_cursor_after_rect(card);
}

// Moves down so that a last row of the foot height closes the module's content area.
void to_foot(gui::Ui& ui) {
    const float room = ui.max_rect().bottom() - ui.cursor().top() - kFootRowHeight;
    if (room > 0) {
        // Rounds down to a 32nd of a point, so the gap never exceeds the room left and cannot push
        // the last row past the foot: 100.05 becomes 100.03125. Without room nothing is added and
        // the row follows directly, letting the card grow.
        ui.add_space(std::floor(room * 32) / 32);
    }
}

// Edits one percent through a knob, the arrow keys and a number field, in that order, each working
// on the value the one before left. The title also serves as the id scope, so two knobs in one
// card need different titles or they would share their drag state.
void feel_knob(gui::Ui& ui, std::string_view title, std::string_view description, std::uint8_t& percent) {
    ui.push_id(gui::Id::of(title), [&](gui::Ui& scope) {
        const gui::Rect box = gui::Rect::from_min_size(scope.cursor().min, {kFeelBoxWidth, kFeelBoxHeight});
        scope.allocate_ui_at_rect(box, [&](gui::Ui& col) {
            col.with_layout(gui::Layout::top_down(gui::Align::Center), [&](gui::Ui& c) {
                c.label(tr(title)).on_hover_text(tr(description));
                const gui::Id drag_id = c.id().with(kDragKey);
                // During a drag the position comes from the temporary store and not from the whole
                // percent. With 50 percent and a move of 0.004 a frame, the position 0.504 rounds
                // back to 50; restarting from 0.50 each frame would lose every such small move.
                float position = c.ctx().data().get_temp<float>(drag_id).value_or(float(percent) / 100);
                gui::Response r = quova_ui::widgets::knob::knob(c, theme(), {.default_value = 1.0f}, position);
                r.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Slider, c.is_enabled(), tr(title)));
                r.on_hover_text(tr(description));
                if (r.clicked() || r.drag_started()) {
                    r.request_focus();
                }
                if (r.hovered()) {
                    // Takes the vertical wheel movement away while the pointer is on the knob, so
                    // that the surrounding scroll area does not move the pane with it.
                    c.ctx().input_mut().raw_scroll_delta.y = 0;
                }
                if (r.dragged()) {
                    c.ctx().data().insert_temp(drag_id, position);
                } else {
                    // Once the drag ends the percent is the only source again; a position left
                    // behind would hide later changes made by keys, the number field or the preset
                    // key.
                    c.ctx().data().remove<float>(drag_id);
                }
                if (r.changed()) {
                    percent = knob_percent(position);
                }
                if (r.has_focus()) {
                    c.painter().rect_stroke(r.rect.expand(kFocusRingOutset), gui::CornerRadius::same(4),
                                            c.visuals().selection.stroke, gui::StrokeKind::Outside);
                    // Holds on to the arrow keys while the knob has the focus, since they step the
                    // percent here instead of moving the focus.
                    c.ctx().memory().set_focus_lock_filter(r.id, {.horizontal_arrows = true, .vertical_arrows = true});
                    const auto& in = c.input();
                    const bool up = in.key_pressed(gui::Key::ArrowUp) || in.key_pressed(gui::Key::ArrowRight);
                    const bool down = in.key_pressed(gui::Key::ArrowDown) || in.key_pressed(gui::Key::ArrowLeft);
                    percent = stepped_percent(percent, up, down);
                }
                field::field_value<std::uint8_t>(c, theme(), percent, {0, kFullPercent}, "%", kPercentFieldWidth);
            });
        });
    });
}

void style_and_feel(gui::Ui& ui, ShellState& shell, quova_app_shell::NativeShellAction& action) {
    namespace surfaces = quova_ui::widgets::surfaces;
    surfaces::section_heading(ui, theme(), tr("Style"));
    // An unknown style name is shown as Default but stays in the shell until the user picks
    // another entry. The label is what gets stored, so from_name must be able to read every label
    // back.
    style::PlaybackStyle chosen = style::from_name(shell.playback_style).value_or(style::PlaybackStyle::Default);
    // The options hold views into these translated strings, so the array must outlive the combo
    // call and its strings must not be moved once viewed.
    std::array<std::string, style::all_styles.size()> labels;
    std::array<std::pair<style::PlaybackStyle, std::string_view>, style::all_styles.size()> options;
    for (std::size_t i = 0; i < style::all_styles.size(); ++i) {
        labels[i] = tr(style::label(style::all_styles[i]));
        options[i] = {style::all_styles[i], labels[i]};
    }
    if (field::combo_value<style::PlaybackStyle>(ui, theme(), "perform_style", chosen, options, ui.available_width())) {
        shell.playback_style = std::string(style::label(chosen));
        mark_changed(shell);
    }
    const bool add_on_missing =
        chosen == style::PlaybackStyle::AiPianist && !quova_app_ai_pianist::model_dir().has_value();

    surfaces::section_heading(ui, theme(), tr("Feel"));
    const std::uint8_t swing_before = shell.swing_percent;
    const std::uint8_t expression_before = shell.expression_percent;
    std::uint8_t swing = swing_before;
    std::uint8_t expression = expression_before;
    ui.with_layout(gui::Layout::left_to_right(gui::Align::Min), [&](gui::Ui& row) {
        feel_knob(row, "Swing amount",
                  "How much swing — 0% is straight eighths, 100% is the selected style's own swing ratio. Plays only "
                  "while Swing feel (Timing & phrasing) is on",
                  swing);
        feel_knob(row, "Expression", "0% Native MIDI · 100% Selected style", expression);
    });
    to_foot(ui);
    ui.horizontal([&](gui::Ui& row) {
        // Judged by the values from before the knobs ran, so a knob turned in this frame enables
        // or disables the key in the next one.
        const bool preset_differs = swing_before != kFullPercent || expression_before != kFullPercent;
        row.scope_builder(gui::UiBuilder{}.with_disabled(!preset_differs), [&](gui::Ui& key) {
            const gui::Response r = field::action_key(key, theme(), tr("Style preset"), field::KeyTone::Plain);
            r.on_hover_text(tr("Set Swing and Expression to 100%"));
            if (r.clicked() && preset_differs) {
                swing = kFullPercent;
                expression = kFullPercent;
            }
        });
        if (add_on_missing) {
            const gui::Response r =
                field::action_key_ex(row, theme(), tr("Get add-on…"), field::KeyTone::Primary, kAddOnKeyWidth);
            r.on_hover_text(tr("Needs the AI Pianist add-on — plays like Default until installed."));
            if (r.clicked()) {
                action.open_settings_page = quova_app_shell::SettingsPage::AddOns;
            }
        }
    });
    // The preset key and both knobs have run by now, so one comparison covers every way of
    // editing. A stored 120 is also caught: it is cut to 100, differs from the shell and is
    // written back as a change.
    swing = std::min(swing, kFullPercent);
    expression = std::min(expression, kFullPercent);
    if (swing != shell.swing_percent || expression != shell.expression_percent) {
        shell.swing_percent = swing;
        shell.expression_percent = expression;
        mark_changed(shell);
    }
}

// Draws the switches of the given layers but works on a copy of all nine, so the layers of the
// other card pass through unchanged. The rows are indices into both kLayers and the switches,
// which must therefore keep the same order.
void interpretation_group(gui::Ui& ui, ShellState& shell, std::string_view title, std::span<const std::size_t> rows,
                          bool all_on_key) {
    quova_ui::widgets::surfaces::section_heading(ui, theme(), tr(title));
    LayerSwitches layers = shell.interpretation;
    for (std::size_t index : rows) {
        ui.push_id(gui::Id::of("layer").with(index), [&](gui::Ui& scope) {
            const LayerRow& row = kLayers[index];
            const gui::Response r = field::led_check(scope, theme(), layers[index], tr(row.label));
            r.on_hover_text(tr(row.description));
            if (r.clicked()) {
                r.request_focus();
            }
            if (r.has_focus()) {
                scope.painter().rect_stroke(r.rect.expand(kFocusRingOutset), gui::CornerRadius::same(4),
                                            gui::Stroke{1, focus_colour()}, gui::StrokeKind::Outside);
            }
        });
    }
    to_foot(ui);
    if (all_on_key) {
        // Looks at all nine layers and not just those in this card: the key stays enabled while a
        // timing layer is off, and pressing it turns that layer on as well. The timing card is
        // drawn later and shows the result in the same frame.
        const bool all_on = layers_of(layers).all_enabled();
        ui.scope_builder(gui::UiBuilder{}.with_disabled(all_on), [&](gui::Ui& key) {
            const gui::Response r = field::action_key(key, theme(), tr("All on"), field::KeyTone::Plain);
            r.on_hover_text(tr("Restore every interpretation layer"));
            if (r.clicked() && !all_on) {
                layers.fill(true);
            }
        });
    }
    if (layers != shell.interpretation) {
        shell.interpretation = layers;
        mark_changed(shell);
    }
}

}  // namespace

// Rounds to the nearest whole percent, so 0.456 gives 46. The test is written as a negation so
// that NaN also ends as 0, and the upper bound keeps the cast within eight bits: 3.0 gives 255,
// not a wrapped 300. The limit of 100 is applied by the callers.
std::uint8_t knob_percent(float position) {
    const double percent = std::round(double(position) * 100);
    if (!(percent > 0)) {
        return 0;
    }
    return std::uint8_t(std::min(percent, 255.0));
}

// Counts in int so that a step down from 0 reaches -1 and is clamped to 0, where eight bits would
// wrap to 255. Both directions at once cancel out. The clamp also runs without a step, so 120
// comes back as 100.
std::uint8_t stepped_percent(std::uint8_t percent, bool up, bool down) {
    int value = percent;
    if (up && !down) {
        ++value;
    } else if (down && !up) {
        --value;
    }
    return std::uint8_t(std::clamp(value, 0, int(kFullPercent)));
}

void perform_pane_ui(gui::Ui& ui, ShellState& shell, quova_app_shell::NativeShellAction& action) {
    // Measured before the scroll area and the margin take their share, so the threshold applies to
    // the full width of the pane.
    const bool side_by_side = ui.available_width() >= kSideBySideWidth;
    gui::ScrollArea::vertical().id_salt("perform_scroll").auto_shrink(false, false).show(ui, [&](gui::Ui& scroll) {
        gui::Frame::none().with_inner_margin(gui::Margin::same(kPaneMargin)).show(scroll, [&](gui::Ui& pane) {
            pane.spacing_mut().item_spacing = {kPaneSpacing, kPaneSpacing};
            const gui::Layout layout =
                side_by_side ? gui::Layout::left_to_right(gui::Align::Min) : gui::Layout::top_down(gui::Align::Min);
            pane.with_layout(layout, [&](gui::Ui& modules) {
                // The first id of each card salts the ids of its widgets, so it must differ
                // between cards; the heading text is passed separately and may be translated
                // freely.
                module(modules, "style_feel", kStyleFeelWidth, [&](gui::Ui& m) { style_and_feel(m, shell, action); });
                module(modules, "interpretation", kLayerModuleWidth, [&](gui::Ui& m) {
                    interpretation_group(m, shell, "Interpretation", kInterpretationLayers, true);
                });
                module(modules, "timing", kLayerModuleWidth,
                       [&](gui::Ui& m) { interpretation_group(m, shell, "Timing & phrasing", kTimingLayers, false); });
            });
        });
    });
}

}  // namespace quova_app_views_perform
