// The application's frozen audio: the freeze that runs or waits and a Freeze All batch, the frozen audio of parts
// and racks, the restore of an opened session's freezes, and the output last open that frozen audio is matched
// against while none is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "quova/app/control/freeze/freeze_commands.h"
#include "quova/app/control/freeze/freeze_restore.h"
#include "quova/app/freeze/freeze_store.h"
#include "quova/app/playback/refresh_freezes.h"

namespace quova_app_frame {

/// The identity of the compiled score that frozen audio follows, worked out once per compiled text.
struct FrozenSourceIdentity {
    std::uint64_t musicxml_revision = 0;
    const void* text = nullptr;  // only compared, never read
    std::uint64_t identity = 0;
};

struct FreezeState {
    quova_app_control_freeze::FreezeControl control;
    quova_app_freeze::FrozenStemStore stems;
    quova_app_freeze::FrozenRackStore racks;
    quova_app_control_freeze::FreezeRestore restore;
    /// The sample rate and channels of the output last open, which frozen audio is matched against while no
    /// output is open.
    std::optional<std::pair<std::uint32_t, std::size_t>> remembered_output;
    /// The output last open with its callback size, which frozen racks are matched against while none is open.
    std::optional<quova_audio::backend::NegotiatedOutputConfig> remembered_authority;
    std::optional<std::uint64_t> remembered_block_frames;
    std::optional<FrozenSourceIdentity> source_identity;
    /// What the playback refresh asks of the frozen audio.
    std::unique_ptr<quova_app_playback::RefreshFreezes> refresh;
};

}  // namespace quova_app_frame
