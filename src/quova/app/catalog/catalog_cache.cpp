// The catalog's validity rules, its maintenance by the scan, the bundle fingerprint, the conversions between
// records and descriptions, and output layouts confirmed at run time.
#include "quova/app/catalog/catalog_cache.h"

#include <sys/stat.h>

#include <set>

#include "base/unicode.h"
#include "kavlo/vst3/id.h"
#include "quova/app/catalog/probe_records.h"

namespace quova_app_catalog {

namespace {

constexpr std::size_t kMaxClassesPerEntry = 256;
constexpr std::size_t kMaxClassTextBytes = 65536;
// Agrees with kMaxBusIndex: a list of 256 buses can use each index from 0 to 255 once.
constexpr std::uint32_t kMaxBusesPerList = 256;
constexpr std::size_t kMaxRoutingRecords = 4096;
constexpr std::uint32_t kMaxBusChannels = 4096;
constexpr std::uint32_t kMaxBusIndex = 255;
constexpr std::int32_t kMaxChannelIndex = 4095;
// A budget for all bus and unit names of one class together, not a limit for a single name.
constexpr std::size_t kMaxNameBytes = 65536;

// Indices here are signed, so negative values need their own test. The limits are inclusive: bus
// 255 and channel 4095 pass.
bool endpoint_is_bounded(const RackBusChannelEvidence& endpoint) {
    return endpoint.bus_index >= 0 && endpoint.bus_index <= std::int32_t(kMaxBusIndex) && endpoint.channel >= 0 &&
           endpoint.channel <= kMaxChannelIndex;
}

// The length is checked before memory is reserved, so an oversized list is refused cheaply. Gaps
// between indices and buses with no channels are accepted.
bool bus_list_is_bounded(const std::vector<RackAudioBusEvidence>& buses) {
    if (buses.size() > kMaxBusesPerList) {
        return false;
    }
    std::vector<std::uint32_t> indices;
    indices.reserve(buses.size());
    for (const auto& bus : buses) {
        if (bus.channel_count > kMaxBusChannels) {
            return false;
        }
        indices.push_back(bus.index);
    }
    return unique_bounded_indices(indices);
}

// Adds without wrapping: a sum that would overflow is as good as too large.
bool add_bounded(std::size_t& total, std::size_t bytes) {
    // total must start within the limit; each successful call keeps it there, so the subtraction
    // cannot wrap. With total at 65530, 6 more bytes fit exactly and 7 are refused, leaving total
    // unchanged.
    if (bytes > kMaxNameBytes - total) {
        return false;
    }
    total += bytes;
    return true;
}

// A class that claims both roles is not instrument-only and may be stored as an effect.
bool role_marks_instrument_only(std::string_view sub_categories) {
    auto roles = role_tokens(sub_categories);
    return roles.instrument && !roles.fx;
}

struct FolderTotals {
    std::uint64_t newest = 0;
    std::uint64_t size = 0;
};

std::optional<std::uint64_t> seconds_since_epoch(const struct stat& info) {
    // A time before 1970 is negative and would turn into a huge unsigned number, which would then
    // win every comparison for the newest file.
    if (info.st_mtim.tv_sec < 0) {
        return std::nullopt;
    }
    return std::uint64_t(info.st_mtim.tv_sec);
}

// Walks a folder without following links; false when any part of it cannot be read.
bool walk_files(const std::filesystem::path& folder, const std::function<void(const struct stat&)>& visit) {
    // visit may already have run for some files when this returns false, so the caller must throw
    // away what it has gathered.
    std::error_code error;
    std::filesystem::directory_iterator listing(folder, error);
    if (error) {
        return false;
    }
    for (auto it = listing; it != std::filesystem::directory_iterator();) {
        struct stat info {};
        // lstat describes a link itself, so a linked folder is not entered and cannot cause an
        // endless walk. Links and special files are neither visited nor treated as errors.
        if (::lstat(it->path().c_str(), &info) != 0) {
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            if (!walk_files(it->path(), visit)) {
                return false;
            }
        } else if (S_ISREG(info.st_mode)) {
            visit(info);
        }
        // Advancing with an error code reports a failed read as false instead of throwing.
        it.increment(error);
        if (error) {
            return false;
        }
    }
    return true;
}

// The result has the buses of given, in their order; old serves only as a source of names. If bus
// 1 arrives with a blank name and the old bus 1 was "Drums", it stays "Drums". Without an old bus
// of that index the name becomes empty, even if it held spaces.
std::vector<RackAudioBusEvidence> new_output_list(const std::vector<RackAudioBusEvidence>& given,
                                                  const std::vector<RackAudioBusEvidence>& old) {
    std::vector<RackAudioBusEvidence> out;
    out.reserve(given.size());
    for (const auto& bus : given) {
        RackAudioBusEvidence next = bus;
        if (base::trim(bus.name).empty()) {
            next.name.clear();
            for (const auto& previous : old) {
                if (previous.index == bus.index) {
                    next.name = previous.name;
                    break;
                }
            }
        }
        out.push_back(std::move(next));
    }
    return out;
}

// Shared gate for the three functions that take a run-time layout, so memory and file accept the
// same ones.
bool layout_is_acceptable(const RuntimeOutputLayout& layout) {
    if (!canonical_class_id(layout.class_id) || layout.outputs.empty() || layout.outputs.size() > kMaxBusesPerList) {
        return false;
    }
    std::size_t names = 0;
    for (std::size_t i = 0; i < layout.outputs.size(); ++i) {
        const auto& bus = layout.outputs[i];
        // Stricter than the check for scanned lists: outputs must be numbered 0, 1, 2 and so on in
        // list order, and each needs at least one channel.
        if (bus.index != i || bus.channel_count < 1 || bus.channel_count > kMaxBusChannels ||
            !add_bounded(names, bus.name.size())) {
            return false;
        }
    }
    return true;
}

std::shared_ptr<const InstrumentComponent> vst3_component(const std::filesystem::path& path, std::string_view uid) {
    using quova_audio::instrument_component::Vst3Component;
    return std::make_shared<const InstrumentComponent>(Vst3Component{path, std::string(uid)});
}

// Builds either kind of description from a cached record. Version and sub-categories are passed
// separately because an effect keeps them outside its inner record, where the record's own copies
// are cleared.
template <class Info>
Info info_from(const CatalogRecord& record, const std::string& version, const std::string& sub_categories) {
    Info info;
    info.uid = record.uid;
    info.name = record.name;
    info.vendor = record.vendor;
    info.path = record.path;
    info.version = version;
    info.category = sub_categories;
    info.has_gui = record.has_gui;
    info.component = vst3_component(record.path, record.uid);
    info.capabilities = record.capabilities.to_evidence();
    return info;
}

// Replaces whatever provenance the probe supplied with the bundle's fingerprint and the current
// library version, which catalog_entry_host_is_current() compares later.
void stamp_provenance(CatalogRecord& record, std::uint64_t mtime_secs, std::uint64_t size) {
    record.capabilities.provenance = {mtime_secs, size, std::string(kHostingLibraryVersion)};
}

}  // namespace

bool unique_bounded_indices(std::span<const std::uint32_t> indices) {
    std::set<std::uint32_t> seen;
    for (auto index : indices) {
        // insert reports false for a value already in the set, so a repeated index fails here. An
        // empty list passes.
        if (index > kMaxBusIndex || !seen.insert(index).second) {
            return false;
        }
    }
    return true;
}

// The text must parse and also print back unchanged, so a different spelling of the same id is
// refused. Other functions here compare ids as plain strings and depend on one spelling for each
// class.
bool canonical_class_id(std::string_view text) {
    auto id = kavlo::id::ClassId::from_str(text);
    return id && id->text() == text;
}

bool catalog_capabilities_are_bounded(const CatalogRecord& record) {
    const auto& c = record.capabilities;
    for (const auto& count : {c.audio_input_buses, c.audio_output_buses, c.event_input_buses, c.event_output_buses}) {
        // An absent count is allowed; it means the number is not known, and the lists are still
        // checked on their own.
        if (count && *count > kMaxBusesPerList) {
            return false;
        }
    }
    // List lengths are tested before the loops below walk the entries.
    if (c.routing.size() > kMaxRoutingRecords || c.units.size() > kMaxRoutingRecords ||
        c.unit_mappings.size() > kMaxRoutingRecords) {
        return false;
    }
    for (const auto* list : {&c.audio_inputs, &c.audio_outputs, &c.event_inputs, &c.event_outputs}) {
        if (!bus_list_is_bounded(*list)) {
            return false;
        }
    }
    for (const auto& routing : c.routing) {
        if (!endpoint_is_bounded(routing.input) || !endpoint_is_bounded(routing.output)) {
            return false;
        }
    }
    for (const auto& mapping : c.unit_mappings) {
        if (!endpoint_is_bounded(mapping.endpoint)) {
            return false;
        }
    }
    // One running total covers the four bus lists and the units, so many moderate names can exceed
    // the limit together.
    std::size_t names = 0;
    for (const auto* list : {&c.audio_inputs, &c.audio_outputs, &c.event_inputs, &c.event_outputs}) {
        for (const auto& bus : *list) {
            if (!add_bounded(names, bus.name.size())) {
                return false;
            }
        }
    }
    for (const auto& unit : c.units) {
        if (!add_bounded(names, unit.name.size())) {
            return false;
        }
    }
    return true;
}

// One record stamped with another library version makes the whole entry stale. An entry with no
// classes passes here and is refused by the class count in catalog_entry_is_valid().
bool catalog_entry_host_is_current(const CatalogEntry& entry) {
    auto current = [](const CatalogRecord& record) {
        return record.capabilities.provenance.kavlo_version == kHostingLibraryVersion;
    };
    for (const auto& record : entry.records) {
        if (!current(record)) {
            return false;
        }
    }
    for (const auto& effect : entry.effects) {
        if (!current(effect.plugin)) {
            return false;
        }
    }
    return true;
}

// The entry is judged as a whole: one bad class refuses every class of the bundle. Counts and text
// sizes come first, the parsing of ids and the walk through capabilities last.
bool catalog_entry_is_valid(const std::filesystem::path& bundle, const CatalogEntry& entry) {
    std::size_t classes = entry.records.size() + entry.effects.size();
    if (classes < 1 || classes > kMaxClassesPerEntry) {
        return false;
    }
    for (const auto& record : entry.records) {
        if (record.version.size() > kMaxClassTextBytes || record.sub_categories.size() > kMaxClassTextBytes) {
            return false;
        }
    }
    for (const auto& effect : entry.effects) {
        if (effect.version.size() > kMaxClassTextBytes || effect.sub_categories.size() > kMaxClassTextBytes ||
            role_marks_instrument_only(effect.sub_categories)) {
            return false;
        }
    }
    if (!catalog_entry_host_is_current(entry)) {
        return false;
    }
    // One set serves instruments and effects, so the same class id cannot appear in both lists.
    std::set<std::string> seen;
    auto class_is_valid = [&](const CatalogRecord& record) {
        // Each record must name the bundle it is filed under, because later lookups find the entry
        // by that path.
        return same_path(record.path, bundle) && canonical_class_id(record.uid) && seen.insert(record.uid).second &&
               catalog_capabilities_are_bounded(record);
    };
    for (const auto& record : entry.records) {
        if (!class_is_valid(record)) {
            return false;
        }
    }
    for (const auto& effect : entry.effects) {
        if (!class_is_valid(effect.plugin)) {
            return false;
        }
    }
    return true;
}

// ---- conversions ----

namespace {

/// The capabilities the cached record and the probe's evidence both hold, copied either way.
template <typename From, typename To>
void copy_capability_fields(const From& from, To& to) {
    // A capability added to both types must be listed here too, or it is lost when saving to the
    // cache and when reading back. Availability is left out because the cached record does not
    // hold it.
    to.audio_input_buses = from.audio_input_buses;
    to.audio_output_buses = from.audio_output_buses;
    to.event_input_buses = from.event_input_buses;
    to.event_output_buses = from.event_output_buses;
    to.audio_inputs = from.audio_inputs;
    to.audio_outputs = from.audio_outputs;
    to.event_inputs = from.event_inputs;
    to.event_outputs = from.event_outputs;
    to.routing = from.routing;
    to.units = from.units;
    to.unit_mappings = from.unit_mappings;
    to.provenance = from.provenance;
}

}  // namespace

RackCapabilityEvidence CatalogCapabilityRecord::to_evidence() const {
    RackCapabilityEvidence e;
    copy_capability_fields(*this, e);
    // Rebuilt from the cache, nothing has been checked in this run.
    e.availability = {ComponentAvailability::State::NotChecked, {}};
    return e;
}

CatalogCapabilityRecord CatalogCapabilityRecord::from(const RackCapabilityEvidence& e) {
    CatalogCapabilityRecord c;
    copy_capability_fields(e, c);
    return c;
}

// The description's category is stored as sub_categories; info_from() reverses this when the
// description is rebuilt.
CatalogRecord CatalogRecord::from(const PluginClassInfo& info) {
    CatalogRecord record;
    record.uid = info.uid;
    record.name = info.name;
    record.vendor = info.vendor;
    record.version = info.version;
    record.path = info.path;
    record.sub_categories = info.category;
    record.has_gui = info.has_gui;
    record.capabilities = CatalogCapabilityRecord::from(info.capabilities);
    return record;
}

InstrumentInfo CatalogRecord::to_info() const {
    return info_from<InstrumentInfo>(*this, version, sub_categories);
}

EffectInfo CatalogEffectRecord::to_info() const {
    return info_from<EffectInfo>(plugin, version, sub_categories);
}

CatalogEffectRecord CatalogEffectRecord::from_info(const EffectInfo& info) {
    CatalogEffectRecord effect;
    effect.plugin = CatalogRecord::from(info);
    // The shared conversion fills these two inside the inner record; they are cleared because an
    // effect keeps them one level up, where to_info() reads them.
    effect.plugin.version.clear();
    effect.plugin.sub_categories.clear();
    effect.version = info.version;
    effect.sub_categories = info.category;
    return effect;
}

// ---- maintenance ----

std::optional<BundleFingerprint> bundle_fingerprint(const std::filesystem::path& path) {
    struct stat info {};
    // stat follows a link at the top level, so a linked bundle is measured by its target; only
    // links inside it are ignored.
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    if (!S_ISDIR(info.st_mode)) {
        // A bundle that is a single file uses its own time and size, with 0 for a time before
        // 1970.
        return BundleFingerprint{seconds_since_epoch(info).value_or(0), std::uint64_t(info.st_size)};
    }
    // For a folder the fingerprint pairs the newest file time with the sum of file sizes: 100
    // bytes from time 50 and 300 bytes from time 70 give 70 and 400. Folder times do not count,
    // and an empty folder gives 0 and 0.
    FolderTotals totals;
    bool complete = walk_files(path, [&](const struct stat& file) {
        totals.size += std::uint64_t(file.st_size);
        if (auto seconds = seconds_since_epoch(file)) {
            totals.newest = std::max(totals.newest, *seconds);
        }
    });
    // A partial walk yields no fingerprint, since its totals could differ from those of the
    // complete folder.
    if (!complete) {
        return std::nullopt;
    }
    return BundleFingerprint{totals.newest, totals.size};
}

void InstrumentCatalog::retain_paths(const std::set<std::filesystem::path, PathOrder>& paths) {
    std::erase_if(entries, [&](const auto& item) { return !paths.contains(item.first); });
}

// Builds the new entry aside and validates it before touching the catalogue, so a refused scan
// leaves the previous entry in place. A scan that found no classes is refused as well.
bool InstrumentCatalog::replace_plugin_bundle(const std::filesystem::path& bundle, std::uint64_t mtime_secs,
                                              std::uint64_t size, const std::vector<InstrumentInfo>& instruments,
                                              const std::vector<EffectInfo>& effects) {
    CatalogEntry entry;
    entry.mtime_secs = mtime_secs;
    entry.size = size;
    entry.role_scan_version = kRoleScanVersion;
    for (const auto& instrument : instruments) {
        entry.records.push_back(CatalogRecord::from(instrument));
        stamp_provenance(entry.records.back(), mtime_secs, size);
    }
    for (const auto& effect : effects) {
        entry.effects.push_back(CatalogEffectRecord::from_info(effect));
        stamp_provenance(entry.effects.back().plugin, mtime_secs, size);
    }
    if (!catalog_entry_is_valid(bundle, entry)) {
        return false;
    }
    // Must run before the insertion below, which overwrites the older entry it reads from.
    carry_runtime_bus_evidence(bundle, mtime_secs, size, entry.records);
    entries.insert_or_assign(bundle, std::move(entry));
    return true;
}

void InstrumentCatalog::carry_runtime_bus_evidence(const std::filesystem::path& bundle, std::uint64_t mtime_secs,
                                                   std::uint64_t size, std::vector<CatalogRecord>& records) const {
    auto older = entries.find(bundle);
    // Layouts learned at run time are reused only while the fingerprint is unchanged; a modified
    // bundle may have other outputs.
    if (older == entries.end() || older->second.mtime_secs != mtime_secs || older->second.size != size ||
        records.empty() || older->second.records.empty()) {
        return;
    }
    for (auto& record : records) {
        auto previous = std::find_if(older->second.records.begin(), older->second.records.end(),
                                     [&](const CatalogRecord& r) { return r.uid == record.uid; });
        if (previous == older->second.records.end()) {
            continue;
        }
        auto& now = record.capabilities;
        const auto& before = previous->capabilities;
        // Only fills a gap: outputs the new scan did list are kept as they are.
        if (!now.audio_outputs.empty() || before.audio_outputs.empty()) {
            continue;
        }
        // If the scan counted 2 output buses and the older list has 4, the older list contradicts
        // it and is not carried over. With no count, or an equal one, it is.
        if (now.audio_output_buses && *now.audio_output_buses != before.audio_outputs.size()) {
            continue;
        }
        now.audio_outputs = before.audio_outputs;
        now.audio_output_buses = std::uint32_t(before.audio_outputs.size());
    }
}

// ---- run-time output layouts ----

bool InstrumentCatalog::replace_class_runtime_output_layout(const RuntimeOutputLayout& layout) {
    if (!layout_is_acceptable(layout)) {
        return false;
    }
    auto entry = entries.find(layout.bundle_path);
    if (entry == entries.end() || entry->second.mtime_secs != layout.mtime_secs || entry->second.size != layout.size) {
        return false;
    }
    for (auto& record : entry->second.records) {
        if (record.uid != layout.class_id) {
            continue;
        }
        auto& c = record.capabilities;
        // The old list is passed in as the source of missing names and is replaced only after the
        // new one is complete.
        c.audio_outputs = new_output_list(layout.outputs, c.audio_outputs);
        c.audio_output_buses = std::uint32_t(c.audio_outputs.size());
        c.provenance.bundle_mtime_secs = layout.mtime_secs;
        c.provenance.bundle_size = layout.size;
        return true;
    }
    return false;
}

bool persist_runtime_output_layout(const std::optional<std::filesystem::path>& catalog_file,
                                   const RuntimeOutputLayout& layout) {
    if (!catalog_file || !layout_is_acceptable(layout)) {
        return false;
    }
    // Held from the fingerprint check through the save, so another holder of this lock cannot
    // write between the load and the save and have its changes overwritten.
    std::lock_guard hold(catalog_io_lock());
    auto fingerprint = bundle_fingerprint(layout.bundle_path);
    // The bundle is measured again on disk, so a layout observed before the plug-in was updated is
    // not recorded for the new files.
    if (!fingerprint || *fingerprint != BundleFingerprint{layout.mtime_secs, layout.size}) {
        return false;
    }
    auto catalog = InstrumentCatalog::load_from(*catalog_file);
    if (!catalog.replace_class_runtime_output_layout(layout)) {
        return false;
    }
    catalog.save_to(*catalog_file);
    return true;
}

// The in-memory counterpart of the catalogue update, for descriptions already loaded. It changes
// the first matching instrument and returns false when none fits.
bool apply_runtime_output_layout(std::vector<InstrumentInfo>& instruments, const RuntimeOutputLayout& layout) {
    if (!layout_is_acceptable(layout) || instruments.empty()) {
        return false;
    }
    for (auto& info : instruments) {
        const auto& provenance = info.capabilities.provenance;
        // The fingerprint must match as well as path and class. Provenance therefore already holds
        // the layout's values and needs no update below.
        if (!same_path(info.path, layout.bundle_path) || info.uid != layout.class_id ||
            provenance.bundle_mtime_secs != layout.mtime_secs || provenance.bundle_size != layout.size) {
            continue;
        }
        info.capabilities.audio_outputs = new_output_list(layout.outputs, info.capabilities.audio_outputs);
        info.capabilities.audio_output_buses = std::uint32_t(info.capabilities.audio_outputs.size());
        return true;
    }
    return false;
}

}  // namespace quova_app_catalog
