// What the studio's part rows and menus decide from the shell alone: whether a part is heard, whether it owns
// its sound, why its mute and solo are locked, and the shared-output facts of the freeze rules.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quova/app/racks/instrument_rack.h"
#include "quova/app/racks/shared_output.h"
#include "quova/app/shell/audio_view.h"
#include "quova/app/shell/state.h"

namespace quova_app_views_studio {

/// A muted part is silent; while any part is soloed only soloed parts are heard.
[[nodiscard]] bool part_audible(const quova_app_shell::ShellState& shell, std::size_t part);
/// The first rack (in the shell's order) that lists the part as a member; null when none does.
[[nodiscard]] const quova_app_racks::InstrumentRack* first_rack_of(const quova_app_shell::ShellState& shell,
                                                                   std::size_t part);
/// A part owns its sound unless a rack with several members lists it after its first member.
[[nodiscard]] bool owns_its_sound(const quova_app_shell::ShellState& shell, std::size_t part);
/// Why mute and solo cannot change the part: its bank plays through one shared output and is frozen, or is
/// being frozen now. None for every other part.
[[nodiscard]] std::optional<std::string> mute_solo_lock(const quova_app_shell::ShellState& shell, std::size_t part,
                                                        std::optional<quova_app_racks::RackId> running_rack_freeze);

/// The shell's racks, frozen parts and track controls as the shared-output rules read them.
class ShellSharedOutput {
  public:
    explicit ShellSharedOutput(const quova_app_shell::ShellState& shell);
    ShellSharedOutput(const ShellSharedOutput&) = delete;
    ShellSharedOutput& operator=(const ShellSharedOutput&) = delete;
    [[nodiscard]] const quova_app_racks::SharedOutputView& view() const { return view_; }

  private:
    quova_app_shell::SharedRacks racks_;
    std::unique_ptr<bool[]> frozen_;
    std::vector<quova_app_racks::PartMixSwitches> controls_;
    quova_app_racks::SharedOutputView view_;
};

/// Sends the part's mute and solo switches, as the track controls now hold them, to the audio side, mute first.
void send_part_switches(const quova_app_shell::ShellState& shell, quova_app_shell::AppAudioView& audio,
                        std::size_t part);

}  // namespace quova_app_views_studio
