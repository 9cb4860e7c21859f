/*
 * Answers digest requests from memory while a bundle's cheap fingerprint matches, reading the
 * binary otherwise and forgetting a path whose bundle or binary cannot be read.
 */
#include "quova/app/control/plugins/binary_fingerprints.h"

#include <algorithm>

namespace quova_app_control_plugins {

std::optional<quova_app_racks::FileFingerprint> BinaryFingerprints::digest(const std::filesystem::path& plugin) {
    const auto bundle = quova_app_catalog::bundle_fingerprint(plugin);
    if (!bundle) {
        known_.erase(plugin);
        return std::nullopt;
    }
    if (const auto at = known_.find(plugin); at != known_.end() && at->second.bundle == *bundle) {
        return at->second.binary;
    }
    // Failed reads count too; the counter also serves as the entry's age.
    ++reads_;
    auto binary = quova_app_racks::fingerprint_plugin_binary(plugin);
    if (!binary) {
        known_.erase(plugin);
        return std::nullopt;
    }
    // Refreshing a known path evicts nothing. Age is the last read, not the last use.
    if (known_.size() >= kRememberedBinaries && !known_.contains(plugin)) {
        const auto oldest = std::min_element(known_.begin(), known_.end(), [](const auto& a, const auto& b) {
            return a.second.read_order < b.second.read_order;
        });
        known_.erase(oldest);
    }
    known_[plugin] = Known{*bundle, *binary, reads_};
    return *binary;
}

quova_app_racks::BinaryFingerprinter BinaryFingerprints::fingerprinter() {
    // The returned function captures this object and must not outlive it.
    return [this](const std::filesystem::path& plugin) { return digest(plugin); };
}

}  // namespace quova_app_control_plugins
