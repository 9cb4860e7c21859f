/*
 * Gathers and places the texts in the margins and the credit block of each page.
 * `build_page_scene` walks the pages, takes rows for each band from the score's credits, falls
 * back to generated text under the style's switches, and hands the rows to `push_band_rows`. It
 * stacks the credit block in its own loop, while `credit_block_heights` repeats that arithmetic
 * without placing anything. The two agree only while they share the row gap, the size rule and a
 * width from `credit_width`.
 */
#include "stavel/layout/pages/page_scene.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <string>

#include "base/checked.h"
#include "base/text_case.h"
#include "base/unicode.h"
#include "stavel/layout/annotations/text_object.h"

namespace stavel_layout::pipeline {

namespace score = stavel_model::score;
using stavel_model::identity::ComponentKind;

namespace {

constexpr double kRowGap = 0.5;

StyledText plain_text(std::string text) {
    StyledText styled;
    styled.text = std::move(text);
    return styled;
}

/// The running header repeats the title's words at the header's own size: a title credit's point size (often 24
/// points) is the size of the title on the first page, and would set the header of every later page as large.
std::optional<StyledText> running_header_text(const score::Score& score) {
    // The styled title wins over the plain one. It is copied before its size is cleared, so the
    // score keeps its own, and the rest of the styling carries over to the header.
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

// Keeps the order of the words, which becomes the order from top to bottom once `push_band_rows`
// stacks them.
std::vector<BandRow> rows_of(const std::vector<CreditWords>& words, PageTextKind kind) {
    std::vector<BandRow> rows;
    rows.reserve(words.size());
    for (const auto& [source, text] : words) {
        rows.push_back({kind, source, text});
    }
    return rows;
}

/// The bytes of the framing character at the front (or the back) of the text: an ASCII space or punctuation mark,
/// or an en or em dash; 0 when the text does not start (end) with one.
std::size_t frame_length(std::string_view text, bool front) {
    // A dash takes several bytes in UTF-8, so it is matched whole before the test of a single byte
    // below.
    for (const std::string_view dash : {std::string_view("\u2013"), std::string_view("\u2014")}) {
        if (front ? text.starts_with(dash) : text.ends_with(dash)) {
            return dash.size();
        }
    }
    if (text.empty()) {
        return 0;
    }
    const auto c = static_cast<unsigned char>(front ? text.front() : text.back());
    // Bytes from 0x80 up belong to longer UTF-8 characters and are refused, so stripping never
    // cuts a letter apart. The unsigned value also keeps `ispunct` and `isspace` within the range
    // they accept.
    return c < 0x80 && (std::ispunct(c) != 0 || std::isspace(c) != 0) ? 1 : 0;
}

/// The text without the dashes, brackets and spaces that often frame a page number ("- 2 -", "— 2 —", "[2]").
std::string_view unframed(std::string_view text) {
    // "[2]" loses "[" here and "]" in the second loop, leaving "2". A text made only of framing
    // ends up empty, where `frame_length` gives 0 and both loops stop.
    for (std::size_t n = frame_length(text, true); n > 0; n = frame_length(text, true)) {
        text.remove_prefix(n);
    }
    for (std::size_t n = frame_length(text, false); n > 0; n = frame_length(text, false)) {
        text.remove_suffix(n);
    }
    return text;
}

/// Whether one of the credit texts the page shows reads `text`, after trimming both.
bool shows_text(std::span<const PageCreditEntry> entries, std::string_view text) {
    const std::string_view wanted = base::trim_ascii_white_space(text);
    // Blank text never counts as shown, even beside a blank credit.
    return !wanted.empty() && std::ranges::any_of(entries, [&](const PageCreditEntry& e) {
        return base::trim_ascii_white_space(e.text.text) == wanted;
    });
}

/// Whether one of the credit texts the page shows is its number, alone or framed by dashes or brackets: scores
/// from other programs often number their pages with plain credits.
bool shows_page_number(std::span<const PageCreditEntry> entries, std::string_view number) {
    // The whole remainder must equal the number: "- 2 -" matches "2", but "Page 2" does not.
    return std::ranges::any_of(entries, [&](const PageCreditEntry& e) { return unframed(e.text.text) == number; });
}

// Identity for a text that no credit supplied. The page index, from 0, goes into `event`, so the
// generated headers of two pages stay distinct.
SourceId page_source(std::size_t page, ComponentKind component) {
    SourceId source;
    source.event = base::saturating_cast<std::uint32_t>(page);
    source.component = component;
    return source;
}

}  // namespace

void push_band_rows(std::vector<PageTextObject>& texts, const metrics::EngravingMetrics& metrics, std::size_t page,
                    std::span<const BandRow> rows, const PageBand& band, TextAlign align, double x) {
    // The rows are measured first because centring needs the full depth. A row without ink adds
    // neither height nor gap: rows of 2 and 3 with an inkless one between them give 2 + 0.5 + 3 =
    // 5.5.
    double stack = 0.0;
    for (const BandRow& row : rows) {
        if (const auto height = page_text_height(metrics, row.kind, row.text)) {
            stack = *height + stack + (stack > 0.0 ? kRowGap : 0.0);
        }
    }
    const double h = band.height;
    // With depth 10 and bottom edge 200, a stack of 4 starts at 190 + 3 = 193, centred. A stack of
    // 12 takes the smaller of -1 and -2, starts at 188 and ends exactly at 200. In a top band the
    // 0 holds a deep stack at the edge, so it overflows downwards.
    double top = band.bottom_anchored ? band.edge - h + std::min((h - stack) / 2, h - stack)
                                      : band.edge + std::max((h - stack) / 2, 0.0);
    for (const BandRow& row : rows) {
        // Uses the same size as the measuring loop, or the stack would no longer be centred. The
        // next row starts from the ink actually placed.
        if (const auto placed = push_page_text_at_top(texts, metrics, page, row.kind, row.source, row.text,
                                                      page_text_size(row.kind), x, top, align)) {
            top = placed->max_y + kRowGap;
        }
    }
}

double credit_width(const style::LayoutStyle& style, double page_width) {
    // A negative margin counts as 0. Margins that use up the whole page give a width of 0 or less,
    // at which `page_text_size_within` leaves the size alone.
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
                // The gap comes only between texts with ink: heights 4, 3 and 2 give 4 + 0.5 + 3 +
                // 0.5 + 2 = 10.
                h += (h > 0.0 ? kRowGap : 0.0) + *height;
            }
        }
        // A page whose credits turn out empty or inkless is still entered, with height 0.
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

        // What the file's own credits already print on the page is not printed a second time by the furniture.
        const std::vector<PageCreditEntry> entries = page_credit_entries(score, i);
        const std::string number_text = std::to_string(i + 1);

        std::vector<BandRow> header = rows_of(page_credit_words(credits, i, "header"), PageTextKind::Header);
        // Only a page without a header credit gets the running title, and the first page never
        // does.
        if (header.empty() && i > 0 && style.show_running_headers && running_header &&
            !shows_text(entries, running_header->text)) {
            header.push_back({PageTextKind::Header, page_source(i, ComponentKind::Header), *running_header});
        }
        push_band_rows(texts, metrics, i, header, top_band, TextAlign::Centre, centre);

        // The first page shows no number at all, not even one from a "page number" credit.
        if (i > 0) {
            std::vector<BandRow> number =
                rows_of(page_credit_words(credits, i, "page number"), PageTextKind::PageNumber);
            if (number.empty() && style.show_page_numbers && !shows_page_number(entries, number_text)) {
                number.push_back(
                    {PageTextKind::PageNumber, page_source(i, ComponentKind::PageNumber), plain_text(number_text)});
            }
            // Odd page numbers stand at the right, even ones at the left.
            const bool right = i % 2 == 0;
            // Index 2 is page 3 and goes right; index 1 is page 2 and goes left.
            push_band_rows(texts, metrics, i, number, top_band, right ? TextAlign::Right : TextAlign::Left,
                           right ? page_width - margin : margin);
        }

        // The block starts where the top band ends, so the header and the number do not move it.
        double top = page.y_offset + margin;
        for (const PageCreditEntry& entry : entries) {
            const TextAlign align = entry.kind == PageTextKind::Lyricist   ? TextAlign::Left
                                    : entry.kind == PageTextKind::Composer ? TextAlign::Right
                                                                           : TextAlign::Centre;
            const double x = align == TextAlign::Left    ? margin
                             : align == TextAlign::Right ? page_width - margin
                                                         : centre;
            const double size = page_text_size_within(metrics, entry.kind, entry.text, page_text_size(entry.kind),
                                                      credit_width(style, page_width));
            // A text without ink leaves `top` unchanged, as `credit_block_heights` also counts
            // nothing for it.
            if (const auto placed = push_page_text_at_top(texts, metrics, i, entry.kind, entry.source, entry.text, size,
                                                          x, top, align)) {
                top = placed->max_y + kRowGap;
            }
        }

        std::vector<BandRow> rights;
        for (std::size_t c = 0; c < credits.size(); ++c) {
            const score::ScoreCredit& credit = credits[c];
            // A rights credit that names no page belongs to the first page alone, whereas header
            // and footer credits without a page show on each one. Credit pages count from 1, hence
            // the `i + 1` in the test.
            const std::uint32_t belongs = credit.page.value_or(1);
            if (belongs != base::saturating_cast<std::uint32_t>(i + 1) ||
                std::ranges::none_of(credit.credit_types, [](const std::string& t) {
                    return base::equal_ignoring_ascii_case(t, "rights");
                })) {
                continue;
            }
            for (std::size_t w = 0; w < credit.words.size(); ++w) {
                // The credit's index and the word's index together tell apart the lines of one
                // credit and those of different credits.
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
                const std::string_view own = base::trim_ascii_white_space(text.text);
                // The rights credits were collected first so that a metadata line with the same
                // trimmed words can be dropped here instead of printed twice.
                if (std::ranges::any_of(
                        rights, [&](const BandRow& r) { return base::trim_ascii_white_space(r.text.text) == own; })) {
                    continue;
                }
                SourceId source;
                // The ordinal advances only for lines that are kept, so a skipped line leaves no
                // hole in the numbering.
                source.ordinal = ordinal++;
                source.component = ComponentKind::Footer;
                footer.push_back({PageTextKind::Footer, source, text});
            }
        }
        // Rights credits go below the footers and do not depend on `show_running_footers`.
        footer.insert(footer.end(), rights.begin(), rights.end());
        push_band_rows(texts, metrics, i, footer, {true, page.y_offset + page.height, margin}, TextAlign::Centre,
                       centre);
    }
    // Positions are already fixed, so sorting changes only the order in the list, not the page.
    sort_page_texts(texts);
    return texts;
}

}  // namespace stavel_layout::pipeline
