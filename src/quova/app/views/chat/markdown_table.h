// Pipe tables of assistant replies: columns fitted to measured text, a stacked label and value form for
// narrow panes, a cache of finished layouts, and clickable links in cells.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/text/layout.h"
#include "gui/ui.h"
#include "quova/app/views/chat/inline_markdown.h"
#include "quova/app/views/chat/markdown_blocks.h"

namespace quova_app_views_chat {

struct PlacedCell {
    gui::LayoutJob job;
    std::vector<CellLink> links;
    /// The text's offset from the table's top-left corner.
    gui::Vec2 pos;
};

struct TableLayout {
    std::vector<PlacedCell> cells;
    std::vector<float> row_rules;
    std::vector<float> column_rules;
    float width = 0;
    float height = 0;
    /// 0 when there is no header band (the stacked form).
    float header_height = 0;
};

/// Column widths in `available` points from the cells' natural and smallest widths (14 points of margin
/// included in both).
[[nodiscard]] std::vector<float> fit_table_columns(const std::vector<float>& natural, const std::vector<float>& minimum,
                                                   float available);

/// The layout of a table `width` points wide; the stacked form when it has two or more columns of less than
/// 80 points each.
[[nodiscard]] TableLayout table_layout(gui::Fonts& fonts, const gui::Style& style, const MarkdownTable& table,
                                       bool streaming, float width);

/// Draws the table at the cursor and advances past it; draws nothing in 14 points or less.
void markdown_table(gui::Ui& ui, std::uint64_t doc_key, std::size_t block, const MarkdownTable& table, bool streaming,
                    float width);

}  // namespace quova_app_views_chat
