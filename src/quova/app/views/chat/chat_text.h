// The texts of the assistant pane: what a chat bubble shows of a message, labels cut to a length, and a
// streaming reply's open code fence closed so that the partial block already reads as code.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quova_app_views_chat {

/// What a chat bubble shows of a text: the text itself when it holds no accidental, else a spelled-out copy.
class ChatDisplayText {
  public:
    explicit ChatDisplayText(std::string_view text, std::optional<std::string> spelled = std::nullopt)
        : text_(text), spelled_(std::move(spelled)) {}
    [[nodiscard]] std::string_view view() const { return spelled_ ? std::string_view(*spelled_) : text_; }
    /// Whether the text had to be copied to spell its accidentals out.
    [[nodiscard]] bool copied() const { return spelled_.has_value(); }

  private:
    std::string_view text_;
    std::optional<std::string> spelled_;
};

/// The chat fonts lack the musical accidentals, so they are spelled out ("F♯" reads "F#", "A♮" "A natural");
/// the result borrows `text`, which must outlive it.
[[nodiscard]] ChatDisplayText vovidar_chat_display_text(std::string_view text);

/// The first `max - 1` characters and "…" when the text has more than `max` characters; else the text.
[[nodiscard]] std::string truncate_label(std::string_view text, std::size_t max);

/// The text with its first character replaced by its full upper-case mapping ("ß" becomes "SS").
[[nodiscard]] std::string title_case(std::string_view text);

/// A streaming reply that ends inside a fenced block gets the closing fence, on a line of its own.
[[nodiscard]] std::string close_open_fence(std::string text);

}  // namespace quova_app_views_chat
