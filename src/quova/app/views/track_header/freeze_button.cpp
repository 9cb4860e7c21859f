/*
 * Turns a part's play status and the facts around it into what its freeze key does, says and looks
 * like. freeze_button_interact works out the outcome once and uses it for the click, the hover
 * text and the blocked flag. paint_freeze_button takes that flag as a parameter and decides
 * nothing about clicks itself. No state is kept between frames; even the pulse is computed from
 * the input clock.
 */
#include "quova/app/views/track_header/freeze_button.h"

#include <algorithm>
#include <cmath>

#include "gui/context.h"
#include "quova/app/support/chrome.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/track_header/track_button.h"

namespace quova_app_views_track_header {
namespace {

namespace act = quova_app_racks::freeze_action;
namespace play = quova_app_racks::play;
namespace i18n = quova_app_support::i18n;

constexpr float kGlyphSize = 11;
constexpr float kCornerRadius = 3;
constexpr float kFailedDarkening = 0.15f;
constexpr float kOverBudgetDulling = 0.55f;  ///< from the muted text colour toward the base
constexpr std::uint8_t kBlockedWashAlpha = 140;
// The freezing outline breathes between alpha 120 and 235.
constexpr float kPulseRate = 3.6f;
constexpr float kPulseSwing = 115;
constexpr float kPulseFloor = 120;

// These are the untranslated texts. They are looked up when an outcome is built, so a refusal
// follows the language active at that moment.
constexpr std::string_view kExportRunning = "Wait for the export to finish, then freeze.";
constexpr std::string_view kEditorOpen = "Close the plugin editor before freezing this part.";
constexpr std::string_view kNothingToFreeze = "This part has nothing to freeze yet.";

std::string tr(std::string_view text) {
    return std::string(i18n::tr(text));
}

// A total of 0 means no progress yet and avoids a division by zero. 3 of 4 gives 0.75, and a count
// beyond the total stays at 1, so the fill cannot run past the key.
float progress_of(const play::Freezing& f) {
    if (f.total == 0) {
        return 0;
    }
    return std::min(float(f.done) / float(f.total), 1.0f);
}

}  // namespace

FreezeButtonAction freeze_click_outcome(const PartPlayStatus& status, const FreezeKeyFacts& facts,
                                        const quova_app_racks::SharedOutputView& shared) {
    // The two refusals come before the status is looked at, so a running export or an open editor
    // also blocks cancelling, unfreezing and retrying. They return directly and never reach the
    // shared output rule at the end.
    if (facts.export_running) {
        return act::Disabled{tr(kExportRunning)};
    }
    if (facts.editor_open) {
        return act::Disabled{tr(kEditorOpen)};
    }
    // Starts from the refusal, which stays if no branch applies. A part over budget has no branch
    // of its own: it can be frozen when it has something to freeze.
    FreezeButtonAction outcome = act::Disabled{tr(kNothingToFreeze)};
    if (std::holds_alternative<play::Freezing>(status)) {
        outcome = act::CancelFreeze{};
    } else if (std::holds_alternative<play::Frozen>(status)) {
        outcome = act::Unfreeze{};
    } else if (std::holds_alternative<play::Failed>(status)) {
        outcome = act::RetryVoice{};
    } else if (facts.has_something_to_freeze) {
        outcome = act::Freeze{};
    }
    // The shared output has the last word and may replace the part's own outcome, so callers
    // should act on the returned value and not derive one from the status.
    return quova_app_racks::member_freeze_click(shared, facts.part, std::move(outcome));
}

std::string freeze_hover_text(const FreezeButtonAction& outcome, const PartPlayStatus& status) {
    if (const auto* disabled = std::get_if<act::Disabled>(&outcome)) {
        return disabled->reason;
    }
    // Tested before the Freeze outcome, which a part over budget normally has; in the other order
    // the general freeze text would hide the reason for the silence.
    if (std::holds_alternative<play::OverBudget>(status)) {
        return tr("Voice budget reached — freeze this part to play it without a live voice");
    }
    if (std::holds_alternative<act::Freeze>(outcome)) {
        return tr("Freeze this part — render it once, then play the render");
    }
    if (std::holds_alternative<act::Unfreeze>(outcome)) {
        return tr("Unfreeze this part — back to its live instrument");
    }
    if (std::holds_alternative<act::CancelFreeze>(outcome)) {
        return tr("Cancel this freeze");
    }
    // What remains is a retry or another outcome without a text of its own. The stored failure
    // reason is shown if the status has one.
    if (const auto* failed = std::get_if<play::Failed>(&status)) {
        return i18n::tr_fmt("{} — click to retry this part's voice", {failed->reason});
    }
    return tr("Retry this part's voice");
}

FreezeInteraction freeze_button_interact(gui::Ui& ui, const gui::Rect& rect, std::string_view id_text,
                                         std::size_t id_index, const PartPlayStatus& status,
                                         const FreezeKeyFacts& facts, const quova_app_racks::SharedOutputView& shared,
                                         const std::function<void(const FreezeButtonAction&, std::size_t)>& on_click) {
    // The index keeps keys that share the same text apart within one ui.
    const gui::Id id = ui.id().with(id_text).with(std::uint64_t(id_index));
    gui::Response response = ui.interact(rect, id, gui::Sense::click());
    const FreezeButtonAction outcome = freeze_click_outcome(status, facts, shared);
    const bool blocked = is_blocked(outcome);
    // An empty callback is allowed: the click is then ignored, while hover text and the blocked
    // flag still work.
    if (response.clicked() && !blocked && on_click) {
        on_click(outcome, facts.part);
    }
    response.on_hover_text(freeze_hover_text(outcome, status));
    if (response.hovered()) {
        response.on_hover_cursor(gui::CursorIcon::PointingHand);
    }
    return {response, blocked};
}

void paint_freeze_button(gui::Painter& painter, const gui::Rect& rect, const PartPlayStatus& status, bool hovered,
                         bool blocked) {
    const auto& pal = quova_app_support::theme::active_palette();
    TrackButtonLook look{
        .glyph = {}, .snowflake = true, .active = false, .fill = 0, .hovered = hovered, .glyph_size = kGlyphSize};
    if (const auto* freezing = std::get_if<play::Freezing>(&status)) {
        // The unlit key is drawn whole, then the lit one over it through a clip covering the
        // finished share from the left: at 0.25 a key 20 wide is lit for 5. Intersecting with the
        // current clip keeps the fill inside the surrounding area.
        draw_track_button(painter, rect, look);
        const float done = progress_of(*freezing);
        if (done > 0) {
            auto clipped = painter.with_clip_rect(painter.clip_rect().intersect(
                gui::Rect::ltrb(rect.left(), rect.top(), rect.left() + rect.width() * done, rect.bottom())));
            auto lit = look;
            lit.active = true;
            lit.fill = pal.cyan;
            draw_track_button(clipped, rect, lit);
        }
        const double t = painter.ctx().input().time;
        // Maps the sine from -1..1 to 0..1, so the alpha runs from 120 to 235 and back in about
        // 1.75 seconds.
        const float wave = float(std::sin(kPulseRate * t)) * 0.5f + 0.5f;
        const auto alpha = std::uint8_t(std::min(std::trunc(wave * kPulseSwing + kPulseFloor), 255.0f));
        painter.rect_stroke(rect, gui::CornerRadius::same(std::uint8_t(kCornerRadius)),
                            gui::Stroke{1, quova_app_support::chrome::word_alpha(pal.cyan, alpha)});
        // Without a new frame being requested the pulse would stand still until some other event
        // caused a repaint.
        painter.ctx().request_repaint();
    } else if (std::holds_alternative<play::Frozen>(status)) {
        look.active = true;
        look.fill = pal.cyan;
        draw_track_button(painter, rect, look);
    } else if (std::holds_alternative<play::Failed>(status)) {
        look.active = true;
        look.fill = quova_app_support::chrome::mix_words(pal.danger, 0x000000, kFailedDarkening);
        draw_track_button(painter, rect, look);
    } else if (std::holds_alternative<play::OverBudget>(status)) {
        look.active = true;
        look.fill = quova_app_support::chrome::mix_words(pal.text_secondary, pal.inset_fill, kOverBudgetDulling);
        draw_track_button(painter, rect, look);
    } else {
        draw_track_button(painter, rect, look);
    }
    // Painted last so that it covers the fill and the outline of whichever status was drawn.
    if (blocked) {
        painter.rect_filled(rect, gui::CornerRadius::same(std::uint8_t(kCornerRadius)),
                            quova_app_support::chrome::word_alpha(pal.inset_fill, kBlockedWashAlpha));
    }
}

}  // namespace quova_app_views_track_header
