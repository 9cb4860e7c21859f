/*
 * Collects the text that stands on a page apart from the music, and turns a piece of text into a
 * painted object at a given spot. The entries for a page come from the score's credits, and the
 * first page adds the score's own title, subtitle and composer and the words placed far from their
 * staff. Measuring, fitting and placing share one helper that shapes the text at the origin, so a
 * height or size asked for beforehand agrees with the ink placed later. Pages are counted from 0
 * here and from 1 in the credits. No state outlives a call.
 */
#include "stavel/layout/pages/page_credits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "base/checked.h"
#include "base/text_case.h"
#include "base/unicode.h"
#include "stavel/layout/annotations/text_insertion.h"
#include "stavel/layout/annotations/text_object.h"

namespace stavel_layout::pipeline {

namespace score = stavel_model::score;
using stavel_model::identity::ComponentKind;

namespace {

// Words further than this from their staff stand for credits.
constexpr double kDetachedWordsDistance = 24.0;

// A credit may carry several types, and one match among them is enough.
bool has_type(const score::ScoreCredit& credit, std::string_view type) {
    return std::ranges::any_of(credit.credit_types,
                               [&](const std::string& t) { return base::equal_ignoring_ascii_case(t, type); });
}

// The match is exact, unlike that of has_type: a type not given in lower case still finds its
// credits but labels them as plain Credit.
ComponentKind component_of(std::string_view type) {
    if (type == "header") {
        return ComponentKind::Header;
    }
    if (type == "footer") {
        return ComponentKind::Footer;
    }
    if (type == "page number") {
        return ComponentKind::PageNumber;
    }
    return ComponentKind::Credit;
}

// The order of the tests decides for a credit of several types: one marked both composer and
// subtitle becomes a Subtitle.
PageTextKind kind_of(const score::ScoreCredit& credit) {
    if (has_type(credit, "title")) {
        return PageTextKind::Title;
    }
    if (has_type(credit, "subtitle")) {
        return PageTextKind::Subtitle;
    }
    if (has_type(credit, "composer")) {
        return PageTextKind::Composer;
    }
    if (has_type(credit, "lyricist")) {
        return PageTextKind::Lyricist;
    }
    return PageTextKind::Credit;
}

StyledText plain_text(std::string text) {
    StyledText styled;
    styled.text = std::move(text);
    return styled;
}

// The table is indexed by the enumerator's value, so its order must follow the declaration of
// PageTextKind, and a new kind needs a new entry here and in page_text_size. Several kinds share
// one scene kind.
annotations::TextObjectKind scene_kind(PageTextKind kind) {
    using annotations::TextObjectKind;
    constexpr std::array<TextObjectKind, 9> kKinds{
        TextObjectKind::Title,  TextObjectKind::Subtitle, TextObjectKind::Composer,
        TextObjectKind::Credit, TextObjectKind::Credit,   TextObjectKind::Header,
        TextObjectKind::Footer, TextObjectKind::Footer,   TextObjectKind::PageNumber};
    return kKinds[static_cast<std::size_t>(kind)];
}

// Succeeds only when the text yields a shape, so callers may dereference the shape once they hold
// a result.
std::optional<annotations::PreparedTextObject> prepare_at_origin(const metrics::EngravingMetrics& metrics,
                                                                 PageTextKind kind, const SourceId& source,
                                                                 const StyledText& text, double size) {
    const annotations::TextRunRequest run{text, size};
    auto prepared = annotations::prepare_text_object(metrics, scene::ObjectKey::source(source), {}, scene_kind(kind),
                                                     std::span(&run, 1), 0.0, 0.0);
    if (!prepared || !prepared->shape) {
        return std::nullopt;
    }
    return std::move(*prepared);
}

}  // namespace

// Indexed by the enumerator's value like the table in scene_kind: value 0 gives 4.4, value 1 gives
// 2.8.
double page_text_size(PageTextKind kind) {
    constexpr std::array<double, 9> kSizes{4.4, 2.8, 2.0, 2.0, 2.0, 2.2, 1.8, 1.8, 2.2};
    return kSizes[static_cast<std::size_t>(kind)];
}

// A credit that names no page counts on each page asked for, unlike in page_credit_entries, where
// it belongs to the first page alone.
std::vector<CreditWords> page_credit_words(std::span<const score::ScoreCredit> credits, std::size_t page,
                                           std::string_view type) {
    std::vector<CreditWords> out;
    const std::uint32_t page_number = base::saturating_cast<std::uint32_t>(page + 1);
    for (std::size_t c = 0; c < credits.size(); ++c) {
        const score::ScoreCredit& credit = credits[c];
        if (!has_type(credit, type) || (credit.page && *credit.page != page_number)) {
            continue;
        }
        for (std::size_t w = 0; w < credit.words.size(); ++w) {
            // The source leads back to the words: the event is the credit's index in the score,
            // the member the index of the words within it.
            SourceId source;
            source.member = w;
            source.event = base::saturating_cast<std::uint32_t>(c);
            source.component = component_of(type);
            out.emplace_back(source, credit.words[w].text);
        }
    }
    return out;
}

// Gathers in the order credits, metadata, detached words, then sorts. Credits go first because the
// metadata is checked against the texts they leave in the set.
std::vector<PageCreditEntry> page_credit_entries(const score::Score& score, std::size_t page) {
    std::vector<PageCreditEntry> entries;
    std::set<std::string, std::less<>> seen;
    const std::uint32_t page_number = base::saturating_cast<std::uint32_t>(page + 1);
    const auto& credits = score.text.credits;
    for (std::size_t c = 0; c < credits.size(); ++c) {
        const score::ScoreCredit& credit = credits[c];
        // Without a page of its own a credit falls to page 0.
        const bool on_page = credit.page ? *credit.page == page_number : page == 0;
        // Running texts and rights do not join the block of credits; page_credit_words can fetch
        // them by type.
        if (!on_page || has_type(credit, "page number") || has_type(credit, "header") || has_type(credit, "footer") ||
            has_type(credit, "rights")) {
            continue;
        }
        if (page > 0 && (has_type(credit, "title") || has_type(credit, "subtitle"))) {
            continue;
        }
        const PageTextKind kind = kind_of(credit);
        for (std::size_t w = 0; w < credit.words.size(); ++w) {
            // Texts that differ only in outer white space count as one, and the first keeps its
            // place and kind: "Sonata" and " Sonata " give a single entry.
            const std::string key(base::trim_ascii_white_space(credit.words[w].text.text));
            if (!seen.insert(key).second) {
                continue;
            }
            SourceId source;
            source.member = w;
            // The ordinal is the place in order of collection, taken before the sort below, so it
            // need not match the final position.
            source.ordinal = entries.size();
            source.event = base::saturating_cast<std::uint32_t>(c);
            source.component = ComponentKind::Credit;
            entries.push_back({credit.words[w].text, source, kind});
        }
    }
    if (page == 0) {
        // The styled text wins over the plain one, and nothing is added when both are missing or a
        // credit on this page already shows the same text.
        const auto add_metadata = [&](const std::optional<StyledText>& styled, const std::optional<std::string>& plain,
                                      PageTextKind kind) {
            std::optional<StyledText> text = styled;
            if (!text && plain) {
                text = plain_text(*plain);
            }
            if (!text || seen.contains(std::string(base::trim_ascii_white_space(text->text)))) {
                return;
            }
            SourceId source;
            source.ordinal = entries.size();
            // No credit stands behind this entry, so the largest value takes the place of a credit
            // index.
            source.event = std::numeric_limits<std::uint32_t>::max();
            source.component = ComponentKind::Credit;
            entries.push_back({*text, source, kind});
        };
        add_metadata(score.text.title, score.title, PageTextKind::Title);
        add_metadata(score.text.subtitle, score.subtitle, PageTextKind::Subtitle);
        add_metadata(score.text.composer, std::nullopt, PageTextKind::Composer);
        // These rows keep the source that points to their place in the music and are not compared
        // with the texts already seen.
        for (auto& [source, text] : detached_credit_rows(score.parts)) {
            entries.push_back({std::move(text), source, PageTextKind::Credit});
        }
    }
    // The sort must be stable, as everything after title and subtitle ranks equal and keeps its
    // order: composer, title, lyricist becomes title, composer, lyricist.
    std::ranges::stable_sort(entries, {}, [](const PageCreditEntry& e) {
        return e.kind == PageTextKind::Title ? 0 : e.kind == PageTextKind::Subtitle ? 1 : 2;
    });
    return entries;
}

// Walks parts, measures, events and components in score order, which is also the order of the
// rows.
std::vector<CreditWords> detached_credit_rows(std::span<const score::Part> parts) {
    std::vector<CreditWords> out;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const auto& measures = parts[p].measures;
        for (std::size_t m = 0; m < measures.size(); ++m) {
            const auto& events = measures[m].events;
            for (std::size_t e = 0; e < events.size(); ++e) {
                const auto* direction = std::get_if<score::DirectionMark>(&events[e].kind);
                if (direction == nullptr) {
                    continue;
                }
                for (std::size_t c = 0; c < direction->components.size(); ++c) {
                    const auto* words = std::get_if<score::direction::Words>(&direction->components[c]);
                    if (words == nullptr) {
                        continue;
                    }
                    // Both offsets count together and a missing one is zero: 20 with 5 gives 25
                    // and is detached, while 24 alone is not. The sign does not matter, so words
                    // far below qualify too.
                    const double offset =
                        words->position.default_y.value_or(0.0) + words->position.relative_y.value_or(0.0);
                    if (!(std::abs(offset) > kDetachedWordsDistance)) {
                        continue;
                    }
                    SourceId source;
                    source.part = base::saturating_cast<std::uint32_t>(p);
                    source.measure = base::saturating_cast<std::uint32_t>(m);
                    source.event = base::saturating_cast<std::uint32_t>(e);
                    source.ordinal = c;
                    source.component = ComponentKind::Expression;
                    // Of several styled runs the first alone is taken; the plain text serves when
                    // there is none.
                    out.emplace_back(source, words->styled.empty() ? plain_text(words->text) : words->styled.front());
                }
            }
        }
    }
    return out;
}

// Returns page indices in ascending order without duplicates: credits naming pages 3, 3 and 1 give
// 0, 1, 2.
std::vector<std::size_t> pages_with_credit_rows(const score::Score& score) {
    std::set<std::size_t> pages{0, 1};
    for (const score::ScoreCredit& credit : score.text.credits) {
        // A page number of 0 is passed over, since subtracting one from it would wrap around to a
        // huge index.
        if (credit.page && *credit.page >= 1) {
            pages.insert(*credit.page - 1);
        }
    }
    return {pages.begin(), pages.end()};
}

// The height is that of the ink, not of the line, and is empty when the text yields no shape.
std::optional<double> page_text_height(const metrics::EngravingMetrics& metrics, PageTextKind kind,
                                       const StyledText& text, double size) {
    SourceId measuring;
    measuring.component = ComponentKind::Credit;
    const auto prepared = prepare_at_origin(metrics, kind, measuring, text, size);
    if (!prepared) {
        return std::nullopt;
    }
    const shape::Bounds& b = prepared->shape->bounds();
    return b.max_y - b.min_y;
}

// Only ever shrinks: at size 4 with ink 80 wide and a width of 60 the result is 3, while narrower
// ink keeps its size.
double page_text_size_within(const metrics::EngravingMetrics& metrics, PageTextKind kind, const StyledText& text,
                             double size, double width) {
    // Written as a negation so that a width that is not a number also leaves the size alone, as
    // zero and negative widths do.
    if (!(width > 0.0)) {
        return size;
    }
    SourceId measuring;
    measuring.component = ComponentKind::Credit;
    const auto prepared = prepare_at_origin(metrics, kind, measuring, text, size);
    if (!prepared) {
        return size;
    }
    const shape::Bounds& b = prepared->shape->bounds();
    const double ink = b.max_x - b.min_x;
    // Shaped text scales with its size, so one step finds the size that fits.
    return ink > width ? size * width / ink : size;
}

// Places the ink itself rather than the text's origin: its upper edge lands on top, and its left
// edge, middle or right edge on x. Returns the bounds of the placed ink, or nothing, with the list
// left untouched, when the text cannot be shaped or moved.
std::optional<shape::Bounds> push_page_text_at_top(std::vector<PageTextObject>& texts,
                                                   const metrics::EngravingMetrics& metrics, std::size_t page,
                                                   PageTextKind kind, const SourceId& source, const StyledText& text,
                                                   double size, double x, double top, TextAlign align) {
    const auto prepared = prepare_at_origin(metrics, kind, source, text, size);
    if (!prepared) {
        return std::nullopt;
    }
    const shape::Bounds& b = prepared->shape->bounds();
    // Ink from 1 to 11 centred on x = 50 has its anchor at 6, moves by 44 and ends up between 45
    // and 55.
    const double anchor = align == TextAlign::Left     ? b.min_x
                          : align == TextAlign::Centre ? (b.min_x + b.max_x) / 2
                                                       : b.max_x;
    const auto moved = annotations::translate_text_object(*prepared, x - anchor, top - b.min_y);
    if (!moved || !moved->shape) {
        return std::nullopt;
    }
    std::vector<PagePaintPrimitive> paint;
    for (auto& [layer, colour, geometry] : annotations::prepared_text_paint(moved->primitives)) {
        paint.push_back({std::move(geometry), colour, layer});
    }
    PageTextObject object;
    object.source = source;
    object.primitives = shape::share(std::move(paint));
    object.page = base::saturating_cast<std::uint32_t>(page);
    object.bounds = moved->shape->bounds();
    object.kind = kind;
    texts.push_back(std::move(object));
    return texts.back().bounds;
}

}  // namespace stavel_layout::pipeline
