/*
 * Decides whether program snapshots prove which programs a plug-in has loaded, and carries that
 * proof through storage. Snapshots are reduced to evidence and evidence to one row per unit; a
 * single unproven row leaves the whole identity Unknown. A held identity is later compared with
 * the current envelope, epoch and revision, and turns Stale on the first difference. For storage,
 * persisted_verified_evidence feeds write_persisted_identity; on the way back
 * read_persisted_identity checks the JSON form and from_persisted_verified checks the content. A
 * restored identity starts as Stale, so only new evidence makes it Verified.
 */
#include "quova/app/racks/instrument_identity.h"

#include <set>

#include "base/unicode.h"
#include "base/utf8.h"

namespace quova_app_racks {

namespace {

namespace pi = kavlo::program_identity;
using Error = PersistedInstrumentIdentityError;

// Counts characters but cuts at a byte offset that lies on a character boundary, so no UTF-8
// sequence is split. With "héllo" and a limit of 2 the offset moves 0, 1, 3, and the first three
// bytes, "hé", are kept.
std::string first_chars(std::string_view text, std::size_t limit) {
    std::size_t at = 0;
    for (std::size_t kept = 0; at < text.size() && kept < limit; ++kept) {
        at = base::next_char_boundary(text, at);
    }
    return std::string(text.substr(0, at));
}

// The library's provenance kinds: the program list's own name proves the program; the value text and the
// fallback name only report it.
IdentityProvenance provenance_of(pi::ProgramNameProvenance provenance) {
    // verified_row accepts UnitInfo alone, so this mapping decides which names can ever lead to a
    // Verified status.
    switch (provenance) {
        case pi::ProgramNameProvenance::ProgramList:
            return IdentityProvenance::UnitInfo;
        case pi::ProgramNameProvenance::Reserved:
            return IdentityProvenance::Unknown;
        case pi::ProgramNameProvenance::ValueText:
        case pi::ProgramNameProvenance::Fallback:
            break;
    }
    return IdentityProvenance::Reported;
}

// A stored name must be non-blank, short enough and already trimmed.
base::Result<void, Error> check_stored_name(std::string_view name) {
    // Tested first, so a name of only spaces is reported as empty and not as untrimmed.
    if (base::is_blank(name)) {
        return base::fail(Error::ProgramNameEmpty);
    }
    // Measures the name as stored, outer whitespace included.
    if (base::code_point_count(name) > kMaxIdentityLabelChars) {
        return base::fail(Error::NameTooLong);
    }
    // Stored names are refused, not repaired: outer whitespace is an error here, while
    // bounded_label would remove it.
    if (base::trim(name) != name) {
        return base::fail(Error::NameNotTrimmed);
    }
    return {};
}

// The row one snapshot proves, or none when it proves nothing.
std::optional<LoadedInstrumentIdentity> verified_row(const ProgramSnapshotEvidence& e) {
    // from_snapshot leaves the identity unset unless the snapshot itself reports a verified one.
    if (!e.identity) {
        return std::nullopt;
    }
    const ProgramSnapshotEvidence::SnapshotIdentityEvidence& id = *e.identity;
    // The optionals dereferenced further down are tested here, so this has to stay ahead of them.
    if (!id.program_list_id || !id.parameter_id || !id.program_name || !id.program_index ||
        id.provenance != IdentityProvenance::UnitInfo) {
        return std::nullopt;
    }
    // Trims and shortens, so a blank name ends up empty and proves nothing.
    std::string name = bounded_label(*id.program_name);
    if (name.empty()) {
        return std::nullopt;
    }
    // A reading that was unstable, partial, faulty or cut short is not accepted, even if its
    // identity looks whole.
    if (!e.stable || !e.complete || e.has_faults || e.truncated) {
        return std::nullopt;
    }
    // Exactly one answered unit may bear the id. With two matches it would be unclear whose name
    // and list were read; with none, nothing ties the program list to the unit.
    if (e.unit_matches != 1 || e.unit_program_list != id.program_list_id) {
        return std::nullopt;
    }
    // The observed unit and the current selection must point to the same unit, parameter and
    // program index as the identity; otherwise the name may belong to a program that is not the
    // selected one.
    if (e.observed_unit != id.unit_id || e.selected_unit != id.unit_id || e.selected_parameter != id.parameter_id ||
        e.selected_index != id.program_index || !e.selection_valid) {
        return std::nullopt;
    }
    // A list whose programs all bear one name proves nothing about which one is loaded.
    if (e.named_programs == 0 || e.distinct_program_names == 0 || e.distinct_program_names > e.named_programs ||
        (e.named_programs > 1 && e.distinct_program_names < 2)) {
        // Ten programs all called "Init" count as 10 named and 1 distinct and stop here. A list
        // with one named program, 1 and 1, passes because there is nothing to confuse it with.
        return std::nullopt;
    }
    // The unit name is only a label: a blank one becomes absent and does not cost the row its
    // proof.
    std::optional<std::string> unit_name;
    if (e.unit_name) {
        unit_name = bounded_label(*e.unit_name);
        if (unit_name->empty()) {
            unit_name.reset();
        }
    }
    return LoadedInstrumentIdentity{
        std::move(name),   std::move(unit_name),        id.unit_id, *id.program_list_id, *id.parameter_id,
        *id.program_index, IdentityProvenance::UnitInfo};
}

// Leaves last_verified at its default; callers that hold proven rows set it afterwards.
RackInstrumentIdentity with_status(SharedIdentityEnvelope envelope, InstrumentIdentityStatus status,
                                   std::optional<std::uint64_t> epoch, std::optional<std::uint64_t> revision) {
    RackInstrumentIdentity identity;
    identity.envelope = std::move(envelope);
    identity.status = std::move(status);
    identity.native_session_epoch = epoch;
    identity.native_revision = revision;
    return identity;
}

// ---- The stored form ----

constexpr std::string_view kIdentityFields[] = {
    "version", "envelope", "native_session_epoch", "native_revision", "freshness", "completeness", "rows"};
// The number of names is also the length exact_record demands of an array, eight here. A field
// that read_envelope takes must be listed here and written by write_persisted_identity as well.
constexpr std::string_view kEnvelopeFields[] = {
    "bundle_path",          "class_id_words",      "vendor", "product", "version", "rack_generation",
    "lifecycle_generation", "component_state_hash"};
constexpr std::string_view kRowFields[] = {"unit_id",       "unit_name",    "program_list_id", "parameter_id",
                                           "program_index", "program_name", "provenance"};
// In this table and the two below, a name's position is the numeric value of its enumerator. The
// writer indexes by the enum and the readers cast the matched position back, so reordering either
// side changes the meaning of stored data.
constexpr std::string_view kFreshness[] = {"Stable", "Unstable"};
constexpr std::string_view kCompleteness[] = {"Complete", "Incomplete"};
constexpr std::string_view kProvenance[] = {"UnitInfo", "Reported", "Unknown"};

// A record as an object, or as an array holding exactly its values.
base::Result<base::JsonRecord, base::JsonError> exact_record(base::JsonNode node, std::string_view expected,
                                                             std::span<const std::string_view> fields) {
    // Arrays carry no field names, so their length is checked before the fields are read: a row
    // given as an array needs exactly seven elements. Objects go straight to the record reader.
    if (node.kind() == base::JsonKind::Array) {
        const auto elements = TRY(node.array());
        if (elements.size() != fields.size()) {
            return base::fail(node.invalid_length(
                elements.size(), std::string(expected) + " with " + std::to_string(fields.size()) + " elements"));
        }
    }
    return node.record(expected, fields);
}

base::Result<std::optional<std::string>, base::JsonError> optional_text(const base::JsonRecord& record,
                                                                        std::string_view field) {
    return record.optional_as<std::string>(field);
}

// Checks only the JSON shape. Whether the path is absolute and the texts are within their limits
// is decided later by PluginIdentityEnvelope::create.
base::Result<PersistedPluginIdentityEnvelope, base::JsonError> read_envelope(base::JsonNode node) {
    const base::JsonRecord r = TRY(exact_record(node, "struct PersistedPluginIdentityEnvelope", kEnvelopeFields));
    PersistedPluginIdentityEnvelope out;
    out.bundle_path = TRY(r.required_as<std::string>("bundle_path"));
    const base::JsonNode words_node = TRY(r.required("class_id_words"));
    const auto words = TRY(words_node.array());
    // The class ID is a fixed array of four words. Checking the length first keeps the index in
    // the loop below within it.
    if (words.size() != out.class_id_words.size()) {
        return base::fail(words_node.invalid_length(words.size(), "an array of length 4"));
    }
    std::size_t i = 0;
    for (base::JsonNode word : words) {
        out.class_id_words[i++] = TRY(word.integer<std::uint32_t>());
    }
    out.vendor = TRY(optional_text(r, "vendor"));
    out.product = TRY(optional_text(r, "product"));
    out.version = TRY(optional_text(r, "version"));
    out.rack_generation = TRY(r.required_as<std::uint64_t>("rack_generation"));
    out.lifecycle_generation = TRY(r.required_as<std::uint64_t>("lifecycle_generation"));
    out.component_state_hash = TRY(r.required_as<std::uint64_t>("component_state_hash"));
    return out;
}

// Any of the three provenance names is readable; from_persisted_verified then refuses all but
// UnitInfo.
base::Result<PersistedLoadedInstrumentIdentity, base::JsonError> read_row(base::JsonNode node) {
    const base::JsonRecord r = TRY(exact_record(node, "struct PersistedLoadedInstrumentIdentity", kRowFields));
    PersistedLoadedInstrumentIdentity out;
    out.unit_id = TRY(r.required_as<std::int32_t>("unit_id"));
    out.unit_name = TRY(optional_text(r, "unit_name"));
    out.program_list_id = TRY(r.required_as<std::int32_t>("program_list_id"));
    out.parameter_id = TRY(r.required_as<std::uint32_t>("parameter_id"));
    out.program_index = TRY(r.required_as<std::int32_t>("program_index"));
    out.program_name = TRY(r.required_as<std::string>("program_name"));
    const base::JsonNode provenance = TRY(r.required("provenance"));
    // The matched position in kProvenance becomes the enum value.
    out.provenance = static_cast<IdentityProvenance>(
        TRY(provenance.unit_variant("enum PersistedInstrumentIdentityProvenance", kProvenance)));
    return out;
}

// An absent text is written as null, so the key itself stays in the object.
base::JsonValue optional_json(const std::optional<std::string>& text) {
    return text ? base::JsonValue(*text) : base::JsonValue(nullptr);
}

}  // namespace

// Absent text is fine, but text that is present must hold something. Overlong text is an error
// here, where bounded_label would cut it.
base::Result<std::optional<std::string>, Error> bounded_optional_metadata(std::optional<std::string> text) {
    if (!text) {
        return std::optional<std::string>{};
    }
    // A view into text, which is why the result is copied into a new string before returning.
    const std::string_view trimmed = base::trim(*text);
    if (trimmed.empty()) {
        return base::fail(Error::MetadataEmpty);
    }
    // Counted after trimming, so outer whitespace does not use up the limit.
    if (base::code_point_count(trimmed) > kMaxIdentityLabelChars) {
        return base::fail(Error::MetadataTooLong);
    }
    return std::optional<std::string>(std::string(trimmed));
}

// Trims before cutting, so leading whitespace does not push real characters past the limit.
std::string bounded_label(std::string_view text) {
    return first_chars(base::trim(text), kMaxIdentityLabelChars);
}

// The checked way to build an envelope, used for restored data too. It stops at the first failure:
// the path first, then vendor, product and version in turn.
base::Result<PluginIdentityEnvelope, Error> PluginIdentityEnvelope::create(
    std::filesystem::path bundle_path, std::array<std::uint32_t, 4> class_id_words, std::optional<std::string> vendor,
    std::optional<std::string> product, std::optional<std::string> version, std::uint64_t rack_generation,
    std::uint64_t lifecycle_generation, std::uint64_t component_state_hash) {
    if (!bundle_path.is_absolute()) {
        return base::fail(Error::BundlePathNotAbsolute);
    }
    // The path limit applies to the length of its native string, unlike the label limits, which
    // count code points.
    if (bundle_path.native().size() > kMaxIdentityBundlePathBytes) {
        return base::fail(Error::BundlePathTooLong);
    }
    PluginIdentityEnvelope envelope;
    envelope.bundle_path = std::move(bundle_path);
    envelope.class_id_words = class_id_words;
    // Stores the trimmed text, so envelopes that differ only in outer whitespace compare equal in
    // these fields.
    envelope.vendor = TRY(bounded_optional_metadata(std::move(vendor)));
    envelope.product = TRY(bounded_optional_metadata(std::move(product)));
    envelope.version = TRY(bounded_optional_metadata(std::move(version)));
    envelope.rack_generation = rack_generation;
    envelope.lifecycle_generation = lifecycle_generation;
    envelope.component_state_hash = component_state_hash;
    return envelope;
}

// A path may hold bytes that are not valid UTF-8, which JSON text cannot carry, hence the lossy
// conversion. The other fields are copied unchanged.
PersistedPluginIdentityEnvelope persisted_envelope(const PluginIdentityEnvelope& e) {
    return {base::utf8_lossy(e.bundle_path.native()),
            e.class_id_words,
            e.vendor,
            e.product,
            e.version,
            e.rack_generation,
            e.lifecycle_generation,
            e.component_state_hash};
}

// The provenance is written as a constant because verified_row produces rows with UnitInfo only,
// and no other value is accepted on reading.
PersistedLoadedInstrumentIdentity persisted_row(const LoadedInstrumentIdentity& row) {
    return {row.unit_id,       row.unit_name,    row.program_list_id,         row.parameter_id,
            row.program_index, row.program_name, IdentityProvenance::UnitInfo};
}

// Writes objects, never the array form that the readers also accept. The keys must match the field
// tables above.
base::JsonValue write_persisted_identity(const PersistedVerifiedInstrumentIdentity& identity) {
    const PersistedPluginIdentityEnvelope& e = identity.envelope;
    base::JsonArray words;
    for (std::uint32_t word : e.class_id_words) {
        words.emplace_back(word);
    }
    base::JsonObject envelope{{"bundle_path", e.bundle_path},
                              {"class_id_words", std::move(words)},
                              {"vendor", optional_json(e.vendor)},
                              {"product", optional_json(e.product)},
                              {"version", optional_json(e.version)},
                              {"rack_generation", e.rack_generation},
                              {"lifecycle_generation", e.lifecycle_generation},
                              {"component_state_hash", e.component_state_hash}};
    base::JsonArray rows;
    for (const PersistedLoadedInstrumentIdentity& row : identity.rows) {
        rows.emplace_back(base::JsonObject{{"unit_id", row.unit_id},
                                           {"unit_name", optional_json(row.unit_name)},
                                           {"program_list_id", row.program_list_id},
                                           {"parameter_id", row.parameter_id},
                                           {"program_index", row.program_index},
                                           {"program_name", row.program_name},
                                           {"provenance", kProvenance[static_cast<std::size_t>(row.provenance)]}});
    }
    // The two state enums are written by name through their tables, so their numeric values do not
    // reach the stored form.
    return base::JsonObject{
        {"version", identity.version},
        {"envelope", std::move(envelope)},
        {"native_session_epoch", identity.native_session_epoch},
        {"native_revision", identity.native_revision},
        {"freshness", kFreshness[static_cast<std::size_t>(identity.freshness)]},
        {"completeness", kCompleteness[static_cast<std::size_t>(identity.completeness)]},
        {"rows", std::move(rows)},
    };
}

// Checks form and types but not meaning: a version of 2 or an empty row list is read without error
// and refused later by from_persisted_verified.
base::Result<PersistedVerifiedInstrumentIdentity, base::JsonError> read_persisted_identity(base::JsonNode node) {
    const base::JsonRecord r = TRY(exact_record(node, "struct PersistedVerifiedInstrumentIdentity", kIdentityFields));
    PersistedVerifiedInstrumentIdentity out;
    out.version = TRY(r.required_as<std::uint32_t>("version"));
    out.envelope = TRY(read_envelope(TRY(r.required("envelope"))));
    out.native_session_epoch = TRY(r.required_as<std::uint64_t>("native_session_epoch"));
    out.native_revision = TRY(r.required_as<std::uint64_t>("native_revision"));
    const base::JsonNode freshness = TRY(r.required("freshness"));
    out.freshness = static_cast<PersistedObservationFreshness>(
        TRY(freshness.unit_variant("enum PersistedObservationFreshness", kFreshness)));
    const base::JsonNode completeness = TRY(r.required("completeness"));
    out.completeness = static_cast<PersistedObservationCompleteness>(
        TRY(completeness.unit_variant("enum PersistedObservationCompleteness", kCompleteness)));
    const base::JsonNode rows = TRY(r.required("rows"));
    // The first row that fails ends the read with its error; no partial list is returned.
    for (base::JsonNode row : TRY(rows.array())) {
        out.rows.push_back(TRY(read_row(row)));
    }
    return out;
}

// Writes the value out and parses it again so that both overloads share one reader and its errors.
// The nodes belong to the local document, while the result holds its own strings and numbers and
// can outlive it.
base::Result<PersistedVerifiedInstrumentIdentity, base::JsonError> read_persisted_identity(
    const base::JsonValue& value) {
    const base::JsonDocument document = TRY(base::JsonDocument::parse(base::write_json(value)));
    return read_persisted_identity(document.root());
}

// Flattens a snapshot into the plain facts verified_row tests. Selection, freshness and
// completeness are copied even without a verified identity, and revision and epoch are needed for
// the comparison between snapshots.
ProgramSnapshotEvidence ProgramSnapshotEvidence::from_snapshot(const pi::ProgramIdentitySnapshot& s) {
    ProgramSnapshotEvidence e;
    e.revision = s.revision;
    e.session_epoch = s.host_session_epoch;
    if (s.identity.kind == pi::ProgramIdentity::Kind::Verified) {
        const pi::ProgramIdentity& id = s.identity;
        e.identity = SnapshotIdentityEvidence{id.name,          id.program_list_id, id.parameter_id,
                                              id.program_index, id.unit_id,         provenance_of(id.provenance)};
        const auto units = s.answered_units_with_id(id.unit_id);
        // The count is kept alongside the first unit's data, because verified_row uses that data
        // only when the count is exactly 1.
        e.unit_matches = units.size();
        if (!units.empty()) {
            e.unit_name = units.front()->name;
            e.unit_program_list = units.front()->program_list_id;
        }
        // Holds trimmed names, so spacing alone does not make two programs distinct. Slots
        // "Piano", " Piano ", "" and "Bass" give 3 named programs and 2 distinct names.
        std::set<std::string> names;
        for (const auto& list : s.program_lists) {
            // Lists that gave no value, or that belong to another id, say nothing about this
            // program.
            if (!list.value || list.value->id != id.program_list_id) {
                continue;
            }
            for (const pi::ProgramNameSlot& slot : list.value->names) {
                if (slot.name && !base::is_blank(*slot.name)) {
                    ++e.named_programs;
                    names.emplace(base::trim(*slot.name));
                }
            }
            // Only the first list with the matching id is counted; adding a second one would
            // inflate both numbers.
            break;
        }
        e.distinct_program_names = names.size();
    }
    e.selected_unit = s.selection.unit_id;
    e.selected_parameter = s.selection.parameter_id;
    e.selected_index = s.selection.program_index;
    e.selection_valid = s.selection.validity == pi::ProgramSelectionValidity::Valid;
    e.observed_unit = s.unit_id;
    e.stable = s.freshness.kind == pi::ProgramFreshness::Kind::Stable;
    e.complete = s.completeness == pi::ProgramCompleteness::Complete;
    // Any failed slot or issue counts, whether or not it concerns the identified unit.
    e.has_faults = !s.failed_slots.empty() || !s.issues.empty();
    e.truncated = !s.truncations.empty();
    return e;
}

RackInstrumentIdentity identity_from_program_snapshots(SharedIdentityEnvelope envelope,
                                                       const std::vector<pi::ProgramIdentitySnapshot>& snapshots) {
    // Tested before the conversion so that an oversized batch costs no work.
    // identity_from_evidence repeats the test because it can be called directly.
    if (snapshots.empty() || snapshots.size() > kMaxProgramSnapshots) {
        return with_status(std::move(envelope), identity_status::Unknown{}, std::nullopt, std::nullopt);
    }
    std::vector<ProgramSnapshotEvidence> evidence;
    evidence.reserve(snapshots.size());
    for (const pi::ProgramIdentitySnapshot& s : snapshots) {
        evidence.push_back(ProgramSnapshotEvidence::from_snapshot(s));
    }
    return identity_from_evidence(std::move(envelope), evidence);
}

// The order of the checks decides the answer: a mismatch between snapshots is reported as Stale
// before missing or weak proof is reported as Unknown. Verified needs every snapshot to yield a
// row for a different unit.
RackInstrumentIdentity identity_from_evidence(SharedIdentityEnvelope envelope,
                                              const std::vector<ProgramSnapshotEvidence>& evidence) {
    if (evidence.empty() || evidence.size() > kMaxProgramSnapshots) {
        return with_status(std::move(envelope), identity_status::Unknown{}, std::nullopt, std::nullopt);
    }
    // The first snapshot is the reference for the others, and its epoch and revision are recorded
    // even when the result is Stale.
    const std::uint64_t epoch = evidence.front().session_epoch;
    const std::optional<std::uint64_t> revision = evidence.front().revision;
    // All epochs are compared before any revision, since revisions from different sessions are not
    // comparable. Epochs 4, 4, 5 give SessionChanged with epoch 4 recorded, whatever the revisions
    // are.
    for (const ProgramSnapshotEvidence& e : evidence) {
        if (e.session_epoch != epoch) {
            return with_status(std::move(envelope), identity_status::Stale{StaleReason::SessionChanged}, epoch,
                               revision);
        }
    }
    for (const ProgramSnapshotEvidence& e : evidence) {
        if (e.revision != revision) {
            return with_status(std::move(envelope), identity_status::Stale{StaleReason::RevisionChanged}, epoch,
                               revision);
        }
    }
    // Each snapshot would have to supply one row, so more snapshots than allowed rows cannot be
    // verified.
    if (evidence.size() > kMaxVerifiedRows) {
        return with_status(std::move(envelope), identity_status::Unknown{}, epoch, revision);
    }
    // The loop above lets equal absent revisions through, so this catches the case where no
    // snapshot has one.
    if (!revision) {
        return with_status(std::move(envelope), identity_status::Unknown{}, epoch, std::nullopt);
    }
    auto rows = std::make_shared<std::vector<LoadedInstrumentIdentity>>();
    std::set<std::int32_t> units;
    for (const ProgramSnapshotEvidence& e : evidence) {
        std::optional<LoadedInstrumentIdentity> row = verified_row(e);
        // One unproven snapshot, or a second one for the same unit, discards the rows gathered so
        // far; a partly verified identity is never returned.
        if (!row || !units.insert(row->unit_id).second) {
            return with_status(std::move(envelope), identity_status::Unknown{}, epoch, revision);
        }
        rows->push_back(std::move(*row));
    }
    RackInstrumentIdentity identity =
        with_status(std::move(envelope), identity_status::Verified{rows}, epoch, revision);
    // Shares the vector with the status. When invalidate_against later replaces the status, these
    // rows remain as the last proven ones.
    identity.last_verified = rows;
    return identity;
}

// Returns only the first difference, going from the plug-in itself through its state and lifecycle
// to session and revision. If both the version and the state hash changed, the answer is
// EnvelopeChanged.
std::optional<StaleReason> RackInstrumentIdentity::stale_reason_against(const PluginIdentityEnvelope& current,
                                                                        std::optional<std::uint64_t> epoch,
                                                                        std::optional<std::uint64_t> revision) const {
    // Without a recorded envelope there is nothing to compare, and only the epoch and revision can
    // make the identity stale.
    if (envelope) {
        const PluginIdentityEnvelope& seen = *envelope;
        if (seen.bundle_path != current.bundle_path || seen.class_id_words != current.class_id_words ||
            seen.vendor != current.vendor || seen.product != current.product || seen.version != current.version ||
            seen.rack_generation != current.rack_generation) {
            return StaleReason::EnvelopeChanged;
        }
        if (seen.component_state_hash != current.component_state_hash) {
            return StaleReason::ComponentStateChanged;
        }
        if (seen.lifecycle_generation != current.lifecycle_generation) {
            return StaleReason::LifecycleChanged;
        }
    }
    // An epoch that was never recorded is not compared. One that was recorded, say 7, counts as
    // changed when the current epoch is 8 and also when it is absent; the revision below works the
    // same way.
    if (native_session_epoch && epoch != native_session_epoch) {
        return StaleReason::SessionChanged;
    }
    if (native_revision && revision != native_revision) {
        return StaleReason::RevisionChanged;
    }
    return std::nullopt;
}

// Works on a copy and touches only the status, so last_verified survives. A difference overwrites
// any status, Unknown included, while a full match changes nothing: an identity that is already
// Stale does not become Verified again.
RackInstrumentIdentity RackInstrumentIdentity::invalidate_against(const PluginIdentityEnvelope& current,
                                                                  std::optional<std::uint64_t> epoch,
                                                                  std::optional<std::uint64_t> revision) const {
    RackInstrumentIdentity out = *this;
    if (std::optional<StaleReason> reason = stale_reason_against(current, epoch, revision)) {
        out.status = identity_status::Stale{*reason};
    }
    return out;
}

// Accepts only what a verified identity could have stored and returns the first error found. The
// checks on the whole record come before the envelope and the rows.
base::Result<RackInstrumentIdentity, Error> RackInstrumentIdentity::from_persisted_verified(
    PersistedVerifiedInstrumentIdentity persisted) {
    if (persisted.version != 1) {
        return base::fail(Error::UnsupportedVersion);
    }
    if (persisted.freshness == PersistedObservationFreshness::Unstable) {
        return base::fail(Error::UnstableObservation);
    }
    if (persisted.completeness == PersistedObservationCompleteness::Incomplete) {
        return base::fail(Error::IncompleteObservation);
    }
    if (persisted.rows.empty()) {
        return base::fail(Error::NoRows);
    }
    if (persisted.rows.size() > kMaxVerifiedRows) {
        return base::fail(Error::TooManyRows);
    }
    PersistedPluginIdentityEnvelope& e = persisted.envelope;
    // Runs restored values through the same checks as new ones, so a relative path or blank vendor
    // in the stored data is an error.
    PluginIdentityEnvelope envelope = TRY(PluginIdentityEnvelope::create(
        std::filesystem::path(e.bundle_path), e.class_id_words, std::move(e.vendor), std::move(e.product),
        std::move(e.version), e.rack_generation, e.lifecycle_generation, e.component_state_hash));
    auto rows = std::make_shared<std::vector<LoadedInstrumentIdentity>>();
    std::set<std::int32_t> units;
    for (PersistedLoadedInstrumentIdentity& row : persisted.rows) {
        if (row.provenance != IdentityProvenance::UnitInfo) {
            return base::fail(Error::ProvenanceNotUnitInfo);
        }
        // Keeps the rule of one row per unit that identity_from_evidence applies to new evidence.
        if (!units.insert(row.unit_id).second) {
            return base::fail(Error::DuplicateUnit);
        }
        // Both names are checked before the row is built below, because building it moves them
        // out.
        TRY(check_stored_name(row.program_name));
        if (row.unit_name) {
            TRY(check_stored_name(*row.unit_name));
        }
        rows->push_back(LoadedInstrumentIdentity{std::move(row.program_name), std::move(row.unit_name), row.unit_id,
                                                 row.program_list_id, row.parameter_id, row.program_index,
                                                 IdentityProvenance::UnitInfo});
    }
    // The stored epoch belongs to an earlier session, so the rows cannot be claimed as current.
    // They go into last_verified, while the status waits for new snapshots.
    RackInstrumentIdentity identity = with_status(std::make_shared<const PluginIdentityEnvelope>(std::move(envelope)),
                                                  identity_status::Stale{StaleReason::SessionChanged},
                                                  persisted.native_session_epoch, persisted.native_revision);
    identity.last_verified = std::move(rows);
    return identity;
}

// Only a Verified status is stored. A Stale identity gives nothing even if it still holds
// last_verified rows, and a missing epoch, revision or envelope also prevents storing.
std::optional<PersistedVerifiedInstrumentIdentity> RackInstrumentIdentity::persisted_verified_evidence() const {
    const auto* verified = std::get_if<identity_status::Verified>(&status);
    if (verified == nullptr || !native_session_epoch || !native_revision || !envelope) {
        return std::nullopt;
    }
    // The version, freshness and completeness are not assigned below and keep their member
    // defaults.
    PersistedVerifiedInstrumentIdentity out;
    out.envelope = persisted_envelope(*envelope);
    out.native_session_epoch = *native_session_epoch;
    out.native_revision = *native_revision;
    if (verified->rows) {
        for (const LoadedInstrumentIdentity& row : *verified->rows) {
            out.rows.push_back(persisted_row(row));
        }
    }
    return out;
}

// Rows follow the status in their stored order, with the unit name only where there is one: a unit
// "Lead" playing "Piano" and an unnamed one playing "Bass" give "Verified · Lead: Piano · Bass".
std::string RackInstrumentIdentity::status_text() const {
    if (const auto* verified = std::get_if<identity_status::Verified>(&status)) {
        std::string text = "Verified";
        if (verified->rows) {
            for (const LoadedInstrumentIdentity& row : *verified->rows) {
                text += " · ";
                if (row.unit_name) {
                    text += *row.unit_name + ": ";
                }
                text += row.program_name;
            }
        }
        return text;
    }
    if (std::holds_alternative<identity_status::Unknown>(status)) {
        return "Unknown";
    }
    if (std::holds_alternative<identity_status::Unavailable>(status)) {
        return "Unavailable";
    }
    // The remaining status; its reason is not part of the text.
    return "Stale";
}

}  // namespace quova_app_racks
