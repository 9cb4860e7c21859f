/*
 * Loads measured audio profiles from a JSON file into a store, together with a state that says how
 * the load went. The path runs from load_from through a size-limited read of the whole file to
 * read_store, which descends through nested readers for profiles, rows, fingerprints and evidence.
 * Each reader passes its first error upward, so a partly read store is not returned. At the top,
 * read and parse errors are reduced to a load state, and the caller gets no further detail.
 */
#include "quova/app/racks/audio_profile.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>

#include "base/json_record.h"

namespace quova_app_racks {

namespace {

using base::JsonError;
using base::JsonNode;
using base::Result;

// A profile file is a few kilobytes; one far larger than any measuring run writes is not read.
constexpr std::size_t kMaxProfileFileBytes = 64u << 20;
// The buffer of this size sits on the stack of read_whole, which matters if the value is raised.
constexpr std::size_t kReadChunk = 65536;

// Absent is kept apart from the other failures because it alone makes load_from try the backup.
enum class ReadFailure : std::uint8_t { Absent, Failed };

// unique_ptr calls its deleter only for a non-null pointer, so fclose is not reached after a
// failed fopen.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads chunk by chunk until a short count, without asking for the file size first. An empty file
// is a success with an empty string, and judging that text is left to the parser.
Result<std::string, ReadFailure> read_whole(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        // errno must be read before another library call can change it. Only ENOENT counts as
        // absent; a file that exists but may not be opened, for example, is Failed.
        return base::fail(errno == ENOENT ? ReadFailure::Absent : ReadFailure::Failed);
    }
    std::string bytes;
    char chunk[kReadChunk];
    while (true) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        // Checking before the append keeps the string within the limit. A file of exactly 64 MiB
        // still passes: 1024 full chunks fill it, the next read returns 0, and the sum does not
        // exceed the limit.
        if (bytes.size() + got > kMaxProfileFileBytes) {
            return base::fail(ReadFailure::Failed);
        }
        bytes.append(chunk, got);
        // A short count means either the end of the file or a read error; the loop stops for both
        // and ferror tells them apart below. A file whose size is an exact multiple of the chunk
        // takes one more read, which returns 0.
        if (got < sizeof chunk) {
            break;
        }
    }
    // After a read error the bytes gathered so far are dropped, so a truncated text never reaches
    // the parser.
    if (std::ferror(file.get()) != 0) {
        return base::fail(ReadFailure::Failed);
    }
    return bytes;
}

// These lists repeat the names that the matching readers below ask for, so a field that is added
// or renamed has to change in both places, and in the file's writer.
constexpr std::string_view kIdentityFields[] = {"schema_revision",
                                                "policy_revision",
                                                "app_version",
                                                "kavlo_revision",
                                                "os",
                                                "architecture",
                                                "worker_executable_len",
                                                "worker_executable_digest",
                                                "machine_digest",
                                                "power_mode_digest",
                                                "musical_workload_digest",
                                                "output_device_identity",
                                                "sample_rate",
                                                "channels",
                                                "callback_frames",
                                                "release_build"};
constexpr std::string_view kFingerprintFields[] = {"part_index",           "plugin_uid", "plugin_binary_len",
                                                   "plugin_binary_digest", "state_len",  "state_digest"};
constexpr std::string_view kEvidenceFields[] = {
    "callback_samples",       "p95_ns",        "p99_ns",        "max_ns",
    "host_deadline_failures", "device_xruns",  "stream_errors", "worker_missed_reads",
    "worker_late_reads",      "worker_faults", "refused_swaps", "observed_nonzero_output"};
constexpr std::string_view kRowFields[] = {"workload_prefix", "evidence"};
constexpr std::string_view kProfileFields[] = {"identity", "rows"};
constexpr std::string_view kStoreFields[] = {"schema_revision", "policy_revision", "profiles"};

// Counts of a file of this size are bounded by the file itself: every element takes at least one byte.
constexpr std::size_t kNoCountLimit = kMaxProfileFileBytes;

// The fields are read one at a time into a default-built value, and the first failure returns at
// once through TRY. The integer type given to each read matches the width of the struct member,
// such as 16 bits for channels.
Result<ProfileIdentity, JsonError> read_identity(JsonNode node) {
    auto r = TRY(node.record("struct ProfileIdentity", kIdentityFields));
    ProfileIdentity id;
    id.schema_revision = TRY(r.required_as<std::uint32_t>("schema_revision"));
    id.policy_revision = TRY(r.required_as<std::uint32_t>("policy_revision"));
    id.app_version = TRY(r.required_as<std::string>("app_version"));
    id.kavlo_revision = TRY(r.required_as<std::string>("kavlo_revision"));
    id.os = TRY(r.required_as<std::string>("os"));
    id.architecture = TRY(r.required_as<std::string>("architecture"));
    id.worker_executable_len = TRY(r.required_as<std::uint64_t>("worker_executable_len"));
    id.worker_executable_digest = TRY(r.required_as<std::uint64_t>("worker_executable_digest"));
    id.machine_digest = TRY(r.required_as<std::uint64_t>("machine_digest"));
    id.power_mode_digest = TRY(r.required_as<std::uint64_t>("power_mode_digest"));
    id.musical_workload_digest = TRY(r.required_as<std::uint64_t>("musical_workload_digest"));
    id.output_device_identity = TRY(r.required_as<std::string>("output_device_identity"));
    id.sample_rate = TRY(r.required_as<std::uint32_t>("sample_rate"));
    id.channels = TRY(r.required_as<std::uint16_t>("channels"));
    id.callback_frames = TRY(r.required_as<std::uint32_t>("callback_frames"));
    id.release_build = TRY(r.required_as<bool>("release_build"));
    return id;
}

Result<PluginFingerprint, JsonError> read_fingerprint(JsonNode node) {
    auto r = TRY(node.record("struct PluginFingerprint", kFingerprintFields));
    PluginFingerprint f;
    f.part_index = TRY(r.required_as<std::uint64_t>("part_index"));
    f.plugin_uid = TRY(r.required_as<std::string>("plugin_uid"));
    f.plugin_binary_len = TRY(r.required_as<std::uint64_t>("plugin_binary_len"));
    f.plugin_binary_digest = TRY(r.required_as<std::uint64_t>("plugin_binary_digest"));
    f.state_len = TRY(r.required_as<std::uint64_t>("state_len"));
    f.state_digest = TRY(r.required_as<std::uint64_t>("state_digest"));
    return f;
}

Result<CallbackEvidence, JsonError> read_evidence(JsonNode node) {
    auto r = TRY(node.record("struct CallbackEvidence", kEvidenceFields));
    CallbackEvidence e;
    e.callback_samples = TRY(r.required_as<std::uint64_t>("callback_samples"));
    e.p95_ns = TRY(r.required_as<std::uint64_t>("p95_ns"));
    e.p99_ns = TRY(r.required_as<std::uint64_t>("p99_ns"));
    e.max_ns = TRY(r.required_as<std::uint64_t>("max_ns"));
    e.host_deadline_failures = TRY(r.required_as<std::uint64_t>("host_deadline_failures"));
    // The one field of this record read as optional, so that "not reported" stays distinct from a
    // measured count of 0.
    e.device_xruns = TRY(r.optional_as<std::uint64_t>("device_xruns"));
    e.stream_errors = TRY(r.required_as<std::uint64_t>("stream_errors"));
    e.worker_missed_reads = TRY(r.required_as<std::uint64_t>("worker_missed_reads"));
    e.worker_late_reads = TRY(r.required_as<std::uint64_t>("worker_late_reads"));
    e.worker_faults = TRY(r.required_as<std::uint64_t>("worker_faults"));
    e.refused_swaps = TRY(r.required_as<std::uint64_t>("refused_swaps"));
    e.observed_nonzero_output = TRY(r.required_as<bool>("observed_nonzero_output"));
    return e;
}

// The order of workload_prefix carries meaning, since a row describes the first entries of the
// workload; the array must not be sorted or merged after reading.
Result<AdmissionProfileRow, JsonError> read_row(JsonNode node) {
    auto r = TRY(node.record("struct AdmissionProfileRow", kRowFields));
    AdmissionProfileRow row;
    row.workload_prefix =
        TRY(base::read_json_array<PluginFingerprint>(TRY(r.required("workload_prefix")), "a sequence", read_fingerprint,
                                                     kNoCountLimit, "too many workload entries"));
    row.evidence = TRY(read_evidence(TRY(r.required("evidence"))));
    return row;
}

Result<AdmissionProfile, JsonError> read_profile(JsonNode node) {
    auto r = TRY(node.record("struct AdmissionProfile", kProfileFields));
    AdmissionProfile profile;
    profile.identity = TRY(read_identity(TRY(r.required("identity"))));
    profile.rows = TRY(base::read_json_array<AdmissionProfileRow>(TRY(r.required("rows")), "a sequence", read_row,
                                                                  kNoCountLimit, "too many rows"));
    return profile;
}

Result<AudioProfileStore, JsonError> read_store(std::string_view text) {
    // The parsed document lives only until this function returns. The store holds its own strings
    // and numbers, so it can outlive both the document and the text.
    auto document = TRY(base::JsonDocument::parse(text));
    auto r = TRY(document.root().record("struct AudioProfileStore", kStoreFields));
    AudioProfileStore store;
    store.schema_revision = TRY(r.required_as<std::uint32_t>("schema_revision"));
    store.policy_revision = TRY(r.required_as<std::uint32_t>("policy_revision"));
    store.profiles = TRY(base::read_json_array<AdmissionProfile>(TRY(r.required("profiles")), "a sequence",
                                                                 read_profile, kNoCountLimit, "too many profiles"));
    return store;
}

}  // namespace

// Picks the file to read, parses it and maps each outcome to a state. On the failures to read or
// parse, the store returned is a default one with no profiles, so callers can go through its list
// without checking the state first.
LoadedAudioProfiles AudioProfileStore::load_from(const std::filesystem::path& path) {
    auto bytes = read_whole(path);
    // Only an absent main file leads to the backup. A main file that exists but cannot be read or
    // parsed ends as Unreadable, even if a good backup lies beside it.
    if (!bytes && bytes.error() == ReadFailure::Absent) {
        std::filesystem::path backup = path;
        // Appending keeps the extension, giving "audio-profiles.json.bak"; replace_extension would
        // have dropped the ".json".
        backup += ".bak";
        bytes = read_whole(backup);
        // With both files absent the state is Missing; a backup that exists but fails to read
        // gives Unreadable.
        if (!bytes) {
            return {{},
                    bytes.error() == ReadFailure::Absent ? ProfileLoadState::Missing : ProfileLoadState::Unreadable};
        }
    }
    // Reached with an error only when the main file itself failed, since a failed backup has
    // already returned.
    if (!bytes) {
        return {{}, ProfileLoadState::Unreadable};
    }
    auto store = read_store(*bytes);
    if (!store) {
        return {{}, ProfileLoadState::Unreadable};
    }
    // Both revisions must match: schema 1 with policy 2 is refused. The comparison comes after the
    // full parse, so a file of another revision whose fields do not fit the readers ends as
    // Unreadable instead.
    if (store->schema_revision != kAudioProfileRevision || store->policy_revision != kAudioProfileRevision) {
        // The profiles go, but the two revision numbers stay in the returned store and show what
        // the file declared.
        store->profiles.clear();
        return {std::move(*store), ProfileLoadState::UnsupportedRevision};
    }
    return {std::move(*store), ProfileLoadState::Loaded};
}

}  // namespace quova_app_racks
