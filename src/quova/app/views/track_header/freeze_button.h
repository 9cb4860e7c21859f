// A part's freeze key: what a click on it asks for, what hovering it says, and how it looks for each play
// status. The outcome refuses while an export runs or the part's plug-in editor is open, and a member of a bank
// on one shared output freezes only with its bank.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "gui/painter.h"
#include "gui/ui.h"
#include "quova/app/racks/part_status.h"
#include "quova/app/racks/shared_output.h"

namespace quova_app_views_track_header {

using quova_app_racks::FreezeButtonAction;
using quova_app_racks::PartPlayStatus;

/// What decides a freeze key's outcome besides its part's status.
struct FreezeKeyFacts {
    std::size_t part = 0;
    bool has_something_to_freeze = false;
    bool editor_open = false;
    bool export_running = false;
};

[[nodiscard]] FreezeButtonAction freeze_click_outcome(const PartPlayStatus& status, const FreezeKeyFacts& facts,
                                                      const quova_app_racks::SharedOutputView& shared);
/// The translated hover text of an outcome for a status.
[[nodiscard]] std::string freeze_hover_text(const FreezeButtonAction& outcome, const PartPlayStatus& status);
[[nodiscard]] inline bool is_blocked(const FreezeButtonAction& outcome) {
    return std::holds_alternative<quova_app_racks::freeze_action::Disabled>(outcome);
}

struct FreezeInteraction {
    gui::Response response;
    bool blocked = false;
};

/// Makes the key clickable under the id (`id_text`, `id_index`), hands a primary click's outcome to `on_click`
/// with the part unless it is blocked, and sets the hover text and the pointing hand. Draws nothing.
FreezeInteraction freeze_button_interact(gui::Ui& ui, const gui::Rect& rect, std::string_view id_text,
                                         std::size_t id_index, const PartPlayStatus& status,
                                         const FreezeKeyFacts& facts, const quova_app_racks::SharedOutputView& shared,
                                         const std::function<void(const FreezeButtonAction&, std::size_t)>& on_click);

/// Paints the key for a status: a progress fill and a pulsing outline while freezing, lit when frozen, red when
/// the voice failed, dulled when over the voice budget, and washed over when blocked.
void paint_freeze_button(gui::Painter& painter, const gui::Rect& rect, const PartPlayStatus& status, bool hovered,
                         bool blocked);

}  // namespace quova_app_views_track_header
