// The AI pianist add-on as the Add-ons page sees it: where the model lives, whether it is installed, and the one
// installation that may run at a time on its own thread, with its progress, cancellation and removal. The
// installation's own work (downloading, checking and converting the model) is the body handed to the installer.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace quova_app_ai_pianist {

struct NotInstalled {
    friend bool operator==(const NotInstalled&, const NotInstalled&) = default;
};
struct Downloading {
    std::uint64_t received = 0;
    std::uint64_t total = 0;
    friend bool operator==(const Downloading&, const Downloading&) = default;
};
/// The download is complete and is being checked and converted.
struct Installing {
    friend bool operator==(const Installing&, const Installing&) = default;
};
struct Installed {
    friend bool operator==(const Installed&, const Installed&) = default;
};
struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
};
using InstallState = std::variant<NotInstalled, Downloading, Installing, Installed, Failed>;

/// The size of the published checkpoint, in bytes: the total a download starts with.
inline constexpr std::uint64_t kCheckpointBytes = 179'929'503;

/// The model folder when it holds a converted model: QUOVA_VIRTUOSO_DIR when set, else the settings folder's
/// "models/virtuosonet".
[[nodiscard]] std::optional<std::filesystem::path> model_dir();

/// Twice the number of reloads, plus one while an installed model is found: any change means that
/// performances made earlier may be out of date.
[[nodiscard]] std::uint64_t generation();
/// Forgets the loaded model and advances the generation.
void reload();

/// Called (without arguments) whenever the page should be drawn again; from any thread.
using Notify = std::function<void()>;
/// The installation itself, run on the installation thread: nothing on success, else the failure's message.
using InstallBody = std::function<std::optional<std::string>(class Installer&, const Notify&)>;

/// The process-wide installer: its state behind a lock, and the busy and cancel flags.
class Installer {
  public:
    /// The one installer of the process, created on first use.
    [[nodiscard]] static Installer& shared();

    /// While an installation runs, its state; else a recorded failure; else whether a model is installed.
    [[nodiscard]] InstallState install_state() const;
    void set_state(InstallState state);
    /// Starts `body` on "quova-addon-install" unless an installation runs; the state becomes Downloading 0 of
    /// the checkpoint's size at once. Success makes it Installed and reloads; failure records the message.
    void start_install(Notify notify);
    /// Deletes the standard model folder (never a folder named by QUOVA_VIRTUOSO_DIR); the error's text when
    /// it cannot be deleted.
    [[nodiscard]] std::optional<std::string> remove();
    /// Set by the page to stop a download before its next chunk.
    std::atomic<bool> cancel{false};
    [[nodiscard]] bool busy() const { return busy_.load(); }

    /// The installation's body; none in a build without the AI pianist's installer.
    InstallBody body;

  private:
    mutable std::mutex mutex_;
    InstallState state_ = NotInstalled{};
    std::atomic<bool> busy_{false};
};

}  // namespace quova_app_ai_pianist
