// What applying a rack draft touches: whether running plug-in workers must stop first, which racks and
// dedicated parts those are, and the return list the rack gets.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "quova/app/racks/rack_draft.h"

namespace quova_app_racks {

/// True when applying the draft changes anything a running worker depends on: the plug-in, its state, a member
/// route or part, a return's identity or bus, the shared-output flag or the rack's existence.
[[nodiscard]] bool draft_requires_lifecycle_fence(const RackDraft& draft, std::span<const InstrumentRack> racks);

struct AffectedOwners {
    std::vector<RackId> racks;       // shared racks whose workers the draft touches
    std::vector<std::size_t> parts;  // parts whose dedicated instruments it touches
    friend bool operator==(const AffectedOwners&, const AffectedOwners&) = default;
};
/// Sorted and without repeats; empty when no fence is needed.
[[nodiscard]] AffectedOwners affected_owners(const RackDraft& draft, const RackDocumentView& document);

/// The number of returns the draft adds, each of which needs a new return id when the draft is applied.
[[nodiscard]] std::size_t pending_return_count(const RackDraft& draft);
/// The rack's returns after the apply: pending returns take the reserved ids in order; mixer settings the
/// draft did not set keep the values the rack has now, so changes made while the draft was open survive.
[[nodiscard]] std::vector<RackReturnRoute> resolve_draft_returns(const RackDraft& draft, const InstrumentRack* current,
                                                                 std::span<const RackReturnId> reserved);

}  // namespace quova_app_racks
