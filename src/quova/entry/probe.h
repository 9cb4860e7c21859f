// The probe of one VST3 bundle in a disposable child process: one JSON line describing its classes on the
// standard output the process started with; whatever the plug-in prints goes to standard error instead.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kavlo/vst3/probe.h"

namespace quova_entry {

constexpr std::size_t kMaxProbeClasses = 256;
constexpr std::size_t kMaxProbeLineBytes = 65536;
/// The version of the hosting library that made a probe record.
constexpr std::string_view kHostingLibraryVersion = "0.10.2";

/// Whether two paths name the same components (repeated or trailing separators do not matter).
[[nodiscard]] bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b);

/// The probe line for the classes of the bundle at `path`, or the status that refuses it: 1 when a class lies
/// in another bundle, repeats a class id, or the classes are too many or too long to describe; 2 when there are
/// none.
[[nodiscard]] std::variant<std::string, int> probe_line(const std::vector<kavlo::probe::PluginInfo>& classes,
                                                        const std::filesystem::path& path);

/// Probes the bundle and answers the status 0, 1 or 2.
int vst3_probe_main(std::string_view path);

}  // namespace quova_entry
