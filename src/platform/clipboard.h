// The desktop's clipboard, behind an interface so that the application also runs inside a test.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Clipboard {
  public:
    virtual ~Clipboard() = default;
    /// The clipboard's text, if it holds any.
    [[nodiscard]] virtual std::optional<std::string> text() = 0;
    virtual void set_text(std::string_view text) = 0;
};

/// A clipboard that lives in memory: for tests and for a session without a desktop.
class MemoryClipboard final : public Clipboard {
  public:
    std::optional<std::string> text() override { return text_; }
    void set_text(std::string_view text) override { text_ = std::string(text); }

  private:
    std::optional<std::string> text_;
};

}  // namespace platform
