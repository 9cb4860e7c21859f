// At start-up the score's first page comes before the first playback engine. Installing that engine holds the
// UI thread for a while (a synthesiser for each part) and its preparation competes with the page worker, so the
// frame step leaves the playback refresh alone until the page view has shown its first page or given up on it,
// for at most `kFirstPageHoldLimit`. The page view engraves its page whichever centre view is in front. A
// screenshot run does not wait: its picture shows the playback engine in place, as a musician would find it.
#pragma once

#include <chrono>

namespace quova_app_frame {

struct NativeApp;

struct FirstPageHold {
    bool has_score = false;     ///< the document has a score to engrave
    bool page_settled = false;  ///< a page is on screen, or the page view gave up on it
    std::chrono::steady_clock::duration since_start{};
    bool screenshot = false;  ///< QUOVA_SCREENSHOT is present
};
inline constexpr std::chrono::seconds kFirstPageHoldLimit{3};

[[nodiscard]] bool playback_waits_for_first_page(const FirstPageHold& hold);

/// Decided each frame until the hold has ended once; it never starts again. True while the refresh waits.
[[nodiscard]] bool hold_playback_for_first_page(NativeApp& app);

}  // namespace quova_app_frame
