// The byte stream through which component and controller state passes: growable up to a limit, with a mark
// that stays set once any write was refused, so that a cut-off state is never mistaken for a whole one.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kavlo/vst3/hostside/object.h"
#include "kavlo/vst3/sys/stream.h"

namespace kavlo::hostside::memory_stream {

/// The largest state the host lets a plug-in write: 8 MiB.
inline constexpr std::uint64_t kStateLimit = std::uint64_t{8} * 1024 * 1024;

struct MemoryStream {
    const vst::IBStreamVtbl* vtbl;
    Counted count;
    std::uint64_t limit = 0;  // the largest size the stream may reach
    std::vector<std::uint8_t> data;
    bool write_failed = false;
    std::int64_t position = 0;

    explicit MemoryStream(std::uint64_t largest);

    /// An empty stream that may grow to `limit` bytes.
    [[nodiscard]] static HostRef<MemoryStream> with_capacity(std::uint64_t limit);
    /// A stream holding the bytes, at position 0, limited to the larger of 8 MiB and their length.
    [[nodiscard]] static HostRef<MemoryStream> with_contents(std::span<const std::uint8_t> bytes);

    [[nodiscard]] vst::IBStream* stream() { return reinterpret_cast<vst::IBStream*>(this); }
    /// A copy of every byte, whatever the position.
    [[nodiscard]] std::vector<std::uint8_t> contents() const { return data; }
};

}  // namespace kavlo::hostside::memory_stream
