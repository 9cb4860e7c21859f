/*
 * Checks audio bounces by writing real files into a scratch folder and reading them back, and
 * checks the helpers that name and choose stems without rendering. Exports go through
 * write_export_cancellable, which gives the written paths or an error text; the folder listing is
 * often compared as well, so that a stray file fails the test. WAV files are measured straight
 * from their bytes, which relies on a 44-byte header followed by 16-bit stereo samples. Outside
 * tools confirm a format only where they are installed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "quova/app/export/audio_files.h"
#include "quova/app/export/export_job.h"
#include "quova/app/export/fixtures.h"
#include "quova/app/export/raw_bounce.h"
#include "quova/app/playback/stem_routing.h"
#include "quova/audio/render.h"

namespace quova_app_export {
namespace {

namespace fs = std::filesystem;
using export_fixtures::duet_inputs;
using export_fixtures::names_in;
using export_fixtures::read_text;
using export_fixtures::ScratchFolder;
using export_fixtures::stem_options;
using export_fixtures::write_text;
using ::testing::ElementsAre;

/// The data size of a 16-bit stereo WAV written by the bounce, in frames.
std::uint64_t wav_frames(const fs::path& path) {
    const std::string bytes = read_text(path);
    // Too short to hold the header, so it counts as zero frames.
    if (bytes.size() < 44) {
        return 0;
    }
    std::uint32_t size = 0;
    // The data size is stored low byte first at offsets 40 to 43, so the loop starts at the high
    // end. Bytes 10 B1 02 00 give 0x0002B110 = 176,400, and at two 2-byte samples a frame that is
    // 44,100 frames.
    for (int i = 3; i >= 0; --i) {
        size = (size << 8) | static_cast<std::uint8_t>(bytes[40 + i]);
    }
    return size / 4;
}

/// The loudest of the last `frames` frames of a 16-bit stereo WAV written by the bounce, as a share of full scale.
double final_peak(const fs::path& path, std::size_t frames) {
    const std::string bytes = read_text(path);
    constexpr std::size_t kHeader = 44;
    constexpr std::size_t kFrameBytes = 4;
    // The inner min keeps the unsigned subtraction from wrapping when more frames are asked for
    // than the file has, and the outer max keeps the header out of the samples. For 441 frames of
    // a 176,444-byte file the scan starts at 176,444 - 1,764 = 174,680.
    const std::size_t from = std::max(kHeader, bytes.size() - std::min(bytes.size(), frames * kFrameBytes));
    double peak = 0;
    // Left and right samples are scanned as one run, so the peak is that of the louder channel.
    // With no sample data the loop does not run and the peak is 0.
    for (std::size_t at = from; at + 1 < bytes.size(); at += 2) {
        const auto low = static_cast<std::uint8_t>(bytes[at]);
        const auto high = static_cast<std::uint8_t>(bytes[at + 1]);
        // The cast to a signed type restores the sign: bytes 00 C0 make 0xC000, which is -16,384
        // and a peak of 0.5.
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
        peak = std::max(peak, std::abs(static_cast<double>(sample)) / 32768.0);
    }
    return peak;
}

// The shell's exit status is the verdict, and the tool's own output is dropped.
bool accepted(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}
bool have_tool(const std::string& tool) {
    return accepted("command -v " + tool);
}

// Horn and horn would be the same file on a file system that ignores case, so the second gets a
// number although the strings differ.
TEST(AudioExport, StemsOfNamesThatDifferOnlyInCaseGetDistinctFilesOfEqualLength) {
    ScratchFolder folder;
    const auto written = write_export_cancellable(duet_inputs("Horn", "horn"), ExportFormat::Wav, stem_options(),
                                                  folder / "X.wav", nullptr);
    ASSERT_TRUE(written) << written.error();
    EXPECT_THAT(*written, ElementsAre(folder / "X - Horn.wav", folder / "X - horn-2.wav"));
    EXPECT_THAT(names_in(folder.path()), ElementsAre("X - Horn.wav", "X - horn-2.wav"));
    const std::uint64_t frames = wav_frames(folder / "X - Horn.wav");
    // More than one second at 44.1 kHz, so a file with a header and hardly any sound fails.
    EXPECT_GT(frames, 44'100U);
    // Stems of equal length line up when they are placed side by side from the start.
    EXPECT_EQ(wav_frames(folder / "X - horn-2.wav"), frames);
    if (have_tool("sox")) {
        EXPECT_TRUE(accepted("sox '" + (folder / "X - horn-2.wav").string() + "' -n stat"));
    }
}

TEST(AudioExport, MixedBouncesAreAcceptedByOutsideTools) {
    struct Case {
        ExportFormat format;
        const char* name;
        const char* tool;
        const char* command;
    };
    // The two tools go to different depths: sox --i reads the header, while flac -t decodes the
    // whole stream.
    const Case cases[] = {
        {ExportFormat::Wav, "mix.wav", "sox", "sox --i"},
        {ExportFormat::Flac, "mix.flac", "flac", "flac -t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        // Default options ask for one mixed file, so both parts end up under the name given.
        const auto written =
            write_export_cancellable(duet_inputs("Horn", "Tuba"), c.format, {}, folder / c.name, nullptr);
        ASSERT_TRUE(written) << written.error();
        EXPECT_THAT(names_in(folder.path()), ElementsAre(c.name));
        if (have_tool(c.tool)) {
            EXPECT_TRUE(accepted(std::string(c.command) + " '" + (folder / c.name).string() + "'"));
        }
    }
}

// The last whole notes ring on past their end, through their release and the reverb, instead of stopping dead.
TEST(AudioExport, AMixedBounceEndsInSilenceRatherThanCuttingTheLastNotesOff) {
    for (const bool reverb : {true, false}) {
        SCOPED_TRACE(reverb ? "reverb" : "dry");
        ScratchFolder folder;
        ExportInputs inputs = duet_inputs("Horn", "Tuba");
        inputs.reverb = reverb;
        const auto written = write_export_cancellable(inputs, ExportFormat::Wav, {}, folder / "mix.wav", nullptr);
        ASSERT_TRUE(written) << written.error();
        // At 44.1 kHz 441 frames last 10 ms, and 0.001 of full scale is 60 dB down, about 33 steps
        // of a 16-bit sample.
        constexpr std::size_t kLastTenMilliseconds = 441;
        constexpr double kSixtyDecibelsDown = 0.001;
        EXPECT_LT(final_peak(folder / "mix.wav", kLastTenMilliseconds), kSixtyDecibelsDown);
    }
}

// At the default master volume, a mix of SoundFont parts is as loud as the parts rendered and summed, which is how
// loud playback sounds: the master gain does not leave the file some 10 dB below what the musician heard.
TEST(AudioExport, AMixedBounceAtTheDefaultMasterVolumeIsAsLoudAsItsRenderedParts) {
    constexpr float kDefaultMasterVolume = 0.32F;
    ScratchFolder folder;
    ExportInputs inputs = duet_inputs("Horn", "Tuba");
    inputs.reverb = false;
    inputs.master_gain = kDefaultMasterVolume;
    const auto written = write_export_cancellable(inputs, ExportFormat::Wav, {}, folder / "mix.wav", nullptr);
    ASSERT_TRUE(written) << written.error();

    std::vector<float> summed;
    for (std::size_t part = 0; part < 2; ++part) {
        const auto stem = quova_app_playback::part_stem_for_render(*inputs.musicxml, inputs.humanization, part);
        ASSERT_TRUE(stem);
        const auto pcm = quova_audio::render::render_midi_pcm(stem->first, kBounceSampleRate, 2, false);
        // Parts may differ in length; growing the sum adds zeros, so a shorter part counts as
        // silent after its end.
        summed.resize(std::max(summed.size(), pcm.size()));
        for (std::size_t i = 0; i < pcm.size(); ++i) {
            summed[i] += pcm[i];
        }
    }
    float rendered = 0;
    for (float sample : summed) {
        rendered = std::max(rendered, std::abs(sample));
    }
    // Without a floor, a silent render and a silent file would agree at zero and the comparison
    // would pass.
    ASSERT_GT(rendered, 0.05F);
    // Given the file's full frame count, final_peak looks at the whole bounce and not just its
    // end.
    const double exported = final_peak(folder / "mix.wav", wav_frames(folder / "mix.wav"));
    // The tolerance is two percent of the rendered peak: for 0.5 the file may peak between 0.49
    // and 0.51.
    EXPECT_NEAR(exported, rendered, rendered * 0.02);
}

TEST(AudioExport, StemFilesThatAlreadyExistAreReplacedOnlyWithConsent) {
    ScratchFolder folder;
    write_text(folder / "X - Tuba.wav", "old");
    std::vector<fs::path> asked;
    bool agree = false;
    // Both locals are captured by reference, so setting agree later changes this same callback's
    // answer.
    const ReplaceConsent consent = [&](std::span<const fs::path> paths) {
        asked.assign(paths.begin(), paths.end());
        return agree;
    };
    // With no callback to ask, an existing stem is an error and nothing is replaced.
    const auto refused = write_export_cancellable(duet_inputs("Horn", "Tuba"), ExportFormat::Wav, stem_options(),
                                                  folder / "X.wav", nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "X - Tuba.wav already exists");
    EXPECT_FALSE(write_export_cancellable(duet_inputs("Horn", "Tuba"), ExportFormat::Wav, stem_options(),
                                          folder / "X.wav", nullptr, nullptr, &consent));
    EXPECT_THAT(asked, ElementsAre(folder / "X - Tuba.wav"));
    // Horn had no file in its way, yet it is not written either: a refusal holds for the whole set
    // of stems.
    EXPECT_THAT(names_in(folder.path()), ElementsAre("X - Tuba.wav"));
    EXPECT_EQ(read_text(folder / "X - Tuba.wav"), "old");

    agree = true;
    const auto replaced = write_export_cancellable(duet_inputs("Horn", "Tuba"), ExportFormat::Wav, stem_options(),
                                                   folder / "X.wav", nullptr, nullptr, &consent);
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_THAT(names_in(folder.path()), ElementsAre("X - Horn.wav", "X - Tuba.wav"));
    // The old text is shorter than a WAV header and would measure as zero frames, so a positive
    // count shows it was replaced.
    EXPECT_GT(wav_frames(folder / "X - Tuba.wav"), 0U);
}

TEST(AudioExport, FolderAtAStemNameFailsAndLeavesTheOldStemsAlone) {
    ScratchFolder folder;
    write_text(folder / "X - Horn.wav", "old");
    fs::create_directory(folder / "X - horn-2.wav");
    // Consent is given throughout, so the failure comes from the folder itself, which consent does
    // not allow to be replaced.
    const ReplaceConsent agree = [](std::span<const fs::path>) { return true; };
    const auto written = write_export_cancellable(duet_inputs("Horn", "horn"), ExportFormat::Wav, stem_options(),
                                                  folder / "X.wav", nullptr, nullptr, &agree);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "X - horn-2.wav: Is a directory");
    // This stem comes first and could have been replaced, so its old text shows that a failure at
    // a later stem leaves earlier ones as they were.
    EXPECT_EQ(read_text(folder / "X - Horn.wav"), "old");
    EXPECT_TRUE(fs::is_directory(folder / "X - horn-2.wav"));
    EXPECT_THAT(names_in(folder.path()), ElementsAre("X - Horn.wav", "X - horn-2.wav"));
}

TEST(AudioExport, FailedOrCancelledBounceLeavesNoRawStem) {
    ScratchFolder folder;
    CancelFlag cancel{true};
    ExportInputs broken = duet_inputs("Horn", "Tuba");
    broken.musicxml = std::make_shared<const std::string>("<score-partwise>");
    EXPECT_EQ(write_export_cancellable(duet_inputs("Horn", "Tuba"), ExportFormat::Flac, stem_options(),
                                       folder / "X.flac", &cancel)
                  .error(),
              "export cancelled");
    EXPECT_EQ(write_export_cancellable(broken, ExportFormat::Wav, {}, folder / "X.wav", nullptr).error(),
              "audio render failed (score did not compile)");
    // Both exports aimed at the same folder, so one look covers the cancelled and the failed one.
    EXPECT_TRUE(names_in(folder.path()).empty());
}

TEST(AudioExport, LabelsAreMadeSafeForFileNames) {
    struct Case {
        std::string label;
        std::string safe;
    };
    // The control character's literal is split because "\x01c" would be read as the single
    // character 0x1C. In the last case the label is 65 characters long; cut to 64 it ends in a
    // space and a dash, and trimming those leaves the 62 letters.
    const Case cases[] = {
        {" Violin: 1/2 ", "Violin- 1-2"},
        {"...", "Part"},
        {"a\tb\x01"
         "c",
         "a b c"},
        {std::string(62, 'x') + " -y", std::string(62, 'x')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_label(c.label), c.safe) << c.label;
    }
}

TEST(AudioExport, CollidingLongLabelsKeepRoomForTheirSuffix) {
    // A label of 64 characters still fits whole. The second one gives up two letters for "-2", 62
    // + 2 = 64, so the suffix is not cut off again.
    const std::string long_label(64, 'a');
    const std::vector<std::string> labels{long_label, long_label, "  "};
    // The target has no file name of its own, so the stems are named after "export".
    const auto targets = stem_targets("/out/", labels, ExportFormat::Flac);
    ASSERT_EQ(targets.size(), 3U);
    EXPECT_EQ(targets[0], fs::path("/out/export - " + long_label + ".flac"));
    EXPECT_EQ(targets[1], fs::path("/out/export - " + std::string(62, 'a') + "-2.flac"));
    EXPECT_EQ(targets[2], fs::path("/out/export - Part.flac"));
}

TEST(AudioExport, BlankPartNamesAndSingleMixStemsAreLabelled) {
    const auto part = [](const char* path, std::size_t index) {
        return RawStemFile{path, RawStemSource{RawStemSource::Part{index}}, 0};
    };
    const auto strip = [](std::string label, quova_app_racks::RackId rack, quova_app_racks::RackReturnId id) {
        return RawStemFile{"r", RawStemSource{RawStemSource::Return{std::move(label), rack, id}}, 0};
    };
    // Rack 7 is a bank, and its return 9 has a blank name; no rack 4 is given, so labels for that
    // one can use only its number.
    quova_app_racks::InstrumentRack bank;
    bank.id = 7;
    bank.returns.push_back({9, 0, "", 1.0F, 0.0F, false, false});
    bank.bank = quova_app_racks::BankMeta{};
    bank.bank->number = 3;
    bank.bank->name = " Choir ";
    bank.bank->output_mode = quova_app_racks::BankOutputMode::SharedMain;
    ExportInputs inputs;
    inputs.part_names = {"Horn", " ", " Tuba "};
    inputs.racks = std::make_shared<const std::vector<quova_app_racks::InstrumentRack>>(std::vector{bank});

    const std::vector<RawStemFile> stems{part("a", 0),    part("b", 1),   part("c", 2), strip(" Strings ", 4, 1),
                                         strip("", 4, 2), strip("", 7, 9)};
    // A blank part is numbered from one, so index 1 becomes "Part 2". A blank return uses its id,
    // except that the bank's return is named after the bank and its output mode.
    EXPECT_THAT(raw_bounce_labels(stems, false, inputs),
                ElementsAre("Horn", "Part 2", "Tuba", "Rack 4 - Strings", "Rack 4 - Return 2",
                            "Choir (Bank 3) - Shared output"));
    // For a single mix the label is "Mix", even though the source says part 0.
    EXPECT_THAT(raw_bounce_labels(std::span(stems).first(1), true, inputs), ElementsAre("Mix"));
    // Return stems are always written; part stems of the excluded parts are not.
    const std::vector<std::size_t> excluded{1};
    // The result holds positions in the stem list, not part numbers. Position 3 stays although its
    // return has id 1, because the exclusion applies to parts alone.
    EXPECT_THAT(stem_file_indices(stems, excluded), ElementsAre(0, 2, 3, 4, 5));
}

}  // namespace
}  // namespace quova_app_export
