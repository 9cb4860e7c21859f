// The playback refresh and the stream's recovery as the application runs them: what they may not replace the
// audio under (a rack routing change, a plug-in editor, a freeze, effects that wait for a retry), and the effect
// capture that every replacement of the audio waits for and that carries it on afterwards.
#pragma once

#include "quova/app/frame/native_app.h"
#include "quova/app/playback/playback_refresh.h"

namespace quova_app_frame {

/// The application as the playback refresh and the recovery see it for one call.
[[nodiscard]] quova_app_playback::RefreshHost refresh_host(NativeApp& app);

/// The frame's playback refresh.
void tick_playback(NativeApp& app);

/// Retires the live voices and rack workers carried over from the audio replaced last, with its frozen racks.
void flush_carried_voices(NativeApp& app);

}  // namespace quova_app_frame
