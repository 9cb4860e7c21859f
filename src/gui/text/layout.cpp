/*
 * Maps places in laid-out text between character indices, row and column pairs, and points, and
 * builds the jobs that layouts start from. Cursor movement and hit testing go through a row and
 * column: `row_column` splits an index by adding up row lengths, and `from_row_column` adds them
 * up again to get back. Horizontal positions come from the glyphs, through `x_offset` and its
 * counterpart `column_at_x`. The layout methods are const and keep no state between calls.
 */
#include "gui/text/layout.h"

#include "base/utf8.h"

#include <cmath>

namespace gui {

std::size_t char_count(std::string_view text) {
    return base::code_point_count(text);
}

std::size_t byte_index_from_char_index(std::string_view text, std::size_t char_index) {
    std::size_t at = 0;
    // Stops at the end of the text, so an index past the last character gives `text.size()`.
    for (std::size_t i = 0; i < char_index && at < text.size(); ++i) {
        at = base::next_char_boundary(text, at);
    }
    return at;
}

std::size_t char_index_from_byte_index(std::string_view text, std::size_t byte_index) {
    return base::code_point_count(text.substr(0, base::floor_char_boundary(text, std::min(byte_index, text.size()))));
}

LayoutJob LayoutJob::single_section(std::string text, TextFormat format) {
    LayoutJob job;
    // The size must be read before `text` is moved from on the next line.
    job.sections.push_back({0, 0, text.size(), std::move(format)});
    job.text = std::move(text);
    return job;
}

void LayoutJob::append(std::string_view more, float leading_space, TextFormat format) {
    // Taken before the text grows, so the section covers exactly the new bytes: adding "cd" to
    // "ab" gives 2 to 4.
    std::size_t begin = text.size();
    text.append(more);
    sections.push_back({leading_space, begin, text.size(), std::move(format)});
}

float Row::x_offset(std::size_t column) const {
    if (glyphs.empty()) {
        return rect.left();
    }
    if (column >= glyphs.size()) {
        return glyphs.back().pos.x + glyphs.back().advance_width;
    }
    return glyphs[column].pos.x;
}

std::size_t Row::column_at_x(float x) const {
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        // The glyph's middle decides: with its left edge at 10 and an advance of 8, x 13 gives the
        // column before it and x 14 the one after.
        if (x < g.pos.x + g.advance_width * 0.5f) {
            return i;
        }
    }
    return glyphs.size();
}

TextLayout::RowColumn TextLayout::row_column(CCursor c) const {
    std::size_t index = std::min(c.index, num_chars);
    std::size_t start = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        std::size_t len = row.char_count_excluding_newline();
        std::size_t next = start + row.char_count_including_newline();
        bool last = r + 1 == rows.size();
        // An index at a wrap fits two rows. With rows of 5 and 3 characters and no newline, index
        // 5 is row 0, column 5, or row 1, column 0 when `prefer_next_row` is set. Before a newline
        // or on the last row, the preference is ignored.
        if (index < start + len || (index == start + len && (!c.prefer_next_row || row.ends_with_newline || last))) {
            return {r, index - start};
        }
        if (index < next) {
            return {r, len};
        }
        start = next;
    }
    if (rows.empty()) {
        return {0, 0};
    }
    // Reached when the rows hold fewer characters than the text, as after a cut; the cursor then
    // sits at the end of the last row.
    return {rows.size() - 1, rows.back().char_count_excluding_newline()};
}

CCursor TextLayout::from_row_column(std::size_t row, std::size_t column) const {
    std::size_t start = 0;
    for (std::size_t r = 0; r < rows.size() && r < row; ++r) {
        start += rows[r].char_count_including_newline();
    }
    if (rows.empty()) {
        return {0, false};
    }
    row = std::min(row, rows.size() - 1);
    column = std::min(column, rows[row].char_count_excluding_newline());
    // Column 0 after a wrap shares its index with the end of the row above, so the flag is needed
    // for `row_column` to find this row again.
    bool prefer_next = column == 0 && row > 0 && !rows[row - 1].ends_with_newline;
    return {start + column, prefer_next};
}

Rect TextLayout::pos_from_cursor(CCursor c) const {
    if (rows.empty()) {
        return Rect::from_min_size({0, 0}, {0, 0});
    }
    auto [r, col] = row_column(c);
    const Row& row = rows[r];
    float x = row.x_offset(col);
    return Rect{{x, row.rect.top()}, {x, row.rect.bottom()}};
}

CCursor TextLayout::cursor_from_pos(Vec2 pos) const {
    if (rows.empty()) {
        return {0, false};
    }
    std::size_t r = 0;
    // Stops at the last row without testing it, so points below the text land there.
    for (; r + 1 < rows.size(); ++r) {
        if (pos.y < rows[r].rect.bottom()) {
            break;
        }
    }
    if (pos.y < rows.front().rect.top()) {
        r = 0;
    }
    std::size_t col = rows[r].column_at_x(pos.x);
    return from_row_column(r, col);
}

CCursor TextLayout::cursor_end_of_row(CCursor c) const {
    auto [r, col] = row_column(c);
    (void)col;
    // `row_column` answers row 0 even when there are no rows, so this must come before `rows[r]`.
    if (rows.empty()) {
        return c;
    }
    CCursor out = from_row_column(r, rows[r].char_count_excluding_newline());
    out.prefer_next_row = false;
    return out;
}

CCursor TextLayout::cursor_begin_of_row(CCursor c) const {
    auto [r, col] = row_column(c);
    (void)col;
    return from_row_column(r, 0);
}

CCursor TextLayout::cursor_up_one_row(CCursor c) const {
    auto [r, col] = row_column(c);
    if (r == 0) {
        return {0, false};
    }
    // The x comes from the current column, not from where a series of moves began, so passing
    // through a short row loses the original position.
    float x = rows[r].x_offset(col);
    return from_row_column(r - 1, rows[r - 1].column_at_x(x));
}

CCursor TextLayout::cursor_down_one_row(CCursor c) const {
    auto [r, col] = row_column(c);
    // Also true when there are no rows.
    if (r + 1 >= rows.size()) {
        return end();
    }
    float x = rows[r].x_offset(col);
    return from_row_column(r + 1, rows[r + 1].column_at_x(x));
}

Rect TextLayout::ink_rect() const {
    Rect ink = Rect::nothing();
    for (const Row& row : rows) {
        for (const Glyph& g : row.glyphs) {
            if (g.uv_rect_offset.width() > 0) {
                ink = ink.union_with(g.uv_rect_offset.translate(g.pos));
            }
        }
    }
    // The negated comparisons also catch NaN, which a plain `< 0` would let through.
    if (!(ink.width() >= 0) || !(ink.height() >= 0) || ink.is_negative()) {
        return Rect{{0, 0}, size()};
    }
    return ink;
}

}  // namespace gui
