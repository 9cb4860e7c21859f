/*
 * Turns a menu item's id into the command it names, and gathers the values the menu bar has to
 * show into one snapshot. An id is tried first against three prefixes whose tail carries an
 * argument, then against a fixed table of whole ids. An id that matches neither gives no command.
 * Neither function keeps state between calls; the table is constant once built.
 */
#include "quova/app/shell/menu.h"

#include "quova/app/support/palettes.h"

namespace quova_app_shell::menu {

using panels::PaneKind;

namespace {

struct ExactId {
    std::string_view id;
    MenuCommand command;
};

// Built on the first call and kept until the program ends, so the returned reference and the views
// of the string literals stay valid.
const std::vector<ExactId>& exact_ids() {
    static const std::vector<ExactId> ids = {
        {"file.new", SimpleCommand::New},
        {"file.open", SimpleCommand::Open},
        {"file.save", SimpleCommand::Save},
        {"file.save_as", SimpleCommand::SaveAs},
        {"file.export", SimpleCommand::Export},
        {"file.recent.clear", SimpleCommand::ClearRecent},
        {"file.close_window", SimpleCommand::CloseWindow},
        {"edit.cut", SimpleCommand::Cut},
        {"edit.copy", SimpleCommand::Copy},
        {"edit.paste", SimpleCommand::Paste},
        {"view.zoom_in", SimpleCommand::ZoomIn},
        {"view.zoom_out", SimpleCommand::ZoomOut},
        {"view.actual_size", SimpleCommand::ActualSize},
        {"view.panel.parts", TogglePanel{PaneKind::Parts}},
        {"view.panel.vovidar", TogglePanel{PaneKind::Vovidar}},
        {"view.panel.source", TogglePanel{PaneKind::Source}},
        {"view.panel.mixer", TogglePanel{PaneKind::Mixer}},
        {"view.panel.perform", TogglePanel{PaneKind::Perform}},
        {"view.panel.inspector", TogglePanel{PaneKind::Inspector}},
        {"view.vovidar_detach", SimpleCommand::ToggleVovidarDetached},
        {"view.reset_layout", SimpleCommand::ResetLayout},
        {"view.instruments", SimpleCommand::Instruments},
        {"view.banks", SimpleCommand::Banks},
        {"view.audio_settings", SimpleCommand::AudioSettings},
        {"app.about", SimpleCommand::About},
        {"app.settings", SimpleCommand::Settings},
        {"app.quit", SimpleCommand::Quit},
        {"help.docs", SimpleCommand::HelpDocs},
        {"help.website", SimpleCommand::Website},
    };
    return ids;
}

}  // namespace

std::optional<MenuCommand> menu_command(std::string_view id) {
    if (id.starts_with("file.recent:")) {
        // The prefix is 12 characters long, so "file.recent:/a/b" leaves "/a/b".
        // "file.recent.clear" has a dot where the colon would be and goes on to the table.
        std::string_view rest = id.substr(12);
        if (rest.empty()) {
            return std::nullopt;
        }
        // The path is copied into the command, which can therefore outlive the text that id points
        // to.
        return OpenRecent{std::string(rest)};
    }
    if (id.starts_with("view.theme:")) {
        auto index = quova_app_support::theme::palette_index(id.substr(11));
        if (!index) {
            return std::nullopt;
        }
        return Theme{*index};
    }
    if (id.starts_with("view.language:")) {
        std::string_view code = id.substr(14);
        if (code == "en") {
            return Language{quova_app_support::i18n::Lang::English};
        }
        if (code == "es") {
            return Language{quova_app_support::i18n::Lang::Spanish};
        }
        // A language id with any other code ends here and is not looked up in the table.
        return std::nullopt;
    }
    for (const auto& e : exact_ids()) {
        if (e.id == id) {
            return e.command;
        }
    }
    return std::nullopt;
}

MenuState menu_state(std::string_view title, bool dirty, const panels::PanelVisibility& panels, bool vovidar_detached,
                     const std::vector<std::string>& recent, bool guarded_waiting, std::size_t palette, bool spanish) {
    MenuState s;
    s.recent_files = recent;
    s.title = std::string(title);
    s.palette = palette;
    s.panels = panels;
    s.dirty = dirty;
    // The flag is inverted: file commands are disabled for as long as a guarded action is waiting.
    s.file_commands_enabled = !guarded_waiting;
    s.vovidar_detached = vovidar_detached;
    s.spanish = spanish;
    return s;
}

}  // namespace quova_app_shell::menu
