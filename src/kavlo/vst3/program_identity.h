// Which program (sound) a hosted instrument is playing, and how far that can be trusted. A plug-in states it
// only indirectly, through its units, program lists and names and the program-change parameter of a unit, and
// gets these wrong in many ways. The observation walks everything the plug-in reports, keeps every answer and
// every failure as evidence, derives the selected program of one unit with its name, and says how complete the
// evidence is. A reader on the other side of a worker derives the same conclusions from the evidence, so every
// order and rule here is part of the contract.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kavlo/vst3/sys/controller.h"

namespace kavlo::program_identity {

/// The most parameters, units, program lists and programs per list examined, and program names read in all.
inline constexpr std::int32_t kWalkLimit = 4096;
inline constexpr std::int32_t kNameLimit = 16384;

enum class ProgramResultClass : std::uint8_t { Ok, False, Error };
enum class ProgramSlotKind : std::uint8_t {
    Unit = 0,
    ProgramList = 1,
    Parameter = 2,
    ProgramName = 3,
    ValueToText = 4
};
enum class ProgramWalkKind : std::uint8_t { Units = 0, ProgramLists = 1, Parameters = 2 };

[[nodiscard]] ProgramResultClass class_of(std::int32_t result);

/// The answer to one walk call. `value` is present exactly when the call returned kResultOk; `written` is
/// whether the plug-in changed any byte of the record it was handed, whatever it returned.
template <class T>
struct ProgramMetadataSlot {
    std::optional<T> value;
    std::int32_t result = 0;
    ProgramResultClass result_class = ProgramResultClass::Ok;
    std::uint32_t index = 0;
    bool written = false;
    friend bool operator==(const ProgramMetadataSlot&, const ProgramMetadataSlot&) = default;
};

struct ProgramUnitMetadata {
    std::string name;
    std::int32_t id = 0;
    std::int32_t parent_id = 0;
    std::int32_t program_list_id = -1;  // -1: no list
    friend bool operator==(const ProgramUnitMetadata&, const ProgramUnitMetadata&) = default;
};

struct ProgramNameSlot {
    std::optional<std::string> name;  // present exactly when the call returned kResultOk
    std::int32_t result = 0;
    ProgramResultClass result_class = ProgramResultClass::Ok;
    std::int32_t program_list_id = 0;
    std::uint32_t program_index = 0;
    bool written = false;
    friend bool operator==(const ProgramNameSlot&, const ProgramNameSlot&) = default;
};

struct ProgramListMetadata {
    std::string name;
    std::vector<ProgramNameSlot> names;
    std::int32_t id = 0;
    std::int32_t program_count = 0;  // as reported
    friend bool operator==(const ProgramListMetadata&, const ProgramListMetadata&) = default;
};

struct ProgramParameterMetadata {
    std::uint32_t id = 0;
    std::int32_t unit_id = 0;
    std::int32_t step_count = 0;
    std::int32_t flags = 0;
    double normalized_value = 0.0;
    bool is_program_change = false;
    friend bool operator==(const ProgramParameterMetadata&, const ProgramParameterMetadata&) = default;
};

struct ProgramFailedSlot {
    std::optional<std::int32_t> owner_id;  // the list for ProgramName, the unit for ValueToText
    std::int32_t result = 0;
    ProgramResultClass result_class = ProgramResultClass::Error;
    std::uint32_t index = 0;  // the walk index; the program index for ProgramName and ValueToText
    bool written = false;
    ProgramSlotKind kind = ProgramSlotKind::Unit;
    friend bool operator==(const ProgramFailedSlot&, const ProgramFailedSlot&) = default;
};

struct ProgramObservationTruncation {
    enum class Kind : std::uint8_t { Walk, ProgramList, ProgramNames };
    Kind kind = Kind::Walk;
    ProgramWalkKind walk = ProgramWalkKind::Parameters;  // Walk
    std::int32_t program_list_id = 0;                    // ProgramList
    std::int32_t reported = 0;                           // Walk, ProgramList
    std::int32_t kept = 0;
    std::int32_t limit = 0;
    std::uint64_t requested = 0;  // ProgramNames
    friend bool operator==(const ProgramObservationTruncation&, const ProgramObservationTruncation&) = default;
};

enum class ProgramSelectionValidity : std::uint8_t {
    Valid = 0,
    NoProgramChangeParameter = 1,
    MultipleProgramChangeParameters = 2,
    NegativeStepCount = 3,
    NonFiniteValue = 4,
    ValueBelowZero = 5,
    ValueAboveOne = 6,
    Incomplete = 7,
};

struct ProgramIdentityIssue {
    enum class Kind : std::uint8_t {
        UnitInfoUnavailable,
        NegativeCount,
        FailedSlot,
        DuplicateUnitId,
        DuplicateProgramListId,
        DuplicateProgramChangeParameters,
        UnitMissing,
        ProgramListMissing,
        NoProgramChangeParameter,
        ProgramCountMismatch,
        SelectionInvalid,
        BlankProgramName,
    };
    Kind kind = Kind::UnitInfoUnavailable;
    ProgramWalkKind walk = ProgramWalkKind::Parameters;  // NegativeCount
    std::int32_t count = 0;                              // NegativeCount
    std::optional<std::int32_t> program_list_id;         // NegativeCount (of a list), ProgramListMissing,
                                                         // ProgramCountMismatch, BlankProgramName
    ProgramFailedSlot failed;                            // FailedSlot
    std::int32_t id = 0;                                 // DuplicateUnitId, DuplicateProgramListId
    std::vector<std::uint32_t> indices;                  // duplicates: walk indices
    std::int32_t unit_id = 0;                   // DuplicateProgramChangeParameters, UnitMissing, ProgramListMissing,
                                                // NoProgramChangeParameter, ProgramCountMismatch, SelectionInvalid
    std::vector<std::uint32_t> parameter_ids;   // DuplicateProgramChangeParameters
    std::optional<std::uint32_t> parameter_id;  // ProgramCountMismatch, SelectionInvalid (when one)
    std::int32_t program_count = 0;             // ProgramCountMismatch
    std::int32_t step_count = 0;                // ProgramCountMismatch
    ProgramSelectionValidity validity = ProgramSelectionValidity::Valid;  // SelectionInvalid
    std::int32_t program_index = 0;                                       // BlankProgramName
    friend bool operator==(const ProgramIdentityIssue&, const ProgramIdentityIssue&) = default;
};

struct ProgramSelection {
    std::optional<double> normalized_value;     // present exactly when the unit has one program-change parameter
    std::optional<std::uint32_t> parameter_id;  // likewise
    std::optional<std::int32_t> step_count;     // likewise
    std::optional<std::int32_t> program_index;  // present exactly when Valid
    std::int32_t unit_id = 0;
    ProgramSelectionValidity validity = ProgramSelectionValidity::Incomplete;
    friend bool operator==(const ProgramSelection&, const ProgramSelection&) = default;
};

enum class ProgramNameProvenance : std::uint8_t {
    ProgramList = 0,  // the list's program name
    ValueText = 1,    // the parameter's value text
    Fallback = 2,     // "Program {}" with the index
    Reserved = 3,     // never produced here; a reader accepts it
};

struct ProgramIdentity {
    enum class Kind : std::uint8_t { Verified, Reported, Unknown, Unstable };
    Kind kind = Kind::Unknown;
    std::int32_t unit_id = 0;
    std::optional<std::int32_t> program_list_id;
    std::optional<std::uint32_t> parameter_id;
    std::optional<std::int32_t> program_index;
    std::optional<std::string> name;
    ProgramNameProvenance provenance = ProgramNameProvenance::Fallback;

    friend bool operator==(const ProgramIdentity& a, const ProgramIdentity& b);
};

struct ProgramValueToTextObservation {
    std::optional<std::string> text;  // present when the call returned kResultOk, blank or not
    std::int32_t result = 0;
    ProgramResultClass result_class = ProgramResultClass::Ok;
    std::uint32_t parameter_id = 0;
    std::int32_t program_index = 0;
    bool written = false;
    friend bool operator==(const ProgramValueToTextObservation&, const ProgramValueToTextObservation&) = default;
};

struct ProgramWalkCount {
    std::int32_t reported = 0;
    std::uint32_t kept = 0;
    std::uint32_t succeeded = 0;
    friend bool operator==(const ProgramWalkCount&, const ProgramWalkCount&) = default;
};

struct ProgramFreshness {
    enum class Kind : std::uint8_t { Stable, Changed, Untracked };
    Kind kind = Kind::Stable;
    std::uint64_t before = 0;  // Changed
    std::uint64_t after = 0;   // Changed
    friend bool operator==(const ProgramFreshness&, const ProgramFreshness&) = default;
};

enum class ProgramCompleteness : std::uint8_t { Complete, Incomplete };

struct ProgramIdentitySnapshot {
    std::optional<std::uint64_t> revision;  // present exactly when Stable
    ProgramFreshness freshness;
    std::uint64_t host_session_epoch = 0;
    std::int32_t unit_id = 0;
    ProgramSelection selection;
    ProgramIdentity identity;
    std::optional<ProgramValueToTextObservation> value_to_text;
    std::vector<ProgramMetadataSlot<ProgramUnitMetadata>> units;
    std::vector<ProgramMetadataSlot<ProgramListMetadata>> program_lists;
    std::vector<ProgramMetadataSlot<ProgramParameterMetadata>> parameters;
    std::optional<ProgramWalkCount> unit_walk;  // absent without unit information
    std::optional<ProgramWalkCount> program_list_walk;
    ProgramWalkCount parameter_walk;
    std::vector<ProgramFailedSlot> failed_slots;
    std::vector<ProgramIdentityIssue> issues;
    std::vector<ProgramObservationTruncation> truncations;
    ProgramCompleteness completeness = ProgramCompleteness::Complete;

    /// The answered units whose id is `id`, in slot order; none for no id.
    [[nodiscard]] std::vector<const ProgramUnitMetadata*> answered_units_with_id(std::optional<std::int32_t> id) const;
};

/// Observes one unit. Never fails; the freshness is Stable and the revision the one given.
[[nodiscard]] ProgramIdentitySnapshot observe_program_identity(sys::vst::IEditController* controller,
                                                               std::int32_t unit_id, std::uint64_t session_epoch,
                                                               std::uint64_t revision);

}  // namespace kavlo::program_identity
