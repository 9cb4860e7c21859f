// Reading and writing "vst3-catalog.json".
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <system_error>

#include "base/json.h"
#include "base/json_record.h"
#include "base/read_file.h"
#include "base/utf8.h"
#include "quova/app/catalog/catalog_cache.h"
#include "quova/app/catalog/settings_file.h"
#include "quova/app/support/config_paths.h"

namespace quova_app_catalog {

namespace {

using base::JsonError;
using base::JsonNode;
using base::JsonObject;
using base::JsonValue;
using base::Result;

// A catalog is a settings file, not a dump of anything a plug-in may print; far beyond any real catalog.
constexpr std::size_t kMaxCatalogFileBytes = std::size_t{256} * 1024 * 1024;

constexpr std::array<std::string_view, 1> kCatalogFields{"entries"};
// "record" is listed for reading only: read_entry accepts it, while serialize writes "records".
constexpr std::array<std::string_view, 6> kEntryFields{"mtime_secs", "size",    "records",
                                                       "record",     "effects", "role_scan_version"};
constexpr std::array<std::string_view, 8> kRecordFields{"uid",     "name",    "vendor",         "path",
                                                        "has_gui", "version", "sub_categories", "capabilities"};
constexpr std::array<std::string_view, 3> kEffectFields{"plugin", "version", "sub_categories"};
constexpr std::array<std::string_view, 12> kCapabilityFields{"audio_input_buses", "audio_output_buses",
                                                             "event_input_buses", "event_output_buses",
                                                             "audio_inputs",      "audio_outputs",
                                                             "event_inputs",      "event_outputs",
                                                             "routing",           "units",
                                                             "unit_mappings",     "provenance"};
constexpr std::array<std::string_view, 3> kProvenanceFields{"bundle_mtime_secs", "bundle_size", "kavlo_version"};
constexpr std::array<std::string_view, 5> kBusFields{"index", "name", "channel_count", "is_main", "is_default_active"};
constexpr std::array<std::string_view, 4> kChannelFields{"media_type", "direction", "bus_index", "channel"};
constexpr std::array<std::string_view, 2> kRoutingFields{"input", "output"};
constexpr std::array<std::string_view, 3> kUnitFields{"id", "parent_id", "name"};
constexpr std::array<std::string_view, 2> kMappingFields{"endpoint", "unit_id"};
// The position of a word in this array and in kDirections is the numeric value of its enumerator:
// read_channel casts the matched position to the enum, and channel_value indexes the array by the
// enumerator. "event" at position 1 is thus the media type with value 1. Reordering only the array
// or only the enum would make existing files read back with the wrong meaning.
constexpr std::array<std::string_view, 2> kMediaTypes{"audio", "event"};
constexpr std::array<std::string_view, 2> kDirections{"input", "output"};

// A missing field gives an empty list, so a file may leave lists out. A field that is present has
// to read as a list of T; otherwise its error goes up through each caller's TRY.
template <class T, class Read>
Result<std::vector<T>, JsonError> list_or_empty(const base::JsonRecord& record, std::string_view field, Read read) {
    auto node = record.get(field);
    if (!node) {
        return std::vector<T>{};
    }
    return base::read_json_array<T>(*node, "a sequence", read);
}

// Serves audio and event buses alike, since both record types are aliases of RackAudioBusEvidence.
// Only the name may be missing; without any of the other fields the bus fails to read.
Result<RackAudioBusEvidence, JsonError> read_bus(JsonNode node) {
    auto r = TRY(node.record("struct CatalogAudioBusRecord", kBusFields));
    RackAudioBusEvidence bus;
    bus.index = TRY(r.required_as<std::uint32_t>("index"));
    bus.name = TRY(r.value_or<std::string>("name", {}));
    bus.channel_count = TRY(r.required_as<std::uint32_t>("channel_count"));
    bus.is_main = TRY(r.required_as<bool>("is_main"));
    bus.is_default_active = TRY(r.required_as<bool>("is_default_active"));
    return bus;
}

Result<RackBusChannelEvidence, JsonError> read_channel(JsonNode node) {
    auto r = TRY(node.record("struct CatalogBusChannelRecord", kChannelFields));
    RackBusChannelEvidence channel;
    // unit_variant matches the text against the array and its position becomes the enumerator:
    // "audio" gives value 0, "event" value 1.
    channel.media_type =
        static_cast<BusMediaType>(TRY(TRY(r.required("media_type")).unit_variant("enum", kMediaTypes)));
    channel.direction = static_cast<BusDirection>(TRY(TRY(r.required("direction")).unit_variant("enum", kDirections)));
    // Both numbers are signed and taken as they stand; a negative value is no error at this stage.
    channel.bus_index = TRY(r.required_as<std::int32_t>("bus_index"));
    channel.channel = TRY(r.required_as<std::int32_t>("channel"));
    return channel;
}

Result<RackRoutingEvidence, JsonError> read_routing(JsonNode node) {
    auto r = TRY(node.record("struct CatalogRoutingRecord", kRoutingFields));
    return RackRoutingEvidence{TRY(read_channel(TRY(r.required("input")))),
                               TRY(read_channel(TRY(r.required("output"))))};
}

// The parent is read as a plain number. Nothing here checks that a unit with that id exists, or
// that the ids differ.
Result<RackUnitEvidence, JsonError> read_unit(JsonNode node) {
    auto r = TRY(node.record("struct CatalogUnitRecord", kUnitFields));
    RackUnitEvidence unit;
    unit.id = TRY(r.required_as<std::int32_t>("id"));
    unit.parent_id = TRY(r.required_as<std::int32_t>("parent_id"));
    unit.name = TRY(r.value_or<std::string>("name", {}));
    return unit;
}

Result<RackUnitMappingEvidence, JsonError> read_mapping(JsonNode node) {
    auto r = TRY(node.record("struct CatalogUnitMappingRecord", kMappingFields));
    RackUnitMappingEvidence mapping;
    mapping.endpoint = TRY(read_channel(TRY(r.required("endpoint"))));
    mapping.unit_id = TRY(r.required_as<std::int32_t>("unit_id"));
    return mapping;
}

// Each part may be absent by itself and then stays nullopt, which keeps "not recorded" apart from
// a recorded 0.
Result<CapabilityProvenance, JsonError> read_provenance(JsonNode node) {
    auto r = TRY(node.record("struct CatalogCapabilityProvenance", kProvenanceFields));
    CapabilityProvenance provenance;
    provenance.bundle_mtime_secs = TRY(r.optional_as<std::uint64_t>("bundle_mtime_secs"));
    provenance.bundle_size = TRY(r.optional_as<std::uint64_t>("bundle_size"));
    provenance.kavlo_version = TRY(r.optional_as<std::string>("kavlo_version"));
    return provenance;
}

// The four counts are read independently of the lists, and no comparison is made here: a count of
// 2 beside an empty list reads without error. A missing count stays nullopt, which is not the same
// as a measured 0.
Result<CatalogCapabilityRecord, JsonError> read_capabilities(JsonNode node) {
    auto r = TRY(node.record("struct CatalogCapabilityRecord", kCapabilityFields));
    CatalogCapabilityRecord c;
    c.audio_input_buses = TRY(r.optional_as<std::uint32_t>("audio_input_buses"));
    c.audio_output_buses = TRY(r.optional_as<std::uint32_t>("audio_output_buses"));
    c.event_input_buses = TRY(r.optional_as<std::uint32_t>("event_input_buses"));
    c.event_output_buses = TRY(r.optional_as<std::uint32_t>("event_output_buses"));
    c.audio_inputs = TRY(list_or_empty<RackAudioBusEvidence>(r, "audio_inputs", read_bus));
    c.audio_outputs = TRY(list_or_empty<RackAudioBusEvidence>(r, "audio_outputs", read_bus));
    c.event_inputs = TRY(list_or_empty<RackAudioBusEvidence>(r, "event_inputs", read_bus));
    c.event_outputs = TRY(list_or_empty<RackAudioBusEvidence>(r, "event_outputs", read_bus));
    c.routing = TRY(list_or_empty<RackRoutingEvidence>(r, "routing", read_routing));
    c.units = TRY(list_or_empty<RackUnitEvidence>(r, "units", read_unit));
    c.unit_mappings = TRY(list_or_empty<RackUnitMappingEvidence>(r, "unit_mappings", read_mapping));
    // Without this object the record keeps its default-constructed provenance.
    if (auto provenance = r.get("provenance")) {
        c.provenance = TRY(read_provenance(*provenance));
    }
    return c;
}

// Every field has a default, so even an empty object reads as a record with an empty uid and path.
// Judging the content is left to catalog_entry_is_valid, which load_from applies after the whole
// file has been read.
Result<CatalogRecord, JsonError> read_record(JsonNode node) {
    auto r = TRY(node.record("struct CatalogRecord", kRecordFields));
    CatalogRecord record;
    record.uid = TRY(r.value_or<std::string>("uid", {}));
    record.name = TRY(r.value_or<std::string>("name", {}));
    record.vendor = TRY(r.value_or<std::string>("vendor", {}));
    record.path = TRY(r.value_or<std::string>("path", {}));
    record.has_gui = TRY(r.value_or<bool>("has_gui", false));
    record.version = TRY(r.value_or<std::string>("version", {}));
    record.sub_categories = TRY(r.value_or<std::string>("sub_categories", {}));
    if (auto capabilities = r.get("capabilities")) {
        record.capabilities = TRY(read_capabilities(*capabilities));
    }
    return record;
}

// Unlike in read_record, a missing version or sub_categories is an error here. That is why
// serialize writes both for an effect even when they are empty.
Result<CatalogEffectRecord, JsonError> read_effect(JsonNode node) {
    auto r = TRY(node.record("struct CatalogEffectRecord", kEffectFields));
    CatalogEffectRecord effect;
    effect.plugin = TRY(read_record(TRY(r.required("plugin"))));
    effect.version = TRY(r.required_as<std::string>("version"));
    effect.sub_categories = TRY(r.required_as<std::string>("sub_categories"));
    return effect;
}

// Missing numbers become 0. For role_scan_version this differs from kRoleScanVersion, which is 2,
// so an entry without the field does not pass for one stored under the present rules.
Result<CatalogEntry, JsonError> read_entry(JsonNode node) {
    auto r = TRY(node.record("struct Wire", kEntryFields));
    CatalogEntry entry;
    entry.mtime_secs = TRY(r.value_or<std::uint64_t>("mtime_secs", 0));
    entry.size = TRY(r.value_or<std::uint64_t>("size", 0));
    entry.records = TRY(list_or_empty<CatalogRecord>(r, "records", read_record));
    // The single instrument record of older files stands in for an absent or empty list.
    std::optional<CatalogRecord> single;
    // The record is parsed even when "records" has content and it will be ignored, so a malformed
    // one still fails the entry.
    if (auto record = r.optional("record")) {
        single = TRY(read_record(*record));
    }
    entry.effects = TRY(list_or_empty<CatalogEffectRecord>(r, "effects", read_effect));
    entry.role_scan_version = TRY(r.value_or<std::uint32_t>("role_scan_version", 0));
    if (entry.records.empty() && single) {
        entry.records.push_back(std::move(*single));
    }
    return entry;
}

// An object without "entries" is an empty catalog, not an error. An error in one member, by
// contrast, ends the whole read: with three entries of which the second has a wrongly typed field,
// none is returned.
Result<InstrumentCatalog, JsonError> read_catalog(JsonNode root) {
    auto r = TRY(root.record("struct InstrumentCatalog", kCatalogFields));
    InstrumentCatalog catalog;
    auto entries = r.get("entries");
    if (!entries) {
        return catalog;
    }
    auto members = TRY(entries->object());
    for (const auto& member : members) {
        // Paths are compared by component, so two spellings of one bundle are one entry: the later one wins.
        std::filesystem::path path(std::string(member.key));
        auto entry = TRY(read_entry(member.value));
        catalog.entries.insert_or_assign(std::move(path), std::move(entry));
    }
    return catalog;
}

// ---- writing ----

JsonValue optional_number(const std::optional<std::uint64_t>& value) {
    // An absent value is written as null and not as 0, because 0 is a possible measurement.
    return value ? JsonValue(*value) : JsonValue(nullptr);
}

JsonValue optional_number(const std::optional<std::uint32_t>& value) {
    return value ? JsonValue(*value) : JsonValue(nullptr);
}

JsonValue bus_value(const RackAudioBusEvidence& bus) {
    JsonObject o;
    o.set("index", bus.index);
    o.set("name", bus.name);
    o.set("channel_count", bus.channel_count);
    o.set("is_main", bus.is_main);
    o.set("is_default_active", bus.is_default_active);
    return o;
}

// The enumerators are used as array indices without a check, so both must have the value 0 or 1.
JsonValue channel_value(const RackBusChannelEvidence& channel) {
    JsonObject o;
    o.set("media_type", std::string(kMediaTypes[static_cast<std::size_t>(channel.media_type)]));
    o.set("direction", std::string(kDirections[static_cast<std::size_t>(channel.direction)]));
    o.set("bus_index", channel.bus_index);
    o.set("channel", channel.channel);
    return o;
}

template <class T, class Write>
JsonValue list_value(const std::vector<T>& items, Write write) {
    base::JsonArray out;
    out.reserve(items.size());
    for (const auto& item : items) {
        out.push_back(write(item));
    }
    return out;
}

// Lists are written even when empty and counts even when unknown, so each capability object in the
// file has the same set of keys. A new field has to be added here, in read_capabilities and in
// kCapabilityFields.
JsonValue capabilities_value(const CatalogCapabilityRecord& c) {
    JsonObject o;
    o.set("audio_input_buses", optional_number(c.audio_input_buses));
    o.set("audio_output_buses", optional_number(c.audio_output_buses));
    o.set("event_input_buses", optional_number(c.event_input_buses));
    o.set("event_output_buses", optional_number(c.event_output_buses));
    o.set("audio_inputs", list_value(c.audio_inputs, bus_value));
    o.set("audio_outputs", list_value(c.audio_outputs, bus_value));
    o.set("event_inputs", list_value(c.event_inputs, bus_value));
    o.set("event_outputs", list_value(c.event_outputs, bus_value));
    // The inner object shares the name of the outer one but is separate; one is built for each
    // route.
    o.set("routing", list_value(c.routing, [](const RackRoutingEvidence& r) -> JsonValue {
              JsonObject o;
              o.set("input", channel_value(r.input));
              o.set("output", channel_value(r.output));
              return o;
          }));
    o.set("units", list_value(c.units, [](const RackUnitEvidence& u) -> JsonValue {
              JsonObject o;
              o.set("id", u.id);
              o.set("parent_id", u.parent_id);
              o.set("name", u.name);
              return o;
          }));
    o.set("unit_mappings", list_value(c.unit_mappings, [](const RackUnitMappingEvidence& m) -> JsonValue {
              JsonObject o;
              o.set("endpoint", channel_value(m.endpoint));
              o.set("unit_id", m.unit_id);
              return o;
          }));
    JsonObject provenance;
    provenance.set("bundle_mtime_secs", optional_number(c.provenance.bundle_mtime_secs));
    provenance.set("bundle_size", optional_number(c.provenance.bundle_size));
    provenance.set("kavlo_version",
                   c.provenance.kavlo_version ? JsonValue(*c.provenance.kavlo_version) : JsonValue(nullptr));
    o.set("provenance", std::move(provenance));
    return o;
}

// Gives nothing when the path is not valid UTF-8. File names on the platform may hold other bytes,
// but load_from rejects a whole file that is not UTF-8, so writing such a path would lose every
// entry at the next start.
std::optional<JsonValue> record_value(const CatalogRecord& record) {
    if (!base::is_valid_utf8(record.path.native())) {
        return std::nullopt;
    }
    JsonObject o;
    o.set("uid", record.uid);
    o.set("name", record.name);
    o.set("vendor", record.vendor);
    o.set("path", record.path.native());
    o.set("has_gui", record.has_gui);
    // Left out when empty, which read_record turns back into an empty string. The class inside an
    // effect normally takes this way, as its version and sub-categories are kept in the effect
    // itself.
    if (!record.version.empty()) {
        o.set("version", record.version);
    }
    if (!record.sub_categories.empty()) {
        o.set("sub_categories", record.sub_categories);
    }
    o.set("capabilities", capabilities_value(record.capabilities));
    return JsonValue(std::move(o));
}

// All or nothing: a single path that is not UTF-8, in a key, a record or an effect, gives nullopt
// for the complete catalog. No partial text is returned that could replace a fuller file.
std::optional<std::string> serialize(const InstrumentCatalog& catalog) {
    JsonObject entries;
    for (const auto& [path, entry] : catalog.entries) {
        if (!base::is_valid_utf8(path.native())) {
            return std::nullopt;
        }
        base::JsonArray records;
        for (const auto& record : entry.records) {
            auto value = record_value(record);
            if (!value) {
                return std::nullopt;
            }
            records.push_back(std::move(*value));
        }
        base::JsonArray effects;
        for (const auto& effect : entry.effects) {
            auto plugin = record_value(effect.plugin);
            if (!plugin) {
                return std::nullopt;
            }
            JsonObject e;
            e.set("plugin", std::move(*plugin));
            e.set("version", effect.version);
            e.set("sub_categories", effect.sub_categories);
            effects.emplace_back(std::move(e));
        }
        JsonObject e;
        e.set("mtime_secs", entry.mtime_secs);
        e.set("size", entry.size);
        // An entry that was read from a single "record" is saved in the list form, so loading and
        // saving converts it.
        e.set("records", std::move(records));
        e.set("effects", std::move(effects));
        e.set("role_scan_version", entry.role_scan_version);
        entries.set(path.native(), std::move(e));
    }
    return base::write_json_pretty(JsonObject{{"entries", std::move(entries)}});
}

}  // namespace

// Replaces the file in one step: the bytes go to a temporary in the same folder, are flushed to
// disk, and the temporary is then renamed over the target. A reader sees either the old content or
// the new, and any failure before the rename leaves the target as it was. The temporary's name is
// fixed, so writers of the same file have to take turns.
bool write_settings_file(const std::filesystem::path& file, std::string_view bytes) {
    std::error_code error;
    // A bare file name has no parent, and there is then no folder to create.
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), error);
        if (error) {
            return false;
        }
    }
    auto temporary = file;
    // The old extension is replaced, not extended: "vst3-catalog.json" becomes
    // "vst3-catalog.json.tmp", and a file "a.txt" would become "a.json.tmp". Staying in the same
    // folder keeps the rename within one file system.
    temporary.replace_extension("json.tmp");
    // O_TRUNC discards what an interrupted earlier write may have left, O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile, and the mode is narrowed by the process's
    // umask.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    bool written = true;
    // One call may take only part of the data. If 4096 of 10000 bytes are accepted, the view
    // shrinks to the remaining 5904 and the loop goes on.
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // A signal arrived before any byte was written, so the same bytes are tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero counts as failure too; otherwise the loop could repeat without progress.
        if (n <= 0) {
            written = false;
            break;
        }
        bytes.remove_prefix(std::size_t(n));
    }
    // The system call stands first in both conditions, so the flush and the close run even after a
    // failed write and the descriptor is released, while an earlier failure still carries through.
    // The flush has to precede the rename, or a power loss could leave the new name on incomplete
    // data.
    written = ::fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    if (!written) {
        return false;
    }
    std::filesystem::rename(temporary, file, error);
    return !error;
}

// Problems are handled at two levels. Text that is too large, not UTF-8, not JSON or of the wrong
// shape discards the whole catalog; an entry that reads well but breaks the validity rules is
// removed alone and the others stay. The function does not take catalog_io_lock itself.
InstrumentCatalog InstrumentCatalog::load_from(const std::filesystem::path& file) {
    auto text = base::read_file(file, kMaxCatalogFileBytes);
    if (!text || !base::is_valid_utf8(*text)) {
        return {};
    }
    auto document = base::JsonDocument::parse(*text);
    if (!document) {
        return {};
    }
    auto catalog = read_catalog(document->root());
    if (!catalog) {
        return {};
    }
    std::erase_if(catalog->entries, [](const auto& item) { return !catalog_entry_is_valid(item.first, item.second); });
    // The catalog lies inside the result object, so without the move the whole map would be
    // copied.
    return std::move(*catalog);
}

// The text is built completely before the disk is touched, so a catalog that cannot be serialized
// leaves the file alone. As in load_from, locking is the caller's task: holding the lock from load
// to save keeps another thread's update in between from being overwritten.
void InstrumentCatalog::save_to(const std::filesystem::path& file) const {
    auto text = serialize(*this);
    if (!text) {
        return;
    }
    (void)write_settings_file(file, *text);
}

std::optional<std::filesystem::path> catalog_file_path() {
    return quova_app_support::config_paths::quova_config_file("vst3-catalog.json");
}

// The mutex is created at the first call, which the language makes thread-safe. It is not
// recursive, so code that holds it must not call anything that locks it again, and it does not
// hold back other processes.
std::mutex& catalog_io_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace quova_app_catalog
