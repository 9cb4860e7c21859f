// MusicXML text through the engraving reader, the engraver and the MIDI export as it stands; then as the
// application opens a MusicXML file: turned into ABC for the source pane where it can be, compiled, and what that
// compiled through the engraver and the MIDI export again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz/support/score_road.h"
#include "quova/app/control/document/import.h"
#include "quova/source/orvik.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view musicxml(reinterpret_cast<const char*>(data), size);
    quova_fuzz::engrave_and_play(musicxml);
    const auto document = quova_app_control::document::import_musicxml(musicxml);
    const auto result =
        quova_source::orvik::SourceCompiler{document.text, document.revision, document.kind}.compile(std::nullopt);
    // A file that opens as MusicXML compiles to its own text, engraved above.
    if (const auto* compiled = result.compiled(); compiled && *compiled->musicxml != musicxml) {
        quova_fuzz::engrave_and_play(*compiled->musicxml);
    }
    return 0;
}
