// How the pane tree draws in this application: pane backgrounds and collapsed strips, tabs, the hide, collapse
// and expand keys of a tab bar, and the tree's sizes and colours. Built for each frame.
#pragma once

#include <functional>
#include <map>

#include "quova/app/shell/panes.h"
#include "quova/app/shell/shell_action.h"

namespace quova_app_views {

using quova_app_shell::panels::PaneKind;

/// Draws one pane's content inside its area (the pane's own view code).
using PaneContent = std::function<void(gui::Ui&, PaneKind)>;

/// The translated tab title of a pane.
[[nodiscard]] std::string tab_title(PaneKind kind);

class ShellBehavior final : public gui::Behavior<PaneKind> {
  public:
    ShellBehavior(quova_app_shell::NativeShellAction& action, const std::map<PaneKind, float>& collapsed,
                  PaneContent content)
        : action_(action), collapsed_(collapsed), content_(std::move(content)) {}

    gui::PaneResponse pane_ui(gui::Ui& ui, gui::TileId tile, PaneKind& pane) override;
    std::string tab_title_for_pane(const PaneKind& pane) override { return tab_title(pane); }
    gui::Response tab_ui(gui::Tiles<PaneKind>& tiles, gui::Ui& ui, gui::Id id, gui::TileId tile,
                         const gui::TabInfo& state) override;
    void top_bar_right_ui(gui::Tiles<PaneKind>& tiles, gui::Ui& ui, gui::TileId tile, const gui::Tabs& tabs) override;
    bool is_container_resizable(const gui::Tiles<PaneKind>& tiles, gui::TileId tile) override;
    float tab_bar_height(const gui::Style&) override { return 24; }
    float gap_width(const gui::Style&) override { return 1; }
    float min_size() override { return 90; }
    gui::SimplificationOptions simplification_options() override;
    gui::Color tab_bar_color(const gui::Visuals&) override;
    gui::Color tab_bg_color(const gui::Visuals&, const gui::Tiles<PaneKind>&, gui::TileId,
                            const gui::TabInfo& state) override;
    gui::Color tab_text_color(const gui::Visuals&, const gui::Tiles<PaneKind>&, gui::TileId,
                              const gui::TabInfo& state) override;
    gui::Stroke tab_outline_stroke(const gui::Visuals&, const gui::Tiles<PaneKind>&, gui::TileId,
                                   const gui::TabInfo&) override;
    gui::Stroke resize_stroke(const gui::Style& s, gui::ResizeState state) override;

  private:
    quova_app_shell::NativeShellAction& action_;
    const std::map<PaneKind, float>& collapsed_;
    PaneContent content_;
};

}  // namespace quova_app_views
