/*
 * Checks the user's extra request parameters in two steps: the text is parsed and refused if it is
 * unusable, then the resulting object is merged into a request body as a JSON merge patch.
 */
#include "quova/llm/advanced_params.h"

#include <gtest/gtest.h>

namespace {

using namespace quova_llm::advanced_params;

base::JsonValue json(std::string_view text) {
    return base::parse_json(text).value();
}

TEST(AdvancedParams, TextsAreCheckedBeforeTheyReachABody) {
    // Blank text is a success that holds no parameters, not an error.
    EXPECT_EQ(parse_advanced_params(" \n").value(), std::nullopt);
    EXPECT_EQ(parse_advanced_params("[1]").error(), R"(Must be a JSON object, like {"top_p": 0.9}.)");
    EXPECT_TRUE(parse_advanced_params("{").error().starts_with("Not valid JSON: "));
    EXPECT_EQ(parse_advanced_params(R"({"tools": [], "model": "x"})").error(),
              "\"model\" is managed by Vovidar and cannot be overridden.");
    // The managed-name check looks at top-level keys, so a nested "model" passes.
    const auto nested = parse_advanced_params(R"({"extra": {"model": "x"}})");
    ASSERT_TRUE(nested);
    EXPECT_TRUE(nested->has_value());
}

TEST(AdvancedParams, MergePatchRemovesReplacesAndIsIdempotent) {
    base::JsonValue body = json(R"({"temperature": 0.5, "thinking": "on", "keep": 1})");
    const base::JsonValue patch = json(R"({"temperature": null, "thinking": {"type": "enabled"}, "top_p": 0.9})");
    merge_patch(body, patch);
    EXPECT_EQ(body, json(R"({"thinking": {"type": "enabled"}, "keep": 1, "top_p": 0.9})"));
    const base::JsonValue once = body;
    // On the second pass the null finds no "temperature" to remove, and the other values are
    // already in place.
    merge_patch(body, patch);
    EXPECT_EQ(body, once);
}

}  // namespace
