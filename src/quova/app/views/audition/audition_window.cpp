/*
 * Draws the audition window for one frame and reports through `output` what the user asked for.
 * The view is only read: a clicked octave key or a moved slider fills a request and leaves the
 * view as it was. The piano's held notes are written whenever the window's body is drawn, and two
 * later steps can replace them with an empty list, so the order inside the body matters. Text
 * takes its colours from the active palette, while the frame and controls use the theme derived
 * from it.
 */
#include "quova/app/views/audition/audition_window.h"

#include <algorithm>
#include <limits>

#include "gui/widgets.h"
#include "gui/window.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/audition/piano_keyboard.h"
#include "quova/ui/fonts.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/form_parts.h"
#include "quova/ui/widgets/frames.h"
#include "quova/ui/widgets/surfaces.h"

namespace quova_app_views::audition {

namespace {

namespace field = quova_ui::widgets::field;

constexpr std::string_view kTitle = "Instrument audition";
constexpr float kBodyWidth = 440;
constexpr float kHeadingSize = 14;
constexpr float kTextSize = 12;
constexpr float kSmallSize = 11;
constexpr float kSliderWidth = 180;
constexpr float kStepKeyWidth = 28;
constexpr float kDividerWidth = 13;
constexpr float kDividerHeight = 20;
/// The window's bottom-right corner sits this far inside the main window's.
constexpr gui::Vec2 kAnchorOffset{-18, -126};
/// The gap left between this window and a corner window below it.
constexpr float kStackGap = 8;

using quova_ui::fonts::ui_font;

void text(gui::Ui& ui, std::string_view line, float size, std::uint32_t colour) {
    ui.add(gui::Label(line).font(ui_font(size)).color(gui::Color::hex(colour)).selectable(false));
}

// The route is checked first, so a view that is neither dedicated nor live reports the route as
// the reason.
std::string status_line(const AuditionUiView& view) {
    if (!view.dedicated) {
        return "Unavailable: shared and nonzero-bus routes cannot be auditioned safely";
    }
    return view.live ? "Ready · plays the sound loaded in your instrument editor"
                     : "Unavailable: the editor has no live output stream";
}

// Adds in int and clamps to the limits of int8_t, so a step up from 127 stays at 127 instead of
// wrapping to -128. The piano needs no tighter limit here, since keys() leaves out notes outside
// the MIDI range.
std::int8_t stepped(std::int8_t octave, int step) {
    const int next = octave + step;
    return static_cast<std::int8_t>(
        std::clamp(next, int{std::numeric_limits<std::int8_t>::min()}, int{std::numeric_limits<std::int8_t>::max()}));
}

}  // namespace

AuditionUiView screenshot_audition_ui_view() {
    return {"Track 1 · Strings", "Arturia Augmented STRINGS", true, true, 1, 4, 96};
}

void audition_window(gui::Context& ctx, const std::optional<AuditionUiView>& view, AuditionOutput& output,
                     std::optional<gui::Rect> keep_clear) {
    // Returns before touching `output`, so its fields keep whatever the caller put there.
    if (!view) {
        return;
    }
    gui::Vec2 offset = kAnchorOffset;
    if (keep_clear) {
        // Offsets are measured from the screen's bottom and negative means up, so min picks the
        // higher place. With the screen bottom at 900, a window whose top is at 700 gives 700 - 8
        // - 900 = -208, which beats -126; one whose top is at 800 gives -108, and the corner place
        // stands.
        offset.y = std::min(offset.y, keep_clear->top() - kStackGap - ctx.screen_rect().bottom());
    }
    const auto t = quova_app_support::ui_theme::active();
    const auto& palette = quova_app_support::theme::active_palette();
    gui::Window(std::string(kTitle))
        .id(gui::Id::of("plugin_editor_audition"))
        .title_bar(false)
        .movable(false)
        .anchor(gui::Align2::RightBottom, offset)
        .frame(quova_ui::widgets::frames::dialog_frame(t))
        .show(ctx, [&](gui::Ui& ui) {
            quova_ui::widgets::surfaces::dialog_body(ui, t, [&](gui::Ui& body) {
                body.set_width(kBodyWidth);
                text(body, kTitle, kHeadingSize, palette.text);
                (void)field::etched_rule(body, t);
                text(body, view->title, kTextSize, palette.text);
                text(body, view->sound + " · MIDI channel " + std::to_string(view->channel), kTextSize,
                     palette.text_secondary);
                text(body, status_line(*view), kSmallSize, palette.text_secondary);
                (void)field::etched_rule(body, t);

                // The same two conditions under which status_line says "Ready", so the message and
                // the enabled state agree.
                const bool playable = view->dedicated && view->live;
                // The scope limits the disabling to the controls: octave, velocity, piano and stop
                // key. The title and the status line above stay outside it.
                body.scope([&](gui::Ui& section) {
                    if (!playable) {
                        section.disable();
                    }
                    section.horizontal([&](gui::Ui& row) {
                        text(row, "Octave", kTextSize, palette.text);
                        if (field::action_key_ex(row, t, "−", field::KeyTone::Plain, kStepKeyWidth).clicked()) {
                            // Only a request: the number beside the keys and the piano below still
                            // use view->octave in this frame.
                            output.octave_change = stepped(view->octave, -1);
                        }
                        text(row, std::to_string(view->octave), kTextSize, palette.text);
                        if (field::action_key_ex(row, t, "+", field::KeyTone::Plain, kStepKeyWidth).clicked()) {
                            output.octave_change = stepped(view->octave, 1);
                        }
                        // A short etched divider between the octave and the velocity.
                        gui::Rect divider;
                        (void)row.allocate_exact_size({kDividerWidth, kDividerHeight}, gui::Sense::hover(), &divider);
                        quova_ui::widgets::form_parts::etched_vline(row.painter(), t, divider.top(), divider.bottom(),
                                                                    divider.center().x);
                        text(row, "Velocity", kTextSize, palette.text);
                        // The slider edits a local copy, and `before` lets a change be noticed
                        // while the slider has not yet committed.
                        int velocity = view->velocity;
                        const int before = velocity;
                        // The range starts at 1 because MIDI treats a note-on with velocity 0 as a
                        // note-off. Its upper end of 127 fits the uint8_t cast below.
                        const bool committed =
                            field::field_slider(row, t, velocity, std::pair{1, 127}, "", kSliderWidth);
                        if (committed || velocity != before) {
                            output.velocity_change = static_cast<std::uint8_t>(velocity);
                        }
                    });
                    // Assigned in every drawn frame, also when nothing is held, so letting go of a
                    // key shows up as a list without that note.
                    output.notes = piano_keyboard::show(section, view->octave);
                    section.horizontal([&](gui::Ui& row) {
                        text(row, "Hold a piano key to play. Tab + Space also works.", kSmallSize,
                             palette.text_secondary);
                        if (field::action_key_ex(row, t, "Stop all notes", field::KeyTone::Plain, 0).clicked()) {
                            output.stop = true;
                            // Runs after the piano has filled the list, so a note still held in
                            // the frame of the click is not reported along with the stop.
                            output.notes = std::vector<std::uint8_t>{};
                        }
                    });
                });
                // Placed after the section so that it has the last word: without a playable route
                // no note is reported, whatever the piano answered.
                if (!playable) {
                    output.notes = std::vector<std::uint8_t>{};
                }
            });
        });
}

}  // namespace quova_app_views::audition
