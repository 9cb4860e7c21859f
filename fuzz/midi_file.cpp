// Standard MIDI Files through the one reader the application imports and plays them with, and what is read back
// through the writer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "base/midi_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = base::read_midi_file(std::span<const std::uint8_t>(data, size));
    if (!file) {
        return 0;
    }
    // What was read is a file the writer can write, and writing it again reads back as the same file.
    const auto written = base::write_midi_file(*file);
    if (written) {
        const auto again = base::read_midi_file(*written);
        if (!again || !(*again == *file)) {
            std::abort();
        }
    }
    return 0;
}
