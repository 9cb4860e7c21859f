// The network's weights as read from a safetensors file of 32-bit float tensors, handed out by name with an exact
// shape check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "quova/virtuoso/model/tensor.h"

namespace quova_virtuoso::weights {

enum class WeightsErrorKind : std::uint8_t { Read, Truncated, Json, Malformed, Dtype, Missing, Shape };

struct WeightsError {
    WeightsErrorKind kind = WeightsErrorKind::Malformed;
    std::string subject;   // the path, the tensor name, or the fault's own text
    std::string detail;    // the system error, the dtype, the JSON reader's error, or the actual shape
    std::string expected;  // the expected shape
    [[nodiscard]] std::string message() const;
    friend bool operator==(const WeightsError&, const WeightsError&) = default;
};

struct Tensor {
    std::vector<std::uint64_t> shape;
    std::vector<float> data;  // row-major
};

/// A shape as the error texts write it: "[256, 84]".
[[nodiscard]] std::string shape_text(std::span<const std::uint64_t> shape);

class SafeTensors {
  public:
    /// The largest weights file that is read.
    static constexpr std::size_t max_file_bytes = std::size_t{1} << 30;
    /// The largest header a file may declare.
    static constexpr std::uint64_t max_header_bytes = 104'857'600;

    [[nodiscard]] static base::Result<SafeTensors, WeightsError> load(const std::filesystem::path& path);
    [[nodiscard]] static base::Result<SafeTensors, WeightsError> parse(std::span<const std::byte> bytes);

    /// The tensor of that name, whose shape must be exactly `expected`.
    [[nodiscard]] base::Result<const Tensor*, WeightsError> tensor(std::string_view name,
                                                                   std::span<const std::uint64_t> expected) const;
    [[nodiscard]] base::Result<const Tensor*, WeightsError> tensor(
        std::string_view name, std::initializer_list<std::uint64_t> expected) const {
        return tensor(name, std::span<const std::uint64_t>(expected.begin(), expected.size()));
    }
    /// A copy of the [rows, cols] tensor of that name.
    [[nodiscard]] base::Result<tensor::Matrix, WeightsError> matrix(std::string_view name, std::size_t rows,
                                                                    std::size_t cols) const;
    /// A copy of the values of the tensor of that name, whose shape must be exactly `expected`.
    [[nodiscard]] base::Result<std::vector<float>, WeightsError> values(
        std::string_view name, std::initializer_list<std::uint64_t> expected) const;

    std::unordered_map<std::string, Tensor> tensors;
};

}  // namespace quova_virtuoso::weights
