/*
 * Works out how long a full measure is, as a reduced fraction of a whole note. Common, cut and
 * plain numeric meters are answered directly. Other texts are split into terms at their outer plus
 * signs; a single term is read as a group over one denominator, several are added up as fractions.
 * One unreadable term makes the whole meter unreadable.
 */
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
    // Parentheses are dropped only when they enclose the whole numerator, so "(2+2+3)" leaves
    // "2+2+3".
    if (left.size() >= 2 && left.front() == '(' && left.back() == ')') {
        left = left.substr(1, left.size() - 2);
    }
    auto denominator = unsigned_decimal(text.substr(slash + 1));
    if (!denominator) {
        return std::nullopt;
    }
    // Adds the parts between plus signs: "2+2+3" over 8 gives 7/8. An empty part, as in "2++3", or
    // a sum beyond 32 bits rejects the term.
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

/// "3/8+2/4" or "(3+2)/8+3/4": a sum of fractions, each term grouped or plain.
std::optional<Fraction> summed_meter(const std::vector<std::string_view>& terms) {
    Fraction sum{0, 1};
    for (const std::string_view term : terms) {
        const std::optional<Fraction> length = grouped_meter(term);
        if (!length) {
            return std::nullopt;
        }
        // Cross-multiplies in 128 bits, so the products of 32-bit parts cannot overflow. For
        // 3/8+2/4 the second step gives 3*4 + 2*8 = 28 over 32, reduced to 7/8.
        const UInt128 n = UInt128{sum.numerator} * length->denominator + UInt128{length->numerator} * sum.denominator;
        auto next = Fraction::reduced(n, UInt128{sum.denominator} * length->denominator);
        if (!next) {
            return std::nullopt;
        }
        sum = *next;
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
    // Only texts the parser did not settle as numeric, common, cut or free reach this point.
    const std::vector<std::string_view> terms = meter_terms(meter.text);
    if (terms.size() == 1) {
        return grouped_meter(terms.front());
    }
    return summed_meter(terms);
}

std::vector<std::string_view> meter_terms(std::string_view text) {
    text = chars::trim(text);
    std::vector<std::string_view> terms;
    // Counts open parentheses, so the plus inside "(3+2)/8" does not split the term. A closing one
    // without a partner is ignored, which keeps the unsigned count from wrapping below zero.
    std::size_t depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(') {
            ++depth;
        } else if (text[i] == ')' && depth > 0) {
            --depth;
        } else if (text[i] == '+' && depth == 0) {
            terms.push_back(chars::trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    terms.push_back(chars::trim(text.substr(start)));
    return terms;
}

bool is_compound_meter(const parse::field::Meter& meter) {
    return meter.kind == MeterKind::Numeric && meter.numerator > 3 && meter.numerator % 3 == 0;
}

}  // namespace orvik_core::lower
