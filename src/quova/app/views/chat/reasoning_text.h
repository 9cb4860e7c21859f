// Live reasoning in the transcript: cut into prose and code lines, each styled on its own and its laid-out
// text kept in a cache, so a frame lays out only the lines that changed. Also the small per-context records
// of the transcript: the reasoning character count, disclosure states and the layout's viewport revision.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/ui.h"

namespace quova_app_views_chat {

struct ReasoningLine {
    std::string_view text;
    bool code = false;
};

/// Lines outside fences that are not blank become prose; fenced lines become code; fence lines are dropped.
[[nodiscard]] std::vector<ReasoningLine> reasoning_lines(std::string_view text);

[[nodiscard]] gui::LayoutJob reasoning_job(const gui::Style& style, std::string_view line, bool code, float width);

/// The laid-out line, from the context's cache when it was laid out before at this width and palette.
[[nodiscard]] std::shared_ptr<const gui::TextLayout> reasoning_galley(gui::Ui& ui, std::string_view line, bool code,
                                                                      float width);

/// The reasoning text line by line at the available width.
void reasoning_body(gui::Ui& ui, std::string_view text);

/// The number of characters of `trimmed`, counted again only when its byte length changed.
[[nodiscard]] std::size_t reasoning_char_count(gui::Context& ctx, gui::Id row, std::string_view trimmed);

/// Whether a disclosure caption is open; absent means closed.
[[nodiscard]] std::optional<bool> disclosure_state(gui::Context& ctx, gui::Id caption);
void set_disclosure_state(gui::Context& ctx, gui::Id caption, bool open);

/// The counter that makes the transcript measure its rows again; 0 until first raised.
[[nodiscard]] std::uint64_t transcript_layout_viewport_revision(gui::Context& ctx);
/// Raised when the detached window's width, scale or visibility changes.
void invalidate_transcript_layout_for_viewport(gui::Context& ctx);

}  // namespace quova_app_views_chat
