/*
 * Keeps secrets in an ordered map that lives and dies with the object; a missing account is an
 * ordinary answer, not an error.
 */
#include "platform/keyring.h"

namespace platform {

base::Result<std::optional<std::string>, KeyringError> MemoryKeyring::lookup(std::string_view account) {
    const auto found = secrets_.find(account);
    if (found == secrets_.end()) {
        return std::nullopt;
    }
    return found->second;
}

base::Result<void, KeyringError> MemoryKeyring::store(std::string_view account, std::string_view secret) {
    // Copies both views, which need not outlive the call, and replaces an earlier secret of the
    // same account.
    secrets_.insert_or_assign(std::string(account), std::string(secret));
    return {};
}

base::Result<void, KeyringError> MemoryKeyring::remove(std::string_view account) {
    const auto found = secrets_.find(account);
    if (found != secrets_.end()) {
        secrets_.erase(found);
    }
    return {};
}

}  // namespace platform
