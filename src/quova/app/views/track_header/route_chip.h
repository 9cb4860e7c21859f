// The route chip, which shows where a part's sound goes: a lamp, the longest caption that fits, the target it
// is heard through, a re-route mark with the route the part asked for, a fault mark and a chevron, dropping the
// least needed pieces first when the chip is narrow. Also the route lamp and the one-row elided caption.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "faderly/form.h"
#include "gui/painter.h"
#include "quova/ui/theme.h"

namespace quova_app_views_track_header {

/// One caption of the ladder, longest first; an elidable one may be cut with "…".
struct LadderStep {
    std::string text;
    bool elidable = false;
};

/// What the chip reads of a part's route.
struct RouteChipRoute {
    std::vector<LadderStep> ladder;
    std::string target_label;  ///< where the part is heard, such as "Stereo out"
    /// Present when the route differs from what the part asks for.
    std::optional<std::string> alternative_label;
    bool shows_lamp = false;
    std::uint32_t lamp_colour = 0;
    bool lamp_dim = false;
    bool lamp_halo = false;
    /// The route belongs to a bank whose routing is being changed.
    bool bank_rerouting = false;
    bool faulty = false;
};

/// Measured widths of the route's texts in the chip's font.
struct RouteMetrics {
    std::vector<std::optional<float>> step_widths;  ///< one per ladder step; none when not measured
    float target_width = 0;
    float alternative_width = 0;
};

enum class AlternativeForm : std::uint8_t { None, Mark, Full };

/// Which pieces a chip of a width shows and where its separator lies.
struct RouteChipPlan {
    std::optional<std::size_t> caption;  ///< the ladder step shown
    bool caption_elided = false;
    bool lamp = false;
    float lamp_slot = 0;
    AlternativeForm alternative = AlternativeForm::None;
    bool fault_mark = false;
    bool chevron = false;
    float separator = 0;  ///< from the chip's left edge
};

[[nodiscard]] RouteChipPlan plan_route_chip(const RouteChipRoute& route, const RouteMetrics& metrics, float width,
                                            float caption_budget);

void draw_route_chip(gui::Painter& painter, const gui::Rect& chip, const RouteChipRoute& route,
                     const RouteMetrics& metrics, gui::Color text, faderly::form::ControlState well,
                     float caption_budget);

struct RouteLampState {
    bool halo = false;
    bool dim = false;
    bool rerouting = false;
};
void paint_route_lamp_state(gui::Painter& painter, const quova_ui::theme::Theme& theme, std::uint32_t colour,
                            RouteLampState state, gui::Vec2 centre);

/// One row of text that ends in "…" where it is cut to `max_width`.
[[nodiscard]] std::shared_ptr<const gui::TextLayout> elided_caption_galley(gui::Painter& painter, std::string_view text,
                                                                           const gui::FontId& font, gui::Color colour,
                                                                           float max_width);

}  // namespace quova_app_views_track_header
