// The desktop's store for secrets such as API keys, behind an interface so that the application also runs
// inside a test and on a desktop that has none.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

struct KeyringError {
    std::string message;  // a sentence; never contains the secret
};

/// Secrets by account name, all under one service name chosen when the keyring is opened.
class Keyring {
  public:
    virtual ~Keyring() = default;
    /// The stored secret; nothing when the account has none.
    [[nodiscard]] virtual base::Result<std::optional<std::string>, KeyringError> lookup(std::string_view account) = 0;
    [[nodiscard]] virtual base::Result<void, KeyringError> store(std::string_view account, std::string_view secret) = 0;
    /// Removing an account that has no secret succeeds.
    [[nodiscard]] virtual base::Result<void, KeyringError> remove(std::string_view account) = 0;
};

/// Secrets kept in this process only: for tests and for a desktop without a keyring.
class MemoryKeyring final : public Keyring {
  public:
    base::Result<std::optional<std::string>, KeyringError> lookup(std::string_view account) override;
    base::Result<void, KeyringError> store(std::string_view account, std::string_view secret) override;
    base::Result<void, KeyringError> remove(std::string_view account) override;

  private:
    std::map<std::string, std::string, std::less<>> secrets_;
};

/// The Secret Service of the session bus (GNOME Keyring, KWallet and the like) under `service`, or nothing when no
/// session bus is set or no Secret Service answers within a short wait, so that start-up never stalls.
[[nodiscard]] std::unique_ptr<Keyring> open_secret_service(std::string_view service);

}  // namespace platform
