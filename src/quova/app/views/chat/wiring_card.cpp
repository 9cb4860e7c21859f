/*
 * Draws the waiting wiring proposal and turns clicks on its keys into flags in the shell action;
 * the proposal itself is only read. The error is worked out first, from the state and the document
 * context, and the status text builds on it by adding playback and the stored blocker. Both then
 * steer the card: the kind of error decides which keys appear, and the presence of a status text
 * disables Apply. Nothing is kept between frames here, so the card follows the state as soon as
 * that changes.
 */
#include "quova/app/views/chat/wiring_card.h"

#include <algorithm>

#include "gui/frame.h"
#include "gui/widgets.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/chat/pane_buttons.h"
#include "quova/app/wiring/wiring_op.h"
#include "quova/ui/fonts.h"

namespace quova_app_views_chat {

namespace {

namespace vov = quova_app_assistant;
namespace theme = quova_app_support::theme;
namespace i18n = quova_app_support::i18n;
using gui::Color;

// Shared by Dismiss, Apply and Reject.
constexpr float kKeyWidth = 72;

Color col(std::uint32_t rgb) {
    return theme::color(rgb);
}

using quova_ui::fonts::ui_font;

void wrapped(gui::Ui& ui, std::string_view text, float size, Color color) {
    ui.add(gui::Label(text).font(ui_font(size)).color(color).wrap().selectable(false));
}

// One replacing change is enough to turn the whole card's Apply into the red "Replace and apply",
// since the proposal is applied through a single flag.
bool replaces_instance(const vov::WiringProposal& proposal) {
    return std::ranges::any_of(proposal.changes, [](const vov::ProposedChange& c) { return c.replaces.has_value(); });
}

/// Apply (or Replace and apply) and Reject; only Dismiss once the proposal can no longer apply.
void action_row(gui::Ui& ui, const vov::WiringProposal& proposal, bool dismiss_only,
                const std::optional<std::string>& status, const WiringCardContext& context,
                quova_app_shell::NativeShellAction& action) {
    const auto& p = theme::active_palette();
    ui.horizontal([&](gui::Ui& row) {
        // A stale proposal leaves this lambda early, so neither Apply nor Reject is drawn. Dismiss
        // sets the same flag as Reject.
        if (dismiss_only) {
            if (accent_button(row, i18n::tr("Dismiss"), col(p.outline), col(p.control_fill), true, kKeyWidth)
                    .clicked()) {
                action.vovidar.reject_wiring_proposal = true;
            }
            return;
        }
        const bool replacing = replaces_instance(proposal);
        // The key is enabled only without a status text, so the reason printed on the card and the
        // disabled key cannot disagree. With the blocker set, for example, the key is inert and
        // repeats the blocker on hover.
        auto apply =
            accent_button(row, i18n::tr(replacing ? "Replace and apply" : "Apply"), col(replacing ? p.danger : p.green),
                          col(replacing ? p.tint_red : p.tint_green), !status, kKeyWidth);
        if (status) {
            apply.on_disabled_hover_text(*status);
        }
        // Playback already yields a status text, so the transport test repeats that condition at
        // the point where the request is written.
        if (!status && apply.clicked() && !context.transport_playing) {
            action.vovidar.apply_wiring_proposal = true;
        }
        // Reject stays enabled whatever the status says, so a proposal that cannot be applied yet
        // can still be turned down.
        if (accent_button(row, i18n::tr("Reject"), col(p.outline), col(p.control_fill), true, kKeyWidth).clicked()) {
            action.vovidar.reject_wiring_proposal = true;
        }
    });
}

}  // namespace

// The order matters when both conditions hold: waiting for edits hides the stale wiring, so the
// card keeps Apply and Reject instead of shrinking to Dismiss.
std::optional<vov::ProposalError> wiring_card_error(const vov::VovidarState& state, const WiringCardContext& context) {
    const auto& proposal = state.wiring_proposal;
    if (!proposal) {
        return std::nullopt;
    }
    // The flag alone is not an error; once no change is pending, the test falls through to the
    // stale check.
    if (proposal->waits_for_edits && state.pending_change) {
        return vov::ProposalError::of(vov::ProposalError::Kind::WaitingForEdits);
    }
    if (context.stale) {
        return vov::ProposalError::of(vov::ProposalError::Kind::WiringChanged);
    }
    return std::nullopt;
}

std::optional<std::string> wiring_card_status(const vov::VovidarState& state, const WiringCardContext& context) {
    if (const auto error = wiring_card_error(state, context)) {
        return error->message_in(i18n::active());
    }
    if (context.transport_playing) {
        return quova_app_wiring::WiringRefusal{quova_app_wiring::WiringRefusal::Kind::PlaybackRunning, {}, {}, 0}
            .message_in(i18n::active());
    }
    // Without a blocker this is empty, and that is the one result that enables Apply.
    return state.wiring_blocker;
}

void wiring_proposal_card(gui::Ui& ui, const vov::VovidarState& state, const WiringCardContext& context,
                          quova_app_shell::NativeShellAction& action) {
    // Returning before the first space keeps an absent card from leaving a gap in the transcript.
    if (!state.wiring_proposal) {
        return;
    }
    const auto& proposal = *state.wiring_proposal;
    const auto& p = theme::active_palette();
    const auto lang = i18n::active();
    const auto error = wiring_card_error(state, context);
    // Waiting for edits is also an error but not a final one: it gives dismiss_only = false with a
    // status text, hence a disabled Apply beside a live Reject.
    const bool dismiss_only = error && error->kind == vov::ProposalError::Kind::WiringChanged;
    const auto status = wiring_card_status(state, context);
    ui.add_space(8);
    gui::Frame::none()
        .with_fill(col(p.inset_fill))
        .with_stroke({1, col(p.border)})
        .with_corner_radius(gui::CornerRadius::same(5))
        .with_inner_margin(gui::Margin{12, 12, 9, 9})
        .with_outer_margin(gui::Margin{6, 6, 0, 0})
        .show(ui, [&](gui::Ui& card) {
            card.add(gui::Label(i18n::tr_in(lang, "Proposed wiring")).color(col(p.warn)).selectable(false));
            if (!proposal.quoted_request.empty()) {
                wrapped(card, i18n::tr_fmt_in(lang, "You asked: “{}”", {proposal.quoted_request}), 11.5f,
                        col(p.text_secondary));
            }
            card.add(gui::Label(i18n::tr_in(lang,
                                            "Quova setup — nothing changes until you apply, and it is never written "
                                            "into the score."))
                         .font(ui_font(11))
                         .color(col(p.text_secondary))
                         .wrap()
                         .selectable(false));
            card.add_space(4);
            // A change that replaces something takes a second line in the danger colour, directly
            // below its own, so the loss of plug-in state is tied to the right change.
            for (const auto& change : proposal.changes) {
                wrapped(card, "· " + change.line_in(lang), 12, col(p.text));
                if (change.replaces) {
                    wrapped(card,
                            "  " + i18n::tr_fmt_in(lang, "Replaces {} — its plug-in state is discarded",
                                                   {*change.replaces}),
                            11.5f, col(p.danger));
                }
            }
            // The same text goes to the keys below, where it becomes the hover text of the
            // disabled Apply.
            if (status) {
                card.add_space(2);
                wrapped(card, *status, 11.5f, col(p.orange));
            }
            card.add_space(6);
            action_row(card, proposal, dismiss_only, status, context, action);
        });
    ui.add_space(4);
}

}  // namespace quova_app_views_chat
