/*
 * Turns environment variables into faults and altered answers for a test plug-in. Each call reads
 * its switches afresh, so a change in the environment takes effect at the next call. applies()
 * narrows the plug-in switches to one target, while module_log() has a variable of its own and
 * ignores the target. checkpoint() is the main path: it writes the chatter line first, then may
 * abort or never return.
 */
#include "kit/switches.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace test_plugins {
namespace {

// An unset variable and an empty one look the same to callers. The view points into the
// environment, so use it before anything changes that variable.
std::string_view variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string_view(value) : std::string_view();
}

bool applies(std::string_view plugin) {
    std::string_view target = variable("QUOVA_TEST_PLUGIN_TARGET");
    return target.empty() || target == plugin;
}

void chatter(std::string_view plugin, std::string_view point) {
    if (variable("QUOVA_TEST_PLUGIN_CHATTER") == "1") {
        std::string line = "test plug-in " + std::string(plugin) + ": " + std::string(point) + "\n";
        // Straight to the descriptor, as a plug-in's own logging would, whatever the host did to stdio.
        [[maybe_unused]] auto written = ::write(1, line.data(), line.size());
    }
}

}  // namespace

void checkpoint(std::string_view plugin, std::string_view point) {
    if (!applies(plugin)) {
        return;
    }
    // Chatter comes before the crash and the hang, so the last line written names the point that
    // was reached.
    chatter(plugin, point);
    // An unset switch reads as empty and so matches no named point.
    if (variable("QUOVA_TEST_PLUGIN_CRASH") == point) {
        std::abort();
    }
    if (variable("QUOVA_TEST_PLUGIN_HANG") == point) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(1));
        }
    }
}

bool refuses(std::string_view plugin, std::string_view point) {
    return applies(plugin) && variable("QUOVA_TEST_PLUGIN_REFUSE") == point;
}

void block_checkpoint(std::string_view plugin) {
    checkpoint(plugin, "process");
}

bool emits_nan(std::string_view plugin) {
    return applies(plugin) && variable("QUOVA_TEST_PLUGIN_NAN") == "1";
}

bool hides_view_size(std::string_view plugin) {
    return applies(plugin) && variable("QUOVA_TEST_PLUGIN_VIEW_SIZE") == "none";
}

std::string reported_vendor(std::string_view plugin, std::string_view own) {
    std::string_view given = variable("QUOVA_TEST_PLUGIN_VENDOR");
    return std::string(applies(plugin) && !given.empty() ? given : own);
}

std::string reported_name(std::string_view plugin) {
    std::string_view given = variable("QUOVA_TEST_PLUGIN_PRODUCT");
    return std::string(applies(plugin) && !given.empty() ? given : plugin);
}

void slow_load(std::string_view plugin) {
    if (!applies(plugin)) {
        return;
    }
    std::string_view ms = variable("QUOVA_TEST_PLUGIN_SLOW_LOAD_MS");
    if (!ms.empty()) {
        // atol needs a terminated string, hence the copy. Text that is not a number gives 0 and no
        // delay.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(std::string(ms).c_str())));
    }
}

void module_log(std::string_view bundle, std::string_view what) {
    const char* path = std::getenv("QUOVA_TEST_MODULE_LOG");
    if (path == nullptr || *path == 0) {
        return;
    }
    // Opened and closed for each line, so nothing stays buffered when the module goes. If the file
    // cannot be opened, the line is dropped.
    if (std::FILE* file = std::fopen(path, "a")) {
        std::string line = std::string(bundle) + " " + std::string(what) + "\n";
        std::fputs(line.c_str(), file);
        std::fclose(file);
    }
}

}  // namespace test_plugins
