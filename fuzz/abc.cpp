// ABC text through the notation library, its MusicXML, the engraver and the MIDI export.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/support/score_road.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view abc(reinterpret_cast<const char*>(data), size);
    if (const auto musicxml = quova_fuzz::musicxml_of_abc(abc)) {
        quova_fuzz::engrave_and_play(*musicxml);
    }
    return 0;
}
