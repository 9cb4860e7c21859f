/*
 * Draws the chat transcript as a column in which only the rows near the viewport are built, while
 * blank space stands for the others. transcript_body takes its layout cache out of the context,
 * rebuilds the rows when the state or the layout's shape changed, draws the visible range and
 * writes the measured heights back. Heights begin as estimates from the entries' text and become
 * exact once a row has been drawn. Below the rows comes the live tail with the reasoning and the
 * unfinished reply, which shares its fade identities with the row it turns into. Animation start
 * times also live in the context's temporary store.
 */
#include "quova/app/views/chat/transcript.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/overloaded.h"
#include "base/siphash.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "gui/frame.h"
#include "gui/scroll_area.h"
#include "gui/widgets.h"
#include "quova/app/assistant/outcome_text.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_settings.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/chat/agent_markdown.h"
#include "quova/app/views/chat/attachments.h"
#include "quova/app/views/chat/chat_text.h"
#include "quova/app/views/chat/pane_buttons.h"
#include "quova/app/views/chat/reasoning_text.h"
#include "quova/app/views/chat/transcript_cards.h"
#include "quova/app/views/settings/vovidar_capabilities.h"
#include "quova/app/views/shell_window.h"
#include "quova/ui/chrome.h"
#include "quova/ui/fonts.h"
#include "quova/ui/layout_grid.h"
#include "quova/ui/widgets/status.h"

namespace quova_app_views_chat {

namespace {

namespace vov = quova_app_assistant;
namespace theme = quova_app_support::theme;
namespace i18n = quova_app_support::i18n;
namespace capabilities = quova_app_views_settings::vovidar_capabilities;
using gui::Color;
using quova_ui::layout_grid::snapped;

// Row heights the estimates start from, in points.
constexpr float kMessageLine = 18;
// Added once per message, while kMessageLine counts per line; the other line and chrome pairs work
// the same way.
constexpr float kMessageChrome = 38;
constexpr float kOutcomeLine = 15;
constexpr float kOutcomeChrome = 20;
constexpr float kSourcesLine = 17;
constexpr float kSourcesChrome = 8;
constexpr float kToolRunHeight = 34;
constexpr float kGroupedToolRunHeight = 24;
constexpr float kImagesHeight = 80;
constexpr float kImageCountHeight = 24;
constexpr float kLiveTailChrome = 62;
// Caps the estimates made from text length; a measured height may exceed it.
constexpr float kMaxRowEstimate = 20000;
constexpr std::size_t kSampledBytes = 32;
constexpr double kAppearSeconds = 0.22;
constexpr double kSettleSeconds = 0.24;
// About 60 frames a second, requested while something moves.
constexpr double kRepaintSeconds = 0.016;
constexpr std::size_t kReasoningTailChars = 63999;
constexpr float kReasoningScrollHeight = 320;

// The English texts double as translation keys: they are both shown and put into the composer
// through i18n::tr.
constexpr std::array<std::string_view, 4> kSuggestions = {"Analyze this piece", "Check voice leading",
                                                          "Suggest a modulation", "Humanize the piano"};

// Rounds up and gives at least one line: 45 characters at 20 a line make 3, and none make 1. The
// capacity must be above zero, which the callers ensure with floors of 8, 16 and 20.
std::size_t lines(double amount, double capacity) {
    return std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(amount / capacity)));
}

// Takes 56 points off for margins and counts 7 points a character: 406 points give 50 a line. The
// floor of 16 keeps a very narrow pane from producing a tiny or negative capacity.
double message_capacity(float w) {
    return std::max(16.0, (double(w) - 56) / 7);
}

/// At most the first and last 32 bytes of a text, cut on character boundaries, with its length.
void sample_text_hash(std::string_view text, base::SipHasher13& h) {
    // The length separates texts that share both ends, such as a message that grew in the middle.
    const std::uint64_t length = text.size();
    for (int i = 0; i < 8; ++i) {
        h.update(std::string_view(reinterpret_cast<const char*>(&length) + i, 1));
    }
    std::size_t head = 0;
    while (head < text.size()) {
        const std::size_t next = base::next_char_boundary(text, head);
        // A character that would cross byte 32 is left out whole: a three-byte one starting at
        // offset 30 ends at 33, so the head stays 30 bytes long.
        if (next > kSampledBytes) {
            break;
        }
        head = next;
    }
    h.update(text.substr(0, head));
    h.update(std::string_view("\xFF", 1));
    std::size_t tail = text.size() > kSampledBytes ? text.size() - kSampledBytes : 0;
    // Steps over UTF-8 continuation bytes, so the tail starts with a whole character. In a 40-byte
    // text the tail starts from byte 8 and overlaps the head, which does no harm to a hash.
    while (tail < text.size() && (static_cast<unsigned char>(text[tail]) & 0xC0) == 0x80) {
        ++tail;
    }
    h.update(text.substr(tail));
    h.update(std::string_view("\xFF", 1));
}

void hash_u64(base::SipHasher13& h, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        h.update(std::string_view(reinterpret_cast<const char*>(&v) + i, 1));
    }
}

// Feeds in what can change a row's height or look, led by the variant's index so that two kinds
// with equal contents differ. Long texts are only sampled, which keeps rebuilding a long
// conversation cheap; the hash decides no more than whether a stored height is reused.
void hash_entry(base::SipHasher13& h, const vov::VovidarEntry& entry) {
    const auto kind = static_cast<char>(entry.index());
    h.update(std::string_view(&kind, 1));
    std::visit(base::overloaded{
                   [&](const vov::VovidarMessage& m) {
                       const auto role = static_cast<char>(m.role);
                       h.update(std::string_view(&role, 1));
                       sample_text_hash(*m.text, h);
                   },
                   [&](const vov::ToolRun& t) {
                       // A running call hashes as 0, a failed one as 1 and a successful one as 2,
                       // so a call that finishes changes its row's hash.
                       hash_u64(h, t.result ? 1 + std::uint64_t(*t.result) : 0);
                       sample_text_hash(t.name, h);
                       sample_text_hash(t.detail, h);
                   },
                   [&](const vov::Outcome& o) {
                       hash_u64(h, o.outcome.index());
                       sample_text_hash(vov::display_text(o.outcome), h);
                   },
                   [&](const vov::Images& i) { hash_u64(h, i.images ? i.images->size() : 0); },
                   [&](const vov::ImageCount& c) { hash_u64(h, c.count); },
                   [&](const vov::Sources& s) {
                       hash_u64(h, s.sources ? s.sources->size() : 0);
                       if (s.sources) {
                           for (const auto& source : *s.sources) {
                               sample_text_hash(source.title, h);
                           }
                       }
                   },
               },
               entry);
}

// transcript_rows gives such messages no row. The text pointer is dereferenced unchecked, here as
// in the drawing code, so a message must hold a text.
bool blank_message(const vov::VovidarEntry& entry) {
    const auto* m = std::get_if<vov::VovidarMessage>(&entry);
    return m && base::is_blank(*m->text);
}

// False for running and failed calls, which keeps them out of the quiet groups and in rows of
// their own.
bool succeeded_tool(const vov::VovidarEntry& entry) {
    const auto* t = std::get_if<vov::ToolRun>(&entry);
    return t && t->result && *t->result;
}

// A guess that serves until the row is drawn and measured. Messages count bytes, which is quick
// but makes text outside ASCII come out taller: 400 bytes at 406 points give 8 lines of 50, so 8 ×
// 18 + 38 = 182 points.
float estimate(const vov::VovidarEntry& entry, float w) {
    return std::visit(
        base::overloaded{
            [&](const vov::VovidarMessage& m) -> float {
                return std::min(
                    kMaxRowEstimate,
                    float(lines(double(m.text->size()), message_capacity(w))) * kMessageLine + kMessageChrome);
            },
            [&](const vov::ToolRun&) -> float { return kToolRunHeight; },
            [&](const vov::Outcome& o) -> float {
                // Uses 6.2 points a character, so 366 points hold 50. Text lines of 60 and 10
                // characters then count as 2 + 1 = 3 rows, or 3 × 15 + 20 = 65 points.
                const double capacity = std::max(8.0, std::max(60.0, double(w) - 56) / 6.2);
                std::size_t sum = 0;
                const std::string owned = vov::display_text(o.outcome);
                std::string_view rest = owned;
                while (true) {
                    // Without a newline, `nl` is npos and substr takes the whole rest, so the last
                    // line is counted before the loop ends. An empty line counts as one.
                    const auto nl = rest.find('\n');
                    sum += lines(double(base::code_point_count(rest.substr(0, nl))), capacity);
                    if (nl == std::string_view::npos) {
                        break;
                    }
                    rest = rest.substr(nl + 1);
                }
                return std::min(kMaxRowEstimate, float(std::max<std::size_t>(1, sum)) * kOutcomeLine + kOutcomeChrome);
            },
            [&](const vov::Images&) -> float { return kImagesHeight; },
            [&](const vov::ImageCount&) -> float { return kImageCountHeight; },
            [&](const vov::Sources& s) -> float {
                // A width in characters: 14 to begin with, up to 48 per title and 6 between
                // sources. Titles of 60 and 20 characters give 14 + 48 + 6 + 20 = 88; at 280
                // points a line holds 40, so that makes 3 lines and 59 points.
                double figure = 8;
                if (s.sources && !s.sources->empty()) {
                    figure = 14;
                    for (std::size_t i = 0; i < s.sources->size(); ++i) {
                        figure += double(std::min<std::size_t>(48, base::code_point_count((*s.sources)[i].title))) +
                                  (i == 0 ? 0 : 6);
                    }
                }
                return float(lines(figure, std::max(20.0, (double(w) - 24) / 6.4))) * kSourcesLine + kSourcesChrome;
            },
        },
        entry);
}

Color col(std::uint32_t rgb) {
    return theme::color(rgb);
}

Color with_alpha(Color c, std::uint8_t alpha) {
    return c.gamma_multiply(float(alpha) / 255.0f);
}

// Relaxed order is enough because the flag is read on its own and no other data is published
// through it.
bool reduced_motion() {
    return quova_app_support::ui_settings::REDUCED_MOTION.load(std::memory_order_relaxed);
}

/// The stored start time of an identity's animation; minus infinity marks one that never animates.
double start_time(gui::Ui& ui, gui::Id id) {
    auto& memory = ui.ctx().data();
    const double now = ui.input().time;
    // Overwrites a stored time as well, so rows drawn while motion is reduced do not begin to fade
    // when it is turned back on.
    if (reduced_motion()) {
        memory.insert_temp(id, -std::numeric_limits<double>::infinity());
        return -std::numeric_limits<double>::infinity();
    }
    if (auto stored = memory.get_temp<double>(id)) {
        return *stored;
    }
    // The first call starts the clock; later frames find this value, and the animation runs on
    // instead of starting over.
    memory.insert_temp(id, now);
    return now;
}

/// 0.18 + 0.82 × ease-out over 0.24 s: the fade of an assistant bubble that has just settled.
float settled_opacity(gui::Ui& ui, gui::Id id) {
    const double start = start_time(ui, id);
    const double now = ui.input().time;
    // Minus infinity from start_time ends here as full opacity, before it can enter the
    // subtraction below.
    if (reduced_motion() || !std::isfinite(start) || !std::isfinite(now)) {
        return 1;
    }
    const double t = std::clamp((now - start) / kSettleSeconds, 0.0, 1.0);
    // Halfway, at t = 0.5, the ease-out is 0.75 and the opacity 0.18 + 0.82 × 0.75 = 0.795.
    const double o = 0.18 + 0.82 * (1 - (1 - t) * (1 - t));
    // Asks for another frame only while the fade is running, so a settled bubble causes no
    // repaints.
    if (o < 1) {
        ui.ctx().request_repaint_after(kRepaintSeconds);
    }
    return float(o);
}

using quova_ui::fonts::ui_font;

void text_label(gui::Ui& ui, std::string_view text, float size, Color color) {
    ui.add(gui::Label(text).font(ui_font(size)).color(color).wrap().selectable(false));
}

/// The quiet box of the transcript's notes: system messages, outcomes and the live reasoning.
gui::Frame note_frame(const theme::Palette& p) {
    return gui::Frame::none()
        .with_fill(col(p.panel_deep))
        .with_stroke({1, col(p.divider)})
        .with_corner_radius(gui::CornerRadius::same(5))
        .with_inner_margin(gui::Margin{12, 12, 7, 7})
        .with_outer_margin(gui::Margin{6, 6, 0, 0});
}

void user_row(gui::Ui& ui, const vov::VovidarMessage& m) {
    const auto& p = theme::active_palette();
    const float avail = ui.available_width();
    // The text may take 72% of the width, within 80 to 420 points. With 500 available that is 476
    // × 0.72 = 342.72.
    const float w = std::clamp((avail - 24) * 0.72f, 80.0f, 420.0f);
    ui.horizontal([&](gui::Ui& row) {
        // Pushes the bubble to the right: 24 is its own left and right padding and 12 the gap left
        // at the edge. For 500 points the space is about 121; in a pane too narrow for that it is
        // zero.
        row.add_space(snapped(std::max(avail - w - 24 - 12, 0.0f)));
        auto framed = gui::Frame::none()
                          .with_fill(col(p.user_bubble))
                          .with_stroke({1, col(p.user_bubble_edge)})
                          .with_corner_radius(gui::CornerRadius::same(7))
                          .with_inner_margin(gui::Margin{12, 12, 9, 9})
                          .show(row, [&](gui::Ui& inner) {
                              inner.set_max_width(w);
                              text_label(inner, vovidar_chat_display_text(*m.text).view(), 12.5f, col(p.text));
                          });
        // The menu receives the stored text, not the display form painted in the bubble.
        chat_bubble_context_menu(row, framed.response, *m.text);
    });
    ui.add_space(6);
}

void system_row(gui::Ui& ui, const vov::VovidarMessage& m) {
    const auto& p = theme::active_palette();
    auto framed = note_frame(p).show(ui, [&](gui::Ui& inner) {
        // Italics are part of the text format, so this label is built from a layout job instead of
        // going through text_label.
        auto format = gui::TextFormat::simple(ui_font(11.5f), col(p.text_muted));
        format.italics = true;
        inner.add(gui::Label(gui::LayoutJob::single_section(std::string(vovidar_chat_display_text(*m.text).view()),
                                                            std::move(format)))
                      .wrap()
                      .selectable(false));
    });
    chat_bubble_context_menu(ui, framed.response, *m.text);
    ui.add_space(4);
}

/// An assistant bubble; `fade` names the settle animation, and a streaming reply has its open fence closed.
void agent_row(gui::Ui& ui, const std::string& text, std::optional<gui::Id> fade, bool streaming) {
    const auto& p = theme::active_palette();
    const ChatDisplayText display = vovidar_chat_display_text(text);
    // `shown` points into `display` or into `closed`, so both must stay alive until the frame
    // below has been drawn.
    std::string closed;
    std::string_view shown = display.view();
    if (streaming) {
        closed = close_open_fence(std::string(shown));
        shown = closed;
    }
    // The 36 points are the frame's outer margins, 6 + 6, and inner ones, 12 + 12; changing a
    // margin below means changing this too.
    const float width = std::max(ui.available_width() - 36, 80.0f);
    const float opacity = fade ? settled_opacity(ui, *fade) : 1.0f;
    auto framed = gui::Frame::none()
                      .with_fill(col(p.agent_bubble))
                      .with_stroke({1, col(p.agent_bubble_edge)})
                      .with_corner_radius(gui::CornerRadius::same(7))
                      .with_inner_margin(gui::Margin{12, 12, 9, 9})
                      .with_outer_margin(gui::Margin{6, 6, 0, 0})
                      .show(ui, [&](gui::Ui& inner) {
                          inner.multiply_opacity(opacity);
                          inner.set_width(width);
                          // Wide code lines and tables stay inside the bubble.
                          const auto content = inner.max_rect();
                          auto clip = inner.clip_rect();
                          // The limits can only narrow the inherited clip, so the bubble still
                          // ends where the surrounding area is cut off. Half of the 12-point
                          // padding stays paintable on either side.
                          clip.min.x = std::max(clip.min.x, content.left() - 6);
                          clip.max.x = std::min(clip.max.x, content.right() + 6);
                          inner.set_clip_rect(clip);
                          render_reply_markdown(inner, shown, streaming);
                      });
    // A streaming reply has no copy menu; the finished row is drawn with `streaming` false and
    // gets one.
    if (!streaming) {
        chat_bubble_context_menu(ui, framed.response, text);
    }
    ui.add_space(6);
}

/// A check or a cross at 13 points from the right of `rect`, vertically centred.
void paint_tool_badge(gui::Painter& painter, gui::Rect rect, bool success, Color color) {
    paint_outcome_mark(painter, success ? OutcomeMark::Check : OutcomeMark::Cross, {rect.right() - 13, rect.center().y},
                       color);
}

// transcript_rows groups successful calls into the quiet row, so what arrives here from the
// transcript is running or failed. A missing result means the call is still running and shows an
// ellipsis in place of a mark.
void tool_run_row(gui::Ui& ui, const vov::ToolRun& run) {
    const auto& p = theme::active_palette();
    const auto t = quova_app_support::ui_theme::active();
    ui.horizontal([&](gui::Ui& row) {
        row.add_space(12);
        row.vertical([&](gui::Ui& col_ui) {
            if (!run.result) {
                quova_ui::widgets::status::status_chip(col_ui, t,
                                                       "⚙ " + capabilities::tool_display_name(run.name) + " …",
                                                       col(p.violet), col(p.chip_fill));
            } else {
                const Color mark = *run.result ? col(p.green) : col(p.danger);
                col_ui.horizontal([&](gui::Ui& chip_row) {
                    chip_row.spacing_mut().item_spacing.x = 4;
                    quova_ui::widgets::status::status_chip(chip_row, t,
                                                           "⚙ " + capabilities::tool_display_name(run.name),
                                                           col(p.text_secondary), col(p.chip_fill));
                    gui::Rect badge;
                    // An empty slot beside the chip; the badge is centred 13 points from its right
                    // edge, which is 7 from its left.
                    chip_row.allocate_exact_size({20, 14}, gui::Sense::hover(), &badge);
                    paint_tool_badge(chip_row.painter(), badge, *run.result, mark);
                });
            }
            if (!run.detail.empty()) {
                col_ui.add(gui::Label(capabilities::tool_display_summary(run.detail))
                               .font(gui::FontId::proportional(10))
                               .color(col(p.text_secondary))
                               .truncate());
            }
        });
    });
}

/// A run of successful tool calls, quietly on one line: the tool, or how many steps ran, with a check; the
/// tooltip lists each call with its summary.
void quiet_tool_run_row(gui::Ui& ui, const std::vector<vov::VovidarEntry>& entries, std::size_t first,
                        std::size_t end) {
    // The std::get below needs a tool run at `first` and would throw for another kind of entry.
    if (first >= end || !std::holds_alternative<vov::ToolRun>(entries[first])) {
        return;
    }
    const auto& p = theme::active_palette();
    const std::size_t count = end - first;
    const std::string text = count == 1
                                 ? "⚙ " + capabilities::tool_display_name(std::get<vov::ToolRun>(entries[first]).name)
                                 : "⚙ " + std::to_string(count) + " internal steps";
    std::string tooltip;
    for (std::size_t i = first; i < end; ++i) {
        const auto* run = std::get_if<vov::ToolRun>(&entries[i]);
        if (!run) {
            continue;
        }
        if (!tooltip.empty()) {
            tooltip += '\n';
        }
        tooltip += capabilities::tool_display_name(run->name) + " — " + capabilities::tool_display_summary(run->detail);
    }
    ui.horizontal([&](gui::Ui& row) {
        row.add_space(12);
        const auto label = row.add(gui::Label(text).font(ui_font(11)).color(col(p.text_muted)).selectable(false));
        label.on_hover_text(tooltip);
        gui::Rect slot;
        // The slot takes the label's height, so the check is centred on the line of text.
        row.allocate_exact_size({20, label.rect.height()}, gui::Sense::hover(), &slot);
        paint_tool_badge(row.painter(), slot, true, col(p.green));
    });
}

void outcome_row(gui::Ui& ui, const vov::Outcome& o) {
    const auto& p = theme::active_palette();
    const std::string text = vov::display_text(o.outcome);
    const auto style = outcome_style(o.outcome);
    auto framed = note_frame(p).show(ui, [&](gui::Ui& inner) {
        // Top alignment keeps the mark beside the first line when the text wraps.
        inner.with_layout(gui::Layout::left_to_right(gui::Align::Min), [&](gui::Ui& row) {
            row.spacing_mut().item_spacing.x = 6;
            gui::Rect mark;
            row.allocate_exact_size({14, 14}, gui::Sense::hover(), &mark);
            paint_outcome_mark(row.painter(), style.mark, mark.center(), style.color);
            text_label(row, text, 11.5f, col(p.text_secondary));
        });
    });
    chat_bubble_context_menu(ui, framed.response, text);
    ui.add_space(4);
}

// `fade` matters only to assistant messages, which are whatever is neither a user's nor a system
// message. A null image or source list draws nothing; the row's estimated height is then corrected
// when it is measured.
void render_entry(gui::Ui& ui, const vov::VovidarEntry& entry, gui::Id fade) {
    std::visit(base::overloaded{
                   [&](const vov::VovidarMessage& m) {
                       if (m.role == vov::ChatRole::User) {
                           user_row(ui, m);
                       } else if (m.role == vov::ChatRole::System) {
                           system_row(ui, m);
                       } else {
                           agent_row(ui, *m.text, fade, false);
                       }
                   },
                   [&](const vov::ToolRun& t) { tool_run_row(ui, t); },
                   [&](const vov::Outcome& o) { outcome_row(ui, o); },
                   [&](const vov::Images& i) {
                       if (i.images) {
                           attachments_row(ui, *i.images);
                       }
                   },
                   [&](const vov::ImageCount& c) { images_not_saved_row(ui, c.count); },
                   [&](const vov::Sources& s) {
                       if (s.sources) {
                           capabilities::sources_row(ui, *s.sources);
                       }
                   },
               },
               entry);
}

/// The ease-out of a row that appears: 0 to 1 over 0.22 s.
float entry_appear_opacity(gui::Ui& ui, gui::Id id) {
    const double start = start_time(ui, id);
    const double now = ui.input().time;
    if (reduced_motion() || !std::isfinite(start) || !std::isfinite(now)) {
        return 1;
    }
    const double t = std::clamp((now - start) / kAppearSeconds, 0.0, 1.0);
    if (t < 1) {
        ui.ctx().request_repaint_after(kRepaintSeconds);
    }
    // Equals 1 − (1 − t)², the same curve as the settle fade but from zero: t = 0.5 gives 0.75.
    return float((2 - t) * t);
}

/// The three thinking dots of a reply that has no text yet.
void thinking_dots(gui::Ui& ui) {
    const auto& p = theme::active_palette();
    gui::Rect cell;
    ui.allocate_exact_size({30, 12}, gui::Sense::hover(), &cell);
    const double time = ui.input().time;
    // Lags in radians: at 4.2 radians a second a cycle takes about 1.5 s, and each dot follows the
    // one before by about 0.13 s.
    constexpr std::array<float, 3> kPhase = {0, 0.55f, 1.1f};
    for (std::size_t i = 0; i < 3; ++i) {
        // Stays between 0 and 1, which keeps the radius within 2 to 3.1 and the alpha within 90 to
        // 255, so the cast to a byte cannot overflow. Reduced motion holds the dots at the middle.
        const float s = reduced_motion() ? 0.5f : float(std::sin(4.2 * time - kPhase[i]) * 0.5 + 0.5);
        const float radius = 2 + 1.1f * s;
        const auto alpha = static_cast<std::uint8_t>(90 + 165 * s);
        ui.painter().circle_filled({cell.left() + 5 + 10 * float(i), cell.center().y}, radius,
                                   with_alpha(col(p.violet), alpha));
    }
    if (!reduced_motion()) {
        ui.ctx().request_repaint_after(kRepaintSeconds);
    }
}

/// The last line of the reasoning that is not blank.
std::string last_reasoning_line(std::string_view reasoning) {
    std::string_view rest = reasoning;
    std::string_view last;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        const auto line = base::trim(rest.substr(0, nl));
        if (!line.empty()) {
            // Goes on to the end, so a later line that is not blank replaces this one; text with
            // nothing but blanks gives an empty string.
            last = line;
        }
        if (nl == std::string_view::npos) {
            break;
        }
        rest = rest.substr(nl + 1);
    }
    return std::string(last);
}

/// At most the last 63,999 characters of the trimmed reasoning, from the first word that starts inside them.
std::string_view reasoning_tail(std::string_view trimmed) {
    std::size_t chars = 0, at = trimmed.size();
    // Walks back from the end, so the cost is bounded by the limit and not by the length of the
    // reasoning.
    while (at > 0 && chars < kReasoningTailChars) {
        at = base::previous_char_boundary(trimmed, at);
        ++chars;
    }
    if (at == 0) {
        return trimmed;
    }
    auto tail = trimmed.substr(at);
    // The cut may fall inside a word, so the part before the first whitespace is dropped. A tail
    // without whitespace is kept whole.
    const auto space = tail.find_first_of(" \t\n\r");
    if (space != std::string_view::npos) {
        tail = tail.substr(space);
    }
    return base::trim_start(tail);
}

void vovidar_reasoning_row(gui::Ui& ui, float width, bool open, std::string_view text) {
    ui.set_width(width);
    // The open box grows with its text up to 320 points, then scrolls and follows the newest
    // lines.
    if (open) {
        gui::ScrollArea::vertical()
            .id_salt("vovidar_reasoning_scroll")
            .max_height(kReasoningScrollHeight)
            .min_scrolled_height(64)
            .min_scrolled_width(64)
            .auto_shrink(false, true)
            .stick_to_bottom(true)
            .show(ui, [&](gui::Ui& body) { reasoning_body(body, text); });
        return;
    }
    // Built with an infinite width because the wrapping is replaced at once: the closed row is a
    // single line cut off at the real width.
    auto job = reasoning_job(ui.style(), text, false, std::numeric_limits<float>::infinity());
    job.wrap = gui::TextWrapping::truncate_at(width);
    ui.add(gui::Label(std::move(job)));
}

void live_reasoning(gui::Ui& ui, std::string_view reasoning) {
    const auto& p = theme::active_palette();
    const auto trimmed = base::trim(reasoning);
    // Counts the whole trimmed reasoning, although the open box shows no more than its tail.
    const auto count = reasoning_char_count(ui.ctx(), ui.id(), trimmed);
    const auto caption = i18n::tr_fmt_in(i18n::active(), "reasoning · {} chars", {std::to_string(count)});
    const bool open = disclosure_caption(ui, caption, ui.id().with("vovidar_reasoning_disclosure"));
    const float width = std::max(80.0f, ui.available_width() - 36);
    auto framed = note_frame(p).show(ui, [&](gui::Ui& inner) {
        // The closed branch makes a view of a temporary string, which lives until this call
        // returns. The row must use the text right away and not keep the view.
        vovidar_reasoning_row(inner, width, open,
                              open ? reasoning_tail(trimmed) : std::string_view(last_reasoning_line(trimmed)));
    });
    const auto r = framed.response.rect;
    // Drawn after the frame, over its fill, since the bar's length depends on the height the frame
    // turned out to have.
    ui.painter().vline(r.left() + 7, r.top() + 5, r.bottom() - 5, {1.5f, with_alpha(col(p.accent), 110)});
    ui.add_space(4);
}

/// The identities of a row's fade-in and of an agent row's settled fade, taken in the transcript's column so that
/// the live tail and the row its finished reply becomes share them.
struct RowFades {
    gui::Id appear;
    gui::Id settled;
};

// transcript_body passes the index of the row's first entry, and for the live tail the number of
// entries. With 7 entries the tail uses 7, and a reply then appended at index 7 finds the start
// times already stored and does not fade in again. Both callers must pass the column itself,
// because a child's id would give other identities.
RowFades row_fades(const gui::Ui& column, std::uint64_t conversation, std::size_t first_entry) {
    return {column.id().with("vovidar_entry_appear").with(conversation).with(std::uint64_t(first_entry)),
            column.id().with("vovidar_agent_settled_fade").with(conversation).with(std::uint64_t(first_entry))};
}

// Without a partial reply there is at most reasoning to show. A blank reply shows the thinking
// bubble, and one with text is drawn like a finished row.
void live_tail(gui::Ui& ui, const vov::VovidarState& state, bool show_reasoning, const RowFades& fades) {
    const auto& p = theme::active_palette();
    if (show_reasoning && !base::is_blank(state.reasoning)) {
        live_reasoning(ui, state.reasoning);
    }
    if (!state.partial_reply) {
        return;
    }
    if (base::is_blank(*state.partial_reply)) {
        // Swings between 0 and 1 about every 5.5 s and mixes the bubble's fill towards the
        // assistant tint.
        const float pulse = reduced_motion() ? 0.5f : float((std::sin(1.15 * ui.input().time) + 1) / 2);
        const Color fill = quova_ui::chrome::mix(col(p.agent_bubble), col(p.assistant_tint), pulse);
        gui::Frame::none()
            .with_fill(fill)
            .with_stroke({1, col(p.agent_bubble_edge)})
            .with_corner_radius(gui::CornerRadius::same(7))
            .with_inner_margin(gui::Margin{12, 12, 9, 9})
            .with_outer_margin(gui::Margin{6, 6, 0, 0})
            .show(ui, [&](gui::Ui& inner) {
                inner.horizontal([&](gui::Ui& row) {
                    thinking_dots(row);
                    row.add(gui::Label(i18n::tr("Thinking…")).font(ui_font(12)).color(col(p.violet)));
                });
            });
        ui.ctx().request_repaint_after(kRepaintSeconds);
        ui.add_space(6);
        return;
    }
    // The streaming reply fades in as the row it becomes does, and that row then goes on with the same fades.
    ui.scope([&](gui::Ui& reply) {
        // The fade clocks start with the first visible text, because the thinking state returns
        // before it asks for a start time.
        reply.multiply_opacity(entry_appear_opacity(reply, fades.appear));
        agent_row(reply, *state.partial_reply, fades.settled, true);
    });
}

// A click replaces what the composer holds with the translated suggestion; nothing is sent from
// here.
void empty_state_suggestions(gui::Ui& ui, std::string& composer) {
    const auto& p = theme::active_palette();
    ui.add_space(8);
    ui.horizontal([&](gui::Ui& row) {
        row.add_space(12);
        quova_app_views::caption_label(row, i18n::tr("Try asking:"), p.text_muted);
    });
    ui.add_space(2);
    gui::Frame::none().with_inner_margin(gui::Margin{12, 12, 0, 0}).show(ui, [&](gui::Ui& inner) {
        inner.horizontal_wrapped([&](gui::Ui& row) {
            for (auto suggestion : kSuggestions) {
                const auto text = i18n::tr(suggestion);
                if (ghost_button(row, text).clicked()) {
                    composer = std::string(text);
                }
            }
        });
    });
}

}  // namespace

OutcomeStyle outcome_style(const vov::VovidarOutcome& outcome) {
    const auto& p = theme::active_palette();
    const OutcomeStyle applied{OutcomeMark::Check, col(p.green)};
    const OutcomeStyle refused{OutcomeMark::Cross, col(p.danger)};
    const OutcomeStyle quiet{OutcomeMark::Dash, col(p.text_secondary)};
    // There is no catch-all case, so a new kind of outcome does not compile until it is given a
    // mark and a colour. Wiring outcomes carry a second variant and are decided by that.
    return std::visit(base::overloaded{
                          [&](const vov::outcome::Applied&) { return applied; },
                          [&](const vov::outcome::Waiting&) {
                              return OutcomeStyle{OutcomeMark::Ring, col(p.orange)};
                          },
                          [&](const vov::outcome::NotApplied&) { return refused; },
                          [&](const vov::outcome::RolledBack&) { return quiet; },
                          [&](const vov::outcome::ReplyEnded&) { return refused; },
                          [&](const vov::outcome::Superseded&) { return refused; },
                          [&](const vov::outcome::ChatSwitched&) { return refused; },
                          [&](const vov::outcome::NoChanges&) { return quiet; },
                          [&](const vov::outcome::NotEditable&) { return quiet; },
                          [&](const vov::outcome::Wiring& w) {
                              return std::visit(base::overloaded{
                                                    [&](const vov::outcome_kind::AfterEdits&) {
                                                        return OutcomeStyle{OutcomeMark::Ring, col(p.warn)};
                                                    },
                                                    [&](const vov::outcome_kind::Applied&) { return applied; },
                                                    [&](const vov::outcome_kind::NotApplied&) { return refused; },
                                                    [&](const vov::outcome_kind::Incomplete&) { return refused; },
                                                    [&](const vov::outcome_kind::Rejected&) { return quiet; },
                                                },
                                                w.outcome.kind);
                          },
                      },
                      outcome);
}

// Offsets stay within 4 points of the centre, so a mark fits the 14-point slot of outcome_row. Y
// grows downwards: the check dips to its corner at +3.5 and rises to the right.
void paint_outcome_mark(gui::Painter& painter, OutcomeMark mark, gui::Vec2 c, Color color) {
    const gui::Stroke stroke{1.7f, color};
    switch (mark) {
        case OutcomeMark::Check:
            painter.line_segment({c.x - 4, c.y + 0.5f}, {c.x - 1, c.y + 3.5f}, stroke);
            painter.line_segment({c.x - 1, c.y + 3.5f}, {c.x + 4, c.y - 3.5f}, stroke);
            break;
        case OutcomeMark::Cross:
            painter.line_segment({c.x - 3.5f, c.y - 3.5f}, {c.x + 3.5f, c.y + 3.5f}, stroke);
            painter.line_segment({c.x - 3.5f, c.y + 3.5f}, {c.x + 3.5f, c.y - 3.5f}, stroke);
            break;
        case OutcomeMark::Ring:
            painter.circle_stroke(c, 4, {1.5f, color});
            break;
        case OutcomeMark::Dash:
            painter.line_segment({c.x - 3.5f, c.y}, {c.x + 3.5f, c.y}, stroke);
            break;
    }
}

// Turns entries into rows with running bottoms. A message, two successful calls and a failed one
// give the entry ranges 0–1, 1–3 and 3–4, ends excluded. `old` must come from the same width and
// conversation, since its heights are taken over unchanged.
std::vector<TranscriptRowMeasure> transcript_rows(const std::vector<vov::VovidarEntry>& entries, float width,
                                                  const std::vector<TranscriptRowMeasure>* old) {
    std::vector<TranscriptRowMeasure> rows;
    float bottom = 0;
    for (std::size_t i = 0; i < entries.size();) {
        // Skipped entries leave gaps, so a row's index is not an entry's index. A blank message
        // between two successful calls also splits their group.
        if (blank_message(entries[i])) {
            ++i;
            continue;
        }
        TranscriptRowMeasure row;
        row.first_entry = i;
        row.end_entry = i + 1;
        if (succeeded_tool(entries[i])) {
            while (row.end_entry < entries.size() && succeeded_tool(entries[row.end_entry])) {
                ++row.end_entry;
            }
            // Set for a single successful call too, so it gets the quiet line and not the chip.
            row.grouped = true;
        }
        base::SipHasher13 h(0, 0);
        hash_u64(h, row.first_entry);
        hash_u64(h, row.end_entry);
        for (std::size_t e = row.first_entry; e < row.end_entry; ++e) {
            hash_entry(h, entries[e]);
        }
        row.content_hash = h.finish();
        const std::size_t index = rows.size();
        // Appending an entry leaves the earlier hashes alone, and those rows keep their measured
        // heights. A group that gains a call hashes differently and starts from the estimate
        // again.
        if (old && index < old->size() && (*old)[index].content_hash == row.content_hash) {
            row.height = (*old)[index].height;
        } else {
            row.height = row.grouped ? kGroupedToolRunHeight : estimate(entries[i], width);
        }
        // Heights of 40, 60 and 24 give bottoms of 40, 100 and 124. This rising order is what the
        // binary searches in visible_rows depend on.
        bottom += row.height;
        row.bottom = bottom;
        rows.push_back(row);
        i = row.end_entry;
    }
    return rows;
}

// Returns a half-open range of row indices; `top` and `bottom` are distances from the top of the
// first row. Leaving overscan aside, bottoms of 40, 100 and 124 with a view from 50 to 90 give 1
// to 2: row 1 is the first to end at or below 50, and row 2 starts at 100, past the view.
std::pair<std::size_t, std::size_t> visible_rows(const std::vector<TranscriptRowMeasure>& rows, float top,
                                                 float bottom) {
    const auto first = std::lower_bound(rows.begin(), rows.end(), top - kOverscan,
                                        [](const TranscriptRowMeasure& r, float y) { return r.bottom < y; });
    const auto last = std::upper_bound(first, rows.end(), bottom + kOverscan,
                                       [](float y, const TranscriptRowMeasure& r) { return y < r.bottom - r.height; });
    return {std::size_t(first - rows.begin()), std::size_t(last - rows.begin())};
}

void transcript_body(gui::Ui& ui, gui::Rect viewport, float width, const vov::VovidarState& state,
                     bool show_live_reasoning, std::string& composer) {
    const auto& conversation = state.active();
    const auto& entries = *conversation.entries;
    const gui::Id cache_id = ui.id().with("vovidar_transcript_layout");
    // Taken out for the frame and stored again after it, so the rows are neither shared nor copied.
    auto cache = ui.ctx().data().remove<TranscriptLayoutCache>(cache_id).value_or(TranscriptLayoutCache{});
    // Widths are compared in half points, so a tiny change does not throw the heights away: 300.1
    // and 300.2 both give 600, while 300.3 gives 601.
    const auto width_key = static_cast<std::int64_t>(std::lround(double(width) * 2));
    const auto viewport_revision = transcript_layout_viewport_revision(ui.ctx());
    // Covers what makes measured heights worthless. A new state revision alone does not, so
    // unchanged rows keep theirs in that case.
    const bool same_frame_shape = cache.built && cache.width_key == width_key &&
                                  cache.viewport_revision == viewport_revision && cache.conversation == conversation.id;
    if (!same_frame_shape || cache.state_revision != state.revision) {
        // The new rows are complete before the assignment replaces the old ones, so the old
        // heights stay readable through the pointer.
        cache.row_measures = transcript_rows(entries, width, same_frame_shape ? &cache.row_measures : nullptr);
        retain_live_thumbnails(ui.ctx(), entries);
        if (!same_frame_shape) {
            // Zero marks the tail as unmeasured and brings back the estimate further down.
            cache.live_tail_height = 0;
        }
        cache.width_key = width_key;
        cache.state_revision = state.revision;
        cache.viewport_revision = viewport_revision;
        cache.conversation = conversation.id;
        cache.built = true;
    }

    ui.scope_builder(gui::UiBuilder().with_id_salt("vovidar_transcript_column"), [&](gui::Ui& column) {
        column.set_width(width);
        auto& rows = cache.row_measures;
        const auto [first, last] = visible_rows(rows, viewport.top(), viewport.bottom());
        // The top of the first visible row: with heights of 40, 60 and 24 and `first` at 1, it is
        // 40. When no row reaches the view, it is the height of them all.
        const float skipped =
            first < rows.size() ? rows[first].bottom - rows[first].height : (rows.empty() ? 0 : rows.back().bottom);
        column.add_space(snapped(skipped));
        for (std::size_t r = first; r < last; ++r) {
            auto& row = rows[r];
            // The rows index straight into `entries`, so a range that passes its end stops the
            // drawing.
            if (row.end_entry > entries.size()) {
                break;
            }
            const auto [appear_id, fade_id] = row_fades(column, conversation.id, row.first_entry);
            const float top = column.cursor().top();
            // The salt names the conversation and the entry, so state kept by widgets in a row
            // stays with that entry while scrolling changes which rows are drawn.
            column.scope_builder(
                gui::UiBuilder().with_id_salt(std::tuple{std::string_view("vovidar_transcript_row"), conversation.id,
                                                         std::uint64_t(row.first_entry)}),
                [&](gui::Ui& child) {
                    child.multiply_opacity(entry_appear_opacity(child, appear_id));
                    if (row.grouped) {
                        quiet_tool_run_row(child, entries, row.first_entry, row.end_entry);
                    } else {
                        render_entry(child, entries[row.first_entry], fade_id);
                    }
                });
            // Taken from how far the cursor moved. The minimum of 1 keeps a row that draws nothing
            // from collapsing, so the bottoms still rise from row to row.
            const float measured = std::max(1.0f, column.cursor().top() - top);
            // The tolerance keeps rounding noise from renewing the sums in each frame. If row 1
            // grows from 60 to 80, bottoms of 40, 100 and 124 become 40, 120 and 144.
            if (std::abs(measured - row.height) >= 0.01f) {
                row.height = measured;
                float bottom = r == 0 ? 0 : rows[r - 1].bottom;
                for (std::size_t k = r; k < rows.size(); ++k) {
                    bottom += rows[k].height;
                    rows[k].bottom = bottom;
                }
            }
        }
        // Read after the loop, so the space below already reflects the corrected heights. Together
        // with the skipped part it keeps the column about as tall as if every row had been drawn.
        const float total = rows.empty() ? 0 : rows.back().bottom;
        const float drawn_end = last > 0 && last <= rows.size() ? rows[last - 1].bottom : skipped;
        column.add_space(snapped(std::max(0.0f, total - drawn_end)));

        const bool tail = state.partial_reply || (show_live_reasoning && !base::is_blank(state.reasoning));
        if (tail) {
            const float tail_top = column.cursor().top();
            // Prefers the height measured when the tail was last drawn. Without one it estimates
            // from the reply's bytes; with no reply that is one line, 18 + 62 = 80 points.
            const float estimate = cache.live_tail_height > 0
                                       ? cache.live_tail_height
                                       : float(lines(double(state.partial_reply ? state.partial_reply->size() : 0),
                                                     message_capacity(width))) *
                                                 kMessageLine +
                                             kLiveTailChrome;
            if (tail_top + estimate < viewport.top() - kOverscan || tail_top > viewport.bottom() + kOverscan) {
                // Out of view, the tail just takes up its height, so its text is not laid out and
                // its fades do not start.
                column.add_space(estimate);
            } else {
                column.scope_builder(gui::UiBuilder().with_id_salt("vovidar_live_tail"), [&](gui::Ui& child) {
                    live_tail(child, state, show_live_reasoning, row_fades(column, conversation.id, entries.size()));
                });
                cache.live_tail_height = std::max(1.0f, column.cursor().top() - tail_top);
            }
        }
        // Tests the entries, not the rows, so a conversation holding nothing but blank messages
        // shows no suggestions.
        if (entries.empty() && !state.partial_reply && !state.teacher && !state.applied) {
            empty_state_suggestions(column, composer);
        }
    });
    // The cache was removed from the store at the start, so a return before this line would lose
    // the measured heights.
    ui.ctx().data().insert_temp(cache_id, std::move(cache));
}

}  // namespace quova_app_views_chat
