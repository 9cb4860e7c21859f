/*
 * Looks up ABC decoration names in small constant tables and answers with what MusicXML writes for
 * them as a direction. The lookups don't depend on each other and change no state; a name missing
 * from its table gives no value, or null for a jump. Table names must match exactly, whereas segno
 * and coda match in any letter case.
 */
#include "orvik/musicxml/direction_marks.h"

#include <algorithm>
#include <array>

#include "base/text_case.h"

namespace orvik_core::musicxml::direction {

namespace {

constexpr std::array<std::string_view, 26> dynamics{
    "p",  "pp", "ppp", "pppp", "ppppp", "pppppp", "f",   "ff",  "fff",  "ffff", "fffff", "ffffff", "mp",
    "mf", "sf", "sfp", "sfpp", "fp",    "rf",     "rfz", "sfz", "sffz", "fz",   "pf",    "sfzp",   "n"};

struct Wedge {
    std::string_view name;
    std::string_view type;
};

// An opening mark keeps its kind, but both closing kinds become "stop": "<(" gives "crescendo" and
// "<)" gives "stop", so the result alone can't tell which hairpin ends.
constexpr std::array<Wedge, 8> wedges{{
    {"<(", "crescendo"},
    {"crescendo(", "crescendo"},
    {">(", "diminuendo"},
    {"diminuendo(", "diminuendo"},
    {"<)", "stop"},
    {">)", "stop"},
    {"crescendo)", "stop"},
    {"diminuendo)", "stop"},
}};

constexpr std::array<JumpDecoration, 5> jumps{{
    {"D.S.", "D.S.", false, "dalsegno", segno_target},
    {"D.C.", "D.C.", false, "dacapo", "yes"},
    {"dacapo", "Da Capo", false, "dacapo", "yes"},
    {"dacoda", "Da", true, "tocoda", coda_target},
    {"fine", "Fine", false, "fine", "yes"},
}};

}  // namespace

// The pointer refers to an entry of the constant table, so it stays valid for the whole program
// and the caller must not free it.
const JumpDecoration* jump_decoration(std::string_view name) {
    const auto found =
        std::find_if(jumps.begin(), jumps.end(), [&](const JumpDecoration& jump) { return jump.name == name; });
    return found == jumps.end() ? nullptr : &*found;
}

std::span<const JumpDecoration> jump_decorations() {
    return jumps;
}

std::optional<std::string_view> dynamic_decoration(std::string_view name) {
    const auto found = std::find(dynamics.begin(), dynamics.end(), name);
    return found == dynamics.end() ? std::nullopt : std::optional<std::string_view>(*found);
}

std::optional<std::string_view> wedge_decoration(std::string_view name) {
    for (const Wedge& wedge : wedges) {
        if (wedge.name == name) {
            return wedge.type;
        }
    }
    return std::nullopt;
}

}  // namespace orvik_core::musicxml::direction

namespace orvik_core::musicxml::notation {

std::optional<SymbolDirection> symbol_direction(std::string_view name) {
    if (base::equal_ignoring_ascii_case(name, "segno")) {
        return SymbolDirection::Segno;
    }
    if (base::equal_ignoring_ascii_case(name, "coda")) {
        return SymbolDirection::Coda;
    }
    return std::nullopt;
}

}  // namespace orvik_core::musicxml::notation
