/*
 * Reads a safetensors file into owned float tensors and hands them out by name. Loading reads the
 * whole file into memory and passes its bytes to the parser, which checks the length prefix, then
 * the JSON header, then each tensor entry against the data section. The first fault ends the parse
 * with an error, so a result holds either every tensor of the header or nothing. Lookups work on
 * the finished map and compare shapes before they give out any data.
 */
#include "quova/virtuoso/weights/safetensors.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <map>

#include "base/json.h"
#include "base/read_file.h"

namespace quova_virtuoso::weights {

namespace {

// The header length and the tensor data are copied straight into native integers and floats with
// no byte swap, which gives the right values only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "tensor bytes are read as little-endian floats");

WeightsError error(WeightsErrorKind kind, std::string subject, std::string detail = {}, std::string expected = {}) {
    return WeightsError{kind, std::move(subject), std::move(detail), std::move(expected)};
}

WeightsError malformed_tensor(std::string_view name, std::string_view fault) {
    return error(WeightsErrorKind::Malformed, fmt::format("tensor {}: {}", name, fault));
}

// A non-negative JSON integer.
std::optional<std::uint64_t> unsigned_integer(const base::JsonValue& value) {
    // Only a value stored as an unsigned 64-bit integer is accepted; a number held in another
    // form, such as a double, gives nothing and is not converted.
    if (const auto* u = std::get_if<std::uint64_t>(&value.storage())) {
        return *u;
    }
    return std::nullopt;
}

// 4 × the product of the shape, or nothing when it overflows.
std::optional<std::uint64_t> byte_count(std::span<const std::uint64_t> shape) {
    // Four is the size of an F32 element. An empty shape therefore gives 4 bytes, a single scalar,
    // and [256, 84] gives 86016.
    std::uint64_t count = 4;
    for (const std::uint64_t dimension : shape) {
        // The test divides before the product is formed, because unsigned multiplication would
        // wrap silently. A zero dimension skips the division and makes the count 0.
        if (dimension != 0 && count > std::numeric_limits<std::uint64_t>::max() / dimension) {
            return std::nullopt;
        }
        count *= dimension;
    }
    return count;
}

base::Result<Tensor, WeightsError> read_tensor(std::string_view name, const base::JsonValue& member,
                                               std::span<const std::byte> data) {
    const auto* dtype = member.member("dtype");
    if (dtype == nullptr || dtype->if_string() == nullptr) {
        return base::fail(malformed_tensor(name, "missing dtype"));
    }
    // The type is settled before the shape is looked at, since the byte arithmetic below assumes
    // four bytes per element.
    if (*dtype->if_string() != "F32") {
        return base::fail(error(WeightsErrorKind::Dtype, std::string(name), *dtype->if_string()));
    }
    const auto* shape_value = member.member("shape");
    if (shape_value == nullptr || shape_value->if_array() == nullptr) {
        return base::fail(malformed_tensor(name, "missing shape"));
    }
    Tensor tensor;
    for (const auto& dimension : *shape_value->if_array()) {
        const auto value = unsigned_integer(dimension);
        if (!value) {
            return base::fail(malformed_tensor(name, "shape is not a list of integers"));
        }
        tensor.shape.push_back(*value);
    }
    const auto* offsets = member.member("data_offsets");
    // A missing member and one that is not an array both end up as a null list, so a single test
    // covers every wrong form of the pair.
    const auto* offset_list = offsets == nullptr ? nullptr : offsets->if_array();
    if (offset_list == nullptr || offset_list->size() != 2 || !unsigned_integer((*offset_list)[0]) ||
        !unsigned_integer((*offset_list)[1])) {
        return base::fail(malformed_tensor(name, "data_offsets must be [begin, end]"));
    }
    const std::uint64_t begin = *unsigned_integer((*offset_list)[0]);
    const std::uint64_t end = *unsigned_integer((*offset_list)[1]);
    const auto needed = byte_count(tensor.shape);
    // The order of the tests matters: end < begin is ruled out before the subtraction, which would
    // otherwise wrap to a huge number. Shape [2, 3] needs 24 bytes, so offsets [8, 32] pass and
    // [8, 30] fail.
    if (end < begin || !needed || end - begin != *needed) {
        return base::fail(malformed_tensor(
            name, fmt::format("data_offsets span {} bytes but shape {} needs {}", end < begin ? 0 : end - begin,
                              shape_text(tensor.shape), needed ? fmt::to_string(*needed) : "more than 2^64")));
    }
    // With begin <= end already known, this one bound keeps the whole copy below inside the data
    // section.
    if (end > data.size()) {
        return base::fail(error(WeightsErrorKind::Truncated, fmt::format("data of tensor {}", name)));
    }
    // The count is a multiple of 4 by construction, so the division is exact.
    tensor.data.resize(*needed / 4);
    // A tensor with a zero dimension has no bytes, and the pointer of an empty vector may be null,
    // which memcpy does not allow even for a length of 0.
    if (*needed > 0) {
        std::memcpy(tensor.data.data(), data.data() + begin, *needed);
    }
    return tensor;
}

}  // namespace

// An empty shape reads "[]".
std::string shape_text(std::span<const std::uint64_t> shape) {
    return fmt::format("[{}]", fmt::join(shape, ", "));
}

std::string WeightsError::message() const {
    switch (kind) {
        case WeightsErrorKind::Read:
            return fmt::format("failed to read weights file {}: {}", subject, detail);
        case WeightsErrorKind::Truncated:
            return fmt::format("safetensors file is truncated: {}", subject);
        case WeightsErrorKind::Json:
            return fmt::format("safetensors header is not valid JSON: {}", detail);
        case WeightsErrorKind::Malformed:
            return fmt::format("malformed safetensors header: {}", subject);
        case WeightsErrorKind::Dtype:
            return fmt::format("tensor {} has dtype {}; only F32 is supported", subject, detail);
        case WeightsErrorKind::Missing:
            return fmt::format("tensor {} is missing from the weights file", subject);
        case WeightsErrorKind::Shape:
            return fmt::format("tensor {} has shape {}, expected {}", subject, detail, expected);
    }
    // Reached only if kind holds a value outside the enumeration, as each named kind returns
    // above.
    return subject;
}

base::Result<SafeTensors, WeightsError> SafeTensors::load(const std::filesystem::path& path) {
    auto bytes = base::read_file(path, max_file_bytes);
    if (!bytes) {
        return base::fail(error(WeightsErrorKind::Read, path.string(), bytes.error().detail));
    }
    // The tensors copy their floats out of this buffer, so the result stays valid after the buffer
    // is freed on return.
    return parse(std::as_bytes(std::span<const char>(bytes->data(), bytes->size())));
}

base::Result<SafeTensors, WeightsError> SafeTensors::parse(std::span<const std::byte> bytes) {
    if (bytes.size() < 8) {
        return base::fail(error(WeightsErrorKind::Truncated, "missing header length"));
    }
    std::uint64_t header_length = 0;
    std::memcpy(&header_length, bytes.data(), 8);
    if (header_length > max_header_bytes) {
        return base::fail(
            error(WeightsErrorKind::Malformed, fmt::format("header length {} is implausibly large", header_length)));
    }
    // Written as a subtraction from the size, which is at least 8 here, so that no sum with the
    // declared length can wrap.
    if (bytes.size() - 8 < header_length) {
        return base::fail(error(WeightsErrorKind::Truncated, "header runs past end of file"));
    }
    const std::string_view header(reinterpret_cast<const char*>(bytes.data() + 8), header_length);
    auto parsed = base::parse_json(header);
    if (!parsed) {
        return base::fail(error(WeightsErrorKind::Json, {}, parsed.error().display()));
    }
    const auto* object = parsed->if_object();
    if (object == nullptr) {
        return base::fail(error(WeightsErrorKind::Malformed, "header is not a JSON object"));
    }
    // Members are checked in byte order of their names, so the first fault reported does not depend on the
    // order the writer chose.
    std::map<std::string_view, const base::JsonValue*> members;
    // The map borrows names and values from the parsed header, which has to outlive the loop
    // below. If a name occurs twice, emplace keeps the first.
    for (const auto& member : *object) {
        members.emplace(member.key, &member.value);
    }
    // Offsets in the header count from the first byte after it, not from the start of the file:
    // with a header of 120 bytes, offset 0 is byte 128.
    const auto data = bytes.subspan(8 + header_length);
    SafeTensors result;
    for (const auto& [name, value] : members) {
        // This member describes the file and is no tensor, so it must not reach read_tensor, which
        // would demand a dtype.
        if (name == "__metadata__") {
            continue;
        }
        result.tensors.emplace(std::string(name), TRY(read_tensor(name, *value, data)));
    }
    return result;
}

base::Result<const Tensor*, WeightsError> SafeTensors::tensor(std::string_view name,
                                                              std::span<const std::uint64_t> expected) const {
    const auto found = tensors.find(std::string(name));
    if (found == tensors.end()) {
        return base::fail(error(WeightsErrorKind::Missing, std::string(name)));
    }
    const auto& shape = found->second.shape;
    // The number of dimensions counts too: [84] does not match [1, 84], although both hold 84
    // values.
    if (!std::ranges::equal(shape, expected)) {
        return base::fail(error(WeightsErrorKind::Shape, std::string(name), shape_text(shape), shape_text(expected)));
    }
    // The pointer refers into the map, so it is good only while this object lives and the entry
    // stays in it.
    return &found->second;
}

base::Result<tensor::Matrix, WeightsError> SafeTensors::matrix(std::string_view name, std::size_t rows,
                                                               std::size_t cols) const {
    // The shape check comes first, so that the flat row-major values fit the rows and columns the
    // matrix is built with.
    const Tensor* found = TRY(tensor(name, {rows, cols}));
    return tensor::Matrix::from_vec(rows, cols, found->data);
}

base::Result<std::vector<float>, WeightsError> SafeTensors::values(
    std::string_view name, std::initializer_list<std::uint64_t> expected) const {
    const Tensor* found = TRY(tensor(name, expected));
    return found->data;
}

}  // namespace quova_virtuoso::weights
