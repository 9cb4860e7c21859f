// A File command, as the menus and the panes ask for it.
#pragma once

#include <cstdint>
#include <filesystem>

namespace quova_app_shell {

/// The file commands, in this order.
struct FileCommand {
    enum class Kind : std::uint8_t { New, Open, OpenPath, Save, SaveAs, Export, ClearRecent };
    Kind kind = Kind::New;
    /// For `OpenPath`.
    std::filesystem::path path;
    bool operator==(const FileCommand&) const = default;
};

}  // namespace quova_app_shell
