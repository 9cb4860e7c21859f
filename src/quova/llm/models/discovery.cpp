/*
 * Turns a provider's settings into a filtered, sorted list of models. from_config picks the
 * endpoint, key and listing style, and fetch then loops over pages: it builds the request for that
 * style, checks and parses the reply, passes each entry through read_entry and asks next_cursor
 * where to continue. The style decides the URL, headers, query names and JSON keys, so a new style
 * has to be handled in each of those helpers. A single deadline covers all pages, and breaking a
 * limit fails the whole listing instead of returning part of it.
 */
#include "quova/llm/models/discovery.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>

#include "base/text_case.h"
#include "quova/llm/api/http.h"
#include "quova/llm/api/wire.h"
#include "quova/llm/presets/models.h"

namespace quova_llm::models {

namespace {

using api::array_at;
using api::non_negative_integer;
using api::string_at;
using base::JsonValue;
using Clock = std::chrono::steady_clock;

// Covers the whole listing, not each request.
constexpr std::chrono::seconds kListingDeadline{30};
constexpr std::size_t kMaxPages = 20;
// Counts models that passed the filters, across all pages.
constexpr std::size_t kMaxModels = 10'000;
// Applies to each page's body separately.
constexpr std::size_t kMaxBodyBytes = std::size_t{2} * 1024 * 1024;
// Limits display names as well as ids, through valid_text.
constexpr std::size_t kMaxIdBytes = 512;
constexpr std::string_view kPageSize = "1000";
/// The context an assistant session with a whole score needs, in tokens.
constexpr std::uint64_t kMinContextTokens = 128'000;

/// Id tokens of models too small or made for something other than chat with tools.
constexpr std::array<std::string_view, 26> kUnfitTokens{
    "1b",     "3b",     "4b",      "7b",       "8b",        "20b",       "tts",        "asr",       "veo",
    "nano",   "mini",   "lite",    "embed",    "lyria",     "image",     "guard",      "haiku",     "small",
    "rerank", "imagen", "whisper", "realtime", "embedding", "safeguard", "embeddings", "moderation"};

// Tried in this order; the first that holds a non-negative integer gives the context size.
constexpr std::array<std::string_view, 4> kContextKeys{"inputTokenLimit", "max_input_tokens", "context_length",
                                                       "context_window"};

// Compares whole tokens, not substrings: "gemini-2.5-pro" splits into gemini, 2, 5 and pro and
// passes although it contains "mini", while "x-70b" is not caught by "7b". An id ending in "-mini"
// is caught.
bool has_unfit_token(std::string_view id) {
    const std::string lower = base::ascii_lowercase(id);
    // The tokens are views into lower, which must outlive them. The loop allows start to equal the
    // size, so an id ending in a separator yields one empty token, matches nothing and ends.
    std::size_t start = 0;
    while (start <= lower.size()) {
        const std::size_t end = lower.find_first_of("_./-:", start);
        const std::string_view token =
            std::string_view(lower).substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (std::ranges::find(kUnfitTokens, token) != kUnfitTokens.end()) {
            return true;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return false;
}

std::string_view last_segment(std::string_view id) {
    const std::size_t slash = id.rfind('/');
    return slash == std::string_view::npos ? id : id.substr(slash + 1);
}

// Compares only what follows the last slash on both sides, so "vendor/model-x" matches a
// suggestion listed as "model-x". Case matters here, unlike in has_unfit_token.
bool is_suggested(std::string_view id) {
    return std::ranges::any_of(presets::suggested_models(), [&](const presets::SuggestedModel& model) {
        return last_segment(model.id) == last_segment(id);
    });
}

bool array_holds(const JsonValue* value, std::string_view wanted) {
    const base::JsonArray* items = array_at(value);
    return items != nullptr && std::ranges::any_of(*items, [&](const JsonValue& item) {
               const std::string* text = item.if_string();
               return text != nullptr && *text == wanted;
           });
}

bool valid_text(const std::string* text) {
    return text != nullptr && !text->empty() && text->size() <= kMaxIdBytes;
}

std::string listing_url(const ModelConnection& connection) {
    // Slashes at the end go first; otherwise a base ending in "/openai/" or "/v1/" would slip past
    // the suffix tests below.
    std::string base(api::without_trailing_slashes(connection.base_url));
    switch (connection.style) {
        case ModelListStyle::OpenAi:
            return base + "/models";
        case ModelListStyle::Gemini:
            // The native list sits beside the compatible path, not under it: a base ending in
            // "/v1beta/openai" becomes "/v1beta/models".
            if (base.ends_with("/openai")) {
                base.resize(base.size() - std::string_view("/openai").size());
            }
            return base + "/models";
        case ModelListStyle::Anthropic:
            // Accepts the base with or without its version, so both forms lead to the same
            // "/v1/models".
            return base.ends_with("/v1") ? base + "/models" : base + "/v1/models";
    }
    return base + "/models";
}

std::vector<api::http::Header> listing_headers(const ModelConnection& connection) {
    switch (connection.style) {
        case ModelListStyle::Anthropic:
            return {{"x-api-key", connection.api_key}, {"anthropic-version", "2023-06-01"}};
        case ModelListStyle::Gemini:
            return {{"x-goog-api-key", connection.api_key}};
        case ModelListStyle::OpenAi:
            break;
    }
    // An OpenAI-style endpoint without a key gets no authentication header at all, instead of an
    // empty bearer token.
    if (connection.api_key.empty()) {
        return {};
    }
    if (connection.preset == presets::ProviderPreset::Mimo) {
        return {{"api-key", connection.api_key}};
    }
    return {{"Authorization", "Bearer " + connection.api_key}};
}

// The same cursor travels under a different name in each style. On the first page it is absent and
// the parameter is left out; the OpenAI style also sends no page size.
std::vector<std::pair<std::string, std::string>> listing_query(ModelListStyle style,
                                                               const std::optional<std::string>& cursor) {
    std::vector<std::pair<std::string, std::string>> query;
    switch (style) {
        case ModelListStyle::Anthropic:
            query.emplace_back("limit", kPageSize);
            if (cursor) {
                query.emplace_back("after_id", *cursor);
            }
            break;
        case ModelListStyle::Gemini:
            query.emplace_back("pageSize", kPageSize);
            if (cursor) {
                query.emplace_back("pageToken", *cursor);
            }
            break;
        case ModelListStyle::OpenAi:
            if (cursor) {
                query.emplace_back("after", *cursor);
            }
            break;
    }
    return query;
}

/// One entry of a page: kept, skipped, or a fault that ends the listing.
base::Result<std::optional<AvailableModel>, std::string> read_entry(const JsonValue& entry, ModelListStyle style) {
    const bool gemini = style == ModelListStyle::Gemini;
    // Comes before the id check, so an entry that cannot generate content is skipped even if its
    // id is malformed.
    if (gemini && !array_holds(entry.member("supportedGenerationMethods"), "generateContent")) {
        return std::nullopt;
    }
    const std::string* raw_id = string_at(entry.member(gemini ? "name" : "id"));
    // A bad id fails the whole listing, while the filters around it merely skip the entry.
    if (!valid_text(raw_id)) {
        return base::fail(std::string("Invalid model identifier in response."));
    }
    std::string id = *raw_id;
    if (gemini && id.starts_with("models/")) {
        id.erase(0, std::string_view("models/").size());
    }
    if (has_unfit_token(id)) {
        return std::nullopt;
    }
    // Filters only when the provider supplies the array; an entry that says nothing about its
    // parameters goes on. The output check below follows the same rule.
    if (const JsonValue* parameters = entry.member("supported_parameters");
        array_at(parameters) != nullptr && !array_holds(parameters, "tools")) {
        return std::nullopt;
    }
    if (const JsonValue* outputs = api::path(&entry, {"architecture", "output_modalities"});
        array_at(outputs) != nullptr && !array_holds(outputs, "text")) {
        return std::nullopt;
    }
    std::optional<std::uint64_t> context;
    for (std::string_view key : kContextKeys) {
        context = non_negative_integer(entry.member(key));
        if (context) {
            break;
        }
    }
    // A known context decides alone: 131072 is kept and 65536 dropped, even for a suggested model.
    // Only when no size is given does the suggested list decide.
    if (context ? *context < kMinContextTokens : !is_suggested(id)) {
        return std::nullopt;
    }
    AvailableModel model;
    const std::string* label = string_at(entry.member(gemini ? "displayName" : "display_name"));
    // The label must be set before the next line moves id away, since it may be a copy of it.
    model.label = valid_text(label) ? *label : id;
    model.id = std::move(id);
    const auto limit =
        non_negative_integer(entry.member(style == ModelListStyle::Anthropic ? "max_tokens" : "outputTokenLimit"));
    // Zero is treated as no stated limit and leaves the field empty.
    if (limit && *limit > 0) {
        model.max_output_tokens = limit;
    }
    return model;
}

/// The cursor of the next page; nothing when the listing is complete.
base::Result<std::optional<std::string>, std::string> next_cursor(const JsonValue& page, ModelListStyle style) {
    // In this style the token itself signals another page; the others signal it with has_more.
    if (style == ModelListStyle::Gemini) {
        const std::string* token = string_at(page.member("nextPageToken"));
        if (token != nullptr && !token->empty()) {
            return *token;
        }
        return std::nullopt;
    }
    const JsonValue* more = page.member("has_more");
    if (more == nullptr || more->if_bool() == nullptr || !*more->if_bool()) {
        return std::nullopt;
    }
    const std::string* last = string_at(page.member("last_id"));
    // More pages are promised but cannot be reached, so this fails instead of passing off a
    // partial list as complete.
    if (last == nullptr || last->empty()) {
        return base::fail(std::string("Missing model pagination cursor."));
    }
    return *last;
}

}  // namespace

std::optional<ModelConnection> ModelConnection::from_config(const config::VovidarConfig& config) {
    switch (config.backend) {
        case config::BackendKind::OpenAi: {
            const config::OpenAiSettings& s = config.openai;
            // The native style needs both the preset and its default address. The same preset
            // pointed at another address is listed the OpenAI way.
            const bool gemini =
                s.preset == presets::ProviderPreset::Gemini &&
                api::without_trailing_slashes(s.base_url) == presets::default_base_url(presets::ProviderPreset::Gemini);
            return ModelConnection{s.base_url, s.api_key, gemini ? ModelListStyle::Gemini : ModelListStyle::OpenAi,
                                   s.preset};
        }
        // The preset here only fills the field; listing_headers returns for this style before
        // looking at it.
        case config::BackendKind::Anthropic:
            return ModelConnection{config.anthropic.base_url, config.anthropic.api_key, ModelListStyle::Anthropic,
                                   config.openai.preset};
        case config::BackendKind::Mock:
        case config::BackendKind::Llama:
            return std::nullopt;
    }
    return std::nullopt;
}

base::Result<std::vector<AvailableModel>, std::string> ModelConnection::fetch() const {
    const std::string url = listing_url(*this);
    const auto headers = listing_headers(*this);
    const Clock::time_point deadline = Clock::now() + kListingDeadline;
    std::vector<AvailableModel> models;
    std::optional<std::string> cursor;
    bool complete = false;
    for (std::size_t page = 0; page < kMaxPages && !complete; ++page) {
        const auto now = Clock::now();
        if (now >= deadline) {
            return base::fail(std::string("Model discovery timed out."));
        }
        api::http::Timeouts timeouts;
        // Each request gets only what is left: if earlier pages took 12 seconds, this one has 18.
        // The read timeout is lowered to match when it would be longer.
        timeouts.total = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        timeouts.read = std::min(timeouts.read, *timeouts.total);
        auto response = api::http::get(url, headers, listing_query(style, cursor), timeouts);
        if (!response) {
            return base::fail(std::string("Model discovery could not reach the endpoint."));
        }
        if (response->status >= 400) {
            return base::fail("Model discovery returned HTTP " + std::to_string(response->status) +
                              ". Check the endpoint and API key.");
        }
        // Anything else below 400, such as a redirect or an empty 204, is refused as well.
        if (response->status != 200) {
            return base::fail(std::string("Model discovery requires a direct successful response."));
        }
        // Asks for one byte beyond the limit so that a body of exactly 2097152 bytes can be told
        // from a longer one, which fails the size check below.
        auto text = api::http::read_text(*response->body, kMaxBodyBytes + 1);
        if (!text) {
            return base::fail(std::string("Could not read the model list."));
        }
        if (text->size() > kMaxBodyBytes) {
            return base::fail(std::string("Model list exceeds the response limit."));
        }
        const auto parsed = base::parse_json(*text);
        if (!parsed) {
            return base::fail(std::string("Invalid model list JSON."));
        }
        const base::JsonArray* entries = array_at(parsed->member(style == ModelListStyle::Gemini ? "models" : "data"));
        if (entries == nullptr) {
            return base::fail(std::string("Missing model list in response."));
        }
        for (const JsonValue& entry : *entries) {
            // TRY returns read_entry's failure from fetch at once; an empty result means the entry
            // was skipped.
            if (auto model = TRY(read_entry(entry, style))) {
                models.push_back(std::move(*model));
            }
        }
        if (models.size() > kMaxModels) {
            return base::fail(std::string("Too many models in the response."));
        }
        // A cursor equal to the one just used would fetch the same page again, so it ends the
        // listing with a failure. Longer cycles are stopped by the page limit.
        auto next = TRY(next_cursor(*parsed, style));
        if (!next) {
            complete = true;
        } else if (next == cursor) {
            return base::fail(std::string("The model list repeated its pagination cursor."));
        } else {
            cursor = std::move(next);
        }
    }
    // Reached when the last permitted page still pointed to another one.
    if (!complete) {
        return base::fail(std::string("Model list exceeds the pagination limit."));
    }
    // Unique removes only neighbours, so sorting by id must come first. The sort is stable, so of
    // several entries with one id the earliest listed is kept.
    std::ranges::stable_sort(models, {}, &AvailableModel::id);
    const auto [first, last] = std::ranges::unique(models, {}, &AvailableModel::id);
    models.erase(first, last);
    return models;
}

}  // namespace quova_llm::models
