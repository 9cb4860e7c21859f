/*
 * Splits reasoning text into prose and code lines, lays each out in a small muted style and paints
 * them one below the other. reasoning_body drives this: reasoning_lines cuts the text,
 * reasoning_galley looks a line up by hash and calls reasoning_job on a miss. The galley cache,
 * the character counts, the disclosure flags and the viewport revision sit in the context's
 * temporary store, so they outlast a frame without an owner here.
 */
#include "quova/app/views/chat/reasoning_text.h"

#include <bit>
#include <unordered_map>

#include "base/siphash.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/chat/inline_markdown.h"
#include "quova/app/views/chat/markdown_blocks.h"

namespace quova_app_views_chat {

namespace {

namespace theme = quova_app_support::theme;

constexpr std::size_t kGalleyPruneAbove = 2048;
// Counted in frames since an entry's last use, and applied only once the cache holds more than
// 2048 entries.
constexpr std::uint64_t kGalleyKeepPasses = 120;

struct CachedGalley {
    std::uint64_t last_used = 0;
    std::shared_ptr<const gui::TextLayout> galley;
};

struct ReasoningGalleys {
    std::unordered_map<std::uint64_t, CachedGalley> entries;
};

struct CharCount {
    std::size_t bytes = 0;
    std::size_t chars = 0;
};

CellStyle reasoning_style(const gui::Style& style) {
    const auto& p = theme::active_palette();
    CellStyle s;
    s.font = {11.5f, style.font(gui::TextStyle::Body).family};
    s.code_font = {10.5f, style.font(gui::TextStyle::Monospace).family};
    s.color = theme::color(p.text_muted);
    s.strong_color = theme::color(p.text);
    s.link_color = theme::color(p.accent);
    const auto text = theme::color(p.text);
    s.code_bg = gui::Color::unmultiplied(text.r, text.g, text.b, 22);
    s.italic = true;
    return s;
}

gui::Id viewport_revision_id() {
    return gui::Id::of(std::string_view("vovidar_transcript_layout_viewport_revision"));
}

}  // namespace

// The returned views point into `text`, which must outlive them. A fence left open, as while text
// still streams in, makes the remaining lines code.
std::vector<ReasoningLine> reasoning_lines(std::string_view text) {
    std::vector<ReasoningLine> out;
    std::optional<Fence> open;
    std::size_t at = 0;
    while (true) {
        const auto nl = text.find('\n', at);
        auto line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        // Text with CRLF endings gives the same lines, and so the same cache keys, as text with
        // LF.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const auto fence = fence_line(line);
        if (!open) {
            if (fence) {
                open = fence;
            } else if (!base::is_blank(line)) {
                out.push_back({line, false});
            }
        } else if (fence && fence->ch == open->ch && fence->bare && fence->len >= open->len) {
            open.reset();
        } else {
            // A fence line that fails the closing test stays as code: a block opened with four
            // backticks keeps a line of three.
            out.push_back({line, true});
        }
        if (nl == std::string_view::npos) {
            break;
        }
        at = nl + 1;
    }
    return out;
}

gui::LayoutJob reasoning_job(const gui::Style& style, std::string_view line, bool code, float width) {
    auto s = reasoning_style(style);
    if (code) {
        gui::LayoutJob job;
        job.wrap = gui::TextWrapping::wrap_at(std::max(width, 1.0f));
        job.append(line, 0, gui::TextFormat::simple(s.code_font, s.color));
        // An empty code line still gets a section, so the layout has a font to take the line's
        // height from.
        if (job.sections.empty()) {
            job.sections.push_back({0, 0, 0, gui::TextFormat::simple(s.code_font, s.color)});
        }
        return job;
    }
    std::string_view rest = base::trim_start(line);
    std::size_t hashes = 0;
    while (hashes < rest.size() && rest[hashes] == '#') {
        ++hashes;
    }
    // "## Plan" becomes "Plan" in the strong colour; "#tag" and seven hashes stay as written.
    if (hashes >= 1 && hashes <= 6 && hashes < rest.size() && rest[hashes] == ' ') {
        rest = base::trim(rest.substr(hashes));
        s.color = s.strong_color;
    }
    std::string text(rest);
    const auto lead = base::trim_start(rest);
    if (lead.size() >= 2 && (lead[0] == '-' || lead[0] == '*' || lead[0] == '+') && lead[1] == ' ') {
        text = "\u2022  " + std::string(lead.substr(2));
    }
    return inline_job(text, s, gui::Align::Min, width).first;
}

std::shared_ptr<const gui::TextLayout> reasoning_galley(gui::Ui& ui, std::string_view line, bool code, float width) {
    const auto faint = theme::color(theme::active_palette().text_muted);
    base::SipHasher13 h(0, 0);
    // 0xFF cannot occur in UTF-8, so the end of the line cannot run into the fields hashed after
    // it.
    h.update(line).update(std::string_view("\xFF", 1));
    // The explicit length keeps the zero byte, which a view made from the literal alone would
    // lose.
    h.update(std::string_view(code ? "\x01" : "\x00", 1));
    const auto bits = std::bit_cast<std::uint32_t>(width);
    for (int i = 0; i < 4; ++i) {
        h.update(std::string_view(reinterpret_cast<const char*>(&bits) + i, 1));
    }
    h.update_u64(4);
    const char colour[] = {char(faint.r), char(faint.g), char(faint.b), char(255)};
    h.update(std::string_view(colour, 4));
    const auto key = h.finish();

    auto& ctx = ui.ctx();
    const auto pass = ctx.frame_nr();
    const gui::Id id = gui::Id::of(std::string_view("vovidar_reasoning_galleys"));
    {
        // This reference ends with the block and is fetched again after the layout, so none is
        // held across the calls in between.
        auto& cache = ctx.data().get_temp_mut_or_default<ReasoningGalleys>(id);
        if (const auto it = cache.entries.find(key); it != cache.entries.end()) {
            it->second.last_used = pass;
            return it->second.galley;
        }
    }
    auto galley = ui.fonts().layout_job(reasoning_job(ui.style(), line, code, width));
    auto& cache = ctx.data().get_temp_mut_or_default<ReasoningGalleys>(id);
    if (cache.entries.size() > kGalleyPruneAbove) {
        std::erase_if(cache.entries, [pass](const auto& kv) {
            // The comparison keeps the unsigned subtraction from wrapping. At pass 500 an entry
            // last used at 379 has age 121 and goes; one used at 380 stays.
            return (pass > kv.second.last_used ? pass - kv.second.last_used : 0) > kGalleyKeepPasses;
        });
    }
    cache.entries[key] = {pass, galley};
    return galley;
}

void reasoning_body(gui::Ui& ui, std::string_view text) {
    const float width = ui.available_width();
    const auto fallback = theme::color(theme::active_palette().text_muted);
    for (const auto& line : reasoning_lines(text)) {
        // Lines out of view are fetched too, because their heights place the lines below; only
        // their painting is skipped.
        const auto galley = reasoning_galley(ui, line.text, line.code, width);
        gui::Rect r;
        ui.allocate_exact_size(galley->size(), gui::Sense::hover(), &r);
        if (ui.is_rect_visible(r)) {
            ui.painter().galley(r.min - galley->rect.min, galley, fallback);
        }
    }
}

std::size_t reasoning_char_count(gui::Context& ctx, gui::Id row, std::string_view trimmed) {
    const gui::Id id = row.with("vovidar_reasoning_char_count");
    if (const auto stored = ctx.data().get_temp<CharCount>(id); stored && stored->bytes == trimmed.size()) {
        return stored->chars;
    }
    const CharCount counted{trimmed.size(), base::code_point_count(trimmed)};
    ctx.data().insert_temp(id, counted);
    return counted.chars;
}

std::optional<bool> disclosure_state(gui::Context& ctx, gui::Id caption) {
    return ctx.data().get_temp<bool>(caption);
}

void set_disclosure_state(gui::Context& ctx, gui::Id caption, bool open) {
    ctx.data().insert_temp(caption, open);
}

std::uint64_t transcript_layout_viewport_revision(gui::Context& ctx) {
    return ctx.data().get_temp<std::uint64_t>(viewport_revision_id()).value_or(0);
}

// transcript_body compares this counter with the one in its layout cache; a change there discards
// the measured row heights.
void invalidate_transcript_layout_for_viewport(gui::Context& ctx) {
    auto& revision = ctx.data().get_temp_mut_or_default<std::uint64_t>(viewport_revision_id());
    ++revision;
}

}  // namespace quova_app_views_chat
