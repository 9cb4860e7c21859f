// The failure of reading or writing one of the program's audio files: one line naming what went wrong.
#pragma once

#include <string>

namespace quova_audio {

struct AudioFileError {
    std::string text;

    [[nodiscard]] const std::string& message() const { return text; }
};

}  // namespace quova_audio
