// The controller's side of the audition window: the view it draws from the open session, and what the musician
// did in it, applied after the frame.
#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "quova/app/editors/plugin_editor_controller.h"
#include "quova/app/shell/rack_identities.h"

namespace quova_app_editors {

namespace {

namespace audition = quova_app_shell::audition;

constexpr std::int8_t kLowestOctave = 0;
constexpr std::int8_t kHighestOctave = 8;
// Velocity starts at 1 because MIDI treats a note-on with velocity 0 as a note-off.
constexpr std::uint8_t kSoftestVelocity = 1;
constexpr std::uint8_t kLoudestVelocity = 127;

/// What the rack playing the part has loaded, when that is verified: its rows joined with " · ".
std::string verified_sound(const quova_app_shell::ShellState& shell, std::size_t part) {
    const auto* identity = quova_app_shell::part_instrument_identity(shell, part);
    if (!identity) {
        return {};
    }
    // Another status gives null here, and a verified one may still lack rows; both yield empty
    // text, which the view replaces with kNoVerifiedSound.
    const auto* verified = std::get_if<quova_app_racks::identity_status::Verified>(&identity->status);
    if (!verified || !verified->rows) {
        return {};
    }
    std::string sound;
    for (const auto& row : *verified->rows) {
        if (!sound.empty()) {
            sound += " · ";
        }
        // A row with unit "A" and program "Piano", then one without a unit and program "Strings",
        // give "A: Piano · Strings".
        if (row.unit_name) {
            sound += *row.unit_name + ": ";
        }
        sound += row.program_name;
    }
    return sound;
}

}  // namespace

std::optional<audition::AuditionUiView> PluginEditorController::audition_ui_view(
    const quova_app_shell::ShellState& shell) const {
    if (!session) {
        return std::nullopt;
    }
    audition::AuditionUiView view;
    // The session's part may lie past the end of the current part list; the fallback counts from
    // one, so part 2 becomes "Track 3".
    view.title = session->part < shell.parts.size() ? shell.parts[session->part].name
                                                    : "Track " + std::to_string(session->part + 1);
    view.sound = verified_sound(shell, session->part);
    if (view.sound.empty()) {
        view.sound = std::string(audition::kNoVerifiedSound);
    }
    view.dedicated = !session->rack_token.has_value();
    // A session that carries a rack token is never shown as live, even with its audition flag set.
    view.live = session->audition_flag && view.dedicated;
    // The session counts channels from 0 and the view from 1.
    view.channel = static_cast<std::uint8_t>(session->audition_channel + 1);
    view.octave = audition_octave;
    view.velocity = audition_velocity;
    return view;
}

// Each request is taken out as it is applied, so a second call with the same output does nothing
// more. Stop comes first and notes last: notes in the same output are set after the releases and
// after the octave and velocity are updated.
void PluginEditorController::apply_audition_output(audition::AuditionOutput& output) {
    if (std::exchange(output.stop, false)) {
        all_notes_off();
    }
    if (const auto octave = std::exchange(output.octave_change, std::nullopt)) {
        // Released before the octave moves, so notes held under the old octave do not carry over.
        // The new value is clamped: 9 becomes 8.
        all_notes_off();
        audition_octave = std::clamp(*octave, kLowestOctave, kHighestOctave);
    }
    if (const auto velocity = std::exchange(output.velocity_change, std::nullopt)) {
        audition_velocity = std::clamp(*velocity, kSoftestVelocity, kLoudestVelocity);
    }
    if (auto notes = std::exchange(output.notes, std::nullopt)) {
        set_audition_notes(*notes);
    }
}

}  // namespace quova_app_editors
