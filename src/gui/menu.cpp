/*
 * Shows menus one frame at a time: each call draws its menu if open and then decides whether it
 * stays open. The open row and the rectangle of each menu are kept in a MenuState under that
 * menu's id. The id is set on the inner Ui before the body runs, which is how submenu_behavior,
 * called from a body, finds its parent and can nest. After the body the enclosing menu reads that
 * state back, so that a click meant for a sub-menu does not close it.
 */
#include "gui/menu.h"

#include "gui/area.h"
#include "gui/frame_state.h"

namespace gui {

void apply_menu_style(Ui& ui) {
    Style& s = ui.style_mut();
    s.spacing.button_padding = {2, 0};
    s.visuals.widgets.active.bg_stroke = {};
    s.visuals.widgets.hovered.bg_stroke = {};
    s.visuals.widgets.inactive.weak_bg_fill = Color::transparent();
    s.visuals.widgets.inactive.bg_stroke = {};
    s.wrap_labels = false;
    ui.set_layout(Layout::top_down_justified(Align::Min));
}

bool menu_popup_below(const Response& anchor, const std::function<void(Ui&)>& body) {
    Popup popup(Popup::default_id(anchor.id), anchor, PopupKind::Menu);
    popup.toggle_on_click().width(anchor.ctx->style()->spacing.menu_width / 2);
    auto shown = std::move(popup).show(body);
    // show also returns a value in the frame in which a click or Escape closes the popup, so the
    // open state is asked for again.
    return shown.has_value() && Popup::is_open(*anchor.ctx, Popup::default_id(anchor.id));
}

// Reads only a copy of the state, so asking creates no entry; outside a menu, or before any state
// exists, the answer is false.
bool is_submenu_open(const Ui& parent, Id row_id) {
    if (!parent.menu_id()) {
        return false;
    }
    auto st = parent.ctx().memory().data.get_temp<MenuState>(*parent.menu_id());
    return st && st->open_submenu == row_id;
}

bool submenu_behavior(Ui& parent, const Response& row, const std::function<void(Ui&)>& body) {
    Context& ctx = parent.ctx();
    if (!parent.menu_id()) {
        return false;
    }
    Id menu = *parent.menu_id();
    MenuState& st = ctx.data().get_temp_mut_or_default<MenuState>(menu);
    // A menu has one open_submenu, so hovering a sibling row replaces this one, whose next call
    // then ends at the check below.
    if (row.hovered() || row.clicked()) {
        st.open_submenu = row.id;
    }
    if (st.open_submenu != row.id) {
        return false;
    }
    Id sub = row.id.with("submenu");
    // The size comes from an earlier showing; at the first one it is zero, so neither edge test
    // allows for the real size yet.
    auto last = Area::last_rect(ctx, sub);
    Vec2 size = last ? last->size() : Vec2{};
    Rect screen = ctx.screen_rect();
    Vec2 pos = row.rect.right_top() + Vec2{2, -4};
    // With a screen 800 wide, a row from 500 to 700 and a sub-menu 150 wide, 702 + 150 passes the
    // edge, so it goes to 500 - 2 - 150 = 348.
    if (pos.x + size.x > screen.right()) {
        pos.x = row.rect.left() - 2 - size.x;
    }
    if (pos.y + size.y > screen.bottom()) {
        // A sub-menu taller than the screen starts at the top edge, which keeps its first rows
        // visible.
        pos.y = std::max(screen.top(), screen.bottom() - size.y);
    }
    Frame frame = Frame::menu(*ctx.style());
    bool inner_submenu_open = false;
    InnerResponse<void> shown = Area(sub).order(Order::Foreground).fixed_pos(pos).show(ctx, [&](Ui& ui) {
        frame.show(ui, [&](Ui& inner) {
            apply_menu_style(inner);
            inner.set_menu_id(sub);
            body(inner);
            if (auto s2 = ctx.data().get_temp<MenuState>(sub); s2 && s2->open_submenu) {
                inner_submenu_open = true;
            }
        });
    });
    // Rows inside the sub-menu read this rectangle in the next frame, as that of their parent
    // menu.
    ctx.data().get_temp_mut_or_default<MenuState>(sub).rect = shown.response.rect;
    ctx.memory().keep_popup_open(ctx.memory().open_popup().value_or(Id{}));
    ctx.request_repaint();
    // Looked up again because the body has run in between and may have removed the entry, which
    // would leave st dangling.
    MenuState& st2 = ctx.data().get_temp_mut_or_default<MenuState>(menu);
    auto p = ctx.input().hover_pos();
    bool over_sub = p && shown.response.rect.contains(*p);
    bool over_row = p && row.rect.contains(*p);
    bool over_parent = p && st2.rect.contains(*p);
    bool moving_toward = ctx.input().pointer.delta.x > 0 || ctx.input().pointer.delta.length() == 0;
    bool close = ctx.input().key_pressed(Key::Escape);
    // The click that opens the sub-menu falls on its row and so counts as outside; without the
    // exclusion it would close what it opened.
    if (ctx.input().any_click() && !row.clicked()) {
        if (over_sub && !inner_submenu_open) {
            // Picking a row of the sub-menu closes the whole chain.
            ctx.memory().close_popup();
        }
        // A click over this sub-menu while an inner one is open keeps it, since both terms are
        // false; a click elsewhere closes it.
        close = !inner_submenu_open || !over_sub;
    }
    if (over_parent && !over_row && !over_sub && !moving_toward) {
        close = true;
    }
    if (close) {
        st2.open_submenu.reset();
        // Dropping the state makes the next opening start without an inner sub-menu.
        ctx.data().remove<MenuState>(sub);
        return false;
    }
    return true;
}

bool context_menu(const Response& response, const std::function<void(Ui&)>& body, std::optional<Vec2> open_at) {
    Context& ctx = *response.ctx;
    Id id = response.id.with("context_menu");
    struct ContextMenuAt {
        Vec2 pos;
        std::uint64_t frame = 0;
    };
    if (response.secondary_clicked()) {
        Vec2 pos = ctx.input().interact_pos().value_or(response.rect.center());
        ctx.memory().open_popup_id(id);
        // The position shares the id with the menu's MenuState without a clash, because the map's
        // key includes the type.
        ctx.data().insert_temp(id, ContextMenuAt{pos, ctx.frame_nr()});
    } else if (open_at) {
        ctx.memory().open_popup_id(id);
        ctx.data().insert_temp(id, ContextMenuAt{*open_at, ctx.frame_nr()});
    }
    if (!ctx.memory().is_popup_open(id)) {
        return false;
    }
    ctx.memory().keep_popup_open(id);
    auto at = ctx.data().get_temp<ContextMenuAt>(id).value_or(ContextMenuAt{response.rect.center(), 0});
    Frame frame = Frame::menu(*ctx.style());
    bool submenu_open = false;
    Area(id).order(Order::Foreground).fixed_pos(at.pos).constrain(true).show(ctx, [&](Ui& ui) {
        frame.show(ui, [&](Ui& inner) {
            apply_menu_style(inner);
            inner.set_menu_id(id);
            inner.set_min_width(120);
            body(inner);
            if (auto st = ctx.data().get_temp<MenuState>(id); st && st->open_submenu) {
                submenu_open = true;
            }
        });
    });
    ctx.data().get_temp_mut_or_default<MenuState>(id).rect = Area::last_rect(ctx, id).value_or(Rect{});
    // The opening click is still reported in the frame that stored it: a menu opened in frame 40
    // can be closed from frame 41 on. While a sub-menu is open, clicks are left to
    // submenu_behavior.
    if (at.frame != ctx.frame_nr() &&
        ((ctx.input().any_click() && !submenu_open) || ctx.input().key_pressed(Key::Escape))) {
        ctx.memory().close_popup();
    }
    return ctx.memory().is_popup_open(id);
}

void menu_bar(Ui& ui, const std::function<void(Ui&)>& body) {
    ui.horizontal([&](Ui& row) {
        Style& s = row.style_mut();
        s.spacing.button_padding = {6, 2};
        s.visuals.widgets.inactive.weak_bg_fill = Color::transparent();
        body(row);
    });
}

}  // namespace gui
