#include "quova/app/playback/assignment_routing.h"

#include "quova/app/playback/stem_routing.h"

namespace quova_app_playback {

namespace {

/// Only whether parts get targets matters here, not when their notes fall: one tempo of 120 quarters a minute.
TempoContext steady_tempo() {
    TempoContext tempo;
    tempo.tempo.push_back(quova_audio::tempo::TempoPoint{0, 500'000});
    return tempo;
}

}  // namespace

bool assignments_would_build_realtime(std::string_view musicxml,
                                      std::span<const std::optional<quova_app_racks::PartInstrument>> instruments) {
    return resolve_stem_vst_routing(musicxml, steady_tempo(), instruments, {}, instruments.size()).has_value();
}

}  // namespace quova_app_playback
