#include "stavel/layout/pages/page_scene.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "base/checked.h"
#include "base/text_case.h"
#include "stavel/layout/annotations/text_object.h"

namespace stavel_layout::pipeline {

namespace score = stavel_model::score;
using stavel_model::identity::ComponentKind;

namespace {

constexpr double kRowGap = 0.5;

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

StyledText plain_text(std::string text) {
    StyledText styled;
    styled.text = std::move(text);
    return styled;
}

/// The running header repeats the title's words at the header's own size: a title credit's point size (often 24
/// points) is the size of the title on the first page, and would set the header of every later page as large.
std::optional<StyledText> running_header_text(const score::Score& score) {
    if (score.text.title) {
        StyledText header = *score.text.title;
        header.style.authored.font_size.reset();
        header.style.effective.font_size.reset();
        header.style.resolved.font_size.reset();
        return header;
    }
    if (score.title) {
        return plain_text(*score.title);
    }
    return std::nullopt;
}

std::vector<BandRow> rows_of(const std::vector<CreditWords>& words, PageTextKind kind) {
    std::vector<BandRow> rows;
    rows.reserve(words.size());
    for (const auto& [source, text] : words) {
        rows.push_back({kind, source, text});
    }
    return rows;
}

SourceId page_source(std::size_t page, ComponentKind component) {
    SourceId source;
    source.event = base::saturating_cast<std::uint32_t>(page);
    source.component = component;
    return source;
}

}  // namespace

void push_band_rows(std::vector<PageTextObject>& texts, const metrics::EngravingMetrics& metrics, std::size_t page,
                    std::span<const BandRow> rows, const PageBand& band, TextAlign align, double x) {
    double stack = 0.0;
    for (const BandRow& row : rows) {
        if (const auto height = page_text_height(metrics, row.kind, row.text)) {
            stack = *height + stack + (stack > 0.0 ? kRowGap : 0.0);
        }
    }
    const double h = band.height;
    double top = band.bottom_anchored ? band.edge - h + std::min((h - stack) / 2, h - stack)
                                      : band.edge + std::max((h - stack) / 2, 0.0);
    for (const BandRow& row : rows) {
        if (const auto placed = push_page_text_at_top(texts, metrics, page, row.kind, row.source, row.text,
                                                      page_text_size(row.kind), x, top, align)) {
            top = placed->max_y + kRowGap;
        }
    }
}

double credit_width(const style::LayoutStyle& style, double page_width) {
    return page_width - 2 * std::max(style.page_margin, 0.0);
}

std::map<std::size_t, double> credit_block_heights(const score::Score& score, const metrics::EngravingMetrics& metrics,
                                                   bool paginated, double width) {
    std::map<std::size_t, double> heights;
    if (!paginated) {
        return heights;
    }
    for (const std::size_t page : pages_with_credit_rows(score)) {
        double h = 0.0;
        for (const PageCreditEntry& entry : page_credit_entries(score, page)) {
            const double size =
                page_text_size_within(metrics, entry.kind, entry.text, page_text_size(entry.kind), width);
            if (const auto height = page_text_height(metrics, entry.kind, entry.text, size)) {
                h += (h > 0.0 ? kRowGap : 0.0) + *height;
            }
        }
        heights[page] = h;
    }
    return heights;
}

std::vector<PageTextObject> build_page_scene(const score::Score& score, std::span<const LayoutPage> pages,
                                             const style::LayoutStyle& style, const metrics::EngravingMetrics& metrics,
                                             bool paginated, double page_width) {
    std::vector<PageTextObject> texts;
    if (!paginated || pages.empty()) {
        return texts;
    }
    const double margin = std::max(style.page_margin, 0.0);
    const double centre = page_width / 2;
    const std::optional<StyledText> running_header = running_header_text(score);
    const auto& credits = score.text.credits;
    for (const LayoutPage& page : pages) {
        const std::size_t i = page.index;
        const PageBand top_band{false, page.y_offset, margin};

        std::vector<BandRow> header = rows_of(page_credit_words(credits, i, "header"), PageTextKind::Header);
        if (header.empty() && i > 0 && style.show_running_headers && running_header) {
            header.push_back({PageTextKind::Header, page_source(i, ComponentKind::Header), *running_header});
        }
        push_band_rows(texts, metrics, i, header, top_band, TextAlign::Centre, centre);

        if (i > 0) {
            std::vector<BandRow> number =
                rows_of(page_credit_words(credits, i, "page number"), PageTextKind::PageNumber);
            if (number.empty() && style.show_page_numbers) {
                number.push_back({PageTextKind::PageNumber, page_source(i, ComponentKind::PageNumber),
                                  plain_text(std::to_string(i + 1))});
            }
            // Odd page numbers stand at the right, even ones at the left.
            const bool right = i % 2 == 0;
            push_band_rows(texts, metrics, i, number, top_band, right ? TextAlign::Right : TextAlign::Left,
                           right ? page_width - margin : margin);
        }

        double top = page.y_offset + margin;
        for (const PageCreditEntry& entry : page_credit_entries(score, i)) {
            const TextAlign align = entry.kind == PageTextKind::Lyricist   ? TextAlign::Left
                                    : entry.kind == PageTextKind::Composer ? TextAlign::Right
                                                                           : TextAlign::Centre;
            const double x = align == TextAlign::Left    ? margin
                             : align == TextAlign::Right ? page_width - margin
                                                         : centre;
            const double size = page_text_size_within(metrics, entry.kind, entry.text, page_text_size(entry.kind),
                                                      credit_width(style, page_width));
            if (const auto placed = push_page_text_at_top(texts, metrics, i, entry.kind, entry.source, entry.text, size,
                                                          x, top, align)) {
                top = placed->max_y + kRowGap;
            }
        }

        std::vector<BandRow> rights;
        for (std::size_t c = 0; c < credits.size(); ++c) {
            const score::ScoreCredit& credit = credits[c];
            const std::uint32_t belongs = credit.page.value_or(1);
            if (belongs != base::saturating_cast<std::uint32_t>(i + 1) ||
                std::ranges::none_of(credit.credit_types, [](const std::string& t) {
                    return base::equal_ignoring_ascii_case(t, "rights");
                })) {
                continue;
            }
            for (std::size_t w = 0; w < credit.words.size(); ++w) {
                SourceId source;
                source.member = w;
                source.event = base::saturating_cast<std::uint32_t>(c);
                source.component = ComponentKind::Rights;
                rights.push_back({PageTextKind::Rights, source, credit.words[w].text});
            }
        }
        std::vector<BandRow> footer = rows_of(page_credit_words(credits, i, "footer"), PageTextKind::Footer);
        if (footer.empty() && i == 0 && style.show_running_footers) {
            std::uint64_t ordinal = 0;
            for (const StyledText& text : score.text.rights) {
                const std::string_view own = trimmed(text.text);
                if (std::ranges::any_of(rights, [&](const BandRow& r) { return trimmed(r.text.text) == own; })) {
                    continue;
                }
                SourceId source;
                source.ordinal = ordinal++;
                source.component = ComponentKind::Footer;
                footer.push_back({PageTextKind::Footer, source, text});
            }
        }
        footer.insert(footer.end(), rights.begin(), rights.end());
        push_band_rows(texts, metrics, i, footer, {true, page.y_offset + page.height, margin}, TextAlign::Centre,
                       centre);
    }
    sort_page_texts(texts);
    return texts;
}

}  // namespace stavel_layout::pipeline
