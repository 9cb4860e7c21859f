// Finding voices and parts of a notation score by voice id text, as the part partitions and the lanes both do.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "orvik/model/score.h"

namespace quova_source::notation_voices {

/// The voice's name, else its subname, else its id.
[[nodiscard]] std::string voice_label(const orvik_core::model::Voice& voice);

struct FoundVoice {
    const orvik_core::model::Part* part = nullptr;
    const orvik_core::model::Voice* voice = nullptr;
};

/// The first voice with this id text in any part, in part and voice order, with its part.
[[nodiscard]] FoundVoice find_voice(const orvik_core::model::Score& score, std::string_view id);

[[nodiscard]] bool contains_id(const std::vector<std::string>& ids, std::string_view id);

/// The first part with as many voices as `voice_ids` whose every voice id is among them; for no ids, the first
/// part without voices.
[[nodiscard]] const orvik_core::model::Part* matching_part(const orvik_core::model::Score& score,
                                                           const std::vector<std::string>& voice_ids);

}  // namespace quova_source::notation_voices
