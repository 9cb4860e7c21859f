#include "quova/app/source/source_change.h"

#include <vector>

namespace quova_app_source {

namespace {

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(at, end - at);
        if (nl != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        at = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    return lines;
}

}  // namespace

std::uint64_t first_changed_line(std::string_view before, std::string_view after) {
    auto a = lines_of(before);
    auto b = lines_of(after);
    std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i)
        if (a[i] != b[i])
            return i;
    return a.size() != b.size() ? common : 0;
}

quova_app_shell::SourceReveal reveal_source_change_core(quova_app_shell::panels::PaneTree* tree,
                                                        quova_app_shell::panels::PanelChrome& chrome,
                                                        quova_app_shell::ShellState& shell, std::uint64_t line) {
    namespace panels = quova_app_shell::panels;
    if (shell.center_view != panels::CenterView::Page) {
        shell.center_view = panels::CenterView::Page;
        shell.changed = true;
    }
    if (tree) {
        panels::make_pane_active(*tree, panels::PaneKind::ScorePage);
        panels::set_pane_visible(*tree, chrome, panels::PaneKind::Source, true);
        panels::make_pane_active(*tree, panels::PaneKind::Source);
    }
    if (shell.source_tab != quova_app_shell::SourceTab::Editor) {
        shell.source_tab = quova_app_shell::SourceTab::Editor;
        shell.changed = true;
    }
    return {quova_app_shell::SourceReveal::Phase::Pending, 0, line, false};
}

}  // namespace quova_app_source
