/*
 * Places text above the first system in three passes that run in a fixed order. The first sets the
 * words of the credits, the second the title, subtitle and composer texts that are still wanted,
 * and the third stacks the detached rows on top. The running count of placed words links them: it
 * numbers the keys of the credit words, lifts the default row of untyped credits and decides where
 * the detached rows begin. Horizontal places come from the edges of the system that holds the
 * first measure, so the layout must have at least one measure.
 */
#include "stavel/layout/notation/score_credits.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/invariant.h"
#include "stavel/layout/annotations/text_insertion.h"
#include "stavel/layout/lines/line_pieces.h"
#include "stavel/layout/pages/page_credits.h"

namespace stavel_layout::notation {
namespace {

using annotations::TextAlignment;
using annotations::TextObjectKind;
using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceId;
using stavel_model::notation::StyledText;
namespace score = stavel_model::score;

// Smaller y is higher, so the default rows read upward from composer at -2 through subtitle at
// -4.5 and title at -7 to the first other credit at -9.5.
constexpr double kTitleBaseline = -7.0;  // above the first system's top line
constexpr double kSubtitleBaseline = -4.5;
constexpr double kComposerBaseline = -2.0;
constexpr double kFirstCreditBaseline = -9.5;
constexpr double kCreditRowStep = 2.0;
constexpr double kDetachedRowGap = 0.5;

// Only the bytes A to Z change, so 'C' (67) becomes 67 - 65 + 97 = 99, 'c'. Other bytes, those of
// multi-byte characters included, pass through whatever the locale.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return out;
}

// Only the credit's side is lowered, so `type` must be given in lower case. The whole string has
// to match: "Page Number" matches "page number", "page" does not.
bool names_type(const score::ScoreCredit& credit, std::string_view type) {
    return std::ranges::any_of(credit.credit_types, [&](const std::string& t) { return lower_ascii(t) == type; });
}

/// Credits of another page, and credits that belong in a page's header, footer, number or rights, stay off.
bool on_first_page(const score::ScoreCredit& credit) {
    return !credit.page || *credit.page == 1;
}
// One excluded type is enough to keep a credit off, even when it also carries a type such as
// title.
bool shown_above_music(const score::ScoreCredit& credit) {
    return on_first_page(credit) && !names_type(credit, "page number") && !names_type(credit, "header") &&
           !names_type(credit, "footer") && !names_type(credit, "rights");
}

// The first match wins, so a credit typed both title and composer is a title. One without a type,
// or with an unlisted one, is a plain credit.
TextObjectKind credit_kind(const score::ScoreCredit& credit) {
    if (names_type(credit, "title")) {
        return TextObjectKind::Title;
    }
    if (names_type(credit, "subtitle")) {
        return TextObjectKind::Subtitle;
    }
    if (names_type(credit, "composer")) {
        return TextObjectKind::Composer;
    }
    return TextObjectKind::Credit;
}

// Only plain credits climb with `placed`: -9.5 for 0, -11.5 for 1, -15.5 for 3. The count covers
// words of every kind, so a title word placed earlier lifts a later plain credit by a row too.
double default_baseline(TextObjectKind kind, std::uint64_t placed) {
    switch (kind) {
        case TextObjectKind::Title:
            return kTitleBaseline;
        case TextObjectKind::Subtitle:
            return kSubtitleBaseline;
        case TextObjectKind::Composer:
            return kComposerBaseline;
        default:
            return kFirstCreditBaseline - kCreditRowStep * static_cast<double>(placed);
    }
}

struct SystemEdges {
    double left = 0.0;
    double right = 0.0;
    [[nodiscard]] double middle() const { return (left + right) / 2.0; }
};

/// Where a credit of the kind stands across the system: titles and subtitles centred, composers at the right edge,
/// other credits at their own x.
std::pair<TextAlignment, double> across(TextObjectKind kind, const SystemEdges& system, double own_x) {
    switch (kind) {
        case TextObjectKind::Title:
        case TextObjectKind::Subtitle:
            return {TextAlignment::Centre, system.middle()};
        case TextObjectKind::Composer:
            return {TextAlignment::Right, system.right};
        default:
            return {TextAlignment::Left, own_x};
    }
}

// The ordinal is a running number within its pass, so it differs for every word that the pass
// places.
SourceId credit_key(std::uint64_t credit, std::uint64_t word, std::uint64_t ordinal) {
    return {0, 0, lines::key_index(credit), word, ComponentKind::Credit, ordinal};
}

}  // namespace

void add_score_credit_scene(scene::EngravingSceneBuilder& builder, const score::Score& score,
                            std::span<const LayoutMeasure> measures, const metrics::EngravingMetrics& font) {
    base::invariant(!measures.empty(), "a layout with credits has a first measure");
    const lines::SystemTable systems(measures);
    // The system is looked up by the first measure's own number, so the table need not start with
    // it.
    const auto first_system =
        std::ranges::find(systems.bounds(), measures.front().system, [](const auto& b) { return b.system; });
    base::invariant(first_system != systems.bounds().end(), "a layout with credits has a first system");
    const SystemEdges edges{first_system->left_x, first_system->right_x};
    const double first_measure_x = measures.front().x;

    // Runs on across credits and is not reset for each one, since both keys and rows depend on it.
    std::uint64_t placed = 0;
    for (std::size_t c = 0; c < score.text.credits.size(); ++c) {
        const score::ScoreCredit& credit = score.text.credits[c];
        if (!shown_above_music(credit)) {
            continue;
        }
        const TextObjectKind kind = credit_kind(credit);
        for (std::size_t w = 0; w < credit.words.size(); ++w) {
            const score::CreditWords& word = credit.words[w];
            const double x = word.position.resolve_x(0.0, first_measure_x);
            const double y = word.position.resolve_y(0.0, default_baseline(kind, placed));
            // For titles, subtitles and composers `across` ignores the word's own x, while the
            // resolved y is used for every kind.
            const auto [alignment, at] = across(kind, edges, x);
            (void)annotations::prepare_align_and_insert_single_text(builder, font,
                                                                    scene::ObjectKey::source(credit_key(c, w, placed)),
                                                                    {}, kind, word.text, alignment, at, y);
            // Checked before the increment, because a count that wrapped to 0 would repeat earlier
            // keys.
            base::invariant(placed < std::numeric_limits<std::uint64_t>::max(),
                            "score credit word count fits canonical u64 identity");
            ++placed;
        }
    }

    // The header texts the credits of the first page do not already show.
    const auto shown_by_credit = [&](const std::string& text) {
        // Compares each credit word's full text exactly: a title split over two credit words does
        // not count as shown.
        return std::ranges::any_of(score.text.credits, [&](const score::ScoreCredit& credit) {
            return on_first_page(credit) && std::ranges::any_of(credit.words, [&](const score::CreditWords& word) {
                       return word.text.text == text;
                   });
        });
    };
    const auto header = [&](const std::optional<StyledText>& styled,
                            const std::optional<std::string>& plain) -> std::optional<StyledText> {
        // A styled text takes precedence, and when the credits already show it the result is empty
        // without a look at the plain one.
        if (styled) {
            return shown_by_credit(styled->text) ? std::nullopt : styled;
        }
        if (plain) {
            return StyledText{*plain, {}, stavel_model::notation::TextRole::Credit};
        }
        return std::nullopt;
    };
    struct Header {
        std::optional<StyledText> text;
        TextObjectKind kind;
    };
    const Header headers[] = {{header(score.text.title, score.title), TextObjectKind::Title},
                              {header(score.text.subtitle, score.subtitle), TextObjectKind::Subtitle},
                              {header(score.text.composer, std::nullopt), TextObjectKind::Composer}};
    std::uint64_t k = 0;
    for (const Header& entry : headers) {
        if (!entry.text) {
            continue;
        }
        // The largest 32-bit number stands where a credit's index would, which sets these keys
        // apart from those of the credit words.
        const auto [alignment, at] = across(entry.kind, edges, first_measure_x);
        (void)annotations::prepare_align_and_insert_single_text(
            builder, font, scene::ObjectKey::source(credit_key(std::numeric_limits<std::uint32_t>::max(), 0, k)), {},
            entry.kind, *entry.text, alignment, at, default_baseline(entry.kind, 0));
        ++k;
    }

    // Words written so far from their staff that they stand for credits, each row above the one before.
    const double row_baseline = kFirstCreditBaseline - kCreditRowStep * static_cast<double>(placed);
    // Top edge of the last detached row that was placed. It stays empty until there is one, so
    // that the first row keeps `row_baseline`.
    std::optional<double> reference;
    for (const auto& [source, text] : pipeline::detached_credit_rows(score.parts)) {
        const auto id = annotations::prepare_align_and_insert_single_text(
            builder, font, scene::ObjectKey::source(source), {}, TextObjectKind::Credit, text, TextAlignment::Centre,
            edges.middle(), row_baseline);
        // A row that produced no object leaves the reference alone, so the next row closes up
        // without a gap.
        if (!id) {
            continue;
        }
        const shape::Bounds box = builder.objects()[*id].shapes.shape.bounds();
        // The row's height is known only once its object exists, so it is inserted first and moved
        // afterwards. With the reference at -15 and a box from -14.5 to -13, dy is -15 - 0.5 + 13
        // = -2.5: the bottom lands at -15.5, half a space above the row below.
        const double dy = reference ? *reference - kDetachedRowGap - box.max_y : 0.0;
        builder.translate_object(*id, 0.0, dy);
        // `box` was copied before the move, so dy has to be added to get the new top, -17 in the
        // example above.
        reference = box.min_y + dy;
    }
}

}  // namespace stavel_layout::notation
