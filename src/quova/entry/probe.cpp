#include "quova/entry/probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <set>

#include "base/json.h"
#include "base/utf8.h"
#include "quova/app/catalog/plugin_metadata.h"

namespace quova_entry {

using base::JsonObject;

bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto components = [](const std::filesystem::path& p) {
        std::vector<std::string> out;
        for (const auto& part : p) {
            if (!part.empty() && part != "/") {
                out.push_back(part.string());
            }
        }
        return std::pair{p.is_absolute(), out};
    };
    return components(a) == components(b);
}

std::variant<std::string, int> probe_line(const std::vector<kavlo::probe::PluginInfo>& classes,
                                          const std::filesystem::path& path) {
    if (classes.size() > kMaxProbeClasses) {
        return 1;
    }
    std::set<kavlo::id::ClassId> seen;
    base::JsonArray out;
    for (const auto& c : classes) {
        if (!same_path_components(c.path, path) || !seen.insert(c.class_id).second) {
            return 1;
        }
        // Keys in ascending byte order, as the object writer of the catalog expects them.
        JsonObject capabilities;
        capabilities.set("audio_input_buses", c.audio_input_buses);
        capabilities.set("audio_output_buses", c.audio_output_buses);
        capabilities.set("event_input_buses", c.event_input_buses);
        capabilities.set("event_output_buses", c.event_output_buses);
        capabilities.set("kavlo_version", std::string(kHostingLibraryVersion));
        JsonObject record;
        record.set("capabilities", std::move(capabilities));
        record.set("has_gui", c.has_gui);
        record.set("name", c.name);
        record.set("path", base::utf8_lossy(c.path.string()));
        record.set("sub_categories", c.sub_categories);
        record.set("uid", c.class_id.text());
        record.set("vendor", c.vendor);
        record.set("version", c.version);
        out.emplace_back(std::move(record));
    }
    if (out.empty()) {
        return 2;
    }
    std::string line = base::write_json(JsonObject{{"classes", std::move(out)}});
    if (line.size() >= kMaxProbeLineBytes) {
        return 1;
    }
    return line;
}

namespace {

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        text.remove_prefix(std::size_t(n));
    }
    return true;
}

int probe_into(int result_fd, std::string_view path) {
    // Bundles of effects only are described from the files they ship, without loading them.
    if (auto line = quova_app_catalog::effect_metadata_json(std::filesystem::path(path))) {
        return write_all(result_fd, *line + "\n") ? 0 : 1;
    }
    auto legacy = quova_app_catalog::legacy_uad_effect_json(std::filesystem::path(path));
    if (const auto* line = std::get_if<std::string>(&legacy)) {
        return write_all(result_fd, *line + "\n") ? 0 : 1;
    }
    if (std::holds_alternative<quova_app_catalog::LegacyEffectError>(legacy)) {
        return 1;
    }
    auto classes = kavlo::probe::probe_plugin_for_disposable_child(std::filesystem::path(path));
    if (!classes) {
        return classes.error().kind == kavlo::probe::DiscoveryFailure::Kind::NoAudioModuleClasses ? 2 : 1;
    }
    auto line = probe_line(*classes, std::filesystem::path(path));
    if (const int* status = std::get_if<int>(&line)) {
        return *status;
    }
    return write_all(result_fd, std::get<std::string>(line) + "\n") ? 0 : 1;
}

}  // namespace

int vst3_probe_main(std::string_view path) {
    // The result channel is the standard output the process started with; from now on standard output is
    // standard error, so that a plug-in that prints cannot spoil the line. The channel is closed on exec, so
    // that no helper the plug-in starts keeps it open after this process has answered.
    int result_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (result_fd < 0) {
        return 1;
    }
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        ::close(result_fd);
        return 1;
    }
    int status = probe_into(result_fd, path);
    ::close(result_fd);
    return status;
}

}  // namespace quova_entry
