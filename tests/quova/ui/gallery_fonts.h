// The interface fonts for the gallery, read from the installed font packages (the program embeds them).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "gui/text/fonts.h"

namespace gallery {

// Reads the bytes unchanged, as binary mode turns off newline translation. A file that cannot be
// opened gives an empty vector, not an error, so callers check for existence first.
inline std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// IBM Plex Sans and JetBrains Mono with DejaVu and Noto Music behind them; none when the packages are absent.
inline std::optional<gui::FontDefinitions> interface_fonts() {
    // QUOVA_SOURCE_DIR has to be defined by the build and name the folder that holds node_modules.
    std::filesystem::path root = QUOVA_SOURCE_DIR;
    auto fonts = root / "node_modules/@expo-google-fonts";
    std::filesystem::path plex = fonts / "ibm-plex-sans/400Regular/IBMPlexSans_400Regular.ttf";
    std::filesystem::path mono = fonts / "jetbrains-mono/400Regular/JetBrainsMono_400Regular.ttf";
    std::filesystem::path grotesk = fonts / "space-grotesk/300Light/SpaceGrotesk_300Light.ttf";
    std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::filesystem::path music = "/usr/share/fonts/truetype/noto/NotoMusic-Regular.ttf";
    // These three are required, and one absent file gives up the whole set. The other two are
    // added only when present.
    for (const auto& p : {plex, mono, dejavu})
        if (!std::filesystem::exists(p))
            return std::nullopt;
    gui::FontDefinitions d;
    d.add_font("IBM Plex Sans", read_file(plex));
    d.add_font("JetBrains Mono", read_file(mono));
    d.add_font("DejaVu Sans", read_file(dejavu));
    if (std::filesystem::exists(grotesk))
        d.add_font("Space Grotesk", read_file(grotesk));
    if (std::filesystem::exists(music))
        d.add_font("Noto Music", read_file(music));
    // The order of the calls matters: the text font goes in first, and the fonts behind it serve
    // characters it lacks, such as musical signs.
    for (const char* fam : {"proportional", "quova-ui"}) {
        d.push_to_family(fam, "IBM Plex Sans");
        d.push_to_family(fam, "DejaVu Sans");
        d.push_to_family(fam, "Noto Music");
    }
    for (const char* fam : {"monospace", "quova-mono"}) {
        d.push_to_family(fam, "JetBrains Mono");
        d.push_to_family(fam, "DejaVu Sans");
        d.push_to_family(fam, "Noto Music");
    }
    d.push_to_family("quova-wordmark", "Space Grotesk");
    d.push_to_family("quova-wordmark", "IBM Plex Sans");
    // Keeps the choice of glyphs to the families listed above instead of other fonts on the
    // machine.
    d.system_fallback = false;
    return d;
}

}  // namespace gallery
