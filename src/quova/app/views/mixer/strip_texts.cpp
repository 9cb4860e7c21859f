/*
 * Produces the short texts on a strip and picks the ink that reads on a coloured background. The
 * functions keep no state. The ink choices build on each other: channels are made linear, weighted
 * into a luminance, and two luminances compared as a contrast ratio, following the WCAG formulas.
 */
#include "quova/app/views/mixer/strip_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/utf8.h"
#include "quova/app/support/i18n.h"

namespace quova_app_views_mixer {
namespace {

namespace i18n = quova_app_support::i18n;

// Body text needs this contrast against its background to read comfortably.
constexpr double kReadableContrast = 4.5;

double linear_channel(std::uint32_t channel) {
    // The mask lets callers pass a colour shifted but not masked: `rgb >> 8` still carries red
    // above the green byte.
    const double c = double(channel & 0xFF) / 255;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

std::string gain_readout_text(bool shown, float gain) {
    if (!shown) {
        return "—";
    }
    // Written as a negation so that NaN is caught along with zero and negative gains, before the
    // logarithm sees them.
    if (!(gain > 0)) {
        return "-inf dB";
    }
    // Rounded before the zero test: a gain of 0.5 gives -6.0206 and reads -6.0, while 0.999 gives
    // -0.0087, which becomes the negative zero handled next.
    double tenths = std::round(20 * std::log10(double(gain)) * 10) / 10;
    if (tenths == 0) {
        tenths = 0;  // a level just under unity rounds to -0.0, which reads as a fault
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dB", tenths);
    return text;
}

std::span<const quova_audio::fx::EffectSlot> chain_of(const quova_audio::fx::EffectGraphConfig& graph,
                                                      const quova_app_shell::EffectTarget& target) {
    if (target.kind == quova_app_shell::EffectTarget::Kind::Master) {
        return graph.master;
    }
    // A part index past the configured parts yields an empty chain. The span owns nothing, so the
    // graph's lists must outlive its use.
    if (target.part < graph.parts.size()) {
        return graph.parts[target.part];
    }
    return {};
}

std::string effect_slot_label(std::span<const quova_audio::fx::EffectSlot> chain,
                              std::span<const std::uint64_t> faulted) {
    // Tested first, so one faulted slot replaces the count for the whole chain.
    const bool any_faulted = std::ranges::any_of(chain, [&](const quova_audio::fx::EffectSlot& slot) {
        return std::ranges::find(faulted, slot.id) != faulted.end();
    });
    if (any_faulted) {
        return "FX !";
    }
    if (chain.empty()) {
        return "+ FX";
    }
    return "FX · " + std::to_string(chain.size());
}

std::string rack_display_label(const quova_app_racks::InstrumentRack& rack) {
    std::string stem = rack.path.stem().string();
    // An empty or invalid UTF-8 stem falls back to the rack's id, so the label is always
    // displayable text.
    if (!stem.empty() && base::is_valid_utf8(stem)) {
        return stem;
    }
    return i18n::tr_fmt_in(i18n::active(), "Rack {}", {std::to_string(rack.id)});
}

double relative_luminance(std::uint32_t rgb) {
    return 0.2126 * linear_channel(rgb >> 16) + 0.7152 * linear_channel(rgb >> 8) + 0.0722 * linear_channel(rgb);
}

double contrast_ratio(double a, double b) {
    // The order of the arguments does not matter. White on black gives 1.05 / 0.05 = 21, equal
    // colours give 1.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

std::uint32_t plate_ink(std::uint32_t plate) {
    // Dark ink wins as soon as it reaches the threshold, even where light ink would contrast more;
    // light ink is the fallback and is not measured.
    const double contrast = contrast_ratio(relative_luminance(plate), relative_luminance(kPlateDarkInk));
    return contrast >= kReadableContrast ? kPlateDarkInk : kLightInk;
}

std::uint32_t scale_ink(std::uint32_t face_top, std::uint32_t face_bottom) {
    // Each ink is judged by its weaker end: contrasts of 7 and 3 lose to 4 and 5, since 3 is below
    // 4. A tie goes to the dark ink.
    const auto worst = [&](std::uint32_t ink) {
        const double l = relative_luminance(ink);
        return std::min(contrast_ratio(l, relative_luminance(face_top)),
                        contrast_ratio(l, relative_luminance(face_bottom)));
    };
    return worst(kLightInk) > worst(kScaleDarkInk) ? kLightInk : kScaleDarkInk;
}

}  // namespace quova_app_views_mixer
