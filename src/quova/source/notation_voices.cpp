/*
 * Searches a score's parts and voices in order, comparing id texts. The pointers returned lead
 * into the score, so it must outlive them.
 */
#include "quova/source/notation_voices.h"

#include <algorithm>

namespace quova_source::notation_voices {

namespace om = orvik_core::model;

std::string voice_label(const om::Voice& voice) {
    const om::VoicePropertiesModel& properties = voice.properties;
    // The first property that is set wins, even if its text is empty.
    for (const auto* text : {&properties.name, &properties.nm, &properties.subname, &properties.snm}) {
        if (*text) {
            return (*text)->value;
        }
    }
    return voice.id.text;
}

FoundVoice find_voice(const om::Score& score, std::string_view id) {
    for (const om::Part& part : score.parts) {
        for (const om::Voice& voice : part.voices) {
            if (voice.id.text == id) {
                return {&part, &voice};
            }
        }
    }
    // Both pointers are null when no voice matches.
    return {};
}

bool contains_id(const std::vector<std::string>& ids, std::string_view id) {
    return std::ranges::find(ids, id) != ids.end();
}

const om::Part* matching_part(const om::Score& score, const std::vector<std::string>& voice_ids) {
    for (const om::Part& part : score.parts) {
        // Order does not matter: ids 2, 1 match a part with voices 1, 2. The count keeps a part
        // with voice 1 alone from matching them.
        if (part.voices.size() == voice_ids.size() && std::ranges::all_of(part.voices, [&](const om::Voice& voice) {
                return contains_id(voice_ids, voice.id.text);
            })) {
            return &part;
        }
    }
    return nullptr;
}

}  // namespace quova_source::notation_voices
