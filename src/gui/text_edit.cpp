/*
 * Implements an immediate-mode text field that edits the caller's string in place. Each show()
 * call builds a Pass that lives for one frame and works on a TextEditState kept in the context
 * under the field's id, which is how the cursor, undo history, sideways scroll and composition
 * last between frames. Cursors count characters while the string is UTF-8, so edits go through
 * text_ops, which turns character indexes into byte offsets. Events edit the text through
 * insert_text, delete_range or step_history, which set changed_. The pass then lays the text out
 * again, and Undoer::feed_state gets the frame's final text and decides whether a new undo step
 * begins.
 */
#include "gui/text_edit.h"

#include "base/utf8.h"

#include <cmath>

#include "gui/frame_state.h"

namespace gui {

// ---- undo

std::optional<Undoer::State> Undoer::undo(const State& current) {
    if (undos.empty()) {
        return std::nullopt;
    }
    if (current.text == undos.back().text) {
        // The only entry is the baseline, which has to stay because there is nothing older to go
        // back to.
        if (undos.size() < 2) {
            return std::nullopt;
        }
        redos.push_back(current);
        undos.pop_back();
    } else {
        redos.push_back(current);
    }
    // Making the returned state the flux lets the feed_state call at the end of the same frame see
    // unchanged text. Otherwise it would take the undo for a fresh edit and clear redos.
    flux = undos.back();
    flux_start = -1e9;
    return undos.back();
}

std::optional<Undoer::State> Undoer::redo(const State& current) {
    // Entries with the text already on screen would make a redo that shows no effect, so they are
    // dropped first.
    while (!redos.empty() && redos.back().text == current.text) {
        redos.pop_back();
    }
    if (redos.empty()) {
        return std::nullopt;
    }
    State s = redos.back();
    redos.pop_back();
    // The state being left becomes an undo step, unless the last entry already holds its text, as
    // it does right after an undo.
    if (undos.empty() || undos.back().text != current.text) {
        undos.push_back(current);
    }
    flux = s;
    // A start time far in the past counts as a long pause, so the next edit records the redone
    // state as a step of its own.
    flux_start = -1e9;
    return s;
}

// Needs calling once per frame with the state after all edits. Quick changes merge into one step:
// if a grows to ab and abc without a pause and to abcd after one, only abc is recorded, at the
// moment abcd arrives. The first call records its state as the baseline.
void Undoer::feed_state(double time, const State& current) {
    if (undos.empty()) {
        undos.push_back(current);
        flux = current;
        return;
    }
    // Only the cursor can differ here. flux_start is left alone, so the pause is measured from the
    // last change of text and not from a caret move.
    if (flux && current.text == flux->text) {
        if (current.text == undos.back().text) {
            // Undoing back to this step then puts the caret where it last stood in that text.
            undos.back().cursor = current.cursor;
        }
        flux = current;
        return;
    }
    // The text changed: after a pause, the state before this change becomes a step of its own.
    if (flux && time - flux_start > flux_time && flux->text != undos.back().text) {
        undos.push_back(*flux);
        // The oldest step goes first, so the history stays bounded at the cost of the earliest
        // states.
        if (undos.size() > max_undos) {
            undos.erase(undos.begin());
        }
    }
    // The redo states continue from a text that has just been edited away.
    redos.clear();
    flux_start = time;
    flux = current;
}

// With undos empty, the next feed_state records whatever text it is given as the new baseline.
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
// All characters beyond ASCII count as word characters, accented letters and non-ASCII punctuation
// alike. That test also keeps the argument of std::isalnum in the range it is defined for.
bool is_word_char(char32_t c) {
    return c == '_' || c >= 0x80 || std::isalnum(int(c));
}

// Gives the word functions access by character index, which UTF-8 bytes don't allow. It walks the
// whole text on each call.
std::vector<char32_t> decode(std::string_view text) {
    std::vector<char32_t> out;
    for (char32_t c : base::CodePoints(text)) {
        out.push_back(c);
    }
    return out;
}
}  // namespace

// Both offsets are taken before the text changes. Replacing characters 1 to 2 of "héllo" with "ab"
// covers bytes 1 to 3, since é takes two, and returns a caret at 1 + 2 = 3, just behind the
// insertion. An empty insert makes it a deletion.
CCursor replace_range(std::string& text, CCursorRange range, std::string_view insert) {
    std::size_t b = byte_index_from_char_index(text, range.begin());
    std::size_t e = byte_index_from_char_index(text, range.end());
    text.replace(b, e - b, insert);
    return {range.begin() + char_count(insert), false};
}

// On a word character the word is extended both ways; just behind a word, that word is taken. In
// "foo bar" index 3 is the space, but the character before it belongs to foo, so 0 to 3 is
// selected. Between two non-word characters only the one at the index is selected, and at the end
// of a text that doesn't end in a word the range is empty.
CCursorRange word_at(std::string_view text, std::size_t char_index) {
    auto chars = decode(text);
    std::size_t i = std::min(char_index, chars.size());
    std::size_t b = i, e = i;
    if (i < chars.size() && is_word_char(chars[i])) {
        while (b > 0 && is_word_char(chars[b - 1])) {
            --b;
        }
        while (e < chars.size() && is_word_char(chars[e])) {
            ++e;
        }
    } else if (i > 0 && is_word_char(chars[i - 1])) {
        while (b > 0 && is_word_char(chars[b - 1])) {
            --b;
        }
    } else if (i < chars.size()) {
        e = i + 1;
    }
    return {CCursor{e, false}, CCursor{b, false}};
}

// Skips separators first and then the word before them: in "foo, bar" index 5 goes back over the
// space and comma to 3 and on to 0. An index past the end is treated as the end.
std::size_t previous_word_boundary(std::string_view text, std::size_t char_index) {
    auto chars = decode(text);
    std::size_t i = std::min(char_index, chars.size());
    while (i > 0 && !is_word_char(chars[i - 1])) {
        --i;
    }
    while (i > 0 && is_word_char(chars[i - 1])) {
        --i;
    }
    return i;
}

// Mirrors previous_word_boundary and so stops at the end of a word, not the start of the next: in
// "foo, bar" index 0 gives 3, and 3 gives 8.
std::size_t next_word_boundary(std::string_view text, std::size_t char_index) {
    auto chars = decode(text);
    std::size_t i = std::min(char_index, chars.size());
    while (i < chars.size() && !is_word_char(chars[i])) {
        ++i;
    }
    while (i < chars.size() && is_word_char(chars[i])) {
        ++i;
    }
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
    // The field refers to the caller's string, which show() reads and writes, so the string has to
    // outlive the field.
    return TextEdit(text, false);
}
TextEdit TextEdit::multiline(std::string& text) {
    return TextEdit(text, true);
}

// Selects the monospace font unless one was set, and makes Tab insert a tab character in a
// multi-line field.
TextEdit& TextEdit::code_editor() {
    code_editor_ = true;
    lock_focus_ = true;
    return *this;
}

namespace {
// One bullet per character keeps the cursor indexes of the real text valid in the masked layout.
// The byte offsets differ, so only character indexes may be carried between the two.
std::string masked(std::string_view text) {
    std::string out;
    for (std::size_t i = 0, n = char_count(text); i < n; ++i) {
        out += "\u2022";
    }
    return out;
}

// The search starts one byte before the caret, so a caret standing right before a newline still
// belongs to the line which that newline ends. In "ab\ncd" index 4 finds the newline at 2 and
// gives 3, while index 2 finds none and gives 0.
std::size_t line_start(std::string_view text, std::size_t char_index) {
    std::size_t b = byte_index_from_char_index(text, char_index);
    std::size_t p = text.rfind('\n', b == 0 ? std::string_view::npos : b - 1);
    if (b == 0) {
        return 0;
    }
    return p == std::string_view::npos ? 0 : char_index_from_byte_index(text, p + 1);
}
// Stops before the newline, so a line selected by triple click doesn't include its line break.
std::size_t line_end(std::string_view text, std::size_t char_index) {
    std::size_t b = byte_index_from_char_index(text, char_index);
    std::size_t p = text.find('\n', b);
    return p == std::string_view::npos ? char_count(text) : char_index_from_byte_index(text, p);
}
}  // namespace

/// One frame of one field: it is measured, laid out, takes the pointer and keys, and paints, in that order.
struct TextEdit::Pass {
    Pass(const TextEdit& field, Ui& ui);

    TextEditOutput run();

  private:
    [[nodiscard]] std::shared_ptr<const TextLayout> layout() const;
    void fit_to_region();
    [[nodiscard]] Vec2 field_size() const;
    void allocate();
    void claim_edited_size();
    [[nodiscard]] Vec2 galley_pos_for(const TextLayout& g) const;
    void take_focus();
    void clamp_cursor_to_text();
    void follow_pointer();

    void insert_text(std::string_view s);
    void delete_range(CCursorRange range);
    void apply_events();
    [[nodiscard]] bool apply_event(const Event& e);
    [[nodiscard]] bool type_text(const event::Text& t);
    void copy_selection();
    void cut_selection();
    void compose(const std::string& preedit);
    void commit_composition(const std::string& committed);
    [[nodiscard]] bool press_key(const event::Key& k);
    void move_caret(const Modifiers& m, CCursor c);
    void erase_backward(bool by_word);
    void erase_forward(bool by_word);
    [[nodiscard]] bool press_return(const Modifiers& m);
    void step_left(const Modifiers& m);
    void step_right(const Modifiers& m);
    [[nodiscard]] CCursor page_from(CCursor c, bool up) const;
    void step_history(bool redo);
    void keep_caret_in_view();

    void paint(Vec2 galley_pos, bool moved);
    void paint_frame(Painter& p, const Visuals& v) const;
    void paint_hint(Painter& tp, const Visuals& v) const;
    void paint_selection(Painter& tp, Color fill, Vec2 galley_pos) const;
    void paint_caret(Painter& tp, const TextCursorStyle& cs, Vec2 galley_pos, bool moved);
    [[nodiscard]] TextEditOutput output(Vec2 galley_pos);

    // Members are initialised in the order declared here, not in the order of the constructor's
    // list. state_ is looked up through ctx_ and id_, and row_h_ needs font_, so those have to
    // stay ahead of them.
    const TextEdit& field_;
    Ui& ui_;
    Context& ctx_;
    std::string& text_;
    const Id id_;
    const FontId font_;
    const Color text_color_;
    // Refers to the stored state itself, so what the pass writes here is there next frame without
    // a call to store().
    TextEditState& state_;
    const float row_h_;

    float avail_ = 0;
    // May be infinite, which means the field doesn't wrap and, if multi-line, grows as wide as its
    // text.
    float desired_ = 0;
    float box_w_ = 0;
    float wrap_w_ = 0;
    // Matches text_ at the start of the frame, and falls behind it after an edit until press_key
    // or run lays the text out again.
    std::shared_ptr<const TextLayout> galley_;
    Rect rect_;
    Rect text_rect_;
    Response r_;
    bool enabled_ = false;
    // Narrower than enabled_: a field that is enabled but not interactive still takes the focus,
    // moves the caret, selects and copies.
    bool editable_ = false;
    bool focused_ = false;
    // Says that an edit was carried out, even one that left the text as it was. The change
    // reported to the caller comes from comparing texts in run.
    bool changed_ = false;
    bool ended_by_return_ = false;
};

// The id decides which stored state the field finds: an explicit id wins over a salted one, and an
// automatic id is used only when neither is set.
TextEdit::Pass::Pass(const TextEdit& field, Ui& ui)
    : field_(field),
      ui_(ui),
      ctx_(ui.ctx()),
      text_(*field.text_),
      id_(field.id_ ? *field.id_ : (field.id_salt_ ? ui.make_persistent_id(*field.id_salt_) : ui.next_auto_id())),
      font_(field.font_ ? *field.font_ : ui.style().font(field.code_editor_ ? TextStyle::Monospace : TextStyle::Body)),
      text_color_(field.text_color_.value_or(ui.visuals().text_color())),
      // Edited in place: the undo history holds copies of the text, too large to copy every frame.
      state_(ctx_.data().get_temp_mut_or_default<TextEditState>(id_)),
      row_h_(ui.fonts().row_height(font_)) {}

TextEditOutput TextEdit::show(Ui& ui) {
    return Pass(*this, ui).run();
}

// The steps depend on each other: layout needs the wrap width from fit_to_region, allocate needs
// the size of the galley, and take_focus needs the response that allocate gets.
TextEditOutput TextEdit::Pass::run() {
    fit_to_region();
    galley_ = layout();
    allocate();
    take_focus();
    const std::string before = text_;
    // Taken after take_focus, so a caret first placed at the end of the text doesn't count as a
    // move and doesn't scroll the region. A cursor pulled back by the clamp below does count.
    const std::optional<CCursorRange> cursor_before = state_.cursor;
    clamp_cursor_to_text();
    if (enabled_) {
        follow_pointer();
    }
    // The event handlers dereference state_.cursor without checking, so they may run only when it
    // is set.
    if (focused_ && state_.cursor) {
        apply_events();
    }
    // press_key refreshes the layout only ahead of a key, so the last edit of the frame is still
    // missing from it here.
    if (changed_) {
        galley_ = layout();
        claim_edited_size();
    }
    // While the pointer is pressed or has just clicked, the region must not scroll under it, so a
    // caret placed that way isn't a move.
    const bool moved = state_.cursor != cursor_before && !r_.is_pointer_button_down_on() && !r_.clicked();
    if (focused_ && state_.cursor) {
        state_.undoer.feed_state(ui_.input().time, {*state_.cursor, text_});
    }
    // Has to come before galley_pos is computed, because it changes the offset that galley_pos_for
    // subtracts.
    if (!field_.multiline_) {
        keep_caret_in_view();
    }
    const Vec2 galley_pos = galley_pos_for(*galley_);
    if (ui_.is_rect_visible(rect_)) {
        paint(galley_pos, moved);
    }
    if (changed_ || r_.is_pointer_button_down_on() || (focused_ && !ctx_.input().events.empty())) {
        state_.last_interaction_time = ui_.input().time;
    }
    // Compares the texts instead of using changed_: typing a letter and erasing it in one frame,
    // or pasting a selection over itself, is no change.
    if (text_ != before) {
        r_.mark_changed();
    }
    return output(galley_pos);
}

// ---- measuring and placing

std::shared_ptr<const TextLayout> TextEdit::Pass::layout() const {
    // A custom layouter receives the real text, so a password field bypasses it and lays out the
    // mask.
    if (field_.layouter_ && !field_.password_) {
        return field_.layouter_(ui_, text_, wrap_w_);
    }
    LayoutJob job =
        LayoutJob::single_section(field_.password_ ? masked(text_) : text_, TextFormat::simple(font_, text_color_));
    job.wrap.max_width = wrap_w_;
    job.first_row_min_height = row_h_;
    job.halign = Align::Min;
    return ui_.fonts().layout_job(std::move(job));
}

// The box is as wide as asked within what the region has; a multi-line field of a finite width wraps inside
// its margins.
void TextEdit::Pass::fit_to_region() {
    // With 300 available, no width asked and margins of 8 in sum, a multi-line field gets a box of
    // 300 and wraps at 292. A single-line field has an infinite wrap width and scrolls sideways
    // instead. An infinite desired width also turns wrapping off, and the box then falls back to
    // the available width or, if that is infinite too, to the style's default.
    avail_ = ui_.available_width();
    desired_ =
        field_.desired_width_.value_or(field_.multiline_ ? std::max(avail_, 0.0f) : ui_.spacing().text_edit_width);
    box_w_ = std::isfinite(avail_) ? std::min(desired_, avail_) : desired_;
    if (!std::isfinite(box_w_)) {
        box_w_ = std::isfinite(avail_) ? avail_ : ui_.spacing().text_edit_width;
    }
    wrap_w_ = field_.multiline_ && std::isfinite(desired_) ? box_w_ - field_.margin_.sum().x
                                                           : std::numeric_limits<float>::infinity();
}

// Reads galley_, so the layout has to be current. An empty text still gets one row, and a
// multi-line field at least desired_rows_: with rows of 20, four desired rows and margins of 4,
// two rows of text give a height of 84.
Vec2 TextEdit::Pass::field_size() const {
    const Vec2 margins = field_.margin_.sum();
    Vec2 content{galley_->size().x, std::max(galley_->size().y, row_h_)};
    if (field_.multiline_) {
        content.y = std::max(content.y, row_h_ * float(field_.desired_rows_));
    }
    Vec2 size{box_w_, content.y + margins.y};
    // The text isn't wrapped in this case, so the box has to widen to hold its longest row.
    if (field_.multiline_ && !std::isfinite(desired_)) {
        size.x = std::max(box_w_, content.x + margins.x);
    }
    if (!field_.multiline_) {
        size.y = std::max(size.y, ui_.spacing().interact_size.y);
    }
    if (ui_.layout().horizontal_justify() && std::isfinite(avail_)) {
        size.x = std::max(size.x, avail_);
    }
    if (ui_.layout().vertical_justify() && std::isfinite(ui_.available_height())) {
        size.y = std::max(size.y, ui_.available_height());
    }
    return size;
}

void TextEdit::Pass::allocate() {
    rect_ = ui_.allocate_space(field_size());
    // The id is entered each frame the field is shown, whether or not it is enabled.
    ctx_.frame_state().text_input_ids.insert(id_);
    enabled_ = ui_.is_enabled();
    r_ = ui_.interact(rect_, id_, Sense::click_and_drag());
    editable_ = field_.interactive_ && enabled_;
    if (r_.hovered() && enabled_) {
        ctx_.set_cursor_icon(CursorIcon::Text);
    }
    text_rect_ = field_.margin_.shrink_rect(rect_);
}

// An edit that adds rows (a Return on the last line) claims them in the same frame, so that a scroll area
// around the field can bring the caret's whole row into view instead of stopping at the height before the edit.
void TextEdit::Pass::claim_edited_size() {
    const Vec2 size = field_size();
    // Within the frame the field only grows. After a deletion it keeps its size until the next
    // frame measures it afresh.
    if (size.x <= rect_.width() && size.y <= rect_.height()) {
        return;
    }
    rect_ = Rect::from_min_size(rect_.min, {std::max(size.x, rect_.width()), std::max(size.y, rect_.height())});
    text_rect_ = field_.margin_.shrink_rect(rect_);
    ui_.expand_to_include_rect(rect_);
}

// A single-line field aligns its text in the box and scrolls it sideways; a multi-line one starts at the
// top-left corner.
Vec2 TextEdit::Pass::galley_pos_for(const TextLayout& g) const {
    Vec2 p = text_rect_.min;
    if (field_.multiline_) {
        return p;
    }
    // Text taller than the box gives a negative value, so centred text sticks out equally at the
    // top and bottom.
    float free_h = text_rect_.height() - g.size().y;
    if (field_.valign_ == Align::Center) {
        p.y += free_h / 2;
    }
    if (field_.valign_ == Align::Max) {
        p.y += free_h;
    }
    float free_w = text_rect_.width() - g.size().x;
    // Text wider than the box ignores the alignment and starts at the left edge, from where
    // singleline_offset scrolls it.
    if (free_w > 0) {
        if (field_.halign_ == Align::Center) {
            p.x += free_w / 2;
        }
        if (field_.halign_ == Align::Max) {
            p.x += free_w;
        }
    }
    p.x -= state_.singleline_offset;
    return p;
}

// ---- focus and pointer

// A press on the field takes the focus; a field that gains it puts the caret at the end.
void TextEdit::Pass::take_focus() {
    // The last condition takes the focus as soon as the button goes down, without waiting for the
    // release that completes a click.
    if (enabled_ &&
        (r_.clicked() || r_.drag_started() || (r_.is_pointer_button_down_on() && ui_.input().primary_pressed()))) {
        r_.request_focus();
    }
    // Read after the request above, so that a press on the field is taken into account.
    focused_ = ctx_.memory().has_focus(id_);
    if (focused_) {
        ctx_.memory().set_focus_lock_filter(id_, {field_.lock_focus_, true, true, false});
        // A field that still has a stored cursor keeps it when it gets the focus back.
        if (!state_.cursor) {
            state_.cursor = CCursorRange::one(galley_->end());
        }
    }
}

// The text may have been changed from outside since the last frame.
void TextEdit::Pass::clamp_cursor_to_text() {
    if (!state_.cursor) {
        return;
    }
    // insert_text subtracts the length of the selection from the character count; with an index
    // past the end that unsigned subtraction could wrap around.
    const std::size_t n = char_count(text_);
    state_.cursor->primary.index = std::min(state_.cursor->primary.index, n);
    state_.cursor->secondary.index = std::min(state_.cursor->secondary.index, n);
}

// A press places the caret where it went down (Shift extends the selection) and a drag moves its end; a double
// click selects a word and a triple click a line.
void TextEdit::Pass::follow_pointer() {
    // Still uses the scroll offset left by the previous frame, which is the position the user saw
    // when pressing.
    const Vec2 galley_pos = galley_pos_for(*galley_);
    const bool pressed_here = (r_.is_pointer_button_down_on() || r_.clicked()) && ui_.input().primary_pressed();
    if (auto o = ui_.input().pointer.press_origin; o && pressed_here) {
        CCursor c = galley_->cursor_from_pos(*o - galley_pos);
        if (!ui_.input().modifiers.shift || !state_.cursor) {
            state_.cursor = CCursorRange::one(c);
        } else {
            state_.cursor->primary = c;
        }
        state_.desired_x.reset();
    } else if (auto p = r_.interact_pointer_pos(); p && r_.dragged() && state_.cursor) {
        state_.cursor->primary = galley_->cursor_from_pos(*p - galley_pos);
        state_.desired_x.reset();
    }
    // The press that led to the double click has already placed the caret, so its index tells
    // which word was meant.
    if (r_.double_clicked() && state_.cursor) {
        state_.cursor = text_ops::word_at(text_, state_.cursor->primary.index);
    }
    if (r_.triple_clicked() && state_.cursor) {
        std::size_t i = state_.cursor->primary.index;
        state_.cursor = CCursorRange{CCursor{line_end(text_, i)}, CCursor{line_start(text_, i)}};
    }
}

// ---- editing

// A single-line field drops line breaks; a character limit cuts what does not fit.
void TextEdit::Pass::insert_text(std::string_view s) {
    if (!state_.cursor) {
        return;
    }
    std::string ins(s);
    if (!field_.multiline_) {
        // Removing single bytes is fine in UTF-8, where these two values don't occur inside a
        // longer character.
        std::erase_if(ins, [](char c) { return c == '\n' || c == '\r'; });
    }
    if (field_.char_limit_) {
        // The selection is about to be replaced, so its characters don't count against the limit.
        // With a limit of 10, 8 characters and 3 of them selected, 5 are kept and 5 may come in.
        // With no room left the insertion becomes empty, but the selection is still removed.
        const std::size_t kept = char_count(text_) - (state_.cursor->end() - state_.cursor->begin());
        const std::size_t room = *field_.char_limit_ > kept ? *field_.char_limit_ - kept : 0;
        // Cuts at a character's byte offset, so a multi-byte character isn't split.
        ins.resize(byte_index_from_char_index(ins, room));
    }
    CCursor c = text_ops::replace_range(text_, *state_.cursor, ins);
    state_.cursor = CCursorRange::one(c);
    changed_ = true;
}

void TextEdit::Pass::delete_range(CCursorRange range) {
    // Returning here leaves changed_ alone, so deleting nothing causes no new layout.
    if (range.is_empty()) {
        return;
    }
    CCursor c = text_ops::replace_range(text_, range, "");
    state_.cursor = CCursorRange::one(c);
    changed_ = true;
}

// The field takes the events it uses; the rest stay for the widgets after it.
void TextEdit::Pass::apply_events() {
    // Events are handled in order, each seeing the text and cursor left by the one before, and the
    // unused ones keep their order.
    auto& events = ctx_.input_mut().events;
    std::vector<Event> kept;
    for (auto& e : events) {
        if (!apply_event(e)) {
            kept.push_back(std::move(e));
        }
    }
    events = std::move(kept);
    // The focus goes only after the loop, so events behind the Enter in the same frame still reach
    // this field.
    if (ended_by_return_) {
        ctx_.memory().surrender_focus(id_);
    }
}

bool TextEdit::Pass::apply_event(const Event& e) {
    if (auto t = std::get_if<event::Text>(&e)) {
        return type_text(*t);
    }
    // Copy, Cut and Paste are used up by the focused field even when there is nothing selected or
    // the field can't be edited.
    if (std::holds_alternative<event::Copy>(e)) {
        copy_selection();
        return true;
    }
    if (std::holds_alternative<event::Cut>(e)) {
        cut_selection();
        return true;
    }
    if (auto p = std::get_if<event::Paste>(&e)) {
        // A clipboard without text (an image, say) pastes nothing and keeps the selection.
        if (editable_ && !p->text.empty()) {
            insert_text(p->text);
        }
        return true;
    }
    if (auto pre = std::get_if<event::ImePreedit>(&e)) {
        if (editable_) {
            compose(pre->text);
        }
        return true;
    }
    if (auto com = std::get_if<event::ImeCommit>(&e)) {
        if (editable_) {
            commit_composition(com->text);
        }
        return true;
    }
    // Key releases aren't used here and stay in the queue.
    if (auto k = std::get_if<event::Key>(&e); k && k->pressed) {
        return press_key(*k);
    }
    return false;
}

// Control characters and Delete come as keys, not as text.
bool TextEdit::Pass::type_text(const event::Text& t) {
    // Without the cast, the first byte of a non-ASCII character would be negative where char is
    // signed, and the text would be rejected as a control character.
    if (!editable_ || t.text.empty() || (unsigned char)t.text[0] < 0x20 || t.text == "\x7f") {
        return false;
    }
    // While a composition is open, typed text is used up but not inserted; the text comes with the
    // commit instead.
    if (!state_.ime_enabled) {
        insert_text(t.text);
    }
    return true;
}

// A password field never gives its text away.
void TextEdit::Pass::copy_selection() {
    if (!state_.cursor->is_empty() && !field_.password_) {
        ctx_.copy_text(text_ops::selected_text(text_, *state_.cursor));
    }
}

void TextEdit::Pass::cut_selection() {
    if (state_.cursor->is_empty() || field_.password_) {
        return;
    }
    ctx_.copy_text(text_ops::selected_text(text_, *state_.cursor));
    // A read-only field still copies, so Cut acts as Copy there.
    if (editable_) {
        delete_range(*state_.cursor);
    }
}

// The composition replaces the previous one in place until it is committed.
void TextEdit::Pass::compose(const std::string& preedit) {
    // The first preedit replaces the selection and notes where it began. After "ab", a preedit "x"
    // occupies 2 to 3; the next one, "xy", first deletes that stretch and then occupies 2 to 4. An
    // empty preedit removes the composition and closes it.
    CCursorRange at = state_.ime_cursor_range.value_or(*state_.cursor);
    if (state_.ime_cursor_range) {
        delete_range(CCursorRange{CCursor{state_.cursor->end()}, CCursor{at.begin()}});
    }
    std::size_t start = state_.cursor->begin();
    insert_text(preedit);
    state_.ime_enabled = !preedit.empty();
    state_.ime_cursor_range = state_.ime_enabled ? std::optional(CCursorRange{*state_.cursor}) : std::nullopt;
    if (state_.ime_enabled) {
        state_.ime_cursor_range->secondary = CCursor{start};
    }
}

void TextEdit::Pass::commit_composition(const std::string& committed) {
    // Selecting from the start of the composition to the caret makes insert_text replace the
    // preedit: in "abxy", composed from 2 to 4, committing "z" gives "abz". Without an open
    // composition the text simply goes in at the cursor.
    if (state_.ime_cursor_range) {
        state_.cursor = CCursorRange{CCursor{state_.cursor->end()}, state_.ime_cursor_range->secondary};
    }
    insert_text(committed);
    state_.ime_enabled = false;
    state_.ime_cursor_range.reset();
}

// Answers whether the field used the key.
bool TextEdit::Pass::press_key(const event::Key& k) {
    const Modifiers& m = k.modifiers;
    CCursorRange& cur = *state_.cursor;
    // Rows are those of the text as edited so far this frame.
    galley_ = changed_ ? layout() : galley_;
    switch (k.key) {
        case Key::Backspace:
            // The key is used up even in a read-only field, so it doesn't reach the widgets after
            // it.
            if (editable_) {
                erase_backward(m.ctrl);
            }
            return true;
        case Key::Delete:
            if (editable_) {
                erase_forward(m.ctrl);
            }
            return true;
        case Key::Enter:
            return press_return(m);
        case Key::Tab:
            // In all these cases Tab is left in the queue for others to use.
            if (!field_.lock_focus_ || !field_.multiline_ || !editable_ || m.shift) {
                return false;
            }
            insert_text("\t");
            return true;
        case Key::ArrowLeft:
            step_left(m);
            return true;
        case Key::ArrowRight:
            step_right(m);
            return true;
        case Key::ArrowUp:
        case Key::ArrowDown:
            if (!field_.multiline_) {
                return false;
            }
            move_caret(m, k.key == Key::ArrowUp ? galley_->cursor_up_one_row(cur.primary)
                                                : galley_->cursor_down_one_row(cur.primary));
            return true;
        case Key::PageUp:
        case Key::PageDown:
            if (!field_.multiline_) {
                return false;
            }
            move_caret(m, page_from(cur.primary, k.key == Key::PageUp));
            return true;
        case Key::Home:
            // Without Ctrl, Home and End work on the row as laid out, so in wrapped text they stop
            // at the wrap and not at the newline.
            move_caret(m, m.ctrl ? CCursor{0} : galley_->cursor_begin_of_row(cur.primary));
            return true;
        case Key::End:
            move_caret(m, m.ctrl ? galley_->end() : galley_->cursor_end_of_row(cur.primary));
            return true;
        case Key::A:
            if (!m.ctrl) {
                return false;
            }
            cur = CCursorRange{galley_->end(), CCursor{0}};
            return true;
        case Key::Z:
        case Key::Y:
            if (!m.ctrl || !editable_) {
                return false;
            }
            // Ctrl+Z undoes, while Ctrl+Y and Ctrl+Shift+Z both redo.
            step_history(k.key == Key::Y || m.shift);
            return true;
        default:
            return false;
    }
}

// Shift moves only the selection's moving end.
void TextEdit::Pass::move_caret(const Modifiers& m, CCursor c) {
    CCursorRange& cur = *state_.cursor;
    if (m.shift) {
        cur.primary = c;
    } else {
        cur = CCursorRange::one(c);
    }
}

// A selection is erased as a whole, by_word or not. Otherwise one character goes, or everything
// back to the word boundary: Ctrl+Backspace at the end of "foo bar" leaves "foo " with its space.
// At index 0 nothing happens, which also keeps the subtraction from wrapping around.
void TextEdit::Pass::erase_backward(bool by_word) {
    const CCursorRange cur = *state_.cursor;
    if (!cur.is_empty()) {
        delete_range(cur);
    } else if (cur.primary.index > 0) {
        std::size_t from = by_word ? text_ops::previous_word_boundary(text_, cur.primary.index) : cur.primary.index - 1;
        delete_range({cur.primary, CCursor{from}});
    }
}

void TextEdit::Pass::erase_forward(bool by_word) {
    const CCursorRange cur = *state_.cursor;
    if (!cur.is_empty()) {
        delete_range(cur);
    } else if (cur.primary.index < char_count(text_)) {
        std::size_t to = by_word ? text_ops::next_word_boundary(text_, cur.primary.index) : cur.primary.index + 1;
        delete_range({CCursor{to}, cur.primary});
    }
}

// The return key breaks the line of a multi-line field and ends the editing of a single-line one; any other
// Enter is left to the caller.
bool TextEdit::Pass::press_return(const Modifiers& m) {
    // Shift and Ctrl must match exactly, so a field whose return key is Shift+Enter leaves a plain
    // Enter in the queue. With no return key set, no Enter is used.
    const auto& rk = field_.return_key_;
    const bool is_return =
        rk && rk->key == Key::Enter && rk->modifiers.shift == m.shift && rk->modifiers.ctrl == m.ctrl;
    if (field_.multiline_) {
        if (!is_return || !editable_) {
            return false;
        }
        insert_text("\n");
        return true;
    }
    if (!is_return) {
        return false;
    }
    // Only noted here; apply_events gives up the focus once all events are through.
    ended_by_return_ = true;
    return true;
}

// Left and Right collapse a selection to its edge before they move; Ctrl moves by words.
void TextEdit::Pass::step_left(const Modifiers& m) {
    CCursorRange& cur = *state_.cursor;
    // With 2 to 5 selected, Left puts the caret at 2 and Right at 5, without a further step and
    // also when Ctrl is held.
    if (!cur.is_empty() && !m.shift) {
        cur = CCursorRange::one(CCursor{cur.begin()});
    } else if (m.ctrl) {
        move_caret(m, CCursor{text_ops::previous_word_boundary(text_, cur.primary.index)});
    } else if (cur.primary.index > 0) {
        move_caret(m, CCursor{cur.primary.index - 1});
    }
    state_.desired_x.reset();
}

void TextEdit::Pass::step_right(const Modifiers& m) {
    CCursorRange& cur = *state_.cursor;
    if (!cur.is_empty() && !m.shift) {
        cur = CCursorRange::one(CCursor{cur.end()});
    } else if (m.ctrl) {
        move_caret(m, CCursor{text_ops::next_word_boundary(text_, cur.primary.index)});
    } else if (cur.primary.index < char_count(text_)) {
        move_caret(m, CCursor{cur.primary.index + 1});
    }
    state_.desired_x.reset();
}

// A page is the rows the visible part of the region holds, less one.
CCursor TextEdit::Pass::page_from(CCursor c, bool up) const {
    float visible = std::min(ui_.clip_rect().height(), rect_.height());
    // With 200 visible and rows of 20 the caret moves 10 - 1 = 9 rows, so one row of the old page
    // stays in sight. The inner max avoids dividing by zero, and the outer one makes a very low
    // field still move by a row.
    int rows = std::max(1, int(visible / std::max(row_h_, 1.0f)) - 1);
    for (int i = 0; i < rows; ++i) {
        c = up ? galley_->cursor_up_one_row(c) : galley_->cursor_down_one_row(c);
    }
    return c;
}

void TextEdit::Pass::step_history(bool redo) {
    // The live text goes along because it may be newer than the last recorded step, and a later
    // redo has to bring it back.
    Undoer::State now{*state_.cursor, text_};
    auto s = redo ? state_.undoer.redo(now) : state_.undoer.undo(now);
    if (!s) {
        return;
    }
    text_ = s->text;
    state_.cursor = s->cursor;
    changed_ = true;
}

// A single-line field wider than its box scrolls to keep the caret in view.
void TextEdit::Pass::keep_caret_in_view() {
    float w = text_rect_.width();
    // Once the text fits again the scroll is dropped, or it would stay shifted out of the box.
    if (galley_->size().x <= w) {
        state_.singleline_offset = 0;
    } else if (state_.cursor && focused_) {
        float cx = galley_->pos_from_cursor(state_.cursor->primary).left();
        // In a box 100 wide with text of 250, a caret at 180 sets the offset to 82 and so shows at
        // 98, 2 inside the right edge. Moving it to 50 then sets the offset to 50, which puts the
        // caret at the left edge.
        if (cx - state_.singleline_offset > w) {
            state_.singleline_offset = cx - w + 2;
        }
        if (cx - state_.singleline_offset < 0) {
            state_.singleline_offset = cx;
        }
        // After a deletion this pulls the text back so that at most 2 stay blank behind its end.
        // The upper bound is above zero because the text is wider than the box in this branch.
        state_.singleline_offset = std::clamp(state_.singleline_offset, 0.0f, galley_->size().x - w + 2);
    }
}

// ---- painting

void TextEdit::Pass::paint(Vec2 galley_pos, bool moved) {
    // Later shapes cover earlier ones, so the selection has to be painted before the text and the
    // caret after it.
    Painter& p = ui_.painter();
    const Visuals& v = ui_.visuals();
    if (field_.frame_) {
        paint_frame(p, v);
    }
    // A framed field clips one unit further in, which keeps scrolled text off its border.
    Painter tp = p.with_clip_rect(rect_.shrink(field_.frame_ ? 1 : 0));
    if (text_.empty() && field_.hint_ && !focused_) {
        paint_hint(tp, v);
    }
    if (focused_ && state_.cursor && !state_.cursor->is_empty()) {
        paint_selection(tp, v.selection.bg_fill, galley_pos);
    }
    tp.galley(galley_pos, galley_, text_color_);
    if (focused_ && state_.cursor && editable_) {
        paint_caret(tp, v.text_cursor, galley_pos, moved);
    }
}

void TextEdit::Pass::paint_frame(Painter& p, const Visuals& v) const {
    // The focus outranks hovering; a style whose chosen stroke is empty falls back to the
    // non-interactive one, so the box keeps an outline if that has one.
    Stroke stroke =
        focused_ ? v.selection.stroke : (r_.hovered() ? v.widgets.hovered.bg_stroke : v.widgets.inactive.bg_stroke);
    if (stroke.is_empty()) {
        stroke = v.widgets.noninteractive.bg_stroke;
    }
    p.rect(rect_, v.widgets.inactive.corner_radius, v.extreme_bg_color, stroke);
}

// A plain-text hint takes the field's font and the hint colour; a formatted one keeps its own, except where a
// section left its colour unset.
void TextEdit::Pass::paint_hint(Painter& tp, const Visuals& v) const {
    // Works on a copy, since the hint belongs to the field, which the pass may not change.
    LayoutJob hj = *field_.hint_;
    Color hc = field_.hint_color_.value_or(v.weak_text());
    for (auto& s : hj.sections) {
        if (field_.hint_is_text_) {
            s.format.font = font_;
        }
        if (field_.hint_is_text_ || s.format.color.is_transparent()) {
            s.format.color = hc;
        }
    }
    // A job without sections gives no format for its text, so one section spanning all of it is
    // added.
    if (hj.sections.empty()) {
        hj.sections.push_back({0, 0, hj.text.size(), TextFormat::simple(font_, hc)});
    }
    hj.wrap.max_width = field_.multiline_ ? wrap_w_ : std::numeric_limits<float>::infinity();
    auto hg = ui_.fonts().layout_job(std::move(hj));
    // Placed by its own size, not by that of the empty text, so a centred hint is really centred.
    tp.galley(galley_pos_for(*hg), hg, hc);
}

void TextEdit::Pass::paint_selection(Painter& tp, Color fill, Vec2 galley_pos) const {
    const CCursorRange& sel = *state_.cursor;
    for (const Row& row : galley_->rows) {
        for (const Glyph& g : row.glyphs) {
            // The end is exclusive: a selection from 2 to 5 paints the glyphs 2, 3 and 4. The
            // minimum width below keeps a glyph without any advance visible.
            if (g.char_index >= sel.begin() && g.char_index < sel.end()) {
                Rect gr = Rect::from_min_size({g.pos.x, row.rect.top()},
                                              {std::max(g.advance_width, 2.0f), row.rect.height()});
                tp.rect_filled(gr.translate(galley_pos), {}, fill);
            }
        }
        // The newline of a selected row shows as a little space.
        std::size_t after = row.glyphs.empty() ? 0 : row.glyphs.back().char_index + 1;
        if (row.ends_with_newline && after >= sel.begin() && after < sel.end()) {
            Rect nr = Rect::from_min_size({row.rect.right(), row.rect.top()}, {4, row.rect.height()});
            tp.rect_filled(nr.translate(galley_pos), {}, fill);
        }
    }
}

// The caret blinks from the last interaction on, and the region scrolls to it after an edit or a move.
void TextEdit::Pass::paint_caret(Painter& tp, const TextCursorStyle& cs, Vec2 galley_pos, bool moved) {
    Rect caret = galley_->pos_from_cursor(state_.cursor->primary).translate(galley_pos);
    // A caret rectangle with no real height would be invisible, so it gets that of a row.
    if (caret.height() < 1) {
        caret.max.y = caret.min.y + row_h_;
    }
    double since = ui_.input().time - state_.last_interaction_time;
    bool on = true;
    if (cs.blink) {
        double period = cs.on_duration + cs.off_duration;
        // With 0.5 on and 0.5 off, 1.2 seconds after the last interaction the phase is 0.2: the
        // caret shows, and a repaint is asked for in 0.3 seconds. Without that request the
        // blinking would stop until some input caused a frame.
        double phase = std::fmod(since, period);
        on = phase < cs.on_duration;
        ctx_.request_repaint_after(on ? cs.on_duration - phase : period - phase);
    }
    if (on) {
        tp.line_segment({caret.left(), caret.top()}, {caret.left(), caret.bottom()}, cs.stroke);
    }
    // Reported even while the caret is blinked off, since the place for an input method's window
    // doesn't depend on blinking.
    ctx_.set_ime_cursor_rect(caret);
    if (changed_ || moved) {
        ui_.scroll_to_rect(caret.expand2({2, 0}));
    }
}

// ---- the frame's answer

TextEditOutput TextEdit::Pass::output(Vec2 galley_pos) {
    WidgetInfo info = WidgetInfo::labeled(WidgetRole::TextEdit, r_.enabled, field_.hint_ ? field_.hint_->text : "");
    // Whoever reads the widget info gets the mask of a password and not its text.
    info.current_text = field_.password_ ? masked(text_) : text_;
    r_.widget_info(info);

    TextEditOutput out;
    out.response = r_;
    out.galley = galley_;
    out.galley_pos = galley_pos;
    out.text_clip_rect = rect_;
    // Empty without the focus, whereas out.state.cursor still holds the remembered position.
    out.cursor_range = focused_ ? state_.cursor : std::nullopt;
    // Only these three members are copied; the undo history and any open composition remain in the
    // stored state.
    out.state.cursor = state_.cursor;
    out.state.desired_x = state_.desired_x;
    out.state.singleline_offset = state_.singleline_offset;
    return out;
}

}  // namespace gui
