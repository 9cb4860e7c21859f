/*
 * Puts the state of the score, the page and the clock to a plain predicate on each frame and
 * latches the outcome in LoopState, which decides whether frame_step runs tick_playback.
 */
#include "quova/app/frame/first_page_hold.h"

#include <cstdlib>

#include "quova/app/frame/event_loop.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/view_state.h"

namespace quova_app_frame {

bool playback_waits_for_first_page(const FirstPageHold& hold) {
    return !hold.screenshot && hold.has_score && !hold.page_settled && hold.since_start < kFirstPageHoldLimit;
}

bool hold_playback_for_first_page(NativeApp& app) {
    auto& loop = *app.loop;
    if (loop.first_page_hold_over) {
        return false;
    }
    const auto& shell = app.view->shell;
    const auto* page = app.view->engrave.get();
    FirstPageHold hold;
    hold.has_score = shell.musicxml_text && !shell.musicxml_text->empty();
    // A null page view, as before engrave_page has created one, counts as unsettled.
    hold.page_settled = page && (page->shown() || page->page_error());
    hold.since_start = std::chrono::steady_clock::now() - app.constructed_at;
    hold.screenshot = std::getenv("QUOVA_SCREENSHOT") != nullptr;
    loop.playback_held_for_first_page = playback_waits_for_first_page(hold);
    // A start without a score ends the hold on the first frame too, so a later one is not held.
    loop.first_page_hold_over = !loop.playback_held_for_first_page;
    return loop.playback_held_for_first_page;
}

}  // namespace quova_app_frame
