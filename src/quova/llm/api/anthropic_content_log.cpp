// The reply's content blocks as they stream in, kept so that a round that used the provider's search can be
// replayed verbatim, and the reports of each provider search as it finishes.
#include <algorithm>

#include "base/unicode.h"
#include "quova/llm/api/anthropic.h"
#include "quova/llm/capabilities/server_tool_summary.h"

namespace quova_llm::api::anthropic {

namespace {

using base::JsonArray;
using base::JsonObject;
using base::JsonValue;

constexpr std::string_view kResultSuffix = "_tool_result";

std::string text_or_empty(const JsonValue* value) {
    const std::string* text = string_at(value);
    return text != nullptr ? *text : std::string();
}

/// Grows the text where it stands: a long reply arrives in many thousand deltas.
void append_to(JsonObject& block, std::string_view key, std::string_view more) {
    JsonValue* value = block.find(key);
    std::string* text = value != nullptr ? std::get_if<std::string>(&value->storage()) : nullptr;
    if (text == nullptr) {
        block.set(std::string(key), std::string(more));  // a missing or non-text value counts as empty
        return;
    }
    text->append(more);
}

}  // namespace

// Grows blocks_ and input_buffers_ together, so one slot number addresses both. An index of 3 on
// an empty log makes four slots, and any of them that never receive a block stay null until finish
// skips them.
base::Result<std::optional<std::size_t>, chat::LlmError> ContentLog::slot_of(const JsonValue& payload, bool starting) {
    if (const auto index = non_negative_integer(payload.member("index"))) {
        // Checked before the resize, so that a huge index is refused instead of allocating that
        // many slots.
        if (*index >= kMaxStreamItems) {
            return base::fail(too_many_items(*index));
        }
        const auto at = static_cast<std::size_t>(*index);
        if (blocks_.size() <= at) {
            blocks_.resize(at + 1);
            input_buffers_.resize(at + 1);
        }
        return at;
    }
    // Without a usable index a start opens a new slot at the end, and a delta or stop falls back
    // to the last one. With two blocks stored, the start gets slot 2 and the deltas after it get
    // slot 2 as well.
    if (starting) {
        if (blocks_.size() >= kMaxStreamItems) {
            return base::fail(too_many_items(blocks_.size()));
        }
        blocks_.emplace_back();
        input_buffers_.emplace_back();
    }
    if (blocks_.empty()) {
        return std::nullopt;
    }
    return blocks_.size() - 1;
}

base::Result<void, chat::LlmError> ContentLog::start(const JsonValue& payload, chat::ChatEventSink& sink) {
    const auto slot = TRY(slot_of(payload, true));
    JsonValue block = payload.member("content_block") != nullptr ? *payload.member("content_block") : JsonValue();
    const std::string type = text_or_empty(block.member("type"));
    if (type == "server_tool_use") {
        saw_search_ = true;
        const std::string id = text_or_empty(block.member("id"));
        const std::string name = text_or_empty(block.member("name"));
        TRY(sink.emit(chat::event::ToolCallStarted{id, name}));
        // The empty third field is filled with the query by stop, once the block's input has
        // arrived in full.
        pending_server_tools_.push_back({id, name, ""});
    } else if (type.ends_with(kResultSuffix)) {
        saw_search_ = true;
        const std::string id = text_or_empty(block.member("tool_use_id"));
        // This record serves when no pending call has the id; its name comes from the type, so
        // "web_search_tool_result" gives "web_search".
        tools::ToolCallRecord call{id, type.substr(0, type.size() - kResultSuffix.size()), ""};
        if (const auto pending = std::ranges::find(pending_server_tools_, id, &tools::ToolCallRecord::id);
            pending != pending_server_tools_.end()) {
            call = std::move(*pending);
            // Taking the call off the list keeps it from being matched again by a later result
            // with the same id.
            pending_server_tools_.erase(pending);
        }
        capabilities::ServerToolSummary summary;
        const JsonValue* content = block.member("content");
        // A failure is recognised by the type inside content, while successful search results are
        // an array, whose length becomes the result count.
        const std::string content_type = text_or_empty(path(content, {"type"}));
        if (content_type.ends_with("_error")) {
            const std::string* code = string_at(path(content, {"error_code"}));
            summary.error = code != nullptr ? *code : std::string("unavailable");
        }
        if (const JsonArray* results = array_at(content); results != nullptr && call.name == "web_search") {
            summary.results = results->size();
        }
        if (!call.arguments.empty()) {
            summary.query = call.arguments;
        }
        TRY(sink.emit(chat::event::ToolResult{call.id, call.name, summary.to_summary(), !summary.error}));
    }
    // A block may carry citations from its start; these reach the sources here, while later ones
    // come through delta.
    if (const JsonArray* citations = array_at(block.member("citations")); citations != nullptr) {
        for (const JsonValue& citation : *citations) {
            saw_search_ = true;
            cite(citation);
        }
    }
    // Stored last, because the move empties the local block that the steps above read.
    if (slot) {
        blocks_[*slot] = std::move(block);
    }
    return {};
}

base::Result<void, chat::LlmError> ContentLog::delta(const JsonValue& payload) {
    const auto slot = TRY(slot_of(payload, false));
    if (!slot) {
        return {};
    }
    const JsonValue* change = payload.member("delta");
    const std::string type = text_or_empty(path(change, {"type"}));
    JsonValue& block = blocks_[*slot];
    // A delta for a slot whose start never came, or brought no object, still has its content
    // collected in a fresh object.
    if (block.if_object() == nullptr) {
        block = JsonObject{};
    }
    JsonObject& fields = *block.if_object();
    if (type == "text_delta") {
        append_to(fields, "text", text_or_empty(change->member("text")));
    } else if (type == "thinking_delta") {
        append_to(fields, "thinking", text_or_empty(change->member("thinking")));
    } else if (type == "signature_delta") {
        append_to(fields, "signature", text_or_empty(change->member("signature")));
    } else if (type == "citations_delta") {
        const JsonValue citation = change->member("citation") != nullptr ? *change->member("citation") : JsonValue();
        JsonValue* list = fields.find("citations");
        if (list == nullptr || list->if_array() == nullptr) {
            fields.set("citations", JsonArray{});
            list = fields.find("citations");
        }
        list->if_array()->push_back(citation);
        saw_search_ = true;
        cite(citation);
    } else if (type == "input_json_delta") {
        // The pieces are fragments such as {"que and ry": "x"}, which do not parse alone, so they
        // are joined here and parsed in stop.
        if (const std::string* piece = string_at(change->member("partial_json"))) {
            input_buffers_[*slot] += *piece;
        }
    }
    return {};
}

base::Result<void, chat::LlmError> ContentLog::stop(const JsonValue& payload) {
    const auto slot = TRY(slot_of(payload, false));
    if (!slot) {
        return {};
    }
    // Emptying the buffer while taking it means a repeated stop does not parse the same input
    // twice.
    const std::string buffer = std::exchange(input_buffers_[*slot], std::string());
    JsonObject* block = blocks_[*slot].if_object();
    if (block == nullptr) {
        return {};
    }
    const std::string type = text_or_empty(block->find("type"));
    // With no streamed input, an object given at the start is kept; only a tool block without one
    // gets {}.
    if (base::is_blank(buffer)) {
        const JsonValue* input = block->find("input");
        if ((type == "server_tool_use" || type == "tool_use") && (input == nullptr || input->if_object() == nullptr)) {
            block->set("input", JsonObject{});
        }
        return {};
    }
    auto parsed = base::parse_json(buffer);
    // Input that does not parse becomes {}, which also leaves the query below empty.
    JsonValue input = parsed ? std::move(*parsed) : JsonValue(JsonObject{});
    if (type == "server_tool_use") {
        const std::string id = text_or_empty(block->find("id"));
        if (auto pending = std::ranges::find(pending_server_tools_, id, &tools::ToolCallRecord::id);
            pending != pending_server_tools_.end()) {
            // This must happen before the result block starts, since start reads the query from
            // here for its summary.
            pending->arguments = text_or_empty(input.member("query"));
        }
    }
    block->set("input", std::move(input));
    return {};
}

// A citation without a text url adds no source, though delta still keeps it in the block itself.
void ContentLog::cite(const JsonValue& citation) {
    if (const std::string* url = string_at(citation.member("url"))) {
        sources_.add(*url, string_at(citation.member("title")));
    }
}

JsonArray ContentLog::finish() const {
    JsonArray out;
    for (const JsonValue& block : blocks_) {
        if (block.is_null()) {
            continue;
        }
        JsonValue copy = block;
        if (JsonObject* fields = copy.if_object()) {
            // Keys are gathered first because erasing members during the loop would disturb the
            // iteration. Only the block's own null members go; nulls nested deeper remain.
            std::vector<std::string> nulls;
            for (const auto& member : *fields) {
                if (member.value.is_null()) {
                    nulls.push_back(member.key);
                }
            }
            for (const std::string& key : nulls) {
                fields->erase(key);
            }
        }
        out.push_back(std::move(copy));
    }
    return out;
}

}  // namespace quova_llm::api::anthropic
