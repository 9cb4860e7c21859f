/*
 * Turns the open document into the rows a session stores, and stored rows back into racks. The
 * save side only reads its inputs and returns fresh rows, trimming history and chat to their caps
 * on the way. The open side decodes row by row and polls the cancel flag before each one. A
 * session rack that cannot be rebuilt fails the whole call, while a parked bank that cannot is
 * kept as text and the others go on. What a rack carries beside itself comes back as pairs keyed
 * by rack id.
 */
#include "quova/app/session_file/session_rows.h"

#include <set>

#include "base/fnv1a.h"
#include "base/json_bounded.h"
#include "base/utf8.h"
#include "kavlo/vst3/id.h"
#include "quova/app/session_file/encoding.h"
#include "quova/app/session_file/json_bounds.h"
#include "quova/app/session_file/rack_conversion.h"

namespace quova_app_session_file {

namespace racks = quova_app_racks;
namespace va = quova_app_assistant;

namespace {

constexpr std::size_t kMaxRealtimeReturns = 4096;

// A null flag means the work cannot be cancelled. Callers ask before each row, so a row already
// being decoded is finished first.
SessionResult<void> check_cancel(const CancelFlag& cancel) {
    if (cancel && cancel->load()) {
        return base::fail(cancelled());
    }
    return {};
}

std::string_view role_name(va::ChatRole role) {
    switch (role) {
        case va::ChatRole::System:
            return "system";
        case va::ChatRole::Assistant:
            return "assistant";
        case va::ChatRole::User:
            break;
    }
    return "user";
}

std::uint64_t images_of(const va::VovidarEntry& entry) {
    if (const auto* images = std::get_if<va::Images>(&entry)) {
        return images->images ? images->images->size() : 0;
    }
    if (const auto* count = std::get_if<va::ImageCount>(&entry)) {
        return count->count;
    }
    return 0;
}

}  // namespace

std::vector<SourceRevisionRow> history_for_save(const std::vector<SourceRevisionRow>& history, std::string_view current,
                                                std::int64_t now) {
    std::vector<SourceRevisionRow> rows;
    for (const SourceRevisionRow* row : capped_history(history)) {
        rows.push_back(*row);
    }
    if (!rows.empty() && rows.back().text == current) {
        return rows;
    }
    // The number follows the newest row, not the row count, because the cap leaves gaps and rev is
    // the primary key of the source table. With revisions 1 to 50 stored and a cap of 50, new text
    // gets 51, row 2 is erased, and 1, 3 to 50 and 51 remain.
    std::int64_t rev = rows.empty() ? 1 : rows.back().rev + 1;
    if (rows.size() == kHistoryCap) {
        rows.erase(rows.begin() + 1);  // the very first revision always survives
    }
    rows.push_back(SourceRevisionRow{rev, now, "user", std::string(current)});
    return rows;
}

std::vector<VovidarConversationRow> conversation_rows(const std::vector<va::VovidarConversation>& conversations,
                                                      std::int64_t now) {
    std::size_t messages = 0;
    for (const auto& conversation : conversations) {
        for (const va::VovidarEntry& entry : *conversation.entries) {
            messages += std::holds_alternative<va::VovidarMessage>(entry) ? 1 : 0;
        }
    }
    // The test keeps the unsigned subtraction from wrapping. With a cap of 10,000, 10,003 messages
    // give 3, and the first three met, counting from the first conversation on, are skipped.
    std::size_t left_out = messages > kMaxChatRows ? messages - kMaxChatRows : 0;
    std::vector<VovidarConversationRow> rows;
    for (const auto& conversation : conversations) {
        VovidarConversationRow row{conversation.id,
                                   conversation.title ? *conversation.title : std::string(),
                                   static_cast<std::int64_t>(conversation.created_at),
                                   static_cast<std::int64_t>(conversation.updated_at),
                                   {}};
        // The images of every image entry after a message are counted together into that message's marker.
        bool last_written = false;
        std::uint64_t images = 0;
        // Closes the message written last. If that message was left out, or none has come yet, the
        // count is dropped, because no row can carry it and back() might be called on an empty
        // chat.
        const auto mark_images = [&] {
            if (last_written && images > 0) {
                row.chat.back().text += "\n\n[[quova:images=" + std::to_string(images) + "]]";
            }
            images = 0;
        };
        for (const va::VovidarEntry& entry : *conversation.entries) {
            if (const auto* message = std::get_if<va::VovidarMessage>(&entry)) {
                // This must run before last_written changes, as the images gathered so far belong
                // to the previous message. Two pictures in one entry and a count of 3 in the next
                // make that message end in [[quova:images=5]].
                mark_images();
                last_written = left_out == 0;
                if (left_out > 0) {
                    --left_out;
                    continue;
                }
                row.chat.push_back(ChatRow{now, std::string(role_name(message->role)),
                                           message->text ? *message->text : std::string()});
            } else {
                images += images_of(entry);
            }
        }
        mark_images();
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<TrackRow> track_rows_for_save(const std::vector<TrackControls>& tracks,
                                          const std::vector<std::optional<racks::PartInstrument>>& part_instruments,
                                          const std::vector<racks::InstrumentRack>& rack_list) {
    // Parts whose track row may carry an instrument. Calling front() relies on the dedicated shape
    // implying at least one member.
    std::set<std::size_t> dedicated;
    for (const racks::InstrumentRack& rack : rack_list) {
        if (rack.has_dedicated_shape()) {
            dedicated.insert(rack.members.front().part_index);
        }
    }
    std::vector<TrackRow> rows;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        TrackRow row{tracks[i].gain, tracks[i].pan, tracks[i].mute, tracks[i].solo, std::nullopt, std::nullopt};
        if (dedicated.contains(i) && i < part_instruments.size() && part_instruments[i]) {
            const racks::PartInstrument& instrument = *part_instruments[i];
            row.instrument = PartInstrumentRow{instrument.uid, base::utf8_lossy(instrument.path.native()),
                                               data_b64(instrument.state.bytes())};
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<InstrumentRackRow> rack_rows_for_save(
    const std::vector<racks::InstrumentRack>& rack_list, const std::map<racks::RackId, base::JsonValue>& identities,
    const std::map<racks::RackId, quova_app_presets::RackPreset>& presets) {
    std::vector<InstrumentRackRow> rows;
    for (const racks::InstrumentRack& rack : rack_list) {
        std::optional<base::JsonValue> identity;
        if (auto found = identities.find(rack.id); found != identities.end()) {
            identity = found->second;
        }
        std::optional<RackPresetRow> preset;
        // A preset made for a different plug-in is left out, but the rack is still stored.
        if (auto found = presets.find(rack.id); found != presets.end() && found->second.plugin_uid == rack.uid.text()) {
            preset = preset_row(found->second);
        }
        rows.push_back(rack_row(rack, std::move(identity), std::move(preset)));
    }
    return rows;
}

std::uint64_t source_hash(std::string_view source) {
    return base::Fnv1a64().update(source).value();
}

SessionResult<std::vector<racks::InstrumentRack>> prepare_snapshot_instrument_racks(const SessionSnapshot& s,
                                                                                    const CancelFlag& cancel) {
    std::vector<racks::InstrumentRack> result;
    std::uint64_t aggregate = 0;
    // A list that is present but empty means a session without racks; only an absent list leads to
    // the track rows below.
    if (s.instrument_racks) {
        std::size_t returns = 0;
        for (const InstrumentRackRow& row : *s.instrument_racks) {
            TRY(check_cancel(cancel));
            returns += row.returns.size();
            // The running sum is tested before the row is rebuilt. Racks with 4,000 and 97 returns
            // reach 4,097 and fail at the second; exactly 4,096 passes.
            if (returns > kMaxRealtimeReturns) {
                return base::fail(damaged("instrument racks declare " + std::to_string(returns) +
                                          " returns, exceeding the realtime ceiling of 4096"));
            }
            result.push_back(TRY(rack_from_row(row, aggregate)));
        }
        return result;
    }
    for (std::size_t part = 0; part < s.tracks.size(); ++part) {
        const auto& instrument = s.tracks[part].instrument;
        if (!instrument) {
            continue;
        }
        TRY(check_cancel(cancel));
        racks::PartInstrument projected{instrument->uid, instrument->path,
                                        TRY(decode_snapshot_plugin_state(instrument->state_b64, aggregate)), nullptr};
        // A uid that does not parse as a class id still gives a rack, just without this component.
        // The step reads projected.path, so it must come before projected is moved.
        if (auto id = kavlo::id::ClassId::from_str(instrument->uid)) {
            projected.component = std::make_shared<const racks::InstrumentComponent>(
                racks::InstrumentComponent::vst3(projected.path, *id));
        }
        // The id is the track index plus one, so it is never 0 and does not depend on gaps:
        // instruments on tracks 0 and 2 give racks 1 and 3.
        result.push_back(racks::InstrumentRack::dedicated_compatibility(part + 1, part, std::move(projected)));
    }
    return result;
}

SessionResult<PreparedParkedBanks> prepare_snapshot_parked_banks(const SessionSnapshot& s, const CancelFlag& cancel) {
    PreparedParkedBanks prepared;
    prepared.unreadable = s.parked_banks_unreadable;
    std::uint64_t aggregate = 0;
    for (const InstrumentRackRow& row : s.parked_banks) {
        TRY(check_cancel(cancel));
        std::string text = base::write_json(rack_row_json(row));
        auto rack = rack_from_row(row, aggregate);
        // The failure is recorded instead of passed up, which leaves cancellation as the one error
        // this function returns. Skipping here also means that presets and identities name only
        // racks that were rebuilt.
        if (!rack) {
            prepared.unreadable.push_back(std::move(text));
            continue;
        }
        if (row.preset) {
            prepared.presets.emplace_back(row.id, *row.preset);
        }
        if (row.identity) {
            prepared.identities.emplace_back(row.id, *row.identity);
        }
        prepared.racks.push_back(std::move(*rack));
    }
    return prepared;
}

// The lists skip racks that lack the item, so a position in them does not match a rack row and the
// id must be used.
SessionRackExtras session_rack_extras(const SessionSnapshot& s) {
    SessionRackExtras extras;
    if (!s.instrument_racks) {
        return extras;
    }
    for (const InstrumentRackRow& row : *s.instrument_racks) {
        if (row.freeze) {
            extras.freezes.emplace_back(row.id, *row.freeze);
        }
        if (row.identity) {
            extras.identities.emplace_back(row.id, *row.identity);
        }
        // Presets are kept like the identities, so that an active rack opens with the preset it was saved with.
        if (row.preset) {
            extras.presets.emplace_back(row.id, *row.preset);
        }
    }
    return extras;
}

// Text that does not parse within the value limit gives no ids rather than an error. An array of
// banks and a single bank are both accepted, and repeated ids are kept.
std::vector<std::uint64_t> raw_parked_rack_ids(std::string_view text) {
    std::vector<std::uint64_t> ids;
    auto value = base::parse_json_bounded(text, kMaxSessionJsonValues);
    if (!value) {
        return ids;
    }
    auto id_of = [](const base::JsonValue& element) -> std::optional<std::uint64_t> {
        const base::JsonValue* id = element.member("id");
        if (id == nullptr) {
            return std::nullopt;
        }
        // An id held as anything but an unsigned number, such as the text "7", is passed over and
        // the scan goes on.
        if (const auto* u = std::get_if<std::uint64_t>(&id->storage())) {
            return *u;
        }
        return std::nullopt;
    };
    if (const base::JsonArray* array = value->if_array()) {
        for (const base::JsonValue& element : *array) {
            if (auto id = id_of(element)) {
                ids.push_back(*id);
            }
        }
    } else if (auto id = id_of(*value)) {
        ids.push_back(*id);
    }
    return ids;
}

}  // namespace quova_app_session_file
