/*
 * Chooses the starting style in one pass: a requested name counts only when `from_name` recognises
 * it, so an unknown name falls through to the choice by installed model.
 */
#include "quova/app/frame/start_up_style.h"

namespace quova_app_frame {

quova_performer::style::PlaybackStyle start_up_style(std::optional<std::string_view> requested,
                                                     bool pianist_installed) {
    using quova_performer::style::PlaybackStyle;
    if (requested) {
        if (auto style = quova_performer::style::from_name(*requested)) {
            return *style;
        }
    }
    return pianist_installed ? PlaybackStyle::AiPianist : PlaybackStyle::Default;
}

}  // namespace quova_app_frame
