// The application object's view block: the shell model, the pane tree and its chrome, the menu bar and what
// the status bar is told.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quova/app/catalog/plugin_preferences.h"
#include "quova/app/control/document/wiring_queue.h"
#include "quova/app/shell/export_request.h"
#include "quova/app/shell/menu.h"
#include "quova/app/shell/panes.h"
#include "quova/app/shell/state.h"
#include "quova/app/views/instruments/instruments_ui.h"
#include "quova/app/views/menu_bar.h"
#include "quova/app/views/page/engrave_view.h"
#include "quova/app/views/page/score_view_settings.h"
#include "quova/app/views/studio/studio_lanes.h"

namespace quova_app_frame {

/// A file notice as the status bar read it: its words, the telling they came from, and since when they have shown.
struct ShownFileNotice {
    std::string text;
    std::uint64_t told = 0;
    std::chrono::steady_clock::time_point since;
};

struct ViewState {
    quova_app_shell::ShellState shell;
    quova_app_shell::panels::PaneTree tree;
    quova_app_shell::panels::PanelChrome chrome;
    /// The menu bar: none until the first resume.
    std::optional<quova_app_views::menu_bar::MenuHandles> menu;
    std::vector<std::string> recent_files;
    /// A transient note of the status bar and when it was set.
    std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> transient_note;
    /// The file notice as the status bar last read it, and since when it has shown.
    std::optional<ShownFileNotice> file_notice_shown;
    bool show_fps = false;
    /// The Export dialog, whose choices stay from one export to the next.
    quova_app_shell::ExportUi export_ui = quova_app_shell::ExportUi::from_environment();
    /// The source line an applied assistant change points at, glowing in the source editor.
    quova_app_shell::SourceReveal source_reveal;
    bool quit_requested = false;
    /// The mixer's screenshot rack scene waits for the opened score.
    bool rack_scene_pending = false;
    /// The engraved page of the score page pane: made with the window's drawing side.
    std::unique_ptr<quova_app_views_page::EngraveView> engrave;
    /// The score view settings of score_view.json.
    quova_app_views_page::ScoreViewSettings score_view;
    /// The score page's zoom in the manual fit mode; 1 at actual size.
    float page_zoom = 1.0f;
    /// The studio timeline's engraved lanes and their background service.
    quova_app_views_studio::StudioLanes studio;
    /// The Instruments dialog with its routing editor and the Banks window.
    quova_app_views_instruments::InstrumentsUi instruments = quova_app_views_instruments::InstrumentsUi::create();
    /// Bank wiring changes waiting for their rack routing change, one at a time.
    quova_app_control::document::WiringQueue wiring_queue;
    /// The instruments the dialog offers, rebuilt when the catalog changes.
    quova_app_catalog::EnabledInstrumentCache enabled_instruments;
    std::optional<std::size_t> enabled_instruments_size;
};

}  // namespace quova_app_frame
