/*
 * Sizes the scrolled content, paints the section frames and then calls the drawing function of
 * each strip near the viewport. Strips share one running index: parts from 0, then the returns
 * rack by rack, then the master at the index equal to the number of both. A ConsoleFrame built
 * anew in each pass carries the shell, the audio view, the action and the strip edges to them.
 */
#include "quova/app/views/mixer/mixer_pane.h"

#include "base/checked.h"
#include "gui/scroll_area.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/mixer/console_strips.h"
#include "quova/app/views/mixer/master_strip_rules.h"
#include "quova/app/views/mixer/pane_layout.h"
#include "quova/app/views/mixer/strip_painting.h"
#include "quova/ui/fonts.h"

namespace quova_app_views_mixer {
namespace {

namespace i18n = quova_app_support::i18n;

// Counts returns over the same racks that visible_return_strips walks; the two must agree, or the
// strip indices would no longer match the returns.
std::size_t return_count(const quova_app_shell::ShellState& shell) {
    std::size_t n = 0;
    for (const auto& rack : *shell.racks) {
        n = base::saturating_add(n, rack.returns.size());
    }
    return n;
}

void empty_console_label(gui::Ui& ui, gui::Vec2 origin, float top) {
    const gui::Rect r = gui::Rect::from_min_size({origin.x + kStripMargin, top}, {260, 24});
    ui.painter().text({r.left(), r.center().y}, gui::Align2::LeftCenter,
                      std::string(i18n::tr("No parts — add parts in the score to mix them.")),
                      quova_ui::fonts::ui_font(11),
                      gui::Color::hex(quova_app_support::theme::active_palette().text_secondary));
}

// Return strips k from `first` to `last` (exclusive), counted after the `parts` part strips: racks in order, each
// rack's returns in order.
void visible_return_strips(gui::Ui& ui, ConsoleFrame& frame, std::size_t first, std::size_t last, std::size_t parts) {
    std::size_t k = parts;
    for (const auto& rack : *frame.shell.racks) {
        // Skips a rack that ends before the range. With 4 parts, racks of 2 and 3 returns and
        // `first` at 6, the first rack covers 4 and 5 and is passed over, and the second starts at
        // 6.
        if (k + rack.returns.size() <= first) {
            k += rack.returns.size();
            continue;
        }
        for (std::size_t position = 0; position < rack.returns.size(); ++position, ++k) {
            // Ends the whole walk, since the racks that follow hold only higher indices.
            if (k >= last) {
                return;
            }
            if (k >= first) {
                return_strip(ui, frame, k, rack, position);
            }
        }
    }
}

}  // namespace

// The pointer leads into the freeze view's own list, so it must not outlive that view; callers put
// Ready in the place of null.
const quova_app_racks::PartPlayStatus* part_status_of(const MixerFreezeView& freeze, std::size_t part) {
    return part < freeze.part_status.size() ? &freeze.part_status[part] : nullptr;
}

void mixer_pane_ui(gui::Ui& ui, quova_app_shell::ShellState& shell, quova_app_shell::AppAudioView& audio,
                   const MixerFreezeView& freeze, const TrackSoundContext& sound,
                   quova_app_shell::NativeShellAction& action) {
    const bool per_part = audio.per_part_capable();
    // A named empty list keeps both arms of the conditional below lvalues, so choosing between
    // them copies no catalog.
    static const std::vector<quova_app_catalog::InstrumentInfo> kNoCatalog;
    const auto labels = quova_app_views_instruments::track_sound_identity::cached_route_labels(
        ui.ctx(), shell, sound.catalog ? *sound.catalog : kNoCatalog);
    const std::size_t parts = shell.parts.size();
    const std::size_t returns = return_count(shell);
    const std::size_t strips = base::saturating_add(parts, returns);
    // Measured on the outer ui, before the scroll area opens, because the content's height follows
    // from the pane's.
    const float available_height = ui.available_height();
    gui::ScrollArea::both()
        .id_salt("mixer_strips")
        .auto_shrink(false, false)
        .show_viewport(ui, [&](gui::Ui& vp, gui::Rect view) {
            // The origin places things on screen, while `view` is measured from the content's left
            // edge; the visibility tests take `view` and the drawing takes the origin.
            const gui::Vec2 origin = vp.max_rect().min;
            const MixerContent content = mixer_content(origin.y, available_height, strips);
            // Claims the full content size although few strips are drawn, so that the scroll range
            // covers them all.
            vp.allocate_rect(gui::Rect::from_min_size(origin, {content.width, content.height}), gui::Sense::hover());
            // Painted before the strips, which then lie on top of their frames.
            for (const ConsoleSection& section :
                 console_sections(origin.x, origin.y, origin.y + content.height, parts, returns)) {
                draw_console_group(vp.painter(), section.frame, section.label);
            }
            if (strips == 0) {
                empty_console_label(vp, origin, content.strip_top);
            }
            ConsoleFrame frame{shell,
                               audio,
                               freeze,
                               sound,
                               action,
                               labels,
                               per_part,
                               origin.x,
                               content.strip_top,
                               content.strip_bottom};
            const StripRange range = visible_strips(view.left(), view.right(), strips);
            for (std::size_t k = range.first; k < range.last && k < parts; ++k) {
                part_strip(vp, frame, k);
            }
            // With 10 parts and a range of 8 to 13, the loop above draws parts 8 and 9 and this
            // draws the returns at 10, 11 and 12. The lower bound is raised to `parts` because
            // returns start there.
            if (range.last > parts) {
                visible_return_strips(vp, frame, std::max(range.first, parts), range.last, parts);
            }
            // The master is not counted in `strips`, so the range can't include it and it has a
            // test of its own; it is drawn even when there are no other strips.
            if (master_strip_visible(view.left(), view.right(), strips)) {
                master_strip(vp, frame, strips);
            }
        });
}

}  // namespace quova_app_views_mixer
