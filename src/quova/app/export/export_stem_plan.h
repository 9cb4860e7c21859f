// The audio side of a WAV or FLAC export: the plan made once per export (a stem MIDI a part, each part's
// instrument, each shared rack's merged MIDI and output routes) and the renders that fill raw stem files from it.
// A part plays through its plug-in in a worker process or through the SoundFont; a shared rack's plug-in plays once
// for all its members and hands every output's audio on as it comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "kavlo/vst3/id.h"
#include "quova/app/export/staging.h"
#include "quova/app/playback/rack_render_midi.h"
#include "quova/app/playback/stem_routing.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/audio/rack_render.h"
#include "quova/audio/render_progress.h"

namespace quova_app_export {

/// Receives the phase of the plug-in render running now; none clears it.
using RenderProgress = std::function<void(std::optional<quova_audio::vst3_render::RenderPhase>)>;

/// One shared rack as the export renders it.
struct ExportRackRenderPlan {
    quova_app_racks::InstrumentRack rack;
    kavlo::id::ClassId class_id;
    quova_app_playback::PreparedRackRenderMidi midi;
    std::vector<quova_audio::rack_worker::RackOutputRoute> routes;
};

/// Receives each rendered chunk of a shared rack: the route's index, its destination and interleaved samples.
using RackChunkSink = quova_audio::vst3_render::RackChunkCallback;

struct ExportStemPlan {
    std::vector<std::vector<std::uint8_t>> stem_midis;  // one a part; the whole performance when it did not split
    std::vector<std::size_t> held_back;                 // shared-rack members that play nothing in this export
    std::vector<ExportRackRenderPlan> racks;
    std::optional<quova_app_playback::StemVstRouting> routing;
    std::size_t channels = 2;
    std::uint32_t sample_rate = 44'100;
    bool reverb = true;  // the SoundFont's reverb and chorus

    /// Renders part `part` into the raw file (reset first), through its plug-in or the SoundFont; the frames
    /// written. A built-in instrument that fails or stays silent falls back to the SoundFont; an assigned
    /// component does not.
    [[nodiscard]] base::Result<std::uint64_t, std::string> render_stem_to_raw_file_inner(
        std::size_t part, int file, const CancelFlag* cancel, const RenderProgress* progress) const;

    /// Renders the rack's plug-in once in a worker process and feeds every chunk to `sink`; the frames each route
    /// received.
    [[nodiscard]] base::Result<std::uint64_t, std::string> render_shared_rack_chunks(const ExportRackRenderPlan& rack,
                                                                                     const CancelFlag* cancel,
                                                                                     const RenderProgress* progress,
                                                                                     const RackChunkSink& sink) const;
};

/// Empties a raw stem file and moves to its start.
[[nodiscard]] base::Result<void, std::string> reset_raw_stem_file(int file);

}  // namespace quova_app_export
