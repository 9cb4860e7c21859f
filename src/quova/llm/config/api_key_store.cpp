/*
 * Reads and writes API keys through a keyring and remembers the accounts it failed to read. That
 * memory links the two operations: read records a failure in unread_, and write consults it before
 * removing anything.
 */
#include "quova/llm/config/api_key_store.h"

namespace quova_llm::config {

namespace {
/// The service name under which the keyring keeps the assistant's keys.
constexpr std::string_view kKeyringService = "quova-vovidar";
constexpr std::string_view kMemoryNote =
    "No keyring is available: API keys are kept in memory until Quova quits and are not saved.";
}  // namespace

ApiKeyStore::ApiKeyStore(std::unique_ptr<platform::Keyring> keyring, std::optional<std::string> note)
    : keyring_(std::move(keyring)), note_(std::move(note)) {}

ApiKeyStore ApiKeyStore::open_desktop() {
    if (auto service = platform::open_secret_service(kKeyringService)) {
        return ApiKeyStore(std::move(service), std::nullopt);
    }
    return ApiKeyStore(std::make_unique<platform::MemoryKeyring>(), std::string(kMemoryNote));
}

std::optional<std::string> ApiKeyStore::read(std::string_view account) {
    auto found = keyring_->lookup(account);
    if (!found) {
        unread_.emplace(account);
        // The first note stays, so a later failure replaces neither an earlier message nor the
        // memory notice.
        if (!note_) {
            note_ = found.error().message;
        }
        return std::nullopt;
    }
    // A successful lookup may still hold no key, which is passed on as nothing and not marked
    // unread.
    return std::move(*found);
}

base::Result<void, std::string> ApiKeyStore::write(std::string_view account, std::string_view key) {
    if (key.empty()) {
        // The empty key may only reflect the failed read, so the entry is kept and success
        // reported.
        if (unread_.contains(account)) {
            return {};
        }
        if (auto removed = keyring_->remove(account); !removed) {
            return base::fail(std::move(removed).error().message);
        }
        return {};
    }
    if (auto stored = keyring_->store(account, key); !stored) {
        return base::fail(std::move(stored).error().message);
    }
    // The entry's content is known again, so a later empty key may remove it. The erase needs a
    // std::string because lookup by view is not available for it before C++23.
    unread_.erase(std::string(account));
    return {};
}

}  // namespace quova_llm::config
