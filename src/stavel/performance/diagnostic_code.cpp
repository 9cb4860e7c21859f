/*
 * Pairs a diagnostic number with its payload, each builder checking the number against the
 * header's payload table before it constructs the code.
 */
#include "stavel/performance/diagnostic_code.h"

#include "base/invariant.h"

namespace stavel_performance {
namespace {

void require(std::uint8_t tag, CodePayload payload) {
    // code_payload answers None for numbers it does not list, so without this range check 43 would
    // pass as a plain code. A listed number such as 24 passes only through with_length.
    base::invariant(tag < kDiagnosticCodeCount, "a diagnostic code lies in 0 to 42");
    base::invariant(code_payload(tag) == payload, "a diagnostic code carries the payload of its number");
}

}  // namespace

DiagnosticCode DiagnosticCode::plain(std::uint8_t tag) {
    require(tag, CodePayload::None);
    return {tag, std::monostate{}};
}

DiagnosticCode DiagnosticCode::with_instrument(std::uint8_t tag, InstrumentId instrument) {
    require(tag, CodePayload::Instrument);
    return {tag, instrument};
}

DiagnosticCode DiagnosticCode::with_index(std::uint8_t tag, std::uint32_t value) {
    require(tag, CodePayload::Index);
    return {tag, value};
}

DiagnosticCode DiagnosticCode::with_length(std::uint8_t tag, Ratio value) {
    require(tag, CodePayload::Length);
    return {tag, value};
}

DiagnosticCode DiagnosticCode::with_byte(std::uint8_t tag, std::uint8_t value) {
    require(tag, CodePayload::Byte);
    return {tag, value};
}

}  // namespace stavel_performance
