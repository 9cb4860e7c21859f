// Laid-out text: a job of formatted sections becomes rows of positioned glyphs, kept as a shared value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gui/color.h"
#include "gui/geometry.h"
#include "gui/shape.h"
#include "gui/text/fonts.h"

namespace gui {

/// How one section of a job looks.
struct TextFormat {
    FontId font;
    /// Extra space after every character, in points.
    float extra_letter_spacing = 0;
    /// Row height in points; none uses the font's own.
    std::optional<float> line_height;
    /// A transparent colour means "the painter's fallback colour" (the text colour of the style).
    Color color;
    Color background;
    bool italics = false;
    Stroke underline;
    Stroke strikethrough;

    static TextFormat simple(FontId font, Color color) {
        TextFormat f;
        f.font = std::move(font);
        f.color = color;
        return f;
    }
    bool operator==(const TextFormat&) const = default;
};

/// A byte range of the job's text with its format.
struct LayoutSection {
    /// Space before the first row of this section (used for indentation).
    float leading_space = 0;
    std::size_t byte_begin = 0;
    std::size_t byte_end = 0;
    TextFormat format;
    bool operator==(const LayoutSection&) const = default;
};

struct TextWrapping {
    float max_width = std::numeric_limits<float>::infinity();
    /// At most this many rows; the rest is cut and ends in `overflow_character`.
    std::size_t max_rows = std::numeric_limits<std::size_t>::max();
    /// Break inside words when a row must end (otherwise only at spaces, unless a word alone is too wide).
    bool break_anywhere = false;
    /// Drawn where text was cut; U+2026 by default; 0 for none.
    char32_t overflow_character = U'\u2026';

    static TextWrapping no_wrap() { return {}; }
    static TextWrapping wrap_at(float w) {
        TextWrapping t;
        t.max_width = w;
        return t;
    }
    /// One row cut with "…" to the width.
    static TextWrapping truncate_at(float w) {
        TextWrapping t;
        t.max_width = w;
        t.max_rows = 1;
        t.break_anywhere = true;
        return t;
    }
    bool operator==(const TextWrapping&) const = default;
};

/// Text to lay out: UTF-8 with sections that cover it in order.
struct LayoutJob {
    std::string text;
    std::vector<LayoutSection> sections;
    TextWrapping wrap;
    /// Rows are at least this tall at first (a caret row in an empty editor).
    float first_row_min_height = 0;
    /// Horizontal alignment of each row within the wrap width (or within the widest row when unwrapped).
    Align halign = Align::Min;
    /// Round glyph positions to physical pixels (crisp text).
    bool round_to_pixels = true;

    /// A job of one section.
    static LayoutJob single_section(std::string text, TextFormat format);
    /// Appends text in the given format; `leading_space` indents the section.
    void append(std::string_view text, float leading_space, TextFormat format);
    bool operator==(const LayoutJob&) const = default;
};

/// One glyph of a row, positioned relative to the row's top-left corner.
struct Glyph {
    /// The character (for a cluster, its first character).
    char32_t chr = 0;
    /// The glyph's left edge and baseline, relative to the layout's top-left corner.
    Vec2 pos;
    float advance_width = 0;
    float line_height = 0;
    /// Index of the character in the whole text (in characters, not bytes).
    std::size_t char_index = 0;
    std::uint32_t section_index = 0;
    /// Placement of its bitmap in the atlas, relative to `pos`, in points; empty for white space.
    Rect uv_rect_offset;
    Rect uv;
};

struct Row {
    /// Relative to the layout's top-left corner.
    Rect rect;
    std::vector<Glyph> glyphs;
    /// The row ends with a line break of the text (not a wrap).
    bool ends_with_newline = false;
    /// Characters in the row, the ending newline included.
    [[nodiscard]] std::size_t char_count_including_newline() const {
        return glyphs.size() + (ends_with_newline ? 1 : 0);
    }
    [[nodiscard]] std::size_t char_count_excluding_newline() const { return glyphs.size(); }
    /// The x of the gap before character `column` of the row.
    [[nodiscard]] float x_offset(std::size_t column) const;
    /// The column whose gap is nearest to `x`.
    [[nodiscard]] std::size_t column_at_x(float x) const;
};

/// A place between characters: a character index into the whole text, and which row it prefers when it lies
/// where a row wraps (the end of the earlier row, or the start of the next).
struct CCursor {
    std::size_t index = 0;
    bool prefer_next_row = false;
    bool operator==(const CCursor&) const = default;
};

/// A selection: `primary` moves, `secondary` stays; equal ends mean a plain caret.
struct CCursorRange {
    CCursor primary;
    CCursor secondary;
    static CCursorRange one(CCursor c) { return {c, c}; }
    static CCursorRange two(CCursor secondary, CCursor primary) { return {primary, secondary}; }
    [[nodiscard]] bool is_empty() const { return primary.index == secondary.index; }
    [[nodiscard]] std::size_t begin() const { return std::min(primary.index, secondary.index); }
    [[nodiscard]] std::size_t end() const { return std::max(primary.index, secondary.index); }
    bool operator==(const CCursorRange&) const = default;
};

/// The result of laying out a job. Immutable; shared between the cache, the painter and the caller.
class TextLayout {
  public:
    std::shared_ptr<const LayoutJob> job;
    std::vector<Row> rows;
    /// The bounding rectangle of all rows, from (0, 0) on the left unless rows are aligned otherwise.
    Rect rect;
    /// Where the glyphs' ink lies (for tight alignment of headings and icons).
    Rect mesh_bounds;
    /// Text was cut by the row limit or the width.
    bool elided = false;
    /// Number of characters in the text.
    std::size_t num_chars = 0;
    float pixels_per_point = 1;

    [[nodiscard]] Vec2 size() const { return rect.size(); }
    [[nodiscard]] bool is_empty() const { return num_chars == 0; }
    [[nodiscard]] const std::string& text() const { return job->text; }

    /// The caret rectangle (zero width) before character `c`.
    [[nodiscard]] Rect pos_from_cursor(CCursor c) const;
    /// The cursor nearest to a point relative to the layout's top-left corner.
    [[nodiscard]] CCursor cursor_from_pos(Vec2 pos) const;
    /// Row and column of a cursor.
    struct RowColumn {
        std::size_t row = 0;
        std::size_t column = 0;
    };
    [[nodiscard]] RowColumn row_column(CCursor c) const;
    [[nodiscard]] CCursor from_row_column(std::size_t row, std::size_t column) const;
    [[nodiscard]] CCursor cursor_end_of_row(CCursor c) const;
    [[nodiscard]] CCursor cursor_begin_of_row(CCursor c) const;
    /// The cursor one row up or down, keeping the horizontal position.
    [[nodiscard]] CCursor cursor_up_one_row(CCursor c) const;
    [[nodiscard]] CCursor cursor_down_one_row(CCursor c) const;
    [[nodiscard]] CCursor end() const { return {num_chars, false}; }

    /// The union of the painted bitmaps of all glyphs; when none has ink, (0, 0) to the layout's size.
    [[nodiscard]] Rect ink_rect() const;
};

/// Converts between character indices and byte offsets of UTF-8 text.
std::size_t byte_index_from_char_index(std::string_view text, std::size_t char_index);
std::size_t char_index_from_byte_index(std::string_view text, std::size_t byte_index);
std::size_t char_count(std::string_view text);

}  // namespace gui
