/*
 * Compares the data plane's error values, turns a composition error into the fault sent to the
 * peer, and renders errors as debug text. An error is a kind plus general payload members whose
 * meaning depends on that kind, so the switches here must pair a kind with the members its
 * producer filled. Text is built from the inside out: a composition error embeds the text of its
 * bind or access error, and an access error that of its slot or acknowledgement error. The
 * functions read only their argument and share no changing state, so they can be called in any
 * order.
 */
#include "kavlo/isolation/plane_errors.h"

#include <cstring>

#include "base/debug_text.h"

namespace kavlo_isolation::plane {

namespace {

// Takes 64 bits because PlaneAccessError keeps a role in its general `first` member, while
// ComposeError has a 32-bit one. Only the low 32 bits reach the role name.
std::string role_text(std::uint64_t role) {
    return layout::debug_text_of(layout::RegionRole{static_cast<std::uint32_t>(role)});
}

}  // namespace

// Written by hand because `field` is a C string: a defaulted comparison would compare addresses,
// so equal texts stored in two places would differ. `field` must not be null, which its default ""
// ensures. Members that the kind does not use are compared too, so producers should leave them at
// their defaults.
bool operator==(const ComposeError& a, const ComposeError& b) {
    return a.kind == b.kind && a.role == b.role && std::strcmp(a.field, b.field) == 0 && a.first == b.first &&
           a.second == b.second && a.layout == b.layout && a.record == b.record && a.bind == b.bind &&
           a.access == b.access && a.fault == b.fault;
}

records::FaultBody ComposeError::abort_fault() const {
    using K = Kind;
    switch (kind) {
        case K::Layout:
            // The third value tells the kinds apart. Layout is enumerator 0 but sends 1, which is
            // GeometryMismatch's own number, so that kind sends 16 instead, the first number after
            // Faulted's 15.
            return {records::fault_code::kFailed, records::fault_operation::kAssembly, 1, 0};
        case K::GeometryMismatch:
            return {records::fault_code::kFailed, records::fault_operation::kAssembly, 16, 0};
        case K::Record:
            return {records::fault_code::kMalformedRecord, records::fault_operation::kAssembly, 2, 0};
        case K::Bind:
            return {records::fault_code::kFailed, records::fault_operation::kAssembly, 11, 0};
        case K::Access:
            return {records::fault_code::kFailed, records::fault_operation::kAssembly, 12, 0};
        case K::BarrierIncomplete:
            return {records::fault_code::kFailed, records::fault_operation::kAssembly, 13, 0};
        case K::PeerFault:
            // The peer's own fault is passed on unchanged, so number 14, this kind's enumerator,
            // is not produced here.
            return fault;
        case K::Faulted:
            return {records::fault_code::kFailed, records::fault_operation::kAssembly, 15, 0};
        // These numbers come from the enumerator order, from 3 for OfferMismatch to 10 for
        // GuardMissing. Inserting or moving a kind changes what the peer receives, and a new kind
        // without a case lands here silently.
        default:  // OfferMismatch to GuardMissing: the variant number
            return {records::fault_code::kFailed, records::fault_operation::kAssembly, static_cast<std::uint64_t>(kind),
                    0};
    }
}

std::string debug_text_of(const SlotError& e) {
    // Indexed by the enumerator's value, so the names must keep the order and number of
    // SlotError::Kind. A missing entry would shift the later names and let the last kind read past
    // the end.
    static constexpr const char* kNames[] = {
        "UnpublishedSequence",
        "SlotOutOfBounds",
        "WrongSlot",
        "UnexpectedFirstSequence",
        "NonMonotonicSequence",
        "SequenceWrap",
        "UnexpectedPreviousSequence",
        "MissingAcknowledgement",
        "WrongAcknowledgementTarget",
        "StaleAcknowledgementGeneration",
        "ReuseBeforeAcknowledged",
        "FutureAcknowledgement",
        "WrongObservationRole",
        "StaleGeneration",
        "StaleSequence",
        "PayloadTooLarge",
    };
    using K = SlotError::Kind;
    // Requires `kind` to be a declared enumerator, 0 to 15, since the index is used as it is.
    const char* name = kNames[static_cast<std::size_t>(e.kind)];
    base::DebugRecord r(name);
    switch (e.kind) {
        case K::UnpublishedSequence:
        case K::SequenceWrap:
            return name;
        case K::SlotOutOfBounds:
            return r.field("slot", e.first).field("count", e.second).finish();
        case K::WrongSlot:
            // The one kind that uses `third`.
            return r.field("sequence", e.first).field("expected", e.second).field("actual", e.third).finish();
        case K::NonMonotonicSequence:
            return r.field("current", e.first).field("next", e.second).finish();
        case K::MissingAcknowledgement:
            return r.field("sequence", e.first).finish();
        case K::ReuseBeforeAcknowledged:
        case K::FutureAcknowledgement:
            return r.field("published", e.first).field("acknowledged", e.second).finish();
        case K::PayloadTooLarge:
            return r.field("length", e.first).field("capacity", e.second).finish();
        // Seven kinds share the expected and actual pair. A new kind with another payload needs
        // its own case, or its values are printed under these labels.
        default:
            return r.field("expected", e.first).field("actual", e.second).finish();
    }
}

std::string debug_text_of(const AcknowledgementError& e) {
    using K = AcknowledgementError::Kind;
    switch (e.kind) {
        case K::RoleCannotAcknowledge:
            // The role is printed as the stored number here, not passed through role_text.
            return base::debug_tuple("RoleCannotAcknowledge", e.first);
        case K::InvalidTarget:
            return base::DebugRecord("InvalidTarget").field("owner", e.first).field("target", e.second).finish();
        case K::StaleGeneration:
            return base::DebugRecord("StaleGeneration").field("expected", e.first).field("actual", e.second).finish();
        case K::UnpublishedSequence:
            return "UnpublishedSequence";
        case K::NonMonotonic:
            return base::DebugRecord("NonMonotonic").field("current", e.first).field("next", e.second).finish();
    }
    // Reached only when `kind` holds no declared enumerator. Leaving out a default case lets
    // compilers warn when a new kind is not handled.
    return "UnpublishedSequence";
}

std::string debug_text_of(const PlaneAccessError& e) {
    using K = PlaneAccessError::Kind;
    switch (e.kind) {
        case K::Slot:
            return "Slot(" + debug_text_of(e.slot) + ")";
        case K::Acknowledgement:
            return "Acknowledgement(" + debug_text_of(e.acknowledgement) + ")";
        case K::DestinationTooSmall:
            return base::DebugRecord("DestinationTooSmall")
                .field("required", e.first)
                .field("provided", e.second)
                .finish();
        case K::NotAControlRegion:
            return "NotAControlRegion(" + role_text(e.first) + ")";
        case K::OutOfBounds:
            return base::DebugRecord("OutOfBounds").field("offset", e.first).field("len", e.second).finish();
        case K::TornSnapshot:
            return base::DebugRecord("TornSnapshot").field("expected", e.first).field("actual", e.second).finish();
    }
    // An undeclared kind gives the bare name, without the nested slot text that the Slot case
    // adds.
    return "Slot";
}

std::string debug_text_of(const PlaneBindError& e) {
    using K = PlaneBindError::Kind;
    switch (e.kind) {
        case K::SizeMismatch:
            return base::DebugRecord("SizeMismatch").field("expected", e.first).field("actual", e.second).finish();
        case K::Misaligned:
            return "Misaligned";
        case K::StaleGeneration:
            return base::DebugRecord("StaleGeneration").field("expected", e.first).field("actual", e.second).finish();
        case K::Layout:
            // This kind has no payload in a bind error, unlike Layout in a ComposeError, which
            // carries a nested layout error.
            return "Layout";
        case K::Injected:
            return "Injected";
    }
    return "Layout";
}

std::string debug_text_of(const ComposeError& e) {
    using K = ComposeError::Kind;
    // For kinds whose only payload is the role.
    auto with_role = [&](const char* name) {
        return base::DebugRecord(name).field_text("role", role_text(e.role)).finish();
    };
    switch (e.kind) {
        case K::Layout:
            return "Layout(" + layout::debug_text_of(e.layout) + ")";
        case K::GeometryMismatch:
            return base::DebugRecord("GeometryMismatch")
                .field_text("role", role_text(e.role))
                .field("field", std::string_view(e.field))
                .finish();
        case K::Record:
            return "Record(" + records::debug_text_of(e.record) + ")";
        case K::OfferMismatch:
            return base::DebugRecord("OfferMismatch")
                .field_text("role", role_text(e.role))
                .field_text("error", records::debug_text_of(e.record))
                .finish();
        case K::UnexpectedRecord:
            // `first` changes meaning with the kind: a record kind here, the missing mask for
            // OffersIncomplete, and the local missing mask for BarrierIncomplete.
            return base::DebugRecord("UnexpectedRecord").field("kind", e.first).finish();
        case K::ReadyBeforeOffers:
            return with_role("ReadyBeforeOffers");
        case K::DuplicatePeerReady:
            return with_role("DuplicatePeerReady");
        case K::OffersIncomplete:
            return base::DebugRecord("OffersIncomplete").field("missing_mask", e.first).finish();
        case K::DuplicateAttach:
            return with_role("DuplicateAttach");
        case K::WrongDirection:
            return with_role("WrongDirection");
        case K::GuardMissing:
            return with_role("GuardMissing");
        case K::Bind:
            return base::DebugRecord("Bind")
                .field_text("role", role_text(e.role))
                .field_text("error", debug_text_of(e.bind))
                .finish();
        case K::Access:
            return base::DebugRecord("Access")
                .field_text("role", role_text(e.role))
                .field_text("error", debug_text_of(e.access))
                .finish();
        case K::BarrierIncomplete:
            return base::DebugRecord("BarrierIncomplete")
                .field("local_missing", e.first)
                .field("peer_missing", e.second)
                .finish();
        case K::PeerFault:
            return "PeerFault(" + records::debug_text_of(e.fault) + ")";
        case K::Faulted:
            return "Faulted";
    }
    return "Faulted";
}

}  // namespace kavlo_isolation::plane
