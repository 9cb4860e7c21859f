// The two-octave piano of the instrument audition: held with the mouse (press a key and keep the button down;
// sliding moves the note) or from the computer keyboard (Tab onto a key, then hold Space). It answers, every
// frame, which notes are held; turning them into note-on and note-off is the audition's ledger.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/geometry.h"
#include "gui/ui.h"

namespace quova_app_views::piano_keyboard {

inline constexpr float kKeyboardHeight = 112;

struct PianoKey {
    gui::Rect rect;
    std::uint8_t note = 0;
    bool black = false;
};

/// The keys of the two octaves from the C of `octave`, laid over `area`: white keys first, then black keys, so
/// that black keys are drawn on top and found first from the end. Notes outside 0 to 127 are left out.
[[nodiscard]] std::vector<PianoKey> keys(const gui::Rect& area, std::int8_t octave);

/// "C4" for note 60, "C♯-1" for note 1.
[[nodiscard]] std::string note_label(std::uint8_t note);

/// Draws the keyboard and answers the held notes, ascending, without duplicates: at most one from the pointer and
/// one from the focused key.
[[nodiscard]] std::vector<std::uint8_t> show(gui::Ui& ui, std::int8_t octave);

}  // namespace quova_app_views::piano_keyboard
