// The assistant pane: a header band with the status line, the model chip, the conversation menu and the
// detach key; a recovery notice when the last reply failed or the settings need attention; the transcript;
// and the composer with its prompt field and Send or Stop. Drawn docked in the pane tree or in the assistant's
// own window; its requests go into the frame's shell action.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/ui.h"
#include "quova/app/assistant/state.h"
#include "quova/app/shell/shell_action.h"
#include "quova/app/views/chat/transcript_cards.h"
#include "quova/app/views/chat/wiring_card.h"
#include "quova/llm/config/config.h"

namespace quova_app_views_chat {

/// What the pane shows of the configured backend.
struct VovidarBackendStatus {
    std::optional<std::string> problem;
    /// "mock", the provider preset's lower-case id, "anthropic" or "local".
    std::string backend_label;
    std::string model_id;
    bool web_search = false;
    bool image_input = false;
    bool show_live_reasoning = true;
};

[[nodiscard]] VovidarBackendStatus vovidar_backend_status(const quova_llm::config::VovidarConfig& config,
                                                          quova_llm::config::BackendKind kind,
                                                          const std::optional<std::string>& problem);

/// The part of a built-in model's label before " — ", or the id itself when no list has it.
[[nodiscard]] std::string model_display_name(std::string_view model_id);

/// The width the header's status line keeps free, beside the dot's own, before it shows its label: the
/// capability glyphs at the right take part of the row.
[[nodiscard]] float status_label_room(std::size_t glyphs);
/// The room the model chip may take in a header of `available` width with `glyphs` capability glyphs; the chip
/// shows the model's name only from 44 points.
[[nodiscard]] float model_chip_room(float available, std::size_t glyphs);

struct ChatPaneInput {
    const quova_app_assistant::VovidarState& state;
    /// The message being written; owned by the caller across frames.
    std::string& composer;
    quova_app_shell::NativeShellAction& action;
    const VovidarBackendStatus& status;
    bool detached = false;
    /// What the wiring proposal card needs of the document.
    WiringCardContext wiring = {};
    /// What the applied-change panel needs of the document.
    CardsContext cards = {};
    /// The desktop's open dialog for images behind the attach key; none where there is no desktop.
    std::function<std::vector<std::filesystem::path>()> choose_images;
    /// The image bytes on the desktop's clipboard, read when a paste reaches the focused prompt.
    std::function<std::optional<std::vector<std::uint8_t>>()> clipboard_image;
};

void vovidar_pane_ui(gui::Ui& ui, ChatPaneInput in);

}  // namespace quova_app_views_chat
