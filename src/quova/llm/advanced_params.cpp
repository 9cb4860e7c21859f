/*
 * Checks a JSON object of extra request fields and lays it over a request body.
 * parse_advanced_params comes first and refuses managed keys at the top level; merge_patch then
 * applies the object recursively. The merge checks no keys itself, so it relies on that earlier
 * refusal.
 */
#include "quova/llm/advanced_params.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/unicode.h"

namespace quova_llm::advanced_params {

namespace {
/// The body keys the protocol clients build themselves.
constexpr std::array<std::string_view, 5> kManagedKeys{"model", "messages", "system", "stream", "tools"};
}  // namespace

base::Result<std::optional<base::JsonObject>, std::string> parse_advanced_params(std::string_view text) {
    if (base::is_blank(text)) {
        return std::nullopt;
    }
    auto parsed = base::parse_json(text);
    if (!parsed) {
        return base::fail("Not valid JSON: " + parsed.error().display());
    }
    base::JsonObject* object = parsed->if_object();
    if (object == nullptr) {
        return base::fail(std::string(R"(Must be a JSON object, like {"top_p": 0.9}.)"));
    }
    std::vector<std::string_view> keys;
    for (const auto& member : *object) {
        keys.push_back(member.key);
    }
    // Sorting makes the message independent of typing order: {"tools": 1, "model": 2} reports
    // "model".
    std::ranges::sort(keys);
    for (std::string_view key : keys) {
        if (std::ranges::find(kManagedKeys, key) != kManagedKeys.end()) {
            return base::fail("\"" + std::string(key) + "\" is managed by Vovidar and cannot be overridden.");
        }
    }
    return std::move(*object);
}

void merge_patch(base::JsonValue& target, const base::JsonValue& patch) {
    const base::JsonObject* changes = patch.if_object();
    if (changes == nullptr) {
        target = patch;
        return;
    }
    if (target.if_object() == nullptr) {
        target = base::JsonObject{};
    }
    base::JsonObject& object = *target.if_object();
    for (const auto& [key, value] : *changes) {
        if (value.is_null()) {
            object.erase(key);
            continue;
        }
        base::JsonValue* member = object.find(key);
        if (member == nullptr) {
            // The null placeholder gives the recursion a member to write into. Merging {"a": {"b":
            // null}} into {} thus yields {"a": {}}, with the nested null consumed rather than
            // stored.
            object.set(key, nullptr);
            member = object.find(key);
        }
        merge_patch(*member, value);
    }
}

}  // namespace quova_llm::advanced_params
