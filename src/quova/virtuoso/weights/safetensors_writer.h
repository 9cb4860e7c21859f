// Writes 32-bit float tensors as one safetensors file: an 8-byte header length, a compact JSON header with its
// keys in byte order padded with spaces to a multiple of 8, then the tensors' bytes in the same order, no gaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quova_virtuoso::checkpoint::safetensors {

/// Where the file's bytes go; failures carry the system's message.
class ByteWriter {
  public:
    virtual ~ByteWriter() = default;
    [[nodiscard]] virtual base::Result<void, std::string> write(std::span<const std::byte> bytes) = 0;
    [[nodiscard]] virtual base::Result<void, std::string> flush() = 0;
};

struct TensorView {
    std::string name;
    std::vector<std::uint64_t> shape;
    std::span<const std::byte> data;  // little-endian floats, row-major; borrowed
};

/// Checks every view first and writes nothing unless all pass.
[[nodiscard]] base::Result<void, std::string> write(ByteWriter& writer, std::span<const TensorView> views);

}  // namespace quova_virtuoso::checkpoint::safetensors
