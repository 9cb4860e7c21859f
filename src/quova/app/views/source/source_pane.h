// The source pane: the Editor, Diagnostics and History tabs over the document's ABC or MusicXML source, with
// the header that selects them, the ABC/XML view chip, the Apply key and the status dot. Small sources are
// edited in a plain text field; sources of 128 KiB and more in virtual editors that lay out only the visible
// lines. Views change view state in the shell and leave everything else as requests in the frame's action.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gui/text/layout.h"
#include "gui/ui.h"
#include "quova/app/shell/shell_action.h"
#include "quova/app/shell/state.h"
#include "quova/app/views/text_menu.h"
#include "quova/source_text/highlight_segment.h"

namespace quova_app_views_source {

using quova_app_shell::DiagnosticSeverity;
using quova_app_shell::NativeShellAction;
using quova_app_shell::ShellState;
using quova_app_shell::SourceReveal;

/// Sources of this many bytes and more are shown by the virtual editors.
constexpr std::size_t kVirtualizationBytes = 131'072;
/// The margin of the box an editor draws its text in.
constexpr gui::Vec2 kEditorMargin{8, 6};
/// The room a virtual editor's content keeps past the text's widest line and its last row.
constexpr gui::Vec2 kVirtualContentPadding{20, 4};
/// The space between a virtual editor's window of lines and the room it keeps for the lines above and below it.
constexpr float kVirtualWindowGap = 2;
/// How soon a virtual editor still being prepared, or holding an edit it could not yet write back, looks again:
/// about a frame.
constexpr double kVirtualRetrySeconds = 0.016;
constexpr float kAbcGutterWidth = 42;
constexpr float kStatusRowHeight = 26;
constexpr double kRevealSeconds = 2.2;

/// The colour roles of the active palette that the source pane uses (0xRRGGBB).
struct SourceColours {
    std::uint32_t primary_text, secondary_text, muted_text, border, hover_fill, warning, accent_blue, accent_violet,
        info, accent_pink, ok, error, well;
};
[[nodiscard]] SourceColours source_colours();
[[nodiscard]] quova_source_text::HighlightColours highlight_colours();
[[nodiscard]] std::uint32_t severity_colour(DiagnosticSeverity severity, const SourceColours& c);

/// 1-based line to the most severe diagnostic on it.
using LineSeverities = std::unordered_map<std::uint64_t, DiagnosticSeverity>;
[[nodiscard]] LineSeverities line_severities(const std::vector<quova_app_shell::SourcePanelDiagnostic>& diagnostics);

/// What the editor body hands the virtual editors each frame.
struct EditorFrame {
    gui::FontId font;
    float row_height = 14;
    float char_width = 7;
    float editor_height = 96;
    LineSeverities severities;
    bool playing = false;
    bool read_only = false;
};

/// SipHash-1-3 with zero keys over the bytes and a final 0xFF: a change detector and cache key.
[[nodiscard]] std::uint64_t hash_text(std::string_view text);

/// The whole pane, once per frame.
void source_pane_ui(gui::Ui& ui, ShellState& shell, NativeShellAction& actions, SourceReveal& reveal);
/// The Editor tab; true when Command+Return asked an editable ABC editor to apply.
bool source_editor_body(gui::Ui& ui, ShellState& shell, NativeShellAction& actions, SourceReveal& reveal);
void diagnostics_body(gui::Ui& ui, float height, const std::vector<quova_app_shell::SourcePanelDiagnostic>& diagnostics,
                      ShellState& shell);
void history_body(gui::Ui& ui, float min_height, ShellState& shell, NativeShellAction& actions);

bool virtual_abc_editor(gui::Ui& ui, ShellState& shell, NativeShellAction& actions, SourceReveal& reveal,
                        const EditorFrame& frame);
/// Answers the framed box it drew, around which the reveal glows.
gui::Rect virtual_xml_editor(gui::Ui& ui, const std::shared_ptr<const std::string>& text, std::uint64_t revision,
                             const EditorFrame& frame, NativeShellAction& actions);

// ---- drawing shared by the editors
void paint_line_gutter(gui::Ui& ui, gui::Rect gutter, const gui::TextLayout& galley, gui::Vec2 galley_pos,
                       const gui::FontId& font, const LineSeverities& severities);
void paint_virtual_line_gutter(gui::Ui& ui, gui::Rect gutter, float scroll_offset, float row_height,
                               std::uint64_t line_count, const gui::FontId& font, const LineSeverities& severities);
void paint_reveal_glow(gui::Ui& ui, gui::Rect rect, SourceReveal& reveal, float corner_radius);
void source_editor_status_row(gui::Ui& ui, quova_app_shell::SourceView view, std::uint64_t revision, bool playing,
                              bool source_is_musicxml,
                              const std::optional<quova_app_shell::SourcePanelDiagnostic>& first);
/// Drops the undo history of the text field `salt` names in `field_ui` when the view hands it another text than
/// the field last held: a score opened, a restore or the assistant's change. Its steps are edits of the text it
/// held, and undoing them must never bring back the text of another score.
void forget_history_of_replaced_text(gui::Ui& field_ui, gui::Id salt, std::string_view text);
/// The framed box the editors and tabs draw in.
[[nodiscard]] gui::Frame editor_frame(float margin_x, float margin_y);
/// A job of the highlight segments of `text` in the editor font.
[[nodiscard]] gui::LayoutJob segments_job(std::string_view text,
                                          const std::vector<quova_source_text::HighlightSegment>& segments,
                                          const gui::FontId& font);

/// The right-click menu of a source text field: Cut, Copy and Paste left for the application, or with a
/// read-only text only "Copy all".
using quova_app_views::text_edit_context_menu;

/// Whether an environment variable is present, whatever its value.
[[nodiscard]] bool env_present(const char* name);

}  // namespace quova_app_views_source
