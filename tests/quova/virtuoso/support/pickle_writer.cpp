/*
 * Emits pickle opcodes into a byte buffer and wraps the result in an uncompressed zip laid out
 * like a PyTorch checkpoint. Each writer method appends its bytes and returns the writer, so a
 * chain of calls reads as the program of the unpickler's stack machine. Nothing checks that
 * program: callers must balance marks and leave the operands each opcode consumes.
 * checkpoint_archive drives the writer for the tensors, lets a callback write the statistics, and
 * adds one raw data entry for each tensor.
 */
#include "quova/virtuoso/support/pickle_writer.h"

#include <bit>
#include <cstring>

#include "base/zip_writer.h"

namespace quova_virtuoso_tests {

PickleWriter& PickleWriter::op(std::uint8_t opcode) {
    bytes_.push_back(opcode);
    return *this;
}

PickleWriter& PickleWriter::proto(std::uint8_t version) {
    bytes_.push_back(0x80);
    bytes_.push_back(version);
    return *this;
}

// Picks the shortest of three encodings: 255 takes one byte, 300 becomes 4D 2C 01, and 65536 or a
// negative number takes four bytes. The last form is signed 32-bit, so larger values don't fit.
PickleWriter& PickleWriter::integer(std::int64_t value) {
    if (value >= 0 && value < 256) {
        bytes_.push_back(0x4B);
        bytes_.push_back(static_cast<std::uint8_t>(value));
    } else if (value >= 0 && value < 65536) {
        bytes_.push_back(0x4D);
        bytes_.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
    } else {
        const auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
        bytes_.push_back(0x4A);
        for (int i = 0; i < 4; ++i) {
            bytes_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        }
    }
    return *this;
}

// BINFLOAT is big-endian, unlike the integers and lengths in this format, so the high byte goes
// first: 1.0 starts with 3F F0.
PickleWriter& PickleWriter::floating(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    bytes_.push_back(0x47);
    for (int i = 7; i >= 0; --i) {
        bytes_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    return *this;
}

// The length prefix counts UTF-8 bytes, not characters, in four little-endian bytes.
PickleWriter& PickleWriter::text(std::string_view value) {
    bytes_.push_back(0x58);
    const auto length = static_cast<std::uint32_t>(value.size());
    for (int i = 0; i < 4; ++i) {
        bytes_.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    }
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
}

// Both names end at a newline instead of carrying a length, so neither may contain one.
PickleWriter& PickleWriter::global(std::string_view module, std::string_view name) {
    bytes_.push_back(0x63);
    bytes_.insert(bytes_.end(), module.begin(), module.end());
    bytes_.push_back('\n');
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    bytes_.push_back('\n');
    return *this;
}

// Memoizes the top of the stack under a one-byte slot and leaves it there; binget pushes it again.
PickleWriter& PickleWriter::binput(std::uint8_t slot) {
    bytes_.push_back(0x71);
    bytes_.push_back(slot);
    return *this;
}

PickleWriter& PickleWriter::binget(std::uint8_t slot) {
    bytes_.push_back(0x68);
    bytes_.push_back(slot);
    return *this;
}

PickleWriter& PickleWriter::int_tuple(const std::vector<std::int64_t>& values) {
    mark();
    for (const auto value : values) {
        integer(value);
    }
    return tuple();
}

PickleWriter& PickleWriter::storage(std::string_view key, std::int64_t size, std::string_view type) {
    mark().text("storage").global("torch", type).text(key).text("cpu").integer(size).tuple();
    // BINPERSID takes the tuple off the stack and replaces it with whatever the reader resolves it
    // to.
    return op(0x51);
}

// Pickles a call of PyTorch's rebuild function with six arguments: storage, offset, shape, stride,
// the gradient flag and an empty hook dictionary. Storage size and offset count elements, not
// bytes.
PickleWriter& PickleWriter::tensor(std::string_view key, std::int64_t storage_size, std::int64_t offset,
                                   const std::vector<std::int64_t>& shape, std::string_view type) {
    std::vector<std::int64_t> stride(shape.size(), 1);
    // Row-major strides, from the last dimension back: shape {2, 3, 4} gives {12, 4, 1}. Ranks 0
    // and 1 skip the loop, and k never drops low enough for k - 2 to wrap.
    for (std::size_t k = shape.size(); k > 1; --k) {
        stride[k - 2] = stride[k - 1] * shape[k - 1];
    }
    global("torch._utils", "_rebuild_tensor_v2").mark();
    storage(key, storage_size, type).integer(offset).int_tuple(shape).int_tuple(stride).boolean(false);
    global("collections", "OrderedDict").empty_tuple().reduce();
    return tuple().reduce();
}

// Each feature gets its own numbers, 0.5 and 1.5, then 1.5 and 2.5, and so on, so a mix-up between
// features shows. If the outputs include "velocity", that key is written twice and the later pair
// wins on loading.
void write_plain_stats(PickleWriter& out, const std::vector<std::string>& outputs) {
    out.empty_dict().text("stats").empty_dict();
    out.mark();
    std::vector<std::string> features{"beat_importance", "velocity"};
    features.insert(features.end(), outputs.begin(), outputs.end());
    double mean = 0.5;
    for (const auto& feature : features) {
        out.text(feature).empty_dict().mark().text("mean").floating(mean).text("stds").floating(mean + 1.0).setitems();
        mean += 1.0;
    }
    out.setitems().setitem();
    // The input keys are a tuple and the output keys a list, so a reader meets both kinds of
    // sequence.
    out.text("input_keys").mark().text("beat_importance").text("velocity").tuple().setitem();
    out.text("output_keys").empty_list().mark();
    for (const auto& output : outputs) {
        out.text(output);
    }
    out.appends().setitem();
}

// Storing without compression is what lets full_checkpoint compute its padding from a single
// measurement.
std::vector<std::uint8_t> archive(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& entries) {
    return base::zip_to_bytes(entries, base::ZipCompression::Stored).value();
}

std::vector<std::uint8_t> checkpoint_archive(const std::vector<CheckpointTensor>& tensors,
                                             const std::vector<std::string>& outputs) {
    return checkpoint_archive(tensors, [&](PickleWriter& out) { write_plain_stats(out, outputs); });
}

std::vector<std::uint8_t> checkpoint_archive(
    const std::vector<CheckpointTensor>& tensors, const std::function<void(PickleWriter&)>& stats,
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& extra) {
    // The root dictionary stays at the bottom of the stack throughout. The ordered dictionary
    // above it collects the tensors and is then stored under "state_dict".
    PickleWriter out;
    out.proto(2).empty_dict().text("state_dict").global("collections", "OrderedDict").empty_tuple().reduce();
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> entries;
    for (std::size_t i = 0; i < tensors.size(); ++i) {
        const auto& t = tensors[i];
        // The index ties the two halves together: the pickle names storage "0", and its bytes lie
        // in "archive/data/0".
        const std::string key = std::to_string(i);
        out.text(t.name).tensor(key, static_cast<std::int64_t>(t.values.size()), 0, t.shape).setitem();
        std::vector<std::uint8_t> bytes(t.values.size() * 4);
        std::memcpy(bytes.data(), t.values.data(), bytes.size());
        entries.emplace_back("archive/data/" + key, std::move(bytes));
    }
    out.setitem().text("stats");
    // The callback must leave exactly one object on the stack, as the next setitem consumes it as
    // the value of "stats".
    stats(out);
    out.setitem().stop();
    // The pickle is complete only now, but it has to be the archive's first entry.
    entries.insert(entries.begin(), {"archive/data.pkl", out.bytes()});
    entries.insert(entries.end(), extra.begin(), extra.end());
    return archive(entries);
}

}  // namespace quova_virtuoso_tests
