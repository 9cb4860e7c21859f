// The live plug-in voices that pass from one audio coordinator to the next when playback is rebuilt, and the
// sources that leave an engine to be retired.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "quova/audio/output_selection.h"
#include "quova/audio/realtime_stems.h"
#include "quova/audio/worker_voice.h"

namespace quova_app_playback {

/// A live worker voice taken out of the previous coordinator, with what it was opened for.
struct CarriedVoice {
    quova_audio::backend::NegotiatedOutputConfig output;
    std::filesystem::path plugin_path;
    std::string class_id;
    std::unique_ptr<quova_audio::worker_voice::WorkerVoice> voice;
    std::size_t part = 0;
    std::uint64_t state_hash = 0;  // `part_state_hash` of the state it was opened with
};

/// A source that left an engine and must be retired.
struct DisplacedSource {
    std::size_t part = 0;
    quova_audio::realtime_stems::PartSource source;
};

}  // namespace quova_app_playback
