// The opener the application gives the voice coordinator: every dedicated voice and rack worker runs in a
// combined editor-and-realtime worker process of the program's own executable, its audio half played by the
// engine as a worker voice and its control kept by the coordinator.
#pragma once

#include <string>

#include "quova/app/racks/voices/voice_jobs.h"

namespace quova_app_racks_voices {

/// Opens workers with this executable; the voice's identity is its request's generation.
[[nodiscard]] VoiceOpener combined_worker_opener(std::string worker_executable);

}  // namespace quova_app_racks_voices
