// Writes pickles opcode by opcode, and whole checkpoint archives around them, for the reader's tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quova_virtuoso_tests {

class PickleWriter {
  public:
    PickleWriter& op(std::uint8_t opcode);
    PickleWriter& proto(std::uint8_t version = 2);
    PickleWriter& mark() { return op(0x28); }
    PickleWriter& none() { return op(0x4E); }
    PickleWriter& boolean(bool value) { return op(value ? 0x88 : 0x89); }
    PickleWriter& integer(std::int64_t value);
    PickleWriter& floating(double value);
    PickleWriter& text(std::string_view value);
    PickleWriter& global(std::string_view module, std::string_view name);
    PickleWriter& empty_dict() { return op(0x7D); }
    PickleWriter& empty_list() { return op(0x5D); }
    PickleWriter& empty_tuple() { return op(0x29); }
    PickleWriter& setitem() { return op(0x73); }
    PickleWriter& setitems() { return op(0x75); }
    PickleWriter& append() { return op(0x61); }
    PickleWriter& appends() { return op(0x65); }
    PickleWriter& tuple() { return op(0x74); }
    PickleWriter& tuple1() { return op(0x85); }
    PickleWriter& tuple2() { return op(0x86); }
    PickleWriter& tuple3() { return op(0x87); }
    PickleWriter& reduce() { return op(0x52); }
    PickleWriter& build() { return op(0x62); }
    PickleWriter& binput(std::uint8_t slot);
    PickleWriter& binget(std::uint8_t slot);
    PickleWriter& stop() { return op(0x2E); }

    /// A persistent id of a float storage: ("storage", torch.FloatStorage, key, "cpu", size), then BINPERSID.
    PickleWriter& storage(std::string_view key, std::int64_t size, std::string_view type = "FloatStorage");
    /// A contiguous tensor rebuilt from a storage.
    PickleWriter& tensor(std::string_view key, std::int64_t storage_size, std::int64_t offset,
                         const std::vector<std::int64_t>& shape, std::string_view type = "FloatStorage");
    /// A tuple of integers.
    PickleWriter& int_tuple(const std::vector<std::int64_t>& values);

    [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

struct CheckpointTensor {
    std::string name;
    std::vector<std::int64_t> shape;
    std::vector<float> values;
};

/// Pickled statistics: three features with means and deviations, the input and output key lists.
void write_plain_stats(PickleWriter& out, const std::vector<std::string>& outputs);

/// A checkpoint archive ("archive/data.pkl" and one storage entry a tensor) holding the tensors as its
/// state dictionary and statistics naming the given output keys.
[[nodiscard]] std::vector<std::uint8_t> checkpoint_archive(const std::vector<CheckpointTensor>& tensors,
                                                           const std::vector<std::string>& outputs);
/// The same with statistics pickled by `stats`, and further entries after the storages.
[[nodiscard]] std::vector<std::uint8_t> checkpoint_archive(
    const std::vector<CheckpointTensor>& tensors, const std::function<void(PickleWriter&)>& stats,
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& extra = {});

/// An archive of the given entries, stored without compression.
[[nodiscard]] std::vector<std::uint8_t> archive(
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& entries);

}  // namespace quova_virtuoso_tests
