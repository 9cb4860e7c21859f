/*
 * Checks the safetensors writer's exact bytes and refusals, and the reader's refusals and shape
 * checks. Views are written into memory and the same bytes parsed back, so the round trip touches
 * no disk. Damaged inputs are built by hand from a length, a header text and zeroed data. Many
 * failures are compared by their full message, so rewording an error breaks these tests.
 */
#include "quova/virtuoso/weights/safetensors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "quova/virtuoso/weights/safetensors_writer.h"

namespace quova_virtuoso::weights {
namespace {

namespace st = checkpoint::safetensors;

// Keeps the written bytes in order, so a test can look at the exact file, or see from an empty
// bytes_ that a refused write emitted nothing. Neither call fails, so an error from st::write
// comes from its own checks.
class MemoryWriter final : public st::ByteWriter {
  public:
    base::Result<void, std::string> write(std::span<const std::byte> bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return {};
    }
    base::Result<void, std::string> flush() override { return {}; }
    std::vector<std::byte> bytes_;
};

// The span points into the vector, which must outlive it; hence the named vectors in the tests.
std::span<const std::byte> bytes_of(const std::vector<float>& values) {
    return std::as_bytes(std::span(values));
}

// A file of the given header text and data bytes.
std::vector<std::byte> file(const std::string& header, std::size_t data_bytes) {
    // The vector starts zeroed, so the data after the header is all zero bytes. Nothing compares
    // data_bytes with the header, so the two can be made to disagree.
    std::vector<std::byte> out(8 + header.size() + data_bytes);
    const std::uint64_t length = header.size();
    std::memcpy(out.data(), &length, 8);
    std::memcpy(out.data() + 8, header.data(), header.size());
    return out;
}

TEST(SafeTensorsWriter, WritesSortedCompactPaddedHeaderAndDataWithoutGaps) {
    const std::vector<float> b{1, 2};
    const std::vector<float> a{3, 4, 5};
    const std::vector<float> scalar{6};
    // Entries and data both follow the byte order of the names: Z (0x5A), then the underscore
    // (0x5F), then a (0x61). The offsets therefore run Z 0 to 4, a 4 to 16, b 16 to 24, and e,
    // which has a zero dimension, 24 to 24.
    const std::vector<st::TensorView> views{
        {"b", {2}, bytes_of(b)}, {"a", {3}, bytes_of(a)}, {"Z", {}, bytes_of(scalar)}, {"e", {0, 4}, {}}};
    MemoryWriter out;
    ASSERT_TRUE(st::write(out, views).has_value());
    std::uint64_t length = 0;
    std::memcpy(&length, out.bytes_.data(), 8);
    EXPECT_EQ(length % 8, 0U);
    const std::string header(reinterpret_cast<const char*>(out.bytes_.data() + 8), length);
    // The padding is trailing spaces that the stored length includes, so they are cut off before
    // comparing.
    EXPECT_EQ(header.substr(0, header.find_last_not_of(' ') + 1),
              R"({"Z":{"data_offsets":[0,4],"dtype":"F32","shape":[]},"__metadata__":{"format":"pt"},)"
              R"("a":{"data_offsets":[4,16],"dtype":"F32","shape":[3]},)"
              R"("b":{"data_offsets":[16,24],"dtype":"F32","shape":[2]},)"
              R"("e":{"data_offsets":[24,24],"dtype":"F32","shape":[0,4]}})");
    float first_of_a = 0;
    // Data starts behind the 8 length bytes and the padded header; a lies 4 bytes in, after the
    // single float of Z.
    std::memcpy(&first_of_a, out.bytes_.data() + 8 + length + 4, 4);
    EXPECT_EQ(first_of_a, 3.0F);

    const auto read = SafeTensors::parse(out.bytes_);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    EXPECT_EQ(read->tensors.size(), 4U);
    EXPECT_EQ(read->tensors.at("a").data, a);
    EXPECT_EQ(read->tensors.at("b").data, b);
    EXPECT_EQ(read->tensors.at("Z").data, scalar);
    EXPECT_TRUE(read->tensors.at("e").data.empty());
}

TEST(SafeTensorsWriter, RefusesBadViewsBeforeWritingAnything) {
    const std::vector<float> twelve_bytes{1, 2, 3};
    struct Case {
        std::vector<st::TensorView> views;
        const char* message;
    };
    // Three floats are 12 bytes, while [2, 2] needs 16. The name __metadata__ collides with the
    // entry the writer adds itself. 2^62 times 2^62 does not fit 64 bits, so its product wraps to
    // 0 if multiplied plainly.
    const Case cases[] = {
        {{{"w", {2, 2}, bytes_of(twelve_bytes)}}, "tensor w has 12 bytes but shape [2, 2]"},
        {{{"__metadata__", {3}, bytes_of(twelve_bytes)}}, "duplicate tensor name __metadata__"},
        {{{"w", {3}, bytes_of(twelve_bytes)}, {"w", {3}, bytes_of(twelve_bytes)}}, "duplicate tensor name w"},
        {{{"w", {1ULL << 62, 1ULL << 62}, bytes_of(twelve_bytes)}},
         "tensor w has 12 bytes but shape [4611686018427387904, 4611686018427387904]"},
    };
    for (const auto& c : cases) {
        MemoryWriter out;
        const auto written = st::write(out, c.views);
        ASSERT_FALSE(written.has_value()) << c.message;
        EXPECT_EQ(written.error(), c.message);
        EXPECT_TRUE(out.bytes_.empty());
    }
}

TEST(SafeTensorsReader, RefusesDamagedFilesWithTheirReason) {
    std::vector<std::byte> huge_header(8);
    // One byte over 100 MiB. The file ends right after the length, so the size limit must be
    // tested before truncation for this message to appear.
    const std::uint64_t too_long = 104'857'601;
    std::memcpy(huge_header.data(), &too_long, 8);
    std::vector<std::byte> short_header(20);
    const std::uint64_t sixteen = 16;
    std::memcpy(short_header.data(), &sixteen, 8);
    struct Case {
        std::vector<std::byte> bytes;
        const char* message;
    };
    // An entry that is no object reads as one without a dtype. Offsets [8, 4] count as a span of 0
    // rather than wrapping. Offsets [4, 12] have the right size for shape [2], so only the end of
    // the 8 data bytes stops them.
    const Case cases[] = {
        {std::vector<std::byte>(7), "safetensors file is truncated: missing header length"},
        {huge_header, "malformed safetensors header: header length 104857601 is implausibly large"},
        {short_header, "safetensors file is truncated: header runs past end of file"},
        {file("[1]", 0), "malformed safetensors header: header is not a JSON object"},
        {file(R"({"w":{"dtype":"F16","shape":[1],"data_offsets":[0,2]}})", 2),
         "tensor w has dtype F16; only F32 is supported"},
        {file(R"({"w":{"shape":[1],"data_offsets":[0,4]}})", 4),
         "malformed safetensors header: tensor w: missing dtype"},
        {file(R"({"w":7})", 4), "malformed safetensors header: tensor w: missing dtype"},
        {file(R"({"w":{"dtype":"F32","data_offsets":[0,4]}})", 4),
         "malformed safetensors header: tensor w: missing shape"},
        {file(R"({"w":{"dtype":"F32","shape":[-1],"data_offsets":[0,4]}})", 4),
         "malformed safetensors header: tensor w: shape is not a list of integers"},
        {file(R"({"w":{"dtype":"F32","shape":[1],"data_offsets":[0]}})", 4),
         "malformed safetensors header: tensor w: data_offsets must be [begin, end]"},
        {file(R"({"w":{"dtype":"F32","shape":[1],"data_offsets":[8,4]}})", 8),
         "malformed safetensors header: tensor w: data_offsets span 0 bytes but shape [1] needs 4"},
        {file(R"({"w":{"dtype":"F32","shape":[2],"data_offsets":[0,4]}})", 8),
         "malformed safetensors header: tensor w: data_offsets span 4 bytes but shape [2] needs 8"},
        {file(R"({"w":{"dtype":"F32","shape":[2],"data_offsets":[4,12]}})", 8),
         "safetensors file is truncated: data of tensor w"},
    };
    for (const auto& c : cases) {
        const auto read = SafeTensors::parse(c.bytes);
        ASSERT_FALSE(read.has_value()) << c.message;
        EXPECT_EQ(read.error().message(), c.message);
    }
    const auto not_json = SafeTensors::parse(file("{", 0));
    ASSERT_FALSE(not_json.has_value());
    EXPECT_EQ(not_json.error().kind, WeightsErrorKind::Json);
}

TEST(SafeTensorsReader, HandsOutTensorsOnlyInTheirExactShape) {
    SafeTensors weights;
    // Both wrong shapes asked for below hold the same 21504 elements, so comparing element counts
    // alone would accept them.
    weights.tensors["fc.weight"] = Tensor{{84, 256}, std::vector<float>(84 * 256, 1.0F)};
    const auto wrong = weights.matrix("fc.weight", 256, 84);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().message(), "tensor fc.weight has shape [84, 256], expected [256, 84]");
    EXPECT_EQ(weights.tensor("fc.bias", {256}).error().message(), "tensor fc.bias is missing from the weights file");
    EXPECT_EQ(weights.tensor("fc.weight", {84, 256, 1}).error().kind, WeightsErrorKind::Shape);
    const auto right = weights.matrix("fc.weight", 84, 256);
    ASSERT_TRUE(right.has_value());
    EXPECT_EQ(right->rows(), 84U);
    const auto missing = SafeTensors::load("/nonexistent/virtuosonet.safetensors");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, WeightsErrorKind::Read);
}

}  // namespace
}  // namespace quova_virtuoso::weights
