// The form controls of the skinned kit in the active palette: labels, keys, combo fields over value lists,
// numeric fields and sliders, the LED check and the slider's precision rule.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "faderly/form.h"
#include "faderly/menu.h"
#include "gui/ui.h"
#include "quova/ui/daw.h"
#include "quova/ui/theme.h"

namespace quova_ui::widgets::field {

using faderly::form::KeyTone;

void field_label(gui::Ui& ui, const theme::Theme& t, int ignored, std::string_view text, float width);
gui::Response combo_option(gui::Ui& ui, const theme::Theme& t, bool selected, std::string_view text);
gui::Response action_key(gui::Ui& ui, const theme::Theme& t, std::string_view text, KeyTone tone);
gui::Response action_key_sized(gui::Ui& ui, const theme::Theme& t, std::string_view text, KeyTone tone,
                               float min_width);
gui::Response field_button(gui::Ui& ui, const theme::Theme& t, int ignored, std::string_view text, float min_width);
gui::Response action_key_ex(gui::Ui& ui, const theme::Theme& t, std::string_view text, KeyTone tone, float min_width);
gui::Response etched_rule(gui::Ui& ui, const theme::Theme& t);
gui::Response led_check(gui::Ui& ui, const theme::Theme& t, bool& value, std::string_view label);

struct Precision {
    unsigned decimals = 0;
    double step = 1;
};
/// Two decimals below a span of 10, one below 100, none from 100.
Precision float_precision(double span);

/// A combo field over a fixed list of (value, label) options; answers whether the value changed.
template <class T>
bool combo_value(gui::Ui& ui, const theme::Theme& t, std::string_view id, T& current,
                 std::span<const std::pair<T, std::string_view>> options, float width) {
    std::string_view label;
    for (const auto& [v, l] : options) {
        if (v == current) {
            label = l;
            break;
        }
    }
    faderly::form::ComboField field(id, label);
    field.width = width;
    field.theme = daw::daw_theme(t);
    bool changed = false;
    field.show(ui, [&](gui::Ui& inner) {
        for (const auto& [v, l] : options) {
            gui::Response r = faderly::menu::option(inner, field.theme, v == current, l);
            if (r.clicked() && !(v == current)) {
                current = v;
                changed = true;
            }
        }
    });
    return changed;
}

namespace detail {
bool slider_row(gui::Ui& ui, const theme::Theme& t, double& v, double min, double max, std::string_view suffix,
                unsigned decimals, double step, float width, bool* finished);
bool value_field(gui::Ui& ui, const theme::Theme& t, double& v, double min, double max, std::string_view suffix,
                 float width, bool* changed);
/// Rounds halves away from zero, clamps and saturates into an unsigned type.
template <class T>
T to_unsigned(double v, double min, double max) {
    v = std::clamp(std::round(v), min, max);
    if (v >= double(std::numeric_limits<T>::max())) {
        return std::numeric_limits<T>::max();
    }
    if (v <= 0) {
        return 0;
    }
    return T(v);
}
}  // namespace detail

/// A slider row with its value field; answers whether an edit finished in this pass.
template <class T>
bool field_slider(gui::Ui& ui, const theme::Theme& t, T& value, std::pair<T, T> range, std::string_view suffix,
                  float width) {
    double v = double(value), lo = double(range.first), hi = double(range.second);
    bool finished = false;
    bool changed;
    if constexpr (std::is_floating_point_v<T>) {
        Precision p = float_precision(hi - lo);
        changed = detail::slider_row(ui, t, v, lo, hi, suffix, p.decimals, p.step, width, &finished);
        if (changed) {
            value = T(std::clamp(v, lo, hi));
        }
    } else {
        changed = detail::slider_row(ui, t, v, lo, hi, suffix, 0, 1, width, &finished);
        if (changed) {
            value = detail::to_unsigned<T>(v, lo, hi);
        }
    }
    return finished;
}

/// A numeric value field for an unsigned value, dragged one unit per point; answers whether an edit was
/// committed (a drag ended or the field lost focus).
template <class T>
bool field_value(gui::Ui& ui, const theme::Theme& t, T& value, std::pair<T, T> range, std::string_view suffix,
                 float width) {
    double v = double(value), lo = double(range.first), hi = double(range.second);
    bool changed = false;
    bool committed = detail::value_field(ui, t, v, lo, hi, suffix, width, &changed);
    if (changed) {
        value = detail::to_unsigned<T>(v, lo, hi);
    }
    return committed;
}

}  // namespace quova_ui::widgets::field
