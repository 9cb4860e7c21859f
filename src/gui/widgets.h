// The toolkit's own small widgets. Each is a short-lived value: build it, set its options, add it to a region.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "gui/text/layout.h"
#include "gui/ui.h"

namespace gui {

/// How a label's text behaves when it is wider than the space left.
enum class TextWrapMode : std::uint8_t { Extend, Wrap, Truncate };

/// Text, wrapped, truncated or extended; optionally selectable and clickable.
class Label {
  public:
    explicit Label(std::string_view text) : text_(text) {}
    explicit Label(LayoutJob job) : job_(std::move(job)) {}
    Label& truncate() {
        wrap_mode_ = TextWrapMode::Truncate;
        return *this;
    }
    Label& extend() {
        wrap_mode_ = TextWrapMode::Extend;
        return *this;
    }
    Label& wrap() {
        wrap_mode_ = TextWrapMode::Wrap;
        return *this;
    }
    Label& sense(Sense s) {
        sense_ = s;
        return *this;
    }
    Label& selectable(bool s) {
        selectable_ = s;
        return *this;
    }
    Label& color(Color c) {
        color_ = c;
        return *this;
    }
    Label& font(FontId f) {
        font_ = std::move(f);
        return *this;
    }
    Label& text_style(TextStyle s) {
        text_style_ = s;
        return *this;
    }
    Label& strong() {
        strong_ = true;
        return *this;
    }
    Label& weak() {
        weak_ = true;
        return *this;
    }
    Label& halign(Align a) {
        halign_ = a;
        return *this;
    }
    Label& extra_letter_spacing(float s) {
        letter_spacing_ = s;
        return *this;
    }
    Response ui(Ui& ui);
    /// Lays out without painting: the text and where it would go.
    std::pair<Vec2, std::shared_ptr<const TextLayout>> layout_in_ui(Ui& ui) const;

  private:
    std::string text_;
    std::optional<LayoutJob> job_;
    std::optional<TextWrapMode> wrap_mode_;
    std::optional<Sense> sense_;
    std::optional<bool> selectable_;
    std::optional<Color> color_;
    std::optional<FontId> font_;
    std::optional<TextStyle> text_style_;
    bool strong_ = false;
    bool weak_ = false;
    Align halign_ = Align::Min;
    float letter_spacing_ = 0;
};

class Button {
  public:
    explicit Button(std::string_view text) : text_(text) {}
    Button& fill(Color c) {
        fill_ = c;
        return *this;
    }
    Button& stroke(Stroke s) {
        stroke_ = s;
        return *this;
    }
    Button& frame(bool f) {
        frame_ = f;
        return *this;
    }
    Button& small() {
        small_ = true;
        return *this;
    }
    Button& selected(bool s) {
        selected_ = s;
        return *this;
    }
    Button& min_size(Vec2 s) {
        min_size_ = s;
        return *this;
    }
    Button& corner_radius(CornerRadius r) {
        corner_radius_ = r;
        return *this;
    }
    Button& sense(Sense s) {
        sense_ = s;
        return *this;
    }
    Response ui(Ui& ui);

  private:
    std::string text_;
    std::string shortcut_;
    std::optional<Color> fill_;
    std::optional<Stroke> stroke_;
    std::optional<CornerRadius> corner_radius_;
    bool frame_ = true;
    bool small_ = false;
    bool selected_ = false;
    Vec2 min_size_;
    Sense sense_ = Sense::click();
};

class Checkbox {
  public:
    Checkbox(bool& checked, std::string_view text) : checked_(&checked), text_(text) {}
    Response ui(Ui& ui);

  private:
    bool* checked_;
    std::string text_;
};

class RadioButton {
  public:
    RadioButton(bool selected, std::string_view text) : selected_(selected), text_(text) {}
    Response ui(Ui& ui);

  private:
    bool selected_;
    std::string text_;
};

class SelectableLabel {
  public:
    SelectableLabel(bool selected, std::string_view text) : selected_(selected), text_(text) {}
    Response ui(Ui& ui);

  private:
    bool selected_;
    std::string text_;
};

class Separator {
  public:
    Separator& spacing(float s) {
        spacing_ = s;
        return *this;
    }
    Separator& vertical() {
        vertical_ = true;
        return *this;
    }
    Separator& horizontal() {
        horizontal_ = true;
        return *this;
    }
    Response ui(Ui& ui);

  private:
    float spacing_ = 6;
    bool vertical_ = false;
    bool horizontal_ = false;
};

/// A rotating arc that shows work in progress; asks for repaints while visible.
class Spinner {
  public:
    Spinner& size(float s) {
        size_ = s;
        return *this;
    }
    Spinner& color(Color c) {
        color_ = c;
        return *this;
    }
    Response ui(Ui& ui);

  private:
    std::optional<float> size_;
    std::optional<Color> color_;
};

class Hyperlink {
  public:
    Hyperlink(std::string_view text, std::string_view url) : text_(text), url_(url) {}
    Response ui(Ui& ui);

  private:
    std::string text_;
    std::string url_;
};

class Image {
  public:
    Image(TextureId texture, Vec2 size) : texture_(texture), size_(size) {}
    Image& uv(Rect r) {
        uv_ = r;
        return *this;
    }
    Image& tint(Color c) {
        tint_ = c;
        return *this;
    }
    Image& sense(Sense s) {
        sense_ = s;
        return *this;
    }
    Response ui(Ui& ui);

  private:
    TextureId texture_;
    Vec2 size_;
    Rect uv_{{0, 0}, {1, 1}};
    Color tint_ = Color::white();
    Sense sense_ = Sense::hover();
};

/// A number changed by dragging horizontally or by typing after a click (Enter or leaving the field ends
/// the typing; Escape cancels it).
class DragValue {
  public:
    explicit DragValue(double& value) : value_(&value) {}
    DragValue& range(double min, double max) {
        min_ = min;
        max_ = max;
        return *this;
    }
    /// Change per point of horizontal drag.
    DragValue& speed(double s) {
        speed_ = s;
        return *this;
    }
    DragValue& fixed_decimals(int d) {
        min_decimals_ = max_decimals_ = d;
        return *this;
    }
    DragValue& prefix(std::string_view p) {
        prefix_ = p;
        return *this;
    }
    DragValue& suffix(std::string_view s) {
        suffix_ = s;
        return *this;
    }
    /// Drawn without background or frame (for fields painted by their caller).
    DragValue& frameless(bool f = true) {
        frameless_ = f;
        return *this;
    }
    DragValue& font(FontId f) {
        font_ = std::move(f);
        return *this;
    }
    DragValue& text_color(Color c) {
        text_color_ = c;
        return *this;
    }
    DragValue& id_salt(Id id) {
        id_ = id;
        return *this;
    }
    Response ui(Ui& ui);

    /// The value as shown: `decimals` decimals (between the minimum and maximum), prefix and suffix.
    [[nodiscard]] std::string format_value(double v) const;

  private:
    double* value_;
    double min_ = -std::numeric_limits<double>::infinity();
    double max_ = std::numeric_limits<double>::infinity();
    double speed_ = 1;
    int min_decimals_ = 0;
    int max_decimals_ = 6;
    std::string prefix_;
    std::string suffix_;
    bool frameless_ = false;
    std::optional<FontId> font_;
    std::optional<Color> text_color_;
    std::optional<Id> id_;
};

/// The toolkit's plain slider over a range (the widget kits draw their own hardware-look slider).
class Slider {
  public:
    Slider(double& value, double min, double max) : value_(&value), min_(min), max_(max) {}
    Slider& step(double s) {
        step_ = s;
        return *this;
    }
    Slider& text(std::string_view t) {
        text_ = t;
        return *this;
    }
    Response ui(Ui& ui);

  private:
    double* value_;
    double min_, max_;
    double step_ = 0;
    std::string text_;
};

/// Formats a number with exactly `decimals` decimals ("12.50").
std::string format_fixed(double v, int decimals);

}  // namespace gui
