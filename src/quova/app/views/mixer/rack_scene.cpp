/*
 * Builds one instrument rack from constants, hands it to the shell, and then reports levels for
 * its returns. Members are taken from the first parts of the score and the returns from a fixed
 * table, and both draw their output buses from one running count. The rack goes in before the
 * meter levels, because the levels name the rack and returns by the ids installed with it. Nothing
 * is kept here between calls.
 */
#include "quova/app/views/mixer/rack_scene.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/track_controls.h"

namespace quova_app_views_mixer {
namespace {

namespace racks = quova_app_racks;

constexpr racks::RackId kSceneRack = 9001;
constexpr std::string_view kScenePath = "/Screenshot/Kontakt.vst3";
constexpr std::string_view kSceneClass = "0123456789ABCDEFFEDCBA9876543210";
// An upper limit: a score with a single part yields a rack with one member.
constexpr std::size_t kSceneMembers = 2;

struct SceneReturn {
    racks::RackReturnId id;
    std::string_view label;
    float gain;
    float pan;
    bool mute;
    bool solo;
    float left_peak;
    float right_peak;
};
// The rows differ in pan side, switches and peaks, so one picture shows a plain, a soloed and a
// muted return with uneven meters.
constexpr std::array<SceneReturn, 3> kSceneReturns{{
    {9101, "Close", 1.0f, -0.2f, false, false, 0.86f, 0.64f},
    {9102, "Room", 0.72f, 0.15f, false, true, 0.48f, 0.72f},
    {9103, "Hall", 0.55f, 0.35f, true, false, 0.31f, 0.22f},
}};

}  // namespace

void install_screenshot_rack_scene(quova_app_shell::ShellState& shell) {
    if (shell.parts.empty()) {
        return;
    }
    racks::InstrumentRack rack;
    rack.id = kSceneRack;
    rack.path = kScenePath;
    rack.uid = racks::RackClassRef::explicit_text(std::string(kSceneClass));
    rack.state = racks::SharedPluginState(std::vector<std::uint8_t>{});
    const std::size_t members = std::min(shell.parts.size(), kSceneMembers);
    for (std::size_t k = 0; k < members; ++k) {
        racks::RackMemberRoute member;
        member.part_index = k;
        member.event_bus = 0;
        member.midi.value = racks::RackMidiRoute::Explicit{std::uint8_t(k)};
        // Member k takes bus k and return n takes bus members + n, so the two groups never share a
        // bus. Two members put the returns on buses 2, 3 and 4; one member puts them on 1, 2 and
        // 3.
        member.output.value = racks::RackMemberOutput::Bus{std::uint32_t(k)};
        rack.members.push_back(std::move(member));
    }
    std::vector<quova_app_shell::RackReturnPeak> peaks;
    for (std::size_t n = 0; n < kSceneReturns.size(); ++n) {
        const SceneReturn& r = kSceneReturns[n];
        rack.returns.push_back({.id = r.id,
                                .output_bus = std::uint32_t(members + n),
                                .label = std::string(r.label),
                                .gain = r.gain,
                                .pan = r.pan,
                                .mute = r.mute,
                                .solo = r.solo});
        peaks.push_back({kSceneRack, r.id, r.left_peak, r.right_peak});
    }
    // The rack is moved from here. The peaks hold their own copies of the ids, so they stay usable
    // on the next line.
    quova_app_shell::install_instrument_racks(shell, {std::move(rack)});
    quova_app_shell::update_rack_return_meters(shell, peaks, 0);
}

}  // namespace quova_app_views_mixer
