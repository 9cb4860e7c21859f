// The free instrument that can sound parts through a real sampler instead of the embedded SoundFont: the sfizz
// plug-in and three SFZ sample libraries, kept together in a bundle folder on the musician's machine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace quova_audio::external_instrument {

enum class LibraryRole : std::uint8_t { Flute = 0, Piano = 1, Strings = 2 };

struct SampleLibrary {
    std::string name;
    std::string format;
    std::string license;  // an SPDX identifier
    std::string path;     // the SFZ file, inside the bundle folder
    std::string source;
    std::string attribution;
    LibraryRole role = LibraryRole::Piano;
};

struct ExternalInstrumentBundle {
    std::string plugin_name;
    std::string plugin_license;
    std::string plugin_path;  // inside the bundle folder
    std::string plugin_source;
    std::string install_hint;  // shown when the plug-in is missing
    std::vector<SampleLibrary> libraries;
};

/// The sfizz plug-in with the flute, piano and strings libraries, in that order.
[[nodiscard]] ExternalInstrumentBundle default_free_vst_bundle();

struct AssetCheck {
    std::vector<std::string> missing;  // full paths, the plug-in first, then the libraries in order
    bool complete = false;
};

/// Whether every file the bundle names is present under `folder`; a folder counts as present.
[[nodiscard]] AssetCheck validate_local_assets(const ExternalInstrumentBundle& bundle,
                                               const std::filesystem::path& folder);
/// Appends the full path of `relative` under `folder` when its metadata cannot be read.
void collect_missing(const std::filesystem::path& folder, std::string_view relative, std::vector<std::string>& missing);

/// The sampler's state that makes it load the SFZ file at `path` when it is opened.
[[nodiscard]] std::vector<std::uint8_t> sfizz_state_blob(std::span<const std::uint8_t> path);

}  // namespace quova_audio::external_instrument
