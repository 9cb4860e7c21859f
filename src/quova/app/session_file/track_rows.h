// The state row "tracks": one JSON object a part with its mixer settings, its legacy instrument and its frozen
// audio record. Reading is lenient field by field and strict about the array and its length.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "quova/app/session_file/snapshot.h"

namespace quova_app_session_file {

[[nodiscard]] SessionResult<std::string> serialize_tracks(const std::vector<TrackRow>& rows, bool include_instruments);
[[nodiscard]] SessionResult<std::vector<TrackRow>> decode_tracks(std::string_view text, std::size_t max_tracks);
/// Never fails: a missing key, null or a value of the wrong kind takes the field's default.
[[nodiscard]] TrackRow track_row_from_json(const base::JsonValue& value);

}  // namespace quova_app_session_file
