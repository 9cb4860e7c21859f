/*
 * Renders a chat request's score state as plain text and selects the part that becomes system
 * text. build_prompt lays out named sections in a fixed order: two fixed instructions, the view,
 * whichever snapshots are present, then the conversation's messages. context_system_text runs the
 * same build, keeps just the context sections by name and puts the reply-language rule before
 * them. The section names tie the two functions together, so a name changed in one place has to
 * change in the other.
 */
#include "quova/llm/prompt/prompt.h"

#include <array>

#include "base/overloaded.h"

namespace quova_llm::prompt {

namespace {

using chat::ChatRole;

// Written wherever an optional field is absent, so the field's line stays in the text and the
// model reads an explicit absence.
constexpr std::string_view kNone = "none";

// Appended by reply_language_text to either form of the reply rule, so the exceptions for lyrics,
// titles and ABC hold in both.
constexpr std::string_view kLanguageRules =
    "Language rules: write your own prose — explanations, questions, and musical terminology such as note, chord, "
    "and interval names — in the reply language. Never translate lyrics, Latin or other sung text, titles, ABC "
    "code, note names inside ABC, or any text quoted from the score: keep them exactly as written. Earlier replies "
    "in this conversation may be in another language because the setting changed; follow this instruction, not "
    "their language.";

// The names context_system_text lets through, spelled as build_prompt spells them. A section not
// listed here is silently left out of the system text. The order here has no effect on the output,
// which follows build_prompt.
constexpr std::array<std::string_view, 6> kContextSections{"view_context",   "score_context",      "selection_context",
                                                           "source_context", "instrument_context", "wiring_context"};

// Indexed by the numeric value of the identity's kind, so the order must match that enum's and a
// new kind needs an entry here.
constexpr std::array<std::string_view, 6> kSelectionKindNames{"score", "part", "staff", "voice", "measure", "event"};

// Only an absent value becomes "none"; a present but empty string stays empty.
std::string or_none(const std::optional<std::string>& text) {
    return text ? *text : std::string(kNone);
}

template <class N>
std::string number_or_none(const std::optional<N>& number) {
    return number ? std::to_string(*number) : std::string(kNone);
}

// An empty list gives an empty string rather than "none", which is why score_text tests for
// missing parts itself.
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) {
            text += ", ";
        }
        text += part;
    }
    return text;
}

// One "key: value" line per field, with absent values written as "none", so the set of lines is
// the same for every score.
std::string score_text(const chat::ScoreSnapshot& score) {
    const std::string parts = score.parts.empty() ? std::string(kNone) : joined(score.parts);
    return "title: " + score.title + "\nrevision: " + number_or_none(score.revision) +
           "\ntempo_bpm: " + number_or_none(score.tempo_bpm) + "\nmeter: " + or_none(score.meter) +
           "\nkey: " + or_none(score.key) + "\nparts: " + parts;
}

// Covers the selection at several levels: typed identities for scope and anchors, then ids, names,
// measure and event numbers. The excerpt comes last.
std::string selection_text(const chat::SelectionSnapshot& s) {
    std::vector<std::string> anchors;
    anchors.reserve(s.selection_anchors.size());
    for (const auto& anchor : s.selection_anchors) {
        anchors.push_back(format_selection_identity(anchor));
    }
    const std::string scope = s.selection_scope ? format_selection_identity(*s.selection_scope) : std::string(kNone);
    return "selection_scope: " + scope + "\nselection_anchors: " + joined(anchors) +
           "\nselected_part_id: " + number_or_none(s.selected_part_id) +
           "\nselected_staff_id: " + number_or_none(s.selected_staff_id) +
           "\nselected_voice_id: " + number_or_none(s.selected_voice_id) +
           "\nselected_part: " + or_none(s.selected_part) + "\nselected_staff: " + or_none(s.selected_staff) +
           "\nselected_voice: " + or_none(s.selected_voice) +
           "\nselected_measures: " + format_list(s.selected_measures) +
           "\nselected_events: " + format_list(s.selected_events) + "\nexcerpt: " + or_none(s.excerpt);
}

// The source goes last, under its own "text:" line, because it can span many lines and would
// otherwise run into the fields. An invalid source also carries its message, as in "validity:
// invalid; message: ...".
std::string source_text(const chat::SourceSnapshot& source) {
    const std::string validity =
        std::visit(base::overloaded{
                       [](const chat::SourceValidUnknown&) { return std::string("unknown"); },
                       [](const chat::SourceValid&) { return std::string("valid"); },
                       [](const chat::SourceInvalid& invalid) { return "invalid; message: " + invalid.message; },
                   },
                   source.validity);
    return "format: plain_notation_text; dialect: " + or_none(source.dialect) + "\nvalidity: " + validity +
           "\ntext:\n" + source.text;
}

// System turns become "system_message" and not "system", which keeps them distinct from the fixed
// section that opens the bundle. None of these names is in kContextSections, so conversation text
// stays out of the system text.
std::string_view role_section(ChatRole role) {
    switch (role) {
        case ChatRole::System:
            return "system_message";
        case ChatRole::User:
            return "user";
        case ChatRole::Assistant:
            return "assistant";
    }
    // Reached only by a value outside the enumerators, which is then treated as user text.
    return "user";
}

// The page view counts as context by itself, while any other view needs at least one snapshot.
// Without this test a bare request would still yield a context block, since build_prompt writes
// view_context every time.
bool has_context(const chat::ComposerContext& context) {
    return context.view == chat::ContextView::Page || context.score || context.selection || context.source ||
           context.instrument_context || context.wiring_context;
}

}  // namespace

std::string format_list(std::span<const std::uint64_t> numbers) {
    if (numbers.empty()) {
        return std::string(kNone);
    }
    std::string text;
    for (const std::uint64_t number : numbers) {
        // A printed number is never empty, so this test is false only before the first one: 3, 4,
        // 5 gives "3, 4, 5".
        if (!text.empty()) {
            text += ", ";
        }
        text += std::to_string(number);
    }
    return text;
}

std::string format_selection_identity(const chat::SelectionIdentitySnapshot& identity) {
    return std::string(kSelectionKindNames[static_cast<std::size_t>(identity.kind)]) + ":" +
           std::to_string(identity.id);
}

// Section order is part of the result: context_system_text keeps it when it filters. An absent
// snapshot adds no section at all, unlike an absent field inside one, which reads "none".
PromptBundle build_prompt(const chat::ChatRequest& request) {
    const chat::ComposerContext& context = request.context;
    PromptBundle bundle;
    bundle.push_back({"system",
                      "You are Vovidar, quova's music composition assistant. The sections below snapshot the open "
                      "score's current state."});
    bundle.push_back({"teacher_contract",
                      "Return a structured teacher response with observations, suggested actions, optional source "
                      "changes, and follow-up questions. Source changes must include expected_source_revision and "
                      "target: WholeDocument or ByteRange { start, end }."});
    bundle.push_back({"view_context", context.view == chat::ContextView::Page ? "view: page" : "view: studio"});
    if (context.score) {
        bundle.push_back({"score_context", score_text(*context.score)});
    }
    if (context.selection) {
        bundle.push_back({"selection_context", selection_text(*context.selection)});
    }
    if (context.source) {
        bundle.push_back({"source_context", source_text(*context.source)});
    }
    if (context.instrument_context) {
        bundle.push_back({"instrument_context", *context.instrument_context});
    }
    if (context.wiring_context) {
        bundle.push_back({"wiring_context", *context.wiring_context});
    }
    // Only plain messages are copied. Recorded tool rounds and tool answers are skipped, and so
    // are a message's images, since a section holds text alone.
    for (const chat::ChatTurn& turn : request.turns) {
        if (const auto* message = std::get_if<chat::ChatMessage>(&turn)) {
            bundle.push_back({std::string(role_section(message->role)), message->text});
        }
    }
    return bundle;
}

// The first sentence depends on the rule and the fixed language rules follow it after a space:
// ReplyAlways with "German" starts "Reply language: always reply in German. Language rules: ...".
std::optional<std::string> reply_language_text(const std::optional<chat::ReplyLanguage>& rule) {
    if (!rule) {
        return std::nullopt;
    }
    const std::string first = std::visit(
        base::overloaded{
            [](const chat::ReplyAlways& always) { return "Reply language: always reply in " + always.language + "."; },
            [](const chat::ReplyMatchMessage& match) {
                return "Reply language: reply in the language of the most recent message the user typed (tool "
                       "results don't count); when that message has no clear language (only ABC, note names, or "
                       "numbers), reply in " +
                       match.fallback + ".";
            },
        },
        *rule);
    return first + " " + std::string(kLanguageRules);
}

// Either half may be missing. With both, the language rule comes first and a blank line separates
// it from the snapshot.
std::optional<std::string> context_system_text(const chat::ChatRequest& request) {
    const std::optional<std::string> language = reply_language_text(request.context.reply_language);
    std::optional<std::string> context;
    if (has_context(request.context)) {
        context = "Current state of the open score (snapshot):";
        // Rebuilds the whole bundle and filters it by name, so the fixed instructions and the
        // conversation drop out. Each kept section appears as its name in brackets with the text
        // below.
        for (const PromptSection& section : build_prompt(request)) {
            if (std::ranges::find(kContextSections, section.name) != kContextSections.end()) {
                *context += "\n\n[" + section.name + "]\n" + section.text;
            }
        }
    }
    if (language && context) {
        return *language + "\n\n" + *context;
    }
    // At most one half is set here; when neither is, context is empty and the caller gets nothing.
    return language ? language : context;
}

}  // namespace quova_llm::prompt
