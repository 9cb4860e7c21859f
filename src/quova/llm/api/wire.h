// Small pieces both protocol clients share: the system text they send, endpoint joining, typed looks into
// provider JSON, the list of cited web sources, and the bound on the item numbers a stream may name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/json.h"
#include "quova/llm/api/body_reader.h"
#include "quova/llm/chat/events.h"

namespace quova_llm::api {

/// A reply with more tool calls or content blocks than this is no reply a provider sends; an item number beyond
/// it fails the call instead of sizing a list.
inline constexpr std::uint64_t kMaxStreamItems = 1024;

/// The base prompt, the tool workflow when the request offers tools, and the score context.
[[nodiscard]] std::string system_text(const chat::ChatRequest& request);

/// The base URL without its trailing slashes.
[[nodiscard]] std::string_view without_trailing_slashes(std::string_view url);

[[nodiscard]] std::optional<std::uint64_t> non_negative_integer(const base::JsonValue* value);
[[nodiscard]] const std::string* string_at(const base::JsonValue* value);
[[nodiscard]] const base::JsonArray* array_at(const base::JsonValue* value);
/// A member path walked from `value`; null as soon as a step is missing.
[[nodiscard]] const base::JsonValue* path(const base::JsonValue* value, std::initializer_list<std::string_view> keys);

/// The error that ends a call whose stream named an item past `kMaxStreamItems`.
[[nodiscard]] chat::LlmError too_many_items(std::uint64_t index);

/// Web sources unique by URL, in order of first sight.
class SourceList {
  public:
    /// Adds `url` unless it is empty or known; the title is `title` or else the URL, trimmed.
    void add(std::string_view url, const std::string* title);
    [[nodiscard]] bool empty() const { return sources_.empty(); }
    [[nodiscard]] const std::vector<chat::WebSource>& sources() const { return sources_; }
    [[nodiscard]] std::vector<chat::WebSource> take() {
        known_.clear();
        return std::move(sources_);
    }

  private:
    std::vector<chat::WebSource> sources_;
    std::unordered_set<std::string> known_;  // the URLs of `sources_`: a reply may cite thousands
};

/// Sends `Failed` with the message and gives the error to return (the sink's own when it refuses the event).
[[nodiscard]] chat::LlmError report_failure(chat::ChatEventSink& sink, std::string message);

/// How much of a refused request's body is read for its error message.
inline constexpr std::size_t kMaxErrorBodyBytes = std::size_t{64} * 1024;

/// The body of a refused request as text, trimmed, for the error message; empty when it cannot be read or is not UTF-8.
[[nodiscard]] std::string read_error_body(BodyReader& body);

/// The hint of an HTTP status that the provider refused.
[[nodiscard]] std::string_view status_hint(long status);

}  // namespace quova_llm::api
