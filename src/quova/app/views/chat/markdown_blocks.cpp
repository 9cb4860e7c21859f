/*
 * Cuts an assistant reply, line by line, into markdown text and pipe tables. parse_markdown_doc
 * walks the lines with a FenceState, so a table is looked for only outside code fences, and it
 * takes a header line only when the next line is a delimiter row with the same number of cells.
 * The text between tables is sliced from the original by byte offset, so it stays unchanged apart
 * from the definitions appended when there is a table. markdown_doc puts a per-context cache,
 * keyed by a hash of the content, in front of that work.
 */
#include "quova/app/views/chat/markdown_blocks.h"

#include <algorithm>

#include "base/siphash.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "quova/app/views/chat/markdown_caches.h"

namespace quova_app_views_chat {

namespace {

// A view into the walked text, so it lives no longer than that text. The offset is the byte where
// the line starts, which lets parse_markdown_doc slice whole stretches with their line endings
// intact.
struct Line {
    std::string_view text;
    std::size_t offset = 0;
};

/// Lines cut at `\n` without the `\r` before it; a final line feed leaves no empty last line.
std::vector<Line> split_lines(std::string_view text) {
    std::vector<Line> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto nl = text.find('\n', at);
        const auto end = nl == std::string_view::npos ? text.size() : nl;
        auto line = text.substr(at, end - at);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        out.push_back({line, at});
        if (nl == std::string_view::npos) {
            break;
        }
        at = nl + 1;
    }
    return out;
}

/// More than three leading spaces, or a leading tab.
bool over_indented(std::string_view line) {
    if (!line.empty() && line.front() == '\t') {
        return true;
    }
    std::size_t spaces = 0;
    while (spaces < line.size() && line[spaces] == ' ') {
        ++spaces;
    }
    // CommonMark reads four leading spaces as indented code, so callers refuse such a line as a
    // fence, table row, heading or definition.
    return spaces > 3;
}

bool ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

/// The open fence while a text is walked line by line.
struct FenceState {
    std::optional<Fence> open;

    /// Feeds one line; answers whether it was a fence line that opened or closed the block.
    bool step(std::string_view line) {
        // Lines must be fed in order and without gaps, since the answer depends on the fence left
        // open by earlier ones.
        const auto fence = fence_line(line);
        if (!open) {
            if (fence) {
                open = fence;
                return true;
            }
            return false;
        }
        // A block opened with four backticks is not closed by three, by tildes, or by a fence
        // followed by an info word; those lines are content of the block.
        if (fence && fence->ch == open->ch && fence->bare && fence->len >= open->len) {
            open.reset();
            return true;
        }
        return false;
    }
};

// Decodes UTF-8 so that table_row_cells can look one character back or ahead by index and never
// land inside a multi-byte sequence.
std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto step = base::decode_utf8(text, i);
        out.push_back(step.code_point);
        i += step.length;
    }
    return out;
}

// Tests for a link reference definition such as `[docs]: address`. Footnotes (`[^1]: note`), empty
// labels (`[]: x`, where the bracket is found at 1) and labels with nothing after the colon are
// refused.
bool is_definition(std::string_view line) {
    if (over_indented(line)) {
        return false;
    }
    const auto trimmed = base::trim(line);
    if (trimmed.size() < 2 || trimmed[0] != '[' || trimmed[1] == '^') {
        return false;
    }
    const auto colon = trimmed.find("]:");
    if (colon == std::string_view::npos || colon < 2) {
        return false;
    }
    return !base::is_blank(trimmed.substr(colon + 2));
}

}  // namespace

// Measures the run of fence characters and leaves the question of opening or closing to
// FenceState::step, which compares this run with the open one.
std::optional<Fence> fence_line(std::string_view line) {
    if (over_indented(line)) {
        return std::nullopt;
    }
    const auto rest = base::trim_start(line);
    if (rest.empty() || (rest[0] != '`' && rest[0] != '~')) {
        return std::nullopt;
    }
    const char ch = rest[0];
    std::size_t run = 0;
    while (run < rest.size() && rest[run] == ch) {
        ++run;
    }
    if (run < 3) {
        return std::nullopt;
    }
    const auto after = rest.substr(run);
    // A backtick after the opening run makes this inline code, as in ```` ```a``` ````; tilde
    // fences have no such limit.
    if (ch == '`' && after.find('`') != std::string_view::npos) {
        return std::nullopt;
    }
    return Fence{run, ch, base::is_blank(after)};
}

// Works in three passes: find backtick runs, mark the characters inside code spans, then cut at
// the pipes that are neither marked nor escaped. The line `| a | b|c |` gives a, b and c, while
// with b|c in backticks it gives two cells.
std::optional<std::vector<std::string>> table_row_cells(std::string_view line) {
    if (over_indented(line) || base::is_blank(line)) {
        return std::nullopt;
    }
    const auto chars = code_points(base::trim(line));
    const std::size_t n = chars.size();

    // Code spans: backtick runs paired with the next run of the same length.
    struct Run {
        std::size_t start, len;
    };
    std::vector<Run> runs;
    for (std::size_t i = 0; i < n;) {
        // An escaped backtick starts no run, but the scan moves on by one character, so a backtick
        // right after it can.
        if (chars[i] == U'`' && !(i > 0 && chars[i - 1] == U'\\')) {
            std::size_t j = i;
            while (j < n && chars[j] == U'`') {
                ++j;
            }
            runs.push_back({i, j - i});
            i = j;
        } else {
            ++i;
        }
    }
    std::vector<bool> in_code(n, false);
    // Each run looks for the next one of equal length. With runs of 2, 1 and 2 the first pairs
    // with the third and the single backtick between them is content; a run without a partner is
    // plain text and the search resumes at the next run.
    for (std::size_t r = 0; r < runs.size();) {
        std::size_t closer = r + 1;
        while (closer < runs.size() && runs[closer].len != runs[r].len) {
            ++closer;
        }
        if (closer < runs.size()) {
            for (std::size_t k = runs[r].start; k < runs[closer].start + runs[closer].len; ++k) {
                in_code[k] = true;
            }
            r = closer + 1;
        } else {
            ++r;
        }
    }

    std::vector<std::string> cells(1);
    bool split = false;
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t c = chars[i];
        // An escaped pipe never cuts. Outside code the backslash is kept for the inline markdown
        // to resolve later; inside code it is dropped here, because a code span would show it
        // literally.
        if (c == U'\\' && i + 1 < n && chars[i + 1] == U'|') {
            if (!in_code[i]) {
                cells.back() += '\\';
            }
            cells.back() += '|';
            ++i;
        } else if (c == U'|' && !in_code[i]) {
            split = true;
            cells.emplace_back();
        } else {
            base::append_utf8(cells.back(), c);
        }
    }
    if (!split) {
        return std::nullopt;
    }
    // The outer pipes are borders, yet the cut has left an empty cell beside each of them. This
    // drops the one before the leading pipe.
    if (chars.front() == U'|') {
        cells.erase(cells.begin());
    }
    // The last cell goes only if the final pipe really made a cut, so not for one in code or after
    // a backslash. The size test leaves a lone `|` with one empty cell.
    if (chars.back() == U'|' && !in_code[n - 1] && !(n >= 2 && chars[n - 2] == U'\\') && cells.size() > 1) {
        cells.pop_back();
    }
    for (auto& cell : cells) {
        cell = std::string(base::trim(cell));
    }
    return cells;
}

// Strips the colons from both ends and requires what remains to be dashes alone. So `:-:` is
// centred, `--:` is right, and both `:--` and `--` are left.
std::optional<std::vector<ColumnAlign>> delimiter_alignments(const std::vector<std::string>& cells) {
    std::vector<ColumnAlign> out;
    for (const auto& raw : cells) {
        std::string_view cell = base::trim(raw);
        const bool left = !cell.empty() && cell.front() == ':';
        while (!cell.empty() && cell.front() == ':') {
            cell.remove_prefix(1);
        }
        const bool right = !cell.empty() && cell.back() == ':';
        while (!cell.empty() && cell.back() == ':') {
            cell.remove_suffix(1);
        }
        // A cell of colons only is empty by now and fails, which makes the whole row no delimiter.
        if (cell.empty() || cell.find_first_not_of('-') != std::string_view::npos) {
            return std::nullopt;
        }
        out.push_back(left && right ? ColumnAlign::Centre : right ? ColumnAlign::Right : ColumnAlign::Left);
    }
    return out;
}

// Used both to end a table's body and to keep a quote or list item from passing as the first line
// of an underlined heading.
bool opens_other_block(std::string_view line) {
    if (over_indented(line)) {
        return false;
    }
    const auto rest = base::trim_start(line);
    if (rest.empty() || rest[0] == '|') {
        return false;
    }
    std::size_t hashes = 0;
    while (hashes < rest.size() && rest[hashes] == '#') {
        ++hashes;
    }
    if (hashes >= 1 && hashes <= 6 && (hashes == rest.size() || rest[hashes] == ' ')) {
        return true;
    }
    if (rest[0] == '>') {
        return true;
    }
    if (rest.size() >= 2 && (rest[0] == '-' || rest[0] == '*' || rest[0] == '+') && rest[1] == ' ') {
        return true;
    }
    std::size_t digits = 0;
    // Counting up to ten digits lets the next test tell nine, the longest list number CommonMark
    // allows, from more: `123456789.` may start an item, `1234567890.` may not.
    while (digits < rest.size() && digits < 10 && rest[digits] >= '0' && rest[digits] <= '9') {
        ++digits;
    }
    if (digits >= 1 && digits <= 9 && digits < rest.size() && (rest[digits] == '.' || rest[digits] == ')')) {
        return digits + 1 == rest.size() || ascii_space(rest[digits + 1]);
    }
    return false;
}

bool opens_with_heading(std::string_view text) {
    const auto lines = split_lines(text);
    std::size_t first = 0;
    while (first < lines.size() && base::is_blank(lines[first].text)) {
        ++first;
    }
    if (first == lines.size()) {
        return false;
    }
    const auto line = lines[first].text;
    if (over_indented(line)) {
        return false;
    }
    const auto rest = base::trim_start(line);
    std::size_t hashes = 0;
    while (hashes < rest.size() && rest[hashes] == '#') {
        ++hashes;
    }
    if (hashes >= 1 && hashes <= 6 && (hashes == rest.size() || ascii_space(rest[hashes]))) {
        return true;
    }
    if (first + 1 >= lines.size() || base::is_blank(lines[first + 1].text)) {
        return false;
    }
    // The line below is known not to be blank, so finding no other character means it consists
    // entirely of `=` or entirely of `-`; a mix of the two fails both tests.
    const auto under = base::trim(lines[first + 1].text);
    const bool rule = under.find_first_not_of('=') == std::string_view::npos ||
                      under.find_first_not_of('-') == std::string_view::npos;
    return rule && !fence_line(line) && !opens_other_block(line);
}

// The byte 0xFF never occurs in valid UTF-8, so it marks the end of the text without being
// mistaken for part of it.
std::uint64_t text_key(std::string_view text) {
    base::SipHasher13 h(0, 0);
    h.update(text);
    h.update(std::string_view("\xFF", 1));
    return h.finish();
}

// One forward pass with `start` at the first byte not yet emitted: finding a table flushes the
// text before it and moves `start` past the table. A second pass gathers link definitions if there
// was a table.
std::vector<DocBlock> parse_markdown_doc(std::string_view text) {
    const auto lines = split_lines(text);
    std::vector<DocBlock> blocks;
    bool any_table = false;
    std::size_t start = 0;
    FenceState fences;
    const auto emit_text = [&](std::size_t from, std::size_t to) {
        const auto piece = text.substr(from, to - from);
        // Drops blank stretches, such as the empty line between two tables.
        if (!base::is_blank(piece)) {
            blocks.emplace_back(std::string(piece));
        }
    };
    for (std::size_t i = 0; i < lines.size();) {
        const auto line = lines[i].text;
        if (!fences.open && !fence_line(line) && i + 1 < lines.size()) {
            const auto header = table_row_cells(line);
            const auto delimiter = header ? table_row_cells(lines[i + 1].text) : std::nullopt;
            const auto alignments = delimiter ? delimiter_alignments(*delimiter) : std::nullopt;
            // Equal cell counts are required, so a three-column header over a two-column delimiter
            // stays text. This also gives the layout code one alignment per column.
            if (alignments && !alignments->empty() && alignments->size() == header->size()) {
                MarkdownTable table{*header, *alignments, {}};
                std::size_t next = i + 2;
                for (; next < lines.size(); ++next) {
                    const auto body = lines[next].text;
                    if (base::is_blank(body) || fence_line(body) || opens_other_block(body)) {
                        break;
                    }
                    auto cells = table_row_cells(body);
                    if (!cells) {
                        break;
                    }
                    // Pads a short row with empty cells and cuts off surplus ones, which keeps
                    // each row as wide as the header.
                    cells->resize(table.header.size());
                    table.rows.push_back(std::move(*cells));
                }
                emit_text(start, lines[i].offset);
                blocks.emplace_back(std::move(table));
                any_table = true;
                start = next < lines.size() ? lines[next].offset : text.size();
                // The table's lines skip fences.step. That is sound because no fence was open at
                // the header and the body stops before any fence line.
                i = next;
                continue;
            }
        }
        fences.step(line);
        ++i;
    }
    emit_text(start, text.size());

    // Without a table the reply is still in one piece and already holds its own definitions.
    if (!any_table) {
        return blocks;
    }
    std::string definitions;
    FenceState definition_fences;
    for (const auto& line : lines) {
        // Read before the step, because the step may change it: content lines of a fence answer
        // false there and would otherwise be searched for definitions.
        const bool was_open = definition_fences.open.has_value();
        if (definition_fences.step(line.text) || was_open) {
            continue;
        }
        if (!fence_line(line.text) && is_definition(line.text)) {
            definitions += base::trim_start(line.text);
            definitions += '\n';
        }
    }
    if (!definitions.empty()) {
        for (auto& block : blocks) {
            if (auto* t = std::get_if<std::string>(&block)) {
                *t += "\n\n" + definitions;
            }
        }
    }
    return blocks;
}

// Parses only on a miss, so an unchanged reply costs one hash and one lookup per frame. The frame
// number records recency for eviction, and the shared pointer keeps a document alive for its
// holder even after it leaves the cache.
std::shared_ptr<const MarkdownDoc> markdown_doc(gui::Context& ctx, std::string_view text) {
    const auto key = text_key(text);
    const auto pass = ctx.frame_nr();
    if (auto hit = markdown_caches(ctx).docs.get(key, pass)) {
        return hit;
    }
    auto doc = std::make_shared<MarkdownDoc>(MarkdownDoc{parse_markdown_doc(text), text_key(text)});
    markdown_caches(ctx).docs.insert(key, pass, doc);
    return doc;
}

}  // namespace quova_app_views_chat
