#include <algorithm>

#include "gui/frame.h"
#include "gui/scroll_area.h"
#include "gui/text_edit.h"
#include "quova/app/source/virtual_abc_cache.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/source/source_pane.h"
#include "quova/ui/layout_grid.h"
#include "quova/ui/widgets/field.h"

namespace quova_app_views_source {

namespace i18n = quova_app_support::i18n;
using quova_app_source::CommitOutcome;
using quova_app_source::StoredVirtualAbcEditorCache;
using quova_app_source::VirtualAbcEditorCache;
using quova_ui::layout_grid::snapped;

namespace {

// A revealed line scrolls to this many rows below the window's top, so the lines before it show.
constexpr float kRevealRowsAbove = 3;
constexpr float kFieldMinWidth = 120;
constexpr float kRevealGlowRadius = 5;

struct WindowGalley {
    gui::LayoutJob job;
    std::uint64_t text_hash = 0;
    std::size_t palette = 0;
};

// While an edit waits in the buffer the pane shows the source as modified, without stale diagnostics;
// discarding the edit brings the earlier status back.
void mirror_edit_status(ShellState& shell, bool has_edit) {
    auto& panel = shell.source_panel;
    if (!has_edit && panel.status_before_edit) {
        panel.status = *panel.status_before_edit;
        panel.status_before_edit.reset();
        shell.changed = true;
    } else if (has_edit && !shell.source_read_only && !panel.status_before_edit) {
        panel.status_before_edit = panel.status;
        panel.status = quova_app_shell::SourceStatus::Edited;
        panel.diagnostics.clear();
        shell.changed = true;
    }
}

gui::Id field_salt(std::uint64_t byte_start) {
    return gui::Id::of("source_text_virtual").with(byte_start);
}

// Each window has its own layout cache and text-field state, keyed by where it starts. When the window moves,
// the previous window's are dropped, so that scrolling through a large source does not pile them up.
void forget_previous_window(gui::Ui& field_ui, std::uint64_t byte_start) {
    auto& data = field_ui.ctx().data();
    const gui::Id last_key = gui::Id::of("source_virtual_abc_window_start");
    auto last = data.get_temp<std::uint64_t>(last_key);
    if (last && *last != byte_start) {
        (void)data.remove<WindowGalley>(gui::Id::of("source_virtual_abc_galley").with(*last));
        (void)data.remove<gui::TextEditState>(gui::TextEdit::id_for(field_ui, field_salt(*last)));
    }
    data.insert_temp(last_key, byte_start);
}

// The editor's cache lives in the context's memory between frames; a frame takes it out and puts it back.
gui::Id cache_key() {
    return gui::Id::of("source_abc_virtual_cache");
}

std::unique_ptr<VirtualAbcEditorCache> take_cache(gui::Ui& ui) {
    std::unique_ptr<VirtualAbcEditorCache> cache;
    if (auto stored = ui.ctx().data().get_temp<StoredVirtualAbcEditorCache>(cache_key())) {
        std::lock_guard lock(stored->slot->mutex);
        cache = std::move(stored->slot->cache);
    }
    if (!cache) {
        cache = std::make_unique<VirtualAbcEditorCache>();
    }
    return cache;
}

/// Puts the cache back, with whether an edit still waits in it for the rest of the frame to read.
void keep_cache(gui::Ui& ui, std::unique_ptr<VirtualAbcEditorCache> cache) {
    auto& data = ui.ctx().data();
    bool pending_edit = cache->has_edit();
    StoredVirtualAbcEditorCache fresh;
    fresh.slot->cache = std::move(cache);
    data.insert_temp(cache_key(), std::move(fresh));
    data.insert_temp(gui::Id::of("source_abc_virtual_edit_pending"), pending_edit);
}

/// An edit that waited while the source changed under it can only be discarded.
void stale_edit_notice(gui::Ui& ui, VirtualAbcEditorCache& cache) {
    ui.label(
        i18n::tr("The source changed while this edit was waiting. Copy it if needed, then discard it to continue."));
    auto t = quova_app_support::ui_theme::active();
    if (quova_ui::widgets::field::action_key_ex(ui, t, i18n::tr("Discard pending edit"),
                                                quova_ui::widgets::field::KeyTone::Danger, 72)
            .clicked()) {
        cache.discard_deferred_edit();
    }
}

/// The placeholder while the window's index is being built, with the worker's last failure.
void preparing_placeholder(gui::Ui& vp, const VirtualAbcEditorCache& cache, const EditorFrame& frame) {
    vp.ctx().request_repaint_after(kVirtualRetrySeconds);
    vp.set_min_height(frame.editor_height);
    std::string text(i18n::tr("Preparing source view…"));
    if (cache.failure) {
        text = text + " (" + cache.failure->message + ")";
    }
    vp.label(text);
}

/// Lays out the window's text with its highlighting, once for each text and palette.
gui::Layouter window_layouter(VirtualAbcEditorCache& cache, gui::Id galley_id, std::size_t palette,
                              const quova_source_text::HighlightColours& colours, const EditorFrame& frame) {
    return [&cache, galley_id, palette, &colours, &frame](gui::Ui& lui, std::string_view text, float) {
        std::uint64_t h = hash_text(text);
        auto& mem = lui.ctx().data();
        auto* g = mem.get_mut<WindowGalley>(galley_id);
        if (!(g && g->text_hash == h && g->palette == palette)) {
            auto segments = VirtualAbcEditorCache::layout_segments_with_context(cache.window_context, text, colours);
            mem.insert_temp(galley_id, WindowGalley{segments_job(text, segments, frame.font), h, palette});
            g = mem.get_mut<WindowGalley>(galley_id);
        }
        return lui.fonts().layout_job(g->job);
    };
}

/// The text field over the window's lines of the cache's buffer.
gui::TextEditOutput window_field(gui::Ui& line, VirtualAbcEditorCache& cache,
                                 const quova_app_source::PreparedWindow& prepared, gui::Rect view,
                                 const EditorFrame& frame, const gui::Layouter& layouter) {
    gui::TextEditOutput field;
    line.scope_builder(gui::UiBuilder{}.with_disabled(frame.playing), [&](gui::Ui& f) {
        forget_previous_window(f, prepared.byte_start);
        forget_history_of_replaced_text(f, field_salt(prepared.byte_start), cache.buffer);
        field = gui::TextEdit::multiline(cache.buffer)
                    .id_salt(field_salt(prepared.byte_start))
                    .font(frame.font)
                    .frame(false)
                    .margin({0, 0, 0, 0})
                    .desired_width(std::max(view.width(), kFieldMinWidth))
                    .desired_rows(std::max<std::size_t>(prepared.end_line - prepared.first_line, 1))
                    .interactive(!frame.read_only)
                    .lock_focus(true)
                    .layouter(layouter)
                    .show(f);
    });
    return field;
}

/// What the window's field asked for this frame.
struct WindowInput {
    bool apply = false;  // Command+Return with nothing left to build or write back
    bool field_changed = false;
    bool no_build_pending = false;
};

/// An edited field's change, and Command+Return: it applies at once, or once the index is built and the edit
/// written back.
void take_field_input(gui::Ui& line, VirtualAbcEditorCache& cache, const gui::TextEditOutput& field,
                      WindowInput& input) {
    input.field_changed = field.response.changed();
    if (field.response.has_focus() &&
        line.ctx().input_mut().consume_key(gui::Modifiers::command_only(), gui::Key::Enter)) {
        if (cache.index_pending() || cache.has_edit()) {
            cache.parked_apply = true;
        } else {
            input.apply = true;
        }
    }
}

/// The visible window of the source: the space above it, its field and the space below.
void visible_window(gui::Ui& vp, gui::Rect view, VirtualAbcEditorCache& cache,
                    const std::shared_ptr<const std::string>& source, std::uint64_t revision, const EditorFrame& frame,
                    NativeShellAction& actions, bool editable, WindowInput& input) {
    vp.spacing_mut().item_spacing = {0, 0};
    quova_app_source::Viewport viewport{
        std::max(view.left(), 0.f), std::max(view.top(), 0.f), view.width(), view.height(),
        frame.char_width,           frame.row_height};
    auto prepared = cache.prepare_shared(source, revision, viewport);
    if (!prepared) {
        preparing_placeholder(vp, cache, frame);
        return;
    }
    input.no_build_pending = !cache.index_pending();
    vp.set_min_size({std::max(prepared->total_width, view.width()) + kVirtualContentPadding.x,
                     prepared->total_height + kVirtualContentPadding.y});
    vp.add_space(snapped(prepared->top + kVirtualWindowGap));
    const std::size_t palette = quova_app_support::theme::active_index();
    const auto colours = highlight_colours();
    vp.horizontal([&](gui::Ui& line) {
        line.add_space(snapped(prepared->left));
        const gui::Id galley_id = gui::Id::of("source_virtual_abc_galley").with(prepared->byte_start);
        const gui::TextEditOutput field = window_field(line, cache, *prepared, view, frame,
                                                       window_layouter(cache, galley_id, palette, colours, frame));
        text_edit_context_menu(line, field.response, actions.edit_command,
                               editable ? std::nullopt : std::optional<std::string_view>(cache.buffer));
        if (editable) {
            take_field_input(line, cache, field, input);
        }
    });
    vp.add_space(snapped(prepared->bottom + kVirtualWindowGap));
}

/// Every frame the window's edit is written back when it can be, and a parked apply runs once nothing waits.
bool write_back(gui::Ui& ui, ShellState& shell, VirtualAbcEditorCache& cache, bool editable, const WindowInput& input) {
    CommitOutcome committed = cache.commit(shell, input.field_changed);
    if (committed == CommitOutcome::RetrySoon) {
        ui.ctx().request_repaint_after(kVirtualRetrySeconds);
    }
    mirror_edit_status(shell, cache.has_edit());
    if (cache.failure) {
        ui.ctx().request_repaint_after(kVirtualRetrySeconds);
    }
    const bool parked_apply_due =
        !cache.index_pending() && !cache.has_edit() && std::exchange(cache.parked_apply, false) && editable;
    return input.apply || parked_apply_due;
}

}  // namespace

bool virtual_abc_editor(gui::Ui& ui, ShellState& shell, NativeShellAction& actions, SourceReveal& reveal,
                        const EditorFrame& frame) {
    std::unique_ptr<VirtualAbcEditorCache> cache = take_cache(ui);
    const bool editable = !frame.playing && !frame.read_only;
    if (frame.read_only && cache->has_edit()) {
        cache->discard_deferred_edit();
    }
    std::shared_ptr<const std::string> source = shell.source_panel.text;
    const std::uint64_t revision = shell.source_panel.text_revision;
    cache->check_stale(*source, revision);

    std::optional<float> scroll_target;
    if (reveal.phase != SourceReveal::Phase::Idle && !reveal.scrolled) {
        scroll_target = std::max(frame.row_height * float(reveal.line) - kRevealRowsAbove * frame.row_height, 0.f);
    }
    WindowInput input;
    auto framed = editor_frame(kEditorMargin.x, kEditorMargin.y).show(ui, [&](gui::Ui& inner) {
        if (cache->stale_edit) {
            stale_edit_notice(inner, *cache);
        }
        inner.with_layout(gui::Layout::left_to_right(gui::Align::Min), [&](gui::Ui& row) {
            gui::Rect gutter;
            row.allocate_exact_size({kAbcGutterWidth, frame.editor_height}, gui::Sense::hover(), &gutter);
            auto area = gui::ScrollArea::both()
                            .id_salt(gui::Id::of("source_editor"))
                            .max_height(frame.editor_height)
                            .auto_shrink(false, false);
            if (scroll_target) {
                area.vertical_scroll_offset(*scroll_target);
            }
            auto out = area.show_viewport(row, [&](gui::Ui& vp, gui::Rect view) {
                // The space above the window, its field and the space below stack downwards: the scroll area's
                // content would otherwise take the row's direction and set the field beside the space above it,
                // out of view once the window leaves the first lines.
                vp.with_layout(gui::Layout::top_down(gui::Align::Min), [&](gui::Ui& column) {
                    visible_window(column, view, *cache, source, revision, frame, actions, editable, input);
                });
            });
            paint_virtual_line_gutter(row, gutter, out.state.offset.y, frame.row_height, cache->line_count(),
                                      frame.font, frame.severities);
        });
    });
    paint_reveal_glow(ui, framed.response.rect, reveal, kRevealGlowRadius);
    if (reveal.phase != SourceReveal::Phase::Idle && input.no_build_pending) {
        reveal.scrolled = true;
    }
    source.reset();
    const bool apply = write_back(ui, shell, *cache, editable, input);
    keep_cache(ui, std::move(cache));
    return apply;
}

}  // namespace quova_app_views_source
