/*
 * Stores matrices row after row in one vector and multiplies them by output-major weights.
 * linear_rows checks the shapes, asks row_block_size how to cut the work, and either calls
 * linear_rows_serial once or gives each worker its own slice of the output. Within a block, groups
 * of four rows go through four_rows and the remaining rows through dot. The two kernels add in
 * different orders, so the cut must never change which kernel a row gets.
 */
#include "quova/virtuoso/model/tensor.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <memory>
#include <thread>
#include <utility>

#include "base/invariant.h"
#include "quova/virtuoso/model/scoped_worker.h"

namespace quova_virtuoso::tensor {

namespace {

// Below this many multiply-adds a product stays on the calling thread.
constexpr std::size_t parallel_threshold = std::size_t{1} << 20;
// Worker blocks are whole groups of the four-row kernel.
constexpr std::size_t row_group = 4;

// The lane counts fix the order of the additions and so the rounding. Changing either one can
// change the last bits of the results.
constexpr std::size_t dot_lanes = 16;
constexpr std::size_t group_lanes = 8;

// The four-row kernel: four rows of x against one weight row, 8 lanes a row, reduced by halving.
void four_rows(const Matrix& x, std::size_t first, const Matrix& weight, std::span<float> out, std::size_t out_row) {
    const std::size_t in = x.cols();
    const std::size_t outputs = weight.rows();
    // The columns that fill whole groups of eight. With 84 inputs, 80 go through the lanes and the
    // last four are summed in the tail.
    const std::size_t blocked = in / group_lanes * group_lanes;
    const std::array<const float*, row_group> rows{x.row(first).data(), x.row(first + 1).data(),
                                                   x.row(first + 2).data(), x.row(first + 3).data()};
    for (std::size_t o = 0; o < outputs; ++o) {
        const float* w = weight.row(o).data();
        std::array<std::array<float, group_lanes>, row_group> lanes{};
        for (std::size_t k = 0; k + group_lanes <= in; k += group_lanes) {
            for (std::size_t r = 0; r < row_group; ++r) {
                for (std::size_t l = 0; l < group_lanes; ++l) {
                    const float product = rows[r][k + l] * w[k + l];
                    lanes[r][l] = lanes[r][l] + product;
                }
            }
        }
        // Each row's eight lanes fold to four, then two, then one, always in this pairing. The
        // tail is summed on its own and joins last, because float addition gives other last bits
        // in another order.
        for (std::size_t r = 0; r < row_group; ++r) {
            const auto& s = lanes[r];
            const float t0 = s[0] + s[4];
            const float t1 = s[1] + s[5];
            const float t2 = s[2] + s[6];
            const float t3 = s[3] + s[7];
            const float u0 = t0 + t2;
            const float u1 = t1 + t3;
            const float head = u0 + u1;
            float tail = 0.0F;
            for (std::size_t k = blocked; k < in; ++k) {
                const float product = rows[r][k] * w[k];
                tail = tail + product;
            }
            // out_row counts rows inside this output block, while first counts rows of x. The two
            // differ whenever a worker's block does not begin at row 0.
            out[(out_row + r) * outputs + o] = head + tail;
        }
    }
}

}  // namespace

Matrix::Matrix(std::size_t rows, std::size_t cols, std::vector<float> data)
    : rows_(rows), cols_(cols), data_(std::move(data)) {}

Matrix Matrix::zeros(std::size_t rows, std::size_t cols) {
    return Matrix(rows, cols, std::vector<float>(rows * cols, 0.0F));
}

Matrix Matrix::from_vec(std::size_t rows, std::size_t cols, std::vector<float> data) {
    // Row offsets are computed as i × cols without looking at the vector's length, so the shape
    // has to match before the matrix exists.
    base::invariant(data.size() == rows * cols, "matrix data does not match shape");
    return Matrix(rows, cols, std::move(data));
}

std::span<const float> Matrix::row(std::size_t i) const {
    base::invariant(i < rows_, "row index out of range");
    return std::span<const float>(data_).subspan(i * cols_, cols_);
}

std::span<float> Matrix::row(std::size_t i) {
    base::invariant(i < rows_, "row index out of range");
    return std::span<float>(data_).subspan(i * cols_, cols_);
}

Matrix Matrix::first_rows(std::size_t n) const {
    base::invariant(n <= rows_, "row count out of range");
    return Matrix(n, cols_, std::vector<float>(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(n * cols_)));
}

Matrix Matrix::column_block(std::size_t start, std::size_t end) const {
    base::invariant(end <= cols_, "column block out of range");
    // A matrix without rows accepts a start beyond the end, and the width then becomes 0 instead
    // of wrapping around in the unsigned subtraction.
    base::invariant(rows_ == 0 || start <= end, "column block starts after its end");
    const std::size_t width = start <= end ? end - start : 0;
    std::vector<float> data;
    data.reserve(rows_ * width);
    for (std::size_t r = 0; r < rows_; ++r) {
        const auto source = row(r).subspan(start, width);
        data.insert(data.end(), source.begin(), source.end());
    }
    return Matrix(rows_, width, std::move(data));
}

Matrix Matrix::concat_columns(std::span<const Matrix* const> parts) {
    if (parts.empty()) {
        return Matrix();
    }
    // The first part sets the row count. All parts are checked before copying starts, and the copy
    // goes row by row because the storage is row-major.
    const std::size_t rows = parts.front()->rows();
    std::size_t cols = 0;
    for (const Matrix* part : parts) {
        base::invariant(part->rows() == rows, "concatenated matrices must have the same number of rows");
        cols += part->cols();
    }
    std::vector<float> data;
    data.reserve(rows * cols);
    for (std::size_t r = 0; r < rows; ++r) {
        for (const Matrix* part : parts) {
            const auto source = part->row(r);
            data.insert(data.end(), source.begin(), source.end());
        }
    }
    return Matrix(rows, cols, std::move(data));
}

float dot(std::span<const float> a, std::span<const float> b) {
    // The length comes from a alone, so b must be at least as long; callers check the widths
    // beforehand.
    const std::size_t n = a.size();
    // With n = 20 there is one block of 16, and elements 16 to 19 go to the tail. With n below 16
    // the head stays 0 and the tail is the whole sum.
    const std::size_t blocks = n / dot_lanes;
    std::array<float, dot_lanes> s{};
    for (std::size_t k = 0; k < blocks; ++k) {
        for (std::size_t l = 0; l < dot_lanes; ++l) {
            const float product = a[k * dot_lanes + l] * b[k * dot_lanes + l];
            s[l] = s[l] + product;
        }
    }
    float head = 0.0F;
    if (blocks > 0) {
        std::array<float, 8> t{};
        for (std::size_t i = 0; i < 8; ++i) {
            t[i] = s[i] + s[i + 8];
        }
        std::array<float, 4> u{};
        for (std::size_t i = 0; i < 4; ++i) {
            u[i] = t[i] + t[i + 4];
        }
        const float v0 = u[0] + u[2];
        const float v1 = u[1] + u[3];
        head = v0 + v1;
    }
    float tail = 0.0F;
    for (std::size_t i = blocks * dot_lanes; i < n; ++i) {
        const float product = a[i] * b[i];
        tail = tail + product;
    }
    return head + tail;
}

void linear_rows_serial(const Matrix& x, std::size_t first_row, const Matrix& weight,
                        std::optional<std::span<const float>> bias, std::span<float> output) {
    const std::size_t outputs = weight.rows();
    if (outputs == 0) {
        return;
    }
    // The number of rows is not passed in but follows from the output's size: 32 values at 8
    // outputs are 4 rows. The invariant rejects a partial row and a block that runs past the end
    // of x.
    const std::size_t n = output.size() / outputs;
    base::invariant(n * outputs == output.size() && first_row + n <= x.rows(), "output block out of range");
    std::size_t r = 0;
    for (; r + row_group <= n; r += row_group) {
        four_rows(x, first_row + r, weight, output, r);
    }
    // The one to three rows left after the groups of four use the 16-lane product.
    for (; r < n; ++r) {
        const auto input = x.row(first_row + r);
        for (std::size_t o = 0; o < outputs; ++o) {
            output[r * outputs + o] = dot(input, weight.row(o));
        }
    }
    // The bias is added after the full sum, as its own rounding step. Its length must be at least
    // the number of outputs, which linear_rows checks before calling.
    if (bias) {
        for (std::size_t row = 0; row < n; ++row) {
            for (std::size_t o = 0; o < outputs; ++o) {
                float& element = output[row * outputs + o];
                element = (*bias)[o] + element;
            }
        }
    }
}

std::size_t row_block_size(std::size_t rows, std::size_t outputs, std::size_t inputs, std::size_t processors) {
    // The work is counted in multiply-adds: 1000 rows × 16 outputs × 84 inputs is 1,344,000, which
    // passes the threshold of 1,048,576.
    if (rows == 0 || outputs == 0 || rows * outputs * inputs < parallel_threshold) {
        return 0;
    }
    // There are never more threads than groups of four rows, and an unknown processor count of 0
    // is taken as 1, which keeps the product on the calling thread.
    const std::size_t threads = std::min((rows + row_group - 1) / row_group, std::max<std::size_t>(processors, 1));
    if (threads < 2) {
        return 0;
    }
    // Both roundings go up, so the blocks cover all rows. For 1000 rows and 6 threads, 167 becomes
    // 168, giving five blocks of 168 and a last one of 160. Because every block starts at a
    // multiple of four, each row meets the same kernel as in a serial run and the result does not
    // depend on the processor count.
    std::size_t chunk = (rows + threads - 1) / threads;
    if (chunk % row_group != 0) {
        chunk += row_group - chunk % row_group;
    }
    return chunk;
}

std::size_t available_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask counts just the processors this thread may run on, which can be fewer than
    // the machine has. If the call fails or the mask is empty, the standard library's figure is
    // used, and that may be 0.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) {
            return static_cast<std::size_t>(count);
        }
    }
    return std::thread::hardware_concurrency();
}

Matrix linear_rows(const Matrix& x, const Matrix& weight, std::optional<std::span<const float>> bias) {
    base::invariant(x.cols() == weight.cols(), "linear map input width mismatch");
    base::invariant(!bias || bias->size() == weight.rows(), "bias length mismatch");
    Matrix y = Matrix::zeros(x.rows(), weight.rows());
    if (y.data().empty()) {
        return y;
    }
    const std::size_t chunk = row_block_size(x.rows(), weight.rows(), x.cols(), available_processors());
    if (chunk == 0) {
        linear_rows_serial(x, 0, weight, bias, y.data());
        return y;
    }
    const std::size_t outputs = weight.rows();
    // A ScopedWorker can be neither copied nor moved, hence the pointers. The vector is declared
    // after y, so if a start or a join throws, the destructors wait for the remaining threads
    // before the memory they write to is released.
    std::vector<std::unique_ptr<ScopedWorker<bool>>> workers;
    for (std::size_t first = 0; first < x.rows(); first += chunk) {
        const std::size_t count = std::min(chunk, x.rows() - first);
        // The slices do not overlap, so the workers write to y without a lock. x and weight are
        // only read, and they outlive the workers because every worker is joined before the
        // function ends.
        const auto block = y.data().subspan(first * outputs, count * outputs);
        workers.push_back(std::make_unique<ScopedWorker<bool>>(
            [&x, &weight, bias, first, block] {
                linear_rows_serial(x, first, weight, bias, block);
                return true;
            },
            "linear map worker failed"));
    }
    for (auto& worker : workers) {
        (void)worker->join();
    }
    return y;
}

}  // namespace quova_virtuoso::tensor
