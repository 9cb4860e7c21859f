// Preset files as the application loads them: a VST3 ".vstpreset" container through the host's reader and the
// preset browser's, an Audio Unit ".aupreset" property list, and the bank templates file. The first byte picks the
// reader; the rest is the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz/support/temp_file.h"
#include "kavlo/vst3/user_preset.h"
#include "quova/app/banks/template_file.h"
#include "quova/app/presets/preset_readers.h"

namespace {

/// The preset browser's road: the container's layout from the open file, then every chunk it lists.
void vst3_layout(std::span<const std::uint8_t> bytes) {
    const int fd = quova_fuzz::memory_file(bytes);
    const auto layout = quova_app_presets::read_vst3_layout(fd, bytes.size());
    if (layout) {
        for (const auto& chunk : layout->chunks) {
            (void)quova_app_presets::read_chunk(fd, chunk.offset, chunk.size, quova_app_presets::preset_file_limit);
        }
    }
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::span<const std::uint8_t> file(data + 1, size - 1);
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    switch (data[0] % 4) {
        case 0:
            (void)kavlo::user_preset::Vst3UserPreset::from_bytes(file);
            break;
        case 1:
            vst3_layout(file);
            break;
        case 2:
            (void)quova_app_presets::parse_aupreset(text);
            break;
        default:
            (void)quova_app_banks::parse_template_file(text);
            break;
    }
    return 0;
}
