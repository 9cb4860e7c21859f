/*
 * Shows popups and tooltips at a place worked out anew in each frame. Which popup is open is held
 * in the context's memory, and the frame of its opening under its id. show handles one frame from
 * start to end: it applies a pending toggle or opening, places the popup by its last known size,
 * runs the body, and only then decides whether a click or Escape closes it. It has to be called in
 * each frame in which the popup is to appear. Tooltips keep no open state and appear only in
 * frames that ask for them.
 */
#include "gui/popup.h"

#include "gui/area.h"
#include "gui/frame_state.h"
#include "gui/menu.h"

namespace gui {

namespace {
/// The frame number at which a popup was opened, so that the opening click does not also close it.
struct PopupOpenedAt {
    std::uint64_t frame = 0;
};

// On y, Max means below the anchor and Min above it. For an anchor from 100 to 120, a height of 50
// and a gap of 4, Max gives 124 and Min gives 46. Centring ignores the gap.
Vec2 place(Align2 a, const Rect& anchor, Vec2 size, float gap) {
    float x = a.x == Align::Min   ? anchor.left()
              : a.x == Align::Max ? anchor.right() - size.x
                                  : anchor.center().x - size.x / 2;
    float y = a.y == Align::Max   ? anchor.bottom() + gap
              : a.y == Align::Min ? anchor.top() - gap - size.y
                                  : anchor.center().y - size.y / 2;
    return {x, y};
}
Align flip(Align a) {
    // Center mirrors to itself, so for a centred popup some of the candidates in show are the
    // same.
    return a == Align::Min ? Align::Max : a == Align::Max ? Align::Min : Align::Center;
}
}  // namespace

Popup::Popup(Id id, const Response& anchor, PopupKind kind) : id_(id), anchor_(anchor), kind_(kind) {}

bool Popup::is_open(const Context& ctx, Id id) {
    return ctx.memory().is_popup_open(id);
}
void Popup::open_id(Context& ctx, Id id) {
    ctx.memory().open_popup_id(id);
    // Without this stamp, show cannot tell the opening click from a later one.
    ctx.data().insert_temp(id, PopupOpenedAt{ctx.frame_nr()});
}
void Popup::toggle_id(Context& ctx, Id id) {
    if (ctx.memory().is_popup_open(id)) {
        // close_popup takes no id, so it is called only once this popup is known to be the open
        // one.
        ctx.memory().close_popup();
    } else {
        open_id(ctx, id);
    }
}

std::optional<InnerResponse<void>> Popup::show(const std::function<void(Ui&)>& body) {
    Context& ctx = *anchor_.ctx;
    if (toggle_on_click_ && anchor_.clicked()) {
        toggle_id(ctx, id_);
    }
    if (open_now_ && !ctx.memory().is_popup_open(id_)) {
        open_id(ctx, id_);
    }
    if (!ctx.memory().is_popup_open(id_)) {
        return std::nullopt;
    }
    ctx.memory().keep_popup_open(id_);
    bool just_opened = ctx.data().get_temp<PopupOpenedAt>(id_).value_or(PopupOpenedAt{}).frame == ctx.frame_nr();

    float width = width_.value_or(anchor_.rect.width());
    auto last = Area::last_rect(ctx, id_);
    // Before the first showing the height is unknown and taken as 0, so a popup near the bottom
    // edge may change sides in the next frame.
    Vec2 size = last ? last->size() : Vec2{width, 0};
    Rect screen = ctx.screen_rect();
    // The preferred side, else the first mirrored variant that fits, else the preferred one.
    const Align2 candidates[] = {
        align_, {align_.x, flip(align_.y)}, {flip(align_.x), align_.y}, {flip(align_.x), flip(align_.y)}};
    Vec2 pos = place(align_, anchor_.rect, size, gap_);
    for (const Align2& a : candidates) {
        Vec2 p = place(a, anchor_.rect, size, gap_);
        // On a screen 600 high, with an anchor from 560 to 580, no gap and a height of 100, below
        // would end at 680; the mirrored place, 460 to 560, fits.
        if (screen.contains_rect(Rect::from_min_size(p, size))) {
            pos = p;
            break;
        }
    }
    const Style& style = *ctx.style();
    Frame frame = frame_.value_or(kind_ == PopupKind::Menu ? Frame::menu(style) : Frame::popup(style));
    PopupKind kind = kind_;
    Layout layout = layout_;
    Id id = id_;
    bool submenu_open = false;
    Area area(id_);
    area.order(Order::Foreground).fixed_pos(pos).constrain(true);
    if (width_) {
        area.default_width(width);
    }
    InnerResponse<void> shown = area.show(ctx, [&](Ui& ui) {
        ui.set_layout(layout);
        frame.show(ui, [&](Ui& inner) {
            inner.set_layout(layout);
            if (kind == PopupKind::Menu) {
                apply_menu_style(inner);
                inner.set_menu_id(id);
            }
            // The width includes the frame: 200 with margins of 12 in total leaves 188 for the
            // contents. The lower bound of 0 covers margins wider than the popup.
            inner.set_min_width(std::max(0.0f, width - frame.inner_margin.sum().x));
            body(inner);
            // Read after the body, because its rows are what set the open sub-menu.
            if (auto st = ctx.data().get_temp<MenuState>(id); st && st->open_submenu) {
                submenu_open = true;
            }
        });
    });
    if (kind_ == PopupKind::Menu) {
        ctx.data().get_temp_mut_or_default<MenuState>(id_).rect = shown.response.rect;
    }
    // The body may have closed this popup or opened another; without the second test, close_popup
    // could hit the wrong one.
    if (!just_opened && ctx.memory().is_popup_open(id_)) {
        bool click = ctx.input().any_click();
        auto pos_now = ctx.input().interact_pos();
        bool inside = pos_now && shown.response.rect.contains(*pos_now);
        bool close = false;
        switch (close_) {
            case PopupCloseBehavior::CloseOnClick:
                // While a sub-menu is open, submenu_behavior decides what a click closes.
                close = click && !submenu_open;
                break;
            case PopupCloseBehavior::CloseOnClickOutside:
                close = click && !inside && !submenu_open;
                break;
            case PopupCloseBehavior::IgnoreClicks:
                break;
        }
        // Escape closes the popup whatever its close behaviour, even with IgnoreClicks.
        if (ctx.input().key_pressed(Key::Escape)) {
            close = true;
        }
        if (close) {
            ctx.memory().close_popup();
        }
    }
    return shown;
}

void show_tooltip_for(Context& ctx, Id id, Rect anchor, const std::function<void(Ui&)>& body) {
    // With no pointer over the window the anchor's lower left corner is used; the offset keeps the
    // tooltip clear of the pointer.
    Vec2 pos = ctx.input().hover_pos().value_or(anchor.left_bottom()) + Vec2{12, 16};
    Frame frame = Frame::popup(*ctx.style());
    Area(id).order(Order::Tooltip).fixed_pos(pos).interactable(false).constrain(true).show(ctx, [&](Ui& ui) {
        frame.show(ui, [&](Ui& inner) { body(inner); });
    });
}

}  // namespace gui
