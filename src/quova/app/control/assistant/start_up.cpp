/*
 * Opens the key store and reads the settings on a detached thread, then hands both over through a
 * slot guarded by a mutex. The thread and the assistant state share ownership of the slot, so
 * either may end first. Polling takes the result once, installs it, resolves the backend again for
 * the loaded settings and drops the slot, after which it answers false.
 */
#include "quova/app/control/assistant/start_up.h"

#include <mutex>

#include "base/thread.h"
#include "quova/app/control/assistant/requests.h"

namespace quova_app_control::assistant {

namespace {

using quova_llm::config::ApiKeyStore;
using quova_llm::config::VovidarConfig;

struct Opened {
    std::unique_ptr<ApiKeyStore> keys;
    VovidarConfig config;
};

Opened open_keys_and_settings(const std::optional<std::filesystem::path>& settings_file) {
    Opened opened{std::make_unique<ApiKeyStore>(ApiKeyStore::open_desktop()), VovidarConfig{}};
    if (settings_file) {
        // Loading takes the key store, so the store has to be open first.
        opened.config = VovidarConfig::load_from(*settings_file, *opened.keys);
    }
    return opened;
}

}  // namespace

/// The hand-over between the start-up thread and the UI thread.
struct StartUp {
    std::mutex mutex;
    std::optional<Opened> opened;
};

AssistantState::AssistantState() = default;
AssistantState::~AssistantState() = default;

void begin_start_up(AssistantState& state, const std::optional<std::filesystem::path>& settings_file) {
    resolve_active_backend(state);
    auto start_up = std::make_shared<StartUp>();
    state.start_up = start_up;
    auto started = base::spawn_detached("quova-vovidar-keys", [start_up, settings_file] {
        auto opened = open_keys_and_settings(settings_file);
        // Locked only after the slow opening, so that the polling UI thread waits for a move at
        // most.
        std::lock_guard lock(start_up->mutex);
        start_up->opened = std::move(opened);
    });
    if (!started) {
        // Without a thread the keyring is opened here; its probe is bounded.
        state.start_up->opened = open_keys_and_settings(settings_file);
    }
}

bool poll_start_up(AssistantState& state) {
    if (!state.start_up) {
        return false;
    }
    std::optional<Opened> opened;
    {
        std::lock_guard lock(state.start_up->mutex);
        // A moved-from optional still holds a value; the reset below keeps it from being taken
        // twice.
        opened = std::move(state.start_up->opened);
    }
    if (!opened) {
        return false;
    }
    state.start_up.reset();
    state.keys = std::move(opened->keys);
    state.config = std::move(opened->config);
    resolve_active_backend(state);
    return true;
}

std::optional<std::string> key_store_note(const AssistantState& state) {
    return state.keys ? state.keys->status_note() : std::nullopt;
}

}  // namespace quova_app_control::assistant
