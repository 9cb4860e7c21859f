// A preset the musician chose, as the application is asked to load it into a part's instrument.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "quova/app/presets/rack_preset.h"

namespace quova_app_presets {

struct PresetLoadRequest {
    std::string name;
    std::vector<std::string> folders;
    RackPresetSource source;  // the file, or the Audio Unit factory preset number
    std::size_t part = 0;
    bool curated = false;  // started for a curated default, not by the musician
    friend bool operator==(const PresetLoadRequest&, const PresetLoadRequest&) = default;
};

}  // namespace quova_app_presets
