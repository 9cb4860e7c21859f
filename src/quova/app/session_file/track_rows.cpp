/*
 * Converts track rows to a JSON array and back, and detects snapshots whose swing or expression
 * differs from 100. Writing builds one object per row, with null for an absent freeze or
 * instrument. Reading first checks the array and its length, then passes each element to
 * track_row_from_json, which uses the small field readers to replace bad values with defaults. The
 * key names must agree in both directions, since a misspelt key reads as a default and raises no
 * error.
 */
#include "quova/app/session_file/track_rows.h"

#include <cmath>
#include <limits>

#include "base/json_bounded.h"
#include "base/json_record.h"
#include "quova/app/session_file/json_bounds.h"

namespace quova_app_session_file {

using base::JsonObject;
using base::JsonValue;

namespace {

/// The 32-bit value widened, so that it reads back exactly; a value that is not finite is null.
JsonValue wide(float value) {
    // JSON has no NaN or infinity. A gain of NaN is written as null, and number_or then reads it
    // back as the default 1.0.
    return std::isfinite(value) ? JsonValue(static_cast<double>(value)) : JsonValue(nullptr);
}

JsonValue freeze_json(const FreezeRow& f) {
    return JsonObject{{"channels", unsigned{f.channels}},
                      {"effects_hash", f.effects_hash},
                      {"expression_percent", unsigned{f.expression_percent}},
                      {"layers", f.layers},
                      {"midi_engine_revision", f.midi_engine_revision},
                      {"path", f.path},
                      {"pcm_hash", f.pcm_hash},
                      {"peak_scale", wide(f.peak_scale)},
                      {"sample_rate", f.sample_rate},
                      {"source_revision", f.source_revision},
                      {"state_hash", f.state_hash},
                      {"style", f.style},
                      {"swing_percent", unsigned{f.swing_percent}},
                      {"uid", f.uid}};
}

// Only a value held as an unsigned 64-bit integer counts. A missing key, a string or a number held
// in another form gives none, so the caller's fallback applies.
std::optional<std::uint64_t> non_negative(const JsonValue* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    if (const auto* u = std::get_if<std::uint64_t>(&value->storage())) {
        return *u;
    }
    return std::nullopt;
}

std::uint64_t u64_or(const JsonValue& object, std::string_view key, std::uint64_t fallback) {
    return non_negative(object.member(key)).value_or(fallback);
}

// Caps at 100 before narrowing to eight bits, because a plain cast would turn 300 into 44. So 40
// stays 40, 300 becomes 100, and a missing or unusable value is also 100, the neutral setting.
std::uint8_t percent(const JsonValue& object, std::string_view key) {
    auto value = non_negative(object.member(key));
    return value ? static_cast<std::uint8_t>(std::min<std::uint64_t>(*value, 100)) : 100;
}

std::string text_or_empty(const JsonValue& object, std::string_view key) {
    const JsonValue* value = object.member(key);
    const std::string* text = value != nullptr ? value->if_string() : nullptr;
    return text != nullptr ? *text : std::string();
}

// The kind is tested before conversion, so null or a string gives the fallback. The cast back to
// float recovers the exact value that wide() stored.
float number_or(const JsonValue& object, std::string_view key, float fallback) {
    const JsonValue* value = object.member(key);
    return value != nullptr && value->is_number() ? static_cast<float>(value->number_or(fallback)) : fallback;
}

bool flag(const JsonValue& object, std::string_view key) {
    const JsonValue* value = object.member(key);
    const bool* b = value != nullptr ? value->if_bool() : nullptr;
    return b != nullptr && *b;
}

// A missing hash or revision becomes 0 and missing text becomes empty, while the two percentages
// default to 100. The record therefore exists even when some of its fields could not be read.
FreezeRow freeze_from_json(const JsonValue& f) {
    FreezeRow row;
    row.source_revision = u64_or(f, "source_revision", 0);
    row.state_hash = u64_or(f, "state_hash", 0);
    row.effects_hash = u64_or(f, "effects_hash", 0);
    row.pcm_hash = u64_or(f, "pcm_hash", 0);
    row.sample_rate = static_cast<std::uint32_t>(u64_or(f, "sample_rate", 0));
    row.channels = static_cast<std::uint16_t>(u64_or(f, "channels", 0));
    row.swing_percent = percent(f, "swing_percent");
    row.expression_percent = percent(f, "expression_percent");
    row.peak_scale = number_or(f, "peak_scale", 0.0f);
    row.midi_engine_revision = text_or_empty(f, "midi_engine_revision");
    row.uid = text_or_empty(f, "uid");
    row.path = text_or_empty(f, "path");
    row.style = text_or_empty(f, "style");
    row.layers = text_or_empty(f, "layers");
    return row;
}

}  // namespace

SessionResult<std::string> serialize_tracks(const std::vector<TrackRow>& rows, bool include_instruments) {
    base::JsonArray array;
    for (const TrackRow& row : rows) {
        // The instrument stays null when the caller asks for none, even if the row has one. The
        // session writer does this when the instruments go into their own racks row, so that they
        // are not stored twice.
        JsonValue instrument = nullptr;
        if (include_instruments && row.instrument) {
            instrument = JsonObject{
                {"path", row.instrument->path}, {"state_b64", row.instrument->state_b64}, {"uid", row.instrument->uid}};
        }
        array.push_back(JsonObject{{"freeze", row.freeze ? freeze_json(*row.freeze) : JsonValue(nullptr)},
                                   {"gain", wide(row.gain)},
                                   {"instrument", std::move(instrument)},
                                   {"mute", row.mute},
                                   {"pan", wide(row.pan)},
                                   {"solo", row.solo}});
    }
    return base::write_json(JsonValue(std::move(array)));
}

TrackRow track_row_from_json(const JsonValue& value) {
    TrackRow row;
    // An element that is not an object still yields a row of defaults, so the tracks after it keep
    // their positions.
    if (value.if_object() == nullptr) {
        return row;
    }
    row.gain = number_or(value, "gain", 1.0f);
    row.pan = number_or(value, "pan", 0.0f);
    row.mute = flag(value, "mute");
    row.solo = flag(value, "solo");
    // Null and a missing key both mean no instrument. Any other value creates the instrument row,
    // with empty text for what cannot be read.
    if (const JsonValue* instrument = value.member("instrument"); instrument != nullptr && !instrument->is_null()) {
        row.instrument = PartInstrumentRow{text_or_empty(*instrument, "uid"), text_or_empty(*instrument, "path"),
                                           text_or_empty(*instrument, "state_b64")};
    }
    if (const JsonValue* freeze = value.member("freeze"); freeze != nullptr && !freeze->is_null()) {
        row.freeze = freeze_from_json(*freeze);
    }
    return row;
}

SessionResult<std::vector<TrackRow>> decode_tracks(std::string_view text, std::size_t max_tracks) {
    // The inner function lets TRY return early with a JSON error, which is turned into a session
    // error in one place below.
    auto read = [&]() -> base::Result<std::vector<TrackRow>, base::JsonError> {
        auto document = TRY(base::parse_json_document_bounded(text, kMaxSessionJsonValues));
        auto elements = TRY(document.root().array("a bounded array of session tracks"));
        std::vector<TrackRow> rows;
        for (base::JsonNode element : elements) {
            // Tested before the append, so exactly max_tracks elements are accepted and the next
            // one fails the whole read. With a limit of 2, the third element is refused before it
            // is converted.
            if (rows.size() == max_tracks) {
                return base::fail(element.error("track count exceeds the session limit"));
            }
            rows.push_back(track_row_from_json(element.to_value()));
        }
        return rows;
    }();
    if (!read) {
        return base::fail(damaged("bad tracks state: " + read.error().display()));
    }
    return std::move(*read);
}

bool snapshot_uses_performance_schema(const SessionSnapshot& s) {
    // Both values must be 100 to be neutral. Swing 100 with expression 90 already needs the
    // performance schema.
    auto neutral = [](std::uint8_t swing, std::uint8_t expression) { return swing == 100 && expression == 100; };
    if (!neutral(s.swing_percent, s.expression_percent)) {
        return true;
    }
    // Frozen audio keeps its own percentages, so a neutral session can still hold a track frozen
    // at other values. Tracks and racks are searched for that reason.
    for (const TrackRow& row : s.tracks) {
        if (row.freeze && !neutral(row.freeze->swing_percent, row.freeze->expression_percent)) {
            return true;
        }
    }
    if (s.instrument_racks) {
        for (const InstrumentRackRow& rack : *s.instrument_racks) {
            if (rack.freeze && !neutral(rack.freeze->swing_percent, rack.freeze->expression_percent)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace quova_app_session_file
