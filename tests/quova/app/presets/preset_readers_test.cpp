/*
 * Covers the readers that take a preset file and a target and return the component state or a
 * typed error. A VST3 preset is a binary container from which one chunk is taken, while an Audio
 * Unit preset is a property list that is handed on whole after its component codes are checked.
 * The tests build a valid file and change one thing at a time, so that each error can have only
 * one cause. Limits are tried on both sides of the boundary where the tests can do so cheaply.
 */
#include "quova/app/presets/preset_readers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "quova/app/presets/preset_files.h"

namespace quova_app_presets {
namespace {

using namespace testing;
using namespace std::string_literals;

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

PresetTarget synth() {
    return *PresetTarget::vst3(synth_class);
}

// Writes the contents under the given name and reads them back. The name matters because its
// extension takes part in choosing the format.
base::Result<std::vector<std::uint8_t>, PresetError> load(const TempFolder& folder, std::string_view name,
                                                          std::string_view contents, const PresetTarget& target) {
    const auto path = folder.path() / name;
    write_file(path, contents);
    return preset_component_state(path, target);
}

TEST(PresetReaders, Vst3ComponentStateIsTheFirstCompChunkWhateverTheLetterCase) {
    TempFolder folder;
    // The stored class id is in lower case and the file extension in upper case, and both must
    // still match. Of the two Comp chunks the first is the one returned.
    const std::string file = vst3_preset("0123456789abcdef0123456789abcdef",
                                         {{"Info", info_xml("")}, {"Comp", "first"}, {"Comp", "second"}});
    const auto state = load(folder, "Pad.VSTPRESET", file, synth());
    ASSERT_TRUE(state) << state.error().display();
    EXPECT_EQ(*state, bytes_of("first"));
}

TEST(PresetReaders, DamagedContainersNameWhatIsWrong) {
    const std::string good = vst3_preset(synth_class, {{"Comp", "state"}});
    // The file ends with the list: 8 bytes for "List" and the count, then one 20-byte entry of id,
    // offset and size. Here that is 81 - 28 = 53.
    const std::size_t list_at = good.size() - 8 - 20;
    struct Case {
        const char* detail;
        std::function<std::string()> make;
    };
    // Overwrites bytes in a fresh copy without changing its length, so the rest of the container
    // stays valid.
    const auto with = [&](std::size_t at, std::string bytes) {
        std::string file = good;
        file.replace(at, bytes.size(), bytes);
        return file;
    };
    const auto i64 = [](std::int64_t value) {
        std::string out;
        put_i64(out, value);
        return out;
    };
    const auto u32 = [](std::uint32_t value) {
        std::string out;
        put_u32(out, value);
        return out;
    };
    // The header is 48 bytes, with the class id at 8 and the list offset at 40. From list_at, the
    // count is at 4, the entry's offset at 12 and its size at 20. A list offset of size - 7 leaves
    // too little room for the 8 bytes that open a list. In the last patched case the chunk starts
    // at 48 with size 81 - 47 = 34, so it ends at 82, one byte past the file.
    const Case cases[] = {
        {"truncated header", [&] { return good.substr(0, 47); }},
        {"missing VST3 signature", [&] { return with(0, "VST2"); }},
        {"invalid format version",
         [&] {
             // Version 0 is refused, while the next test shows that a later version such as 7 is
             // accepted.
             return vst3_preset(synth_class, {{"Comp", "x"}}, 0);
         }},
        {"invalid class id", [&] { return with(8, "G"); }},
        {"negative chunk-list offset", [&] { return with(40, i64(-1)); }},
        {"chunk list outside the file", [&] { return with(40, i64(47)); }},
        {"chunk list outside the file", [&] { return with(40, i64(static_cast<std::int64_t>(good.size()) - 7)); }},
        {"missing chunk list", [&] { return with(list_at, "Lust"); }},
        {"implausible chunk count", [&] { return with(list_at + 4, u32(65)); }},
        {"truncated chunk list", [&] { return with(list_at + 4, u32(2)); }},
        {"negative chunk offset", [&] { return with(list_at + 12, i64(-5)); }},
        {"negative chunk size", [&] { return with(list_at + 20, i64(-5)); }},
        {"chunk outside the file",
         [&] { return with(list_at + 20, i64(static_cast<std::int64_t>(good.size()) - 47)); }},
        {"no component state", [&] { return vst3_preset(synth_class, {}); }},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        // Each case reuses the file name, which works because writing truncates the old contents.
        const auto state = load(folder, "Bad.vstpreset", c.make(), synth());
        ASSERT_FALSE(state) << c.detail;
        EXPECT_EQ(state.error(), (PresetError{PresetErrorKind::Damaged, c.detail}));
        EXPECT_EQ(state.error().display(), std::string("the preset is damaged (") + c.detail + ")");
    }
}

TEST(PresetReaders, BoundariesOfTheContainerStillRead) {
    TempFolder folder;
    // A later format version, and a chunk that ends exactly at the end of the file.
    std::string tail_chunk = vst3_preset(synth_class, {}, 7);
    // With no chunks the file is 48 + 8 = 56 bytes long, so this is also where the entry appended
    // below will start.
    const auto comp_at = static_cast<std::int64_t>(tail_chunk.size());
    // The last four bytes are the chunk count, changed here from 0 to 1. The string suffix is
    // needed because a plain literal would stop at the first zero byte.
    tail_chunk.replace(tail_chunk.size() - 4, 4, "\x01\0\0\0"s);
    tail_chunk += "Comp";
    put_i64(tail_chunk, comp_at);
    // The entry is itself 20 bytes long, so the chunk covers its own entry, from 56 to 76, and
    // ends exactly with the file.
    put_i64(tail_chunk, 20);
    const auto state = load(folder, "Tail.vstpreset", tail_chunk, synth());
    ASSERT_TRUE(state) << state.error().display();
    EXPECT_EQ(state->size(), 20U);

    // Sixty-three notes and one Comp make 64 chunks, the highest count accepted; 65 is refused in
    // the test above.
    std::vector<ChunkSpec> many(63, ChunkSpec{"Note", "n"});
    many.push_back({"Comp", "last"});
    const auto sixty_four = load(folder, "Many.vstpreset", vst3_preset(synth_class, many), synth());
    ASSERT_TRUE(sixty_four) << sixty_four.error().display();
    EXPECT_EQ(*sixty_four, bytes_of("last"));
}

TEST(PresetReaders, APresetForAnotherPluginIsRefused) {
    TempFolder folder;
    const std::string file = vst3_preset(synth_class, {{"Comp", "state"}});
    const auto other_class = load(folder, "A.vstpreset", file, *PresetTarget::vst3(std::string(32, 'F')));
    const auto audio_unit = load(folder, "B.vstpreset", file, PresetTarget::audio_unit(1, 2, 3));
    // The bytes and the class both fit this target, so only the extension can cause the refusal.
    const auto wrong_extension = load(folder, "C.aupreset", file, synth());
    for (const auto& result : {other_class, audio_unit, wrong_extension}) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(), "the preset belongs to another plug-in");
    }
}

TEST(PresetReaders, FilesPastTheLimitAreTooLargeInEitherFormat) {
    TempFolder folder;
    for (const char* name : {"Huge.vstpreset", "Huge.aupreset"}) {
        const auto path = folder.path() / name;
        write_file(path, "");
        // Growing an empty file gives the length without building the contents in memory. The zero
        // bytes are valid in neither format, so this error also shows that size is judged before
        // contents.
        std::filesystem::resize_file(path, preset_file_limit + 1);
        const PresetTarget target =
            std::string_view(name).ends_with("aupreset") ? PresetTarget::audio_unit(1, 2, 3) : synth();
        const auto state = preset_component_state(path, target);
        ASSERT_FALSE(state);
        EXPECT_EQ(state.error().display(), "the preset is too large");
    }
    const auto missing = preset_component_state(folder.path() / "none.vstpreset", synth());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, PresetErrorKind::Unreadable);
    EXPECT_TRUE(missing.error().display().starts_with("could not read the preset: "));
}

TEST(PresetReaders, AudioUnitPresetCodesAndName) {
    // A leading UTF-8 byte order mark is skipped. A negative code keeps its 32-bit pattern, so -1
    // becomes FFFFFFFF, an explicit plus sign is accepted, and the name is trimmed.
    const auto info =
        parse_aupreset("\xEF\xBB\xBF" + aupreset(integer(-1), integer(1634758764), "<integer>+7</integer>",
                                                 "<string>  Warm Pad </string>"));
    ASSERT_TRUE(info) << info.error().display();
    EXPECT_EQ(info->target, PresetTarget::audio_unit(0xFFFFFFFFU, 1634758764U, 7U));
    EXPECT_EQ(info->name, "Warm Pad");

    const auto blank_name = parse_aupreset(aupreset(integer(1), integer(2), integer(3), "<string> </string>"));
    ASSERT_TRUE(blank_name);
    // A name that is blank after trimming counts as no name, so callers do not receive an empty
    // one.
    EXPECT_EQ(blank_name->name, std::nullopt);

    // The first occurrence of a key wins.
    const auto twice =
        parse_aupreset("<plist><dict><key>type</key>" + integer(9) + "<key>type</key>" + integer(8) +
                       "<key>subtype</key>" + integer(2) + "<key>manufacturer</key>" + integer(3) + "</dict></plist>");
    ASSERT_TRUE(twice) << twice.error().display();
    EXPECT_EQ(twice->target, PresetTarget::audio_unit(9, 2, 3));
}

TEST(PresetReaders, BrokenAudioUnitPresets) {
    struct Case {
        std::string bytes;
        PresetError error;
    };
    const auto damaged = [](const char* detail) { return PresetError{PresetErrorKind::Damaged, detail}; };
    // An integer element is looked for first, so a string in its place counts as missing and not
    // as invalid. The two large numbers lie one step outside what 32 bits can hold: 4294967296 is
    // above the unsigned maximum and -2147483649 is below the signed minimum. Hexadecimal notation
    // is refused as well.
    const Case cases[] = {
        {"bplist00\x01\x02", {PresetErrorKind::Unsupported, "binary property list"}},
        {"<plist>\xFF</plist>", damaged("not UTF-8")},
        {"<plist><dict>", damaged("not a property list")},
        {"<plist><array/></plist>", damaged("no top-level dictionary")},
        {aupreset("<string>1</string>", integer(2), integer(3), ""), damaged("missing component code")},
        {aupreset(integer(1), integer(2), "", ""), damaged("missing component code")},
        {aupreset(integer(4294967296), integer(2), integer(3), ""), damaged("invalid component code")},
        {aupreset(integer(-2147483649), integer(2), integer(3), ""), damaged("invalid component code")},
        {aupreset(integer(1), "<integer>0x10</integer>", integer(3), ""), damaged("invalid component code")},
    };
    for (const Case& c : cases) {
        const auto info = parse_aupreset(c.bytes);
        ASSERT_FALSE(info) << c.bytes;
        EXPECT_EQ(info.error(), c.error) << c.bytes;
    }
}

TEST(PresetReaders, AudioUnitComponentStateIsTheWholeFileOfTheRightComponent) {
    TempFolder folder;
    const std::string file = aupreset(integer(1), integer(2), integer(3), "<string>Pad</string>");
    const auto state = load(folder, "Pad.AUPreset", file, PresetTarget::audio_unit(1, 2, 3));
    ASSERT_TRUE(state) << state.error().display();
    // The state is the complete XML text, not just the value under its data key.
    EXPECT_EQ(*state, bytes_of(file));

    // Only the manufacturer differs, 4 against 3, so a match on type and subtype alone is not
    // enough.
    const auto other = load(folder, "Pad.aupreset", file, PresetTarget::audio_unit(1, 2, 4));
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().kind, PresetErrorKind::OtherPlugin);
}

}  // namespace
}  // namespace quova_app_presets
