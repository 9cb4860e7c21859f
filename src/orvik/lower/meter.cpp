#include "orvik/lower/meter.h"

#include <string_view>

#include "base/number_text.h"
#include "orvik/syntax/chars.h"

namespace orvik_core::lower {

namespace {

using model::Fraction;
using model::UInt128;
using parse::field::MeterKind;

std::optional<std::uint32_t> unsigned_decimal(std::string_view text) {
    text = chars::trim(text);
    return base::parse_integer<std::uint32_t>(text);
}

/// "(2+2+3)/8" or "5/8": summed numerators over one denominator.
std::optional<Fraction> grouped_meter(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view left = chars::trim(text.substr(0, slash));
    if (left.size() >= 2 && left.front() == '(' && left.back() == ')') {
        left = left.substr(1, left.size() - 2);
    }
    auto denominator = unsigned_decimal(text.substr(slash + 1));
    if (!denominator) {
        return std::nullopt;
    }
    std::uint32_t sum = 0;
    std::size_t pos = 0;
    while (true) {
        const std::size_t plus = left.find('+', pos);
        const std::string_view part = chars::trim(left.substr(pos, plus == std::string_view::npos ? plus : plus - pos));
        auto value = unsigned_decimal(part);
        if (part.empty() || !value || __builtin_add_overflow(sum, *value, &sum)) {
            return std::nullopt;
        }
        if (plus == std::string_view::npos) {
            break;
        }
        pos = plus + 1;
    }
    return Fraction::reduced(sum, *denominator == 0 ? 1 : *denominator);
}

/// "3/8+2/4": a sum of fractions.
std::optional<Fraction> summed_meter(std::string_view text) {
    Fraction sum{0, 1};
    std::size_t pos = 0;
    while (true) {
        const std::size_t plus = text.find('+', pos);
        const std::string_view term = chars::trim(text.substr(pos, plus == std::string_view::npos ? plus : plus - pos));
        const std::size_t slash = term.find('/');
        if (slash == std::string_view::npos) {
            return std::nullopt;
        }
        auto numerator = unsigned_decimal(term.substr(0, slash));
        auto denominator = unsigned_decimal(term.substr(slash + 1));
        if (!numerator || !denominator) {
            return std::nullopt;
        }
        auto reduced = Fraction::reduced(*numerator, *denominator == 0 ? 1 : *denominator);
        const UInt128 n = UInt128{sum.numerator} * reduced->denominator + UInt128{reduced->numerator} * sum.denominator;
        auto next = Fraction::reduced(n, UInt128{sum.denominator} * reduced->denominator);
        if (!next) {
            return std::nullopt;
        }
        sum = *next;
        if (plus == std::string_view::npos) {
            break;
        }
        pos = plus + 1;
    }
    return sum;
}

}  // namespace

std::optional<Fraction> meter_duration(const parse::field::Meter& meter) {
    switch (meter.kind) {
        case MeterKind::Common:
        case MeterKind::Cut:
            return Fraction{1, 1};
        case MeterKind::Free:
            return std::nullopt;
        case MeterKind::Numeric:
            return Fraction::reduced(meter.numerator, meter.denominator == 0 ? 1 : meter.denominator);
        case MeterKind::Other:
            break;
    }
    const std::string_view text = chars::trim(meter.text);
    if (text.find('+') == std::string_view::npos || text.starts_with('(')) {
        return grouped_meter(text);
    }
    return summed_meter(text);
}

bool is_compound_meter(const parse::field::Meter& meter) {
    return meter.kind == MeterKind::Numeric && meter.numerator > 3 && meter.numerator % 3 == 0;
}

}  // namespace orvik_core::lower
