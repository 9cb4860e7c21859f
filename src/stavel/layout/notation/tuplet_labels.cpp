#include "stavel/layout/notation/tuplet_labels.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace stavel_layout::notation {

namespace {

using stavel_model::score::TupletPortion;
using stavel_model::score::TupletShowNumber;
using stavel_model::score::TupletShowType;

// Whole notes to 1024ths as the metronome-mark note glyphs draw them: a quarter or half with its stem, so that a
// note value in a label reads as one, never as a bare notehead.
constexpr std::array<std::string_view, 12> kNoteTypeGlyphs{
    "metNoteDoubleWhole", "metNoteWhole",  "metNoteHalfUp",  "metNoteQuarterUp", "metNote8thUp",   "metNote16thUp",
    "metNote32ndUp",      "metNote64thUp", "metNote128thUp", "metNote256thUp",   "metNote512thUp", "metNote1024thUp"};
// A note value in a label is drawn at grace-cue size, so that its head stays smaller than the digits beside it and
// its stem and flags reach little above them.
constexpr double kNoteValueScale = 0.6;
constexpr double kHook = 0.75;
constexpr double kBulge = 4.0 * kCurvedBracketBow;  // of the parabola k t (1 − t) over the span
constexpr int kArcChords = 8;

scene::GlyphName named(std::string_view name) {
    return std::make_shared<const std::string>(name);
}

void push_number(std::vector<TupletLabelComponent>& components, std::uint8_t number) {
    for (const char digit : std::to_string(number)) {
        components.push_back({named(std::string("tuplet") + digit)});
    }
}

void push_type(std::vector<TupletLabelComponent>& components, const std::optional<TupletPortion>& portion,
               stavel_model::music::NoteBase default_type) {
    const auto type = portion && portion->note_type ? *portion->note_type : default_type;
    const auto index = std::min<std::size_t>(static_cast<std::size_t>(type), kNoteTypeGlyphs.size() - 1);
    components.push_back({named(kNoteTypeGlyphs[index]), kNoteValueScale});
    if (portion) {
        for (int dot = 0; dot < portion->dots; ++dot) {
            components.push_back({named("metAugmentationDot"), kNoteValueScale});
        }
    }
}

bool valid_span(double x0, double x1, double gap_start, double gap_end) {
    return x1 > x0 && gap_end >= gap_start;
}

std::vector<scene::LineSegment> hooks(bool above, double x0, double y0, double x1, double y1, double thickness) {
    const double h = above ? kHook : -kHook;
    return {{{x0, y0 + h}, {x0, y0}, thickness}, {{x1, y1}, {x1, y1 + h}, thickness}};
}

}  // namespace

std::vector<TupletLabelComponent> label_components(const stavel_model::score::TupletMark& mark, std::uint8_t actual,
                                                   std::uint8_t normal, stavel_model::music::NoteBase default_type) {
    const std::uint8_t a = mark.tuplet_actual && mark.tuplet_actual->number ? *mark.tuplet_actual->number
                                                                            : mark.actual_number.value_or(actual);
    const std::uint8_t n = mark.tuplet_normal && mark.tuplet_normal->number ? *mark.tuplet_normal->number
                                                                            : mark.normal_number.value_or(normal);
    std::vector<TupletLabelComponent> components;
    const auto push_gap_and_type = [&](const std::optional<TupletPortion>& portion) {
        components.push_back({});
        push_type(components, portion, default_type);
    };
    // A note value's glyph has no side bearing of its own, so a colon after it keeps a gap from its flag or dot.
    const auto push_colon_after_type = [&] {
        components.push_back({});
        components.push_back({named("tupletColon")});
    };
    if (mark.show_number == TupletShowNumber::Both && mark.show_type != TupletShowType::None) {
        // Each number is followed by its own note value, "3♪:2♪", or the actual one alone, "3♪:2": the value after
        // the second number would say the normal notes are of it.
        push_number(components, a);
        push_gap_and_type(mark.tuplet_actual);
        push_colon_after_type();
        push_number(components, n);
        if (mark.show_type == TupletShowType::Both) {
            push_gap_and_type(mark.tuplet_normal);
        }
        return components;
    }
    switch (mark.show_number) {
        case TupletShowNumber::Actual:
            push_number(components, a);
            break;
        case TupletShowNumber::Both:
            push_number(components, a);
            components.push_back({named("tupletColon")});
            push_number(components, n);
            break;
        case TupletShowNumber::None:
            break;
    }
    switch (mark.show_type) {
        case TupletShowType::None:
            break;
        case TupletShowType::Actual:
            push_gap_and_type(mark.tuplet_actual);
            break;
        case TupletShowType::Both:
            push_gap_and_type(mark.tuplet_actual);
            push_colon_after_type();
            push_type(components, mark.tuplet_normal, default_type);
            break;
    }
    return components;
}

std::vector<scene::LineSegment> interrupted_bracket(bool above, double x0, double y0, double x1, double y1,
                                                    double gap_start, double gap_end, double thickness) {
    if (!valid_span(x0, x1, gap_start, gap_end)) {
        return {};
    }
    auto segments = hooks(above, x0, y0, x1, y1, thickness);
    const auto y_at = [&](double x) { return y0 + (y1 - y0) * (x - x0) / (x1 - x0); };
    if (gap_start > x0) {
        const double a = std::min(gap_start, x1);
        segments.push_back({{x0, y0}, {a, y_at(a)}, thickness});
    }
    if (gap_end < x1) {
        const double b = std::max(gap_end, x0);
        segments.push_back({{b, y_at(b)}, {x1, y1}, thickness});
    }
    return segments;
}

std::vector<scene::LineSegment> interrupted_curved_bracket(bool above, double x0, double y0, double x1, double y1,
                                                           double gap_start, double gap_end, double thickness) {
    if (!valid_span(x0, x1, gap_start, gap_end)) {
        return {};
    }
    auto segments = hooks(above, x0, y0, x1, y1, thickness);
    const double k = above ? -kBulge : kBulge;
    const auto curve = [&](double x) {
        const double t = std::clamp((x - x0) / (x1 - x0), 0.0, 1.0);
        return scene::Point{x, y0 + (y1 - y0) * t + k * t * (1.0 - t)};
    };
    const auto chords = [&](double from, double to) {
        for (int i = 0; i < kArcChords; ++i) {
            segments.push_back({curve(from + (to - from) * i / kArcChords),
                                curve(from + (to - from) * (i + 1) / kArcChords), thickness});
        }
    };
    const double a = std::min(gap_start, x1);
    if (a > x0) {
        chords(x0, a);
    }
    const double b = std::max(gap_end, x0);
    if (x1 > b) {
        chords(b, x1);
    }
    return segments;
}

}  // namespace stavel_layout::notation
