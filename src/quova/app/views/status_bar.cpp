/*
 * Draws the strip along the bottom of the window and builds the texts it shows. bottom_bar runs
 * once per drawn frame: it steps the smoothed frame time, builds and measures the readouts for the
 * right end, gives the remaining width to the activity and notes, and then draws both sides. The
 * text builders are plain functions of their arguments, so the same snapshot gives the same
 * string. The one value carried between frames is the smoothed frame time, kept in the gui
 * context's temporary data. Widths are measured before drawing, so the spacing in draw_readouts
 * and in bottom_bar has to agree.
 */
#include "quova/app/views/status_bar.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "gui/widgets.h"
#include "quova/app/support/chrome.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_settings.h"
#include "quova/app/support/ui_theme.h"
#include "quova/ui/fonts.h"
#include "quova/ui/widgets/status.h"

namespace quova_app_views::status_bar {

namespace i18n = quova_app_support::i18n;
namespace theme = quova_app_support::theme;
using gui::Color;
using gui::FontId;

namespace {

// Used for the strip's own rectangle and for the height of its left half, so both follow a change
// here.
constexpr float kBarHeight = 22;

// The pattern must hold exactly one floating-point conversion, since it reaches snprintf
// unchecked. Output longer than 63 characters is cut, not overrun.
std::string format(const char* pattern, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, pattern, value);
    return buf;
}

// Shared by drawing and measuring: bottom_bar sizes the audio dot's label with this font, so a
// different font at either place would misplace the right end.
FontId dot_font() {
    return quova_ui::fonts::ui_font(12);
}
FontId caption_font() {
    return quova_ui::fonts::mono_font(11);
}

void caption(gui::Ui& ui, std::string_view text, Color color) {
    ui.add(gui::Label(text).font(caption_font()).color(color).extend().selectable(false));
}

}  // namespace

// Switches precision with size: 999 gives "999 tok", 1500 gives "1.5k tok", and from 100000 on the
// thousands are whole and rounded down, so 100999 gives "100k tok". A spend of zero is still
// printed as "$0.00"; an absent one adds nothing.
std::string vovidar_label(std::uint64_t tokens, std::optional<double> spend) {
    std::string count;
    if (tokens < 1000) {
        count = std::to_string(tokens) + " tok";
    } else if (tokens < 100000) {
        count = format("%.1fk tok", double(tokens) / 1000.0);
    } else {
        count = std::to_string(tokens / 1000) + "k tok";
    }
    if (spend) {
        count += format(" · $%.2f", *spend);
    }
    return count;
}

// Whole kilohertz drop the decimal: 48000 gives "48 kHz" and 44100 gives "44.1 kHz". Other rates
// are rounded to one decimal, so 11025 reads "11.0 kHz".
std::string rate_text(std::uint32_t rate) {
    if (rate % 1000 != 0) {
        return format("%.1f kHz", double(rate) / 1000.0);
    }
    return std::to_string(rate / 1000) + " kHz";
}

std::string audio_config_label(std::uint32_t sample_rate, std::optional<std::uint32_t> frames, bool release_build) {
    // An unknown buffer size keeps its place as a dash, so the label has the same three parts
    // either way.
    std::string f = frames ? std::to_string(*frames) + "f" : "—f";
    return rate_text(sample_rate) + " · " + f + " · " + (release_build ? "release" : "debug");
}

std::string audio_policy_label(std::uint32_t sample_rate, const AudioTelemetrySnapshot* telemetry,
                               const AdmissionResolution* live_capacity) {
    // Stays empty both without telemetry and when the telemetry has not learned the callback size;
    // either way the label shows the dash.
    std::optional<std::uint32_t> frames;
    if (telemetry && telemetry->callback_frames_known) {
        frames = telemetry->callback_frames;
    }
    auto label = audio_config_label(sample_rate, frames, telemetry ? telemetry->release_build : true);
    // Adds a fourth part, as in "48 kHz · 512f · release · 3 live". A count of zero is still
    // shown; a null pointer leaves the part out.
    if (live_capacity) {
        label += " · " + std::to_string(live_capacity->admitted_count) + " live";
    }
    return label;
}

namespace {

// Converts to double before dividing, so fractions survive: 1500000 ns gives 1.5 ms.
double milliseconds(std::uint64_t nanoseconds) {
    return double(nanoseconds) / 1'000'000.0;
}

// The pattern must hold four floating-point conversions in the order p50, p95, p99, max. The
// values arrive in nanoseconds and are printed in milliseconds.
std::string four_durations(const char* pattern, std::uint64_t p50, std::uint64_t p95, std::uint64_t p99,
                           std::uint64_t max) {
    char buf[256];
    std::snprintf(buf, sizeof buf, pattern, milliseconds(p50), milliseconds(p95), milliseconds(p99), milliseconds(max));
    return buf;
}

// Keeps "not reported" apart from a real zero: none gives "?", zero gives "0".
std::string optional_count(const std::optional<std::uint64_t>& count) {
    return count ? std::to_string(*count) : "?";
}

/// The reasons of an admission answer, by value.
constexpr std::string_view kAdmissionReasons[] = {
    "measured profile",
    "realtime preferred",
    "profile missing",
    "profile corrupt",
    "profile stale or incompatible",
    "device/callback configuration not measured",
    "plug-in workload not measured",
    "measured slack or zero-miss evidence insufficient",
};

// The enumerator's number is the index into the table, so the strings must stay in the order of
// AdmissionBasis and a new enumerator needs its string at the same position. A value past the end
// gives an empty text instead of reading outside the array.
std::string_view admission_reason(quova_app_racks::AdmissionBasis basis) {
    const auto index = static_cast<std::size_t>(basis);
    return index < std::size(kAdmissionReasons) ? kAdmissionReasons[index] : std::string_view();
}

}  // namespace

std::string audio_telemetry_tooltip(const AudioTelemetrySnapshot& telemetry, const VoiceTelemetry& voices) {
    // Decides whether the callback durations and the load are listed. Without a valid timebase the
    // first line says so and those two lines are left out, while the counters stay.
    const bool timed = telemetry.timebase_valid;
    std::string text = std::string(telemetry.release_build ? "release" : "debug") + " · " +
                       rate_text(telemetry.sample_rate) + " · " + std::to_string(telemetry.channels) + " ch · " +
                       (timed ? "timed" : "callback timing unavailable") + "\nCallbacks " +
                       std::to_string(telemetry.callbacks) + " · " +
                       (telemetry.callback_frames_known ? std::to_string(telemetry.callback_frames) : "—") + " frames";
    if (timed) {
        text += four_durations("\nCallback ms p50 %.3f · p95 %.3f · p99 %.3f · max %.3f", telemetry.p50_ns,
                               telemetry.p95_ns, telemetry.p99_ns, telemetry.max_ns);
        char buf[128];
        // Loads are fractions, scaled here to percent: 0.425 prints as 42.5%. The doubled percent
        // sign in the pattern prints a single one.
        std::snprintf(buf, sizeof buf, "\nLoad avg %.1f%% · p99 %.1f%% · max %.1f%%", telemetry.average_load * 100,
                      telemetry.p99_load * 100, telemetry.max_load * 100);
        text += buf;
    }
    // Taken from the wait figures and printed even when the callback timebase is invalid.
    text += four_durations("\nCollect ms p50 %.3f · p95 %.3f · p99 %.3f · max %.3f", telemetry.wait_p50_ns,
                           telemetry.wait_p95_ns, telemetry.wait_p99_ns, telemetry.wait_max_ns);
    // "n/a" means the xrun count is unknown, which a plain 0 would hide.
    text += "\nDevice xruns " +
            (telemetry.device_xruns_known ? std::to_string(telemetry.device_xruns) : std::string("n/a")) +
            " · host deadlines " + std::to_string(telemetry.host_deadline_failures) + " · stream errors " +
            std::to_string(telemetry.stream_errors);
    const auto& activity = telemetry.activity;
    // The words on screen differ from the field names: "Racks" prints awaited_laps, "voices"
    // prints pending_sources and "capped tails" prints tail_sources. Follow the fields when
    // tracing a number back.
    text += "\nRacks " + std::to_string(activity.awaited_laps) + " · voices " +
            std::to_string(activity.pending_sources) + " · workers " + std::to_string(activity.pending_workers) +
            " · capped tails " + std::to_string(activity.tail_sources);
    text += "\nVoice phases opening " + std::to_string(voices.opening) + " · installed " +
            std::to_string(voices.installed) + " · retiring " + std::to_string(voices.retiring) + " · over budget " +
            std::to_string(voices.over_budget);
    for (const auto& report : voices.reports) {
        // Parts are stored from 0 and shown from 1, so part 0 reads "part 1". The fault and
        // checked bytes go through std::to_string, which prints them as numbers; appending them
        // directly would add raw characters.
        text += "\nWorker " + std::to_string(report.worker) + " · part " + std::to_string(report.part + 1) +
                " · miss " + optional_count(report.missed_reads) + " · late " + optional_count(report.late_reads) +
                " · fault " + std::to_string(report.fault) + " · checked " + std::to_string(report.checked);
    }
    // Tells the reader that the list above is partial; with nothing omitted the line is absent.
    if (voices.omitted_reports != 0) {
        text += "\n" + std::to_string(voices.omitted_reports) + " older worker reports omitted";
    }
    return text;
}

// Adds to the text in place, and each added line begins with a newline, so it is meant to follow
// text that is already there. A null output or capacity skips its own block.
void append_output_policy_tooltip(std::string& text, const NegotiatedOutputConfig* output,
                                  const AdmissionResolution* live_capacity,
                                  std::optional<std::uint64_t> alignment_latency_frames) {
    if (output) {
        // Null when the buffer variant holds something other than a fixed size; the tooltip then
        // says "automatic".
        const auto* fixed = std::get_if<quova_audio::backend::FixedBuffer>(&output->buffer);
        text += "\nOutput " + output->device_name + " · " + std::to_string(output->channels) +
                " ch · requested buffer " + (fixed ? std::to_string(fixed->frames) + " frames" : "automatic") +
                "\nDevice " + output->device_id;
        // Sits inside the output block because turning frames into milliseconds needs the output's
        // sample rate: 480 frames at 48000 Hz give 10.00 ms.
        if (alignment_latency_frames) {
            // A rate of zero gives 0 ms; the floating-point division would otherwise print "inf"
            // or "nan".
            const double ms = output->sample_rate == 0
                                  ? 0.0
                                  : double(*alignment_latency_frames) * 1000.0 / double(output->sample_rate);
            text += "\nEngine alignment latency " + std::to_string(*alignment_latency_frames) + " frames · " +
                    format("%.2f ms", ms);
        }
    }
    if (live_capacity) {
        const auto reason = admission_reason(live_capacity->basis);
        text += "\nLive VST3 capacity " + std::to_string(live_capacity->admitted_count) + " · " + std::string(reason);
        // One basis gets an extra line of explanation; for the others the reason on the line above
        // is all there is.
        if (live_capacity->basis == quova_app_racks::AdmissionBasis::RealtimePlayback) {
            text += "\nVST3 assignments open in realtime; Freeze remains manual.";
        }
    }
}

// Takes seconds per frame and inverts them: 0.02 gives "50 FPS". Zero, negative and non-finite
// times give a dash, which also keeps the division and the rounding well defined. The result is
// held to 1 to 999, so 0.0005 reads 999 and a four-second frame reads 1.
std::string fps_text(float smoothed) {
    if (!std::isfinite(smoothed) || smoothed <= 0) {
        return "— FPS";
    }
    double fps = std::clamp(1.0 / double(smoothed), 1.0, 999.0);
    return std::to_string(std::lround(fps)) + " FPS";
}

float smooth_frame_time(std::optional<float> stored, float dt) {
    // The first measurement is taken as it is, even when unusable; fps_text shows a dash for such
    // a value and the next good frame replaces it.
    if (!stored) {
        return dt;
    }
    // An unusable measurement leaves the average alone. Mixing in a NaN or an infinity would spoil
    // the stored value.
    if (!std::isfinite(dt) || dt <= 0) {
        return *stored;
    }
    if (std::isfinite(*stored) && *stored > 0) {
        return *stored + (dt - *stored) * 0.08f;
    }
    // Reached when the stored value is itself unusable: the average starts again from this frame.
    return dt;
}

// Use is rounded up and the budget down, in units of 1048576 bytes, so a single byte in use shows
// as 1 MB and a budget of 1.5 units shows as 1 MB.
std::string strip_memory_text(std::uint64_t bytes, std::uint64_t budget) {
    constexpr std::uint64_t kMb = 1 << 20;
    return std::to_string((bytes + kMb - 1) / kMb) + " / " + std::to_string(budget / kMb) + " MB";
}

namespace {

/// What the application is busy with, if anything.
std::optional<std::string_view> activity_text(const StatusBarModel& model) {
    // The order is the priority when several flags are set: export hides opening, and opening
    // hides engraving and audio rendering. The last two can show together. The returned views
    // point at string literals, so they stay valid after the model is gone; they are English and
    // are translated when drawn.
    if (model.exporting) {
        return "Exporting…";
    }
    if (model.opening) {
        return "Opening…";
    }
    if (model.engraving) {
        return model.rendering_audio ? "Engraving · Rendering audio…" : "Engraving…";
    }
    if (model.rendering_audio) {
        return "Rendering audio…";
    }
    return std::nullopt;
}

/// The activity beside a dot that pulses, drawing again while it shows; "Idle" with a still dot without one.
void activity_indicator(gui::Ui& left, bool spanish, std::optional<std::string_view> activity) {
    const auto& pal = theme::active_palette();
    // Idle returns early and asks for no repaint, so the indicator causes no redraws while nothing
    // is running.
    if (!activity) {
        quova_ui::widgets::status::status_dot(left, quova_app_support::ui_theme::active(), dot_font(),
                                              i18n::tr_in(spanish, "Idle"), theme::color(pal.text_muted), false,
                                              std::nullopt);
        return;
    }
    auto galley = left.fonts().layout_no_wrap(std::string(i18n::tr_in(spanish, *activity)), dot_font(),
                                              theme::color(pal.text_secondary));
    // The 14 units on the left hold the dot, whose centre lies 4 in; the text starts right after
    // them. The height is at least 8 so the dot keeps some room beside a low text.
    gui::Vec2 size{galley->size().x + 14, std::max(galley->size().y, 8.0f)};
    gui::Rect r;
    left.allocate_exact_size(size, gui::Sense::hover(), &r);
    double tsec = left.input().time;
    // Runs from 0 to 1 and back every 1.6 seconds, following the input clock and not a frame
    // count, so the pulse keeps its speed at any frame rate.
    double wave = 0.5 * std::sin(2 * std::numbers::pi * tsec / 1.6) + 0.5;
    // The halo's alpha moves between 30 and 90: at 0.4 s the wave is 1 and gives 90, at 1.2 s it
    // is 0 and gives 30. The cap keeps the value within a byte if the numbers are raised.
    auto alpha = std::uint8_t(std::min(30.0 + 60.0 * wave, 255.0));
    gui::Vec2 c{r.left() + 4, r.center().y};
    // The halo is drawn first so that the solid, smaller dot lies on top of it.
    left.painter().circle_filled(c, 5, quova_app_support::chrome::word_alpha(pal.accent, alpha));
    left.painter().circle_filled(c, 3, theme::color(pal.accent));
    left.painter().galley({r.left() + 14, r.center().y - galley->size().y / 2}, galley,
                          theme::color(pal.text_secondary));
    // Keeps the pulse moving without input; a step of 0.12 s gives about 13 drawings per cycle.
    left.ctx().request_repaint_after(0.12);
}

/// The notes after the activity, joined by " · ": the model's note, the strips' memory when diagnostics show, and
/// the assistant's spend.
std::string status_notes(const StatusBarModel& model, bool debug, bool spanish) {
    std::vector<std::string> parts;
    if (model.note) {
        parts.push_back(*model.note);
    }
    if (debug) {
        parts.push_back(
            i18n::tr_fmt_in(spanish, "Strips {}", {strip_memory_text(model.strip_bytes, model.strip_budget_bytes)}));
    }
    // With no tokens the whole part is left out, including any spend.
    if (model.vovidar_tokens != 0) {
        parts.push_back("Vovidar " + vovidar_label(model.vovidar_tokens, model.vovidar_spend));
    }
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The separator goes before every part but the first, so one part stands alone and no
        // parts give an empty string, which bottom_bar takes as "no tooltip".
        joined += (i ? " · " : "") + parts[i];
    }
    return joined;
}

/// The readouts at the right end of the bar, as measured and then drawn.
struct Readouts {
    // A view, not a copy: the text behind it must outlive this struct.
    std::string_view audio_label;
    std::string config;  // the engine's configuration, shown with diagnostics
    // Used for both measuring and drawing, so the two cannot disagree about whether the
    // configuration takes up space.
    bool show_config = false;
    std::string fps;
};

/// The audio dot with its tooltip, then the configuration and the frame rate where they show.
void draw_readouts(gui::Ui& right, const StatusBarModel& model, const Readouts& readouts, bool audio_ready,
                   const std::string& status_label) {
    const auto& pal = theme::active_palette();
    const auto t = quova_app_support::ui_theme::active();
    right.set_layout(gui::Layout::left_to_right(gui::Align::Center));
    // This 12, and the 16 before each caption, are also counted in bottom_bar's right_width.
    // Change them in both places, or the right end no longer fits its space.
    right.add_space(12);
    if (audio_ready) {
        // Declared outside the inner block because status_dot receives a view of it; the string
        // has to live until that call. Without telemetry the dot has no tooltip.
        std::optional<std::string> tooltip;
        if (model.audio_telemetry) {
            const AdmissionResolution* live = model.live_capacity ? &*model.live_capacity : nullptr;
            // Whenever audio telemetry is set, voice_telemetry must be non-null too, as it is
            // dereferenced here without a check. The model's default is an empty record, which
            // meets this.
            tooltip = audio_telemetry_tooltip(*model.audio_telemetry, *model.voice_telemetry);
            append_output_policy_tooltip(*tooltip, model.output_config.get(), live, model.alignment_latency_frames);
        }
        quova_ui::widgets::status::status_dot(right, t, dot_font(), readouts.audio_label, theme::color(pal.green), true,
                                              tooltip ? std::optional<std::string_view>(*tooltip) : std::nullopt);
    } else {
        // While audio is not ready, the caller's status label becomes the tooltip.
        quova_ui::widgets::status::status_dot(right, t, dot_font(), readouts.audio_label, theme::color(pal.orange),
                                              false, std::string_view(status_label));
    }
    if (readouts.show_config) {
        right.add_space(16);
        caption(right, readouts.config, theme::color(pal.text_muted));
    }
    if (model.show_fps) {
        right.add_space(16);
        caption(right, readouts.fps, theme::color(pal.text_muted));
    }
}

}  // namespace

void bottom_bar(gui::Ui& root, const StatusBarModel& model, bool audio_ready, const std::string& status_label) {
    const auto& pal = theme::active_palette();
    // The General settings' "Show engine diagnostics", or the debugging switch.
    bool debug = quova_app_support::ui_settings::SHOW_DIAGNOSTICS.load(std::memory_order_relaxed) ||
                 std::getenv("QUOVA_DEBUG_STATUS") != nullptr;
    gui::Rect bar = root.max_rect();
    // Moves the top edge so that the strip is the lowest 22 units of the root's area.
    bar.min.y = bar.max.y - kBarHeight;
    root.allocate_ui_at_rect(bar, [&](gui::Ui& ui) {
        gui::Painter& p = ui.painter();
        quova_app_support::chrome::draw_vertical_gradient_rounded(p, bar, pal.bar_top, pal.bar_bottom, 6, 0, 0);
        // A stroke of width 1 centred half a unit down covers exactly the first unit of the strip.
        p.hline(bar.left(), bar.right(), bar.top() + 0.5f, gui::Stroke{1, theme::color(pal.divider)});

        // The frame time, smoothed across frames, for the readout.
        gui::Id ema_id = gui::Id::of("status_bar_dt_ema");
        // The id is fixed, so there is one average per gui context. Calling bottom_bar twice in a
        // frame would step it twice.
        auto stored = ui.ctx().data().get_temp<float>(ema_id);
        // Stepped even when the frame rate is hidden, so the readout is already settled when it is
        // switched on.
        float smoothed = smooth_frame_time(stored, ui.input().unstable_dt);
        ui.ctx().data().insert_temp(ema_id, smoothed);

        bool spanish = i18n::active_is_spanish();
        const AdmissionResolution* live = model.live_capacity ? &*model.live_capacity : nullptr;
        Readouts readouts;
        readouts.audio_label = i18n::tr_in(spanish, audio_ready ? "Audio" : "No Audio");
        readouts.config =
            model.sample_rate ? audio_policy_label(*model.sample_rate, model.audio_telemetry.get(), live) : "";
        // Diagnostics alone are not enough: without a sample rate the configuration is empty and
        // its space is not reserved.
        readouts.show_config = debug && model.sample_rate;
        readouts.fps = fps_text(smoothed);
        float spacing = ui.spacing().item_spacing.x;
        // The label's width, plus the leading space of 12 and two item gaps.
        float right_width =
            quova_ui::widgets::status::status_dot_width(ui, dot_font(), readouts.audio_label) + 12 + 2 * spacing;
        auto caption_width = [&](const std::string& s) {
            // The colour is a placeholder, as only the laid-out width is used. The 16 is the space
            // draw_readouts puts before a caption.
            return ui.fonts().layout_no_wrap(s, caption_font(), Color{})->size().x + 16 + 2 * spacing;
        };
        if (readouts.show_config) {
            right_width += caption_width(readouts.config);
        }
        if (model.show_fps) {
            right_width += caption_width(readouts.fps);
        }

        gui::Rect row{{bar.left(), bar.top()}, {bar.right(), bar.bottom()}};
        ui.allocate_ui_at_rect(row, [&](gui::Ui& line) {
            line.set_layout(gui::Layout::left_to_right(gui::Align::Center));
            // In a window too narrow for the readouts the left side shrinks to zero instead of
            // going negative.
            float left_width = std::max(line.available_width() - right_width, 0.0f);
            // Laid out first with a fixed width, which is what pushes the readouts to the right
            // end even when the notes are short.
            line.allocate_ui_with_layout({left_width, kBarHeight}, gui::Layout::left_to_right(gui::Align::Center),
                                         [&](gui::Ui& left) {
                                             left.add_space(12);
                                             activity_indicator(left, spanish, activity_text(model));
                                             const std::string notes = status_notes(model, debug, spanish);
                                             left.add_space(16);
                                             auto r = left.add(gui::Label(notes)
                                                                   .font(caption_font())
                                                                   .color(theme::color(pal.text_secondary))
                                                                   .truncate()
                                                                   .selectable(false));
                                             // The label may be cut at the left side's edge, so
                                             // the full text is offered on hover; empty notes get
                                             // no tooltip.
                                             if (!notes.empty()) {
                                                 r.on_hover_text(notes);
                                             }
                                         });
            line.scope([&](gui::Ui& right) { draw_readouts(right, model, readouts, audio_ready, status_label); });
        });
    });
}

}  // namespace quova_app_views::status_bar
