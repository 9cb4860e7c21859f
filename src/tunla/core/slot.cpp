#include "tunla/core/slot.h"

#include <atomic>

namespace tunla_core {

namespace {

// Slot header fields, from the slot's start.
constexpr size_t kTagAt = 0;
constexpr size_t kLengthAt = 8;
constexpr size_t kSequenceAt = 16;

// The fields are shared with the other process, so even the "plain" accesses go through atomic references: relaxed
// where the protocol needs no ordering, so that the compiler never assumes the memory is ours alone.
// Lock-free atomics never wait on a lock, and address-free ones work across the two processes' mappings.
static_assert(std::atomic_ref<uint64_t>::is_always_lock_free && std::atomic_ref<uint32_t>::is_always_lock_free);

template <class T>
std::atomic_ref<T> field(const uint8_t* header, size_t offset) {
    return std::atomic_ref<T>(*reinterpret_cast<T*>(const_cast<uint8_t*>(header) + offset));
}

SlotProtocolError slot_error(SlotProtocolError::Kind kind, uint64_t first = 0, uint64_t second = 0) {
    return SlotProtocolError{kind, first, second};
}

base::Result<void, SlotProtocolError> check_tag(const uint8_t* header, uint64_t generation) {
    if (generation == 0) {
        return base::fail(slot_error(SlotProtocolError::Kind::ZeroGeneration));
    }
    uint64_t tag = field<uint64_t>(header, kTagAt).load(std::memory_order_relaxed);
    if (tag != generation) {
        return base::fail(slot_error(SlotProtocolError::Kind::StaleGeneration, generation, tag));
    }
    return {};
}

/// A full fence, so that the payload reads before it are done, then an acquire load of `value`. The thread
/// sanitizer does not model fences; in its builds a sequentially consistent load stands in, which orders the same
/// accesses in its model.
uint64_t load_after_full_fence(std::atomic_ref<uint64_t> value) {
#if defined(__SANITIZE_THREAD__)
    return value.load(std::memory_order_seq_cst);
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return value.load(std::memory_order_acquire);
#endif
}

/// The slot index that carries sequence `sequence` (not 0).
uint32_t slot_of(uint64_t sequence, uint32_t slot_count) {
    return static_cast<uint32_t>((sequence - 1) % slot_count);
}

}  // namespace

std::string SlotProtocolError::message() const {
    using K = Kind;
    const std::string a = std::to_string(first);
    const std::string b = std::to_string(second);
    switch (kind) {
        case K::ZeroGeneration:
            return "A slot is bound with generation zero.";
        case K::UnpublishedSequence:
            return "Sequence zero stands for nothing published and cannot be used.";
        case K::StaleGeneration:
            return "A slot belongs to generation " + b + " where generation " + a + " was expected.";
        case K::SequenceWrap:
            return "A slot's sequence numbers are exhausted.";
        case K::WrongSlot:
            return "The sequence belongs to slot " + a + ", not to slot " + b + ".";
        case K::UnexpectedFirstSequence:
            return "The first use of a slot must carry sequence " + a + ", not " + b + ".";
        case K::UnexpectedPreviousSequence:
            return "A slot's next sequence must be " + a + ", not " + b + ".";
        case K::MissingAcknowledgement:
            return "A slot that carried sequence " + a + " is reused without the consumer's acknowledgement.";
        case K::WrongAcknowledgementTarget:
            return "The acknowledgement observed is for another region.";
        case K::WrongAcknowledgementOwner:
            return "The acknowledgement observed comes from another region.";
        case K::WrongAcknowledgementSlot:
            return "The acknowledgement observed is for another slot.";
        case K::WrongAcknowledgementIndex:
            return "The acknowledgement observed is of another word.";
        case K::StaleAcknowledgementGeneration:
            return "The acknowledgement observed is from another generation.";
        case K::ReuseBeforeAcknowledged:
            return "A slot that carried sequence " + a + " is only acknowledged up to " + b + ".";
        case K::FutureAcknowledgement:
            return "A slot that carried sequence " + a + " is acknowledged up to " + b + ", beyond what was published.";
        case K::StaleSequence:
            return "The slot carries sequence " + b + " where sequence " + a + " was expected.";
        case K::PayloadTooLarge:
            return "A payload of " + a + " bytes exceeds the slot capacity of " + b + " bytes.";
        case K::LengthChanged:
            return "A payload's length changed from " + a + " to " + b + " while it was copied.";
        case K::WrongObservationRole:
            return "The observation is of another region.";
    }
    return "The slot protocol was broken.";
}

std::string AcknowledgementWriteError::message() const {
    switch (kind) {
        case Kind::WrongTargetRole:
            return "The observation is of another region than the one this word acknowledges.";
        case Kind::StaleGeneration:
            return "The observation is from another generation than this acknowledgement word.";
        case Kind::WrongTargetSlot:
            return "The observation is of another slot than the one this word acknowledges.";
        case Kind::UnpublishedSequence:
            return "Sequence zero cannot be acknowledged.";
        case Kind::NonMonotonic:
            return "An acknowledgement cannot move back from " + std::to_string(first) + " to " +
                   std::to_string(second) + ".";
    }
    return "The acknowledgement could not be written.";
}

base::Result<void, SlotProtocolError> PublishReservation::publish(uint32_t length) const {
    if (length > capacity_) {
        return base::fail(slot_error(SlotProtocolError::Kind::PayloadTooLarge, length, capacity_));
    }
    field<uint32_t>(header_, kLengthAt).store(length, std::memory_order_relaxed);
    field<uint64_t>(header_, kSequenceAt).store(sequence_, std::memory_order_release);
    return {};
}

base::Result<WriterSlot, SlotProtocolError> WriterSlot::bind(uint8_t* header, const WriterSlotBinding& binding) {
    TRY(check_tag(header, binding.slot.generation));
    return WriterSlot(header, binding);
}

base::Result<PublishReservation, SlotProtocolError> WriterSlot::prepare_publish(
    uint64_t sequence, const std::optional<AcknowledgementObservation>& acknowledgement) const {
    using K = SlotProtocolError::Kind;
    const ReaderSlotBinding& slot = binding_.slot;
    TRY(check_tag(header_, slot.generation));
    if (sequence == 0) {
        return base::fail(slot_error(K::UnpublishedSequence));
    }
    if (slot_of(sequence, slot.slot_count) != slot.slot) {
        return base::fail(slot_error(K::WrongSlot, slot_of(sequence, slot.slot_count), slot.slot));
    }
    // Only this process stores the published sequence, so its own last store needs no ordering.
    const uint64_t previous = field<uint64_t>(header_, kSequenceAt).load(std::memory_order_relaxed);
    if (previous == 0) {
        if (sequence != uint64_t{slot.slot} + 1) {
            return base::fail(slot_error(K::UnexpectedFirstSequence, uint64_t{slot.slot} + 1, sequence));
        }
        return PublishReservation(header_, sequence, slot.payload_capacity);
    }
    uint64_t next = 0;
    if (__builtin_add_overflow(previous, uint64_t{slot.slot_count}, &next)) {
        return base::fail(slot_error(K::SequenceWrap));
    }
    if (sequence != next) {
        return base::fail(slot_error(K::UnexpectedPreviousSequence, next, sequence));
    }
    if (!acknowledgement) {
        return base::fail(slot_error(K::MissingAcknowledgement, previous));
    }
    const AcknowledgementObservation& ack = *acknowledgement;
    if (ack.target != slot.role) {
        return base::fail(slot_error(K::WrongAcknowledgementTarget));
    }
    if (ack.owner != binding_.acknowledgement_owner) {
        return base::fail(slot_error(K::WrongAcknowledgementOwner));
    }
    if (ack.target_slot != slot.slot) {
        return base::fail(slot_error(K::WrongAcknowledgementSlot));
    }
    if (ack.index != binding_.acknowledgement_index) {
        return base::fail(slot_error(K::WrongAcknowledgementIndex));
    }
    if (ack.generation != slot.generation) {
        return base::fail(slot_error(K::StaleAcknowledgementGeneration));
    }
    if (ack.acknowledged < previous) {
        return base::fail(slot_error(K::ReuseBeforeAcknowledged, previous, ack.acknowledged));
    }
    if (ack.acknowledged > previous) {
        return base::fail(slot_error(K::FutureAcknowledgement, previous, ack.acknowledged));
    }
    return PublishReservation(header_, sequence, slot.payload_capacity);
}

base::Result<ReaderSlot, SlotProtocolError> ReaderSlot::bind(const uint8_t* header, const ReaderSlotBinding& binding) {
    TRY(check_tag(header, binding.generation));
    return ReaderSlot(header, binding);
}

base::Result<SlotObservation, SlotProtocolError> ReaderSlot::observe(uint64_t sequence) const {
    using K = SlotProtocolError::Kind;
    if (sequence == 0) {
        return base::fail(slot_error(K::UnpublishedSequence));
    }
    if (slot_of(sequence, binding_.slot_count) != binding_.slot) {
        return base::fail(slot_error(K::WrongSlot, slot_of(sequence, binding_.slot_count), binding_.slot));
    }
    const uint64_t published = field<uint64_t>(header_, kSequenceAt).load(std::memory_order_acquire);
    if (published != sequence) {
        return base::fail(slot_error(K::StaleSequence, sequence, published));
    }
    TRY(check_tag(header_, binding_.generation));
    const uint32_t length = field<uint32_t>(header_, kLengthAt).load(std::memory_order_relaxed);
    if (length > binding_.payload_capacity) {
        return base::fail(slot_error(K::PayloadTooLarge, length, binding_.payload_capacity));
    }
    return SlotObservation{binding_.generation, sequence, binding_.role, binding_.slot, length};
}

base::Result<void, SlotProtocolError> ReaderSlot::recheck(const SlotObservation& observation) const {
    using K = SlotProtocolError::Kind;
    if (observation.role != binding_.role) {
        return base::fail(slot_error(K::WrongObservationRole));
    }
    if (observation.generation != binding_.generation) {
        return base::fail(slot_error(K::StaleGeneration, binding_.generation, observation.generation));
    }
    const uint64_t published = load_after_full_fence(field<uint64_t>(header_, kSequenceAt));
    if (published != observation.sequence) {
        return base::fail(slot_error(K::StaleSequence, observation.sequence, published));
    }
    TRY(check_tag(header_, binding_.generation));
    const uint32_t length = field<uint32_t>(header_, kLengthAt).load(std::memory_order_relaxed);
    if (length != observation.length) {
        return base::fail(slot_error(K::LengthChanged, observation.length, length));
    }
    return {};
}

base::Result<void, AcknowledgementWriteError> AcknowledgementWriter::acknowledge(
    const SlotObservation& observation) const {
    using K = AcknowledgementWriteError::Kind;
    if (observation.role != binding_.target) {
        return base::fail(AcknowledgementWriteError{K::WrongTargetRole});
    }
    if (observation.generation != binding_.generation) {
        return base::fail(AcknowledgementWriteError{K::StaleGeneration});
    }
    if (observation.slot != binding_.target_slot) {
        return base::fail(AcknowledgementWriteError{K::WrongTargetSlot});
    }
    if (observation.sequence == 0) {
        return base::fail(AcknowledgementWriteError{K::UnpublishedSequence});
    }
    auto word = field<uint64_t>(word_, 0);
    // Only this process writes the word, so reading its own last store needs no ordering.
    const uint64_t current = word.load(std::memory_order_relaxed);
    if (observation.sequence < current) {
        return base::fail(AcknowledgementWriteError{K::NonMonotonic, current, observation.sequence});
    }
    if (observation.sequence > current) {
        word.store(observation.sequence, std::memory_order_release);
    }
    return {};
}

AcknowledgementObservation AcknowledgementReader::observe() const {
    const uint64_t acknowledged = field<uint64_t>(word_, 0).load(std::memory_order_acquire);
    return AcknowledgementObservation{binding_.generation, acknowledged,         binding_.owner,
                                      binding_.target,     binding_.target_slot, binding_.index};
}

}  // namespace tunla_core
