// One event a plug-in emitted during a lap, as the fixed 1,088-byte record that carries it from the worker to the
// application inside the lap's status payload. The decoder is strict: reserved bytes and the bytes after a
// variable-length field are zero, every number lies in its event type's range and the event falls inside the lap
// that carried it, so a record that passes decodes to exactly the event that was encoded.
#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"
#include "kavlo/emitted.h"
#include "kavlo/isolation/blockwire_error.h"

namespace kavlo_isolation::blockwire {

inline constexpr std::size_t kEmittedRecordBytes = 1088;

/// The lap a record must belong to: the stream frame it began at, its frame count, and one entry per event
/// output bus of the plug-in (its channel count; zero refuses events on that bus).
struct EmittedLap {
    std::uint64_t block_start = 0;
    std::uint32_t frames = 0;
    std::span<const std::uint64_t> bus_topology;
};

/// Writes `event` into `record`, which holds exactly 1,088 bytes.
void encode_emitted_event_record(const kavlo::emitted::EmittedEvent& event, std::span<std::uint8_t> record);

[[nodiscard]] base::Result<kavlo::emitted::EmittedEvent, BlockWireError> decode_emitted_event_record(
    std::span<const std::uint8_t> record, const EmittedLap& lap);

/// Up to 128 UTF-16 units whose length is the u16 at `length_offset` and whose units start at `text_offset`.
[[nodiscard]] base::Result<kavlo::emitted::Text128, BlockWireError> decode_emitted_text(
    std::span<const std::uint8_t> record, std::size_t length_offset, std::size_t text_offset, const char* field);

struct EmittedBytes {
    std::span<const std::uint8_t> bytes;  // inside the record, from offset 40
};

/// Up to 1,024 bytes from offset 40, whose length is the u16 at `length_offset`.
[[nodiscard]] base::Result<EmittedBytes, BlockWireError> decode_emitted_bytes(std::span<const std::uint8_t> record,
                                                                              std::size_t length_offset,
                                                                              const char* field);

/// Every byte of [from, to) is zero, else `InvalidDiscriminant` with the first nonzero byte.
[[nodiscard]] base::Result<void, BlockWireError> require_zero(std::span<const std::uint8_t> record, std::size_t from,
                                                              std::size_t to, const char* field);

}  // namespace kavlo_isolation::blockwire
