// One chat call: the score context that feeds the system text, the conversation so far, the tools on offer and
// the capability switches that apply to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quova/llm/tools/records.h"

namespace quova_llm::chat {

using tools::ChatMessage;
using tools::ChatRole;
using tools::ChatTurn;
using tools::ImageInput;

/// The user's two capability switches; a request carries them as they apply to it (switched on and supported).
struct CapabilitySettings {
    bool web_search = false;
    bool image_input = false;

    friend bool operator==(const CapabilitySettings&, const CapabilitySettings&) = default;
};

struct ScoreSnapshot {
    std::string title;
    std::optional<std::uint64_t> revision;
    std::optional<std::uint16_t> tempo_bpm;
    std::optional<std::string> meter;
    std::optional<std::string> key;
    std::vector<std::string> parts;
};

enum class SelectionKind : std::uint8_t { Score, Part, Staff, Voice, Measure, Event };

struct SelectionIdentitySnapshot {
    SelectionKind kind = SelectionKind::Score;
    std::uint64_t id = 0;
};

struct SelectionSnapshot {
    std::optional<SelectionIdentitySnapshot> selection_scope;
    std::vector<SelectionIdentitySnapshot> selection_anchors;
    std::optional<std::uint64_t> selected_part_id;
    std::optional<std::uint64_t> selected_staff_id;
    std::optional<std::uint64_t> selected_voice_id;
    std::optional<std::string> selected_part;
    std::optional<std::string> selected_staff;
    std::optional<std::string> selected_voice;
    std::vector<std::uint64_t> selected_measures;
    std::vector<std::uint64_t> selected_events;
    std::optional<std::string> excerpt;
};

struct SourceValidUnknown {};
struct SourceValid {};
struct SourceInvalid {
    std::string message;
};
using SourceValidity = std::variant<SourceValidUnknown, SourceValid, SourceInvalid>;

struct SourceSnapshot {
    std::string text;
    std::optional<std::string> dialect;  // "abc"
    SourceValidity validity;
};

/// Always answer in `language`.
struct ReplyAlways {
    std::string language;
};
/// Answer in the language of the user's latest typed message, else in `fallback`.
struct ReplyMatchMessage {
    std::string fallback;
};
using ReplyLanguage = std::variant<ReplyAlways, ReplyMatchMessage>;

enum class ContextView : std::uint8_t { Studio, Page };

/// The snapshot of the open score that the prompt describes; every part is optional.
struct ComposerContext {
    std::optional<ScoreSnapshot> score;
    std::optional<SelectionSnapshot> selection;
    std::optional<SourceSnapshot> source;
    std::optional<ReplyLanguage> reply_language;
    std::optional<std::string> instrument_context;  // passed through verbatim
    std::optional<std::string> wiring_context;      // passed through verbatim
    ContextView view = ContextView::Studio;
};

struct ChatRequest {
    ComposerContext context;
    std::vector<ChatTurn> turns;  // oldest first
    std::vector<tools::ToolDef> tools;
    /// Provider-side web searches already spent in this request (saturating).
    std::uint32_t web_searches_used = 0;
    CapabilitySettings capabilities;
    /// The loop's last round: the tools stay listed but the model must not call any.
    bool final_round = false;
};

}  // namespace quova_llm::chat
