/*
 * Draws a single page that shows the interface kit side by side in four columns, in a dark or a
 * light theme. draw() picks the theme, sets the visuals, builds the pane tree once and then runs
 * the column functions, which describe their widgets anew in every frame. Values that outlast a
 * frame live in the caller's State, while fixed samples are literals or locals and start over each
 * time. The tree must exist before the first column shows it, and hand-painted parts first reserve
 * a rectangle and then paint at offsets inside it.
 */
#include "gallery_pages.h"

#include <array>

#include "faderly/form.h"
#include "faderly/menu.h"
#include "gui/frame.h"
#include "gui/panel.h"
#include "gui/popup.h"
#include "gui/scroll_area.h"
#include "gui/text_edit.h"
#include "gui/widgets.h"
#include "quova/ui/chrome.h"
#include "quova/ui/daw.h"
#include "quova/ui/icons.h"
#include "quova/ui/menu.h"
#include "quova/ui/widgets/button.h"
#include "quova/ui/widgets/fader.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/form_parts.h"
#include "quova/ui/widgets/frames.h"
#include "quova/ui/widgets/knob.h"
#include "quova/ui/widgets/prompt.h"
#include "quova/ui/widgets/status.h"
#include "quova/ui/widgets/surfaces.h"

namespace gallery {

using gui::Color;
namespace qw = quova_ui::widgets;

quova_ui::theme::Theme dark_theme() {
    // The empty braces set all fields to their defaults first, so a field that is not assigned
    // below does not hold a random value.
    quova_ui::theme::Theme t{};
    t.bg = Color::rgb(8, 12, 18);
    t.panel = Color::hex(0x111822);
    t.panel_raised = Color::hex(0x1a2330);
    t.text = Color::hex(0xe6ebf2);
    t.text_muted = Color::hex(0x8793a6);
    t.accent = Color::hex(0x4da3ff);
    t.warn = Color::hex(0xffb02e);
    t.border = Color::hex(0x2a3442);
    t.outline = Color::hex(0x3a4658);
    t.track = Color::hex(0x222b37);
    t.control_face = Color::hex(0x1b2431);
    t.control_face_hi = Color::hex(0x263142);
    // Copies the accent as it is at this moment; a later change to the accent does not reach this
    // field.
    t.primary = t.accent;
    t.on_primary = Color::black();
    t.danger = Color::hex(0xff4d4d);
    t.on_accent = Color::black();
    t.chrome = quova_ui::theme::Chrome::dark();
    return t;
}

quova_ui::theme::Theme light_theme() {
    // Starts from the dark theme and overrides what differs. A field not assigned here, such as
    // the warning colour, keeps its dark value, so a field added to the dark theme applies to
    // both.
    quova_ui::theme::Theme t = dark_theme();
    t.bg = Color::hex(0xdfe2e6);
    t.panel = Color::hex(0xeef0f3);
    t.panel_raised = Color::hex(0xf7f8fa);
    t.text = Color::hex(0x1d232b);
    t.text_muted = Color::hex(0x5d6775);
    t.accent = Color::hex(0x1f6fd1);
    t.border = Color::hex(0xb9c0ca);
    t.outline = Color::hex(0x9aa4b1);
    t.track = Color::hex(0xc9cfd7);
    t.control_face = Color::hex(0xe3e7ec);
    t.control_face_hi = Color::hex(0xf4f6f8);
    t.on_accent = Color::white();
    t.danger = Color::hex(0xd93a32);
    // A reference, so the assignments below change the theme that is returned and not a copy of
    // its chrome.
    auto& c = t.chrome;
    c.highlight = Color::white();
    c.shadow = Color::hex(0x2b3340);
    c.depth = 60;
    c.metal_highlight_permille = 600;
    c.metal_shadow_permille = 250;
    c.lcd_edge = Color::hex(0x8a96a6);
    c.fader_track_top = Color::hex(0x9aa3ae);
    c.fader_track_bottom = Color::hex(0xc4cad2);
    c.fader_slot = Color::hex(0x2c333d);
    c.cap_base = Color::hex(0x59616d);
    c.knob_socket = Color::hex(0xa8b0bb);
    c.knob_hover = Color::white();
    c.key_face_top = Color::hex(0xfbfcfd);
    c.key_face_bottom = Color::hex(0xd9dee4);
    c.key_hover_top = Color::white();
    c.key_hover_bottom = Color::hex(0xe2e6eb);
    c.key_pressed_top = Color::hex(0xc9cfd6);
    c.key_pressed_bottom = Color::hex(0xe4e8ec);
    c.key_primary_top = Color::hex(0x3a86e0);
    c.key_primary_bottom = Color::hex(0x1d5fb4);
    c.segment_well = Color::hex(0xd3d8de);
    c.segment_hover = Color::hex(0xf2f4f6);
    c.input_fill = Color::hex(0xfafbfc);
    c.meter_bezel = Color::hex(0x2b323c);
    c.rim = Color::hex(0x8a94a2);
    c.key_edge = Color::hex(0xa9b1bc);
    c.key_label = Color::hex(0x4d5663);
    c.edge = Color::hex(0xa3abb6);
    c.accent_edge = Color::hex(0x1f6fd1);
    c.segment_selected_edge = Color::hex(0x6d5bd0);
    c.well = Color::hex(0x1f262f);
    c.text_dim = Color::hex(0x3a424d);
    c.text_faint = Color::hex(0x8a94a2);
    return t;
}

namespace {

// Tells the tile tree how to draw its panes and tabs. A pane is just a string, which serves as the
// tab title and as the text inside the pane. The theme pointer is used without a check, so it has
// to be set before the tree is drawn.
struct Panes : gui::Behavior<std::string> {
    const quova_ui::theme::Theme* t = nullptr;
    gui::PaneResponse pane_ui(gui::Ui& ui, gui::TileId, std::string& pane) override {
        // Fills the pane with the same colour the active tab gets, so that tab and pane read as
        // one surface.
        ui.painter().rect_filled(ui.max_rect(), {}, t->panel);
        ui.add_space(6);
        ui.horizontal([&](gui::Ui& row) {
            row.add_space(8);
            row.add(gui::Label(pane + " pane").color(t->text_muted).extend());
        });
        return gui::PaneResponse::None;
    }
    std::string tab_title_for_pane(const std::string& pane) override { return pane; }
    // The bar has the colour of the inactive tabs, which leaves only the active tab standing out
    // from it.
    Color tab_bar_color(const gui::Visuals&) override { return t->chrome.key_face_bottom; }
    Color tab_bg_color(const gui::Visuals&, const gui::Tiles<std::string>&, gui::TileId,
                       const gui::TabInfo& s) override {
        return s.active ? t->panel : t->chrome.key_face_bottom;
    }
    Color tab_text_color(const gui::Visuals&, const gui::Tiles<std::string>&, gui::TileId,
                         const gui::TabInfo& s) override {
        return s.active ? t->text : t->text_muted;
    }
    gui::Stroke tab_outline_stroke(const gui::Visuals&, const gui::Tiles<std::string>&, gui::TileId,
                                   const gui::TabInfo&) override {
        return {1, t->border};
    }
    // The two keys are there for their looks: their clicks are not read, and only the first one's
    // response is used, to attach the hover text.
    void top_bar_right_ui(gui::Tiles<std::string>&, gui::Ui& ui, gui::TileId, const gui::Tabs&) override {
        quova_ui::icons::icon_key(ui, *t, quova_ui::icons::IconKind::Close, 20).on_hover_text("Hide panel");
        quova_ui::icons::icon_key(ui, *t, quova_ui::icons::IconKind::ChevronDown, 20);
    }
    gui::SimplificationOptions simplification_options() override {
        gui::SimplificationOptions o;
        // Changes this one option and leaves the others at their defaults, so that a pane keeps a
        // tab bar even when it stands alone.
        o.all_panes_must_have_tabs = true;
        return o;
    }
};

void column_title(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view text) {
    qw::surfaces::section_heading(ui, t, text);
    ui.add_space(2);
}

// Shows the plain toolkit widgets, then a strip with rotated text and the pane tree. The tree
// comes from the state and must already have its root, which draw() sees to.
void toolkit_column(gui::Ui& ui, State& s, const quova_ui::theme::Theme& t) {
    column_title(ui, t, "Toolkit");
    ui.label("Labels wrap at the region's width; this one is long enough to need a second row of text.");
    ui.add(gui::Label("A truncated label that is far too long for its little cell").truncate());
    ui.horizontal([&](gui::Ui& row) {
        row.button("Button");
        row.add(gui::Button("Selected").selected(true));
        row.checkbox(s.check, "Check");
    });
    ui.horizontal([&](gui::Ui& row) {
        // The radio button gets a finished comparison and cannot change the state itself, so the
        // click is written back here. Its own mark follows in the next frame, as it has already
        // been drawn with the old value.
        if (row.radio(s.radio == 0, "Page").clicked())
            s.radio = 0;
        if (row.radio(s.radio == 1, "Studio").clicked())
            s.radio = 1;
        row.add(gui::DragValue(s.drag).range(0, 100).fixed_decimals(1).suffix(" %"));
        row.spinner();
    });
    ui.add(gui::Slider(s.slider, 0, 1));
    ui.text_edit_singleline(s.single);
    ui.add(gui::TextEdit::singleline(s.password).password(true));
    ui.add(gui::TextEdit::multiline(s.multi).code_editor().desired_rows(3));
    // The list has 200 rows of height 16 but asks only for those from a up to, but not including,
    // b. The callback must therefore label a row by its index and not by counting calls: index 0
    // is Measure 1.
    gui::ScrollArea::vertical()
        .max_height(70)
        .auto_shrink(false, true)
        .id_salt("gallery_rows")
        .show_rows(ui, 16, 200, [](gui::Ui& inner, std::size_t a, std::size_t b) {
            for (std::size_t i = a; i < b; ++i)
                inner.add(gui::Label("Measure " + std::to_string(i + 1)).extend());
        });
    // The double sharp and double flat lie above U+FFFF, which is why they need the long escape.
    // Like the other signs they test the music glyphs in the middle of ordinary text.
    ui.label("Accidentals B\u266D F\u266F E\u266E C\U0001D12A D\U0001D12B");
    ui.add(gui::Label("Rotated text below, for collapsed strips").weak());
    gui::Rect strip;
    // Reserves the full width at a height of 70 and returns the place in "strip". The rotated
    // label and the pane tree are both laid out by hand inside this rectangle.
    ui.allocate_exact_size({ui.available_width(), 70}, gui::Sense::hover(), &strip);
    ui.painter().rect_filled(gui::Rect::from_min_size(strip.min, {28, 70}), gui::CornerRadius::same(4), t.panel_raised);
    auto l = ui.fonts().layout_no_wrap("Vovidar", ui.style().font(gui::TextStyle::Button), t.text_muted);
    // A quarter turn makes the text run downwards and moves its body to the left of the anchor.
    // The anchor therefore lies half a text height right of the strip's middle at 14: text 14 high
    // is anchored at 21 and covers 7 to 21 of the 28.
    ui.painter().rotated_galley({strip.left() + 14 + l->size().y / 2, strip.top() + 10}, l, t.text_muted, 1.5707964f);
    // The pane tree: tabs and a divider.
    gui::Rect tree_rect = gui::Rect::from_min_size({strip.left() + 40, strip.top()}, {strip.width() - 40, 70});
    gui::UiBuilder b;
    b.max_rect = tree_rect;
    gui::Ui tree_ui = ui.new_child(b);
    // Keeps the panes from painting over the neighbouring widgets when their content is larger
    // than this small area.
    tree_ui.set_clip_rect(tree_rect);
    // The behaviour object holds nothing but the theme pointer and can be made afresh for each
    // frame; the layout of the tabs lives in the state's tree.
    Panes panes;
    panes.t = &t;
    s.tree.ui(panes, tree_ui);
}

// Shows the form fields, the action keys and two kinds of menu. The menus are drawn straight into
// the column inside a frame and not as popups, so their rows are visible without a click.
void form_column(gui::Ui& ui, State& s, const quova_ui::theme::Theme& t) {
    // The form widgets take their own theme type. It is derived from the page theme once and then
    // handed to each of them before it is drawn.
    auto d = quova_ui::daw::daw_theme(t);
    column_title(ui, t, "Form kit");
    static constexpr std::array<std::string_view, 4> kStyles{"Plain", "Swing", "Rubato", "AI Pianist"};
    ui.horizontal([&](gui::Ui& row) {
        faderly::form::FieldLabel label("Playback style", 96);
        label.theme = d;
        label.ui(row);
        // The stored choice is used as an index without a check, so it has to stay between 0 and
        // 3.
        faderly::form::ComboField combo("gallery_combo", kStyles[std::size_t(s.combo_choice)]);
        combo.width = 170;
        combo.theme = d;
        // Opens the list in the first frame only, so that it shows without a click and can be
        // closed afterwards. The popup id is asked for with the same row the combo is shown in,
        // and before show(), so the list can appear at once.
        if (!s.opened) {
            gui::Popup::open_id(ui.ctx(), combo.popup_id(row));
            s.opened = true;
        }
        combo.show(row, [&](gui::Ui& inner) {
            // Marks the option that matches the stored choice and stores the index of a clicked
            // one; the field shows the new name in the next frame.
            for (std::size_t i = 0; i < kStyles.size(); ++i)
                if (faderly::menu::option(inner, d, int(i) == s.combo_choice, kStyles[i]).clicked())
                    s.combo_choice = int(i);
        });
    });
    // Leaves a gap of 118 under the combo, whose list starts out open.
    ui.add_space(118);
    ui.horizontal([&](gui::Ui& row) {
        faderly::form::FieldLabel label("Tempo", 96);
        label.theme = d;
        label.ui(row);
        faderly::form::ValueField vf(s.value, 20, 300);
        vf.theme = d;
        vf.suffix = " BPM";
        vf.width = 90;
        vf.ui(row);
    });
    ui.horizontal([&](gui::Ui& row) {
        faderly::form::FieldLabel label("Metronome", 96);
        label.theme = d;
        label.ui(row);
        faderly::form::FormSlider fs(s.form_slider, 0, 100);
        fs.theme = d;
        fs.width = 200;
        fs.suffix = "%";
        // Gives the slider an id of its own, independent of its label.
        fs.id_salt = gui::Id::of("gallery_slider");
        fs.show(row);
    });
    ui.horizontal([&](gui::Ui& row) {
        // Only the first entry names std::pair. The list takes its element type from that entry,
        // and the plain braces of the other two convert to it.
        for (auto [text, tone] : {std::pair{"Cancel", faderly::form::KeyTone::Plain},
                                  {"Export…", faderly::form::KeyTone::Primary},
                                  {"Delete", faderly::form::KeyTone::Danger}}) {
            faderly::form::ActionKey k(text);
            k.theme = d;
            k.tone = tone;
            k.ui(row);
        }
    });
    ui.add_space(4);
    gui::Frame mf = faderly::menu::menu_frame(d);
    mf.show(ui, [&](gui::Ui& m) {
        m.set_width(240);
        // Removes the gap between rows so that they touch as in a real menu.
        m.spacing_mut().item_spacing.y = 0;
        // The fields are filled by position, and the flags at the end share one type, so a swapped
        // pair would still compile. The optional flag is true for the measure grid, false for
        // Follow playback and empty for the others; the last flag is false just for the disabled
        // row.
        faderly::menu::MenuItem open{"Open…", {"Ctrl", "O"}, d, std::nullopt, false, false, false, true};
        open.ui(m);
        faderly::menu::MenuItem recent{"Open Recent", {}, d, std::nullopt, false, true, false, true};
        recent.ui(m);
        faderly::menu::MenuItem grid{"Show measure grid", {}, d, true, false, false, false, true};
        grid.ui(m);
        faderly::menu::MenuItem off{"Follow playback", {}, d, false, false, false, false, true};
        off.ui(m);
        faderly::menu::MenuItem disabled{"Revert to saved", {}, d, std::nullopt, false, false, false, false};
        disabled.ui(m);
        faderly::menu::MenuItem danger{"Remove part", {"Del"}, d, std::nullopt, false, false, true, true};
        danger.ui(m);
    });
    ui.add_space(6);
    column_title(ui, t, "Menu rows");
    // Builds the second menu's frame by hand from the page theme, whereas the first one gets its
    // frame ready-made from the menu kit.
    gui::Frame sf = gui::Frame::none();
    sf.fill = t.panel_raised;
    sf.inner_margin = gui::Margin::same(4);
    sf.corner_radius = gui::CornerRadius::same(7);
    sf.stroke = {1, t.border};
    sf.show(ui, [&](gui::Ui& m) {
        m.set_width(240);
        // Comes before the rows because spacing affects only what is added after it.
        quova_ui::menu::tighten(m);
        quova_ui::menu::heading(m, t, "Presets");
        auto row = quova_ui::menu::MenuRow("Warm strings");
        row.with_theme(t);
        // Each row sets a different group of fields, and does so before its ui() call, which draws
        // with whatever is set by then.
        row.hint = "Vienna";
        row.check_state = true;
        row.ui(m);
        auto icon_row = quova_ui::menu::MenuRow("Pop out");
        icon_row.with_theme(t);
        icon_row.icon = quova_ui::icons::IconKind::PopOut;
        icon_row.keys = {"Ctrl", "D"};
        icon_row.ui(m);
        auto sub = quova_ui::menu::MenuRow("Banks");
        sub.with_theme(t);
        sub.submenu = true;
        sub.suffix = " · 3";
        sub.ui(m);
        quova_ui::menu::separator(m, t);
        quova_ui::menu::row_with_delete(m, quova_ui::menu::MenuRow("Saved preset").with_theme(t), "Delete");
        auto danger = quova_ui::menu::MenuRow("Discard pending edit");
        danger.with_theme(t);
        danger.danger = true;
        danger.ui(m);
        quova_ui::menu::note(m, t, "No bank-capable plug-ins found.");
    });
}

// Shows the themed kit: first a dialog drawn in place, then rows of wells, readouts, lamps,
// buttons and tabs, and last a prompt field. Many samples ignore the returned result, since the
// page shows their look and has nothing to trigger.
void skinned_column(gui::Ui& ui, State& s, const quova_ui::theme::Theme& t) {
    column_title(ui, t, "Skinned kit");
    gui::Frame df = qw::frames::dialog_frame(t);
    df.inner_margin = gui::Margin::same(12);
    // The dialog sits in the column and does not float above it, so the frame's shadow is cleared
    // and its margin cut to 12.
    df.shadow = {};
    df.show(ui, [&](gui::Ui& dlg) {
        dlg.set_width(300);
        qw::surfaces::dialog_body(dlg, t, [&](gui::Ui& body) {
            // Passes a close handler that does nothing, so the header gets a handler although
            // there is no dialog to close.
            qw::frames::dialog_header_ex(body, t, "Export", "Save the score, its pages or an audio bounce",
                                         std::function<void()>([] {}));
            body.add_space(4);
            qw::surfaces::recessed_group(body, t, "Output", [&](gui::Ui& g) {
                g.horizontal([&](gui::Ui& row) {
                    qw::field::field_label(row, t, 0, "Format", 70);
                    // A local, so the field goes back to 2× with each frame whatever is picked.
                    // The level of 0.7 below behaves the same way, while the check mark is kept in
                    // the state.
                    float scale = 2;
                    const std::array<std::pair<float, std::string_view>, 3> opts{
                        {{1.0f, "1×"}, {2.0f, "2×"}, {3.0f, "3×"}}};
                    qw::field::combo_value<float>(row, t, "export_image_scale", scale, opts, 120);
                });
                g.horizontal([&](gui::Ui& row) {
                    qw::field::field_label(row, t, 0, "Level", 70);
                    float level = 0.7f;
                    qw::field::field_slider<float>(row, t, level, {0, 1}, "", 200);
                });
                qw::field::led_check(g, t, s.led_on, "Include loaded instruments");
            });
            qw::frames::dialog_footer(body, t, [&](gui::Ui& keys) {
                keys.spacing_mut().item_spacing.x = 10;
                qw::field::action_key(keys, t, "Export…", faderly::form::KeyTone::Primary);
                qw::field::action_key(keys, t, "Cancel", faderly::form::KeyTone::Plain);
            });
        });
    });
    ui.add_space(6);
    ui.horizontal([&](gui::Ui& row) {
        // The two wells get separate ids, so that focus and cursor of one are not taken for those
        // of the other.
        qw::form_parts::text_well(row, t, gui::Id::of("gallery_well"), s.well, {"Part name"}, 140);
        qw::form_parts::text_well(row, t, gui::Id::of("gallery_search"), s.search,
                                  {"Search plug-ins", false, false, true}, 150);
    });
    ui.horizontal([&](gui::Ui& row) {
        qw::form_parts::lcd_readout(row, t, "48000 Hz · 2 ch", 120);
        qw::form_parts::lcd_value(row, t, s.lcd, {0.05, 1000}, {"$", 0.05, 2}, 80);
        // The lit state is a constant: Solo is shown on and Mute off, and a click changes neither.
        qw::form_parts::toggle_key(row, t, "Solo", true, 48);
        qw::form_parts::toggle_key(row, t, "Mute", false, 48);
    });
    ui.horizontal([&](gui::Ui& row) {
        qw::form_parts::chevron_key_dir(row, t, qw::form_parts::ChevronDir::Left);
        qw::form_parts::chevron_key_dir(row, t, qw::form_parts::ChevronDir::Right);
        qw::form_parts::chevron_key(row, t, true);
        static constexpr std::array<std::string_view, 3> kSeg{"Local (llama)", "OpenAI-compatible", "Anthropic"};
        // The result is empty unless a segment was picked in this frame, so the stored index is
        // written only then.
        if (auto k = qw::form_parts::segmented_well(row, t, "gallery_seg", kSeg, s.segment, 0))
            s.segment = *k;
    });
    ui.horizontal([&](gui::Ui& row) {
        qw::form_parts::progress_groove(row, t, 0.62f, 150);
        // Shows the lens once in each of four states, at the same size for comparison.
        qw::form_parts::status_lens(row, t, qw::form_parts::LensStatus::Ok, 24);
        qw::form_parts::status_lens(row, t, qw::form_parts::LensStatus::Warn, 24);
        qw::form_parts::status_lens(row, t, qw::form_parts::LensStatus::Fault, 24);
        qw::form_parts::status_lens(row, t, qw::form_parts::LensStatus::Off, 24);
        gui::Rect lamp;
        // The lamp is only painted and takes no room in the row by itself, so a cell of 12 by 24
        // is reserved first and the lamp is centred in it.
        row.allocate_exact_size({12, 24}, gui::Sense::hover(), &lamp);
        qw::form_parts::paint_color_lamp(row.painter(), t, Color::hex(0xa78bfa), lamp.center().x, lamp.center().y);
        qw::status::status_dot(row, t, gui::FontId::proportional(11), "Engine ready", t.chrome.led_green, true,
                               std::nullopt);
        qw::status::status_dot(row, t, gui::FontId::proportional(11), "Idle", t.text_muted, false, std::nullopt);
    });
    ui.horizontal([&](gui::Ui& row) {
        using qw::button::ButtonStyle;
        using qw::button::ButtonTone;
        gui::FontId f = gui::FontId::proportional(12.5f);
        // The two flags at the front of the style are never both set: the first is on for three
        // buttons, the second for Bevel and Loop, and Quiet has neither. Loop is also the one
        // button that passes true after the font.
        qw::button::button_ex(row, t, {true, false, ButtonTone::Primary}, "Play", f, false, 0, 26);
        qw::button::button_ex(row, t, {true, false, ButtonTone::Normal}, "Normal", f, false, 0, 26);
        qw::button::button_ex(row, t, {true, false, ButtonTone::Danger}, "Danger", f, false, 0, 26);
        qw::button::button_ex(row, t, {false, true, ButtonTone::Primary}, "Bevel", f, false, 0, 26);
        qw::button::button_ex(row, t, {false, true, ButtonTone::Normal}, "Loop", f, true, 0, 26);
        qw::button::button_ex(row, t, {false, false, ButtonTone::Quiet}, "Quiet", f, false, 0, 26);
    });
    ui.horizontal([&](gui::Ui& row) {
        // The counts cover three widths: no number, one digit and three digits, which shows how a
        // tab grows with its badge.
        static const std::array<qw::segmented::Segment, 3> kTabs{
            {{"Editor", std::nullopt}, {"Diagnostics", 7u}, {"History", 120u}}};
        bool flat = false;
        qw::segmented::segmented(row, t, flat, gui::FontId::proportional(12), "gallery_tabs", kTabs, 0, true,
                                 std::nullopt);
        qw::status::status_chip(row, t, "ABC", t.text, t.panel_raised);
    });
    ui.horizontal([&](gui::Ui& row) {
        row.spacing_mut().item_spacing.x = 4;
        // Stacks the two navigation rows inside a horizontal row. The fixed width of 120 gives
        // both the same length and leaves room for the text area beside them.
        row.with_layout(gui::Layout::top_down(gui::Align::Min), [&](gui::Ui& nav) {
            nav.set_width(120);
            qw::form_parts::nav_row(nav, t, "General", true);
            qw::form_parts::nav_row(nav, t, "Audio", false);
        });
        row.add_space(8);
        qw::form_parts::text_area_well(row, t, gui::Id::of("gallery_area"), s.area, "", {170, 56});
    });
    qw::form_parts::caption_row(ui, t, "Merged into every request for this model; null removes a field.", false, 4);
    float w = 300;
    ui.add_space(2);
    qw::prompt::prompt_field_with_max_rows(ui, t, gui::FontId::proportional(13), "Ask Vovidar…", w, s.prompt, false,
                                           "gallery_prompt", 4);
}

// Shows the knobs, then a block of faders, meters, glyphs and icons at fixed places, then a row of
// icon keys. Offsets in the block are chosen by hand, so moving one part means checking its
// neighbours.
void hardware_column(gui::Ui& ui, State& s, const quova_ui::theme::Theme& t) {
    column_title(ui, t, "Hardware");
    ui.horizontal([&](gui::Ui& row) {
        // The four styles combine two choices. The second and third fields are opposites and tell
        // flat from dome, and the last one is set for the two pan knobs.
        qw::knob::KnobStyle dome{0.5f, false, true, true, false};
        qw::knob::knob(row, t, dome, s.knob_a);
        qw::knob::KnobStyle flat{0.5f, true, false, true, false};
        qw::knob::knob(row, t, flat, s.knob_b);
        qw::knob::KnobStyle pan{0.5f, false, true, true, true};
        qw::knob::knob(row, t, pan, s.knob_c);
        qw::knob::KnobStyle flat_pan{0.5f, true, false, true, true};
        // A local, so this knob returns to 0.3 in every frame, unlike the other three, whose
        // values are kept in the state.
        float v = 0.3f;
        qw::knob::knob(row, t, flat_pan, v);
    });
    gui::Rect area;
    // Reserves 230 in height for all that is painted below. The lowest parts are the rails, which
    // end at 216, so they stay clear of the row that follows.
    ui.allocate_exact_size({ui.available_width(), 230}, gui::Sense::hover(), &area);
    gui::Painter& p = ui.painter();
    // The levels are fed in before the meters are painted. The time step is a fixed sixtieth of a
    // second per call, so the meters advance with the number of frames and not with the clock.
    s.meter_a.update(0.7f, 1.0f / 60);
    s.meter_b.update(0.98f, 1.0f / 60);
    s.meter_h.update(0.3f, 1.0f / 60);
    for (int i = 0; i < 2; ++i) {
        // The two strips start at 10 and 90. With meters at 36 and 48 from there the second strip
        // ends at 146, short of the readouts at 170.
        float x = area.left() + 10 + float(i) * 80;
        gui::Rect rail = gui::Rect::from_min_size({x, area.top() + 6}, {12, 210});
        // The index is mixed into the id because both faders are made from the same name and would
        // otherwise share one id, and with it their drag state.
        qw::fader::fader_in_rail(ui, t, {true}, rail, gui::Id::of("gallery_fader").with(i), i ? s.fader_b : s.fader_a,
                                 0.8333f, 0.99f);
        qw::meter::paint_vertical(p, t, gui::Rect::from_min_size({x + 36, area.top() + 8}, {8, 206}),
                                  i ? s.meter_b : s.meter_a);
        // Shows the other meter beside the first, so both strips hold the same pair in opposite
        // order.
        qw::meter::paint_vertical(p, t, gui::Rect::from_min_size({x + 48, area.top() + 8}, {8, 206}),
                                  i ? s.meter_a : s.meter_b);
    }
    qw::meter::paint_horizontal(p, t, gui::Rect::from_min_size({area.left() + 170, area.top() + 10}, {110, 6}),
                                s.meter_h);
    // The readout digits and the transport glyphs.
    gui::Rect lcd = gui::Rect::from_min_size({area.left() + 170, area.top() + 26}, {110, 34});
    quova_ui::chrome::draw_lcd_surface(p, t.chrome, lcd);
    auto ink = faderly::form::lcd_ink(quova_ui::daw::daw_theme(t));
    quova_ui::icons::paint_lcd_text(p, {lcd.left() + 10, lcd.top() + 8}, "12:34.5", 18, ink);
    float gx = area.left() + 170;
    int n = 0;
    for (auto g : {quova_ui::icons::Glyph::Rewind, quova_ui::icons::Glyph::Play, quova_ui::icons::Glyph::Pause,
                   quova_ui::icons::Glyph::Stop, quova_ui::icons::Glyph::Loop, quova_ui::icons::Glyph::Metronome,
                   quova_ui::icons::Glyph::Mute, quova_ui::icons::Glyph::Solo}) {
        // Four keys to a row, 28 apart and 24 wide, which leaves gaps of 4. For n = 5 the column
        // is 1 and the row is 1, so the key lies 28 to the right and at 98 from the top.
        gui::Rect r = gui::Rect::from_min_size({gx + float(n % 4) * 28, area.top() + 70 + float(n / 4) * 28}, {24, 24});
        quova_ui::chrome::draw_beveled_control(p, t.chrome, r, t.chrome.key_face_top, t.chrome.key_face_bottom,
                                               t.chrome.key_edge, true, 4);
        // The glyph is drawn in the 14 by 14 left after taking 5 from each side. Index 1 is Play,
        // the one shown in the accent colour, so reordering the list moves the accent.
        quova_ui::icons::paint_glyph(p, r.shrink(5), g, n == 1 ? t.accent : t.text);
        ++n;
    }
    // The kit's icons.
    for (int k = 0; k < 17; ++k) {
        gui::Rect r =
            gui::Rect::from_min_size({gx + float(k % 6) * 19, area.top() + 132 + float(k / 6) * 19}, {16, 16});
        // Six icons to a row, 19 apart: the 17 fill two rows and five places of a third, which
        // ends at 186 and so stays inside the reserved block.
        quova_ui::icons::paint_icon(p, r, quova_ui::icons::IconKind(k), t.text);
    }
    ui.horizontal([&](gui::Ui& row) {
        quova_ui::icons::icon_key(row, t, quova_ui::icons::IconKind::Gear, 22);
        quova_ui::icons::icon_key(row, t, quova_ui::icons::IconKind::ZoomIn, 22);
        qw::frames::icon_cap_key(row, t, quova_ui::icons::IconKind::PopOut, 24);
        qw::frames::close_button(row, t);
    });
}

}  // namespace

// Draws the page once and is meant to run for every frame with the same state. The theme is chosen
// anew each time, so switching the dark flag takes effect with the next call.
void draw(gui::Context& ctx, State& state) {
    quova_ui::theme::Theme t = state.dark ? dark_theme() : light_theme();
    gui::Visuals v = state.dark ? gui::Visuals::dark() : gui::Visuals::light();
    // Starts from the toolkit's own dark or light visuals and replaces the background and the
    // plain text colour with those of the theme. This must come before the panel, whose widgets
    // read the visuals as they are drawn.
    v.panel_fill = t.bg;
    v.widgets.noninteractive.fg_stroke.color = t.text;
    ctx.set_visuals(v);
    // Builds the tree only while it has no root. Doing it in every frame would throw away the tab
    // the user selected and the position of the divider.
    if (!state.tree.root) {
        auto& tiles = state.tree.tiles;
        auto page = tiles.insert_pane("Page"), studio = tiles.insert_pane("Studio");
        auto mixer = tiles.insert_pane("Mixer"), source = tiles.insert_pane("Source");
        // Panes are inserted first because the tab tiles refer to them by id, and the root in turn
        // refers to the tab tiles. The result is two groups of two tabs side by side.
        auto centre = tiles.insert_tab_tile({page, studio}), lower = tiles.insert_tab_tile({mixer, source});
        state.tree.root = tiles.insert_horizontal_tile({centre, lower});
        state.tree.id = gui::Id::of("gallery_tree");
    }
    gui::CentralPanel().frame(gui::Frame::central_panel(*ctx.style()).with_fill(t.bg)).show(ctx, [&](gui::Ui& ui) {
        ui.horizontal([&](gui::Ui& cols) {
            cols.spacing_mut().item_spacing.x = 18;
            // Adds one column: a region of the given width and 880 high, filled from top to
            // bottom. The widths come to 1270, and three gaps of 18 bring the page to 1324.
            auto col = [&](float w, auto&& f) {
                cols.allocate_ui_with_layout({w, 880}, gui::Layout::top_down(gui::Align::Min), [&](gui::Ui& c) {
                    // Holds the column to its full width, so that narrow content does not let the
                    // next column move closer.
                    c.set_width(w);
                    f(c);
                });
            };
            // The order of the calls is the order of the columns from left to right. The callbacks
            // run at once, so holding the state and the theme by reference is fine.
            col(330, [&](gui::Ui& c) { toolkit_column(c, state, t); });
            col(300, [&](gui::Ui& c) { form_column(c, state, t); });
            col(340, [&](gui::Ui& c) { skinned_column(c, state, t); });
            col(300, [&](gui::Ui& c) { hardware_column(c, state, t); });
        });
    });
}

}  // namespace gallery
