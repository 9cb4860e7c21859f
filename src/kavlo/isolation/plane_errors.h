// The errors of assembling and driving a session's data plane: composition failures while the regions are
// offered, attached and sealed, binding failures of one live region, and access failures of the slot protocol.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "kavlo/isolation/layout.h"
#include "kavlo/isolation/records.h"

namespace kavlo_isolation::plane {

struct SlotError {
    enum class Kind : std::uint8_t {
        UnpublishedSequence,
        SlotOutOfBounds,          // slot, count
        WrongSlot,                // sequence, expected, actual
        UnexpectedFirstSequence,  // expected, actual
        NonMonotonicSequence,     // current, next
        SequenceWrap,
        UnexpectedPreviousSequence,      // expected, actual
        MissingAcknowledgement,          // sequence
        WrongAcknowledgementTarget,      // expected, actual
        StaleAcknowledgementGeneration,  // expected, actual
        ReuseBeforeAcknowledged,         // published, acknowledged
        FutureAcknowledgement,           // published, acknowledged
        WrongObservationRole,            // expected, actual
        StaleGeneration,                 // expected, actual
        StaleSequence,                   // expected, actual
        PayloadTooLarge,                 // length, capacity
    };
    Kind kind = Kind::UnpublishedSequence;
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::uint64_t third = 0;
    friend bool operator==(const SlotError&, const SlotError&) = default;
};

struct AcknowledgementError {
    enum class Kind : std::uint8_t {
        RoleCannotAcknowledge,  // role
        InvalidTarget,          // owner, target
        StaleGeneration,        // expected, actual
        UnpublishedSequence,
        NonMonotonic,  // current, next
    };
    Kind kind = Kind::UnpublishedSequence;
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    friend bool operator==(const AcknowledgementError&, const AcknowledgementError&) = default;
};

struct PlaneAccessError {
    enum class Kind : std::uint8_t {
        Slot,                 // slot
        Acknowledgement,      // acknowledgement
        DestinationTooSmall,  // required, provided
        NotAControlRegion,    // role
        OutOfBounds,          // offset, len
        TornSnapshot,         // expected, actual
    };
    Kind kind = Kind::Slot;
    SlotError slot;
    AcknowledgementError acknowledgement;
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    friend bool operator==(const PlaneAccessError&, const PlaneAccessError&) = default;

    /// The variant number plus 1: the detail of the fault a failed access latches.
    [[nodiscard]] std::uint64_t fault_detail() const { return static_cast<std::uint64_t>(kind) + 1; }
};

struct PlaneBindError {
    enum class Kind : std::uint8_t {
        SizeMismatch,  // expected, actual
        Misaligned,
        StaleGeneration,  // expected, actual
        Layout,
        Injected,
    };
    Kind kind = Kind::Layout;
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    friend bool operator==(const PlaneBindError&, const PlaneBindError&) = default;
};

struct ComposeError {
    enum class Kind : std::uint8_t {
        Layout,              // layout
        GeometryMismatch,    // role, field
        Record,              // record
        OfferMismatch,       // role, record
        UnexpectedRecord,    // kind
        ReadyBeforeOffers,   // role
        DuplicatePeerReady,  // role
        OffersIncomplete,    // missing mask
        DuplicateAttach,     // role
        WrongDirection,      // role
        GuardMissing,        // role
        Bind,                // role, bind
        Access,              // role, access
        BarrierIncomplete,   // local missing, peer missing
        PeerFault,           // fault
        Faulted,
    };
    Kind kind = Kind::Faulted;
    std::uint32_t role = 0;
    const char* field = "";
    std::uint64_t first = 0;   // the record kind, a missing mask, or the local missing mask
    std::uint64_t second = 0;  // the peer missing mask
    layout::LayoutError layout;
    records::RecordError record;
    PlaneBindError bind;
    PlaneAccessError access;
    records::FaultBody fault;
    friend bool operator==(const ComposeError& a, const ComposeError& b);

    /// The fault that tells the peer why assembly was abandoned.
    [[nodiscard]] records::FaultBody abort_fault() const;
};

[[nodiscard]] std::string debug_text_of(const SlotError& error);
[[nodiscard]] std::string debug_text_of(const AcknowledgementError& error);
[[nodiscard]] std::string debug_text_of(const PlaneAccessError& error);
[[nodiscard]] std::string debug_text_of(const PlaneBindError& error);
[[nodiscard]] std::string debug_text_of(const ComposeError& error);

}  // namespace kavlo_isolation::plane
