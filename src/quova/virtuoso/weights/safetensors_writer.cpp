/*
 * Lays out float tensors as a safetensors file and sends it to a byte sink. A first pass over the
 * views, sorted by name, checks each one and assigns its offsets in the header; a second pass in
 * the same order writes the data. Both passes must use that one order, or the offsets would point
 * at the wrong bytes.
 */
#include "quova/virtuoso/weights/safetensors_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>

#include "base/json.h"
#include "quova/virtuoso/weights/safetensors.h"

namespace quova_virtuoso::checkpoint::safetensors {

namespace {

constexpr std::string_view metadata_key = "__metadata__";
constexpr std::size_t header_alignment = 8;

std::optional<std::uint64_t> byte_count(std::span<const std::uint64_t> shape) {
    std::uint64_t count = 4;
    for (const std::uint64_t dimension : shape) {
        // Dividing first detects a product beyond 64 bits before it can wrap; a zero dimension
        // must not become the divisor.
        if (dimension != 0 && count > std::numeric_limits<std::uint64_t>::max() / dimension) {
            return std::nullopt;
        }
        count *= dimension;
    }
    return count;
}

base::JsonValue shape_json(std::span<const std::uint64_t> shape) {
    base::JsonArray dimensions;
    for (const std::uint64_t dimension : shape) {
        dimensions.emplace_back(static_cast<unsigned long long>(dimension));
    }
    return dimensions;
}

}  // namespace

base::Result<void, std::string> write(ByteWriter& writer, std::span<const TensorView> views) {
    // Sorting pointers leaves the caller's views as they are and copies no names or shapes.
    std::vector<const TensorView*> ordered;
    for (const auto& view : views) {
        ordered.push_back(&view);
    }
    std::ranges::stable_sort(ordered, [](const TensorView* a, const TensorView* b) { return a->name < b->name; });

    // Keys in byte order; the metadata member takes its place among the names.
    std::map<std::string, base::JsonValue> members;
    members.emplace(std::string(metadata_key), base::JsonObject{{"format", "pt"}});
    std::uint64_t offset = 0;
    for (const TensorView* view : ordered) {
        const auto bytes = byte_count(view->shape);
        // The data must be exactly as long as the shape says, because the offsets are summed from
        // the shape while the bytes written come from the data.
        if (!bytes || *bytes != view->data.size()) {
            return base::fail(fmt::format("tensor {} has {} bytes but shape {}", view->name, view->data.size(),
                                          weights::shape_text(view->shape)));
        }
        if (view->name == metadata_key || members.contains(view->name)) {
            return base::fail(fmt::format("duplicate tensor name {}", view->name));
        }
        base::JsonObject member;
        member.set("data_offsets", base::JsonArray{static_cast<unsigned long long>(offset),
                                                   static_cast<unsigned long long>(offset + *bytes)});
        member.set("dtype", "F32");
        member.set("shape", shape_json(view->shape));
        members.emplace(view->name, std::move(member));
        // The next tensor begins where this one ends: shapes [2] and [3] get the offsets [0, 8]
        // and [8, 20].
        offset += *bytes;
    }
    base::JsonObject header_object;
    for (auto& [key, value] : members) {
        header_object.set(key, std::move(value));
    }
    std::string header = base::write_json(header_object);
    // The outer remainder turns a padding of 8 into 0: a header of 61 bytes gets 3 spaces, one of
    // 64 gets none. The length written below includes the padding.
    header.append((header_alignment - header.size() % header_alignment) % header_alignment, ' ');

    std::array<std::byte, 8> length{};
    std::uint64_t header_length = header.size();
    for (std::size_t i = 0; i < length.size(); ++i) {
        // Shifting puts the lowest byte first whatever the machine's own byte order; a length of
        // 64 becomes 0x40 and seven zero bytes.
        length[i] = static_cast<std::byte>((header_length >> (8 * i)) & 0xFF);
    }
    // Every view has passed by now, so only the sink can still fail; it may then have taken part
    // of the file.
    TRY(writer.write(length));
    TRY(writer.write(std::as_bytes(std::span<const char>(header))));
    for (const TensorView* view : ordered) {
        TRY(writer.write(view->data));
    }
    return writer.flush();
}

}  // namespace quova_virtuoso::checkpoint::safetensors
