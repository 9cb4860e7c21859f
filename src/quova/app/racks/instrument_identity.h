// Which program a rack's plug-in has loaded, proven by the plug-in's own unit and program-list metadata, with
// the plug-in, rack generation and state the proof was made under: derived from the worker's program-identity
// snapshots, made stale when anything it rests on changes, and stored with the session.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/json_record.h"
#include "base/result.h"
#include "kavlo/vst3/program_identity.h"

namespace quova_app_racks {

/// Names of units and programs, and the vendor, product and version texts, keep at most this many characters.
inline constexpr std::size_t kMaxIdentityLabelChars = 160;
inline constexpr std::size_t kMaxIdentityBundlePathBytes = 4096;
/// A verification covers at most this many units ...
inline constexpr std::size_t kMaxVerifiedRows = 128;
/// ... and no answer is read from more snapshots than this.
inline constexpr std::size_t kMaxProgramSnapshots = 4096;

enum class PersistedInstrumentIdentityError : std::uint8_t {
    BundlePathNotAbsolute,
    BundlePathTooLong,
    MetadataEmpty,
    MetadataTooLong,
    UnsupportedVersion,
    UnstableObservation,
    IncompleteObservation,
    NoRows,
    TooManyRows,
    DuplicateUnit,
    ProgramNameEmpty,  // also an empty or blank unit name
    NameTooLong,
    NameNotTrimmed,
    ProvenanceNotUnitInfo,
};

/// What an identity was observed against. Immutable once built; shared between identities.
struct PluginIdentityEnvelope {
    std::filesystem::path bundle_path;  // absolute
    std::array<std::uint32_t, 4> class_id_words{};
    std::optional<std::string> vendor;  // trimmed, 1 to 160 characters when present
    std::optional<std::string> product;
    std::optional<std::string> version;
    std::uint64_t rack_generation = 0;
    std::uint64_t lifecycle_generation = 0;
    std::uint64_t component_state_hash = 0;

    [[nodiscard]] static base::Result<PluginIdentityEnvelope, PersistedInstrumentIdentityError> create(
        std::filesystem::path bundle_path, std::array<std::uint32_t, 4> class_id_words,
        std::optional<std::string> vendor, std::optional<std::string> product, std::optional<std::string> version,
        std::uint64_t rack_generation, std::uint64_t lifecycle_generation, std::uint64_t component_state_hash);
    friend bool operator==(const PluginIdentityEnvelope&, const PluginIdentityEnvelope&) = default;
};
using SharedIdentityEnvelope = std::shared_ptr<const PluginIdentityEnvelope>;

/// Absent stays absent; otherwise trimmed, and refused when empty or longer than 160 characters.
[[nodiscard]] base::Result<std::optional<std::string>, PersistedInstrumentIdentityError> bounded_optional_metadata(
    std::optional<std::string> text);
/// Trimmed and cut to its first 160 characters.
[[nodiscard]] std::string bounded_label(std::string_view text);

enum class IdentityProvenance : std::uint8_t { UnitInfo, Reported, Unknown };

/// One verified row: the program loaded in one unit.
struct LoadedInstrumentIdentity {
    std::string program_name;  // never empty
    std::optional<std::string> unit_name;
    std::int32_t unit_id = 0;
    std::int32_t program_list_id = 0;
    std::uint32_t parameter_id = 0;  // the program-change parameter
    std::int32_t program_index = 0;
    IdentityProvenance provenance = IdentityProvenance::UnitInfo;
    friend bool operator==(const LoadedInstrumentIdentity&, const LoadedInstrumentIdentity&) = default;
};
using SharedIdentityRows = std::shared_ptr<const std::vector<LoadedInstrumentIdentity>>;

enum class StaleReason : std::uint8_t {
    EnvelopeChanged,
    ComponentStateChanged,
    LifecycleChanged,
    SessionChanged,
    RevisionChanged,
};

namespace identity_status {
struct Verified {
    SharedIdentityRows rows;
};
struct Unknown {};
/// The worker reported an error instead of snapshots.
struct Unavailable {
    std::uint8_t reason = 0;
};
struct Stale {
    StaleReason reason = StaleReason::EnvelopeChanged;
};
}  // namespace identity_status
using InstrumentIdentityStatus = std::variant<identity_status::Verified, identity_status::Unknown,
                                              identity_status::Unavailable, identity_status::Stale>;

struct PersistedPluginIdentityEnvelope {
    std::string bundle_path;
    std::array<std::uint32_t, 4> class_id_words{};
    std::optional<std::string> vendor;
    std::optional<std::string> product;
    std::optional<std::string> version;
    std::uint64_t rack_generation = 0;
    std::uint64_t lifecycle_generation = 0;
    std::uint64_t component_state_hash = 0;
    friend bool operator==(const PersistedPluginIdentityEnvelope&, const PersistedPluginIdentityEnvelope&) = default;
};
[[nodiscard]] PersistedPluginIdentityEnvelope persisted_envelope(const PluginIdentityEnvelope& envelope);

struct PersistedLoadedInstrumentIdentity {
    std::int32_t unit_id = 0;
    std::optional<std::string> unit_name;
    std::int32_t program_list_id = 0;
    std::uint32_t parameter_id = 0;
    std::int32_t program_index = 0;
    std::string program_name;
    IdentityProvenance provenance = IdentityProvenance::UnitInfo;
    friend bool operator==(const PersistedLoadedInstrumentIdentity&,
                           const PersistedLoadedInstrumentIdentity&) = default;
};
[[nodiscard]] PersistedLoadedInstrumentIdentity persisted_row(const LoadedInstrumentIdentity& row);

enum class PersistedObservationFreshness : std::uint8_t { Stable, Unstable };
enum class PersistedObservationCompleteness : std::uint8_t { Complete, Incomplete };

/// The "identity" value of a rack row in the session document.
struct PersistedVerifiedInstrumentIdentity {
    std::uint32_t version = 1;
    PersistedPluginIdentityEnvelope envelope;
    std::uint64_t native_session_epoch = 0;
    std::uint64_t native_revision = 0;
    PersistedObservationFreshness freshness = PersistedObservationFreshness::Stable;
    PersistedObservationCompleteness completeness = PersistedObservationCompleteness::Complete;
    std::vector<PersistedLoadedInstrumentIdentity> rows;
    friend bool operator==(const PersistedVerifiedInstrumentIdentity&,
                           const PersistedVerifiedInstrumentIdentity&) = default;
};

/// The stored form, written compact with its keys in order.
[[nodiscard]] base::JsonValue write_persisted_identity(const PersistedVerifiedInstrumentIdentity& identity);
/// Reads the stored form: an object (keys in any order, unknown keys skipped, none twice) or an array of
/// exactly its values in order.
[[nodiscard]] base::Result<PersistedVerifiedInstrumentIdentity, base::JsonError> read_persisted_identity(
    base::JsonNode node);
/// The same, for the value a session row holds.
[[nodiscard]] base::Result<PersistedVerifiedInstrumentIdentity, base::JsonError> read_persisted_identity(
    const base::JsonValue& value);

/// What verification needs of one program-identity snapshot of the plug-in.
struct ProgramSnapshotEvidence {
    /// The snapshot's current identity when the library observed one.
    struct SnapshotIdentityEvidence {
        std::optional<std::string> program_name;
        std::optional<std::int32_t> program_list_id;
        std::optional<std::uint32_t> parameter_id;
        std::optional<std::int32_t> program_index;
        std::int32_t unit_id = 0;
        IdentityProvenance provenance = IdentityProvenance::Unknown;
    };
    std::optional<std::uint64_t> revision;
    std::uint64_t session_epoch = 0;
    std::optional<SnapshotIdentityEvidence> identity;  // none: the library observed no identity
    std::size_t unit_matches = 0;
    std::optional<std::string> unit_name;
    std::optional<std::int32_t> unit_program_list;
    std::size_t named_programs = 0;
    std::size_t distinct_program_names = 0;
    std::int32_t selected_unit = 0;
    std::optional<std::uint32_t> selected_parameter;
    std::optional<std::int32_t> selected_index;
    bool selection_valid = false;
    std::int32_t observed_unit = 0;
    bool stable = false;
    bool complete = false;
    bool has_faults = false;
    bool truncated = false;

    [[nodiscard]] static ProgramSnapshotEvidence from_snapshot(
        const kavlo::program_identity::ProgramIdentitySnapshot& s);
};

struct RackInstrumentIdentity {
    std::optional<std::uint64_t> native_session_epoch;
    std::optional<std::uint64_t> native_revision;
    InstrumentIdentityStatus status = identity_status::Unknown{};
    SharedIdentityEnvelope envelope;
    SharedIdentityRows last_verified;  // kept when the identity goes stale, to name the last known sound

    /// The first thing that changed since the evidence was observed; none while it still holds.
    [[nodiscard]] std::optional<StaleReason> stale_reason_against(const PluginIdentityEnvelope& current,
                                                                  std::optional<std::uint64_t> epoch,
                                                                  std::optional<std::uint64_t> revision) const;
    /// Stale with that reason when something changed, else an unchanged copy.
    [[nodiscard]] RackInstrumentIdentity invalidate_against(const PluginIdentityEnvelope& current,
                                                            std::optional<std::uint64_t> epoch,
                                                            std::optional<std::uint64_t> revision) const;
    /// A restored identity: it names the last verified sound but is stale until the current worker session
    /// verifies it again.
    [[nodiscard]] static base::Result<RackInstrumentIdentity, PersistedInstrumentIdentityError> from_persisted_verified(
        PersistedVerifiedInstrumentIdentity persisted);
    /// What the session stores: only a verified identity with an epoch and a revision.
    [[nodiscard]] std::optional<PersistedVerifiedInstrumentIdentity> persisted_verified_evidence() const;
    /// "Verified · Piano: Grand", "Unknown", "Unavailable" or "Stale".
    [[nodiscard]] std::string status_text() const;
};

[[nodiscard]] RackInstrumentIdentity identity_from_program_snapshots(
    SharedIdentityEnvelope envelope, const std::vector<kavlo::program_identity::ProgramIdentitySnapshot>& snapshots);
[[nodiscard]] RackInstrumentIdentity identity_from_evidence(SharedIdentityEnvelope envelope,
                                                            const std::vector<ProgramSnapshotEvidence>& evidence);

}  // namespace quova_app_racks
