/*
 * Draws the Editor tab of the source pane and holds the colours, gutters, glow and status row that
 * its editors share. source_editor_body picks the editor on each frame: large texts go to the
 * virtual editors, the rest to plain_editor, which works on its own copy of the text. That copy
 * and its coloured layout live in the context's temporary data between frames, one of each for ABC
 * and for MusicXML. Edits flow from the copy into the shell through set_source_text, and a true
 * result tells the caller that Command+Return asked to apply.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/siphash.h"
#include "gui/frame.h"
#include "gui/scroll_area.h"
#include "gui/text_edit.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/source/source_pane.h"
#include "quova/source_text/abc_highlight.h"
#include "quova/source_text/xml_highlight.h"
#include "quova/ui/fonts.h"

namespace quova_app_views_source {

namespace i18n = quova_app_support::i18n;
namespace theme = quova_app_support::theme;
using quova_app_shell::SourcePanelDiagnostic;
using quova_app_shell::SourceView;
using quova_source_text::HighlightSegment;

namespace {

// A text of exactly this size still skips the placeholder; only a larger one waits.
constexpr std::size_t kXmlWarmUpBytes = 32'768;
constexpr double kXmlWarmUpSeconds = 0.35;

gui::Color opaque(std::uint32_t rgb) {
    return theme::color(rgb);
}

gui::Color with_alpha(std::uint32_t rgb, std::uint8_t alpha) {
    return gui::Color::unmultiplied(std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), alpha);
}

/// The plain editor's own copy of the text it shows.
struct SourceEditorBuffer {
    std::string text;
    // Address and length identify the shell string the copy was made from. The address is only
    // compared, never followed, so it may outlive that string.
    std::uintptr_t source_address = 0;
    std::size_t source_len = 0;
    bool is_xml = false;
};

/// The coloured layout job of the plain editor's text.
struct SourceGalleyCache {
    gui::LayoutJob job;
    // Hash, wrap width and palette form the key of the cached job: when one of them differs, the
    // job is built again.
    std::uint64_t text_hash = 0;
    std::uint32_t wrap_bits = 0;
    std::size_t palette = 0;
};

// The wrap width is compared by its bit pattern, which also matches for values such as NaN that
// are not equal to themselves as floats. The cache would otherwise miss on every frame for such a
// width.
std::uint32_t float_bits(float f) {
    std::uint32_t b = 0;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// The flag is part of the key, so switching between ABC and MusicXML does not overwrite the other
// view's copy.
gui::Id buffer_key(bool is_xml) {
    return gui::Id::of("source_editor_text").with(is_xml);
}
gui::Id galley_key(bool is_xml) {
    return gui::Id::of("source_galley").with(is_xml);
}

}  // namespace

// Only presence is tested, so a variable set to 0 still counts as present.
bool env_present(const char* name) {
    return std::getenv(name) != nullptr;
}

// The values are matched by position, so their order must follow the declaration of SourceColours.
SourceColours source_colours() {
    const auto& p = theme::active_palette();
    return {p.text,   p.text_secondary, p.text_muted, p.border, p.control_fill, p.warn, p.accent,
            p.violet, p.cyan,           p.spare_82,   p.green,  p.danger,       p.track};
}

quova_source_text::HighlightColours highlight_colours() {
    SourceColours c = source_colours();
    return {c.primary_text,  c.secondary_text, c.muted_text,  c.warning, c.accent_blue,
            c.accent_violet, c.info,           c.accent_pink, c.ok,      c.error};
}

// Info leaves the switch and shares the final return, which also gives a colour for a value
// outside the enumeration.
std::uint32_t severity_colour(DiagnosticSeverity severity, const SourceColours& c) {
    switch (severity) {
        case DiagnosticSeverity::Error:
            return c.error;
        case DiagnosticSeverity::Warning:
            return c.warning;
        case DiagnosticSeverity::Info:
            break;
    }
    return c.info;
}

LineSeverities line_severities(const std::vector<SourcePanelDiagnostic>& diagnostics) {
    LineSeverities map;
    for (const auto& d : diagnostics) {
        if (!d.line) {
            continue;
        }
        auto [it, inserted] = map.try_emplace(*d.line, d.severity);
        if (!inserted && d.severity < it->second) {
            it->second = d.severity;
        }
    }
    return map;
}

// A byte that never occurs in valid UTF-8 closes the text. The warm-up check and the layouter
// compare each other's hashes through the layout cache, so both have to use this function.
std::uint64_t hash_text(std::string_view text) {
    base::SipHasher13 h(0, 0);
    h.update(text);
    const std::uint8_t end[] = {0xFF};
    h.update(std::span<const std::uint8_t>(end));
    return h.finish();
}

// When the field's last recorded text differs from the one about to be shown, the text was
// replaced from outside, and undo would bring back a document that is gone. The call has to come
// before the field is shown, with the same ui and salt, or it would look up another field's state.
void forget_history_of_replaced_text(gui::Ui& field_ui, gui::Id salt, std::string_view text) {
    auto* state = field_ui.ctx().data().get_mut<gui::TextEditState>(gui::TextEdit::id_for(field_ui, salt));
    // The history's last state is the text as the field left it.
    if (state != nullptr && state->undoer.flux && state->undoer.flux->text != text) {
        state->undoer.clear();
    }
}

gui::Frame editor_frame(float margin_x, float margin_y) {
    SourceColours c = source_colours();
    return gui::Frame::none()
        .with_fill(opaque(c.well))
        .with_stroke({1, with_alpha(c.border, 96)})
        .with_inner_margin({margin_x, margin_x, margin_y, margin_y})
        .with_corner_radius(gui::CornerRadius::same(5));
}

// Only text inside a segment reaches the job, so the segments must cover the whole text in order;
// a gap would drop characters and shift the positions in the layout. Start and end are byte
// offsets with the end excluded: 3 and 8 take five bytes.
gui::LayoutJob segments_job(std::string_view text, const std::vector<HighlightSegment>& segments,
                            const gui::FontId& font) {
    gui::LayoutJob job;
    job.wrap = gui::TextWrapping::no_wrap();
    for (const auto& s : segments) {
        gui::TextFormat f = gui::TextFormat::simple(font, opaque(s.colour));
        if (s.kind == quova_source_text::SegmentKind::Underlined) {
            f.underline = {1.5f, opaque(s.underline)};
        }
        job.append(text.substr(s.start, s.end - s.start), 0, f);
    }
    return job;
}

// ---- gutters, glow and status row

void paint_line_gutter(gui::Ui& ui, gui::Rect gutter, const gui::TextLayout& galley, gui::Vec2 galley_pos,
                       const gui::FontId& font, const LineSeverities& severities) {
    SourceColours c = source_colours();
    gui::Painter p = ui.painter().with_clip_rect(gutter.intersect(ui.clip_rect()));
    // Only a row that begins a source line gets a number. If the first row is wrapped and the next
    // one ends in a line break, the rows read 1, blank, 2.
    std::uint64_t line = 1;
    bool starts_line = true;
    for (const auto& row : galley.rows) {
        if (starts_line) {
            auto found = severities.find(line);
            std::uint32_t colour = found == severities.end() ? c.muted_text : severity_colour(found->second, c);
            p.text({gutter.right() - 6, galley_pos.y + row.rect.top()}, gui::Align2{gui::Align::Max, gui::Align::Min},
                   std::to_string(line), font, opaque(colour));
        }
        starts_line = row.ends_with_newline;
        if (row.ends_with_newline) {
            ++line;
        }
    }
}

void paint_virtual_line_gutter(gui::Ui& ui, gui::Rect gutter, float scroll_offset, float row_height,
                               std::uint64_t line_count, const gui::FontId& font, const LineSeverities& severities) {
    SourceColours c = source_colours();
    gui::Painter p = ui.painter().with_clip_rect(gutter.intersect(ui.clip_rect()));
    // A row height below 1 is raised to 1 to keep the divisions valid, and an offset that is
    // negative or not a number counts as 0, since neither can be turned into an unsigned index.
    double h = std::max<double>(row_height, 1);
    double o = std::isnan(scroll_offset) ? 0 : std::max<double>(scroll_offset, 0);
    auto first = static_cast<std::uint64_t>(std::floor(o / h));
    auto end = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::ceil((o + gutter.height()) / h)), line_count);
    for (std::uint64_t i = first; i < end; ++i) {
        auto found = severities.find(i + 1);
        std::uint32_t colour = found == severities.end() ? c.muted_text : severity_colour(found->second, c);
        float y = gutter.top() + static_cast<float>(h * static_cast<double>(i)) - scroll_offset;
        p.text({gutter.right() - 6, y}, gui::Align2{gui::Align::Max, gui::Align::Min}, std::to_string(i + 1), font,
               opaque(colour));
    }
}

// Paints a fading double outline around the editor after a jump to a line. Pending becomes Running
// on the first painted frame, which also sets the start time, so time spent before the editor
// appeared does not shorten the glow.
void paint_reveal_glow(gui::Ui& ui, gui::Rect rect, SourceReveal& reveal, float corner_radius) {
    if (reveal.phase == SourceReveal::Phase::Idle) {
        return;
    }
    double now = ui.input().time;
    if (reveal.phase == SourceReveal::Phase::Pending) {
        reveal.phase = SourceReveal::Phase::Running;
        reveal.started_at = now;
    }
    double t = std::clamp((now - reveal.started_at) / kRevealSeconds, 0.0, 1.0);
    if (t >= 0.99999997) {
        reveal.phase = SourceReveal::Phase::Idle;
        return;
    }
    // The squared remainder fades quickly at first and slowly at the end. Halfway through it is
    // 0.25, which gives an alpha of 17 for the outer stroke and 55 for the inner one.
    double e = (1 - t) * (1 - t);
    std::uint32_t warning = source_colours().warning;
    auto& p = ui.painter();
    p.rect_stroke(rect.expand(2.5f), gui::CornerRadius::rounded(std::min(corner_radius + 2, 255.f)),
                  {4, with_alpha(warning, static_cast<std::uint8_t>(std::floor(e * 70)))}, gui::StrokeKind::Outside);
    p.rect_stroke(rect.expand(0.5f), gui::CornerRadius::rounded(corner_radius),
                  {1.5f, with_alpha(warning, static_cast<std::uint8_t>(std::floor(e * 220)))},
                  gui::StrokeKind::Outside);
    // The animation has to ask for its own next frame, since nothing else may cause one.
    ui.ctx().request_repaint();
}

// The callers in this file pass the shell's read-only flag as source_is_musicxml, so that argument
// decides whether ABC is labelled read-only. During playback the hint about stopping takes the
// place of the first diagnostic.
void source_editor_status_row(gui::Ui& ui, SourceView view, std::uint64_t revision, bool playing,
                              bool source_is_musicxml, const std::optional<SourcePanelDiagnostic>& first) {
    SourceColours c = source_colours();
    gui::Vec2 size{ui.available_width(), kStatusRowHeight};
    ui.allocate_ui_with_layout(size, gui::Layout::left_to_right(gui::Align::Center), [&](gui::Ui& row) {
        row.add_space(10);
        auto label = [&](std::string_view text, std::uint32_t colour, float size_pt) {
            gui::LayoutJob job = gui::LayoutJob::single_section(
                std::string(text),
                gui::TextFormat::simple(gui::FontId{size_pt, gui::FontFamily::proportional()}, opaque(colour)));
            row.label_job(std::move(job));
        };
        std::string kind = view == SourceView::Xml ? std::string(i18n::tr("MusicXML · read-only"))
                           : source_is_musicxml    ? std::string(i18n::tr("ABC · read-only"))
                                                   : std::string("ABC");
        label(kind, c.secondary_text, 11);
        label("r" + std::to_string(revision), c.muted_text, 11);
        if (playing) {
            label(i18n::tr("Stop playback to edit"), c.secondary_text, 11);
        } else if (first) {
            // Indexed by the numeric value of the severity, so the names must stay in the order of
            // the enumerators.
            static constexpr std::string_view kNames[] = {"error", "warning", "info"};
            std::string where;
            if (first->line && first->column) {
                where = " line " + std::to_string(*first->line) + ":" + std::to_string(*first->column);
            } else if (first->line) {
                where = " line " + std::to_string(*first->line);
            }
            label(std::string(kNames[std::size_t(first->severity)]) + where + ": " + first->message,
                  severity_colour(first->severity, c), 12);
        }
    });
}

// ---- the Editor tab

namespace {

// source_editor_body fills this by position, so a new or moved field has to be matched there.
struct PlainEditorInputs {
    bool is_xml = false;
    bool editable = false;
    bool playing = false;
    bool read_only = false;
    float gutter_width = 0;
    float editor_height = 96;
    gui::FontId font;
    float row_height = 14;
};

/// A MusicXML text this large shows a placeholder first, so that the pane is drawn before its first full layout:
/// until its highlighted layout is cached, or for the warm-up time at most.
bool xml_view_warming_up(gui::Ui& ui, const std::string& text, std::size_t palette) {
    if (text.size() <= kXmlWarmUpBytes) {
        return false;
    }
    auto& data = ui.ctx().data();
    std::uint64_t h = hash_text(text);
    // The layout cache is filled only by the layouter, which does not run while the placeholder is
    // shown. A new text therefore waits out the warm-up time, while one that is already laid out
    // in this palette appears at once.
    auto cache = data.get_temp<SourceGalleyCache>(galley_key(true));
    bool cached = cache && cache->text_hash == h && cache->palette == palette;
    auto warmed = data.get_temp<std::pair<std::uint64_t, double>>(gui::Id::of("xml_view_warmed"));
    double now = ui.input().time;
    bool show = cached;
    // A text first seen at 10.0 seconds is shown from 10.35 on. Only one text is remembered, so a
    // different one that is not cached starts the wait again.
    if (warmed && warmed->first == h) {
        show = cached || now - warmed->second >= kXmlWarmUpSeconds;
    } else if (!cached) {
        data.insert_temp(gui::Id::of("xml_view_warmed"), std::pair{h, now});
    }
    return !show;
}

/// "Preparing XML view (… KB)…" beside a spinner, centred in the editor's frame.
void preparing_xml_placeholder(gui::Ui& ui, std::size_t text_bytes, float editor_height) {
    SourceColours c = source_colours();
    editor_frame(kEditorMargin.x, kEditorMargin.y).show(ui, [&](gui::Ui& inner) {
        // Takes the editor's own height, so the pane does not jump when the text replaces the
        // placeholder.
        gui::Vec2 size{inner.available_width(), editor_height};
        gui::Rect area;
        inner.allocate_exact_size(size, gui::Sense::hover(), &area);
        std::string text = i18n::tr_fmt("Preparing XML view ({} KB)…", {std::to_string(text_bytes / 1024)});
        auto font = quova_ui::fonts::ui_font(12);
        auto galley = inner.painter().layout_no_wrap(text, font, opaque(c.secondary_text));
        // The 25 points are the spinner's 16 and a gap of 9. A label 175 wide makes a group of
        // 200, which starts 100 left of the centre, with the label 25 further in.
        float group = galley->size().x + 25;
        float left = area.center().x - group / 2;
        gui::Rect spin = gui::Rect::from_min_size({left, area.center().y - 8}, {16, 16});
        inner.allocate_ui_at_rect(spin, [](gui::Ui& s) { s.spinner(16); });
        inner.painter().galley({left + 25, area.center().y - galley->size().y / 2}, galley, opaque(c.secondary_text));
    });
}

/// Lays the text out highlighted as ABC or MusicXML, keeping the layout while text, wrap width and palette stand.
gui::Layouter highlighted_layouter(bool is_xml, const gui::FontId& font, std::size_t palette) {
    return [is_xml, font, palette](gui::Ui& lui, std::string_view text, float wrap) {
        std::uint64_t h = hash_text(text);
        auto& mem = lui.ctx().data();
        auto* cache = mem.get_mut<SourceGalleyCache>(galley_key(is_xml));
        if (!(cache && cache->text_hash == h && cache->wrap_bits == float_bits(wrap) && cache->palette == palette)) {
            auto colours = highlight_colours();
            auto segments = is_xml ? quova_source_text::xml_highlight::xml_layout_segments(text, colours)
                                   : quova_source_text::abc_highlight::abc_layout_segments(text, colours);
            SourceGalleyCache fresh{segments_job(text, segments, font), h, float_bits(wrap), palette};
            mem.insert_temp(galley_key(is_xml), std::move(fresh));
            // Fetched again because the earlier pointer was null or belonged to the entry that has
            // just been replaced.
            cache = mem.get_mut<SourceGalleyCache>(galley_key(is_xml));
        }
        return lui.fonts().layout_job(cache->job);
    };
}

// Returns whether Command+Return asked to apply.
bool plain_editor(gui::Ui& ui, ShellState& shell, NativeShellAction& actions, SourceReveal& reveal,
                  const PlainEditorInputs& in, const LineSeverities& severities,
                  const std::optional<SourcePanelDiagnostic>& first) {
    const std::shared_ptr<const std::string>& shown = in.is_xml ? shell.musicxml_text : shell.source_panel.text;
    auto& data = ui.ctx().data();
    // The copy is taken out of the context's data for the length of the call. Each way out must
    // run store_back, or the next frame starts from an empty buffer and copies the whole text
    // again.
    SourceEditorBuffer buffer = data.remove<SourceEditorBuffer>(buffer_key(in.is_xml)).value_or(SourceEditorBuffer{});
    auto address = reinterpret_cast<std::uintptr_t>(shown->data());
    // Comparing where the text came from avoids comparing its contents on every frame. A change of
    // address, length or format brings a fresh copy from the shell.
    if (buffer.source_address != address || buffer.source_len != shown->size() || buffer.is_xml != in.is_xml) {
        buffer.text = *shown;
        buffer.source_address = address;
        buffer.source_len = shown->size();
        buffer.is_xml = in.is_xml;
    }
    // The shell's text is looked up again here, because an edit during this frame may have
    // replaced it. Recording the new address and length marks the copy as current, so the next
    // frame keeps it.
    auto store_back = [&] {
        const auto& now = in.is_xml ? shell.musicxml_text : shell.source_panel.text;
        buffer.source_address = reinterpret_cast<std::uintptr_t>(now->data());
        buffer.source_len = now->size();
        data.insert_temp(buffer_key(in.is_xml), std::move(buffer));
    };
    std::size_t palette = theme::active_index();

    if (in.is_xml && xml_view_warming_up(ui, buffer.text, palette)) {
        preparing_xml_placeholder(ui, buffer.text.size(), in.editor_height);
        // Without further frames the end of the warm-up time would go unnoticed and the
        // placeholder would stay.
        ui.ctx().request_repaint();
        store_back();
        return false;
    }

    std::optional<float> reveal_offset;
    if (reveal.phase != SourceReveal::Phase::Idle && !reveal.scrolled) {
        reveal.scrolled = true;
        reveal_offset = std::max(in.row_height * float(reveal.line) - 3 * in.row_height, 0.f);
    }

    bool apply = false;
    gui::Layouter layouter = highlighted_layouter(in.is_xml, in.font, palette);

    auto frame_response = editor_frame(kEditorMargin.x, kEditorMargin.y).show(ui, [&](gui::Ui& inner) {
        auto area = gui::ScrollArea::vertical()
                        .id_salt(gui::Id::of("source_editor").with(in.is_xml))
                        .max_height(in.editor_height)
                        .auto_shrink(false, false);
        // Set only for a reveal; on other frames the area keeps the position the user left it in.
        if (reveal_offset) {
            area.vertical_scroll_offset(*reveal_offset);
        }
        area.show(inner, [&](gui::Ui& scroll) {
            scroll.with_layout(gui::Layout::left_to_right(gui::Align::Min), [&](gui::Ui& row) {
                gui::Rect gutter;
                row.allocate_exact_size({in.gutter_width, in.editor_height}, gui::Sense::hover(), &gutter);
                gui::TextEditOutput out;
                // Playback disables the ABC field. The MusicXML field needs no such step, as it is
                // never interactive.
                row.scope_builder(gui::UiBuilder{}.with_disabled(in.playing && !in.is_xml), [&](gui::Ui& field_ui) {
                    const gui::Id field_salt = gui::Id::of("source_text").with(in.is_xml);
                    forget_history_of_replaced_text(field_ui, field_salt, buffer.text);
                    out = gui::TextEdit::multiline(buffer.text)
                              .id_salt(field_salt)
                              .font(in.font)
                              .frame(false)
                              .desired_width(std::numeric_limits<float>::infinity())
                              .interactive(!in.is_xml && !in.read_only)
                              .lock_focus(!in.is_xml)
                              .layouter(layouter)
                              .show(field_ui);
                });
                if (!in.is_xml && out.galley) {
                    gui::Rect g = gutter;
                    // The gutter was allocated at the editor's height only. For a longer text it
                    // is stretched to the field's end, or the numbers further down would be
                    // clipped away.
                    g.max.y = std::max(g.max.y, out.response.rect.bottom());
                    paint_line_gutter(row, g, *out.galley, out.galley_pos, in.font, severities);
                }
                text_edit_context_menu(row, out.response, actions.edit_command,
                                       in.editable ? std::nullopt : std::optional<std::string_view>(buffer.text));
                if (in.editable) {
                    // The edit reaches the shell before the shortcut is checked, so an apply in
                    // the same frame works on the latest text.
                    if (out.response.changed()) {
                        quova_app_shell::set_source_text(shell, buffer.text);
                    }
                    // The key is consumed only while this field has focus, which leaves
                    // Command+Return to others the rest of the time.
                    if (out.response.has_focus() &&
                        ui.ctx().input_mut().consume_key(gui::Modifiers::command_only(), gui::Key::Enter)) {
                        apply = true;
                    }
                }
            });
        });
    });
    paint_reveal_glow(ui, frame_response.response.rect, reveal, 5);
    source_editor_status_row(ui, shell.source_view, shell.source_panel.compiled_revision, in.playing, in.read_only,
                             first);
    store_back();
    return apply;
}

}  // namespace

// Gathers the frame's measurements once and passes them to whichever editor fits the format and
// size. The result is true only when an ABC editor asked to apply.
bool source_editor_body(gui::Ui& ui, ShellState& shell, NativeShellAction& actions, SourceReveal& reveal) {
    bool is_xml = shell.source_view == SourceView::Xml;
    bool playing = shell.transport == quova_app_shell::Transport::Playing;
    bool read_only = shell.source_read_only;
    bool editable = !is_xml && !playing && !read_only;
    EditorFrame frame;
    frame.severities = line_severities(shell.source_panel.diagnostics);
    std::optional<SourcePanelDiagnostic> first;
    if (!shell.source_panel.diagnostics.empty()) {
        // The first in list order, which need not be the gravest.
        first = shell.source_panel.diagnostics.front();
    }
    // Keeps 46 points back for what is drawn around the text, but never goes below 96: 400
    // available gives 354, and 120 gives 96.
    frame.editor_height = std::max(ui.available_height() - 46, 96.f);
    frame.font = ui.style().font(gui::TextStyle::Monospace);
    frame.row_height = ui.fonts().row_height(frame.font);
    frame.char_width = ui.fonts().glyph_width(frame.font, U'M');
    frame.playing = playing;
    frame.read_only = read_only;

    if (!is_xml) {
        // The pending flag keeps the virtual editor in place even if the text has dropped below
        // the size limit, so the editor is not swapped in the middle of an edit.
        bool pending = ui.ctx().data().get_temp<bool>(gui::Id::of("source_abc_virtual_edit_pending")).value_or(false);
        bool big = shell.source_panel.text->size() >= kVirtualizationBytes || pending;
        // The disabling variable wins over both the size and the forcing variable.
        bool use_virtual =
            !env_present("QUOVA_DISABLE_ABC_VIRTUALIZATION") && (big || env_present("QUOVA_FORCE_ABC_VIRTUALIZATION"));
        if (use_virtual) {
            bool apply = virtual_abc_editor(ui, shell, actions, reveal, frame);
            source_editor_status_row(ui, shell.source_view, shell.source_panel.compiled_revision, playing, read_only,
                                     first);
            return apply;
        }
    } else if (shell.musicxml_text->size() >= kVirtualizationBytes &&
               !env_present("QUOVA_DISABLE_XML_VIRTUALIZATION")) {
        // The virtual viewer returns its box so that the glow can be painted here, whereas the
        // virtual ABC editor is handed the reveal itself.
        const gui::Rect box = virtual_xml_editor(ui, shell.musicxml_text, shell.musicxml_revision, frame, actions);
        paint_reveal_glow(ui, box, reveal, 5);
        source_editor_status_row(ui, shell.source_view, shell.source_panel.compiled_revision, playing, read_only,
                                 first);
        return false;
    }
    // MusicXML gets no gutter width, because the plain editor paints line numbers for ABC only.
    PlainEditorInputs in{
        is_xml,     editable,        playing, read_only, is_xml ? 0.f : kAbcGutterWidth, frame.editor_height,
        frame.font, frame.row_height};
    return plain_editor(ui, shell, actions, reveal, in, frame.severities, first);
}

}  // namespace quova_app_views_source
