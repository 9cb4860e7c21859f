// The assistant's transcript: the active conversation's entries as rows and, while a reply streams, its live
// tail. Rows outside the visible window are not laid out: each row's height is first estimated from its
// content and then replaced by the height measured when it was drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/ui.h"
#include "quova/app/assistant/state.h"

namespace quova_app_views_chat {

/// One row: a single entry, or a run of successful tool calls shown as one.
struct TranscriptRowMeasure {
    std::size_t first_entry = 0;
    std::size_t end_entry = 0;
    std::uint64_t content_hash = 0;
    float height = 0;
    float bottom = 0;
    bool grouped = false;
};

/// The rows of the width and state revision they were built for.
struct TranscriptLayoutCache {
    std::vector<TranscriptRowMeasure> row_measures;
    std::int64_t width_key = 0;
    std::uint64_t state_revision = 0;
    /// Raised by the detached window when its width or scale changes, so every row is measured again.
    std::uint64_t viewport_revision = 0;
    std::uint64_t conversation = 0;
    float live_tail_height = 0;
    bool built = false;
};

/// The mark before an outcome's text.
enum class OutcomeMark : std::uint8_t { Check, Cross, Ring, Dash };

struct OutcomeStyle {
    OutcomeMark mark = OutcomeMark::Dash;
    gui::Color color;
    friend bool operator==(const OutcomeStyle&, const OutcomeStyle&) = default;
};

/// An applied change gets the check, one that waits the ring, one that did not apply the cross, and what
/// changed nothing the dash; the wiring after a score edit gets the ring in amber.
[[nodiscard]] OutcomeStyle outcome_style(const quova_app_assistant::VovidarOutcome& outcome);

/// Paints `mark` around `centre`, about 8 points across.
void paint_outcome_mark(gui::Painter& painter, OutcomeMark mark, gui::Vec2 centre, gui::Color color);

/// How much space the rows leave outside the viewport laid out, above and below.
inline constexpr float kOverscan = 320;

/// The rows of a transcript of `width`, with estimated heights; measured heights of `old` are kept for rows
/// whose content did not change when the width did not either.
[[nodiscard]] std::vector<TranscriptRowMeasure> transcript_rows(
    const std::vector<quova_app_assistant::VovidarEntry>& entries, float width,
    const std::vector<TranscriptRowMeasure>* old);

/// The half-open range of rows that touch the viewport from `top` to `bottom`, widened by the overscan.
[[nodiscard]] std::pair<std::size_t, std::size_t> visible_rows(const std::vector<TranscriptRowMeasure>& rows, float top,
                                                               float bottom);

/// Draws the transcript into a scroll area's viewport (content coordinates) and advances the cursor by the
/// whole content height. `composer` takes a suggestion clicked in an empty conversation.
void transcript_body(gui::Ui& ui, gui::Rect viewport, float width, const quova_app_assistant::VovidarState& state,
                     bool show_live_reasoning, std::string& composer);

}  // namespace quova_app_views_chat
