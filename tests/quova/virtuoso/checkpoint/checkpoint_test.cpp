/*
 * Builds checkpoint archives in memory, runs them through the reader and compares what comes out,
 * or the exact error, with what was put in. An archive is a zip with one pickle entry, data.pkl,
 * and one raw entry for each tensor storage; the pickle names a storage by key and the reader
 * looks for the bytes under data/ beside it. The helpers compose these layers: a callback writes
 * the state dictionary, the pickle is wrapped around it, and the storages are added as further
 * entries. One test carries the result on through the safetensors writer and parser into the
 * network, and another patches zip headers by hand to make an entry misstate its size.
 */
#include "quova/virtuoso/checkpoint/checkpoint.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <array>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/zip_writer.h"
#include "quova/virtuoso/model/decoder.h"
#include "quova/virtuoso/model/encoder.h"
#include "quova/virtuoso/support/model_weights.h"
#include "quova/virtuoso/support/pickle_writer.h"
#include "quova/virtuoso/weights/safetensors.h"
#include "quova/virtuoso/weights/safetensors_writer.h"

namespace quova_virtuoso::checkpoint {
namespace {

using quova_virtuoso_tests::PickleWriter;
using Entries = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;

// The expectation only records a failure and carries on, so callers must pass bytes that open as a
// zip even when the checkpoint inside is meant to be refused. The reader is local and gone on
// return, so tests look only at what the Checkpoint itself holds.
base::Result<Checkpoint, CheckpointError> read_archive(const std::vector<std::uint8_t>& bytes) {
    auto archive = base::ZipReader::open_bytes(bytes);
    EXPECT_TRUE(archive.has_value());
    return Checkpoint::read(*archive);
}

// A checkpoint whose state dictionary is written by `state` and whose statistics are plain.
std::vector<std::uint8_t> checkpoint_with(const std::function<void(PickleWriter&)>& state, Entries storages,
                                          bool with_stats = true) {
    // Pickle opcodes work on a stack. Before `state` runs it holds the outer dict, the key
    // "state_dict" and the empty inner dict. The callback must leave exactly these, with the inner
    // dict on top, because the setitem that follows pops the top two values and stores them in the
    // outer dict.
    PickleWriter w;
    w.proto(2).empty_dict().text("state_dict").empty_dict();
    state(w);
    w.setitem();
    // Leaving this out gives a pickle that is well formed but lacks the "stats" key, which is what
    // the missing statistics case needs.
    if (with_stats) {
        w.text("stats");
        quova_virtuoso_tests::write_plain_stats(w, {"velocity"});
        w.setitem();
    }
    w.stop();
    // Storage entries have to use the same "ckpt/" prefix as this entry: a tensor with storage key
    // "0" is read from ckpt/data/0.
    storages.insert(storages.begin(), {"ckpt/data.pkl", w.bytes()});
    return quova_virtuoso_tests::archive(storages);
}

// Gives `count` four-byte floats with the values 0.5, 1.5, 2.5 and so on, in the machine's byte
// order. A storage's byte length is thus four times its element count: floats(6) is 24 bytes.
std::vector<std::uint8_t> floats(std::size_t count) {
    std::vector<std::uint8_t> bytes(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const float value = static_cast<float>(i) + 0.5F;
        std::memcpy(bytes.data() + 4 * i, &value, 4);
    }
    return bytes;
}

// Collects what safetensors::write produces, so that it can be parsed again without touching the
// disk. Writes are appended in call order, and flush has nothing to do because no bytes are held
// back.
class MemoryWriter final : public safetensors::ByteWriter {
  public:
    base::Result<void, std::string> write(std::span<const std::byte> bytes) override {
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        bytes_.insert(bytes_.end(), data, data + bytes.size());
        return {};
    }
    base::Result<void, std::string> flush() override { return {}; }
    std::vector<std::uint8_t> bytes_;
};

TEST(Checkpoint, AFullSizeCheckpointConvertsIntoWeightsTheNetworkLoads) {
    const auto model = quova_virtuoso_tests::seeded_model(31);
    std::vector<quova_virtuoso_tests::CheckpointTensor> tensors;
    for (const auto& [name, shape] : quova_virtuoso_tests::model_tensor_shapes()) {
        // The shape is copied element by element because CheckpointTensor takes signed dimensions
        // in a vector of its own.
        tensors.push_back({name, std::vector<std::int64_t>(shape.begin(), shape.end()), model.tensors.at(name).data});
    }
    const auto read = read_archive(quova_virtuoso_tests::checkpoint_archive(tensors, {"velocity", "tempo"}));
    ASSERT_TRUE(read.has_value()) << read.error().message();
    ASSERT_EQ(read->tensors.size(), tensors.size());
    EXPECT_EQ(read->tensors.front().name, "note_embedder.fc.weight");

    std::vector<safetensors::TensorView> views;
    // begin and end are byte offsets into the storage, so it is viewed as bytes before it is cut.
    // The views borrow from `read`, which must stay alive and unchanged until the write is done.
    for (const auto& t : read->tensors) {
        const auto& storage = read->storages.at(t.storage);
        views.push_back({t.name, t.shape, std::as_bytes(std::span(storage)).subspan(t.begin, t.end - t.begin)});
    }
    MemoryWriter out;
    ASSERT_TRUE(safetensors::write(out, views).has_value());
    const auto weights = weights::SafeTensors::parse(std::as_bytes(std::span(out.bytes_)));
    ASSERT_TRUE(weights.has_value()) << weights.error().message();
    EXPECT_EQ(weights->tensors.at("performance_decoder.fc.weight").data,
              model.tensors.at("performance_decoder.fc.weight").data);
    // Loading both halves of the network checks more than the tensor compared above: the names and
    // shapes must have survived the whole trip as well.
    EXPECT_TRUE(net::encoder::ScoreEncoder::load(*weights).has_value());
    EXPECT_TRUE(net::decoder::PerformanceDecoder::load(*weights).has_value());

    // These checks fix the exact layout of the text: two-space indentation, graph_keys first even
    // when it is empty, mean directly before stds, and no newline at the end.
    const auto text = read->stats_json();
    ASSERT_TRUE(text.has_value()) << text.error().message();
    EXPECT_TRUE(text->starts_with("{\n  \"graph_keys\": [],\n  \"input_keys\": [\n"));
    EXPECT_NE(text->find("\"mean\": 0.5,\n      \"stds\": 1.5"), std::string::npos);
    EXPECT_NE(text->back(), '\n');
}

TEST(Checkpoint, TensorsSharingAStorageReadItOnce) {
    const auto read = read_archive(checkpoint_with(
        [](PickleWriter& w) {
            // Arguments are the storage key, its element count, the tensor's offset in elements
            // and its shape. Tensor a takes 2 x 2 = 4 floats from offset 0, which is bytes 0 to
            // 16; b takes 2 floats from offset 4, which is bytes 16 to 24. Both name key "0", so a
            // single storage is expected.
            w.text("a").tensor("0", 6, 0, {2, 2}).setitem();
            w.text("b").tensor("0", 6, 4, {2}).setitem();
        },
        {{"ckpt/data/0", floats(6)}}));
    ASSERT_TRUE(read.has_value()) << read.error().message();
    ASSERT_EQ(read->storages.size(), 1U);
    ASSERT_EQ(read->tensors.size(), 2U);
    EXPECT_EQ(read->tensors[0].begin, 0U);
    EXPECT_EQ(read->tensors[0].end, 16U);
    EXPECT_EQ(read->tensors[1].begin, 16U);
    EXPECT_EQ(read->tensors[1].end, 24U);
}

// The archive re-written with deflated entries, the one named `name` declaring `size` inflated bytes in both
// its local and its central header.
std::vector<std::uint8_t> deflated_with_declared_size(const std::vector<std::uint8_t>& stored, std::string_view name,
                                                      std::uint32_t size) {
    auto reader = base::ZipReader::open_bytes(stored);
    EXPECT_TRUE(reader.has_value());
    Entries entries;
    // Each entry is unpacked and packed again, so the compressed data and its other header fields
    // are genuine; only the inflated size is altered afterwards.
    for (std::size_t i = 0; i < reader->entries().size(); ++i) {
        entries.emplace_back(reader->entries()[i].name.value(), reader->read(i).value());
    }
    auto bytes = base::zip_to_bytes(entries, base::ZipCompression::Deflated).value();
    // Reads `width` bytes as a little-endian number, the order zip headers use. The bytes 50 4b 03
    // 04 give 0x04034b50, the local header signature. A width above 4 would shift past the 32-bit
    // result.
    const auto word = [&](std::size_t at, std::size_t width) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
        }
        return value;
    };
    // (signature, offset of the name length, offset of the name, offset of the inflated size)
    constexpr std::array<std::array<std::uint32_t, 4>, 2> headers{{{0x04034b50, 26, 30, 22}, {0x02014b50, 28, 46, 24}}};
    // Tries each byte position instead of following the zip structure. 46 is the length of a
    // central header without its name, so the fixed fields of both header kinds stay within the
    // buffer.
    for (std::size_t at = 0; at + 46 <= bytes.size(); ++at) {
        for (const auto& [signature, length_at, name_at, size_at] : headers) {
            // The order of the tests matters: the name is compared only where a signature and a
            // name length of the right value have been found. Both header kinds must be patched so
            // that they agree on the size.
            if (word(at, 4) == signature && word(at + length_at, 2) == name.size() &&
                std::string_view(reinterpret_cast<const char*>(bytes.data() + at + name_at), name.size()) == name) {
                for (std::size_t i = 0; i < 4; ++i) {
                    // Stores the size lowest byte first. 800,000,000 is 0x2FAF0800, so the four
                    // bytes become 00 08 AF 2F.
                    bytes[at + size_at + i] = static_cast<std::uint8_t>(size >> (8 * i));
                }
            }
        }
    }
    return bytes;
}

// The highest resident memory the process has reached so far, which Linux reports in KiB. It never
// goes down, so a difference between two calls shows only growth beyond the earlier peak.
std::uint64_t peak_resident_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss);
}

TEST(Checkpoint, AnEntryThatOverstatesItsSizeReservesNoMemoryForIt) {
    // A storage of 200 million floats whose few real bytes claim to inflate to 800 MB: reading stops at what
    // really comes out, without first setting aside what the entry claims.
    const auto archive = deflated_with_declared_size(
        checkpoint_with([](PickleWriter& w) { w.text("w").tensor("0", 200'000'000, 0, {4}).setitem(); },
                        {{"ckpt/data/0", floats(4)}}),
        "ckpt/data/0", 800'000'000);
    // Taken after the archive is built, so that the memory used for building it is not counted
    // against the read. The allowed growth is 200 MiB, far under the 800 MB claimed. The claim
    // matches the pickle, 200 million floats of 4 bytes, so comparing those two sizes would not
    // reveal the mismatch.
    const std::uint64_t before = peak_resident_kib();
    const auto read = read_archive(archive);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, CheckpointErrorKind::Entry) << read.error().message();
    EXPECT_LT(peak_resident_kib() - before, 200U * 1024U);
}

TEST(Checkpoint, RefusesCheckpointsThatDoNotHoldAFloatStateDictionary) {
    struct Case {
        std::vector<std::uint8_t> archive;
        const char* message;
    };
    // Supplies a storage of six floats and plain statistics unless a case says otherwise, so each
    // case spells out only what makes it fail.
    const auto state = [](std::function<void(PickleWriter&)> body, Entries storages = {{"ckpt/data/0", floats(6)}},
                          bool with_stats = true) { return checkpoint_with(body, std::move(storages), with_stats); };
    // The numbers in the messages come from four-byte floats. Six elements need 24 bytes, so five
    // floats give "20 bytes, expected 24", while seven exceed the limit of 24 with 28. A tensor of
    // 6 elements at offset 2 ends at element 8, outside a storage of 7.
    const Case cases[] = {
        {quova_virtuoso_tests::archive({{"model.bin", {1}}}), "checkpoint is not a PyTorch archive: no data.pkl entry"},
        {quova_virtuoso_tests::archive({{"data.pkl", {0x80, 0x02, 0x8A}}}),
         "checkpoint pickle: unsupported pickle opcode 0x8a at byte 2"},
        {quova_virtuoso_tests::archive({{"data.pkl", PickleWriter().empty_list().stop().bytes()}}),
         "unexpected checkpoint layout: the checkpoint is not a dict"},
        {quova_virtuoso_tests::archive({{"data.pkl", PickleWriter().empty_dict().stop().bytes()}}),
         "unexpected checkpoint layout: no state_dict"},
        {state([](PickleWriter& w) { w.integer(3).tensor("0", 6, 0, {6}).setitem(); }),
         "unexpected checkpoint layout: a state_dict key is not a string"},
        {state([](PickleWriter& w) { w.text("w").integer(3).setitem(); }),
         "unexpected checkpoint layout: state_dict[w] is not a tensor"},
        {state([](PickleWriter& w) { w.text("w").tensor("0", 6, 0, {6}, "HalfStorage").setitem(); }),
         "tensor w uses torch.HalfStorage; only torch.FloatStorage is supported"},
        {state([](PickleWriter& w) { w.text("w").tensor("0", 7, 2, {6}).setitem(); }),
         "tensor w is not contiguous or lies outside its storage"},
        {state([](PickleWriter& w) { w.text("w").tensor("0", 6, 0, {6}).setitem(); }, {{"ckpt/data/0", floats(5)}}),
         "storage 0 holds 20 bytes, expected 24"},
        {state([](PickleWriter& w) { w.text("w").tensor("0", 6, 0, {6}).setitem(); }, {{"ckpt/data/0", floats(7)}}),
         "checkpoint archive entry ckpt/data/0 is too large (28 bytes, limit 24)"},
        {state([](PickleWriter& w) { w.text("w").tensor("0", 300'000'000, 0, {6}).setitem(); }),
         "unexpected checkpoint layout: storage 0 is implausibly large"},
        {state([](PickleWriter& w) { w.text("w").tensor("0", 6, 0, {6}).setitem(); }, {{"ckpt/data/0", floats(6)}},
               false),
         "unexpected checkpoint layout: no stats"},
        // A second reference to a storage already read claims more elements than were read.
        {state([](PickleWriter& w) {
             // Tensor a has storage 0 read with 6 elements, 24 bytes. Tensor b claims 600
             // elements, 2400 bytes, under the same key, and has to be measured against the bytes
             // held, not against its own claim.
             w.text("a").tensor("0", 6, 0, {6}).setitem();
             w.text("b").tensor("0", 600, 0, {600}).setitem();
         }),
         "tensor b is not contiguous or lies outside its storage"},
    };
    for (const auto& c : cases) {
        const auto read = read_archive(c.archive);
        ASSERT_FALSE(read.has_value()) << c.message;
        EXPECT_EQ(read.error().message(), c.message);
    }
    const auto missing = Checkpoint::read_file("/nonexistent/checkpoint.pt");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, CheckpointErrorKind::Io);
}

// "a/b/data.pkl" comes first in the archive but has the longer name, so position alone does not
// decide. The two shorter names are equally long, and the earlier one wins.
TEST(Checkpoint, TheShortestPickleEntryIsChosen) {
    // The tensor's name marks which pickle was read. Of the two setitem calls in a row, the first
    // puts the tensor into the state dictionary and the second puts that into the outer dict.
    const auto pickle = [](const char* key) {
        PickleWriter w;
        w.empty_dict().text("state_dict").empty_dict().text(key).tensor("0", 1, 0, {1}).setitem().setitem();
        w.text("stats");
        quova_virtuoso_tests::write_plain_stats(w, {"velocity"});
        return w.setitem().stop().bytes();
    };
    // Only the x folder has a storage entry, so the read succeeds only if storages are looked up
    // beside the chosen pickle.
    const auto read = read_archive(quova_virtuoso_tests::archive({{"a/b/data.pkl", pickle("deep")},
                                                                  {"x/data.pkl", pickle("first")},
                                                                  {"y/data.pkl", pickle("second")},
                                                                  {"x/data/0", floats(1)}}));
    ASSERT_TRUE(read.has_value()) << read.error().message();
    EXPECT_EQ(read->tensors.at(0).name, "first");
}

}  // namespace
}  // namespace quova_virtuoso::checkpoint
