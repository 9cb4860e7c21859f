/*
 * Pure arithmetic and case choices for the master strip: nothing here paints, reads the shell or
 * keeps state, so a result depends on the arguments alone. The fader functions work in fractions
 * of the rail and hand back linear gains, while the bands and meter halves are rectangles cut from
 * a span or rectangle the caller has already placed.
 */
#include "quova/app/views/mixer/master_strip_rules.h"

#include <algorithm>
#include <cmath>

#include "quova/app/views/mixer/level_laws.h"
#include "quova/ui/widgets/meter.h"

namespace quova_app_views_mixer {
namespace {

namespace meter = quova_ui::widgets::meter;

// A double-click brings the master back to the level new documents start at, a gain of 0.32.
constexpr float kMasterResetDb = -9.897001f;
constexpr float kMasterBandInset = 8;
constexpr float kMeterGap = 1;
constexpr float kVolumeChange = 1.1920929e-7f;

}  // namespace

// The span is taken from a left edge of 0, so the view's edges must count from the content's left
// too. Both comparisons are inclusive.
bool master_strip_visible(float view_left, float view_right, std::size_t strip_count) {
    const StripSpan master = master_span(0, strip_count);
    return master.x0 <= view_right + kStripWidth && view_left - kStripWidth <= master.x1;
}

gui::Rect master_room_band(const StripSpan& span, float top) {
    return gui::Rect::ltrb(span.x0 + kMasterBandInset, top + 97, span.x1 - kMasterBandInset, top + 113);
}

gui::Rect master_freeze_all_band(const StripSpan& span, float top) {
    return gui::Rect::ltrb(span.x0 + kMasterBandInset, top + 121, span.x1 - kMasterBandInset, top + 137);
}

float master_fader_top_fraction() {
    return unity_fraction();
}

float master_fader_reset_fraction() {
    return meter::axis_fraction(kMasterResetDb);
}

MasterGainChange master_gain_change(float fraction, float stored_volume) {
    // Fractions above unity are cut to a gain of 1. A NaN survives std::min in this argument
    // order, which is why the store flag also asks for a finite gain.
    const float gain = std::min(fraction_gain(fraction), 1.0f);
    return {gain, std::isfinite(gain) && std::abs(gain - stored_volume) > kVolumeChange};
}

std::pair<gui::Rect, gui::Rect> master_meter_halves(const gui::Rect& meter) {
    // A meter 9 wide gives halves of (9 - 1) / 2 = 4 with 1 between them. Below a width of 3 each
    // half stays 1 wide and the gap gives way instead.
    const float half = std::max((meter.width() - kMeterGap) / 2, 1.0f);
    return {gui::Rect::ltrb(meter.left(), meter.top(), meter.left() + half, meter.bottom()),
            gui::Rect::ltrb(meter.right() - half, meter.top(), meter.right(), meter.bottom())};
}

FreezeAllButton freeze_all_button(bool batch_running, bool export_running, bool any_freezable) {
    // Tested before the export, so a batch can still be cancelled while an export runs.
    if (batch_running) {
        return {FreezeAllOutcome::Cancel, false, "Cancel the freeze in progress."};
    }
    if (export_running) {
        return {FreezeAllOutcome::Blocked, true, "Wait for the export to finish, then freeze."};
    }
    if (!any_freezable) {
        return {FreezeAllOutcome::Blocked, true, "There is nothing to freeze right now."};
    }
    return {FreezeAllOutcome::FreezeAll, false, "Freeze every eligible part"};
}

float freeze_all_progress(std::size_t parts_done, std::size_t parts_total, std::uint32_t blocks_done,
                          std::uint32_t blocks_total) {
    if (parts_total == 0) {
        return 0;
    }
    // With 2 of 4 parts done and 30 of 60 blocks rendered this gives (2 + 0.5) / 4 = 0.625. A part
    // whose block total is still 0 adds nothing, and the clamp holds the sum at 1 when blocks are
    // still reported after the last part.
    const double current = blocks_total == 0 ? 0.0 : double(blocks_done) / double(blocks_total);
    return float(std::clamp((double(parts_done) + current) / double(parts_total), 0.0, 1.0));
}

std::uint8_t freeze_pulse_alpha(double seconds) {
    // The sine is moved to 0..1 and then to 120..235, so the outline never fades out; one pulse
    // takes 2π / 3.6, about 1.75 seconds.
    const double alpha = (std::sin(3.6 * seconds) * 0.5 + 0.5) * 115 + 120;
    return std::uint8_t(std::min(alpha, 255.0));
}

}  // namespace quova_app_views_mixer
