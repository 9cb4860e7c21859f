// Font bytes for tests: the system's DejaVu fonts, which the set-up installs.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gui/text/fonts.h"

namespace gui_test {

inline std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// Proportional and monospace families from DejaVu, without the system fallback (tests stay deterministic).
inline gui::FontDefinitions test_fonts() {
    gui::FontDefinitions defs;
    defs.add_font("DejaVu Sans", read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    defs.add_font("DejaVu Sans Mono", read_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
    defs.push_to_family("proportional", "DejaVu Sans");
    defs.push_to_family("monospace", "DejaVu Sans Mono");
    defs.system_fallback = false;
    return defs;
}

}  // namespace gui_test
