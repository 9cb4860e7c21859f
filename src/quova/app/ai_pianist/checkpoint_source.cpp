/*
 * Returns a source made of two configured constants, the URL first and the checksum second.
 */
#include "quova/app/ai_pianist/installer.h"

namespace quova_app_ai_pianist {

CheckpointSource configured_source() {
    return {QUOVA_PIANIST_CHECKPOINT_URL, QUOVA_PIANIST_CHECKPOINT_SHA256};
}

}  // namespace quova_app_ai_pianist
