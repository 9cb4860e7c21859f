/*
 * Answers questions about one widget's frame from the flags a Response carries, and passes focus,
 * tooltip, cursor and menu requests on to the context. The flags are plain values in the response,
 * while focus and the pointer are read from the context at the time of the call. Without a context
 * the queries here answer false, empty or zero, and focus requests do nothing. The tooltip and
 * cursor methods return the response itself, so calls can be chained.
 */
#include "gui/response.h"

#include "gui/context.h"
#include "gui/menu.h"

namespace gui {

// The flag does not say which button drags, so the button comes from the input's current
// press_button.
bool Response::drag_started_by(PointerButton b) const {
    return drag_started_ && ctx && ctx->input().pointer.press_button == b;
}
bool Response::dragged_by(PointerButton b) const {
    return dragged_ && ctx && ctx->input().pointer.press_button == b;
}

std::optional<Vec2> Response::hover_pos() const {
    if (!hovered_ || !ctx) {
        return std::nullopt;
    }
    return ctx->input().hover_pos();
}

Vec2 Response::drag_delta() const {
    if (!dragged_ || !ctx) {
        return {};
    }
    return ctx->input().pointer.delta;
}

bool Response::has_focus() const {
    return ctx && ctx->memory().has_focus(id);
}
// Compared with the holder at the start of the frame, so requesting focus while already holding it
// is no gain.
bool Response::gained_focus() const {
    return ctx && ctx->memory().has_focus(id) && ctx->memory().focus_at_frame_start_ != id;
}
bool Response::lost_focus() const {
    return ctx && ctx->memory().focus_at_frame_start_ == id && !ctx->memory().has_focus(id);
}
void Response::request_focus() const {
    if (ctx) {
        ctx->memory().request_focus(id);
    }
}
void Response::surrender_focus() const {
    if (ctx) {
        ctx->memory().surrender_focus(id);
    }
}

void Response::widget_info(const WidgetInfo& info) const {
    if (ctx) {
        ctx->record_widget(*this, info);
    }
}

bool Response::should_show_hover_ui() const {
    if (!ctx || !hovered_) {
        return false;
    }
    return ctx->tooltip_due(id);
}

const Response& Response::on_hover_text(std::string_view text) const {
    if (enabled && should_show_hover_ui()) {
        ctx->show_tooltip_text(id.with("tooltip"), rect, text);
    }
    return *this;
}
const Response& Response::on_hover_text_at_pointer(std::string_view text) const {
    if (should_show_hover_ui()) {
        ctx->show_tooltip_text(id.with("tooltip"), rect, text);
    }
    return *this;
}
const Response& Response::on_disabled_hover_text(std::string_view text) const {
    if (!enabled && should_show_hover_ui()) {
        ctx->show_tooltip_text(id.with("tooltip"), rect, text);
    }
    return *this;
}
const Response& Response::on_hover_ui(const std::function<void(Ui&)>& body) const {
    if (enabled && should_show_hover_ui()) {
        ctx->show_tooltip_ui(id.with("tooltip"), rect, body);
    }
    return *this;
}
const Response& Response::on_hover_cursor(CursorIcon icon) const {
    if (hovered_ && ctx) {
        ctx->set_cursor_icon(icon);
    }
    return *this;
}

bool Response::context_menu(const std::function<void(Ui&)>& body) const {
    return gui::context_menu(*this, body);
}

Response Response::interact(Sense s) const {
    if (!ctx) {
        return *this;
    }
    // The new senses are added to the old ones under the same id. The result is a new response;
    // this one keeps its flags.
    Response r = ctx->interact(interact_rect, rect, id, layer, sense | s, enabled);
    return r;
}

Response Response::union_with(const Response& o) const {
    // The copy keeps the left side's context, layer, id and enabled state, so focus, tooltips and
    // further sensing on the union concern the left widget. The order of the operands therefore
    // matters.
    Response r = *this;
    r.rect = rect.union_with(o.rect);
    r.interact_rect = interact_rect.union_with(o.interact_rect);
    r.sense = sense | o.sense;
    r.contains_pointer |= o.contains_pointer;
    r.hovered_ |= o.hovered_;
    r.highlighted |= o.highlighted;
    for (int i = 0; i < kPointerButtonCount; ++i) {
        r.clicked_[i] |= o.clicked_[i];
        r.double_clicked_[i] |= o.double_clicked_[i];
        r.triple_clicked_[i] |= o.triple_clicked_[i];
    }
    r.fake_primary_click |= o.fake_primary_click;
    r.drag_started_ |= o.drag_started_;
    r.dragged_ |= o.dragged_;
    r.drag_stopped_ |= o.drag_stopped_;
    r.is_pointer_button_down_on_ |= o.is_pointer_button_down_on_;
    // Only one position can be kept: the right side's is used just where the left has none.
    if (!r.interact_pointer_pos_) {
        r.interact_pointer_pos_ = o.interact_pointer_pos_;
    }
    r.changed_ |= o.changed_;
    return r;
}

}  // namespace gui
