// The model of the rack routing editor: the draft of one shared rack being edited, the question the musician
// must answer first, the line shown above the editor, the runtime layout of every shared rack, and the
// instrument assignment that waits for a rack change to land. It never changes the document: a finished draft
// goes to the application, which answers with an outcome. Requests the editor lets go of may hold plug-in
// state, so they are handed back for release off the UI thread, never dropped here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "quova/app/racks/draft_validation.h"
#include "quova/app/racks/rack_draft.h"
#include "quova/app/wiring/wiring_op.h"
#include "quova/app/wiring/wiring_state.h"

namespace quova_app_wiring {

using quova_app_racks::RackDraftApplyRequest;
using quova_app_racks::RackEdit;
using quova_app_racks::RackEditError;

/// An instrument for one part held until a rack change has applied; no instrument means General MIDI.
struct RackPendingAssignment {
    std::size_t part_index = 0;
    std::optional<quova_app_racks::PartInstrument> instrument;
};

/// Why the application kept a submitted request without applying it; other codes are conflicting work.
enum class RackRetainReason : std::uint8_t { ValidationFailed = 1, RoutingChanged = 12 };

namespace notice {
struct Applied {};
struct Retained {
    std::uint8_t reason = 0;
};
struct SharedAssignment {
    std::size_t part_index = 0;
    RackId rack = 0;
};
struct RackGone {};
}  // namespace notice
using RackRoutingNotice = std::variant<notice::Applied, notice::Retained, notice::SharedAssignment, notice::RackGone>;

enum class SubmitKind : std::uint8_t { Dissolve, ConvertToDedicated, ConvertForAssignment };

struct SubmitConfirmation {
    RackDraftApplyRequest request;  // already reduced by the whole-rack edit
    std::optional<RackPendingAssignment> pending;
    SubmitKind kind = SubmitKind::Dissolve;
    std::size_t part_index = 0;  // ConvertForAssignment
};

namespace confirm {
struct DetachPart {
    std::size_t part_index = 0;
};
struct RemoveReturn {
    std::string label;
    quova_app_racks::DraftReturnId id;
};
struct Submit {
    std::unique_ptr<SubmitConfirmation> submit;
};
}  // namespace confirm
using RackConfirmation = std::variant<confirm::DetachPart, confirm::RemoveReturn, confirm::Submit>;

/// The runtime state of one shared rack, rebuilt every frame.
struct RackRuntimeUiSnapshot {
    std::vector<std::uint64_t> output_bus_channels;
    std::optional<std::string> status_text;
    RackId rack = 0;
    std::uint8_t state_code = 0;
};

/// What the application answers to a submitted request.
namespace outcome {
struct Applied {};
struct Retained {
    RackDraftApplyRequest request;
    std::uint8_t reason = 0;
};
/// The application refused to give the part this instrument because a shared rack plays the part.
struct SharedRackBlocks {
    std::optional<quova_app_racks::PartInstrument> instrument;
    RackId rack = 0;
    std::size_t part_index = 0;
};
}  // namespace outcome
using RackEditUiOutcome = std::variant<outcome::Applied, outcome::Retained, outcome::SharedRackBlocks>;

/// Edits without an open draft.
struct NoDraft {};
using RackUiError = std::variant<NoDraft, RackEditError>;

struct RackRoutingUi {
    std::vector<RackDraftApplyRequest> retired_drafts;
    std::optional<RackDraftApplyRequest> request;
    std::optional<RackPendingAssignment> pending_assignment;
    std::optional<RackPendingAssignment> released_assignment;
    std::optional<RackConfirmation> confirmation;
    std::optional<RackRoutingNotice> notice;
    std::map<RackId, RackRuntimeUiSnapshot> runtime_snapshots;
    bool awaiting_apply = false;

    /// Opens the editor on an existing rack; false (and the RackGone notice) when it is gone.
    bool begin_edit(const quova_app_racks::RackDocumentView& document, RackId rack, const Catalog& catalog);
    void begin_create(const quova_app_racks::RackDocumentView& document,
                      const quova_app_catalog::InstrumentInfo& entry);
    void reset_editor();
    base::Result<void, RackUiError> apply_edit(RackEdit edit);
    base::Result<void, RackUiError> request_submit_confirmation(RackEdit edit, SubmitKind kind,
                                                                std::optional<RackPendingAssignment> held);
    /// Carries out the open question; a whole-rack decision gives the request to hand to the application.
    base::Result<std::optional<RackDraftApplyRequest>, RackUiError> confirm();
    void cancel_confirmation();
    void accept_outcome(const quova_app_racks::RackDocumentView& document, RackEditUiOutcome result);
    void review_validation();
    void sync_runtime(std::vector<RackRuntimeUiSnapshot> snapshots);
    /// Every request let go of since the last call, for release off the UI thread.
    [[nodiscard]] std::vector<RackDraftApplyRequest> take_retired();

  private:
    void retire(std::optional<RackDraftApplyRequest>& held);
    [[nodiscard]] quova_app_racks::RackRuntimeLayoutEvidence runtime_of(RackId rack) const;
};

/// A bank wiring waiting for the musician's confirmation in the dialog.
struct WiringConfirmUi {
    std::optional<WiringRequest> pending;

    /// The wiring to submit, while the document is still the one it was planned against; else none, and the
    /// dialog tells the musician to pick again.
    [[nodiscard]] std::optional<WiringRequest> confirm(std::uint64_t routing_revision,
                                                       std::uint64_t projection_revision);
    void cancel() { pending.reset(); }
};

}  // namespace quova_app_wiring
