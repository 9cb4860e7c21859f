// The score the window opens with: the bank review score in the bank review scene (with the part that the
// assistant's wiring demonstration says it added, when that demonstration is asked for), the built-in ABC
// demonstration score under QUOVA_ABC, the file named by QUOVA_MUSICXML, else the built-in MusicXML
// demonstration score.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quova/source/model.h"

namespace quova_app_frame {

/// What the environment asks the window to open with.
struct InitialSourceChoice {
    bool bank_review_scene = false;            // QUOVA_SCREENSHOT and QUOVA_SCREENSHOT_BANK_SCENE set
    bool wiring_demonstration = false;         // QUOVA_DEBUG_CHAT or QUOVA_SCREENSHOT is "wiring"
    bool abc_demonstration = false;            // QUOVA_ABC set; its value is not read
    std::optional<std::string> musicxml_path;  // QUOVA_MUSICXML
    [[nodiscard]] static InitialSourceChoice from_environment();
};

/// The built-in demonstration scores: one two-part song for voice and piano, written once in each notation.
[[nodiscard]] std::string_view demonstration_abc();
[[nodiscard]] std::string_view demonstration_musicxml();
/// The eight-voice, two-bar score of the bank review scene.
[[nodiscard]] std::string_view bank_review_abc();

/// The source to open, first match wins. MusicXML is shown as ABC wherever it converts; a QUOVA_MUSICXML file
/// that cannot be read is reported on standard error and the built-in score opens in its place.
[[nodiscard]] quova_source::model::SourceDocument initial_source(const InitialSourceChoice& choice);

}  // namespace quova_app_frame
