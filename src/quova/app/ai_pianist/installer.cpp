/*
 * Keeps the installation's state for the page and runs the installation body on a detached thread.
 * start_install claims the busy flag, clears the cancel flag and stores the first state before the
 * thread starts; the thread stores the outcome and then gives the flag back. With no run and no
 * recorded failure, the answer comes from the model folder and not from the stored state.
 */
#include "quova/app/ai_pianist/installer.h"

#include <system_error>

#include "base/thread.h"

namespace quova_app_ai_pianist {

Installer& Installer::shared() {
    static Installer installer;
    return installer;
}

InstallState Installer::install_state() const {
    {
        std::lock_guard lock(mutex_);
        if (busy_.load() || std::holds_alternative<Failed>(state_)) {
            return state_;
        }
    }
    return model_dir() ? InstallState{Installed{}} : InstallState{NotInstalled{}};
}

void Installer::set_state(InstallState state) {
    std::lock_guard lock(mutex_);
    state_ = std::move(state);
}

void Installer::start_install(Notify notify) {
    if (busy_.exchange(true)) {
        return;  // one installation at a time; the callback is dropped
    }
    cancel.store(false);
    set_state(Downloading{0, kCheckpointBytes});
    auto started = base::spawn_detached("quova-addon-install", [this, notify = std::move(notify)] {
        std::optional<std::string> failure = body(*this, notify);
        if (failure) {
            set_state(Failed{std::move(*failure)});
        } else {
            set_state(Installed{});
            reload();
        }
        // Cleared after the outcome is stored, so a reader never finds an idle installer with a
        // stale progress state, and before the callback, which may therefore start a new run.
        busy_.store(false);
        if (notify) {
            notify();
        }
    });
    if (!started) {
        set_state(Failed{started.error().message()});
        busy_.store(false);
    }
}

std::optional<std::string> Installer::remove() {
    const auto folder = standard_model_folder();
    if (!folder) {
        return std::nullopt;
    }
    std::error_code error;
    // When the check itself fails, control goes on to remove_all, whose own error is then
    // reported.
    if (!std::filesystem::exists(*folder, error) && !error) {
        set_state(NotInstalled{});
        reload();
        return std::nullopt;
    }
    std::filesystem::remove_all(*folder, error);
    if (error) {
        return error.message();
    }
    set_state(NotInstalled{});
    reload();
    return std::nullopt;
}

}  // namespace quova_app_ai_pianist
