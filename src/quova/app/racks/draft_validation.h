// What is wrong with a rack draft before it is applied, with the texts the routing editor shows, and what
// applying it may refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quova/app/racks/rack_draft.h"

namespace quova_app_racks {

struct RackDraftFault {
    enum class Kind : std::uint8_t {
        EmptyMembers,
        UnsupportedEventBus,
        DuplicatePart,
        DuplicateMidiChannel,
        DuplicateOutputBus,
        RuntimeOutputBusMissing,
        RuntimeOutputBusSilent,
        EmptyPluginPath,
        InvalidClassId,
        CompatibilityRouteMustBeDedicated,
        InvalidReturnGain,
        InvalidReturnPan,
        ReturnCapacityExceeded,
        ParkRequiresBank,  // found by the shell when it applies a Park draft of a dedicated rack
        SharedOutputWithoutMainReturn,
    };
    Kind kind = Kind::EmptyMembers;
    std::uint64_t value = 0;     // the event bus, part index, channel or output bus; the count of returns
    std::uint64_t capacity = 0;  // ReturnCapacityExceeded
    DraftReturnId return_id;     // InvalidReturnGain, InvalidReturnPan

    friend bool operator==(const RackDraftFault&, const RackDraftFault&) = default;
};

/// A fault's text as the pattern the translation table knows, each "{}" taking the next argument.
struct RackFaultText {
    std::string_view pattern;
    std::vector<std::string> arguments;
    /// The English text.
    [[nodiscard]] std::string filled() const;
};
/// The routing editor's text for a fault: parts, channels and buses counted from 1.
[[nodiscard]] RackFaultText rack_fault_text(const RackDraftFault& fault);
/// The English text of a fault.
[[nodiscard]] std::string rack_fault_message(const RackDraftFault& fault);

/// Advisory texts the routing editor derives from the catalog about the plug-in's output layout.
struct RackCatalogEvidence {
    std::vector<std::string> advisories;
};
/// The channel count of each output bus as a running worker confirmed it; absent while the rack has not run.
struct RackRuntimeLayoutEvidence {
    std::optional<std::vector<std::size_t>> bus_channels;
};

struct RackDraftValidation {
    std::vector<RackDraftFault> faults;  // the draft may be applied only when empty
    std::vector<std::string> advisories;
};

/// A draft with the evidence it was checked against, held while the workers it touches are released.
struct RackDraftApplyRequest {
    RackDraft draft;
    RackCatalogEvidence catalog;
    RackRuntimeLayoutEvidence runtime;
};

/// Every fault of the draft, in the order found.
[[nodiscard]] RackDraftValidation validate_draft(const RackDraft& draft, const RackRuntimeLayoutEvidence& runtime,
                                                 const RackCatalogEvidence& catalog);

enum class RackApplyError : std::uint8_t {
    Stale,             // the routing changed under the draft; it is handed back whole
    TargetMissing,     // the rack or parked bank the draft edits is gone
    DraftFaults,       // the draft's own faults, or a Park of a rack that is no bank
    InvalidWiring,     // the resulting racks fail rack validation
    RackIdsExhausted,  // no rack identifier left
    ReturnIdsExhausted,
};
/// The text shown for a refused apply; for DraftFaults it names the first fault when there is one.
[[nodiscard]] std::string rack_apply_error_message(RackApplyError error, const std::vector<RackDraftFault>& faults);

}  // namespace quova_app_racks
