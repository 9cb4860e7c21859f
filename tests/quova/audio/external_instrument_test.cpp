/*
 * Checks which files of the free plug-in bundle are reported missing from a folder, and which
 * bytes hand an instrument file's path to the sampler. The asset tests lay out real files, folders
 * and links under a temporary folder and compare the reported paths, whose order is part of the
 * expectation.
 */
#include "quova/audio/external_instrument.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace quova_audio::external_instrument;

// A folder that lives as long as the object. The process id and the object's address keep apart
// test processes running side by side and folders alive at the same time.
struct ScratchFolder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("quova-bundle-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    ScratchFolder() { std::filesystem::create_directories(path); }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    void touch(const std::string& relative) const {
        // An output stream does not create folders, so the parents must exist before the file is
        // opened.
        std::filesystem::create_directories((path / relative).parent_path());
        std::ofstream(path / relative) << "x";
    }
};

TEST(ExternalInstrument, AnEmptyBundleFolderMissesThePluginThenEveryLibraryInOrder) {
    ScratchFolder folder;
    AssetCheck check = validate_local_assets(default_free_vst_bundle(), folder.path);
    EXPECT_FALSE(check.complete);
    ASSERT_EQ(check.missing.size(), 4u);
    EXPECT_EQ(check.missing[0], (folder.path / "plugins/sfizz.vst3").native());
    EXPECT_EQ(check.missing[1], (folder.path / "samples/VSCO2-CE/Flute.sfz").native());
    EXPECT_EQ(check.missing[2], (folder.path / "samples/SalamanderGrandPiano/Salamander Grand Piano V3.sfz").native());
    EXPECT_EQ(check.missing[3], (folder.path / "samples/VSCO2-CE/Strings.sfz").native());
}

TEST(ExternalInstrument, APluginFolderAndThePianoLeaveTheOtherLibrariesMissing) {
    ScratchFolder folder;
    // The plug-in is a folder here, not a file, and that is enough for it to count as present.
    std::filesystem::create_directories(folder.path / "plugins/sfizz.vst3");
    folder.touch("samples/SalamanderGrandPiano/Salamander Grand Piano V3.sfz");
    // This must follow touch(), which creates the samples folder the link is placed in.
    std::filesystem::create_symlink(folder.path / "nothing", folder.path / "samples/Flute-link");
    AssetCheck check = validate_local_assets(default_free_vst_bundle(), folder.path);
    ASSERT_EQ(check.missing.size(), 2u);
    EXPECT_TRUE(check.missing[0].ends_with("Flute.sfz"));
    EXPECT_TRUE(check.missing[1].ends_with("Strings.sfz"));

    std::vector<std::string> missing;
    // The link itself exists but its target does not, so the check has to follow links to report
    // it.
    collect_missing(folder.path, "samples/Flute-link", missing);
    EXPECT_EQ(missing.size(), 1u) << "a link to nothing is missing";
}

TEST(ExternalInstrument, TheSamplerStateNamesTheInstrumentFile) {
    const std::string path = "/a.sfz";
    std::vector<std::uint8_t> blob =
        sfizz_state_blob(std::span(reinterpret_cast<const std::uint8_t*>(path.data()), path.size()));
    // Eight zero bytes, the path's length as a little-endian 32-bit number (6), the path without a
    // terminator, then 16 fixed bytes. The size is therefore 28 plus the path's length, here 34.
    const std::vector<std::uint8_t> expected = {0,   0, 0, 0, 0, 0,  0, 0, 6, 0, 0, 0, '/', 'a', '.',  's', 'f',
                                                'z', 0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0,   0,   0x20, 0,   0};
    EXPECT_EQ(blob, expected);

    // The byte 0xFF cannot occur in UTF-8, so the stored path grows from 2 bytes to 1 + 3 = 4.
    const std::vector<std::uint8_t> broken = {'a', 0xFF};
    // An invalid byte becomes U+FFFD, three bytes long.
    EXPECT_EQ(sfizz_state_blob(broken).size(), 28u + 4u);
}

}  // namespace
