// A region of the window: a rectangle with a layout cursor, a painter, a style and an id. Widgets take space
// from a region one after another; child regions nest.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "gui/context.h"
#include "gui/layout.h"
#include "gui/painter.h"
#include "gui/response.h"
#include "gui/style.h"

namespace gui {

class Ui;

/// How to open a child region.
struct UiBuilder {
    std::optional<Id> id_salt;
    /// The child's own id, bypassing the parent's (windows, panes that must keep ids when moved).
    std::optional<Id> global_id;
    std::optional<Rect> max_rect;
    std::optional<Layout> layout;
    bool disabled = false;
    bool invisible = false;
    /// Lays out to measure only: nothing painted, nothing interacts.
    bool sizing_pass = false;
    std::optional<std::shared_ptr<const Style>> style;
    std::optional<LayerId> layer;

    UiBuilder& with_id_salt(Id salt) {
        id_salt = salt;
        return *this;
    }
    template <class T>
    UiBuilder& with_id_salt(const T& salt) {
        id_salt = Id::of(salt);
        return *this;
    }
    UiBuilder& with_max_rect(Rect r) {
        max_rect = r;
        return *this;
    }
    UiBuilder& with_layout(Layout l) {
        layout = l;
        return *this;
    }
    UiBuilder& with_disabled(bool d = true) {
        disabled = d;
        return *this;
    }
    UiBuilder& with_invisible(bool i = true) {
        invisible = i;
        return *this;
    }
};

/// The answer of a nested region: its own result and the response of the space it used.
template <class R>
struct InnerResponse {
    R inner;
    Response response;
};
template <>
struct InnerResponse<void> {
    Response response;
};

class Ui {
  public:
    /// The root region of a layer, covering `max_rect`.
    Ui(Context& ctx, LayerId layer, Id id, Rect max_rect, Layout layout = {});
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;
    Ui(Ui&&) = default;

    [[nodiscard]] Context& ctx() const { return *ctx_; }
    [[nodiscard]] Id id() const { return id_; }
    [[nodiscard]] LayerId layer_id() const { return painter_.layer_id(); }
    /// An id that stays the same across frames as long as this region keeps its id.
    [[nodiscard]] Id make_persistent_id(Id salt) const { return id_.with(salt); }
    template <class T>
    [[nodiscard]] Id make_persistent_id(const T& salt) const {
        return id_.with(salt);
    }
    /// The id the next widget without an explicit id gets; advances by one per widget.
    [[nodiscard]] Id next_auto_id() const { return id_.with(next_auto_id_salt_); }

    // ---- painting and style
    [[nodiscard]] Painter& painter() { return painter_; }
    [[nodiscard]] const Painter& painter() const { return painter_; }
    [[nodiscard]] const Style& style() const { return *style_; }
    /// Changes this region's style (children inherit it).
    Style& style_mut();
    void set_style(std::shared_ptr<const Style> s) { style_ = std::move(s); }
    Spacing& spacing_mut() { return style_mut().spacing; }
    Visuals& visuals_mut() { return style_mut().visuals; }
    [[nodiscard]] const Visuals& visuals() const { return style_->visuals; }
    [[nodiscard]] const Spacing& spacing() const { return style_->spacing; }
    [[nodiscard]] Fonts& fonts() const { return ctx_->fonts(); }
    [[nodiscard]] const InputState& input() const { return ctx_->input(); }

    // ---- state of the region
    [[nodiscard]] bool is_enabled() const { return enabled_; }
    /// Disables this region and its children: widgets are drawn dimmed and do not react.
    void disable();
    void set_enabled(bool enabled) {
        if (!enabled) {
            disable();
        }
    }
    [[nodiscard]] bool is_visible() const { return painter_.is_visible(); }
    void set_invisible();
    [[nodiscard]] bool is_sizing_pass() const { return sizing_pass_; }
    /// Lays out to measure only: nothing is painted and nothing interacts.
    void set_sizing_pass() {
        sizing_pass_ = true;
        set_invisible();
    }
    /// Multiplies the opacity of everything painted from now on.
    void multiply_opacity(float f) { painter_.multiply_opacity(f); }
    [[nodiscard]] float opacity() const { return painter_.opacity(); }

    // ---- geometry
    [[nodiscard]] const Layout& layout() const { return layout_; }
    [[nodiscard]] Rect max_rect() const { return max_rect_; }
    /// The space used so far.
    [[nodiscard]] Rect min_rect() const { return min_rect_; }
    [[nodiscard]] Rect clip_rect() const { return painter_.clip_rect(); }
    void set_clip_rect(Rect r) { painter_.set_clip_rect(r); }
    void shrink_clip_rect(Rect r) { painter_.set_clip_rect(painter_.clip_rect().intersect(r)); }
    [[nodiscard]] bool is_rect_visible(const Rect& r) const { return is_visible() && r.intersects(clip_rect()); }
    /// The free space left along the layout from the cursor.
    [[nodiscard]] Vec2 available_size() const;
    [[nodiscard]] float available_width() const { return available_size().x; }
    [[nodiscard]] float available_height() const { return available_size().y; }
    [[nodiscard]] Rect available_rect_before_wrap() const;
    /// The layout cursor: the rectangle the next widget is placed in.
    [[nodiscard]] Rect cursor() const { return cursor_; }
    void set_width(float w);
    void set_min_width(float w);
    void set_max_width(float w);
    void set_min_height(float h);
    void set_max_height(float h);
    void set_min_size(Vec2 s);
    /// Expands the used space to hold `r` (the region grows to include it).
    void expand_to_include_rect(Rect r);
    /// Asks the scroll area this region lies in to bring `r` into view.
    void scroll_to_rect(Rect r);
    /// Moves the cursor by `amount` along the main axis.
    void add_space(float amount);

    // ---- allocation
    /// Takes space of at least `desired` (more when the layout justifies) and answers the widget's rectangle.
    Rect allocate_space(Vec2 desired);
    /// Exactly `size`, aligned in the space the layout gives; interacts with `sense` under the next auto id.
    Response allocate_exact_size(Vec2 size, Sense sense, Rect* rect_out = nullptr);
    /// Takes a rectangle the caller chose (it is added to the used space).
    Response allocate_rect(Rect r, Sense sense);
    /// Interaction on any rectangle under an id, taking no space.
    Response interact(Rect r, Id id, Sense sense);
    /// Remembers that a widget has been placed at `r` (advances the cursor and the auto id).
    void advance_cursor_after_rect(Rect r);

    // ---- nesting
    /// A child region with its own builder settings, drawn now; answers what the child used.
    template <class F>
    auto scope_builder(const UiBuilder& builder, F&& body) -> InnerResponse<std::invoke_result_t<F, Ui&>>;
    template <class F>
    auto scope(F&& body) {
        return scope_builder(UiBuilder{}, std::forward<F>(body));
    }
    template <class F>
    auto push_id(Id salt, F&& body) {
        return scope_builder(UiBuilder{}.with_id_salt(salt), std::forward<F>(body));
    }
    template <class F>
    auto with_layout(Layout layout, F&& body) {
        return scope_builder(UiBuilder{}.with_layout(layout), std::forward<F>(body));
    }
    /// A left-to-right row as tall as an interactive widget, items centred vertically (right to left when
    /// this region runs right to left).
    template <class F>
    auto horizontal(F&& body) {
        return horizontal_with(false, std::forward<F>(body));
    }
    template <class F>
    auto horizontal_wrapped(F&& body) {
        return horizontal_with(true, std::forward<F>(body));
    }
    template <class F>
    auto vertical(F&& body) {
        return with_layout(Layout::top_down(Align::Min), std::forward<F>(body));
    }
    template <class F>
    auto vertical_centered(F&& body) {
        return with_layout(Layout::top_down(Align::Center), std::forward<F>(body));
    }
    /// A child of exactly `size` at the cursor with the given layout.
    template <class F>
    auto allocate_ui_with_layout(Vec2 size, Layout layout, F&& body);
    /// A child over a rectangle the caller chose.
    template <class F>
    auto allocate_ui_at_rect(Rect rect, F&& body) {
        return scope_builder(UiBuilder{}.with_max_rect(rect), std::forward<F>(body));
    }
    /// A child that lays out to measure first (sizing pass) — the body runs once, invisibly, with the
    /// flag set; callers that need the size before drawing call it themselves.
    Ui new_child(const UiBuilder& builder);

    // ---- common widgets
    Response label(std::string_view text);
    Response colored_label(Color color, std::string_view text);
    Response heading(std::string_view text);
    Response small(std::string_view text);
    Response monospace(std::string_view text);
    Response weak(std::string_view text);
    Response label_job(LayoutJob job);
    Response button(std::string_view text);
    Response checkbox(bool& checked, std::string_view text);
    Response radio(bool selected, std::string_view text);
    Response separator();
    Response spinner(float size = 0);
    Response image(TextureId texture, Vec2 size);
    Response text_edit_singleline(std::string& text);
    /// A menu button: a button that opens a popup menu below it whose rows `body` draws.
    /// Answers the button's response and whether the menu is open after this frame.
    InnerResponse<bool> menu_button(std::string_view text, const std::function<void(Ui&)>& body);
    /// Closes the menu (or popup) this region belongs to.
    void close_menu();
    /// Whether this region lies inside a menu or popup.
    [[nodiscard]] bool is_inside_menu() const { return menu_id_.has_value(); }
    [[nodiscard]] std::optional<Id> menu_id() const { return menu_id_; }
    void set_menu_id(std::optional<Id> id) { menu_id_ = id; }

    /// Adds any widget: a value with `Response ui(Ui&)`.
    template <class W>
    Response add(W&& widget) {
        return std::remove_cvref_t<W>(std::forward<W>(widget)).ui(*this);
    }
    /// Adds a widget in a space of exactly `size`, centred and stretched into it.
    template <class W>
    Response add_sized(Vec2 size, W&& widget);

    // ---- text styles
    [[nodiscard]] Color text_color() const { return style_->visuals.text_color(); }

    // ---- internals used by containers
    void set_cursor_rect(Rect r) { cursor_ = r; }
    void set_max_rect(Rect r) { max_rect_ = r; }
    [[nodiscard]] Rect next_widget_position_rect(Vec2 size) const;
    void set_layout(Layout l);

  private:
    friend struct UiAccess;
    template <class F>
    auto horizontal_with(bool wrap, F&& body);
    Ui make_child(const UiBuilder& b);
    void finish_child(Ui& child);

    Context* ctx_;
    Id id_;
    std::uint64_t next_auto_id_salt_ = 0;
    Painter painter_;
    std::shared_ptr<const Style> style_;
    bool style_owned_ = false;
    Layout layout_;
    Rect max_rect_;
    Rect min_rect_;
    Rect cursor_;
    /// Height (or width, for columns) of the current row of a wrapping layout.
    float row_extent_ = 0;
    bool enabled_ = true;
    bool sizing_pass_ = false;
    std::optional<Id> menu_id_;
};

// ---- templates

template <class F>
auto Ui::scope_builder(const UiBuilder& builder, F&& body) -> InnerResponse<std::invoke_result_t<F, Ui&>> {
    using R = std::invoke_result_t<F, Ui&>;
    Ui child = make_child(builder);
    if constexpr (std::is_void_v<R>) {
        body(child);
        finish_child(child);
        InnerResponse<void> out;
        out.response = interact(child.min_rect(), child.id(), Sense::hover());
        return out;
    } else {
        R r = body(child);
        finish_child(child);
        return InnerResponse<R>{std::move(r), interact(child.min_rect(), child.id(), Sense::hover())};
    }
}

template <class F>
auto Ui::horizontal_with(bool wrap, F&& body) {
    Layout l = layout_.main_dir == Direction::RightToLeft ? Layout::right_to_left(Align::Center)
                                                          : Layout::left_to_right(Align::Center);
    l.main_wrap = wrap;
    float h = style_->spacing.interact_size.y;
    Vec2 size{available_size().x, h};
    return allocate_ui_with_layout(size, l, std::forward<F>(body));
}

template <class F>
auto Ui::allocate_ui_with_layout(Vec2 size, Layout layout, F&& body) {
    UiBuilder b;
    b.max_rect = next_widget_position_rect(size);
    b.layout = layout;
    return scope_builder(b, std::forward<F>(body));
}

template <class W>
Response Ui::add_sized(Vec2 size, W&& widget) {
    Rect r = allocate_space(size);
    UiBuilder b;
    b.max_rect = r;
    b.layout = Layout::centered_and_justified(layout_.main_dir);
    Ui child = make_child(b);
    Response resp = std::remove_cvref_t<W>(std::forward<W>(widget)).ui(child);
    return resp;
}

}  // namespace gui
