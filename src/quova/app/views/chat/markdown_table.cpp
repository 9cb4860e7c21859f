/*
 * Lays out pipe tables and paints them. markdown_table looks up a finished TableLayout by a key
 * over its inputs and, on a miss, has table_layout build one, either as a grid or, when columns
 * would be too narrow, as stacked label and value pairs. Layouts hold text jobs, positions and
 * rules relative to the table's corner, so scrolling needs no new layout. Painting goes from
 * background to rules to cell text, and draw_cell handles the links.
 */
#include "quova/app/views/chat/markdown_table.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "base/siphash.h"
#include "base/unicode.h"
#include "quova/app/support/chrome.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/chat/markdown_caches.h"

namespace quova_app_views_chat {

namespace {

namespace theme = quova_app_support::theme;

constexpr float kCellMargin = 7;  // on each side of a cell's text
constexpr float kColumnMargin = 2 * kCellMargin;
constexpr float kStackedBelow = 80;  // points per column under which a table stacks
// The base width each column gets when not even the widest words fit, as long as the table has
// room for it.
constexpr float kNarrowestColumn = 40;
// Added above and below the content of each row.
constexpr float kRowPadding = 4;
// Equal to kCellMargin, so the extra wrap width it limits is no more than a cell's right margin.
constexpr float kMaxSpaceWidth = 7;
// At this width or less nothing is drawn.
constexpr float kMinTableWidth = 14;

gui::Color col(std::uint32_t rgb) {
    return theme::color(rgb);
}

gui::Color at_alpha(gui::Color c, std::uint8_t alpha) {
    return gui::Color::unmultiplied(c.r, c.g, c.b, alpha);
}

CellStyle header_style(const gui::Style& style) {
    auto s = CellStyle::body(style);
    s.font.size = std::max(s.font.size - 1.5f, 8.0f);
    s.color = s.strong_color = col(theme::active_palette().text_secondary);
    return s;
}

// An allowance that the layouts add to a cell's wrap width. A line may therefore run past the
// column's text width by up to one space, which is why the grid clamps its alignment shift at
// zero.
float space_width(gui::Fonts& fonts, const gui::FontId& font) {
    return std::min(fonts.glyph_width(font, U' '), kMaxSpaceWidth);
}

gui::Align job_align(ColumnAlign a) {
    switch (a) {
        case ColumnAlign::Centre:
            return gui::Align::Center;
        case ColumnAlign::Right:
            return gui::Align::Max;
        case ColumnAlign::Left:
            break;
    }
    return gui::Align::Min;
}

/// The widest white-space-separated word of any section, each laid out alone in its section's font.
float widest_word(gui::Fonts& fonts, const gui::LayoutJob& job) {
    // Gives measured_widths the narrowest width at which a cell's words need not be broken. Only
    // sizes are read, so the colour passed to the layout does not matter.
    float widest = 0;
    for (const auto& section : job.sections) {
        const std::string_view text =
            std::string_view(job.text).substr(section.byte_begin, section.byte_end - section.byte_begin);
        std::size_t at = 0;
        while (at < text.size()) {
            while (at < text.size() && base::is_white_space(static_cast<unsigned char>(text[at]))) {
                ++at;
            }
            std::size_t end = at;
            while (end < text.size() && !base::is_white_space(static_cast<unsigned char>(text[end]))) {
                ++end;
            }
            if (end > at) {
                widest = std::max(
                    widest,
                    fonts.layout_no_wrap(std::string(text.substr(at, end - at)), section.format.font, gui::Color{})
                        ->size()
                        .x);
            }
            at = end;
        }
    }
    return widest;
}

// Finds two widths per column over header and body, both including the margins: the natural one,
// with the longest cell on a single line, and the minimum, with its widest word. fit_table_columns
// then settles them against the available width.
std::vector<float> measured_widths(
    gui::Fonts& fonts, const std::vector<std::pair<const std::vector<std::string>*, const CellStyle*>>& rows,
    const std::vector<ColumnAlign>& alignments, float width) {
    const std::size_t n = alignments.size();
    std::vector<float> natural(n, 0), minimum(n, 0);
    for (const auto& [cells, style] : rows) {
        for (std::size_t c = 0; c < n; ++c) {
            const std::string_view text = c < cells->size() ? std::string_view((*cells)[c]) : std::string_view();
            auto [job, links] = inline_job(text, *style, gui::Align::Min, std::numeric_limits<float>::infinity());
            // Wrapping is off, so the measured size is that of the unwrapped text.
            job.wrap = gui::TextWrapping::no_wrap();
            const float text_width = fonts.layout_job(job)->size().x;
            natural[c] = std::max(natural[c], kColumnMargin + text_width);
            minimum[c] = std::max(minimum[c], kColumnMargin + (text.empty() ? 0 : widest_word(fonts, job)));
        }
    }
    return fit_table_columns(natural, minimum, width);
}

// Places cells row by row, with each row as tall as its tallest cell. It needs at least one column
// and an alignment for each; markdown_table turns away empty headers and the parser matches the
// counts.
TableLayout grid_layout(gui::Fonts& fonts, const gui::Style& style, const MarkdownTable& table, bool streaming,
                        float width) {
    const std::size_t n = table.header.size();
    const auto body = CellStyle::body(style);
    const auto head = header_style(style);
    std::vector<std::pair<const std::vector<std::string>*, const CellStyle*>> rows;
    rows.emplace_back(&table.header, &head);
    for (const auto& row : table.rows) {
        rows.emplace_back(&row, &body);
    }
    // While a reply streams in, columns share the width equally, for example 200 each for three
    // columns in 600. Widths then do not depend on cell text, so columns stay put as more arrives;
    // the finished table is measured.
    const std::vector<float> widths = streaming ? std::vector<float>(n, std::max(width, 0.0f) / float(n))
                                                : measured_widths(fonts, rows, table.alignments, width);
    TableLayout out;
    float y = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& [cells, cell_style] = rows[r];
        // Rules go between rows, so there is none above the header and the first one lies exactly
        // at header_height.
        if (r > 0) {
            out.row_rules.push_back(y);
        }
        const float top = y + kRowPadding;
        const float space = space_width(fonts, cell_style->font);
        float x = 0, h = 0;
        for (std::size_t c = 0; c < n; ++c) {
            const std::string_view text = c < cells->size() ? std::string_view((*cells)[c]) : std::string_view();
            const float w = std::max(widths[c] - kColumnMargin, 1.0f);
            auto [job, links] = inline_job(text, *cell_style, job_align(table.alignments[c]), w + space);
            const auto laid = fonts.layout_job(job);
            const float text_width = laid->size().x;
            // Shifts the text's left edge inside the column. With 100 points of room and text 40
            // wide, right alignment moves it by 60 and centring by 30. The clamp covers text that
            // used the extra space width.
            float d = 0;
            if (table.alignments[c] == ColumnAlign::Right) {
                d = std::max(w - text_width, 0.0f);
            } else if (table.alignments[c] == ColumnAlign::Centre) {
                d = std::max((w - text_width) * 0.5f, 0.0f);
            }
            out.cells.push_back({std::move(job), std::move(links), {x + kCellMargin + d, top}});
            x += widths[c];
            h = std::max(h, laid->size().y);
        }
        y += h + 2 * kRowPadding;
        if (r == 0) {
            out.header_height = h + 2 * kRowPadding;
        }
    }
    // Rules stand at the running sum of widths and the last column gets none: widths of 100, 80
    // and 60 give rules at 100 and 180.
    float running = 0;
    for (std::size_t c = 0; c + 1 < n; ++c) {
        running += widths[c];
        out.column_rules.push_back(running);
    }
    out.width = std::min(std::accumulate(widths.begin(), widths.end(), 0.0f), width);
    out.height = y;
    return out;
}

// Turns each body row into a group of header label and value pairs, one below the other. Column
// widths come from the labels alone, so values do not move them. No column rules or header height
// are set, so markdown_table paints neither for this form.
TableLayout stacked_layout(gui::Fonts& fonts, const gui::Style& style, const MarkdownTable& table, float width) {
    const auto value_style = CellStyle::body(style);
    const auto label_style = header_style(style);
    float widest_label = 0;
    for (const auto& h : table.header) {
        auto [job, links] = inline_job(h, label_style, gui::Align::Min, std::numeric_limits<float>::infinity());
        job.wrap = gui::TextWrapping::no_wrap();
        widest_label = std::max(widest_label, fonts.layout_job(job)->size().x);
    }
    // Three margins of 7: before the label, between label and value, and after the value.
    const float inner = width - 21;
    // Labels get at most two fifths of the room and wrap beyond that. At a width of 221 the inner
    // width is 200, so a label 120 wide is held to 80 and the value gets 120.
    const float label_width = std::max(std::min(widest_label, 0.4f * inner), 1.0f);
    const float value_width = std::max(inner - label_width, 1.0f);
    const float label_space = space_width(fonts, label_style.font);
    const float value_space = space_width(fonts, value_style.font);
    // A table without body rows still shows its labels, each beside an empty value.
    const std::vector<std::vector<std::string>> empty_row{std::vector<std::string>(table.header.size())};
    const auto& rows = table.rows.empty() ? empty_row : table.rows;

    TableLayout out;
    float y = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r > 0) {
            out.row_rules.push_back(y);
        }
        y += kRowPadding;
        for (std::size_t c = 0; c < table.header.size(); ++c) {
            // Pairs after the first in a group stand 3 points below the one before.
            const float t = c == 0 ? y : y + 3;
            auto [label_job, label_links] =
                inline_job(table.header[c], label_style, gui::Align::Min, label_width + label_space);
            const std::string_view value = c < rows[r].size() ? std::string_view(rows[r][c]) : std::string_view();
            auto [value_job, value_links] = inline_job(value, value_style, gui::Align::Min, value_width + value_space);
            const auto label = fonts.layout_job(label_job);
            const auto shown = fonts.layout_job(value_job);
            const auto first_row = [](const gui::TextLayout& l) {
                return l.rows.empty() ? l.size().y : l.rows.front().rect.height();
            };
            // Labels use a smaller font, so they are lowered by half the difference in first-line
            // height: 18 against 14 moves the label down by 2. Only the first lines are compared,
            // so a long wrapped value leaves its label at the top.
            const float centring = std::max(first_row(*shown) - first_row(*label), 0.0f) * 0.5f;
            out.cells.push_back({std::move(label_job), std::move(label_links), {kCellMargin, t + centring}});
            out.cells.push_back({std::move(value_job), std::move(value_links), {label_width + 14, t}});
            y = t + std::max(label->size().y, shown->size().y);
        }
        y += kRowPadding;
    }
    out.width = width;
    out.height = y;
    return out;
}

void hash_font(base::SipHasher13& h, const gui::FontId& font) {
    h.update_u64(std::bit_cast<std::uint32_t>(font.size));
    h.update(std::string_view("\x01", 1));
    h.update(font.family.name);
}

// Hashes what a layout is built from. The palette is included because the jobs carry their
// colours, and the pixel scale because text is measured with it. Anything new that affects a
// layout must be added here, or a stale one is drawn from the cache.
std::uint64_t layout_key(gui::Ui& ui, std::uint64_t doc_key, std::size_t block, bool streaming, float width) {
    base::SipHasher13 h(0, 0);
    h.update_u64(doc_key).update_u64(block).update_u64(std::bit_cast<std::uint32_t>(width));
    // The explicit length of 1 matters, since a view made from "\x00" alone would stop at the
    // terminator and be empty.
    h.update(std::string_view(streaming ? "\x01" : "\x00", 1));
    hash_font(h, ui.style().font(gui::TextStyle::Body));
    hash_font(h, ui.style().font(gui::TextStyle::Monospace));
    h.update_u64(theme::active_index());
    h.update_u64(std::bit_cast<std::uint32_t>(ui.ctx().pixels_per_point()));
    return h.finish();
}

/// One cell's text at its place; a click on a link label opens the link when it is a web or mail address.
void draw_cell(gui::Ui& ui, gui::Rect table, const PlacedCell& cell, std::size_t index) {
    const auto laid = ui.fonts().layout_job(cell.job);
    const gui::Vec2 at = table.min + cell.pos;
    const gui::Rect rect = gui::Rect::from_min_size(at, laid->size());
    // Aligned text may have a layout rectangle that does not start at zero. Subtracting its corner
    // puts the visible left edge at the cell's position, and the same origin turns pointer
    // positions back into layout coordinates below.
    const gui::Vec2 origin = at - laid->rect.min;
    ui.painter().galley(origin, laid, col(theme::active_palette().text));
    // Cells without links register no click area.
    if (cell.links.empty()) {
        return;
    }
    auto response =
        ui.interact(rect, ui.id().with("vovidar_table_cell").with(std::uint64_t(index)), gui::Sense::click());
    const auto link_at = [&](gui::Vec2 pointer) -> const CellLink* {
        const std::size_t c = laid->cursor_from_pos(pointer - origin).index;
        for (const auto& link : cell.links) {
            // The range is half-open: a label covering 3 to 7 answers for characters 3, 4, 5 and
            // 6.
            if (c >= link.chars.first && c < link.chars.second) {
                return &link;
            }
        }
        return nullptr;
    };
    if (response.hovered()) {
        if (const auto pos = response.hover_pos(); pos && link_at(*pos)) {
            ui.ctx().set_cursor_icon(gui::CursorIcon::PointingHand);
        }
    }
    if (response.clicked()) {
        if (const auto pos = response.interact_pointer_pos()) {
            if (const auto* link = link_at(*pos); link && openable_link(link->url)) {
                ui.ctx().open_url(link->url);
            }
        }
    }
}

}  // namespace

// Shares the width out in one of three ways. If the natural widths fit, they are used as they are
// and the table may be narrower than the space. If only the minimums fit, each column gets its
// minimum plus a part of the rest. Otherwise the columns shrink below their minimums.
std::vector<float> fit_table_columns(const std::vector<float>& natural, const std::vector<float>& minimum,
                                     float available) {
    const std::size_t n = natural.size();
    const float a = std::max(available, 0.0f);
    std::vector<float> nat(n), min(n), out(n);
    for (std::size_t c = 0; c < n; ++c) {
        nat[c] = std::max(natural[c], 0.0f);
    }
    const float natural_sum = std::accumulate(nat.begin(), nat.end(), 0.0f);
    // No columns also end here with an empty result, before anything is divided by n.
    if (a >= natural_sum) {
        return nat;
    }
    for (std::size_t c = 0; c < n; ++c) {
        // The natural width was raised to at least zero above, so the bounds of this clamp are in
        // order.
        min[c] = std::clamp(minimum[c], 0.0f, nat[c]);
    }
    const float minimum_sum = std::accumulate(min.begin(), min.end(), 0.0f);
    if (a > minimum_sum) {
        const float extra = a - minimum_sum;
        const float slack = std::max(natural_sum - minimum_sum, 1.1920929e-7f);
        for (std::size_t c = 0; c < n; ++c) {
            // Each column gets the same fraction of the way from minimum to natural. With natural
            // 200 and 100, minimum 80 and 40 and 210 available, the extra is 90 of a slack of 180,
            // so each goes halfway: 140 and 70.
            out[c] = min[c] + (nat[c] - min[c]) * extra / slack;
        }
        return out;
    }
    const float floor = std::min(a / float(n), kNarrowestColumn);
    const float rest = a - float(n) * floor;
    for (std::size_t c = 0; c < n; ++c) {
        // Every column starts from an equal floor and the rest is shared by minimum width. With
        // 100 available and minimums of 150 and 50, the floor is 40 and the rest 20, giving 55 and
        // 45. The lower bound of 1 avoids dividing by zero when all minimums are zero.
        out[c] = floor + min[c] * rest / std::max(minimum_sum, 1.0f);
    }
    return out;
}

TableLayout table_layout(gui::Fonts& fonts, const gui::Style& style, const MarkdownTable& table, bool streaming,
                         float width) {
    const std::size_t n = table.header.size();
    // Four columns stack below 320 points and form a grid from 320 on. A single column is always a
    // grid.
    if (n >= 2 && float(n) * kStackedBelow > width) {
        return stacked_layout(fonts, style, table, width);
    }
    return grid_layout(fonts, style, table, streaming, width);
}

// Draws one table of a document. The document key and block index identify its content for the
// cache, so the caller must pass a different key when the text changes.
void markdown_table(gui::Ui& ui, std::uint64_t doc_key, std::size_t block, const MarkdownTable& table, bool streaming,
                    float width) {
    if (width <= kMinTableWidth || table.header.empty()) {
        return;
    }
    const auto key = layout_key(ui, doc_key, block, streaming, width);
    const auto pass = ui.ctx().frame_nr();
    auto layout = markdown_caches(ui.ctx()).tables.get(key, pass);
    if (!layout) {
        // Built only on a miss, so the insert never adds a second entry for a key.
        layout = std::make_shared<TableLayout>(table_layout(ui.fonts(), ui.style(), table, streaming, width));
        markdown_caches(ui.ctx()).tables.insert(key, pass, layout);
    }
    gui::Rect r;
    // Space is claimed before the visibility test, so a table outside the view keeps its height
    // and what follows does not jump.
    ui.allocate_exact_size({layout->width, layout->height}, gui::Sense::hover(), &r);
    if (!ui.is_rect_visible(r)) {
        return;
    }
    const auto& p = theme::active_palette();
    auto& painter = ui.painter();
    painter.rect_filled(r, gui::CornerRadius::same(4), at_alpha(col(p.track), 150));
    painter.rect_stroke(r, gui::CornerRadius::same(4), {1, col(p.divider)});
    painter.hline(r.left() + 4, r.right() - 4, r.top() + 1.5f, {1, quova_app_support::chrome::bevel_shadow_stroke(90)});
    if (layout->header_height > 0) {
        // Set in by 1 point, with a corner radius of 3 inside the outer 4, so the header fill
        // stays within the border.
        painter.rect_filled(
            gui::Rect{{r.left() + 1, r.top() + 1}, {r.right() - 1, r.top() + layout->header_height - 1}},
            gui::CornerRadius{3, 3, 0, 0}, at_alpha(col(p.hover_fill), 60));
    }
    const gui::Stroke rule{1, at_alpha(col(p.border), 110)};
    for (const float y : layout->row_rules) {
        painter.hline(r.left() + 1, r.right() - 1, r.top() + y + 0.5f, rule);
    }
    for (const float x : layout->column_rules) {
        // Rounding and then adding a half puts the line on the middle of a pixel at a scale of
        // one, so it is not smeared over two.
        const float at = std::round(r.left() + x) + 0.5f;
        painter.vline(at, r.top() + 1, r.bottom() - 1, rule);
    }
    for (std::size_t i = 0; i < layout->cells.size(); ++i) {
        // The index goes into the cell's interaction id, so cells with links in one table stay
        // distinct.
        draw_cell(ui, r, layout->cells[i], i);
    }
}

}  // namespace quova_app_views_chat
