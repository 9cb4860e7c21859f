// Each embedded asset links and begins as its format says.
#include <gtest/gtest.h>

#include <span>
#include <string_view>

#include "assets/academico_bold_otf.h"
#include "assets/academico_otf.h"
#include "assets/bravura_metadata.h"
#include "assets/bravura_otf.h"
#include "assets/dejavu_sans.h"
#include "assets/general_midi_soundfont.h"
#include "assets/ibm_plex_sans_regular.h"
#include "assets/instrument_serif_italic.h"
#include "assets/jetbrains_mono_regular.h"
#include "assets/leland_metadata.h"
#include "assets/leland_otf.h"
#include "assets/noto_music.h"
#include "assets/space_grotesk_light.h"

namespace {

std::string_view text(std::span<const unsigned char> bytes, std::size_t at, std::size_t length) {
    // A range that runs past the end yields an empty view, so a truncated asset fails the
    // comparison instead of being read out of bounds.
    if (bytes.size() < at + length) {
        return {};
    }
    return {reinterpret_cast<const char*>(bytes.data()) + at, length};
}

TEST(Assets, FontsBeginWithTheirOutlineTag) {
    // OpenType fonts with CFF outlines begin with "OTTO", TrueType ones with the version 1.0 as four bytes.
    for (auto font : {quova_assets::leland_otf(), quova_assets::bravura_otf(), quova_assets::academico_otf(),
                      quova_assets::academico_bold_otf()}) {
        EXPECT_EQ(text(font, 0, 4), "OTTO");
    }
    for (auto font : {quova_assets::ibm_plex_sans_regular(), quova_assets::jetbrains_mono_regular(),
                      quova_assets::space_grotesk_light(), quova_assets::instrument_serif_italic(),
                      quova_assets::dejavu_sans(), quova_assets::noto_music()}) {
        // The length must be given explicitly: the literal begins with a zero byte, and building
        // the view from the pointer alone would stop there and compare against empty text.
        EXPECT_EQ(text(font, 0, 4), std::string_view("\x00\x01\x00\x00", 4));
    }
}

TEST(Assets, MetadataIsAJsonObject) {
    for (auto metadata : {quova_assets::leland_metadata(), quova_assets::bravura_metadata()}) {
        // This has to be an ASSERT, which leaves the test on failure, because calling front() on
        // an empty span is undefined.
        ASSERT_FALSE(metadata.empty());
        EXPECT_EQ(metadata.front(), '{');
    }
}

TEST(Assets, TheSoundFontIsARiffBank) {
    auto bank = quova_assets::general_midi_soundfont();
    EXPECT_EQ(text(bank, 0, 4), "RIFF");
    // A RIFF file has its tag in bytes 0 to 3, a chunk size in bytes 4 to 7 and the form type from
    // byte 8. The size differs with the content, so it is skipped.
    EXPECT_EQ(text(bank, 8, 4), "sfbk");
}

}  // namespace
