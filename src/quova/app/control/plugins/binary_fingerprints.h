// The digests of plug-in binaries the application has read, kept by each bundle's cheap fingerprint (newest
// modification second and total size), so that an unchanged bundle is never read again on the UI thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>

#include "quova/app/catalog/catalog_cache.h"
#include "quova/app/racks/runtime_fingerprint.h"

namespace quova_app_control_plugins {

/// Bundles remembered; past this the oldest-read entries are forgotten first.
inline constexpr std::size_t kRememberedBinaries = 256;

class BinaryFingerprints {
  public:
    /// The binary's digest: the remembered one while the bundle's fingerprint is unchanged, else read afresh.
    /// None when the bundle cannot be read.
    [[nodiscard]] std::optional<quova_app_racks::FileFingerprint> digest(const std::filesystem::path& plugin);
    /// How many times a binary was read, not answered from memory.
    [[nodiscard]] std::size_t reads() const { return reads_; }
    /// A fingerprinter for the admission workload that answers through this cache.
    [[nodiscard]] quova_app_racks::BinaryFingerprinter fingerprinter();

  private:
    struct Known {
        quova_app_catalog::BundleFingerprint bundle;
        quova_app_racks::FileFingerprint binary;
        std::size_t read_order = 0;
    };
    std::map<std::filesystem::path, Known> known_;
    std::size_t reads_ = 0;
};

}  // namespace quova_app_control_plugins
