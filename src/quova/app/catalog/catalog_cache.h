// The plug-in catalog cache, "vst3-catalog.json": what the probes of VST 3 bundles found, bundle by bundle, so
// that a later scan reuses the classes of an unchanged bundle and the application knows its instruments at start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quova/app/catalog/instrument_info.h"

namespace quova_app_catalog {

/// Entries stored by a probe carry this generation of the rules that sort classes into instruments and effects.
inline constexpr std::uint32_t kRoleScanVersion = 2;

using CatalogAudioBusRecord = RackAudioBusEvidence;
using CatalogEventBusRecord = RackAudioBusEvidence;
using CatalogBusChannelRecord = RackBusChannelEvidence;
using CatalogRoutingRecord = RackRoutingEvidence;
using CatalogUnitRecord = RackUnitEvidence;
using CatalogUnitMappingRecord = RackUnitMappingEvidence;
using CatalogCapabilityProvenance = CapabilityProvenance;

/// A class's buses, routing and units as the probe measured them.
struct CatalogCapabilityRecord {
    std::optional<std::uint32_t> audio_input_buses;
    std::optional<std::uint32_t> audio_output_buses;
    std::optional<std::uint32_t> event_input_buses;
    std::optional<std::uint32_t> event_output_buses;
    std::vector<CatalogAudioBusRecord> audio_inputs;
    std::vector<CatalogAudioBusRecord> audio_outputs;  // may be a layout confirmed while the plug-in ran
    std::vector<CatalogEventBusRecord> event_inputs;
    std::vector<CatalogEventBusRecord> event_outputs;
    std::vector<CatalogRoutingRecord> routing;
    std::vector<CatalogUnitRecord> units;
    std::vector<CatalogUnitMappingRecord> unit_mappings;
    CatalogCapabilityProvenance provenance;

    /// The evidence a description rebuilt from the cache carries.
    [[nodiscard]] RackCapabilityEvidence to_evidence() const;
    /// Everything but the availability.
    [[nodiscard]] static CatalogCapabilityRecord from(const RackCapabilityEvidence& evidence);
    friend bool operator==(const CatalogCapabilityRecord&, const CatalogCapabilityRecord&) = default;
};

/// One plug-in class.
struct CatalogRecord {
    std::string uid;  // 32 upper-case hexadecimal digits
    std::string name;
    std::string vendor;
    std::filesystem::path path;  // the bundle; equals the entry's key in a valid entry
    bool has_gui = false;
    std::string version;
    std::string sub_categories;  // tokens separated by "|"
    CatalogCapabilityRecord capabilities;

    [[nodiscard]] InstrumentInfo to_info() const;
    [[nodiscard]] static CatalogRecord from(const PluginClassInfo& info);
    friend bool operator==(const CatalogRecord&, const CatalogRecord&) = default;
};

/// One effect class; the class's own `version` and `sub_categories` stay empty.
struct CatalogEffectRecord {
    CatalogRecord plugin;
    std::string version;
    std::string sub_categories;

    [[nodiscard]] EffectInfo to_info() const;
    [[nodiscard]] static CatalogEffectRecord from_info(const EffectInfo& info);
    friend bool operator==(const CatalogEffectRecord&, const CatalogEffectRecord&) = default;
};

/// What one probe of one bundle produced.
struct CatalogEntry {
    std::uint64_t mtime_secs = 0;  // newest modification time of the bundle's files
    std::uint64_t size = 0;        // total byte size of the bundle's regular files
    std::vector<CatalogRecord> records;
    std::vector<CatalogEffectRecord> effects;
    std::uint32_t role_scan_version = 0;
    friend bool operator==(const CatalogEntry&, const CatalogEntry&) = default;
};

/// A bundle's fingerprint: the newest modification second of its files and their total size.
struct BundleFingerprint {
    std::uint64_t mtime_secs = 0;
    std::uint64_t size = 0;
    friend bool operator==(const BundleFingerprint&, const BundleFingerprint&) = default;
};

/// An audio output layout confirmed while a plug-in ran.
struct RuntimeOutputLayout {
    std::filesystem::path bundle_path;
    std::uint64_t mtime_secs = 0;
    std::uint64_t size = 0;
    std::string class_id;
    std::vector<RackAudioBusEvidence> outputs;
};

class InstrumentCatalog {
  public:
    std::map<std::filesystem::path, CatalogEntry, PathOrder> entries;

    /// Never fails: a missing, unreadable or malformed file is an empty catalog; invalid entries are left out.
    [[nodiscard]] static InstrumentCatalog load_from(const std::filesystem::path& file);
    /// Writes through a temporary sibling and a rename; a failure leaves the previous file and is not reported.
    void save_to(const std::filesystem::path& file) const;

    /// Drops every entry whose bundle is not among `paths`.
    void retain_paths(const std::set<std::filesystem::path, PathOrder>& paths);
    /// Stores a probe result; false, with nothing changed, when it does not form a valid entry.
    bool replace_plugin_bundle(const std::filesystem::path& bundle, std::uint64_t mtime_secs, std::uint64_t size,
                               const std::vector<InstrumentInfo>& instruments, const std::vector<EffectInfo>& effects);
    /// Puts a confirmed output layout into the class's record; true when a record changed.
    bool replace_class_runtime_output_layout(const RuntimeOutputLayout& layout);

    friend bool operator==(const InstrumentCatalog&, const InstrumentCatalog&) = default;

  private:
    void carry_runtime_bus_evidence(const std::filesystem::path& bundle, std::uint64_t mtime_secs, std::uint64_t size,
                                    std::vector<CatalogRecord>& records) const;
};

[[nodiscard]] bool catalog_entry_is_valid(const std::filesystem::path& bundle, const CatalogEntry& entry);
/// Whether every class of the entry was measured by this build's hosting library.
[[nodiscard]] bool catalog_entry_host_is_current(const CatalogEntry& entry);
/// Exactly 32 characters, each a decimal digit or an upper-case letter from A to F.
[[nodiscard]] bool canonical_class_id(std::string_view text);
[[nodiscard]] bool catalog_capabilities_are_bounded(const CatalogRecord& record);
/// Every index at most 255 and none twice.
[[nodiscard]] bool unique_bounded_indices(std::span<const std::uint32_t> indices);

/// Absent when the path or a part of the bundle cannot be read.
[[nodiscard]] std::optional<BundleFingerprint> bundle_fingerprint(const std::filesystem::path& path);

/// The process-wide lock held across every read-modify-write of the catalog file.
[[nodiscard]] std::mutex& catalog_io_lock();

/// Writes a confirmed layout into the catalog file when the bundle is still as it was measured.
bool persist_runtime_output_layout(const std::optional<std::filesystem::path>& catalog_file,
                                   const RuntimeOutputLayout& layout);
/// Puts a confirmed layout into the first matching description; true when one changed.
bool apply_runtime_output_layout(std::vector<InstrumentInfo>& instruments, const RuntimeOutputLayout& layout);

/// The file in the settings folder; none when there is no settings folder.
[[nodiscard]] std::optional<std::filesystem::path> catalog_file_path();

}  // namespace quova_app_catalog
