/*
 * Builds the shell's rows in two passes: the first copies names, colours and staff lanes from the
 * studio tracks, the second adds instrument data from the compiled score. The second pass matches
 * by index alone, so rows must stay in track order.
 */
#include "quova/app/control/document/part_rows.h"

#include "quova/source/general_midi_names.h"
#include "quova/source/part_extract.h"

namespace quova_app_control::document {

std::vector<quova_app_shell::PartRow> part_rows_from_studio_projection(
    const std::vector<quova_score::projection::StudioPartTrack>& tracks) {
    std::vector<quova_app_shell::PartRow> rows;
    rows.reserve(tracks.size());
    for (const auto& t : tracks) {
        quova_app_shell::PartRow row;
        row.name = t.name;
        row.id = t.part.value;
        for (const auto& lane : t.lanes) {
            row.lanes.push_back(quova_app_shell::StaffLane{lane.name, lane.height});
        }
        row.secondary_label = t.instrument_label;
        row.voice_key = t.status_label;
        row.color = t.colour;
        row.lane_weight = t.height;
        // Only the first flag comes from the track; the second starts at 0.
        row.flags = {static_cast<std::uint8_t>(t.frozen ? 1 : 0), 0};
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<quova_app_shell::PartRow> part_rows_from_session(const ScoreSession& session) {
    auto rows = part_rows_from_studio_projection(session.studio.tracks);
    const auto* compiled = session.current_compiled();
    if (!compiled) {
        return rows;
    }
    const auto lanes = quova_source::part_extract::lane_specs(*compiled);
    const auto programs = quova_source::part_extract::lane_programs(*compiled);
    // The loop indexes both lists by row number, so this check keeps it in bounds: 3 rows with 2
    // programs return as the first pass left them.
    if (lanes.size() != rows.size() || programs.size() != rows.size()) {
        return rows;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].instrument_name = lanes[i].instrument;
        rows[i].score_channel = lanes[i].channel;
        // A lane without a program still gets its instrument and channel.
        if (programs[i].program) {
            rows[i].program_name = std::string(quova_source::general_midi::program_name(*programs[i].program));
        }
    }
    return rows;
}

}  // namespace quova_app_control::document
