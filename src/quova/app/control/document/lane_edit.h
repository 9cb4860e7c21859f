// A lane's General MIDI program or score MIDI channel, written back into the ABC source and applied, so that the
// source stays the one truth. A MusicXML score is read-only here; nothing changes while playback runs or while
// the editor holds text that was not applied.
#pragma once

#include <cstdint>
#include <string_view>

#include "quova/app/control/document/documents.h"

namespace quova_app_control::document {

void edit_lane_program(Documents& d, DocumentHost& host, std::string_view lane, std::uint8_t program);
void edit_lane_channel(Documents& d, DocumentHost& host, std::string_view lane, std::uint8_t channel);

}  // namespace quova_app_control::document
