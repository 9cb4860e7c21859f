// The CommonMark renderer of the chat pane: parses a markdown text and draws its paragraphs, headings,
// lists, quotes, code blocks and rules into an area, with clickable links. Parsed texts are cached per GUI
// context, so each window keeps its own.
#pragma once

#include <string_view>

#include "gui/ui.h"

namespace quova_app_views_chat {

/// Colours the renderer draws with; the pane overrides them from its palette.
struct MarkdownVisuals {
    gui::Color text;
    gui::Color weak_text;
    gui::Color strong_text;
    gui::Color hyperlink;
    gui::Color code_background;
};

struct MarkdownOptions {
    /// Indentation of nested blocks (list items, quotes), in spaces of the body font.
    unsigned indentation_spaces = 4;
};

/// Draws `text` at the cursor, wrapped to the available width, and advances past it.
void render_commonmark(gui::Ui& ui, std::string_view text, const MarkdownVisuals& visuals,
                       const MarkdownOptions& options);

/// An assistant text block: the renderer with the palette's colours and nested blocks indented by 3 spaces.
void render_agent_markdown(gui::Ui& ui, std::string_view text);

}  // namespace quova_app_views_chat
