// ABC text through the application's compile step (parse, lower, the score document and the MusicXML written from
// it), then what it compiled through the engraver and the MIDI export.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/support/score_road.h"
#include "quova/source/orvik.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const quova_source::orvik::SourceCompiler compiler{std::string(reinterpret_cast<const char*>(data), size), 1,
                                                       quova_source::model::SourceKind::Abc};
    const auto result = compiler.compile(std::nullopt);
    if (const auto* compiled = result.compiled()) {
        quova_fuzz::engrave_and_play(*compiled->musicxml);
    }
    return 0;
}
