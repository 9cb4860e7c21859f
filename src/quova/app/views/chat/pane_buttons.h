// The assistant pane's own small controls: the quiet ghost button, the filled accent button, the menus of chat
// bubbles, and the conversation menu behind the header's Chats key.
#pragma once

#include <optional>
#include <string_view>

#include "gui/ui.h"
#include "quova/app/assistant/state.h"
#include "quova/app/shell/shell_action.h"
#include "quova/app/views/text_menu.h"

namespace quova_app_views_chat {

/// A quiet text key, 20 points high.
gui::Response ghost_button(gui::Ui& ui, std::string_view text);

/// A filled key 28 points high and at least `min_width` wide; a disabled one still shows its tooltip.
gui::Response accent_button(gui::Ui& ui, std::string_view text, gui::Color accent, gui::Color base, bool enabled,
                            float min_width);

/// "Copy message" on a secondary click inside the area.
void chat_bubble_context_menu(gui::Ui& ui, const gui::Response& area, std::string_view text);

/// Cut, Copy and Paste on the prompt field, as on every text field of the application.
using quova_app_views::text_edit_context_menu;

/// The Chats key and its menu: a new chat, the saved conversations newest first, each with a delete key.
void conversation_history_menu(gui::Ui& ui, const quova_app_assistant::VovidarState& state,
                               quova_app_shell::NativeShellAction& action);

}  // namespace quova_app_views_chat
