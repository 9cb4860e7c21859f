/*
 * Measures clef, key and time signatures from the font's glyph metrics, with style widths standing
 * in for some glyphs that the font lacks. A key signature becomes a list of glyph names that a pen
 * then walks over. A time signature is measured twice, once by counting digits and once by laying
 * them out as drawn, and the larger result wins. The clef-to-time spacing joins the clef's right
 * ink edge with the signature's left one. Nothing is kept between calls, so the results depend on
 * the arguments alone.
 */
#include "stavel/layout/spacing/attribute_widths.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stavel/layout/attributes/accidental_glyphs.h"
#include "stavel/layout/attributes/accidental_state.h"
#include "stavel/layout/attributes/key_accidental_runs.h"

namespace stavel_layout::spacing {

namespace {

namespace music = stavel_model::music;

// Per sign, the glyphs for octave changes −2, −1, 0, +1, +2.
constexpr std::array<std::array<std::string_view, 5>, 5> kClefGlyphs{{
    {"gClef15mb", "gClef8vb", "gClef", "gClef8va", "gClef15ma"},
    {"fClef15mb", "fClef8vb", "fClef", "fClef8va", "fClef15ma"},
    {"cClef", "cClef8vb", "cClef", "cClef", "cClef"},
    {"unpitchedPercussionClef1", "unpitchedPercussionClef1", "unpitchedPercussionClef1", "unpitchedPercussionClef1",
     "unpitchedPercussionClef1"},
    {"6stringTabClef", "6stringTabClef", "6stringTabClef", "6stringTabClef", "6stringTabClef"},
}};

// A key signature draws its accidentals this far apart beyond their advances.
constexpr double kKeyAccidentalGap = 0.1;

double glyph_width(const metrics::GlyphMetrics& glyph) {
    // Ink can be wider than the advance, so the larger of the two is taken. An advance of 2.0 with
    // ink from −0.1 to 2.3 gives 2.4.
    return std::max(glyph.advance_width, glyph.north_east.x - glyph.south_west.x);
}

std::size_t decimal_digits(std::uint32_t value) {
    // Counting starts at one so that 0 has one digit. 128 goes to 12 and then 1, which gives 3.
    std::size_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

std::uint32_t leading_digit(std::uint32_t value) {
    while (value >= 10) {
        value /= 10;
    }
    return value;
}

std::vector<std::string_view> key_glyph_names(const music::KeySignature& key,
                                              const metrics::EngravingMetrics& metrics) {
    // The list holds views and not copies, so the text behind them has to outlive it. Its order is
    // the drawing order, on which the width depends, since the last glyph counts by its ink and
    // the earlier ones by their advances.
    std::vector<std::string_view> names;
    if (const auto* traditional = std::get_if<music::TraditionalKey>(&key.kind)) {
        std::vector<std::string_view> naturals;
        // Naturals placed before the barline do not stand within this signature, so they add
        // nothing to its width.
        if (traditional->cancel && traditional->cancel->location != music::CancelLocation::BeforeBarline) {
            naturals.assign(static_cast<std::size_t>(attributes::cancelled_accidentals(*traditional).count),
                            "accidentalNatural");
        }
        const int fifths = traditional->fifths;
        const int count = attributes::key_accidentals(traditional->fifths).count;
        const std::string_view sign = fifths > 0 ? "accidentalSharp" : "accidentalFlat";
        // Only the Left location puts the naturals ahead of the new signs. Any other location that
        // got past the test above puts them behind.
        const bool naturals_first = traditional->cancel && traditional->cancel->location == music::CancelLocation::Left;
        if (naturals_first) {
            names = naturals;
        }
        names.insert(names.end(), static_cast<std::size_t>(count), sign);
        if (!naturals_first) {
            names.insert(names.end(), naturals.begin(), naturals.end());
        }
        return names;
    }
    for (const auto& alteration : std::get<music::NonTraditionalKey>(key.kind).alterations) {
        // The most specific source wins: an explicit glyph name, then the written accidental, then
        // one derived from the alteration. The last two go through the lookup that takes the font
        // into account.
        if (alteration.accidental && alteration.accidental->smufl) {
            names.push_back(*alteration.accidental->smufl);
        } else if (alteration.accidental) {
            names.push_back(attributes::available_accidental_name(metrics, alteration.accidental->accidental));
        } else {
            names.push_back(
                attributes::available_accidental_name(metrics, attributes::accidental_for_alter(alteration.alter)));
        }
    }
    return names;
}

/// The one beats/beat-type pair of a plain numeric signature, or none.
const music::TimeSignatureComponent* plain_numeric(const music::TimeSignature& time) {
    // The result points into the signature passed in and is valid only as long as that lives. A
    // group such as 3+2 has two beats entries and is not plain, and neither are several components
    // or any symbol other than Normal.
    const auto* measured = std::get_if<music::MeasuredTime>(&time.form);
    if (measured == nullptr || measured->symbol != music::TimeSymbol::Normal || measured->components.size() != 1 ||
        measured->components.front().beats.size() != 1) {
        return nullptr;
    }
    return &measured->components.front();
}

}  // namespace

std::optional<std::string_view> clef_glyph_name(const music::Clef& clef) {
    const auto sign = static_cast<std::size_t>(clef.sign);
    // The sign is used as a row number, so the rows of kClefGlyphs must follow the order of the
    // sign's enumerators. A value past the table has no glyph.
    if (sign >= kClefGlyphs.size()) {
        return std::nullopt;
    }
    // Octave changes beyond two octaves take the plain clef.
    const int change = clef.octave_change;
    // A change of −1 gives column 1, +2 gives 4, and +3 falls back to 2. The range is tested
    // before the cast because a negative sum would become a huge unsigned index.
    const std::size_t column = change < -2 || change > 2 ? 2 : static_cast<std::size_t>(change + 2);
    return kClefGlyphs[sign][column];
}

double key_signature_width(const music::KeySignature& key, const style::LayoutStyle& style,
                           const metrics::EngravingMetrics& metrics) {
    const auto names = key_glyph_names(key, metrics);
    if (names.empty()) {
        return 0.0;
    }
    double pen = 0.0;
    double width = 0.0;
    // The width is the rightmost ink met so far, so the advance and gap after the last accidental
    // are not counted. Three glyphs with advance 1.0 and ink to 0.9 start at 0, 1.1 and 2.2 and
    // reach 3.1; with a segment padding of 1 the result is 3.35.
    for (const std::string_view name : names) {
        const auto geometry = metrics.resolve_required_geometry(name).metrics;
        width = std::max(width, pen + geometry.north_east.x);
        pen += geometry.advance_width + kKeyAccidentalGap;
    }
    return width + 0.25 * style.segment_padding;
}

namespace {

// A plus between the groups of an additive time signature keeps this gap on either side.
constexpr double kTimePlusGap = 0.25;

metrics::GlyphMetrics drawn_glyph(const metrics::EngravingMetrics& metrics, std::string_view name) {
    // The name is resolved first and the geometry is then taken for the resolved name, so that a
    // substituted glyph is measured by its own metrics.
    return metrics.resolve_required_geometry(metrics.resolve_required_glyph(name).resolved).metrics;
}

struct NumberRun {
    double advance = 0.0;    ///< how far the pen moves over the number
    double ink_right = 0.0;  ///< the rightmost ink, from the pen's start
};

/// A number drawn from pen 0, every digit moving the pen by its own advance. A digit's ink may reach past its
/// advance.
NumberRun number_run(std::uint32_t number, const metrics::EngravingMetrics& metrics) {
    NumberRun run;
    for (const char digit : std::to_string(number)) {
        const auto glyph = drawn_glyph(metrics, std::string("timeSig") + digit);
        // Ink is measured from the pen before it moves. With advances 1.0 and 1.5 and ink to 0.9
        // and 1.7, the number 12 has an advance of 2.5 but ink to 2.7.
        run.ink_right = std::max(run.ink_right, run.advance + glyph.north_east.x);
        run.advance += glyph.advance_width;
    }
    return run;
}

/// How far the drawn digits and plus signs of a numeric time signature reach right of its origin. Digits stand at
/// their own advances, the numerators of a group side by side with a plus between them, centred on the beat type.
double numeric_ink_right(const music::MeasuredTime& measured, const metrics::EngravingMetrics& metrics) {
    double right = 0.0;
    const auto plus = drawn_glyph(metrics, "timeSigPlus");
    const bool single = measured.symbol == music::TimeSymbol::SingleNumber;
    double cursor = 0.0;
    for (std::size_t c = 0; c < measured.components.size(); ++c) {
        // The numerators are measured before any are placed, since centring needs the whole row's
        // advance. For 3+2 over 8, with digits of advance 1.5 and a plus of 1.2, the top row is
        // 4.2 wide and the 8 starts at (4.2 − 1.5) / 2 = 1.35.
        const auto& component = measured.components[c];
        std::vector<NumberRun> numerators;
        double numerator = 0.0;
        for (const std::uint32_t beats : component.beats) {
            numerators.push_back(number_run(beats, metrics));
            numerator += numerators.back().advance;
        }
        // The size is unsigned, so subtracting one from an empty list would wrap to a huge count
        // of plus signs.
        if (!numerators.empty()) {
            numerator += plus.advance_width * static_cast<double>(numerators.size() - 1);
        }
        const NumberRun denominator = number_run(component.beat_type, metrics);
        // A single-number signature shows no beat type, so the denominator neither widens the
        // column here nor adds ink below.
        const double column = single ? numerator : std::max(numerator, denominator.advance);
        double pen = cursor + (column - numerator) / 2.0;
        for (std::size_t b = 0; b < numerators.size(); ++b) {
            right = std::max(right, pen + numerators[b].ink_right);
            pen += numerators[b].advance;
            if (b + 1 < numerators.size()) {
                // A plus inside a numerator follows the digits directly, while one between
                // components gets kTimePlusGap on both sides.
                right = std::max(right, pen + plus.north_east.x);
                pen += plus.advance_width;
            }
        }
        if (!single) {
            right = std::max(right, cursor + (column - denominator.advance) / 2.0 + denominator.ink_right);
        }
        // The cursor moves by the column's advance and not by its ink, so ink that reaches past a
        // column does not push the next one along.
        cursor += column;
        if (c + 1 < measured.components.size()) {
            right = std::max(right, cursor + kTimePlusGap + plus.north_east.x);
            cursor += kTimePlusGap + plus.advance_width + kTimePlusGap;
        }
    }
    return right;
}

}  // namespace

double time_signature_left_ink(const music::TimeSignature& time, const metrics::EngravingMetrics& metrics,
                               double digit_fallback) {
    const auto* component = plain_numeric(time);
    if (component == nullptr) {
        return 0.0;
    }
    // Each row is as wide as its digits' advances and centred on the wider row, as it is drawn.
    const auto row_advance = [&](std::uint32_t row) {
        double advance = 0.0;
        for (const char digit : std::to_string(row)) {
            const auto glyph = metrics.glyph(std::string("timeSig") + digit);
            advance += glyph ? glyph->advance_width : digit_fallback / 2.0;
        }
        return advance;
    };
    // In 12/8 with digit advances of 1.5, the rows are 3.0 and 1.5 wide, so the 8 is shifted right
    // by 0.75 and the 1 not at all. If their ink starts at 0.1 and 0.05, the rows begin at 0.1 and
    // 0.8, and the result is 0.1.
    const std::array<std::uint32_t, 2> rows{component->beats.front(), component->beat_type};
    const double row_width = std::max(row_advance(rows[0]), row_advance(rows[1]));
    // Both rows may start right of the origin, so the minimum cannot begin at 0, which would hide
    // a positive value. A row whose leading digit the font lacks is skipped, and 0 is the answer
    // when both are.
    std::optional<double> left;
    for (const std::uint32_t row : rows) {
        const auto glyph = metrics.glyph("timeSig" + std::to_string(leading_digit(row)));
        if (!glyph) {
            continue;
        }
        const double ink = glyph->south_west.x + (row_width - row_advance(row)) * 0.5;
        left = left ? std::min(*left, ink) : ink;
    }
    return left.value_or(0.0);
}

double clef_time_spacing(const music::Clef& clef, const music::TimeSignature& time, const style::LayoutStyle& style,
                         const metrics::EngravingMetrics& metrics, double size) {
    // These zeros stay when the clef has no glyph name. If it has a name but the font lacks the
    // glyph, the style's width is used and the right ink stays at 0.
    double right = 0.0;
    double clef_width = 0.0;
    if (const auto name = clef_glyph_name(clef)) {
        if (const auto glyph = metrics.glyph(*name)) {
            right = size * glyph->north_east.x;
            clef_width = glyph_width(*glyph);
        } else {
            clef_width = style.clef_width;
        }
    }
    const double left_ink = time_signature_left_ink(time, metrics, style.time_sig_width);
    // The bracket is the gap already present between the two inks. For size 1, a clef 2.7 wide
    // with ink to 2.6, left ink 0.1 and padding 1, that gap is 0.2 and 0.05 is still needed. A gap
    // that is already wide enough gives 0, never a negative space.
    return std::max(0.25 * style.segment_padding - (size * clef_width + left_ink - right), 0.0);
}

double time_width(const music::TimeSignature& time, const style::LayoutStyle& style,
                  const metrics::EngravingMetrics& metrics) {
    const double fallback = style.time_sig_width;
    const auto width_of = [&](std::string_view name, double lacking) {
        const auto glyph = metrics.glyph(name);
        return glyph ? glyph_width(*glyph) : lacking;
    };
    // The width of the zero stands for every digit in the count below. A missing plus is taken to
    // be as wide as a digit.
    const double digit = width_of("timeSig0", fallback / 2.0);
    const double plus = width_of("timeSigPlus", digit);

    double raw = 0.0;
    if (const auto* senza = std::get_if<music::SenzaMisura>(&time.form)) {
        // An unmeasured signature without text takes no room at all, not even the style's minimum
        // or the padding.
        if (!senza->text) {
            return 0.0;
        }
        raw = std::max(metrics.shape_text(*senza->text, 4.0).advance_x, fallback);
    } else {
        const auto& measured = std::get<music::MeasuredTime>(time.form);
        if (measured.symbol == music::TimeSymbol::Common) {
            raw = width_of("timeSigCommon", fallback);
        } else if (measured.symbol == music::TimeSymbol::Cut) {
            raw = width_of("timeSigCutCommon", fallback);
        } else {
            for (std::size_t i = 0; i < measured.components.size(); ++i) {
                const auto& group = measured.components[i];
                double numerators = 0.0;
                for (std::size_t b = 0; b < group.beats.size(); ++b) {
                    // Here 3+2 over 8 counts two digits and a plus: with a digit of 1.5 and a plus
                    // of 1.2 that is 4.2, which the single digit of the beat type does not exceed.
                    numerators += digit * static_cast<double>(decimal_digits(group.beats[b]));
                    if (b > 0) {
                        numerators += plus;
                    }
                }
                if (measured.symbol != music::TimeSymbol::SingleNumber) {
                    numerators = std::max(numerators, digit * static_cast<double>(decimal_digits(group.beat_type)));
                }
                raw += numerators;
                if (i > 0) {
                    // The 0.5 is the gap on both sides of the plus, twice kTimePlusGap, and has to
                    // change with it to agree with numeric_ink_right.
                    raw += plus + 0.5;
                }
            }
            // The digits' own ink may reach past the room counted for them.
            raw = std::max(raw, numeric_ink_right(measured, metrics));
        }
    }
    // A measured signature without components arrives here with 0 and must leave before the
    // minimum below would give it a width.
    if (raw == 0.0) {
        return 0.0;
    }
    // The minimum applies before the padding: a raw width of 1.5 with a style width of 2 and
    // padding of 1 gives 2.5.
    return std::max(raw, fallback) + style.segment_padding / 2.0;
}

}  // namespace stavel_layout::spacing
