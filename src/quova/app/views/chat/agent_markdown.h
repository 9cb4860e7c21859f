// An assistant reply's markdown in its bubble: a reply without pipes goes to the CommonMark renderer whole,
// with a leading heading lifted to the bubble's top edge; any other reply is cut into text and table blocks.
#pragma once

#include <string_view>

#include "gui/ui.h"
#include "quova/app/views/chat/markdown_blocks.h"

namespace quova_app_views_chat {

/// The first text block of a reply; a heading that opens it starts flush with the top of the bubble.
void render_first_markdown_block(gui::Ui& ui, std::string_view text);

/// Draws block `index` of a cut reply: a table, the first text block, or a later text block.
void render_agent_markdown_blocks(gui::Ui& ui, const MarkdownDoc& doc, std::size_t index, const DocBlock& block,
                                  float width, bool streaming);

/// The whole reply at the available width.
void render_reply_markdown(gui::Ui& ui, std::string_view text, bool streaming);

/// The heading lift measured for (body font size, vertical item spacing, display scale) as float bits.
struct HeadingLift {
    std::array<std::uint32_t, 3> key{};
    float lift = 0;
};
[[nodiscard]] std::optional<HeadingLift> heading_lift(gui::Context& ctx);
void set_heading_lift(gui::Context& ctx, HeadingLift lift);

}  // namespace quova_app_views_chat
