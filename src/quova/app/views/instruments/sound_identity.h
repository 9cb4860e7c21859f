// Which instrument the application believes plays a part, and how sure it is: the built-in program, the
// catalog's or the plug-in's product name, the preset it loaded, the programs it reports or the musician's own
// label, with the evidence and the way to change it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "quova/app/catalog/instrument_info.h"
#include "quova/app/shell/state.h"

namespace quova_app_views_instruments::track_sound_identity {

struct TrackSoundIdentity {
    /// One line, shown in chips and as the first line of the details.
    std::string chip;
    /// The preset status, the user mapping, the verification state or "Built-in instrument".
    std::string status;
    /// Several lines joined with "\n": the chip, then the evidence and guidance.
    std::string details;
    friend bool operator==(const TrackSoundIdentity&, const TrackSoundIdentity&) = default;
};

/// `program` is the General MIDI program the caller shows for the part; `editor_pending` is true while the
/// caller knows the part's plug-in editor to be open or closing.
[[nodiscard]] TrackSoundIdentity for_part(const quova_app_shell::ShellState& shell, std::size_t part,
                                          const std::string& program,
                                          const std::vector<quova_app_catalog::InstrumentInfo>& catalog,
                                          bool editor_pending);

}  // namespace quova_app_views_instruments::track_sound_identity
