// The dense single-precision matrix of the pianist's network and its only numeric kernels. Products are a separate
// multiply and add, and every sum runs in a fixed order, so results are the same to the last bit on every machine.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace quova_virtuoso::tensor {

/// Row-major rows × cols floats; `data` always holds exactly rows × cols elements.
class Matrix {
  public:
    Matrix() = default;
    [[nodiscard]] static Matrix zeros(std::size_t rows, std::size_t cols);
    /// Takes `data`, whose length must be rows × cols.
    [[nodiscard]] static Matrix from_vec(std::size_t rows, std::size_t cols, std::vector<float> data);

    [[nodiscard]] std::size_t rows() const { return rows_; }
    [[nodiscard]] std::size_t cols() const { return cols_; }
    [[nodiscard]] std::span<const float> data() const { return data_; }
    [[nodiscard]] std::span<float> data() { return data_; }

    [[nodiscard]] std::span<const float> row(std::size_t i) const;
    [[nodiscard]] std::span<float> row(std::size_t i);
    /// A copy of rows 0 … n−1.
    [[nodiscard]] Matrix first_rows(std::size_t n) const;
    /// A copy of columns start … end−1 of every row.
    [[nodiscard]] Matrix column_block(std::size_t start, std::size_t end) const;
    /// The inputs side by side; all must have the first one's row count. No inputs give 0 × 0.
    [[nodiscard]] static Matrix concat_columns(std::span<const Matrix* const> parts);

    friend bool operator==(const Matrix&, const Matrix&) = default;

  private:
    Matrix(std::size_t rows, std::size_t cols, std::vector<float> data);
    std::size_t rows_ = 0;
    std::size_t cols_ = 0;
    std::vector<float> data_;
};

/// The inner product in 16 lanes, reduced by halving, plus the ordered tail.
[[nodiscard]] float dot(std::span<const float> a, std::span<const float> b);

/// y = x · weightᵀ (+ bias on every row); weight is output-major (one row per output). Large products are cut into
/// blocks of rows that run on worker threads.
[[nodiscard]] Matrix linear_rows(const Matrix& x, const Matrix& weight, std::optional<std::span<const float>> bias);

/// Fills `output` (whole rows of weight.rows() values) from the rows of x that start at `first_row`, on the
/// calling thread.
void linear_rows_serial(const Matrix& x, std::size_t first_row, const Matrix& weight,
                        std::optional<std::span<const float>> bias, std::span<float> output);

/// How `linear_rows` cuts its output: rows per worker block, or 0 when it stays on the calling thread. `processors`
/// is what the platform reports as available (0 when it cannot tell).
[[nodiscard]] std::size_t row_block_size(std::size_t rows, std::size_t outputs, std::size_t inputs,
                                         std::size_t processors);

/// The processors the platform makes available to this process, or 0 when it cannot tell.
[[nodiscard]] std::size_t available_processors();

}  // namespace quova_virtuoso::tensor
