/*
 * Tests the JSON tree from text to value and back. Parsing must keep 64-bit integers exact,
 * writing must produce fixed compact and indented texts, and what is written must read back equal.
 * Malformed, oversized and deeply nested texts must end in an error with a position instead of a
 * value.
 */
#include "base/json.h"
#include "base/json_bounded.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using base::JsonArray;
using base::JsonObject;
using base::JsonValue;
using base::parse_json;

TEST(Json, ParsesIntoATreeWithExactIntegers) {
    auto value =
        parse_json(R"({"a": [1, -2, 18446744073709551615, -9223372036854775808, 1.5, true, null, "x\u00e9"]})");
    ASSERT_TRUE(value.has_value()) << value.error().display();
    const JsonArray& a = *value->member("a")->if_array();
    ASSERT_EQ(a.size(), 8U);
    EXPECT_EQ(a[0], JsonValue(1));
    EXPECT_EQ(a[1], JsonValue(-2));
    // The stored alternative is checked as well as the number: std::get throws if the value was
    // kept as another type. This one is too large for a signed 64-bit integer.
    EXPECT_EQ(std::get<std::uint64_t>(a[2].storage()), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(std::get<std::int64_t>(a[3].storage()), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(a[4], JsonValue(1.5));
    EXPECT_EQ(a[5], JsonValue(true));
    EXPECT_TRUE(a[6].is_null());
    EXPECT_EQ(*a[7].if_string(), "x\u00e9");
}

TEST(Json, WritesCompactAndIndentedText) {
    JsonValue value = JsonObject{
        {"theme", "Studio Dark"},
        {"gain", 0.8F},
        {"scale", 2.0},
        {"list", JsonArray{1, 1e21, 1e-7, 0.0001, -0.0}},
        {"empty", JsonArray{}},
        {"none", JsonObject{}},
        {"text", "q\"b\\\n\x01\u00e9"},
        {"bad", std::nan("")},
    };
    // Members keep the order in which they were given. The float 0.8F is written as 0.8, not as
    // its widened value 0.800000011920929, and 2.0 keeps its fraction so that it stays a float.
    // NaN has no JSON form and becomes null. The accented letter needs an ordinary literal because
    // a raw one would keep the escape as text.
    EXPECT_EQ(base::write_json(value),
              R"({"theme":"Studio Dark","gain":0.8,"scale":2.0,"list":[1,1e21,1e-7,0.0001,-0.0],"empty":[],)"
              R"("none":{},"text":"q\"b\\\n\u0001)"
              "\u00e9"
              R"(","bad":null})");
    JsonValue settings = JsonObject{{"theme", "Studio Dark"}, {"language", "en"}, {"flags", JsonArray{true, false}}};
    EXPECT_EQ(
        base::write_json_pretty(settings),
        "{\n  \"theme\": \"Studio Dark\",\n  \"language\": \"en\",\n  \"flags\": [\n    true,\n    false\n  ]\n}");
}

TEST(Json, WrittenTextReadsBackEqual) {
    // Chosen for what is easily lost on the way: both 64-bit limits and 0.1, which has no exact
    // binary form.
    JsonValue value = JsonObject{{"id", 18446744073709551615ULL},
                                 {"min", -9223372036854775807LL - 1},
                                 {"x", 0.1},
                                 {"nested", JsonArray{JsonObject{{"k", "v"}}}}};
    auto back = parse_json(base::write_json(value));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, value);
    auto pretty = parse_json(base::write_json_pretty(value));
    ASSERT_TRUE(pretty.has_value());
    EXPECT_EQ(*pretty, value);
}

// Builds arrays within arrays, so depth 2 gives [[]]. The depth must not be negative, since the
// cast would turn it into a huge length.
std::string nested(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

TEST(Json, HostileTextsAreRefusedWithAPosition) {
    struct Case {
        const char* name;
        std::string text;
        const char* message_start;
    };
    // Depth 129 is one past the accepted 128, and a million levels check that the refusal comes
    // before the call stack could run out.
    const Case cases[] = {
        {"empty", "", "syntax error"},
        {"trailing value", "{} {}", "syntax error"},
        {"comment", "{} // note", "syntax error"},
        {"duplicate key", "{\"a\": 1,\n \"a\": 2}", "duplicate key `a`"},
        {"deep nesting", nested(129), "recursion limit exceeded"},
        {"very deep nesting", nested(1'000'000), "recursion limit exceeded"},
        {"huge float", "[1e400]", "number out of range"},
        {"invalid UTF-8 in a string", "[\"caf\xE9\"]", "syntax error"},
        {"lone surrogate", R"(["\ud800"])", "syntax error"},
        {"invalid UTF-8 outside strings", "[1, \xFF]", "syntax error"},
        {"truncated", R"({"a": [1, 2)", "syntax error"},
        {"leading zero", "[01]", "syntax error"},
    };
    for (const auto& c : cases) {
        auto value = parse_json(c.text);
        ASSERT_FALSE(value.has_value()) << c.name;
        // Finding the expected text at position 0 means the message starts with it; the rest is
        // left open.
        EXPECT_EQ(value.error().message.rfind(c.message_start, 0), 0U) << c.name << ": " << value.error().display();
        EXPECT_GE(value.error().line, 1U) << c.name;
        // The error must fit on one line even when the text itself has several, as in the
        // duplicate key case.
        EXPECT_EQ(value.error().display().find('\n'), std::string::npos) << c.name;
    }
    auto duplicate = parse_json("{\"a\": 1,\n \"a\": 2}");
    // Column 4 on the second line is the closing quote of the repeated key.
    EXPECT_EQ(duplicate.error().display(), "duplicate key `a` at line 2 column 4");
    EXPECT_TRUE(parse_json(nested(128)).has_value());

    // Four values: the array and its three numbers.
    EXPECT_TRUE(base::parse_json_bounded("[1, 2, 3]", 4).has_value());
    auto counted = base::parse_json_bounded("[1, 2, 3]", 3);
    ASSERT_FALSE(counted.has_value());
    // Column 9 is the closing bracket of the array.
    EXPECT_EQ(counted.error().display(), "the text holds too many values at line 1 column 9");
}

TEST(Json, HugeIntegersAreNeverRoundedIntoIntegers) {
    // One past the unsigned range is read as a float, so it can never pass for an exact integer.
    auto value = parse_json("[18446744073709551616]");
    ASSERT_TRUE(value.has_value());
    // The number is 2^64, which a double holds exactly, so the test looks at the stored type and
    // not at the value.
    EXPECT_TRUE(std::holds_alternative<double>((*value->if_array())[0].storage()));
}

}  // namespace
