#include "stavel/layout/placement/brace_glyph.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace stavel_layout::placed {

namespace {

constexpr std::string_view kBrace = "brace";

// The brace's height in staff spaces when the font gives none, and the least height it is divided by.
constexpr double kDefaultHeight = 4.0;
constexpr double kLeastHeight = 0.1;

// A plain brace stretched this much widens by the stretch raised to this power, so a tall brace stays slim.
constexpr double kWidthDamping = 0.62;

struct PreferredAlternate {
    double up_to_ratio;  ///< of target height to the plain brace's height
    std::string_view glyph;
};

constexpr std::array<PreferredAlternate, 4> kPreferred = {{
    {1.25, "braceSmall"},
    {2.5, kBrace},
    {4.0, "braceLarge"},
    {6.0, "braceLarger"},
}};
constexpr std::string_view kFlattest = "braceFlat";

std::string_view preferred_glyph(double ratio) {
    for (const auto& row : kPreferred) {
        if (ratio <= row.up_to_ratio) {
            return row.glyph;
        }
    }
    return kFlattest;
}

std::optional<double> box_height(const metrics::EngravingMetrics& metrics, std::string_view name) {
    const auto glyph = metrics.glyph(name);
    if (!glyph) {
        return std::nullopt;
    }
    return glyph->north_east.y - glyph->south_west.y;
}

double at_least_least_height(double height) {
    return std::isnan(height) ? kLeastHeight : std::max(height, kLeastHeight);
}

// The alternates of the brace that the font draws as themselves, in font order.
std::vector<std::string> exact_alternates(const metrics::EngravingMetrics& metrics) {
    std::vector<std::string> names;
    for (const auto& alternate : metrics.glyph_alternates(kBrace)) {
        if (metrics.resolve_required_alternate(kBrace, alternate.name).is_exact()) {
            names.push_back(alternate.name);
        }
    }
    return names;
}

}  // namespace

BraceGlyph brace_glyph_strategy(const metrics::EngravingMetrics& metrics, double target_height) {
    const auto plain_height = box_height(metrics, kBrace);
    const double natural = plain_height ? at_least_least_height(*plain_height) : kDefaultHeight;
    const double target = std::isnan(target_height) ? 0.0 : std::max(target_height, 0.0);
    const std::string_view preferred = preferred_glyph(target / natural);

    const std::vector<std::string> candidates = exact_alternates(metrics);
    const bool preferred_usable = preferred != kBrace && std::ranges::find(candidates, preferred) != candidates.end();
    const std::string_view chosen = preferred_usable ? preferred : kBrace;

    const double height =
        at_least_least_height(box_height(metrics, chosen).value_or(plain_height.value_or(kDefaultHeight)));
    const double vertical = target / height;
    const bool damped = chosen == kBrace && candidates.empty() && vertical > 1.0;
    return BraceGlyph{chosen, damped ? std::pow(vertical, kWidthDamping) : vertical, vertical};
}

}  // namespace stavel_layout::placed
