/*
 * Describes the sampler bundle, checks which of its files are on disk and builds the state bytes
 * that name an SFZ file to the sampler. The default bundle holds relative paths;
 * validate_local_assets joins each to a folder through collect_missing and gathers the ones not
 * found. sfizz_state_blob stands apart: it works on the path's bytes and never looks at the disk.
 */
#include "quova/audio/external_instrument.h"

#include <string_view>
#include <system_error>

#include "base/utf8.h"

namespace quova_audio::external_instrument {

namespace {

constexpr std::string_view kVscoAttribution = "Versilian Studios Chamber Orchestra 2 Community Edition";
constexpr std::string_view kVscoSource = "https://vis.versilstudios.com/vsco-community.html";

// Low byte first, whatever the machine's own byte order: 8192 (0x2000) is appended as 00 20 00 00.
void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

}  // namespace

ExternalInstrumentBundle default_free_vst_bundle() {
    ExternalInstrumentBundle bundle;
    bundle.plugin_name = "sfizz";
    bundle.plugin_license = "BSD-2-Clause";
    bundle.plugin_path = "plugins/sfizz.vst3";
    bundle.plugin_source = "https://github.com/sfztools/sfizz";
    bundle.install_hint = "Install or copy the sfizz VST3 plugin as plugins/sfizz.vst3.";
    bundle.libraries = {
        {"VSCO2 CE Flute", "SFZ", "CC0-1.0", "samples/VSCO2-CE/Flute.sfz", std::string(kVscoSource),
         std::string(kVscoAttribution), LibraryRole::Flute},
        {"Salamander Grand Piano", "SFZ", "CC-BY-3.0", "samples/SalamanderGrandPiano/Salamander Grand Piano V3.sfz",
         "https://sfzinstruments.github.io/pianos/salamander", "Alexander Holm", LibraryRole::Piano},
        {"VSCO2 CE Strings", "SFZ", "CC0-1.0", "samples/VSCO2-CE/Strings.sfz", std::string(kVscoSource),
         std::string(kVscoAttribution), LibraryRole::Strings},
    };
    return bundle;
}

void collect_missing(const std::filesystem::path& folder, std::string_view relative,
                     std::vector<std::string>& missing) {
    std::filesystem::path full = folder / std::filesystem::path(relative);
    std::error_code error;
    // The status follows links, so a link to nothing is missing.
    std::filesystem::file_status status = std::filesystem::status(full, error);
    // The error_code form of status does not throw, so a path that cannot be examined is listed
    // just like an absent one.
    if (error || !std::filesystem::exists(status)) {
        missing.push_back(base::utf8_lossy(full.native()));
    }
}

AssetCheck validate_local_assets(const ExternalInstrumentBundle& bundle, const std::filesystem::path& folder) {
    AssetCheck check;
    collect_missing(folder, bundle.plugin_path, check.missing);
    for (const SampleLibrary& library : bundle.libraries) {
        collect_missing(folder, library.path, check.missing);
    }
    check.complete = check.missing.empty();
    return check;
}

std::vector<std::uint8_t> sfizz_state_blob(std::span<const std::uint8_t> path) {
    std::string text = base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(path.data()), path.size()));
    // Eight zero bytes, the text's length, the text without a terminator, then four 32-bit fields:
    // a 10-byte text gives 8 + 4 + 10 + 16 = 38 bytes.
    std::vector<std::uint8_t> blob(8, 0);
    // The length must count the converted text, not the bytes passed in, or the fields after it
    // would be misplaced.
    append_u32(blob, static_cast<std::uint32_t>(text.size()));
    blob.insert(blob.end(), text.begin(), text.end());
    append_u32(blob, 0);
    append_u32(blob, 64);
    append_u32(blob, 0);
    append_u32(blob, 8192);
    return blob;
}

}  // namespace quova_audio::external_instrument
