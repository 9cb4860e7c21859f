#include "quova/app/views/status_bar.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "gui/widgets.h"
#include "quova/app/support/chrome.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_settings.h"
#include "quova/app/support/ui_theme.h"
#include "quova/ui/widgets/status.h"

namespace quova_app_views::status_bar {

namespace i18n = quova_app_support::i18n;
namespace theme = quova_app_support::theme;
using gui::Color;
using gui::FontFamily;
using gui::FontId;

namespace {

constexpr float kBarHeight = 22;

std::string format(const char* pattern, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, pattern, value);
    return buf;
}

FontId dot_font() {
    return FontId{12, FontFamily::named("quova-ui")};
}
FontId caption_font() {
    return FontId{11, FontFamily::named("quova-mono")};
}

void caption(gui::Ui& ui, std::string_view text, Color color) {
    ui.add(gui::Label(text).font(caption_font()).color(color).extend().selectable(false));
}

}  // namespace

std::string vovidar_label(std::uint64_t tokens, std::optional<double> spend) {
    std::string count;
    if (tokens < 1000)
        count = std::to_string(tokens) + " tok";
    else if (tokens < 100000)
        count = format("%.1fk tok", double(tokens) / 1000.0);
    else
        count = std::to_string(tokens / 1000) + "k tok";
    if (spend)
        count += format(" · $%.2f", *spend);
    return count;
}

std::string rate_text(std::uint32_t rate) {
    if (rate % 1000 != 0)
        return format("%.1f kHz", double(rate) / 1000.0);
    return std::to_string(rate / 1000) + " kHz";
}

std::string audio_config_label(std::uint32_t sample_rate, std::optional<std::uint32_t> frames, bool release_build) {
    std::string f = frames ? std::to_string(*frames) + "f" : "—f";
    return rate_text(sample_rate) + " · " + f + " · " + (release_build ? "release" : "debug");
}

std::string fps_text(float smoothed) {
    if (!std::isfinite(smoothed) || smoothed <= 0)
        return "— FPS";
    double fps = std::clamp(1.0 / double(smoothed), 1.0, 999.0);
    return std::to_string(std::lround(fps)) + " FPS";
}

float smooth_frame_time(std::optional<float> stored, float dt) {
    if (!stored)
        return dt;
    if (!std::isfinite(dt) || dt <= 0)
        return *stored;
    if (std::isfinite(*stored) && *stored > 0)
        return *stored + (dt - *stored) * 0.08f;
    return dt;
}

std::string strip_memory_text(std::uint64_t bytes, std::uint64_t budget) {
    constexpr std::uint64_t kMb = 1 << 20;
    return std::to_string((bytes + kMb - 1) / kMb) + " / " + std::to_string(budget / kMb) + " MB";
}

void bottom_bar(gui::Ui& root, const StatusBarModel& model, bool audio_ready, const std::string& status_label) {
    const auto& pal = theme::active_palette();
    const auto t = quova_app_support::ui_theme::active();
    // The General settings' "Show engine diagnostics", or the debugging switch.
    bool debug = quova_app_support::ui_settings::SHOW_DIAGNOSTICS.load(std::memory_order_relaxed) ||
                 std::getenv("QUOVA_DEBUG_STATUS") != nullptr;
    gui::Rect bar = root.max_rect();
    bar.min.y = bar.max.y - kBarHeight;
    root.allocate_ui_at_rect(bar, [&](gui::Ui& ui) {
        gui::Painter& p = ui.painter();
        quova_app_support::chrome::draw_vertical_gradient_rounded(p, bar, pal.bar_top, pal.bar_bottom, 6, 0, 0);
        p.hline(bar.left(), bar.right(), bar.top() + 0.5f, gui::Stroke{1, theme::color(pal.divider)});

        // The frame time, smoothed across frames, for the readout.
        gui::Id ema_id = gui::Id::of("status_bar_dt_ema");
        auto stored = ui.ctx().data().get_temp<float>(ema_id);
        float smoothed = smooth_frame_time(stored, ui.input().unstable_dt);
        ui.ctx().data().insert_temp(ema_id, smoothed);

        bool spanish = i18n::active_is_spanish();
        std::string_view audio_label = i18n::tr_in(spanish, audio_ready ? "Audio" : "No Audio");
        std::string config =
            model.sample_rate ? audio_config_label(*model.sample_rate, model.configured_frames, true) : "";
        bool show_config = debug && model.sample_rate;
        std::string fps = fps_text(smoothed);
        float spacing = ui.spacing().item_spacing.x;
        float right_width = quova_ui::widgets::status::status_dot_width(ui, dot_font(), audio_label) + 12 + 2 * spacing;
        auto caption_width = [&](const std::string& s) {
            return ui.fonts().layout_no_wrap(s, caption_font(), Color{})->size().x + 16 + 2 * spacing;
        };
        if (show_config)
            right_width += caption_width(config);
        if (model.show_fps)
            right_width += caption_width(fps);

        gui::Rect row{{bar.left(), bar.top()}, {bar.right(), bar.bottom()}};
        ui.allocate_ui_at_rect(row, [&](gui::Ui& line) {
            line.set_layout(gui::Layout::left_to_right(gui::Align::Center));
            float left_width = std::max(line.available_width() - right_width, 0.0f);
            line.allocate_ui_with_layout(
                {left_width, kBarHeight}, gui::Layout::left_to_right(gui::Align::Center), [&](gui::Ui& left) {
                    left.add_space(12);
                    std::optional<std::string_view> activity;
                    if (model.exporting)
                        activity = "Exporting…";
                    else if (model.engraving)
                        activity = model.rendering_audio ? "Engraving · Rendering audio…" : "Engraving…";
                    else if (model.rendering_audio)
                        activity = "Rendering audio…";
                    if (activity) {
                        auto galley = left.fonts().layout_no_wrap(std::string(i18n::tr_in(spanish, *activity)),
                                                                  dot_font(), theme::color(pal.text_secondary));
                        gui::Vec2 size{galley->size().x + 14, std::max(galley->size().y, 8.0f)};
                        gui::Rect r;
                        left.allocate_exact_size(size, gui::Sense::hover(), &r);
                        double tsec = left.input().time;
                        double wave = 0.5 * std::sin(2 * std::numbers::pi * tsec / 1.6) + 0.5;
                        auto alpha = std::uint8_t(std::min(30.0 + 60.0 * wave, 255.0));
                        gui::Vec2 c{r.left() + 4, r.center().y};
                        left.painter().circle_filled(c, 5, quova_app_support::chrome::word_alpha(pal.accent, alpha));
                        left.painter().circle_filled(c, 3, theme::color(pal.accent));
                        left.painter().galley({r.left() + 14, r.center().y - galley->size().y / 2}, galley,
                                              theme::color(pal.text_secondary));
                        left.ctx().request_repaint_after(0.12);
                    } else {
                        quova_ui::widgets::status::status_dot(left, t, dot_font(), i18n::tr_in(spanish, "Idle"),
                                                              theme::color(pal.text_muted), false, std::nullopt);
                    }
                    std::vector<std::string> parts;
                    if (model.note)
                        parts.push_back(*model.note);
                    if (debug)
                        parts.push_back(i18n::tr_fmt_in(
                            spanish, "Strips {}", {strip_memory_text(model.strip_bytes, model.strip_budget_bytes)}));
                    if (model.vovidar_tokens != 0)
                        parts.push_back("Vovidar " + vovidar_label(model.vovidar_tokens, model.vovidar_spend));
                    std::string joined;
                    for (std::size_t i = 0; i < parts.size(); ++i)
                        joined += (i ? " · " : "") + parts[i];
                    left.add_space(16);
                    auto r = left.add(gui::Label(joined)
                                          .font(caption_font())
                                          .color(theme::color(pal.text_secondary))
                                          .truncate()
                                          .selectable(false));
                    if (!joined.empty())
                        r.on_hover_text(joined);
                });
            line.scope([&](gui::Ui& right) {
                right.set_layout(gui::Layout::left_to_right(gui::Align::Center));
                right.add_space(12);
                if (audio_ready)
                    quova_ui::widgets::status::status_dot(right, t, dot_font(), audio_label, theme::color(pal.green),
                                                          true, std::nullopt);
                else
                    quova_ui::widgets::status::status_dot(right, t, dot_font(), audio_label, theme::color(pal.orange),
                                                          false, std::string_view(status_label));
                if (show_config) {
                    right.add_space(16);
                    caption(right, config, theme::color(pal.text_muted));
                }
                if (model.show_fps) {
                    right.add_space(16);
                    caption(right, fps, theme::color(pal.text_muted));
                }
            });
        });
    });
}

}  // namespace quova_app_views::status_bar
