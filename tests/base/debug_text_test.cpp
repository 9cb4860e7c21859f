/*
 * Fixes the exact debug text for strings, floats, records and optionals. Each case compares whole
 * output, so a change in spacing, escaping or number format fails here. The local Limits type
 * shows how a caller's own struct joins in by supplying debug_text_of, including when it is nested
 * in an optional.
 */
#include "base/debug_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace {

TEST(DebugText, QuotedFormEscapes) {
    struct Case {
        std::string text;
        const char* quoted;
    };
    // The third case passes a length of 9 because its text contains a zero byte, where a plain
    // literal would end. In the last case the invalid UTF-8 byte is replaced by U+FFFD, which is
    // then itself written as an escape.
    const Case cases[] = {
        {"huge", "\"huge\""},
        {"a\\b\"c", R"("a\\b\"c")"},
        {std::string("t\tr\rn\nz\0.", 9), R"("t\tr\rn\nz\0.")"},
        {"\x01\x1F\x7F", R"("\u{1}\u{1f}\u{7f}")"},
        {"\u00D1and\u00FA \u266F", "\"\u00D1and\u00FA \u266F\""},     // letters and symbols stay
        {"a\u00A0b\u200Bc\u2028", R"("a\u{a0}b\u{200b}c\u{2028}")"},  // separators and format characters
        {"e\u0301", R"("e\u{301}")"},                                 // a mark that joins the letter before
        {"\uE000\U000F0000", R"("\u{e000}\u{f0000}")"},               // private use
        {"\U0001D11E", "\"\U0001D11E\""},
        {"bad\xFF", R"("bad\u{fffd}")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::quoted(c.text), c.quoted);
    }
    EXPECT_EQ(base::quoted_optional(std::nullopt), "None");
    EXPECT_EQ(base::quoted_optional("x"), "Some(\"x\")");
}

// Whole numbers keep a ".0", and the sign of negative zero survives. Very small and very large
// values switch to an exponent: 0.0001 is still written out, but 1e-7 and 1.5e16 are not.
TEST(DebugText, FloatsAlwaysShowTheyAreFloats) {
    EXPECT_EQ(base::debug_float(1.0), "1.0");
    EXPECT_EQ(base::debug_float(-0.0), "-0.0");
    EXPECT_EQ(base::debug_float(0.1), "0.1");
    EXPECT_EQ(base::debug_float(0.0001), "0.0001");
    EXPECT_EQ(base::debug_float(1e-7), "1e-7");
    EXPECT_EQ(base::debug_float(1.5e16), "1.5e16");
    EXPECT_EQ(base::debug_float(1e300), "1e300");
    EXPECT_EQ(base::debug_float(-HUGE_VAL), "-inf");
    EXPECT_EQ(base::debug_float(std::nan("")), "NaN");
    // The float must be formatted at its own precision; widened to double first, its shortest form
    // would be 0.800000011920929.
    EXPECT_EQ(base::debug_float(0.8F), "0.8");
}

struct Limits {
    std::uint32_t max_visits;
    std::optional<std::string> label;
};

// base::debug_text reaches this through argument-dependent lookup, so it must stay in the same
// namespace as Limits and keep this name.
std::string debug_text_of(const Limits& limits) {
    return base::DebugRecord("Limits").field("max_visits", limits.max_visits).field("label", limits.label).finish();
}

TEST(DebugText, RecordsAndNestedValues) {
    EXPECT_EQ(base::debug_text(Limits{1000000, std::nullopt}), "Limits { max_visits: 1000000, label: None }");
    EXPECT_EQ(base::debug_text(std::optional<Limits>(Limits{3, "x"})),
              "Some(Limits { max_visits: 3, label: Some(\"x\") })");
    // A record without fields prints its bare name, with no braces.
    EXPECT_EQ(base::DebugRecord("ZeroSampleRate").finish(), "ZeroSampleRate");
    EXPECT_EQ(base::debug_tuple("AudioUnitFourCc", 1635085685U), "AudioUnitFourCc(1635085685)");
    // std::int8_t is a character type to the standard streams, so this makes sure that it is shown
    // as a number.
    EXPECT_EQ(base::debug_text(std::int8_t{-3}), "-3");
    EXPECT_EQ(base::debug_text(true), "true");
    EXPECT_EQ(base::debug_text(std::string_view("a\"")), R"("a\"")");
}

}  // namespace
