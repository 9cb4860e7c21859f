// The skinned push button in a flat or bevelled look and four tones, and the segmented control.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/ui.h"
#include "quova/ui/theme.h"

namespace quova_ui::widgets::button {

// What a key is for, which picks its colours. Both painters switch over these values without a
// default, so a new tone needs a case in each.
enum class ButtonTone : std::uint8_t { Primary = 0, Normal = 1, Danger = 2, Quiet = 3 };

// The defaults give a flat, normal key. `shadow` has an effect in the beveled look alone, and not
// for the quiet tone.
struct ButtonStyle {
    bool flat = true;
    bool shadow = false;
    ButtonTone tone = ButtonTone::Normal;
};

// Lays out the label itself and widens the key to fit it; `min_width` is a lower bound, `height`
// is exact.
gui::Response button_ex(gui::Ui& ui, const theme::Theme& t, const ButtonStyle& style, std::string_view label,
                        const gui::FontId& font, bool selected, float min_width, float height);
// For callers that already hold a laid-out text and have chosen the final size.
gui::Response paint_button(gui::Ui& ui, const theme::Theme& t, const ButtonStyle& style, std::string_view label,
                           const std::shared_ptr<const gui::TextLayout>& galley, bool selected, gui::Vec2 size);

}  // namespace quova_ui::widgets::button

namespace quova_ui::widgets::segmented {

// Does not own its label: the characters must stay alive for the whole call it is passed to.
struct Segment {
    std::string_view label;
    // Empty and zero both show no number, but zero still reserves room for one in the measured
    // width.
    std::optional<unsigned> badge;
};

std::string segment_text(std::string_view label, std::optional<unsigned> badge);
float segmented_width(gui::Ui& ui, const gui::FontId& font, std::span<const Segment> segments);
// The tooltip is shown only while the strip is disabled.
std::optional<std::size_t> segmented(gui::Ui& ui, const theme::Theme& t, const bool& flat, const gui::FontId& font,
                                     std::string_view id_salt, std::span<const Segment> segments,
                                     std::optional<std::size_t> selected, bool enabled,
                                     std::optional<std::string_view> disabled_tooltip);
// `widths` holds one entry per segment, in the same order.
std::optional<std::size_t> segmented_with_widths(gui::Ui& ui, const theme::Theme& t, const bool& flat,
                                                 const gui::FontId& font, std::string_view id_salt,
                                                 std::span<const Segment> segments, std::optional<std::size_t> selected,
                                                 bool enabled, std::optional<std::string_view> disabled_tooltip,
                                                 std::span<const float> widths);

}  // namespace quova_ui::widgets::segmented
