// Paragraph layout: a job's characters measured and shaped face run by face run, broken into rows that fit the
// wrap width, limited to the rows asked for with room for the overflow character, aligned and placed.
#include <bit>
#include <cmath>

#include "gui/text/fonts_impl.h"

namespace gui {

// ---------------------------------------------------------------------------------------------------------------
// Layout of a job.

namespace {

/// Moves each row within `align_width` as `halign` asks, by whole pixels where `pixels_per_point` is not zero, and
/// returns the rows' bounds (from x 0 when aligned to the left; empty when there is nothing to bound).
Rect align_rows(std::vector<Row>& rows, Align halign, float align_width, float pixels_per_point) {
    for (Row& row : rows) {
        float dx = 0;
        if (halign == Align::Center) {
            dx = (align_width - row.rect.width()) * 0.5f;
        }
        if (halign == Align::Max) {
            dx = align_width - row.rect.width();
        }
        if (pixels_per_point != 0) {
            dx = std::round(dx * pixels_per_point) / pixels_per_point;
        }
        if (dx != 0) {
            row.rect = row.rect.translate({dx, 0});
            for (Glyph& g : row.glyphs) {
                g.pos.x += dx;
            }
        }
    }
    Rect bounds = Rect::nothing();
    for (const Row& row : rows) {
        bounds = bounds.union_with(row.rect);
    }
    if (!bounds.is_finite() || bounds.is_negative()) {
        bounds = Rect{};
    }
    if (halign == Align::Min) {
        bounds.min.x = 0;
    }
    return bounds;
}

/// Breaks each paragraph into rows: at the last space before the wrap width, inside a word only where the
/// wrapping allows it or a word alone is too wide. There is always at least one row.
std::vector<RowSpan> break_rows(const std::vector<CharInfo>& chars, const TextWrapping& wrapping) {
    std::vector<RowSpan> spans;
    const float max_width = wrapping.max_width;
    const bool wrap = std::isfinite(max_width);
    std::size_t para_begin = 0;
    for (std::size_t k = 0; k <= chars.size(); ++k) {
        bool at_end = k == chars.size();
        if (!at_end && chars[k].chr != '\n') {
            continue;
        }
        // Paragraph [para_begin, k).
        std::size_t row_begin = para_begin;
        while (true) {
            std::size_t row_end = k;
            if (wrap) {
                float x0 = row_begin < k ? chars[row_begin].x : 0;
                std::size_t last_space = SIZE_MAX;
                for (std::size_t m = row_begin; m < k; ++m) {
                    if (chars[m].chr == ' ') {
                        last_space = m;
                    }
                    float right = chars[m].x + chars[m].advance - x0;
                    if (right > max_width && m > row_begin && chars[m].chr != ' ') {
                        if (!wrapping.break_anywhere && last_space != SIZE_MAX && last_space >= row_begin) {
                            row_end = last_space + 1;
                        } else {
                            row_end = m;
                        }
                        break;
                    }
                }
            }
            spans.push_back({row_begin, row_end, false});
            if (row_end >= k) {
                break;
            }
            row_begin = row_end;
        }
        if (!at_end) {
            spans.back().newline = true;
        }
        para_begin = k + 1;
    }
    if (spans.empty()) {
        spans.push_back({0, 0, false});
    }
    return spans;
}

/// Cuts the rows beyond the row limit; answers whether text was left out (also where a single wrapped row
/// could not hold it all).
bool limit_rows(std::vector<RowSpan>& spans, const std::vector<CharInfo>& chars, const TextWrapping& wrapping) {
    const std::size_t max_rows = std::max<std::size_t>(wrapping.max_rows, 1);
    if (spans.size() > max_rows) {
        spans.resize(max_rows);
        spans.back().newline = false;
        return true;
    }
    return std::isfinite(wrapping.max_width) && wrapping.max_rows == 1 && !spans.empty() &&
           spans.back().end < chars.size();
}

/// The ink of the drawn glyphs, in the layout's frame.
Rect ink_bounds(const std::vector<Row>& rows) {
    Rect bounds = Rect::nothing();
    for (const Row& row : rows) {
        for (const Glyph& g : row.glyphs) {
            if (g.uv.width() > 0) {
                bounds = bounds.union_with(g.uv_rect_offset.translate(g.pos));
            }
        }
    }
    return bounds;
}
}  // namespace

std::shared_ptr<const TextLayout> Fonts::Impl::layout(LayoutJob job) {
    // Texts of several paragraphs without a row limit are laid out paragraph by paragraph, each cached.
    std::size_t breaks = std::count(job.text.begin(), job.text.end(), '\n');
    if (breaks < 8 || job.wrap.max_rows != std::numeric_limits<std::size_t>::max()) {
        return layout_paragraph(std::move(job));
    }
    if (job.sections.empty()) {
        job.sections.push_back({0, 0, job.text.size(), {}});
    }
    auto out = std::make_shared<TextLayout>();
    out->pixels_per_point = ppp;
    float y = 0, widest = 0;
    std::size_t chars = 0, begin = 0, sec = 0;
    const std::string& text = job.text;
    while (begin <= text.size()) {
        std::size_t nl = text.find('\n', begin);
        std::size_t end = nl == std::string::npos ? text.size() : nl;
        LayoutJob para;
        para.text = text.substr(begin, end - begin);
        para.wrap = job.wrap;
        para.round_to_pixels = job.round_to_pixels;
        para.first_row_min_height = begin == 0 ? job.first_row_min_height : 0;
        std::vector<std::uint32_t> section_of;
        while (sec + 1 < job.sections.size() && job.sections[sec].byte_end <= begin &&
               job.sections[sec].byte_end < end) {
            ++sec;
        }
        for (std::size_t k = sec; k < job.sections.size(); ++k) {
            const LayoutSection& js = job.sections[k];
            if (js.byte_begin >= end && !(end == begin && js.byte_begin == begin)) {
                break;
            }
            std::size_t b = std::max(js.byte_begin, begin), e = std::min(js.byte_end, end);
            if (e < b) {
                continue;
            }
            LayoutSection ps = js;
            ps.byte_begin = b - begin;
            ps.byte_end = e - begin;
            if (js.byte_begin < begin) {
                ps.leading_space = 0;
            }
            para.sections.push_back(ps);
            section_of.push_back(std::uint32_t(k));
            if (js.byte_end > end) {
                break;
            }
        }
        if (para.sections.empty()) {
            para.sections.push_back({0, 0, 0, job.sections[std::min(sec, job.sections.size() - 1)].format});
            section_of.push_back(std::uint32_t(std::min(sec, job.sections.size() - 1)));
        }
        std::uint64_t h = hash_job(para) ^ std::uint64_t(std::bit_cast<std::uint32_t>(ppp));
        std::shared_ptr<const TextLayout> pl;
        auto& bucket = paragraphs[h];
        for (auto& c : bucket) {
            if (*c.layout->job == para) {
                c.last_used = frame;
                pl = c.layout;
                break;
            }
        }
        if (!pl) {
            pl = layout_paragraph(para);
            bucket.push_back({pl, frame});
        }
        for (std::size_t r = 0; r < pl->rows.size(); ++r) {
            Row row = pl->rows[r];
            row.rect = row.rect.translate({0, y});
            for (Glyph& g : row.glyphs) {
                g.pos.y += y;
                g.char_index += chars;
                g.section_index = section_of[std::min<std::size_t>(g.section_index, section_of.size() - 1)];
            }
            if (r + 1 == pl->rows.size()) {
                row.ends_with_newline = nl != std::string::npos;
            }
            widest = std::max(widest, row.rect.width());
            out->rows.push_back(std::move(row));
        }
        y += pl->rect.height() > 0 ? pl->rect.bottom() : 0;
        chars += pl->num_chars + (nl == std::string::npos ? 0 : 1);
        if (nl == std::string::npos) {
            break;
        }
        begin = nl + 1;
    }
    out->num_chars = chars;
    float align_width = std::isfinite(job.wrap.max_width) ? job.wrap.max_width : widest;
    out->rect = align_rows(out->rows, job.halign, align_width, 0);
    out->mesh_bounds = out->rect;
    out->job = std::make_shared<const LayoutJob>(std::move(job));
    return out;
}

std::shared_ptr<const TextLayout> Fonts::Impl::layout_paragraph(LayoutJob job) {
    auto out = std::make_shared<TextLayout>();
    out->pixels_per_point = ppp;
    if (job.sections.empty() && !job.text.empty()) {
        job.sections.push_back({0, 0, job.text.size(), {}});
    }
    const std::vector<CharInfo> chars = measure_chars(job);
    out->num_chars = chars.size();
    std::vector<RowSpan> spans = break_rows(chars, job.wrap);
    out->elided = limit_rows(spans, chars, job.wrap);
    std::optional<CharInfo> overflow;
    if (out->elided && job.wrap.overflow_character != 0) {
        overflow = make_room_for_overflow(job, chars, spans.back());
    }

    float y = 0;
    float widest = 0;
    for (std::size_t r = 0; r < spans.size(); ++r) {
        RowMetrics metrics = row_metrics(job, chars, spans[r]);
        if (r == 0) {
            metrics.height = std::max(metrics.height, job.first_row_min_height);
        }
        const bool last = r + 1 == spans.size();
        Row row = place_row(job, chars, spans[r], y, metrics, last && overflow ? &*overflow : nullptr);
        widest = std::max(widest, row.rect.width());
        y += metrics.height;
        out->rows.push_back(std::move(row));
    }
    // Alignment within the wrap width (or the widest row).
    const float align_width = std::isfinite(job.wrap.max_width) ? job.wrap.max_width : widest;
    out->rect = align_rows(out->rows, job.halign, align_width, job.round_to_pixels ? ppp : 0);
    out->mesh_bounds = ink_bounds(out->rows);
    out->job = std::make_shared<const LayoutJob>(std::move(job));
    return out;
}

// Characters of the whole text with their section, face, pen position and advance; the pen starts again at
// the left after each line break.
std::vector<CharInfo> Fonts::Impl::measure_chars(const LayoutJob& job) {
    const std::string& text = job.text;
    std::vector<CharInfo> chars;
    chars.reserve(text.size());
    std::size_t sec = 0;
    float pen = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        while (sec + 1 < job.sections.size() && i >= job.sections[sec].byte_end) {
            ++sec;
        }
        std::size_t after = i;
        if (next_code_point(text, after) == '\n') {
            chars.push_back({'\n', std::uint32_t(sec), pen, 0, 0, 0, false, {}});
            pen = 0;
            i = after;
        } else {
            i = measure_run(job, sec, i, pen, chars);
        }
    }
    return chars;
}

// Measures the run of characters from `start` that belong to section `sec` and that one face draws, up to a
// line break; answers where the run ends.
std::size_t Fonts::Impl::measure_run(const LayoutJob& job, std::size_t sec, std::size_t start, float& pen,
                                     std::vector<CharInfo>& chars) {
    const std::string& text = job.text;
    const LayoutSection& s = job.sections[sec];
    std::size_t limit = std::min(s.byte_end, text.size());
    if (limit <= start) {
        limit = text.size();
    }
    std::size_t after_first = start;
    const char32_t first = next_code_point(text, after_first);
    const auto& fam = family(s.format.font.family);
    const std::optional<std::size_t> face = face_for(fam, first);
    std::size_t end = face_run_end(fam, text, start, limit, face);
    if (end == start) {
        end = after_first;  // at least one character
    }
    if (s.leading_space > 0 && (chars.empty() || chars.back().chr == '\n')) {
        pen += s.leading_space;
    }
    std::vector<CharInfo> run_chars =
        shape_chars(std::string_view(text.data() + start, end - start), std::uint32_t(sec), face, s.format.font.size);
    for (auto& ci : run_chars) {
        if (ci.chr == '\t') {
            ci.advance = row_height(s.format.font) * 2;
        }
        ci.advance += s.format.extra_letter_spacing;
        ci.x = pen;
        pen += ci.advance;
        chars.push_back(ci);
    }
    return end;
}

// Spaces and tabs stay with the face before them.
std::size_t Fonts::Impl::face_run_end(const std::vector<std::size_t>& fam, std::string_view text, std::size_t start,
                                      std::size_t limit, std::optional<std::size_t> face) {
    std::size_t j = start;
    while (j < limit) {
        std::size_t k = j;
        char32_t c = next_code_point(text, k);
        if (c == '\n') {
            break;
        }
        std::optional<std::size_t> fc = (c == ' ' || c == '\t') ? face : face_for(fam, c);
        if (fc != face) {
            break;
        }
        j = k;
    }
    return j;
}

// The run's characters with the shaped glyphs mapped to them by cluster (no glyphs without a face).
std::vector<CharInfo> Fonts::Impl::shape_chars(std::string_view run, std::uint32_t section,
                                               std::optional<std::size_t> face, float size) {
    std::vector<std::size_t> char_bytes;
    for (std::size_t k = 0; k < run.size();) {
        char_bytes.push_back(k);
        next_code_point(run, k);
    }
    std::vector<CharInfo> run_chars(char_bytes.size());
    for (std::size_t k = 0; k < char_bytes.size(); ++k) {
        std::size_t b = char_bytes[k];
        run_chars[k].chr = next_code_point(run, b);
        run_chars[k].section = section;
        run_chars[k].face = face.value_or(0);
    }
    if (!face) {
        return run_chars;
    }
    // Each glyph's advance goes to the first character of its cluster; characters of a cluster that got no
    // glyph share its advance.
    auto char_of_byte = [&](std::uint32_t byte) {
        auto it = std::upper_bound(char_bytes.begin(), char_bytes.end(), std::size_t(byte));
        return std::size_t(it - char_bytes.begin()) - 1;
    };
    for (const auto& g : shape_run(*face, run)) {
        CharInfo& ci = run_chars[char_of_byte(g.cluster)];
        if (!ci.has_glyph) {
            ci.glyph = g.glyph;
            ci.has_glyph = true;
            ci.offset = {g.x_offset * size, -g.y_offset * size};
        }
        ci.advance += g.advance * size;
    }
    return run_chars;
}

// The character the text ends in where it was cut, in the section of the last character kept; characters
// leave the last row until it and the mark fit the wrap width.
CharInfo Fonts::Impl::make_room_for_overflow(const LayoutJob& job, const std::vector<CharInfo>& chars, RowSpan& last) {
    std::uint32_t section = last.end > last.begin
                                ? chars[last.end - 1].section
                                : (chars.empty() ? 0 : chars[std::min(last.begin, chars.size() - 1)].section);
    const LayoutSection& s =
        job.sections.empty() ? LayoutSection{} : job.sections[std::min<std::size_t>(section, job.sections.size() - 1)];
    const char32_t oc = job.wrap.overflow_character;
    CharInfo ci;
    ci.chr = oc;
    ci.section = section;
    if (auto f = face_for(family(s.format.font.family), oc)) {
        ci.face = *f;
        std::string utf8 = base::utf8_of(oc);
        const auto& sh = shape_run(*f, utf8);
        if (!sh.empty()) {
            ci.glyph = sh.front().glyph;
            ci.has_glyph = true;
            ci.advance = sh.front().advance * s.format.font.size;
        }
    }
    const float max_width = job.wrap.max_width;
    if (!std::isfinite(max_width)) {
        return ci;
    }
    float x0 = last.begin < chars.size() ? chars[last.begin].x : 0;
    while (last.end > last.begin) {
        const CharInfo& lc = chars[last.end - 1];
        if (lc.x + lc.advance - x0 + ci.advance <= max_width && lc.chr != ' ') {
            break;
        }
        --last.end;
    }
    return ci;
}

// A row is as tall as the tallest section font in it; an empty row takes the font of the character at its
// place.
RowMetrics Fonts::Impl::row_metrics(const LayoutJob& job, const std::vector<CharInfo>& chars, const RowSpan& sp) {
    RowMetrics m;
    auto consider = [&](std::uint32_t section) {
        if (job.sections.empty()) {
            return;
        }
        const TextFormat& f = job.sections[std::min<std::size_t>(section, job.sections.size() - 1)].format;
        const auto& fam = family(f.font.family);
        float asc = f.font.size * 0.8f, h = f.font.size * 1.2f;
        if (!fam.empty()) {
            const Face& face = faces[fam.front()];
            asc = face.ascender * f.font.size;
            h = (face.ascender - face.descender + face.line_gap) * f.font.size;
        }
        if (f.line_height) {
            asc += (*f.line_height - h) * 0.5f;
            h = *f.line_height;
        }
        m.ascent = std::max(m.ascent, asc);
        m.height = std::max(m.height, h);
    };
    for (std::size_t k = sp.begin; k < sp.end; ++k) {
        consider(chars[k].section);
    }
    if (sp.end == sp.begin) {
        std::size_t k = std::min(sp.begin, chars.empty() ? 0 : chars.size() - 1);
        consider(chars.empty() ? 0 : chars[k].section);
    }
    return m;
}

// Glyphs of the row from its left edge (a paragraph's leading space kept) on the baseline, with the overflow
// mark after the last one.
Row Fonts::Impl::place_row(const LayoutJob& job, const std::vector<CharInfo>& chars, const RowSpan& sp, float top,
                           const RowMetrics& metrics, const CharInfo* overflow) {
    Row row;
    row.ends_with_newline = sp.newline;
    float x0 = sp.begin < chars.size() && sp.end > sp.begin ? chars[sp.begin].x : 0;
    if (sp.begin < chars.size() && sp.end > sp.begin) {
        const LayoutSection& s0 = job.sections[chars[sp.begin].section];
        if (s0.leading_space > 0 && (sp.begin == 0 || chars[sp.begin - 1].chr == '\n')) {
            x0 -= s0.leading_space;
        }
    }
    float baseline = top + metrics.ascent;
    if (job.round_to_pixels) {
        baseline = std::round(baseline * ppp) / ppp;
    }
    auto place = [&](const CharInfo& ci, float x, std::size_t index) {
        Glyph g;
        g.chr = ci.chr;
        g.pos = {x, baseline};
        g.advance_width = ci.advance;
        g.line_height = metrics.height;
        g.char_index = index;
        g.section_index = ci.section;
        if (ci.has_glyph && ci.chr != ' ' && ci.chr != '\t') {
            const TextFormat& f = job.sections[std::min<std::size_t>(ci.section, job.sections.size() - 1)].format;
            const AtlasGlyph& ag = rasterize(ci.face, ci.glyph, f.font.size * ppp, f.italics);
            g.uv = ag.uv;
            g.uv_rect_offset = ag.offset.translate(ci.offset);
        }
        row.glyphs.push_back(g);
    };
    for (std::size_t k = sp.begin; k < sp.end; ++k) {
        place(chars[k], chars[k].x - x0, k);
    }
    if (overflow) {
        float x = row.glyphs.empty() ? 0 : row.glyphs.back().pos.x + row.glyphs.back().advance_width;
        place(*overflow, x, sp.end);
        // The overflow character is ink only: it is not part of the text.
        row.glyphs.back().char_index = sp.end;
    }
    float w = row.glyphs.empty() ? 0 : row.glyphs.back().pos.x + row.glyphs.back().advance_width;
    // Trailing spaces of a wrapped row do not count toward its width.
    float visible = w;
    for (auto it = row.glyphs.rbegin(); it != row.glyphs.rend() && it->chr == ' '; ++it) {
        visible = it->pos.x;
    }
    row.rect = Rect::from_min_size({0, top}, {visible, metrics.height});
    return row;
}

}  // namespace gui
