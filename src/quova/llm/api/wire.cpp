/*
 * Gives the protocol clients their common groundwork: building the system text, reading provider
 * JSON without trusting its shape, gathering web sources and wording failures. The JSON lookups
 * accept null and return null or nothing for a missing or wrongly typed value, so they can be
 * nested without checks in between. On a refused request, the error body is read and cleaned
 * first, may be joined with a status hint, and then goes out through the failure report.
 */
#include "quova/llm/api/wire.h"

#include <algorithm>

#include "base/unicode.h"
#include "base/utf8.h"
#include "quova/llm/api/http.h"
#include "quova/llm/prompt/prompt.h"

namespace quova_llm::api {

namespace {

constexpr std::string_view kBasePrompt =
    "You are Vovidar, a concise, friendly music assistant embedded in a music notation app. Answer directly. When "
    "you write music, use ABC notation in a fenced code block.";

constexpr std::string_view kToolWorkflow =
    "You can inspect and edit the ABC source of the open score with tools. Workflow: call read_abc before editing; "
    "make targeted edits with edit_abc (find must match exactly once) or replace everything with write_abc; every "
    "edit returns validation diagnostics — fix errors before finishing; call validate_abc to re-check; call "
    "abc_help for this dialect's notation extensions (voice grouping, lyrics, tempo, placement carriers) whenever "
    "plain ABC knowledge isn't enough. If the user asks to change the music, you MUST apply it with edit_abc or "
    "write_abc before finishing — never only describe the change in prose. Edits are proposed to the user for "
    "approval, so end with a one-sentence summary of what you changed and why.";

struct StatusHint {
    long status;
    std::string_view hint;
};

// A status without a row here gets the general sentence at the end of status_hint.
constexpr StatusHint kStatusHints[] = {
    {401, "API key rejected. Check the key for this provider."},
    {403, "Access denied. Check this account's model permissions and region."},
    {404, "Model or endpoint unavailable. Refresh models and check the selected model ID."},
    {429, "Quota or rate limit reached. Check this project's limits and free-tier eligibility with the provider."},
};

}  // namespace

std::string system_text(const chat::ChatRequest& request) {
    std::string text(kBasePrompt);
    // The workflow names tools the model may call, so it is left out when the request offers none.
    if (!request.tools.empty()) {
        text += "\n\n";
        text += kToolWorkflow;
    }
    if (const auto context = prompt::context_system_text(request)) {
        text += "\n\n";
        text += *context;
    }
    return text;
}

// Returns a view into the argument, which must outlive the result. All trailing slashes go, so
// "host/v1//" becomes "host/v1".
std::string_view without_trailing_slashes(std::string_view url) {
    while (url.ends_with('/')) {
        url.remove_suffix(1);
    }
    return url;
}

std::optional<std::uint64_t> non_negative_integer(const base::JsonValue* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    // Only a value stored as an unsigned 64-bit integer counts. Strings, negative numbers and
    // fractions give nothing rather than being converted.
    if (const auto* number = std::get_if<std::uint64_t>(&value->storage())) {
        return *number;
    }
    return std::nullopt;
}

const std::string* string_at(const base::JsonValue* value) {
    return value == nullptr ? nullptr : value->if_string();
}

const base::JsonArray* array_at(const base::JsonValue* value) {
    return value == nullptr ? nullptr : value->if_array();
}

const base::JsonValue* path(const base::JsonValue* value, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
        // Tested before each step, so a missing member ends the walk early. The last lookup may
        // also give null, and an empty key list returns the value itself.
        if (value == nullptr) {
            return nullptr;
        }
        value = value->member(key);
    }
    return value;
}

chat::LlmError too_many_items(std::uint64_t index) {
    return chat::LlmError{"The provider's reply named item " + std::to_string(index) + "; a reply holds at most " +
                          std::to_string(kMaxStreamItems) + " tool calls or content blocks."};
}

void SourceList::add(std::string_view url, const std::string* title) {
    // The insertion doubles as the duplicate test. A URL seen again is dropped together with its
    // title, so the first title stays.
    if (url.empty() || !known_.emplace(url).second) {
        return;
    }
    sources_.push_back({std::string(url), std::string(base::trim(title != nullptr ? *title : url))});
}

// The message is copied into the event because it is still needed for the returned error. Callers
// return the result directly, whichever of the two errors it is.
chat::LlmError report_failure(chat::ChatEventSink& sink, std::string message) {
    if (auto sent = sink.emit(chat::event::Failed{message}); !sent) {
        return std::move(sent).error();
    }
    return chat::LlmError{std::move(message)};
}

std::string read_error_body(BodyReader& body) {
    auto text = http::read_text(body, kMaxErrorBodyBytes);
    if (!text) {
        return {};
    }
    // Only a body that fills the limit can have been cut, so a shorter one with bad bytes is left
    // for the check below to reject.
    if (text->size() == kMaxErrorBodyBytes) {
        // The cap may fall inside a character: drop its bytes rather than count the whole body as unreadable.
        if (const auto bad = base::first_invalid_utf8(*text); bad && *bad + 4 > text->size()) {
            // A UTF-8 character has at most four bytes, so a cut one starts within the last three.
            // At 65536 bytes, a first bad position of 65533 is trimmed off, while 65532 is left
            // and the whole text is rejected below.
            text->resize(*bad);
        }
    }
    // A body that is not text is no message to show.
    if (!base::is_valid_utf8(*text)) {
        return {};
    }
    return std::string(base::trim(*text));
}

std::string_view status_hint(long status) {
    for (const StatusHint& row : kStatusHints) {
        if (row.status == status) {
            return row.hint;
        }
    }
    return "Request rejected by the provider.";
}

}  // namespace quova_llm::api
