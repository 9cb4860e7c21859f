// The score page pane: a gradient ground, the engraved page on a paper card with a soft shadow and a thin border,
// and one line of status. The wheel scrolls the page and the pointer drags it; the pan offsets live in the shell.
// The canvas draws only what the engrave view has produced; it never engraves, uploads or waits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gui/geometry.h"
#include "gui/texture.h"
#include "gui/ui.h"
#include "quova/app/shell/source_panel.h"
#include "quova/app/shell/state.h"
#include "quova/render/cursor_track.h"

namespace quova_app_views_page {

/// How the page is fitted into the pane.
enum class PageFitMode : std::uint8_t { Manual, FitWidth, FitPage };

/// The frame's snapshot of the engrave view.
struct PageCanvasState {
    std::optional<gui::TextureId> texture;
    float aspect = 1.414f;  ///< page height over width
    /// Only while the page view plays (or shows the cursor once) with a current, healthy page.
    std::optional<quova_render::PlaybackCursor> cursor;
    std::uint32_t page_count = 0;
    std::uint32_t page_number = 1;
    bool in_flight = false;
    /// The page held is of the score open before this one: while this one is engraved the pane says so
    /// instead of showing it.
    bool previous_score = false;
    bool has_error = false;
    /// Why the file last asked for did not open, said over the page until the next open.
    std::optional<std::string> refusal;
    PageFitMode fit = PageFitMode::FitPage;
    float manual_zoom = 1.0f;  ///< used in the manual fit mode
};

/// The page zoom for a pane of this size: a page is 1000 points wide at zoom 1, with 24 points of margin around
/// it in the fit modes; between 0.25 and 4.
[[nodiscard]] float page_zoom(const PageCanvasState& state, gui::Vec2 pane);

/// Draws the pane; a reveal of the source glows around the page too, in step with the source pane.
void draw_page_canvas(gui::Ui& ui, quova_app_shell::ShellState& shell, const PageCanvasState& state,
                      quova_app_shell::SourceReveal& reveal);

}  // namespace quova_app_views_page
