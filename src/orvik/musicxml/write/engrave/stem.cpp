/*
 * Puts clefs and pitches on one diatonic step scale, so that subtracting a note's number from the
 * middle line's tells how far away the head lies and on which side. Both numbers must keep the
 * same origin. A separate lookup tells from its name whether a note type has a stem.
 */
#include "orvik/musicxml/write/engrave/stem.h"

#include <array>

#include "orvik/musicxml/write/attributes.h"

namespace orvik_core::musicxml::engrave::stem {

std::int32_t middle_line(std::optional<std::string_view> clef) {
    const attributes::ClefModel model = attributes::clef_model(clef);
    const auto line_or = [&](std::int32_t fallback) {
        if (model.line.size() == 1 && model.line[0] >= '1' && model.line[0] <= '5') {
            return static_cast<std::int32_t>(model.line[0] - '0');
        }
        return fallback;
    };
    if (model.sign == "G") {
        return 45 - 2 * line_or(2);
    }
    if (model.sign == "C") {
        return 41 - 2 * line_or(3);
    }
    if (model.sign == "F") {
        return 37 - 2 * line_or(4);
    }
    return 41;
}

std::int32_t diatonic_number(char32_t step, std::int8_t octave) {
    static constexpr std::array<std::int32_t, 7> from_a{5, 6, 0, 1, 2, 3, 4};  // A B C D E F G above C
    char32_t letter = step;
    if (letter >= U'a' && letter <= U'z') {
        letter = letter - U'a' + U'A';
    }
    // A letter outside A to G counts as C.
    const std::int32_t degree = letter >= U'A' && letter <= U'G' ? from_a[letter - U'A'] : 0;
    return 7 * (std::int32_t{octave} + 1) + degree;
}

std::int32_t middle_distance(std::optional<std::string_view> clef, char32_t step, std::int8_t octave) {
    return middle_line(clef) - diatonic_number(step, octave);
}

bool note_type_has_stem(std::string_view type_name) {
    static constexpr std::array<std::string_view, 10> stemmed{"half", "quarter", "eighth", "16th",  "32nd",
                                                              "64th", "128th",   "256th",  "512th", "1024th"};
    for (const std::string_view name : stemmed) {
        if (name == type_name) {
            return true;
        }
    }
    return false;
}

}  // namespace orvik_core::musicxml::engrave::stem
