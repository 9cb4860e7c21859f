// The slot protocol: one producer publishes sequence-numbered payloads into the slots of a region it writes; the
// consumer copies them out and reports each finished sequence in an acknowledgement word of a region it writes
// itself. A slot is reused only after the consumer acknowledged exactly the sequence it last carried, so a region's
// credit is its slot count.
//
// Every operation is a fixed number of loads, stores and comparisons on shared memory: no allocation, lock or
// system call. Sequence s lives in slot (s - 1) mod slot_count; sequence 0 means nothing was published.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "tunla/core/layout.h"

namespace tunla_core {

struct SlotProtocolError {
    enum class Kind : uint8_t {
        ZeroGeneration,
        UnpublishedSequence,
        StaleGeneration,  // first: expected, second: actual
        SequenceWrap,
        WrongSlot,                   // first: the sequence's slot, second: the bound slot
        UnexpectedFirstSequence,     // first: expected, second: actual
        UnexpectedPreviousSequence,  // first: expected, second: actual
        MissingAcknowledgement,      // first: published
        WrongAcknowledgementTarget,
        WrongAcknowledgementOwner,
        WrongAcknowledgementSlot,
        WrongAcknowledgementIndex,
        StaleAcknowledgementGeneration,
        ReuseBeforeAcknowledged,  // first: published, second: acknowledged
        FutureAcknowledgement,    // first: published, second: acknowledged
        StaleSequence,            // first: expected, second: actual
        PayloadTooLarge,          // first: length, second: capacity
        LengthChanged,            // first: expected, second: actual
        WrongObservationRole,
    };
    Kind kind = Kind::ZeroGeneration;
    uint64_t first = 0;
    uint64_t second = 0;

    bool operator==(const SlotProtocolError&) const = default;
    [[nodiscard]] std::string message() const;
};

struct AcknowledgementWriteError {
    enum class Kind : uint8_t {
        WrongTargetRole,
        StaleGeneration,
        WrongTargetSlot,
        UnpublishedSequence,
        NonMonotonic,  // first: current, second: next
    };
    Kind kind = Kind::WrongTargetRole;
    uint64_t first = 0;
    uint64_t second = 0;

    bool operator==(const AcknowledgementWriteError&) const = default;
    [[nodiscard]] std::string message() const;
};

/// A published payload as the consumer saw it.
struct SlotObservation {
    uint64_t generation = 0;
    uint64_t sequence = 0;
    RoleId role;
    uint32_t slot = 0;
    uint32_t length = 0;
    bool operator==(const SlotObservation&) const = default;
};

/// The consumer's progress on one slot as the producer saw it.
struct AcknowledgementObservation {
    uint64_t generation = 0;
    uint64_t acknowledged = 0;
    RoleId owner;
    RoleId target;
    uint32_t target_slot = 0;
    uint32_t index = 0;
    bool operator==(const AcknowledgementObservation&) const = default;
};

/// Leave to store one payload's length and publish its sequence.
class PublishReservation {
  public:
    /// Stores the length, then the sequence with release ordering; the payload bytes must already be in place.
    [[nodiscard]] base::Result<void, SlotProtocolError> publish(uint32_t length) const;
    [[nodiscard]] uint64_t sequence() const { return sequence_; }

  private:
    friend class WriterSlot;
    PublishReservation(uint8_t* header, uint64_t sequence, uint32_t capacity)
        : header_(header), sequence_(sequence), capacity_(capacity) {}
    uint8_t* header_;
    uint64_t sequence_;
    uint32_t capacity_;
};

/// The producer's end of one slot, bound to the acknowledgement word that guards its reuse.
class WriterSlot {
  public:
    /// `header` is the slot's 64-byte-aligned header in a mapping this process writes.
    [[nodiscard]] static base::Result<WriterSlot, SlotProtocolError> bind(uint8_t* header,
                                                                          const WriterSlotBinding& binding);

    [[nodiscard]] base::Result<PublishReservation, SlotProtocolError> prepare_publish(
        uint64_t sequence, const std::optional<AcknowledgementObservation>& acknowledgement) const;

  private:
    WriterSlot(uint8_t* header, const WriterSlotBinding& binding) : header_(header), binding_(binding) {}
    uint8_t* header_;
    WriterSlotBinding binding_;
};

/// The consumer's end of one slot.
class ReaderSlot {
  public:
    [[nodiscard]] static base::Result<ReaderSlot, SlotProtocolError> bind(const uint8_t* header,
                                                                          const ReaderSlotBinding& binding);

    /// Whether sequence `sequence` is published; `StaleSequence` while it is not yet.
    [[nodiscard]] base::Result<SlotObservation, SlotProtocolError> observe(uint64_t sequence) const;
    /// After the payload was copied: whether the slot still carries what was observed. A failure means the copy
    /// may be torn and must be dropped.
    [[nodiscard]] base::Result<void, SlotProtocolError> recheck(const SlotObservation& observation) const;

  private:
    ReaderSlot(const uint8_t* header, const ReaderSlotBinding& binding) : header_(header), binding_(binding) {}
    const uint8_t* header_;
    ReaderSlotBinding binding_;
};

/// The consumer's acknowledgement word for one slot of the peer's region.
class AcknowledgementWriter {
  public:
    AcknowledgementWriter(uint8_t* word, const AcknowledgementBinding& binding) : word_(word), binding_(binding) {}
    /// Records that the consumer has finished with the observed sequence; the word only grows.
    [[nodiscard]] base::Result<void, AcknowledgementWriteError> acknowledge(const SlotObservation& observation) const;

  private:
    uint8_t* word_;
    AcknowledgementBinding binding_;
};

/// The producer's view of the consumer's acknowledgement word.
class AcknowledgementReader {
  public:
    AcknowledgementReader(const uint8_t* word, const AcknowledgementBinding& binding)
        : word_(word), binding_(binding) {}
    [[nodiscard]] AcknowledgementObservation observe() const;

  private:
    const uint8_t* word_;
    AcknowledgementBinding binding_;
};

}  // namespace tunla_core
