#include "quova/app/views/chat/inline_markdown.h"

#include <algorithm>
#include <cmath>

#include "base/unicode.h"
#include "base/utf8.h"
#include "quova/app/support/palettes.h"

namespace quova_app_views_chat {

namespace {

namespace theme = quova_app_support::theme;

constexpr float kCodeSpanGap = 2;

std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto step = base::decode_utf8(text, i);
        out.push_back(step.code_point);
        i += step.length;
    }
    return out;
}

bool ascii_punctuation(char32_t c) {
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

char32_t ascii_lower(char32_t c) {
    return c >= U'A' && c <= U'Z' ? c + 32 : c;
}

std::uint8_t halve(std::uint8_t v) {
    return static_cast<std::uint8_t>(std::lround(double(v) / 2));
}

/// Appends sections to the job while the scan keeps its toggles.
struct JobBuilder {
    const CellStyle& style;
    gui::LayoutJob job;
    std::vector<CellLink> links;
    std::string pending;
    std::size_t chars = 0;
    float leading = 0;
    bool emphasis = false;
    bool strong = false;
    bool strike = false;

    gui::TextFormat current() const {
        auto f = gui::TextFormat::simple(style.font, strong ? style.strong_color : style.color);
        f.italics = emphasis != style.italic;
        if (strike) {
            f.strikethrough = {1, style.color};
        }
        return f;
    }
    gui::TextFormat link() const {
        auto f = current();
        f.color = style.link_color;
        const auto c = style.link_color;
        f.underline = {1, gui::Color::premultiplied(halve(c.r), halve(c.g), halve(c.b), halve(c.a))};
        return f;
    }
    gui::TextFormat code() const {
        auto f = gui::TextFormat::simple(style.code_font, style.color);
        f.background = style.code_bg;
        return f;
    }
    /// Appends a section; an empty text appends nothing and keeps the pending leading space.
    void append(std::string_view text, const gui::TextFormat& format) {
        if (text.empty()) {
            return;
        }
        chars += base::code_point_count(text);
        job.append(text, leading, format);
        leading = 0;
    }
    void flush() {
        append(pending, current());
        pending.clear();
    }
    void add(char32_t c) { base::append_utf8(pending, c); }
};

bool white(char32_t ch) {
    return base::is_white_space(ch);
}

/// The end of the run of `ch` that starts at `from`.
std::size_t run_end(const std::vector<char32_t>& c, std::size_t from, char32_t ch) {
    std::size_t end = from;
    while (end < c.size() && c[end] == ch) {
        ++end;
    }
    return end;
}

/// Whether a later run of stars at least `run` long can close a run that opens inside a word.
bool later_star_run_closes(const std::vector<char32_t>& c, std::size_t from, std::size_t run) {
    for (std::size_t k = from; k < c.size();) {
        if (c[k] != U'*') {
            ++k;
            continue;
        }
        const std::size_t e = run_end(c, k, U'*');
        if (e - k >= run) {
            return true;
        }
        k = e;
    }
    return false;
}

/// The start of the next run of backticks exactly `run` long, from `from` on.
std::optional<std::size_t> closing_backticks(const std::vector<char32_t>& c, std::size_t from, std::size_t run) {
    for (std::size_t k = from; k < c.size();) {
        if (c[k] != U'`') {
            ++k;
            continue;
        }
        const std::size_t e = run_end(c, k, U'`');
        if (e - k == run) {
            return k;
        }
        k = e;
    }
    return std::nullopt;
}

// Each scanner below reads the token that starts at `i` and gives the index after it.

/// A backslash before ASCII punctuation writes that character as it is.
std::size_t scan_escape(JobBuilder& b, const std::vector<char32_t>& c, std::size_t i) {
    if (i + 1 < c.size() && ascii_punctuation(c[i + 1])) {
        b.add(c[i + 1]);
        return i + 2;
    }
    b.add(c[i]);
    return i + 1;
}

/// A run of stars or underscores: an odd run toggles emphasis, a run of two or more strong emphasis. Underscores
/// inside a word never toggle; stars inside a word toggle only when a long enough run follows.
std::size_t scan_emphasis(JobBuilder& b, const std::vector<char32_t>& c, std::size_t i) {
    const std::size_t n = c.size();
    const char32_t ch = c[i];
    const std::size_t end = run_end(c, i, ch);
    const std::size_t run = end - i;
    const bool has_next = end < n;
    const bool has_prev = i > 0;
    const bool attached = (has_next && !white(c[end])) || (has_prev && !white(c[i - 1]));
    const bool in_word = has_prev && has_next && base::is_alphanumeric(c[i - 1]) && base::is_alphanumeric(c[end]);
    bool toggles;
    if (ch == U'_' && in_word) {
        toggles = false;
    } else if (ch == U'*' && in_word && !b.emphasis && !b.strong) {
        toggles = later_star_run_closes(c, end, run);
    } else {
        toggles = attached;
    }
    if (toggles) {
        b.flush();
        if (run % 2 == 1) {
            b.emphasis = !b.emphasis;
        }
        if (run >= 2) {
            b.strong = !b.strong;
        }
    } else {
        for (std::size_t k = 0; k < run; ++k) {
            b.add(ch);
        }
    }
    return end;
}

/// Two tildes toggle strikethrough; one stands as it is.
std::size_t scan_tilde(JobBuilder& b, const std::vector<char32_t>& c, std::size_t i) {
    if (i + 1 < c.size() && c[i + 1] == U'~') {
        b.flush();
        b.strike = !b.strike;
        return i + 2;
    }
    b.add(c[i]);
    return i + 1;
}

/// A code span between runs of backticks of one length, one space trimmed inside each end; an unclosed run stands
/// as it is.
std::size_t scan_code_span(JobBuilder& b, const std::vector<char32_t>& c, std::size_t i) {
    const std::size_t end = run_end(c, i, U'`');
    const std::size_t run = end - i;
    const std::optional<std::size_t> close = closing_backticks(c, end, run);
    if (!close) {
        for (std::size_t k = 0; k < run; ++k) {
            b.add(U'`');
        }
        return end;
    }
    b.flush();
    std::size_t from = end, to = *close;
    if (from < to && c[from] == U' ') {
        ++from;
    }
    if (from < to && c[to - 1] == U' ') {
        --to;
    }
    std::string content;
    for (std::size_t k = from; k < to; ++k) {
        base::append_utf8(content, c[k]);
    }
    b.leading = kCodeSpanGap;
    b.append(content, b.code());
    b.leading = kCodeSpanGap;
    return *close + run;
}

/// A link "[label](url)", whose url is the first word inside the parentheses; anything else keeps its bracket.
std::size_t scan_link(JobBuilder& b, const std::vector<char32_t>& c, std::size_t i) {
    const auto close = std::find(c.begin() + long(i) + 1, c.end(), U']');
    const bool paren = close != c.end() && close + 1 != c.end() && *(close + 1) == U'(';
    const auto end = paren ? std::find(close + 2, c.end(), U')') : c.end();
    if (!paren || end == c.end()) {
        b.add(c[i]);
        return i + 1;
    }
    b.flush();
    std::string label;
    for (auto k = c.begin() + long(i) + 1; k != close; ++k) {
        base::append_utf8(label, *k);
    }
    std::string url;
    auto k = close + 2;
    while (k != end && white(*k)) {
        ++k;
    }
    for (; k != end && !white(*k); ++k) {
        base::append_utf8(url, *k);
    }
    const std::size_t first = b.chars;
    b.append(label, b.link());
    if (!url.empty()) {
        b.links.push_back({std::move(url), {first, b.chars}});
    }
    return std::size_t(end - c.begin()) + 1;
}

}  // namespace

CellStyle CellStyle::body(const gui::Style& style) {
    const auto& p = theme::active_palette();
    const auto body = style.font(gui::TextStyle::Body);
    const auto mono = style.font(gui::TextStyle::Monospace);
    CellStyle s;
    s.font = {std::max(body.size - 0.5f, 8.0f), body.family};
    s.code_font = {std::max(body.size - 1.0f, 8.0f), mono.family};
    s.color = theme::color(p.text);
    s.strong_color = theme::color(p.text);
    s.link_color = theme::color(p.accent);
    s.code_bg = theme::color(p.track);  // the well behind code, as under a table
    s.italic = false;
    return s;
}

std::optional<std::size_t> line_break_tag(const std::vector<char32_t>& chars, std::size_t at) {
    for (std::u32string_view tag : {U"<br>", U"<br/>", U"<br />"}) {
        if (at + tag.size() > chars.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t k = 0; k < tag.size() && same; ++k) {
            same = ascii_lower(chars[at + k]) == tag[k];
        }
        if (same) {
            return tag.size();
        }
    }
    return std::nullopt;
}

namespace {

/// A line break tag becomes a new line; any other "<" stands as it is.
std::size_t scan_angle(JobBuilder& b, const std::vector<char32_t>& c, std::size_t i) {
    if (const auto tag = line_break_tag(c, i)) {
        b.add(U'\n');
        return i + *tag;
    }
    b.add(c[i]);
    return i + 1;
}

std::size_t scan_token(JobBuilder& b, const std::vector<char32_t>& c, std::size_t i) {
    switch (c[i]) {
        case U'\\':
            return scan_escape(b, c, i);
        case U'*':
        case U'_':
            return scan_emphasis(b, c, i);
        case U'~':
            return scan_tilde(b, c, i);
        case U'`':
            return scan_code_span(b, c, i);
        case U'[':
            return scan_link(b, c, i);
        case U'<':
            return scan_angle(b, c, i);
        default:
            b.add(c[i]);
            return i + 1;
    }
}

}  // namespace

std::pair<gui::LayoutJob, std::vector<CellLink>> inline_job(std::string_view text, const CellStyle& style,
                                                            gui::Align halign, float wrap_width) {
    JobBuilder b{style, {}, {}, {}};
    b.job.wrap = gui::TextWrapping::wrap_at(std::max(wrap_width, 1.0f));
    b.job.halign = halign;
    const auto c = code_points(text);
    for (std::size_t i = 0; i < c.size();) {
        i = scan_token(b, c, i);
    }
    b.flush();
    if (b.job.sections.empty()) {
        b.job.sections.push_back({0, 0, 0, gui::TextFormat::simple(style.font, style.color)});
    }
    return {std::move(b.job), std::move(b.links)};
}

}  // namespace quova_app_views_chat
