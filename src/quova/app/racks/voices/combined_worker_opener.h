// The opener the application gives the voice coordinator: every dedicated voice and rack worker runs in a
// combined editor-and-realtime worker process (QUOVA_VST3_WORKER, else the program's own executable), its audio
// half played by the engine as a worker voice and its control kept by the coordinator, which finishes the worker
// with the audio half once the voice has been retired.
#pragma once

#include "quova/app/racks/voices/voice_jobs.h"

namespace quova_app_racks_voices {

[[nodiscard]] VoiceOpener combined_worker_opener();

}  // namespace quova_app_racks_voices
