// The application's frozen audio: the freeze that runs or waits and a Freeze All batch, the frozen audio of parts
// and racks, the restore of an opened session's freezes, and the output generation that marks renders made for an
// earlier output as stale.
#pragma once

#include <cstdint>

#include "quova/app/control/freeze/freeze_commands.h"
#include "quova/app/control/freeze/freeze_restore.h"
#include "quova/app/freeze/freeze_store.h"

namespace quova_app_frame {

struct FreezeState {
    quova_app_control_freeze::FreezeControl control;
    quova_app_freeze::FrozenStemStore stems;
    quova_app_freeze::FrozenRackStore racks;
    quova_app_control_freeze::FreezeRestore restore;
    /// Rises with each output change that drops the frozen audio.
    std::uint64_t output_generation = 0;
};

}  // namespace quova_app_frame
