// What the assistant's operations reach of the application beyond the open document: the audio engine's state,
// the windows, the source pane's reveal, the interface language, the settings folder and the part map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "quova/app/assistant/wiring_tool.h"
#include "quova/app/control/document/documents.h"

namespace quova_app_control::assistant {

class AssistantHost {
  public:
    virtual ~AssistantHost() = default;
    [[nodiscard]] virtual document::Documents& documents() = 0;
    [[nodiscard]] virtual document::DocumentHost& document_host() = 0;
    /// A rack routing change has not finished: the audio engine is being rebuilt.
    [[nodiscard]] virtual bool rack_routing_pending() = 0;
    /// Redraws the main window and the detached assistant window.
    virtual void redraw_all() = 0;
    /// Brings the score page and the source editor to the changed line.
    virtual void reveal_source_change(std::uint64_t line) = 0;
    [[nodiscard]] virtual bool ui_spanish() = 0;
    /// Where "vovidar.json" lives; none without a settings folder.
    [[nodiscard]] virtual std::optional<std::filesystem::path> settings_file() = 0;
    /// The part map as the assistant reads it, as JSON of at most `budget` bytes.
    [[nodiscard]] virtual std::string part_map_json(std::size_t budget) = 0;
    /// The wiring tool of a request made by this message, judged against the wiring as it is now; none where
    /// wiring proposals are not offered.
    [[nodiscard]] virtual std::unique_ptr<quova_app_assistant::WiringTool> wiring_tool(std::string_view message) {
        (void)message;
        return nullptr;
    }
};

}  // namespace quova_app_control::assistant
