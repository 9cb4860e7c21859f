// The application's freezes as the frame step, the document lifecycle and the shell drive them: what the freeze
// commands borrow of the application, the frame's restore and freeze ticks, the shell's freeze requests, and the
// frozen audio that a new document, an output change or a rebuilt engine must deal with.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <vector>

#include "quova/app/control/document/documents.h"
#include "quova/app/control/freeze/freeze_commands.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/playback/refresh_freezes.h"
#include "quova/app/session_file/snapshot.h"
#include "quova/app/shell/shell_action.h"
#include "quova/app/support/retirement.h"

namespace quova_app_frame {

/// What the freeze commands borrow of the application for one call; needs the freeze state and the managers.
[[nodiscard]] quova_app_control_freeze::FreezeContext freeze_context(NativeApp& app);

/// Another document is installed: the batch, the pending freeze, every part freeze and a pending restore go. What
/// they held waits for the next frame's offer to the retirement service, whose admission the install took.
void drop_document_freezes(NativeApp& app);

/// While an output is open, its format becomes the one frozen audio is matched against until the next output
/// opens: called before the audio coordinator is replaced.
void remember_current_output_authority(NativeApp& app);

/// A session was opened with these stored part and rack freezes: the old document's freezes go, and the audio
/// that still describes its parts and racks is decoded again in the background.
void freezes_opened(NativeApp& app, const std::filesystem::path& session,
                    const std::map<std::size_t, quova_app_session_file::FreezeRow>& rows,
                    const quova_app_control::document::PreparedRackFreezeRows& rack_rows);

/// The frame's restore step: a queued restore starts, a finished one installs what is still current.
void tick_freeze_restore(NativeApp& app);
/// The frame's freeze step: a waiting freeze starts, a finished one is applied, Freeze All takes its next part.
void tick_freeze_jobs(NativeApp& app);

/// The shell's freeze requests of this frame: freeze or unfreeze a part, Freeze All, Cancel.
void apply_freeze_requests(NativeApp& app, quova_app_shell::NativeShellAction& action);

/// The output changes under frozen audio made for the old one: every freeze goes and the output generation rises.
void drop_freezes_for_output(NativeApp& app);
/// The audio was torn down for `chosen`: it is the output frozen audio and editors compare against until the
/// engine on it opens.
void remember_chosen_output(NativeApp& app, const quova_audio::backend::NegotiatedOutputConfig& chosen);

/// At exit: a restore under way is cancelled and the frozen audio of the parts leaves, what they held joining
/// `values` for the retirement's shutdown batch.
void take_freezes_for_exit(NativeApp& app, std::vector<quova_app_support::retirement::RetiredLargeValue>& values);
/// At release: the frozen racks' renders go to their cleanup thread.
void retire_frozen_racks_for_exit(NativeApp& app);
/// At exit: the freeze that runs or waits, and a Freeze All, are cancelled without giving the parts their voices
/// back.
void cancel_freeze_for_exit(NativeApp& app);

/// A freeze, a batch or a restore waits to be polled: frames keep coming.
[[nodiscard]] bool freeze_work_pending(const NativeApp& app);

/// The frozen audio as the playback refresh asks for it; lives as long as the application.
[[nodiscard]] quova_app_playback::RefreshFreezes& refresh_freezes(NativeApp& app);

}  // namespace quova_app_frame
