/*
 * Lays out, draws and reads a two-octave piano. In each frame show() asks keys() for the key
 * rectangles, lets pointer_note() find the note under a held pointer, then walks the keys to add
 * the one held with Space and to paint them all. The list's order, white before black, serves both
 * painting and hit testing. The only state kept between frames here is a flag in the context's
 * temporary data, saying whether the current pointer press belongs to the piano.
 */
#include "quova/app/views/audition/piano_keyboard.h"

#include <algorithm>
#include <array>
#include <optional>

#include "gui/context.h"
#include "quova/app/support/chrome.h"
#include "quova/ui/fonts.h"

namespace quova_app_views::piano_keyboard {

namespace {

// Two octaves of seven white keys; it must agree with the two passes of the loop in keys(), or the
// keys would not fill the area.
constexpr int kWhiteKeysShown = 14;
constexpr float kBlackKeyOffset = 0.3F;  // of a white key's width, left of the slot boundary
// Twice kBlackKeyOffset, which centres a black key on the boundary between two white slots.
constexpr float kBlackKeyWidth = 0.6F;
constexpr float kBlackKeyHeight = 0.62F;  // of the keyboard's height
constexpr float kKeyInset = 0.5F;
constexpr float kFocusInset = 2;
constexpr float kKeyRadius = 2;
constexpr float kLabelLift = 12;
constexpr float kLabelSize = 10;

constexpr std::uint32_t kEdge = 0x191F2A;
constexpr std::uint32_t kWhiteTop = 0xFBF9F0, kWhiteBottom = 0xC2C9CF;
constexpr std::uint32_t kBlackTop = 0x3B4351, kBlackBottom = 0x0A0E15;
constexpr std::uint32_t kHeldTop = 0x4EAEDC, kHeldBottom = 0x185C91;
constexpr std::uint32_t kFocusStroke = 0x43A6F2;
constexpr std::uint32_t kLabelColour = 0x26303D;

constexpr std::array<std::string_view, 12> kNoteNames = {"C",  "C♯", "D",  "D♯", "E",  "F",
                                                         "F♯", "G",  "G♯", "A",  "A♯", "B"};

struct KeyShape {
    int offset = 0;  // semitones above the octave's C
    int slot = 0;
};
// White keys in slot order, then the black keys with the slot whose left boundary they straddle.
constexpr std::array<KeyShape, 7> kWhiteKeys = {{{0, 0}, {2, 1}, {4, 2}, {5, 3}, {7, 4}, {9, 5}, {11, 6}}};
// For example, F♯ is {6, 4}: six semitones above C, across the left edge of G's slot. Slot 3 is
// absent because no black key lies between E and F.
constexpr std::array<KeyShape, 5> kBlackKeys = {{{1, 1}, {3, 2}, {6, 4}, {8, 5}, {10, 6}}};

gui::Color colour(std::uint32_t rgb) {
    return gui::Color::hex(rgb);
}

/// The note the pointer holds, keeping the pointer-owned flag between frames.
std::optional<std::uint8_t> pointer_note(gui::Ui& ui, const gui::Rect& area, const std::vector<PianoKey>& list,
                                         gui::Id owned_id) {
    auto& ctx = ui.ctx();
    const auto& input = ui.input();
    bool owned = ctx.data().get_temp<bool>(owned_id).value_or(false);
    const auto pos = input.hover_pos();
    // A window or popup lying over the piano at the pointer has another layer, so presses on it do
    // not play keys beneath.
    const bool over_our_layer = pos && ctx.layer_id_at(*pos) == std::optional(ui.layer_id());
    if (!input.focused) {
        owned = false;
    } else {
        // A press stays owned while the button is down, even where the pointer is off the keys but
        // still on this layer; no note sounds there, and sliding back resumes. Leaving the layer
        // ends ownership until a new press.
        owned = owned && input.primary_down() && ui.is_enabled() && over_our_layer;
        // Ownership starts only with a press inside the area, so a drag begun elsewhere plays
        // nothing when it crosses the keys.
        if (input.primary_pressed() && ui.is_enabled() && pos && area.contains(*pos) && over_our_layer) {
            owned = true;
        }
    }
    std::optional<std::uint8_t> note;
    if (owned && pos) {
        // Searched from the end because black keys come last and overlap the white ones; a point
        // on both must give the black key.
        for (auto key = list.rbegin(); key != list.rend(); ++key) {
            if (key->rect.contains(*pos)) {
                note = key->note;
                break;
            }
        }
    }
    ctx.data().insert_temp(owned_id, owned);
    return note;
}

}  // namespace

std::vector<PianoKey> keys(const gui::Rect& area, std::int8_t octave) {
    const float width = area.width() / kWhiteKeysShown;
    std::vector<PianoKey> white;
    std::vector<PianoKey> black;
    for (int i = 0; i < 2; ++i) {
        // Octave 4 gives 60 and 72 for its two Cs. The sum is done in int, so notes beyond the
        // range can be tested before the cast to uint8_t.
        const int c = 12 * (octave + 1 + i);
        const float left = area.left() + static_cast<float>(7 * i) * width;
        for (const auto& shape : kWhiteKeys) {
            const int note = c + shape.offset;
            // A skipped note leaves its place empty and the others do not move. Octave 9 starts at
            // 120, so only C to G of its first octave remain and the second, from 132, is blank.
            if (note < 0 || note > 127) {
                continue;
            }
            const float x = left + static_cast<float>(shape.slot) * width;
            white.push_back(
                {gui::Rect({x, area.top()}, {x + width, area.bottom()}), static_cast<std::uint8_t>(note), false});
        }
        for (const auto& shape : kBlackKeys) {
            const int note = c + shape.offset;
            if (note < 0 || note > 127) {
                continue;
            }
            // With white keys 20 wide and left at 0, F♯ runs from 4 * 20 - 6 = 74 to 86, centred
            // on the boundary at 80.
            const float x = left + static_cast<float>(shape.slot) * width - kBlackKeyOffset * width;
            black.push_back(
                {gui::Rect({x, area.top()}, {x + kBlackKeyWidth * width, area.top() + kBlackKeyHeight * area.height()}),
                 static_cast<std::uint8_t>(note), true});
        }
    }
    white.insert(white.end(), black.begin(), black.end());
    return white;
}

// Uses the same numbering as keys(): note 61 has remainder 1 and 61 / 12 - 1 = 4, giving "C♯4".
std::string note_label(std::uint8_t note) {
    return std::string(kNoteNames[note % 12]) + std::to_string(note / 12 - 1);
}

std::vector<std::uint8_t> show(gui::Ui& ui, std::int8_t octave) {
    gui::Rect area;
    (void)ui.allocate_exact_size({ui.available_width(), kKeyboardHeight}, gui::Sense::hover(), &area);
    const std::vector<PianoKey> list = keys(area, octave);
    const gui::Id owned_id = ui.id().with("piano_pointer_owned");

    std::vector<std::uint8_t> held;
    // Read before the drawing loop, so the key under the pointer is painted as held in this same
    // frame.
    if (auto note = pointer_note(ui, area, list, owned_id)) {
        held.push_back(*note);
    }
    const auto& input = ui.input();
    auto& painter = ui.painter();
    for (const auto& key : list) {
        const std::string label = note_label(key.note);
        // The id follows the note and not the position, so a note that stays visible after an
        // octave change keeps its identity.
        const gui::Response response =
            ui.interact(key.rect, ui.id().with("piano_key").with(key.note), gui::Sense::click());
        response.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Button, ui.is_enabled(), label));
        // Tests the key's state instead of a click, so the note lasts as long as Space is down. It
        // ends when the key or the program's window loses focus.
        if (ui.is_enabled() && response.has_focus() && input.focused && input.key_down(gui::Key::Space)) {
            held.push_back(key.note);
        }
        const bool is_held = std::find(held.begin(), held.end(), key.note) != held.end();
        const std::uint32_t top = is_held ? kHeldTop : key.black ? kBlackTop : kWhiteTop;
        const std::uint32_t bottom = is_held ? kHeldBottom : key.black ? kBlackBottom : kWhiteBottom;
        quova_app_support::chrome::draw_beveled_control(painter, key.rect.shrink(kKeyInset), top, bottom, kEdge,
                                                        kKeyRadius);
        if (response.has_focus()) {
            painter.rect_stroke(key.rect.shrink(kFocusInset), gui::CornerRadius::same(2),
                                gui::Stroke{2, colour(kFocusStroke)});
        }
        if (key.note % 12 == 0) {
            painter.text({key.rect.center().x, key.rect.bottom() - kLabelLift}, gui::Align2::CenterCenter, label,
                         quova_ui::fonts::ui_font(kLabelSize), colour(kLabelColour));
        }
        (void)response.on_hover_text(label + " · hold to play; Tab then hold Space for keyboard audition");
    }
    // Pointer and Space may hold different keys or the same one: 64 and 60 become 60, 64, while 60
    // twice becomes a single 60. Sorting comes first because unique removes only neighbouring
    // duplicates.
    if (held.size() > 1) {
        std::sort(held.begin(), held.end());
        held.erase(std::unique(held.begin(), held.end()), held.end());
    }
    return held;
}

}  // namespace quova_app_views::piano_keyboard
