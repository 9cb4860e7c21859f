// The AI pianist add-on as the Add-ons page sees it: whether it is installed, and the one installation that may run
// at a time on its own thread, with its progress, cancellation and removal. The installation downloads the
// published checkpoint, checks its length and digest, converts it, proves that it loads and only then puts the
// model folder in place.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "quova/app/ai_pianist/service.h"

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

/// The size of the published checkpoint, in bytes.
inline constexpr std::uint64_t kCheckpointBytes = 179'929'503;

/// Where the checkpoint is fetched from and the SHA-256 digest it must have, as 64 lowercase hexadecimal digits.
struct CheckpointSource {
    std::string url;
    std::string sha256;
};

/// The source this build was configured with; either part may be empty, and then every download fails.
[[nodiscard]] CheckpointSource configured_source();

/// Called (without arguments) whenever the page should be drawn again; from any thread.
using Notify = std::function<void()>;
class Installer;
/// The installation itself, run on the installation thread: nothing on success, else the failure's message.
using InstallBody = std::function<std::optional<std::string>(Installer&, const Notify&)>;

/// Downloads, checks and converts the checkpoint from `source` into the standard model folder, reporting progress
/// through the installer's state and stopping when its cancel flag is set.
[[nodiscard]] std::optional<std::string> install(Installer& installer, const Notify& notify,
                                                 const CheckpointSource& source);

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

    /// The installation's body: the download from the configured source.
    InstallBody body = [](Installer& installer, const Notify& notify) {
        return install(installer, notify, configured_source());
    };

  private:
    mutable std::mutex mutex_;
    InstallState state_ = NotInstalled{};
    std::atomic<bool> busy_{false};
};

}  // namespace quova_app_ai_pianist
