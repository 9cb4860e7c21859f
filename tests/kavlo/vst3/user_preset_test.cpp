/*
 * Checks the VST3 preset codec by round trips and by damaging encoded bytes in place. encode()
 * builds a valid file around the shared class ID and component state, the tests overwrite single
 * fields at known offsets, and reason() turns the parser's verdict into a string to compare. The
 * offsets follow from the layout: a 48-byte header, the chunk data, then a list of an 8-byte head
 * and 20 bytes per entry. Changing kComponent's length moves every offset written for the
 * two-chunk file.
 */
#include "kavlo/vst3/user_preset.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kavlo::user_preset {
namespace {

const id::ClassId kClass = id::ClassId::from_str("0123456789ABCDEF0011223344556677").value();
const std::vector<std::uint8_t> kComponent = {1, 2, 3, 4, 5};

// No controller argument leaves the controller chunk out, while an empty vector writes a chunk of
// size zero; the two must read back differently.
std::vector<std::uint8_t> encode(std::optional<std::vector<std::uint8_t>> controller = std::nullopt) {
    std::optional<std::span<const std::uint8_t>> view;
    if (controller) {
        view = *controller;
    }
    return encode_vst3_user_preset(kClass, kComponent, view).value();
}

// Writes little-endian, low byte first. The cast to unsigned comes before the shift, so -1 becomes
// eight 0xFF bytes.
void put_i64(std::vector<std::uint8_t>& bytes, std::size_t at, std::int64_t value) {
    for (int i = 0; i < 8; ++i) {
        bytes[at + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    }
}

std::string reason(const std::vector<std::uint8_t>& bytes) {
    auto read = Vst3UserPreset::from_bytes(bytes);
    if (read) {
        return "accepted";
    }
    return read.error().kind == Vst3UserPresetError::Kind::TooLarge ? "too large" : read.error().reason;
}

TEST(Vst3UserPreset, WrittenFilesReadBackWithOrWithoutControllerState) {
    auto bytes = encode();
    // 76 is the 48-byte header, the 8-byte list head and one 20-byte entry.
    EXPECT_EQ(bytes.size(), 76 + kComponent.size());
    auto preset = Vst3UserPreset::from_bytes(bytes).value();
    EXPECT_EQ(preset.class_id, kClass);
    EXPECT_EQ(std::vector<std::uint8_t>(preset.component_state.begin(), preset.component_state.end()), kComponent);
    EXPECT_FALSE(preset.controller_state);

    auto with_empty = encode(std::vector<std::uint8_t>{});
    auto read = Vst3UserPreset::from_bytes(with_empty).value();
    ASSERT_TRUE(read.controller_state);
    EXPECT_TRUE(read.controller_state->empty());

    // Lower-case digits name the same class.
    for (std::size_t i = 8; i < 40; ++i) {
        bytes[i] = static_cast<std::uint8_t>(std::tolower(bytes[i]));
    }
    EXPECT_EQ(Vst3UserPreset::from_bytes(bytes)->class_id, kClass);
}

TEST(Vst3UserPreset, EveryMalformationIsNamed) {
    auto base = encode(std::vector<std::uint8_t>{9, 9});  // Comp [48, 53), Cont [53, 55), list at 55
    const std::size_t list = 55;
    auto with = [&](auto change) {
        auto bytes = base;
        change(bytes);
        return reason(bytes);
    };
    EXPECT_EQ(reason(base), "accepted");
    EXPECT_EQ(reason(std::vector<std::uint8_t>(75)), "file is shorter than the minimum whole-state container");
    EXPECT_EQ(with([](auto& b) { b[0] = 'X'; }), "header ID is not VST3");
    EXPECT_EQ(with([](auto& b) { b[4] = 2; }), "format version is not 1");
    EXPECT_EQ(with([](auto& b) { b[10] = 0xFF; }), "class ID is not ASCII hexadecimal");
    // 'g' is ASCII, so it passes the check that 0xFF fails above and reaches the digit check.
    EXPECT_EQ(with([](auto& b) { b[10] = 'g'; }), "class ID is not 32 hexadecimal digits");
    EXPECT_EQ(with([](auto& b) { put_i64(b, 40, -1); }), "chunk-list offset is negative");
    // Offset 40 lies inside the header, before the data area that starts at 48.
    EXPECT_EQ(with([](auto& b) { put_i64(b, 40, 40); }), "chunk-list offset is outside the file");
    EXPECT_EQ(with([&](auto& b) { b[list] = 'X'; }), "chunk-list ID is not List");
    EXPECT_EQ(with([&](auto& b) { b[list + 4] = 0; }), "chunk count is outside 1..=128");
    EXPECT_EQ(with([](auto& b) { b.push_back(0); }), "chunk list does not end at EOF");
    EXPECT_EQ(with([&](auto& b) { put_i64(b, list + 8 + 4, -1); }), "chunk offset is negative");
    EXPECT_EQ(with([&](auto& b) { put_i64(b, list + 8 + 12, -1); }), "chunk size is negative");
    // 48 + 8 = 56, one byte past the data area's end at 55.
    EXPECT_EQ(with([&](auto& b) { put_i64(b, list + 8 + 12, 8); }), "chunk range is outside the data area");
    // list + 28 is the second entry, after the head and one entry; [50, 52) then falls inside
    // Comp's [48, 53).
    EXPECT_EQ(with([&](auto& b) { put_i64(b, list + 28 + 4, 50); }), "chunk ranges overlap");
    EXPECT_EQ(with([&](auto& b) { std::memcpy(b.data() + list + 28, "Comp", 4); }), "chunk ID is duplicated");
    EXPECT_EQ(with([&](auto& b) { std::memcpy(b.data() + list + 8, "Info", 4); }), "component-state chunk is missing");
}

TEST(Vst3UserPreset, EmptyChunksOverlapOnlyStrictlyInsideAndOtherChunksAreIgnored) {
    auto base = encode(std::vector<std::uint8_t>{9, 9});
    const std::size_t list = 55;
    auto bytes = base;
    std::memcpy(bytes.data() + list + 28, "Info", 4);  // the second chunk becomes an unknown one
    put_i64(bytes, list + 28 + 12, 0);
    put_i64(bytes, list + 28 + 4, 48);  // empty, at the component's start
    EXPECT_EQ(reason(bytes), "accepted");
    put_i64(bytes, list + 28 + 4, 50);  // empty, inside the component
    EXPECT_EQ(reason(bytes), "chunk ranges overlap");
    // The buffer is all zeros and has no valid header either, so this answer also shows that the
    // size is checked first.
    EXPECT_EQ(reason(std::vector<std::uint8_t>(kMaxPresetBytes + 1)), "too large");
}

}  // namespace
}  // namespace kavlo::user_preset
