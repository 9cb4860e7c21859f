// Where the assistant's API keys live: the desktop keyring, one entry per backend and provider preset, or, on a
// desktop without one, this process's memory for the run. Keys never reach the settings file or a log.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/keyring.h"

namespace quova_llm::config {

class ApiKeyStore {
  public:
    /// `note` is what the status line says about where the keys are kept; nothing when all is well.
    ApiKeyStore(std::unique_ptr<platform::Keyring> keyring, std::optional<std::string> note);

    /// The desktop's Secret Service, or memory for the run with a note saying so.
    [[nodiscard]] static ApiKeyStore open_desktop();

    /// The stored key; nothing when there is none or the keyring could not be read (which is remembered).
    [[nodiscard]] std::optional<std::string> read(std::string_view account);
    /// Stores a key; an empty one removes the entry, unless the entry could not be read, so that a keyring
    /// that failed to answer is never emptied by a save.
    [[nodiscard]] base::Result<void, std::string> write(std::string_view account, std::string_view key);

    [[nodiscard]] const std::optional<std::string>& status_note() const { return note_; }

  private:
    std::unique_ptr<platform::Keyring> keyring_;
    std::set<std::string, std::less<>> unread_;
    std::optional<std::string> note_;
};

/// The keyring entry of the Anthropic key; the presets' entries are named by their lower-case ids.
inline constexpr std::string_view kAnthropicKeyAccount = "anthropic";

}  // namespace quova_llm::config
