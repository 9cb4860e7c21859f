/*
 * Prepares the hyphens between two syllables and the extender line after one as text objects, and
 * works out how far verse lines must move down to clear each other. Hyphens and extenders pass the
 * same check of metrics, baseline and span before anything is placed. Both distinguish an error
 * from an empty success, which means the gap is too small to draw in. The verse shifts are
 * computed separately, from measured spans, and are returned rather than applied.
 */
#include "stavel/layout/lyrics/lyric_lines.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace stavel_layout::lyrics {

namespace {

// The room kept between one verse line's descent and the next one's ascent.
constexpr double kVerseGap = 0.25;
// An extender no longer than this counts as having no length.
constexpr double kTolerance = 1e-9;

bool finite(double value) {
    return std::isfinite(value);
}

// Reports the first problem found, in the order metrics, baseline, span. The strict comparison
// means an empty or backward span is an error, not an empty result.
base::Result<void, TextSceneError> check_span(const LyricLineMetrics& line, double baseline, double start, double end) {
    if (!line.is_valid()) {
        return base::fail(TextSceneError::InvalidLyricMetrics);
    }
    if (!finite(baseline)) {
        return base::fail(TextSceneError::InvalidGeometry);
    }
    if (!finite(start) || !finite(end) || !(start < end)) {
        return base::fail(TextSceneError::InvalidSpan);
    }
    return {};
}

// Rounded half away from zero, saturating into the unsigned 64-bit range.
std::uint64_t rounded_count(double value) {
    const double rounded = std::round(value);
    // Zero, negative values and NaN all give 0; the caller raises that to one hyphen.
    if (!(rounded > 0.0)) {
        return 0;
    }
    // This is two to the 64th, the first value the type cannot hold; converting it or anything
    // larger would be undefined.
    if (rounded >= 18446744073709551616.0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(rounded);
}

// std::max with a NaN gives a result that depends on argument order; here the other operand wins,
// and NaN comes out only when both are NaN.
double max_ignoring_nan(double a, double b) {
    if (std::isnan(a)) {
        return b;
    }
    if (std::isnan(b)) {
        return a;
    }
    return std::max(a, b);
}

}  // namespace

// Gaps may be zero, but the hyphen spacing is a divisor and must be positive. The extender offset
// may have either sign.
bool LyricLineMetrics::is_valid() const {
    const auto non_negative = [](double v) { return finite(v) && v >= 0.0; };
    const auto positive = [](double v) { return finite(v) && v > 0.0; };
    return non_negative(hyphen_min_gap) && non_negative(extender_start_gap) && non_negative(extender_end_gap) &&
           positive(hyphen_spacing) && positive(extender_thickness) && finite(extender_offset);
}

LyricLineMetrics standard_lyric_line_metrics(const metrics::EngravingMetrics& font) {
    LyricLineMetrics line;
    // Only the thickness comes from the font; the other distances keep the struct's defaults.
    line.extender_thickness = font.engraving_defaults().lyric_line_thickness;
    return line;
}

base::Result<std::optional<PreparedTextObject>, TextSceneError> prepare_lyric_hyphens(
    const metrics::EngravingMetrics& font, annotations::ObjectKey key, annotations::ObjectOwner owner,
    const annotations::StyledText& syllable, const LyricLineMetrics& line, double size, double baseline, double start,
    double end) {
    TRY(check_span(line, baseline, start, end));
    const double gap = end - start;
    // A gap exactly as wide as the minimum still gets a hyphen.
    if (line.hyphen_min_gap > gap) {
        return std::nullopt;
    }
    // Copying the syllable gives the hyphen its style; only the text is replaced.
    annotations::StyledText hyphen = syllable;
    hyphen.text.assign(1, '-');
    const auto request =
        metrics::ShapeTextRequest::from_styled_text(hyphen, font.text_style_id(), font.text_face_id(), size);
    if (!request) {
        return base::fail(TextSceneError::InvalidRun);
    }
    // Shaped once, then shared by every hyphen placed in this gap.
    const auto shaped = std::make_shared<const metrics::ShapedTextRun>(font.shape_text_request(*request));
    const double ink_width = shaped->ink ? shaped->ink->bounds().max_x - shaped->ink->bounds().min_x : 0.0;
    // The larger of advance and ink serves for centring, so a glyph whose ink exceeds its advance
    // is still measured in full.
    const double width = std::max(std::abs(shaped->advance_x), ink_width);
    if (!finite(width) || !(width > 0.0)) {
        return std::nullopt;
    }
    // The minimum gap is taken off both sides before dividing by the spacing. With a gap of 10, a
    // minimum gap of 1, a spacing of 3 and a narrow hyphen, 8 / 3 rounds to 3. The result is at
    // least one.
    const std::uint64_t requested = std::max<std::uint64_t>(
        rounded_count(std::max(gap - 2.0 * line.hyphen_min_gap, width) / line.hyphen_spacing), 1);
    const std::uint64_t drawn = std::min(requested, kMaximumHyphensPerGap);

    const auto& style = syllable.style.resolved;
    std::vector<annotations::PreparedTextPrimitive> primitives;
    std::vector<annotations::TextFallback> fallbacks;
    std::vector<annotations::EngravingShape> ink;
    for (std::uint64_t i = 1; i <= drawn; ++i) {
        // Divides the gap into one more part than there are hyphens and centres each on a
        // division: three hyphens in a gap of 10 are centred 2.5, 5 and 7.5 after the start. Using
        // the capped count keeps them spread over the whole gap.
        const double x = start + static_cast<double>(i) * gap / static_cast<double>(drawn + 1) - width / 2.0;
        auto run = TRY(annotations::place_shaped_run(*request, shaped, style.color, style.enclosure, x, baseline));
        if (run.ink) {
            ink.push_back(*run.ink);
        }
        // Every placement repeats the same run, so its fallbacks are listed once.
        for (const auto& fallback : *run.fallbacks) {
            if (std::find(fallbacks.begin(), fallbacks.end(), fallback) == fallbacks.end()) {
                fallbacks.push_back(fallback);
            }
        }
        primitives.emplace_back(
            annotations::PreparedRunPrimitive{std::make_shared<const annotations::PreparedTextRun>(std::move(run)),
                                              annotations::TextRunKind::LyricHyphen});
    }
    PreparedTextObject object;
    // Records the uncapped count beside the number drawn, so the reduction can be reported.
    if (requested > kMaximumHyphensPerGap) {
        object.hyphen_overflow = annotations::HyphenOverflow{requested, static_cast<std::uint16_t>(drawn)};
    }
    object.owner = owner;
    object.key = key;
    object.primitives = shape::share(std::move(primitives));
    object.fallbacks = shape::share(std::move(fallbacks));
    object.baseline = baseline;
    object.shape = annotations::EngravingShape::union_of(ink);
    object.kind = annotations::TextObjectKind::LyricHyphen;
    return object;
}

base::Result<std::optional<PreparedTextObject>, TextSceneError> prepare_lyric_extender(
    annotations::ObjectKey key, annotations::ObjectOwner owner, std::optional<annotations::Rgba> colour,
    const LyricLineMetrics& line, double baseline, double start, double end) {
    TRY(check_span(line, baseline, start, end));
    const double x0 = start + line.extender_start_gap;
    const double x1 = end - line.extender_end_gap;
    // The end gaps may use up the whole span; that is an empty result, not an error.
    if (x1 <= x0 + kTolerance) {
        return std::nullopt;
    }
    const double y = baseline + line.extender_offset;
    const double t = line.extender_thickness;
    // The stroke is centred on y, so its shape reaches half the thickness above and below.
    auto shape = annotations::bounds_shape({x0, y - t / 2.0, x1, y + t / 2.0});
    if (!shape) {
        return base::fail(TextSceneError::InvalidSpan);
    }
    PreparedTextObject object;
    object.owner = owner;
    object.key = key;
    object.primitives = shape::share<annotations::PreparedTextPrimitive>(
        {annotations::PreparedTextLine{{{x0, y}, {x1, y}, t}, colour}});
    object.fallbacks = shape::share(std::vector<annotations::TextFallback>{});
    object.baseline = baseline;
    object.shape = std::move(shape);
    object.kind = annotations::TextObjectKind::LyricExtender;
    return object;
}

// Returns one downward shift per span, in input order. Spans must arrive grouped by part and
// staff, and within that by verse label from top to bottom, because only neighbouring entries are
// compared. Each part and staff starts afresh with its first verse unshifted.
std::vector<double> lyric_verse_block_shifts(std::span<const LyricVerseSpan> spans) {
    std::vector<double> shifts(spans.size(), 0.0);
    std::size_t block_start = 0;
    while (block_start < spans.size()) {
        std::size_t block_end = block_start + 1;
        while (block_end < spans.size() && spans[block_end].part == spans[block_start].part &&
               spans[block_end].staff == spans[block_start].staff) {
            ++block_end;
        }
        struct Previous {
            double shift = 0.0;
            double baseline = 0.0;
            double descent = 0.0;
        };
        std::optional<Previous> previous;
        std::size_t line_start = block_start;
        while (line_start < block_end) {
            std::size_t line_end = line_start + 1;
            while (line_end < block_end && spans[line_end].label == spans[line_start].label) {
                ++line_end;
            }
            // Starting from NaN lets the first real baseline replace it, and leaves NaN when no
            // span has one. Ascent and descent start at 0, so they never go negative.
            double baseline = std::numeric_limits<double>::quiet_NaN();
            double ascent = 0.0;
            double descent = 0.0;
            for (std::size_t i = line_start; i < line_end; ++i) {
                baseline = max_ignoring_nan(baseline, spans[i].baseline);
                ascent = max_ignoring_nan(ascent, spans[i].ascent);
                descent = max_ignoring_nan(descent, spans[i].descent);
            }
            // A line without a finite baseline keeps a zero shift and is passed over, so the next
            // line is measured against the last usable one.
            if (finite(baseline)) {
                double shift = 0.0;
                if (previous) {
                    // With the line above at baseline 5, descent 0.4 and no shift, a line at
                    // baseline 6 with ascent 1.2 moves by 5 + 0.4 + 0.25 + 1.2 - 6 = 0.85. Taking
                    // at least the previous shift carries a push down to the later verses, so
                    // their own spacing does not shrink.
                    shift = std::max(previous->shift, previous->shift + previous->baseline + previous->descent +
                                                          kVerseGap + ascent - baseline);
                }
                if (shift > 0.0) {
                    for (std::size_t i = line_start; i < line_end; ++i) {
                        shifts[i] = shift;
                    }
                }
                // The baseline is stored unshifted, which is why the sum above adds the shift
                // separately.
                previous = Previous{shift, baseline, descent};
            }
            line_start = line_end;
        }
        block_start = block_end;
    }
    return shifts;
}

}  // namespace stavel_layout::lyrics
