/*
 * Turns message text into what the chat pane can show. The accidental speller walks the text by
 * code point and starts a copy only at the first sign it has to replace, while the label cutter
 * and the capitaliser cut at UTF-8 character boundaries. The fence closer reads a partial reply
 * line by line and tracks whether a block is still open. None of the functions keeps state between
 * calls.
 */
#include "quova/app/views/chat/chat_text.h"

#include <array>
#include <optional>
#include <utility>

#include "base/text_case.h"
#include "base/utf8.h"
#include "quova/app/views/chat/markdown_blocks.h"

namespace quova_app_views_chat {

namespace {

constexpr std::array<std::pair<char32_t, std::string_view>, 6> kAccidentals{{
    {U'\u266D', "b"},
    {U'\u266E', " natural"},
    {U'\u266F', "#"},
    {U'\U0001D12A', "##"},
    {U'\U0001D12B', "bb"},
    {U'\U0001D12E', " natural"},
}};

std::optional<std::string_view> spelled(char32_t c) {
    for (const auto& [code, text] : kAccidentals) {
        if (code == c) {
            return text;
        }
    }
    return std::nullopt;
}

}  // namespace

ChatDisplayText vovidar_chat_display_text(std::string_view text) {
    std::optional<std::string> out;
    // Bytes before copied_to are already in out, so each hit appends only the stretch since the
    // last one. In "F♯ A" the sharp starts at byte 1 and takes three bytes: "F" and "#" are
    // appended, copied_to becomes 4, and the tail " A" follows after the loop.
    std::size_t copied_to = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto step = base::decode_utf8(text, at);
        if (auto s = spelled(step.code_point)) {
            if (!out) {
                out.emplace().reserve(text.size() + 8);
            }
            out->append(text.substr(copied_to, at - copied_to));
            *out += *s;
            copied_to = at + step.length;
        }
        at += step.length;
    }
    if (out) {
        out->append(text.substr(copied_to));
    }
    return ChatDisplayText(text, std::move(out));
}

std::string truncate_label(std::string_view text, std::size_t max) {
    if (base::code_point_count(text) <= max) {
        return std::string(text);
    }
    std::size_t cut = 0;
    // The sum leaves one place for the ellipsis and avoids the unsigned wrap that max - 1 would
    // have at 0. With max 4, "Sonata" becomes "Son…".
    for (std::size_t i = 0; i + 1 < max; ++i) {
        cut = base::next_char_boundary(text, cut);
    }
    return std::string(text.substr(0, cut)) + "…";
}

std::string close_open_fence(std::string text) {
    std::optional<Fence> open;
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        const auto fence = fence_line(line);
        if (!fence) {
            continue;
        }
        // Inside a block only a bare fence of the same character and at least the opening length
        // closes it, so three backticks within a four-backtick block stay content.
        if (!open) {
            open = fence;
        } else if (fence->bare && fence->ch == open->ch && fence->len >= open->len) {
            open.reset();
        }
    }
    if (!open) {
        return text;
    }
    if (!text.ends_with('\n')) {
        text += '\n';
    }
    text.append(open->len, open->ch);
    return text;
}

std::string title_case(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    // The full mapping: one character may become several ("ß" becomes "SS").
    const std::size_t first = base::decode_utf8(text, 0).length;
    return base::to_uppercase(text.substr(0, first)) + std::string(text.substr(first));
}

}  // namespace quova_app_views_chat
