/*
 * Splits the embedded texts into display lines and scrolls through them. The lines are views into
 * the embedded bytes, so wrapping copies no text, and the result is cached per text for the whole
 * run. The page reserves the height of all lines but creates labels only for the rows that meet
 * the viewport. That works because every display line has the same height, which makes a row's
 * position a plain multiplication.
 */
#include "quova/app/views/settings/legal_text.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "assets/license_agreement.h"
#include "assets/third_party_notices.h"
#include "base/utf8.h"
#include "faderly/form.h"
#include "gui/scroll_area.h"
#include "gui/widgets.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/settings/settings_window.h"
#include "quova/ui/daw.h"
#include "quova/ui/fonts.h"

namespace quova_app_views_settings {

namespace {

constexpr float kFontSize = 11;
constexpr float kFrameMargin = 8;
constexpr float kWellRounding = 4;
constexpr float kViewHeight = 380;
constexpr float kRowRoom = 10;

// The embedded bytes are seen as characters without a copy; the length comes from the span, so no
// terminating zero is needed.
std::string_view as_text(std::span<const unsigned char> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

/// The byte offset just after the first `count` characters of `line`, or its end.
std::size_t after_characters(std::string_view line, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < line.size(); ++n) {
        // Advances by at least one byte, so a sequence that decodes to length zero cannot stall
        // the loop.
        at += std::max<std::size_t>(base::decode_utf8(line, at).length, 1);
    }
    // A sequence cut off at the end of the line could carry the offset past it; the result is
    // always a valid cut position.
    return std::min(at, line.size());
}

void trim_back(std::string_view& s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
}
void trim_front(std::string_view& s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
}

// Appends one source line as one or more pieces. With width 7, "aaa bbb ccc" gives "aaa" and "bbb
// ccc": only the first 7 characters are searched, so the space right after "bbb" does not count.
// With width 4, "abcdefghij" gives "abcd", "efgh" and "ij". The width must be at least 1, or a cut
// could remove nothing and the loop would not end.
void wrap_one(std::string_view line, std::size_t width, std::vector<std::string_view>& out) {
    while (true) {
        // Counted in code points, not bytes, so accented letters do not shorten a line. An empty
        // line fits too and is kept as a blank row.
        if (base::code_point_count(line) <= width) {
            out.push_back(line);
            return;
        }
        const std::size_t end = after_characters(line, width);
        const std::size_t space = line.substr(0, end).rfind(' ');
        // A space at the very start is no place to break: the line is cut inside its first word instead.
        const std::size_t cut = space != std::string_view::npos && space > 0 ? space : end;
        std::string_view head = line.substr(0, cut);
        trim_back(head);
        out.push_back(head);
        line.remove_prefix(cut);
        // The blanks at the break belong to neither piece; without this the next piece would start
        // indented.
        trim_front(line);
        // Only blanks were left after the cut, and they do not earn a row of their own.
        if (line.empty()) {
            return;
        }
    }
}

// The cached lines of one text with the flag that lets them be filled once.
struct Lines {
    std::once_flag once;
    std::vector<std::string_view> lines;
};

Lines& lines_of(LegalText which) {
    static Lines agreement, notices;
    return which == LegalText::Notices ? notices : agreement;
}

}  // namespace

std::vector<std::string_view> wrap_lines(std::string_view text, std::size_t width) {
    // A width of 0 is raised to 1, which `wrap_one` needs to make progress.
    const std::size_t w = std::max<std::size_t>(width, 1);
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        // The line feed is consumed with its line, so a text ending in one leaves nothing behind
        // and adds no blank last row.
        text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
        // A carriage return is dropped only in front of a line feed; one at the very end of the
        // text stays.
        if (feed != std::string_view::npos && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        wrap_one(line, w, out);
    }
    return out;
}

std::string_view legal_text(LegalText which) {
    return which == LegalText::Notices ? as_text(quova_assets::third_party_notices())
                                       : as_text(quova_assets::license_agreement());
}

std::span<const std::string_view> legal_lines(LegalText which) {
    Lines& cell = lines_of(which);
    // Concurrent first callers wait for a single wrapping. If it throws, the flag stays unset and
    // the next call tries again. The returned span stays valid because the vector is not changed
    // afterwards.
    std::call_once(cell.once, [&] { cell.lines = wrap_lines(legal_text(which), kLegalTextColumns); });
    return cell.lines;
}

std::string_view legal_title(LegalText which) {
    return which == LegalText::Notices ? "Third-party notices" : "License agreement";
}

void legal_text_page(gui::Ui& ui, const quova_ui::theme::Theme& t, LegalText which) {
    const std::string_view lead_in =
        which == LegalText::Notices ? "Quova is built with open source components; their licenses are reproduced below."
                                    : "";
    ui.add(gui::Label(quova_app_support::i18n::tr(lead_in))
               .font(quova_ui::fonts::ui_font(kFontSize))
               .color(gui::Color::hex(quova_app_support::theme::active_palette().text_secondary))
               .selectable(false));
    ui.add_space(8);

    const gui::FontId font = quova_ui::fonts::mono_font(kFontSize);
    const float row_height = ui.fonts().row_height(font);
    const auto lines = legal_lines(which);
    // Reserves a place in the paint order below the text; the frame's size is known only after its
    // content is laid out, and the shape is filled in at the end.
    const gui::ShapeIdx well = ui.painter().add_placeholder();
    const auto framed =
        gui::Frame::none().with_inner_margin(gui::Margin::same(kFrameMargin)).show(ui, [&](gui::Ui& in) {
            in.set_width(in.available_width());
            quova_app_views_settings::thin_floating_scroll_bar(in);
            gui::ScrollArea::vertical()
                .id_salt(gui::Id::of("legal_text").with(legal_title(which)))
                .auto_shrink(false)
                .min_scrolled_height(kViewHeight)
                .max_height(kViewHeight)
                .show_viewport(in, [&](gui::Ui& content, gui::Rect visible) {
                    const float spacing = content.spacing().item_spacing.y;
                    const float pitch = row_height + spacing;
                    const std::size_t count = lines.size();
                    const float top = content.cursor().min.y;
                    // With rows of 14 points and spacing 3 the pitch is 17; a viewport from 170 to
                    // 550 gives first 10 and end 34, one row more than the bottom edge needs.
                    std::size_t first = std::size_t(std::max(std::floor(visible.top() / pitch), 0.0F));
                    std::size_t end = std::size_t(std::max(std::ceil(visible.bottom() / pitch) + 1, 0.0F));
                    if (end > count) {
                        // Past the last line the window slides up by the excess instead of
                        // shrinking: with 100 lines, 90 to 104 becomes 86 to 100. The inner
                        // minimum keeps the unsigned index from wrapping below zero.
                        first -= std::min(first, end - count);
                        end = count;
                    }
                    first = std::min(first, end);
                    const float width = std::max(content.available_width() - kRowRoom, 0.0F);
                    for (std::size_t i = first; i < end; ++i) {
                        const gui::Rect row = gui::Rect::from_min_size(
                            {content.max_rect().left(), top + float(i) * pitch}, {width, row_height});
                        content.allocate_ui_at_rect(row, [&](gui::Ui& cell) {
                            cell.add(gui::Label(lines[i]).extend().font(font).color(t.text).selectable(false));
                        });
                    }
                    // The last row has no spacing after it: three rows at pitch 17 with spacing 3
                    // take 48 points. For no lines the result would be negative and is raised to
                    // 0.
                    const float full = std::max(pitch * float(count) - spacing, 0.0F);
                    // Tells the scroll area the full height, although only the visible rows were
                    // laid out; the scroll range depends on it.
                    content.expand_to_include_rect(
                        gui::Rect::from_min_size({content.max_rect().left(), top}, {content.available_width(), full}));
                });
        });
    ui.painter().set(well,
                     faderly::form::well_shape(quova_ui::daw::daw_theme(t), framed.response.rect, {}, kWellRounding));
}

}  // namespace quova_app_views_settings
