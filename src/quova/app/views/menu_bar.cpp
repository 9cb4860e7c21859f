/*
 * Keeps the application's menus as a tree of items with string ids, draws that tree and matches
 * keyboard shortcuts against it. build_menu creates the tree, and apply_menu_state then writes the
 * current state into it by looking items up by id. draw_menu_bar and take_shortcut only read the
 * tree and hand back the id of the chosen item; running the command is left to the caller. The ids
 * are therefore the link between all these steps, and an id changed in one place must change in
 * the others.
 */
#include "quova/app/views/menu_bar.h"

#include <array>

#include "base/invariant.h"
#include "gui/menu.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/ui/menu.h"

namespace quova_app_views::menu_bar {

namespace i18n = quova_app_support::i18n;
using gui::Key;
using Kind = MenuItem::Kind;
using quova_app_shell::menu::MenuState;

// The values are given by position and must keep the field order of WebAddresses. An empty address
// is allowed and leaves its Help item disabled in build_menu.
WebAddresses web_addresses() {
    return {QUOVA_HELP_URL, QUOVA_HELP_URL_ES, QUOVA_WEBSITE_URL};
}

// Spanish falls back to the general help page when it has no page of its own. The result is empty
// only when the general address is empty too.
std::string help_address(bool spanish) {
    WebAddresses web = web_addresses();
    return spanish && !web.help_spanish.empty() ? web.help_spanish : web.help;
}

namespace {

struct KeyName {
    std::string_view name;
    Key key;
};
// These names are the spellings used in accelerator strings. Plus has to be written as a word,
// because the sign itself separates the parts.
constexpr std::array<KeyName, 6> kNamedKeys = {{
    {",", Key::Comma},
    {"=", Key::Equals},
    {"Minus", Key::Minus},
    {"Plus", Key::Plus},
    {".", Key::Period},
    {"/", Key::Slash},
}};

// Letters and digits are found by offset, so "D" is Key::A plus 3. This relies on Key listing A to
// Z and Num0 to Num9 without gaps. Lower-case letters are not accepted and give nullopt.
std::optional<Key> key_of(std::string_view name) {
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') {
        return Key(int(Key::A) + (name[0] - 'A'));
    }
    if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') {
        return Key(int(Key::Num0) + (name[0] - '0'));
    }
    for (const auto& k : kNamedKeys) {
        if (k.name == name) {
            return k.key;
        }
    }
    return std::nullopt;
}

// The key caps a shortcut shows: "Ctrl", "Shift" and the key.
std::vector<std::string> accelerator_caps(std::string_view text) {
    std::vector<std::string> caps;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t plus = text.find('+', start);
        std::string_view part = text.substr(start, plus == std::string_view::npos ? text.npos : plus - start);
        // "CmdOrCtrl+Shift+S" gives the caps "Ctrl", "Shift" and "S", and "CmdOrCtrl+Minus" gives
        // "Ctrl" and "-". Other parts are shown as written.
        caps.emplace_back(part == "CmdOrCtrl" ? "Ctrl" : part == "Minus" ? "-" : std::string(part));
        if (plus == std::string_view::npos) {
            break;
        }
        start = plus + 1;
    }
    return caps;
}

// Translates the label itself, so callers pass the source text. check and submenu take their label
// as it is, which lets palette and language names stay untranslated.
MenuItem item(std::string id, std::string_view label, std::string_view accelerator = {}, bool enabled = true) {
    MenuItem m;
    m.id = std::move(id);
    m.label = std::string(i18n::tr(label));
    m.enabled = enabled;
    if (!accelerator.empty()) {
        // Both forms are kept: shortcut_in matches the parsed one, and draw_items makes the key
        // caps from the text. A misspelt accelerator trips the invariant in accel as soon as the
        // menu is built.
        m.accelerator = accel(accelerator);
        m.accelerator_text = std::string(accelerator);
    }
    return m;
}

MenuItem check(std::string id, std::string label, bool checked) {
    MenuItem m;
    m.kind = Kind::Check;
    m.id = std::move(id);
    m.label = std::move(label);
    m.checked = checked;
    return m;
}

MenuItem separator() {
    MenuItem m;
    m.kind = Kind::Separator;
    return m;
}

MenuItem submenu(std::string id, std::string label, std::vector<MenuItem> children) {
    MenuItem m;
    m.kind = Kind::Submenu;
    m.id = std::move(id);
    m.label = std::move(label);
    m.children = std::move(children);
    return m;
}

// Searches depth first and returns the first match, so ids must be unique across the whole tree,
// not just within one menu. The pointer holds only until the vector that contains the item
// changes.
MenuItem* find_mut(std::vector<MenuItem>& items, std::string_view id) {
    for (auto& m : items) {
        if (m.id == id) {
            return &m;
        }
        if (auto* inner = find_mut(m.children, id)) {
            return inner;
        }
    }
    return nullptr;
}

const MenuItem* find_in(const std::vector<MenuItem>& items, std::string_view id) {
    for (const auto& m : items) {
        if (m.id == id) {
            return &m;
        }
        if (const auto* inner = find_in(m.children, id)) {
            return inner;
        }
    }
    return nullptr;
}

// An id that is not in the tree is ignored without a sign, so a misspelt one shows only as an item
// that never changes.
void set_enabled(MenuHandles& h, std::string_view id, bool enabled) {
    if (auto* m = find_mut(h.menus, id)) {
        m->enabled = enabled;
    }
}

void set_checked(MenuHandles& h, std::string_view id, bool checked) {
    if (auto* m = find_mut(h.menus, id)) {
        m->checked = checked;
    }
}

}  // namespace

// Splits the text at each plus sign. Modifiers may come in any order, but there must be exactly
// one key: a second key, an unknown name or an empty part, as after a trailing plus sign, fails
// the invariant.
gui::KeyboardShortcut accel(std::string_view text) {
    gui::KeyboardShortcut s;
    std::size_t start = 0;
    bool have_key = false;
    while (true) {
        std::size_t plus = text.find('+', start);
        std::string_view part = text.substr(start, plus == std::string_view::npos ? text.npos : plus - start);
        if (part == "CmdOrCtrl") {
            // Both flags are set together, whichever platform the program runs on.
            s.modifiers.ctrl = true;
            s.modifiers.command = true;
        } else if (part == "Shift") {
            s.modifiers.shift = true;
        } else if (part == "Alt") {
            // The have_key test sends a second key to the error branch instead of letting it
            // replace the first.
            s.modifiers.alt = true;
        } else if (auto k = key_of(part); k && !have_key) {
            s.key = *k;
            have_key = true;
        } else {
            base::invariant(false,
                            "invalid accelerator \"" + std::string(text) + "\": unknown key " + std::string(part));
        }
        if (plus == std::string_view::npos) {
            break;
        }
        start = plus + 1;
    }
    base::invariant(have_key, "invalid accelerator \"" + std::string(text) + "\": no key");
    return s;
}

// The language is read once, here. apply_menu_state moves the language ticks but leaves the labels
// of these items alone, so showing them in another language takes a new call.
MenuHandles build_menu() {
    WebAddresses web = web_addresses();
    bool spanish = i18n::active_is_spanish();
    std::vector<MenuItem> app = {
        item("app.about", "About quova"),
        separator(),
        item("app.settings", "Settings…", "CmdOrCtrl+,"),
        separator(),
        item("app.quit", "Quit quova", "CmdOrCtrl+Q"),
    };
    std::vector<MenuItem> file = {
        item("file.new", "New", "CmdOrCtrl+N"),
        item("file.open", "Open…", "CmdOrCtrl+O"),
        submenu("file.recent.submenu", std::string(i18n::tr("Open Recent")), {}),
        item("file.close_window", "Close Window", "CmdOrCtrl+W"),
        separator(),
        item("file.save", "Save", "CmdOrCtrl+S", false),
        item("file.save_as", "Save As…", "CmdOrCtrl+Shift+S"),
        separator(),
        item("file.export", "Export…", "CmdOrCtrl+E"),
    };
    // Index 2 is Open Recent, because the submenu helper cannot create a disabled entry. An item
    // inserted before it would shift the index. It stays disabled until apply_menu_state supplies
    // files.
    file[2].enabled = false;
    std::vector<MenuItem> edit = {
        item("edit.undo", "Undo", {}, false),
        item("edit.redo", "Redo", {}, false),
        separator(),
        item("edit.cut", "Cut", "CmdOrCtrl+X"),
        item("edit.copy", "Copy", "CmdOrCtrl+C"),
        item("edit.paste", "Paste", "CmdOrCtrl+V"),
        item("edit.select_all", "Select All", {}, false),
    };
    std::vector<MenuItem> panels = {
        check("view.panel.parts", std::string(i18n::tr("Parts")), true),
        check("view.panel.vovidar", std::string(i18n::tr("Vovidar")), true),
        check("view.panel.inspector", std::string(i18n::tr("Properties")), true),
        check("view.panel.source", std::string(i18n::tr("Source")), true),
        check("view.panel.mixer", std::string(i18n::tr("Mixer")), true),
        check("view.panel.perform", std::string(i18n::tr("Perform")), true),
    };
    std::vector<MenuItem> themes;
    // The id carries the palette's name, and apply_menu_state builds the same string to find the
    // item again, so the names must differ from each other.
    for (std::size_t i = 0; i < quova_app_support::theme::PALETTES.size(); ++i) {
        std::string name(quova_app_support::theme::PALETTES[i].name);
        themes.push_back(check("view.theme:" + name, name, i == quova_app_support::theme::active_index()));
    }
    std::vector<MenuItem> languages = {check("view.language:en", "English", !spanish),
                                       check("view.language:es", "Español", spanish)};
    std::vector<MenuItem> view = {
        item("view.zoom_in", "Zoom In", "CmdOrCtrl+="),
        item("view.zoom_out", "Zoom Out", "CmdOrCtrl+Minus"),
        item("view.actual_size", "Actual Size", "CmdOrCtrl+0"),
        separator(),
        submenu("view.panels.submenu", std::string(i18n::tr("Panels")), std::move(panels)),
        check("view.vovidar_detach", std::string(i18n::tr("Vovidar in Separate Window")), false),
        item("view.reset_layout", "Reset Layout"),
        submenu("view.theme.submenu", std::string(i18n::tr("Theme")), std::move(themes)),
        submenu("view.language.submenu", std::string(i18n::tr("Language")), std::move(languages)),
        separator(),
        item("view.instruments", "Instruments…"),
        item("view.banks", "Banks…"),
    };
    // Tests the same address that help_address gives for this language, so the item is enabled
    // exactly when there is a page to open.
    bool help_known = !help_address(spanish).empty();
    std::vector<MenuItem> help = {item("help.docs", "Quova Help", {}, help_known),
                                  item("help.website", "quova Website", {}, !web.website.empty())};
    MenuHandles h;
    h.menus = {submenu("app.submenu", "quova", std::move(app)),
               submenu("file.submenu", std::string(i18n::tr("File")), std::move(file)),
               submenu("edit.submenu", std::string(i18n::tr("Edit")), std::move(edit)),
               submenu("view.submenu", std::string(i18n::tr("View")), std::move(view)),
               submenu("help.submenu", std::string(i18n::tr("Help")), std::move(help))};
    return h;
}

// Writes every value on each call without comparing it to the previous state, so it may be
// repeated with the same state and gives the same tree.
void apply_menu_state(MenuHandles& h, const MenuState& s) {
    set_enabled(h, "file.save", s.dirty);
    // Saving is not in this list: it follows the dirty flag alone.
    for (const char* id : {"file.new", "file.open", "app.quit", "file.close_window"}) {
        set_enabled(h, id, s.file_commands_enabled);
    }
    set_checked(h, "view.panel.parts", s.panels.parts);
    set_checked(h, "view.panel.vovidar", s.panels.vovidar);
    set_checked(h, "view.panel.inspector", s.panels.inspector);
    set_checked(h, "view.panel.source", s.panels.source);
    set_checked(h, "view.panel.mixer", s.panels.mixer);
    set_checked(h, "view.panel.perform", s.panels.perform);
    set_checked(h, "view.vovidar_detach", s.vovidar_detached);
    for (std::size_t i = 0; i < quova_app_support::theme::PALETTES.size(); ++i) {
        set_checked(h, "view.theme:" + std::string(quova_app_support::theme::PALETTES[i].name), i == s.palette);
    }
    set_checked(h, "view.language:en", !s.spanish);
    set_checked(h, "view.language:es", s.spanish);
    if (auto* recent = find_mut(h.menus, "file.recent.submenu")) {
        // The list is rebuilt from nothing, so old entries cannot linger. Two files give four
        // children: the two paths, a separator and the clear entry. The pointer to the submenu
        // stays valid, since only its children change.
        recent->children.clear();
        if (s.recent_files.empty()) {
            recent->enabled = false;
        } else {
            // Only the parent is switched off. That is enough for drawing, because draw_items does
            // not open a disabled submenu.
            recent->enabled = s.file_commands_enabled;
            for (const auto& path : s.recent_files) {
                MenuItem m;
                // The path follows a fixed prefix, so whoever receives the id can recover the path
                // by removing the prefix. The colon keeps these ids apart from
                // "file.recent.submenu" and "file.recent.clear".
                m.id = "file.recent:" + path;
                m.label = path;
                recent->children.push_back(std::move(m));
            }
            recent->children.push_back(separator());
            MenuItem clear;
            clear.id = "file.recent.clear";
            clear.label = std::string(i18n::tr("Clear Menu"));
            recent->children.push_back(std::move(clear));
        }
    }
    h.applied = s;
}

// The pointer leads into the handles. A later apply_menu_state destroys the recent-file entries,
// so a pointer to one of those must not be kept across it.
const MenuItem* find_item(const MenuHandles& h, std::string_view id) {
    return find_in(h.menus, id);
}

namespace {

// Nested calls share the caller's result by reference, so a click at any depth reaches
// draw_menu_bar without being passed up level by level.
void draw_items(gui::Ui& ui, const quova_ui::theme::Theme& t, const std::vector<MenuItem>& items,
                std::optional<std::string>& chosen) {
    quova_ui::menu::tighten(ui);
    for (const auto& m : items) {
        if (m.kind == Kind::Separator) {
            quova_ui::menu::separator(ui, t);
            continue;
        }
        quova_ui::menu::MenuRow row(m.label);
        row.with_theme(t);
        row.enabled = m.enabled;
        if (!m.accelerator_text.empty()) {
            row.keys = accelerator_caps(m.accelerator_text);
        }
        if (m.kind == Kind::Check) {
            row.check_state = m.checked;
        }
        if (m.kind == Kind::Submenu) {
            // A disabled or empty submenu is drawn as an ordinary disabled row that keeps its
            // submenu look, so no empty popup can open. Open Recent takes this path while there
            // are no files.
            if (!m.enabled || m.children.empty()) {
                row.submenu = true;
                row.enabled = false;
                row.ui(ui);
                continue;
            }
            quova_ui::menu::submenu_row(ui, row, [&](gui::Ui& sub) { draw_items(sub, t, m.children, chosen); });
            continue;
        }
        // The item's own flag is tested beside the click, so a disabled item is never chosen,
        // whatever the row reports.
        if (row.ui(ui).clicked() && m.enabled) {
            chosen = m.id;
            ui.close_menu();
        }
    }
}

// Walks the tree in menu order and stops at the first match, so of two items with the same
// accelerator the earlier enabled one wins. Submenus are entered without a look at their own
// enabled flag.
std::optional<std::string> shortcut_in(gui::InputState& input, const std::vector<MenuItem>& items) {
    for (const auto& m : items) {
        if (m.kind == Kind::Submenu) {
            if (auto id = shortcut_in(input, m.children)) {
                return id;
            }
            continue;
        }
        // The item is skipped before the input is touched, so a disabled item does not swallow its
        // keys. Ctrl+S with nothing to save stays in the input for other readers.
        if (!m.accelerator || !m.enabled) {
            continue;
        }
        // Cut, copy and paste arrive as the toolkit's own clipboard events; the other shortcuts as keys.
        if (input.consume_shortcut(*m.accelerator)) {
            return m.id;
        }
    }
    return std::nullopt;
}

}  // namespace

// Takes at most one shortcut per call and removes it from the input, so code that runs later does
// not see the same keys again.
std::optional<std::string> take_shortcut(gui::InputState& input, const MenuHandles& h) {
    return shortcut_in(input, h.menus);
}

// Returns the id clicked during this call, or nullopt. The nested functions hold references to
// locals of this one, so they must not outlive the call.
std::optional<std::string> draw_menu_bar(gui::Ui& ui, const MenuHandles& h) {
    std::optional<std::string> chosen;
    auto t = quova_app_support::ui_theme::active();
    const auto& pal = quova_app_support::theme::active_palette();
    gui::menu_bar(ui, [&](gui::Ui& bar) {
        // Only the inactive look is changed: text in the secondary colour, with no fill or border,
        // so that idle menu titles read as plain text. The looks for other states are left as they
        // are.
        bar.visuals_mut().widgets.inactive.fg_stroke.color = quova_app_support::theme::color(pal.text_secondary);
        bar.visuals_mut().widgets.inactive.weak_bg_fill = gui::Color::transparent();
        bar.visuals_mut().widgets.inactive.bg_fill = gui::Color::transparent();
        bar.visuals_mut().widgets.inactive.bg_stroke = gui::Stroke{};
        for (const auto& menu : h.menus) {
            bar.menu_button(menu.label, [&](gui::Ui& m) { draw_items(m, t, menu.children, chosen); });
        }
    });
    return chosen;
}

}  // namespace quova_app_views::menu_bar
