/*
 * Answers questions about a part by searching the shell's track controls, racks and frozen flags
 * on each call, so the answers follow the shell without any cache. The rack rules all start from
 * the first rack that lists the part, which makes rack order significant. ShellSharedOutput
 * differs: it copies the flags and switches when built and does not see later changes.
 */
#include "quova/app/views/studio/part_rules.h"

#include <algorithm>

#include "quova/app/shell/audio_view.h"
#include "quova/app/support/i18n.h"

namespace quova_app_views_studio {
namespace {

// Points into the shell's list, so it must not be kept across a change to it. Callers read null as
// neither muted nor soloed.
const quova_app_shell::TrackControls* controls_of(const quova_app_shell::ShellState& shell, std::size_t part) {
    for (const auto& entry : shell.track_controls) {
        if (entry.part == part) {
            return &entry.controls;
        }
    }
    return nullptr;
}

bool lists(const quova_app_racks::InstrumentRack& rack, std::size_t part) {
    return std::any_of(rack.members.begin(), rack.members.end(),
                       [part](const auto& m) { return m.part_index == part; });
}

// Parts beyond the end of the flags count as not frozen.
bool is_frozen(const quova_app_shell::ShellState& shell, std::size_t part) {
    return part < shell.part_frozen.size() && shell.part_frozen[part];
}

}  // namespace

bool part_audible(const quova_app_shell::ShellState& shell, std::size_t part) {
    const auto* own = controls_of(shell, part);
    if (own && own->mute) {
        return false;
    }
    const bool any_solo = std::any_of(shell.track_controls.begin(), shell.track_controls.end(),
                                      [](const auto& e) { return e.controls.solo; });
    // Mute was tested first and beats solo, yet a part that is both still silences the unsoloed
    // ones. With part 0 soloed, a part without controls is silent too.
    return !any_solo || (own && own->solo);
}

const quova_app_racks::InstrumentRack* first_rack_of(const quova_app_shell::ShellState& shell, std::size_t part) {
    for (const auto& rack : *shell.racks) {
        if (lists(rack, part)) {
            return &rack;
        }
    }
    return nullptr;
}

bool owns_its_sound(const quova_app_shell::ShellState& shell, std::size_t part) {
    const auto* rack = first_rack_of(shell, part);
    // Dedicated racks and racks with a single member leave every part its own sound.
    if (!rack || rack->has_dedicated_shape() || rack->members.size() < 2) {
        return true;
    }
    return rack->members.front().part_index == part;
}

std::optional<std::string> mute_solo_lock(const quova_app_shell::ShellState& shell, std::size_t part,
                                          std::optional<quova_app_racks::RackId> running_rack_freeze) {
    const auto* rack = first_rack_of(shell, part);
    if (!rack || rack->has_dedicated_shape() || !rack->bank ||
        rack->bank->output_mode != quova_app_racks::BankOutputMode::SharedMain) {
        return std::nullopt;
    }
    namespace i18n = quova_app_support::i18n;
    // One frozen member is enough to lock the whole bank, and this reason comes before that of a
    // running freeze.
    const bool any_frozen = std::any_of(rack->members.begin(), rack->members.end(),
                                        [&](const auto& m) { return is_frozen(shell, m.part_index); });
    if (any_frozen) {
        return std::string(
            i18n::tr("This bank is frozen on one shared output — unfreeze it to mute or solo its parts"));
    }
    if (running_rack_freeze && *running_rack_freeze == rack->id) {
        return std::string(i18n::tr(
            "This bank is being frozen on one shared output — wait for the render or cancel it to mute or solo its "
            "parts"));
    }
    return std::nullopt;
}

ShellSharedOutput::ShellSharedOutput(const quova_app_shell::ShellState& shell)
    : racks_(shell.racks), frozen_(std::make_unique<bool[]>(shell.part_frozen.size())) {
    // A span needs bools lying side by side in memory, hence the plain array.
    std::copy(shell.part_frozen.begin(), shell.part_frozen.end(), frozen_.get());
    controls_.reserve(shell.track_controls.size());
    for (const auto& e : shell.track_controls) {
        controls_.push_back({e.part, e.controls.mute, e.controls.solo});
    }
    // Set last, when frozen_ and controls_ are filled and no longer grow. The span looks into
    // frozen_, so the view is valid only as long as this object.
    view_ = {*racks_, std::span<const bool>(frozen_.get(), shell.part_frozen.size()), controls_};
}

void send_part_switches(const quova_app_shell::ShellState& shell, quova_app_shell::AppAudioView& audio,
                        std::size_t part) {
    const auto* own = controls_of(shell, part);
    // A part without controls sends false for both, which clears whatever was set before.
    audio.set_part_mute(part, own && own->mute);
    audio.set_part_solo(part, own && own->solo);
}

}  // namespace quova_app_views_studio
