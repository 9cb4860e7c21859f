// The pane tree and its chrome as one JSON document: the settings file layout.json, and the "layout" row of a
// session. Old and incomplete layouts are repaired where they can be; anything else falls back to the default.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "quova/app/shell/panes.h"

namespace quova_app_shell::panels {

struct SavedLayout {
    PaneTree tree;
    PanelChrome chrome;
};

struct LayoutIoError {
    std::string text;
    [[nodiscard]] const std::string& message() const { return text; }
};

/// The document's text (version 3), indented by two spaces.
[[nodiscard]] std::string layout_to_json(const PaneTree& tree, const PanelChrome& chrome);
/// The layout a text holds, repaired and sanitised; none when the text is refused.
[[nodiscard]] std::optional<SavedLayout> layout_from_json(std::string_view text);
/// From layout.json in the settings folder, else the default tree and chrome.
[[nodiscard]] SavedLayout load_layout();
[[nodiscard]] SavedLayout load_layout_from(const std::filesystem::path& path);
/// Writes layout.json in place, creating its folder.
base::Result<void, LayoutIoError> save_layout(const PaneTree& tree, const PanelChrome& chrome);
base::Result<void, LayoutIoError> save_layout_to(const std::filesystem::path& path, const PaneTree& tree,
                                                 const PanelChrome& chrome);

/// Exactly eight pane tiles, one of each kind.
[[nodiscard]] bool tree_is_complete(const PaneTree& tree);

}  // namespace quova_app_shell::panels
