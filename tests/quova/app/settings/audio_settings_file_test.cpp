/*
 * Checks the audio output choice on its way between JSON text, the settings file and the audio
 * backend. Parsing either yields complete settings or nothing, and writing gives one fixed layout.
 * Loading never reports an error in these tests: what it cannot use becomes the automatic default.
 * Saving goes through a temporary file next to the target, so that a failed save leaves the old
 * content in place. The file tests run in a scratch folder that is deleted when the test ends.
 */
#include "quova/app/settings/audio_settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/read_file.h"

namespace quova_app_settings {
namespace {

namespace fs = std::filesystem;

// Leaving out the buffer gives the default request, the same value that parsing yields when the
// JSON has no "buffer".
PersistedOutputSelection explicit_output(std::string id, std::uint32_t rate, std::uint16_t channels,
                                         PersistedBufferRequest buffer = DefaultBufferRequest{}) {
    return PersistedOutputSelection{ExplicitSelection{std::move(id), rate, channels, buffer}};
}

// A folder of its own for each test: the tests of this file run side by side.
struct Scratch {
    fs::path root;
    Scratch() {
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and it
        // creates the folder under a name not yet in use.
        std::string pattern = (fs::temp_directory_path() / "quova-audio-settings-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
    }
    // Runs also when an ASSERT leaves the test early, so no folder stays behind.
    ~Scratch() { fs::remove_all(root); }
    // Replaces the whole file. Binary mode keeps each byte as given, and the stream closes before
    // the function returns, so a load right after it sees the full text.
    void write(const std::string& name, std::string_view text) const {
        std::ofstream(root / name, std::ios::binary | std::ios::trunc) << text;
    }
    // For files the test knows to exist: the result is dereferenced without a check.
    [[nodiscard]] std::string read(const std::string& name) const { return *base::read_file(root / name, 1 << 16); }
};

TEST(AudioSettingsFile, ReadsTheFileExactlyOrNotAtAll) {
    const auto automatic = std::optional<AudioSettings>(AudioSettings{});
    const auto fixed = AudioSettings{explicit_output("usb", 48000, 2, FixedBufferRequest{256})};
    const auto device_default = AudioSettings{explicit_output("usb", 44100, 1)};
    // Unknown members are ignored, order is free, and a missing "output" means automatic.
    // Everything else must fit exactly, or the whole text is refused: 70000 exceeds the 65535 of a
    // 16-bit channel count, a rate may be neither negative nor fractional, and a fixed buffer
    // needs its frames. A repeated "mode" is refused even when both values agree, and so is
    // anything after the closing brace.
    const std::pair<std::string_view, std::optional<AudioSettings>> cases[] = {
        {R"({})", automatic},
        {R"({"output": {"mode": "automatic"}, "extra": 1})", automatic},
        {R"({"output": {"mode": "explicit", "device_id": "usb", "sample_rate": 44100, "channels": 1}})",
         device_default},
        {R"({"output": {"buffer": {"frames": 256, "mode": "fixed", "x": []}, "channels": 2, "sample_rate": 48000,
            "device_id": "usb", "mode": "explicit", "note": "ignored"}})",
         fixed},
        {R"({"output": {"mode": "explicit", "device_id": "usb", "sample_rate": 44100, "channels": 1,
            "buffer": {"mode": "default", "frames": null}}})",
         device_default},
        {R"({"output": {"mode": "explicit", "device_id": "usb", "sample_rate": 48000, "channels": 2,
            "buffer": {"mode": "fixed"}}})",
         std::nullopt},
        {R"({"output": {"mode": "explicit", "device_id": "usb", "sample_rate": 48000, "channels": 70000}})",
         std::nullopt},
        {R"({"output": {"mode": "explicit", "device_id": "usb", "sample_rate": -1, "channels": 2}})", std::nullopt},
        {R"({"output": {"mode": "explicit", "device_id": "usb", "sample_rate": 48000.5, "channels": 2}})",
         std::nullopt},
        {R"({"output": {"mode": "explicit", "device_id": "usb", "channels": 2}})", std::nullopt},
        {R"({"output": {"mode": "explicit", "device_id": 7, "sample_rate": 48000, "channels": 2}})", std::nullopt},
        {R"({"output": {"mode": "system"}})", std::nullopt},
        {R"({"output": {"mode": "automatic", "mode": "automatic"}})", std::nullopt},
        {R"({"output": "automatic"})", std::nullopt},
        {R"({} [])", std::nullopt},
        {R"([])", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(AudioSettings::parse(text), expected) << text;
}

TEST(AudioSettingsFile, WritesMembersInTheirOrder) {
    // The text is compared byte for byte: two spaces per level and no line break at the end.
    EXPECT_EQ(AudioSettings{}.to_text(),
              "{\n"
              "  \"output\": {\n"
              "    \"mode\": \"automatic\"\n"
              "  }\n"
              "}");
    // The quotes inside the device id must be escaped, so hw:"1" is written as hw:\"1\" in the
    // file.
    EXPECT_EQ(AudioSettings{explicit_output("hw:\"1\"", 96000, 2, FixedBufferRequest{128})}.to_text(),
              "{\n"
              "  \"output\": {\n"
              "    \"mode\": \"explicit\",\n"
              "    \"device_id\": \"hw:\\\"1\\\"\",\n"
              "    \"sample_rate\": 96000,\n"
              "    \"channels\": 2,\n"
              "    \"buffer\": {\n"
              "      \"mode\": \"fixed\",\n"
              "      \"frames\": 128\n"
              "    }\n"
              "  }\n"
              "}");
}

TEST(AudioSettingsFile, ChoiceSurvivesARestartAndUnlistedMembersGo) {
    Scratch s;
    // The folder "nested" does not exist yet, so saving has to create it.
    const auto path = s.root / "nested" / "audio.json";
    const AudioSettings chosen{explicit_output("sdl:Speakers", 44100, 2, FixedBufferRequest{512})};
    ASSERT_TRUE(chosen.save_to(path));
    // The temporary name is the target's name plus ".tmp", and it must be gone after a successful
    // save.
    EXPECT_FALSE(fs::exists(s.root / "nested" / "audio.json.tmp"));
    EXPECT_EQ(AudioSettings::load_from(path), chosen);

    // "colour" and "version" do not stop the load, but they are not remembered either, so saving
    // again writes the plain automatic text without them.
    s.write("audio.json", R"({"output": {"mode": "automatic", "colour": "red"}, "version": 3})");
    const auto loaded = AudioSettings::load_from(s.root / "audio.json");
    ASSERT_TRUE(loaded.save_to(s.root / "audio.json"));
    EXPECT_EQ(s.read("audio.json"), AudioSettings{}.to_text());
}

TEST(AudioSettingsFile, BackupIsReadOnlyWhenTheFileIsMissing) {
    Scratch s;
    const auto backup = AudioSettings{explicit_output("usb", 48000, 2)};
    // The backup stays in the folder for the whole test, so each default result further down shows
    // that it was not consulted.
    s.write("audio.json.bak", backup.to_text());
    EXPECT_EQ(AudioSettings::load_from(s.root / "audio.json"), backup);
    // Loading from the backup only reads: it does not put the missing file back.
    EXPECT_FALSE(fs::exists(s.root / "audio.json"));

    s.write("audio.json", "{not json");  // an invalid file does not fall back
    EXPECT_EQ(AudioSettings::load_from(s.root / "audio.json"), AudioSettings{});
    // The invalid text is left untouched by the load, so the user's file is not overwritten with
    // defaults.
    EXPECT_EQ(s.read("audio.json"), "{not json");

    // All members are present and in range, but the byte 0xFF can never occur in UTF-8, so the
    // text is refused as a whole.
    s.write("audio.json",
            "{\"output\": {\"mode\": \"explicit\", \"device_id\": \"\xff\", \"sample_rate\": 1, "
            "\"channels\": 1}}");
    EXPECT_EQ(AudioSettings::load_from(s.root / "audio.json"), AudioSettings{});

    fs::remove(s.root / "audio.json");
    fs::create_directory(s.root / "audio.json");  // a folder in its place is not a missing file
    EXPECT_EQ(AudioSettings::load_from(s.root / "audio.json"), AudioSettings{});
}

TEST(AudioSettingsFile, FailedSaveLeavesTheOldFileAndNoTemporary) {
    Scratch s;
    s.write("audio.json", AudioSettings{}.to_text());
    // A folder that is not empty blocks the temporary name, so the save fails before it reaches
    // the target.
    fs::create_directories(s.root / "audio.json.tmp" / "occupied");
    const auto failed = AudioSettings{explicit_output("usb", 48000, 2)}.save_to(s.root / "audio.json");
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().text.empty());
    // The old settings are still there in full, since the target is replaced only by the final
    // rename.
    EXPECT_EQ(s.read("audio.json"), AudioSettings{}.to_text());

    // A rename that fails (a folder holds the target's name) removes the temporary file.
    fs::remove_all(s.root / "audio.json.tmp");
    fs::remove(s.root / "audio.json");
    // Now the temporary file can be written, and the failure moves to the last step: a file cannot
    // be renamed over a folder.
    fs::create_directories(s.root / "audio.json" / "occupied");
    ASSERT_FALSE(AudioSettings{}.save_to(s.root / "audio.json"));
    EXPECT_FALSE(fs::exists(s.root / "audio.json.tmp"));

    // A bare file name has an empty parent path, which is refused with a message of its own.
    const auto no_parent = AudioSettings{}.save_to("audio.json");
    ASSERT_FALSE(no_parent);
    EXPECT_EQ(no_parent.error().text, "audio settings path has no parent");
}

TEST(AudioSettingsFile, SelectionsConvertToTheBackendAndBackUnchanged) {
    // Covers the three shapes a selection can take: automatic, explicit with the default buffer,
    // and explicit with a fixed one.
    for (const auto& selection : {PersistedOutputSelection{}, explicit_output("a", 44100, 1),
                                  explicit_output("b", 192000, 6, FixedBufferRequest{64})}) {
        EXPECT_EQ(PersistedOutputSelection::from_backend(selection.to_backend()), selection);
    }
    // The round trip above would also pass if both directions made the same mistake, so one
    // backend value is examined directly.
    const auto backend = explicit_output("b", 96000, 2, FixedBufferRequest{32}).to_backend();
    const auto* chosen = std::get_if<quova_audio::backend::ExplicitOutput>(&backend);
    // get_if gives null when the variant holds another alternative, so the test must stop here
    // before the pointer is used.
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->buffer, quova_audio::backend::OutputBufferRequest(quova_audio::backend::FixedBuffer{32}));
}

}  // namespace
}  // namespace quova_app_settings
