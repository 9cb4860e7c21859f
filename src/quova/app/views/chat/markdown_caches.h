// The per-context caches of the assistant's markdown: cut replies and table layouts.
#pragma once

#include "gui/context.h"
#include "quova/app/views/chat/markdown_blocks.h"
#include "quova/app/views/chat/markdown_table.h"

namespace quova_app_views_chat {

struct MarkdownCaches {
    Lru<MarkdownDoc> docs;
    Lru<TableLayout> tables;
};

/// The context's caches, created empty on first use.
[[nodiscard]] inline MarkdownCaches& markdown_caches(gui::Context& ctx) {
    return ctx.data().get_temp_mut_or_default<MarkdownCaches>(gui::Id::of(std::string_view("vovidar_markdown_caches")));
}

}  // namespace quova_app_views_chat
