#include "gui/text_edit.h"

#include "base/utf8.h"

#include <cmath>

#include "gui/frame_state.h"

namespace gui {

// ---- undo

bool Undoer::has_undo(const State& current) const {
    return !undos.empty() && (current != undos.back() || undos.size() > 1);
}
bool Undoer::has_redo(const State& current) const {
    return !redos.empty() && redos.back() != current;
}

std::optional<Undoer::State> Undoer::undo(const State& current) {
    if (undos.empty())
        return std::nullopt;
    if (current.text == undos.back().text) {
        if (undos.size() < 2)
            return std::nullopt;
        redos.push_back(current);
        undos.pop_back();
    } else {
        redos.push_back(current);
    }
    flux = undos.back();
    flux_start = -1e9;
    return undos.back();
}

std::optional<Undoer::State> Undoer::redo(const State& current) {
    while (!redos.empty() && redos.back().text == current.text)
        redos.pop_back();
    if (redos.empty())
        return std::nullopt;
    State s = redos.back();
    redos.pop_back();
    if (undos.empty() || undos.back().text != current.text)
        undos.push_back(current);
    flux = s;
    flux_start = -1e9;
    return s;
}

void Undoer::feed_state(double time, const State& current) {
    if (undos.empty()) {
        undos.push_back(current);
        flux = current;
        return;
    }
    if (flux && current.text == flux->text) {
        if (current.text == undos.back().text)
            undos.back().cursor = current.cursor;
        flux = current;
        return;
    }
    // The text changed: after a pause, the state before this change becomes a step of its own.
    if (flux && time - flux_start > flux_time && flux->text != undos.back().text) {
        undos.push_back(*flux);
        if (undos.size() > max_undos)
            undos.erase(undos.begin());
    }
    redos.clear();
    flux_start = time;
    flux = current;
}

void Undoer::clear() {
    undos.clear();
    redos.clear();
    flux.reset();
}

// ---- state

std::optional<TextEditState> TextEditState::load(const Context& ctx, Id id) {
    return ctx.memory().data.get_temp<TextEditState>(id);
}
void TextEditState::store(Context& ctx, Id id) const {
    ctx.data().insert_temp(id, *this);
}

// ---- text operations

namespace text_ops {

namespace {
bool is_word_char(char32_t c) {
    return c == '_' || c >= 0x80 || std::isalnum(int(c));
}

std::vector<char32_t> decode(std::string_view text) {
    std::vector<char32_t> out;
    for (char32_t c : base::CodePoints(text))
        out.push_back(c);
    return out;
}
}  // namespace

CCursor replace_range(std::string& text, CCursorRange range, std::string_view insert) {
    std::size_t b = byte_index_from_char_index(text, range.begin());
    std::size_t e = byte_index_from_char_index(text, range.end());
    text.replace(b, e - b, insert);
    return {range.begin() + char_count(insert), false};
}

CCursorRange word_at(std::string_view text, std::size_t char_index) {
    auto chars = decode(text);
    std::size_t i = std::min(char_index, chars.size());
    std::size_t b = i, e = i;
    if (i < chars.size() && is_word_char(chars[i])) {
        while (b > 0 && is_word_char(chars[b - 1]))
            --b;
        while (e < chars.size() && is_word_char(chars[e]))
            ++e;
    } else if (i > 0 && is_word_char(chars[i - 1])) {
        while (b > 0 && is_word_char(chars[b - 1]))
            --b;
    } else if (i < chars.size()) {
        e = i + 1;
    }
    return {CCursor{e, false}, CCursor{b, false}};
}

std::size_t previous_word_boundary(std::string_view text, std::size_t char_index) {
    auto chars = decode(text);
    std::size_t i = std::min(char_index, chars.size());
    while (i > 0 && !is_word_char(chars[i - 1]))
        --i;
    while (i > 0 && is_word_char(chars[i - 1]))
        --i;
    return i;
}

std::size_t next_word_boundary(std::string_view text, std::size_t char_index) {
    auto chars = decode(text);
    std::size_t i = std::min(char_index, chars.size());
    while (i < chars.size() && !is_word_char(chars[i]))
        ++i;
    while (i < chars.size() && is_word_char(chars[i]))
        ++i;
    return i;
}

std::string selected_text(std::string_view text, CCursorRange range) {
    std::size_t b = byte_index_from_char_index(text, range.begin());
    std::size_t e = byte_index_from_char_index(text, range.end());
    return std::string(text.substr(b, e - b));
}

}  // namespace text_ops

// ---- the field

TextEdit TextEdit::singleline(std::string& text) {
    return TextEdit(text, false);
}
TextEdit TextEdit::multiline(std::string& text) {
    return TextEdit(text, true);
}

TextEdit& TextEdit::code_editor() {
    code_editor_ = true;
    lock_focus_ = true;
    return *this;
}

namespace {
std::string masked(std::string_view text) {
    std::string out;
    for (std::size_t i = 0, n = char_count(text); i < n; ++i)
        out += "\u2022";
    return out;
}

std::size_t line_start(std::string_view text, std::size_t char_index) {
    std::size_t b = byte_index_from_char_index(text, char_index);
    std::size_t p = text.rfind('\n', b == 0 ? std::string_view::npos : b - 1);
    if (b == 0)
        return 0;
    return p == std::string_view::npos ? 0 : char_index_from_byte_index(text, p + 1);
}
std::size_t line_end(std::string_view text, std::size_t char_index) {
    std::size_t b = byte_index_from_char_index(text, char_index);
    std::size_t p = text.find('\n', b);
    return p == std::string_view::npos ? char_count(text) : char_index_from_byte_index(text, p);
}
}  // namespace

TextEditOutput TextEdit::show(Ui& ui) {
    std::string& text = *text_;
    Context& ctx = ui.ctx();
    Id id = id_ ? *id_ : (id_salt_ ? ui.make_persistent_id(*id_salt_) : ui.next_auto_id());
    FontId font = font_ ? *font_ : ui.style().font(code_editor_ ? TextStyle::Monospace : TextStyle::Body);
    Color text_color = text_color_.value_or(ui.visuals().text_color());
    // Edited in place: the undo history holds copies of the text, too large to copy every frame.
    TextEditState& state = ctx.data().get_temp_mut_or_default<TextEditState>(id);
    const float row_h = ui.fonts().row_height(font);

    float avail = ui.available_width();
    float desired = desired_width_.value_or(multiline_ ? std::max(avail, 0.0f) : ui.spacing().text_edit_width);
    float box_w = std::isfinite(avail) ? std::min(desired, avail) : desired;
    if (!std::isfinite(box_w))
        box_w = std::isfinite(avail) ? avail : ui.spacing().text_edit_width;
    float wrap_w = multiline_
                       ? (std::isfinite(desired) ? box_w - margin_.sum().x : std::numeric_limits<float>::infinity())
                       : std::numeric_limits<float>::infinity();

    auto do_layout = [&]() -> std::shared_ptr<const TextLayout> {
        if (layouter_ && !password_)
            return layouter_(ui, text, wrap_w);
        LayoutJob job =
            LayoutJob::single_section(password_ ? masked(text) : text, TextFormat::simple(font, text_color));
        job.wrap.max_width = wrap_w;
        job.first_row_min_height = row_h;
        job.halign = multiline_ ? Align::Min : Align::Min;
        return ui.fonts().layout_job(std::move(job));
    };
    auto galley = do_layout();

    Vec2 content{galley->size().x, std::max(galley->size().y, row_h)};
    if (multiline_)
        content.y = std::max(content.y, row_h * float(desired_rows_));
    Vec2 size{box_w, content.y + margin_.sum().y};
    if (multiline_ && !std::isfinite(desired))
        size.x = std::max(box_w, content.x + margin_.sum().x);
    if (!multiline_)
        size.y = std::max(size.y, ui.spacing().interact_size.y);
    if (ui.layout().horizontal_justify() && std::isfinite(avail))
        size.x = std::max(size.x, avail);
    if (ui.layout().vertical_justify() && std::isfinite(ui.available_height()))
        size.y = std::max(size.y, ui.available_height());

    Rect rect = ui.allocate_space(size);
    ctx.frame_state().text_input_ids.insert(id);
    bool enabled = ui.is_enabled();
    Response r = ui.interact(rect, id, Sense::click_and_drag());
    bool editable = interactive_ && enabled;
    if (r.hovered() && enabled)
        ctx.set_cursor_icon(CursorIcon::Text);

    Rect text_rect = margin_.shrink_rect(rect);
    auto galley_pos_for = [&](const TextLayout& g) {
        Vec2 p = text_rect.min;
        if (!multiline_) {
            float free_h = text_rect.height() - g.size().y;
            if (valign_ == Align::Center)
                p.y += free_h / 2;
            if (valign_ == Align::Max)
                p.y += free_h;
            float free_w = text_rect.width() - g.size().x;
            if (free_w > 0) {
                if (halign_ == Align::Center)
                    p.x += free_w / 2;
                if (halign_ == Align::Max)
                    p.x += free_w;
            }
            p.x -= state.singleline_offset;
        }
        return p;
    };
    Vec2 galley_pos = galley_pos_for(*galley);

    // Focus: a press on the field takes it.
    if (enabled &&
        (r.clicked() || r.drag_started() || (r.is_pointer_button_down_on() && ui.input().primary_pressed()))) {
        r.request_focus();
    }
    bool focused = ctx.memory().has_focus(id);
    if (focused) {
        ctx.memory().set_focus_lock_filter(id, {lock_focus_, true, true, false});
        if (!state.cursor)
            state.cursor = CCursorRange::one(galley->end());
    }
    if (cursor_override_)
        state.cursor = cursor_override_;

    std::string before = text;
    std::optional<CCursorRange> cursor_before = state.cursor;
    const std::size_t n_chars = char_count(text);
    auto clamp_cursor = [&](CCursor c) {
        c.index = std::min(c.index, char_count(text));
        return c;
    };
    if (state.cursor) {
        state.cursor->primary = clamp_cursor(state.cursor->primary);
        state.cursor->secondary = clamp_cursor(state.cursor->secondary);
    }
    (void)n_chars;

    // Pointer: place the caret, extend with Shift or by dragging, select words and lines.
    if (enabled) {
        // A press places the caret where it went down (Shift extends the selection); a drag moves its end.
        bool pressed_here = (r.is_pointer_button_down_on() || r.clicked()) && ui.input().primary_pressed();
        if (auto o = ui.input().pointer.press_origin; o && pressed_here) {
            CCursor c = galley->cursor_from_pos(*o - galley_pos);
            if (!ui.input().modifiers.shift || !state.cursor)
                state.cursor = CCursorRange::one(c);
            else
                state.cursor->primary = c;
            state.desired_x.reset();
        } else if (auto p = r.interact_pointer_pos(); p && r.dragged() && state.cursor) {
            state.cursor->primary = galley->cursor_from_pos(*p - galley_pos);
            state.desired_x.reset();
        }
        if (r.double_clicked() && state.cursor) {
            state.cursor = text_ops::word_at(text, state.cursor->primary.index);
        }
        if (r.triple_clicked() && state.cursor) {
            std::size_t i = state.cursor->primary.index;
            state.cursor = CCursorRange{CCursor{line_end(text, i)}, CCursor{line_start(text, i)}};
        }
    }

    bool changed = false;
    bool ended_by_return = false;
    auto insert_text = [&](std::string_view s) {
        if (!state.cursor)
            return;
        std::string ins(s);
        if (!multiline_)
            std::erase_if(ins, [](char c) { return c == '\n' || c == '\r'; });
        if (char_limit_) {
            std::size_t room = *char_limit_ > char_count(text) - (state.cursor->end() - state.cursor->begin())
                                   ? *char_limit_ - (char_count(text) - (state.cursor->end() - state.cursor->begin()))
                                   : 0;
            std::size_t b = byte_index_from_char_index(ins, room);
            ins.resize(b);
        }
        CCursor c = text_ops::replace_range(text, *state.cursor, ins);
        state.cursor = CCursorRange::one(c);
        changed = true;
    };
    auto delete_range = [&](CCursorRange range) {
        if (range.is_empty())
            return;
        CCursor c = text_ops::replace_range(text, range, "");
        state.cursor = CCursorRange::one(c);
        changed = true;
    };

    if (focused && state.cursor) {
        auto& events = ctx.input_mut().events;
        std::vector<Event> kept;
        for (auto& e : events) {
            bool used = true;
            if (auto t = std::get_if<event::Text>(&e)) {
                if (editable && !t->text.empty() && (unsigned char)t->text[0] >= 0x20 && t->text != "\x7f") {
                    if (!state.ime_enabled)
                        insert_text(t->text);
                } else {
                    used = false;
                }
            } else if (std::holds_alternative<event::Copy>(e)) {
                if (!state.cursor->is_empty() && !password_)
                    ctx.copy_text(text_ops::selected_text(text, *state.cursor));
            } else if (std::holds_alternative<event::Cut>(e)) {
                if (!state.cursor->is_empty() && !password_) {
                    ctx.copy_text(text_ops::selected_text(text, *state.cursor));
                    if (editable)
                        delete_range(*state.cursor);
                }
            } else if (auto p = std::get_if<event::Paste>(&e)) {
                if (editable)
                    insert_text(p->text);
            } else if (auto pre = std::get_if<event::ImePreedit>(&e)) {
                if (editable) {
                    // The composition replaces the previous one in place until it is committed.
                    CCursorRange at = state.ime_cursor_range.value_or(*state.cursor);
                    if (state.ime_cursor_range)
                        delete_range(CCursorRange{CCursor{state.cursor->end()}, CCursor{at.begin()}});
                    std::size_t start = state.cursor->begin();
                    insert_text(pre->text);
                    state.ime_enabled = !pre->text.empty();
                    state.ime_cursor_range =
                        state.ime_enabled ? std::optional(CCursorRange{*state.cursor}) : std::nullopt;
                    if (state.ime_enabled)
                        state.ime_cursor_range->secondary = CCursor{start};
                }
            } else if (auto com = std::get_if<event::ImeCommit>(&e)) {
                if (editable) {
                    if (state.ime_cursor_range) {
                        state.cursor = CCursorRange{CCursor{state.cursor->end()}, state.ime_cursor_range->secondary};
                    }
                    insert_text(com->text);
                    state.ime_enabled = false;
                    state.ime_cursor_range.reset();
                }
            } else if (auto k = std::get_if<event::Key>(&e); k && k->pressed) {
                const Modifiers& m = k->modifiers;
                CCursorRange& cur = *state.cursor;
                auto move_to = [&](CCursor c) {
                    if (m.shift)
                        cur.primary = c;
                    else
                        cur = CCursorRange::one(c);
                };
                galley = changed ? do_layout() : galley;
                switch (k->key) {
                    case Key::Backspace:
                        if (!editable)
                            break;
                        if (!cur.is_empty())
                            delete_range(cur);
                        else if (cur.primary.index > 0) {
                            std::size_t from = m.ctrl ? text_ops::previous_word_boundary(text, cur.primary.index)
                                                      : cur.primary.index - 1;
                            delete_range({cur.primary, CCursor{from}});
                        }
                        break;
                    case Key::Delete:
                        if (!editable)
                            break;
                        if (!cur.is_empty())
                            delete_range(cur);
                        else if (cur.primary.index < char_count(text)) {
                            std::size_t to =
                                m.ctrl ? text_ops::next_word_boundary(text, cur.primary.index) : cur.primary.index + 1;
                            delete_range({CCursor{to}, cur.primary});
                        }
                        break;
                    case Key::Enter: {
                        KeyboardShortcut pressed{Modifiers{m.alt, m.ctrl, m.shift, m.command}, Key::Enter};
                        bool is_return = return_key_ && return_key_->key == Key::Enter &&
                                         return_key_->modifiers.shift == m.shift &&
                                         return_key_->modifiers.ctrl == m.ctrl;
                        (void)pressed;
                        if (multiline_) {
                            if (is_return && editable)
                                insert_text("\n");
                            else
                                used = false;
                        } else if (is_return) {
                            ended_by_return = true;
                        } else {
                            used = false;
                        }
                        break;
                    }
                    case Key::Tab:
                        if (lock_focus_ && multiline_ && editable && !m.shift)
                            insert_text("\t");
                        else
                            used = false;
                        break;
                    case Key::ArrowLeft:
                        if (!cur.is_empty() && !m.shift)
                            cur = CCursorRange::one(CCursor{cur.begin()});
                        else if (m.ctrl)
                            move_to(CCursor{text_ops::previous_word_boundary(text, cur.primary.index)});
                        else if (cur.primary.index > 0)
                            move_to(CCursor{cur.primary.index - 1});
                        state.desired_x.reset();
                        break;
                    case Key::ArrowRight:
                        if (!cur.is_empty() && !m.shift)
                            cur = CCursorRange::one(CCursor{cur.end()});
                        else if (m.ctrl)
                            move_to(CCursor{text_ops::next_word_boundary(text, cur.primary.index)});
                        else if (cur.primary.index < char_count(text))
                            move_to(CCursor{cur.primary.index + 1});
                        state.desired_x.reset();
                        break;
                    case Key::ArrowUp:
                        if (multiline_)
                            move_to(galley->cursor_up_one_row(cur.primary));
                        else
                            used = false;
                        break;
                    case Key::ArrowDown:
                        if (multiline_)
                            move_to(galley->cursor_down_one_row(cur.primary));
                        else
                            used = false;
                        break;
                    case Key::PageUp:
                    case Key::PageDown: {
                        if (!multiline_) {
                            used = false;
                            break;
                        }
                        // A page is the rows the visible part of the region holds, less one.
                        float visible = std::min(ui.clip_rect().height(), rect.height());
                        int rows = std::max(1, int(visible / std::max(row_h, 1.0f)) - 1);
                        CCursor c = cur.primary;
                        for (int i = 0; i < rows; ++i)
                            c = k->key == Key::PageUp ? galley->cursor_up_one_row(c) : galley->cursor_down_one_row(c);
                        move_to(c);
                        break;
                    }
                    case Key::Home:
                        move_to(m.ctrl ? CCursor{0} : galley->cursor_begin_of_row(cur.primary));
                        break;
                    case Key::End:
                        move_to(m.ctrl ? galley->end() : galley->cursor_end_of_row(cur.primary));
                        break;
                    case Key::A:
                        if (m.ctrl)
                            cur = CCursorRange{galley->end(), CCursor{0}};
                        else
                            used = false;
                        break;
                    case Key::Z:
                    case Key::Y: {
                        if (!m.ctrl || !editable) {
                            used = false;
                            break;
                        }
                        bool redo = k->key == Key::Y || m.shift;
                        Undoer::State now{cur, text};
                        auto s = redo ? state.undoer.redo(now) : state.undoer.undo(now);
                        if (s) {
                            text = s->text;
                            state.cursor = s->cursor;
                            changed = true;
                        }
                        break;
                    }
                    case Key::Escape:
                        used = false;
                        break;
                    default:
                        used = false;
                        break;
                }
            } else {
                used = false;
            }
            if (!used)
                kept.push_back(std::move(e));
        }
        events = std::move(kept);
        if (ended_by_return)
            ctx.memory().surrender_focus(id);
    }
    if (changed)
        galley = do_layout();
    bool moved = state.cursor != cursor_before && !r.is_pointer_button_down_on() && !r.clicked();
    if (focused && state.cursor)
        state.undoer.feed_state(ui.input().time, {*state.cursor, text});

    // A single-line field wider than its box scrolls to keep the caret in view.
    if (!multiline_) {
        float w = text_rect.width();
        if (galley->size().x <= w) {
            state.singleline_offset = 0;
        } else if (state.cursor && focused) {
            float cx = galley->pos_from_cursor(state.cursor->primary).left();
            if (cx - state.singleline_offset > w)
                state.singleline_offset = cx - w + 2;
            if (cx - state.singleline_offset < 0)
                state.singleline_offset = cx;
            state.singleline_offset = std::clamp(state.singleline_offset, 0.0f, galley->size().x - w + 2);
        }
    }
    galley_pos = galley_pos_for(*galley);

    // Painting.
    if (ui.is_rect_visible(rect)) {
        Painter& p = ui.painter();
        const Visuals& v = ui.visuals();
        if (frame_) {
            Stroke stroke = focused ? v.selection.stroke
                                    : (r.hovered() ? v.widgets.hovered.bg_stroke : v.widgets.inactive.bg_stroke);
            if (stroke.is_empty())
                stroke = v.widgets.noninteractive.bg_stroke;
            p.rect(rect, v.widgets.inactive.corner_radius, background_.value_or(v.extreme_bg_color), stroke);
        }
        Painter tp = clip_text_ ? p.with_clip_rect(rect.shrink(frame_ ? 1 : 0)) : p;
        if (text.empty() && hint_ && !focused) {
            LayoutJob hj = *hint_;
            Color hc = hint_color_.value_or(v.weak_text());
            for (auto& s : hj.sections) {
                if (hint_is_text_)
                    s.format.font = font;
                if (hint_is_text_ || s.format.color.is_transparent())
                    s.format.color = hc;
            }
            if (hj.sections.empty())
                hj.sections.push_back({0, 0, hj.text.size(), TextFormat::simple(font, hc)});
            hj.wrap.max_width = multiline_ ? wrap_w : std::numeric_limits<float>::infinity();
            auto hg = ui.fonts().layout_job(std::move(hj));
            tp.galley(galley_pos_for(*hg), hg, hc);
        }
        if (focused && state.cursor && !state.cursor->is_empty()) {
            Color sel = v.selection.bg_fill;
            for (const Row& row : galley->rows) {
                for (const Glyph& g : row.glyphs) {
                    if (g.char_index >= state.cursor->begin() && g.char_index < state.cursor->end()) {
                        Rect gr = Rect::from_min_size({g.pos.x, row.rect.top()},
                                                      {std::max(g.advance_width, 2.0f), row.rect.height()});
                        tp.rect_filled(gr.translate(galley_pos), {}, sel);
                    }
                }
                // The newline of a selected row shows as a little space.
                std::size_t after = row.glyphs.empty() ? 0 : row.glyphs.back().char_index + 1;
                if (row.ends_with_newline && after >= state.cursor->begin() && after < state.cursor->end()) {
                    Rect nr = Rect::from_min_size({row.rect.right(), row.rect.top()}, {4, row.rect.height()});
                    tp.rect_filled(nr.translate(galley_pos), {}, sel);
                }
            }
        }
        tp.galley(galley_pos, galley, enabled ? text_color : text_color);
        if (focused && state.cursor && editable) {
            Rect caret = galley->pos_from_cursor(state.cursor->primary).translate(galley_pos);
            if (caret.height() < 1)
                caret.max.y = caret.min.y + row_h;
            const TextCursorStyle& cs = v.text_cursor;
            double since = ui.input().time - state.last_interaction_time;
            bool on = true;
            if (cs.blink) {
                double period = cs.on_duration + cs.off_duration;
                double phase = std::fmod(since, period);
                on = phase < cs.on_duration;
                ctx.request_repaint_after(on ? cs.on_duration - phase : period - phase);
            }
            if (on)
                tp.line_segment({caret.left(), caret.top()}, {caret.left(), caret.bottom()}, cs.stroke);
            ctx.set_ime_cursor_rect(caret);
            if (changed || moved)
                ui.scroll_to_rect(caret.expand2({2, 0}));
        }
    }
    if (changed || r.is_pointer_button_down_on() || (focused && !ctx.input().events.empty())) {
        state.last_interaction_time = ui.input().time;
    }
    if (text != before)
        r.mark_changed();
    WidgetInfo info = WidgetInfo::labeled(WidgetRole::TextEdit, r.enabled, hint_ ? hint_->text : "");
    info.current_text = password_ ? masked(text) : text;
    r.widget_info(info);

    TextEditOutput out;
    out.response = r;
    out.galley = galley;
    out.galley_pos = galley_pos;
    out.text_clip_rect = rect;
    out.cursor_range = focused ? state.cursor : std::nullopt;
    out.state.cursor = state.cursor;
    out.state.desired_x = state.desired_x;
    out.state.singleline_offset = state.singleline_offset;
    return out;
}

}  // namespace gui
