// MusicXML text through the engraving reader, the engraver and the MIDI export, and through the notation
// library's reader that turns an opened MusicXML file into ABC for the source pane.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/support/score_road.h"
#include "quova/source/orvik.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view musicxml(reinterpret_cast<const char*>(data), size);
    quova_fuzz::engrave_and_play(musicxml);
    (void)quova_source::orvik::musicxml_to_abc(musicxml);
    return 0;
}
