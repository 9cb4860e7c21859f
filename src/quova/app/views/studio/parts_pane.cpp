/*
 * Draws a scrolling list of part rows, building those near the visible band. Each frame
 * parts_pane_ui asks parts_pane_index for the row offsets, reserves the full scroll height, then
 * hands the rows in range to draw_row. The offsets live in the gui context's temporary data
 * between frames and are rebuilt when the projection revision or part count no longer matches.
 * Clicks on a row's keys change the shell during drawing.
 */
#include "quova/app/views/studio/parts_pane.h"

#include <algorithm>
#include <vector>

#include "gui/context.h"
#include "gui/scroll_area.h"
#include "quova/app/support/chrome.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/studio/rail_row.h"
#include "quova/app/views/track_header/track_header_layout.h"

namespace quova_app_views_studio {
namespace {

namespace chrome = quova_app_support::chrome;
using quova_app_support::theme::DebugRegion;

constexpr float kFaceRadius = 5;

struct StoredIndex {
    std::shared_ptr<const VariableRowIndex> index;
};

// Name and colour are copied first, so nothing reads the part through its reference once the shell
// is passed on as mutable. The index j goes into the widget ids, which keeps two parts with the
// same name apart.
void draw_row(gui::Ui& ui, quova_app_shell::ShellState& shell, quova_app_shell::AppAudioView& audio,
              const gui::Rect& row, std::size_t j, bool per_part) {
    const auto& pal = quova_app_support::theme::active_palette();
    const auto& part = shell.parts[j];
    const std::string name = part.name;
    const std::uint32_t colour = part.color;
    const auto response =
        ui.interact(row, ui.id().with(std::string_view("part_row")).with(std::uint64_t(j)), gui::Sense::click());
    if (!per_part) {
        response.on_hover_text(quova_app_support::i18n::tr("single-buffer playback — per-part mix unavailable"));
    }
    const gui::Rect inner = gui::Rect::ltrb(row.left() + 8, row.top() + 4, row.right() - 8, row.bottom() - 4);
    chrome::draw_beveled_control(ui.painter(), inner, pal.parts_row, pal.parts_row_alt, pal.edge, kFaceRadius);
    ui.painter().rect_filled(gui::Rect::ltrb(inner.left(), inner.top(), inner.left() + 5, inner.bottom()),
                             gui::CornerRadius::same(2), gui::Color::hex(colour));
    const auto layout = quova_app_views_track_header::track_header_layout(inner, false);
    draw_track_name(ui, layout.name_rect, name, gui::Color::hex(pal.text), j);
    track_control_buttons(ui, layout.buttons[0], layout.buttons[1], shell, audio, j, std::nullopt);
    draw_rail_meter(ui.painter(), layout.meter_rect, part_meter(shell, j, per_part));
}

}  // namespace

// The storage id derives from ui.id(), so a hit needs the same ui scope on the next frame. The
// returned pointer shares ownership, so the index outlives a replacement of the stored one.
std::shared_ptr<const VariableRowIndex> parts_pane_index(gui::Ui& ui, const quova_app_shell::ShellState& shell) {
    const gui::Id id = ui.id().with(std::string_view("parts_pane_row_index"));
    auto& data = ui.ctx().data();
    if (auto stored = data.get_temp<StoredIndex>(id);
        stored && stored->index && stored->index->serves(shell.projection_revision, shell.parts.size())) {
        return stored->index;
    }
    std::vector<float> heights;
    heights.reserve(shell.parts.size());
    for (const auto& part : shell.parts) {
        // A negative weight would make the offsets run backwards; weights of -3 and 40 give
        // heights 0 and 40.
        heights.push_back(std::max(float(part.lane_weight), 0.0f));
    }
    auto index = std::make_shared<const VariableRowIndex>(shell.projection_revision, heights);
    data.insert_temp(id, StoredIndex{index});
    return index;
}

void parts_pane_ui(gui::Ui& ui, quova_app_shell::ShellState& shell, quova_app_shell::AppAudioView& audio) {
    chrome::debug_panel(ui.painter(), ui.max_rect(), DebugRegion::LeftRail);
    const bool per_part = audio.per_part_capable();
    const auto index = parts_pane_index(ui, shell);
    gui::ScrollArea::vertical()
        .id_salt(std::string_view("parts_pane_rows"))
        .auto_shrink(false)
        .show_viewport(ui, [&](gui::Ui& content, gui::Rect viewport) {
            const float width = content.available_width();
            const float height = index->row_count() == 0 ? kPartsPaneInset : index->total_height() + kPartsPaneInset;
            const gui::Rect area = content.allocate_space({width, height});
            if (viewport.height() <= 0 || index->row_count() == 0) {
                return;
            }
            // Rows start one inset below the content's top, so the viewport is shifted into the
            // index's coordinates: 100 to 400 becomes 92 to 392 before the overscan is applied.
            const auto range = index->visible_rows(viewport.top() - kPartsPaneInset,
                                                   viewport.bottom() - kPartsPaneInset, kPartsPaneOverscan);
            // The index was fixed before the loop while draw_row may change the shell, so the live
            // part count bounds j as well.
            for (std::size_t j = range.first; j < range.end && j < shell.parts.size(); ++j) {
                const gui::Rect row =
                    gui::Rect::ltrb(area.left(), area.top() + kPartsPaneInset + index->row_top(j), area.right(),
                                    area.top() + kPartsPaneInset + index->row_bottom(j));
                draw_row(content, shell, audio, row, j, per_part);
            }
        });
}

}  // namespace quova_app_views_studio
