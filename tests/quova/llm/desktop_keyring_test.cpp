#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "base/read_file.h"
#include "quova/llm/config/api_key_store.h"
#include "quova/llm/config/config.h"
#include "temp_dir.h"

namespace quova_llm_test {
namespace {

using namespace quova_llm;
using config::ApiKeyStore;
using config::VovidarConfig;

constexpr std::string_view kKey = "sk-ant-survives-restart";

bool on_path(std::string_view program) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return false;
}

/// Sets an environment variable for one scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DesktopKeyring, WithoutASecretServiceKeysStayInMemoryAndTheStatusSaysSo) {
    for (const char* address : {static_cast<const char*>(nullptr), "unix:path=/nonexistent/quova-bus"}) {
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address);
        const auto started = std::chrono::steady_clock::now();
        ApiKeyStore keys = ApiKeyStore::open_desktop();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        ASSERT_TRUE(keys.status_note());
        EXPECT_TRUE(keys.status_note()->contains("memory"));

        TempDir dir;
        VovidarConfig config;
        config.anthropic.api_key = std::string(kKey);
        ASSERT_TRUE(config.save_to(dir.path() / "vovidar.json", keys));
        EXPECT_FALSE(base::read_file(dir.path() / "vovidar.json", 1 << 20).value().contains(kKey));
        EXPECT_EQ(VovidarConfig::load_from(dir.path() / "vovidar.json", keys).anthropic.api_key, kKey);
    }
}

// One half of the restart below, run as its own process inside a throw-away desktop session.
TEST(DesktopKeyringStep, SaveOrLoad) {
    const char* step = std::getenv("QUOVA_KEYRING_STEP");
    const char* folder = std::getenv("QUOVA_KEYRING_DIR");
    if (step == nullptr || folder == nullptr) {
        GTEST_SKIP() << "runs only inside the keyring restart test";
    }
    const std::filesystem::path settings = std::filesystem::path(folder) / "quova" / "vovidar.json";
    ApiKeyStore keys = ApiKeyStore::open_desktop();
    ASSERT_FALSE(keys.status_note()) << *keys.status_note();
    if (std::string_view(step) == "save") {
        VovidarConfig config;
        config.backend = config::BackendKind::Anthropic;
        config.anthropic.api_key = std::string(kKey);
        ASSERT_TRUE(config.save_to(settings, keys));
    } else {
        const VovidarConfig loaded = VovidarConfig::load_from(settings, keys);
        EXPECT_EQ(loaded.backend, config::BackendKind::Anthropic);
        EXPECT_EQ(loaded.anthropic.api_key, kKey);
    }
    EXPECT_FALSE(base::read_file(settings, 1 << 20).value().contains(kKey));
}

TEST(DesktopKeyring, AKeySurvivesARestartUnderAThrowAwayKeyring) {
    if (!on_path("dbus-run-session") || !on_path("gnome-keyring-daemon") || !on_path("dbus-send")) {
        GTEST_SKIP() << "needs dbus-run-session, dbus-send and gnome-keyring-daemon";
    }
    TempDir dir;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path script = dir.path() / "session.sh";
    std::ofstream(script)
        << "set -e\n"
        << "export HOME='" << dir.path().string() << "' XDG_DATA_HOME='" << dir.path().string()
        << "/data' XDG_RUNTIME_DIR='" << dir.path().string() << "/run'\n"
        << "mkdir -p \"$XDG_RUNTIME_DIR\" && chmod 700 \"$XDG_RUNTIME_DIR\"\n"
        << "printf throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null\n"
        // The steps must find this daemon: one the bus started on demand would ask for a password.
        << "for i in $(seq 100); do\n"
        << "  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
           "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q 'boolean true' "
           "&& break\n"
        << "  sleep 0.1\n"
        << "done\n"
        << "for step in save load; do\n"
        << "  QUOVA_KEYRING_STEP=$step QUOVA_KEYRING_DIR='" << dir.path().string() << "' '" << self.string()
        << "' --gtest_filter=DesktopKeyringStep.SaveOrLoad >'" << dir.path().string() << "/'$step.log 2>&1 || { cat '"
        << dir.path().string()
        << "/'$step.log; exit 1; }\n"
        // A step that skipped proves nothing.
        << "  grep -q 'PASSED  ] 1 test' '" << dir.path().string() << "/'$step.log || { cat '" << dir.path().string()
        << "/'$step.log; exit 1; }\n"
        << "done\n";
    // The bus starts services with its own environment, so the throw-away home is set before the bus exists.
    const std::string home = dir.path().string();
    std::filesystem::create_directories(dir.path() / "run");
    std::filesystem::permissions(dir.path() / "run", std::filesystem::perms::owner_all);
    const std::string command = "HOME='" + home + "' XDG_DATA_HOME='" + home + "/data' XDG_RUNTIME_DIR='" + home +
                                "/run' timeout 120 dbus-run-session -- sh '" + script.string() + "' 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    const int status = ::pclose(pipe);
    ASSERT_EQ(status, 0) << output;
    EXPECT_FALSE(base::read_file(dir.path() / "quova" / "vovidar.json", 1 << 20).value().contains(kKey));
}

}  // namespace
}  // namespace quova_llm_test
