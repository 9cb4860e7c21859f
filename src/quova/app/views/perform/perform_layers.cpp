/*
 * Turns the layer switches into the performer's InterpretationLayers by position, index for index.
 */
#include "quova/app/views/perform/perform_layers.h"

namespace quova_app_views_perform {

quova_performer::interpretation::InterpretationLayers layers_of(const LayerSwitches& s) {
    return {s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8]};
}

}  // namespace quova_app_views_perform
