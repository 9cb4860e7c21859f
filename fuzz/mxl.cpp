// Compressed MusicXML (".mxl") through the application's import: the archive's directory, its container file and
// the choice and bounded inflation of the score inside.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "quova/app/control/document/import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const quova_app_control::document::CancelFlag cancel{false};
    (void)quova_app_control::document::read_mxl_with_caps(std::span<const std::uint8_t>(data, size), cancel);
    return 0;
}
