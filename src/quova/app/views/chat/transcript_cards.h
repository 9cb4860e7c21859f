// What the transcript shows of the last turn below its rows: the teacher's review (summary, observations and
// suggested fixes), the panel of the last applied source change with Keep and Roll back, and the last apply
// error. The pieces draw from the assistant state each frame and write the musician's choices into the frame's
// requests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gui/ui.h"
#include "quova/app/assistant/requests.h"
#include "quova/app/assistant/state.h"
#include "quova/llm/prompt/teacher.h"

namespace quova_app_views_chat {

/// What the cards need of the open document.
struct CardsContext {
    bool transport_playing = false;
    /// The source as the score has it now: an applied change rolls back only while it is still this text.
    std::uint64_t source_revision = 0;
    std::shared_ptr<const std::string> source_text;
};

/// The severity names a problem: its lower-cased form contains "err", "crit", "warn" or "caut".
[[nodiscard]] bool observation_is_issue(std::string_view severity);

/// The 0-based measure of an anchor such as "M. 6-8", "mm. 12" or "Measure 3"; none for anything else.
[[nodiscard]] std::optional<std::size_t> parse_measure_anchor(std::string_view anchor);

/// A caption that opens and closes on a click, its open state kept under `id` (closed until clicked); returns
/// whether it is open after this frame.
bool disclosure_caption(gui::Ui& ui, std::string_view caption, gui::Id id);

/// An upper-case caption that opens a section.
void section_caption(gui::Ui& ui, std::string_view caption);

/// An inset card holding a label word in `label_color` and a text.
void observation_row(gui::Ui& ui, std::string_view label, std::string_view text, gui::Color label_color);

/// One observation in a raised card; "Show in score" asks to reveal its measure.
void observation_card(gui::Ui& ui, const quova_llm::teacher::TeacherObservation& observation,
                      quova_app_assistant::AssistantRequests& requests);

/// The body of one suggested fix: its "FIX n" header and title, its detail, and "Show in score".
void suggested_fix_card(gui::Ui& ui, std::size_t index, const quova_llm::teacher::TeacherAction& fix,
                        quova_app_assistant::AssistantRequests& requests);

/// The teacher section, then the applied-change panel, each when the state holds it.
void transcript_cards(gui::Ui& ui, const quova_app_assistant::VovidarState& state, const CardsContext& context,
                      quova_app_assistant::AssistantRequests& requests);

/// The last apply error in the error colour, after everything else.
void apply_error_line(gui::Ui& ui, const quova_app_assistant::VovidarState& state);

}  // namespace quova_app_views_chat
