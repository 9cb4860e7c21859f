/*
 * Turns the part routes into the short readouts of one row and the tooltip lines behind their
 * marks. The channel readout needs the whole list of routes, because a port letter appears only
 * when another route would otherwise look the same. wiring_columns and wiring_columns_tooltip
 * check the part index before they call the helpers, which index without a check. current_label
 * stands apart and works from the stored plug-in and the scanned catalog.
 */
#include "quova/app/views/instruments/wiring_columns.h"

#include "base/unicode.h"
#include "quova/app/wiring/bank_labels.h"

namespace quova_app_views_instruments {

namespace {

namespace part_map = quova_app_racks_part_map;
using quova_app_support::i18n::tr_fmt_in;
using quova_app_support::i18n::tr_in;

constexpr std::string_view kNone = "—";
/// Ports past Z are all shown as Z.
constexpr std::uint32_t kLastPortLetter = 25;

// A null component is tested first and counts as not being an Audio Unit, so current_label shows
// such a row as "VST3".
bool is_audio_unit(const quova_app_racks::SharedComponent& component) {
    return component &&
           std::holds_alternative<quova_audio::instrument_component::AudioUnitV2Component>(component->variant());
}

std::string bank_text(Lang lang, const part_map::PartRoute& route) {
    if (std::holds_alternative<part_map::sound::GeneralMidi>(route.sound)) {
        return "GM";
    }
    if (const auto* bank = std::get_if<part_map::sound::Bank>(&route.sound)) {
        // A blank name is treated like no name, so bank 3 with the name "  " reads "Bank 3" rather
        // than an empty cell.
        if (bank->name && !base::is_blank(*bank->name)) {
            return std::string(base::trim(*bank->name));
        }
        return tr_fmt_in(lang, "Bank {}", {std::to_string(bank->number)});
    }
    return std::string(kNone);
}

/// Another route of the same bank on the same channel but another port: the channel needs its port letter.
bool port_needed(std::span<const part_map::PartRoute> routes, std::size_t part) {
    const auto& route = routes[part];
    const auto* bank = std::get_if<part_map::sound::Bank>(&route.sound);
    // Without a channel or a port there is nothing to tell apart, and the checks here make the
    // dereferences below valid.
    if (!bank || !route.wired_channel || !route.port) {
        return false;
    }
    for (std::size_t i = 0; i < routes.size(); ++i) {
        if (i == part) {
            continue;
        }
        const auto* other = std::get_if<part_map::sound::Bank>(&routes[i].sound);
        // The banks are compared as whole values, not by number alone. A route without a port is
        // passed over, so it never forces a letter.
        if (other && *other == *bank && routes[i].wired_channel == route.wired_channel && routes[i].port &&
            *routes[i].port != *route.port) {
            return true;
        }
    }
    return false;
}

std::string channel_text(std::span<const part_map::PartRoute> routes, std::size_t part) {
    const auto& route = routes[part];
    std::string text(kNone);
    if (route.wired_channel) {
        text = std::to_string(*route.wired_channel);
        if (port_needed(routes, part)) {
            // Port 0 gives A and port 1 gives B, so channel 3 on port 1 reads "B3". The port is
            // capped before the conversion to char, which keeps the letter within A to Z.
            text = std::string(1, char('A' + std::min(*route.port, kLastPortLetter))) + text;
        }
    }
    bool flagged = false;
    for (const auto& issue : route.issues) {
        if (const auto* mismatch = std::get_if<part_map::issue::Mismatch>(&issue)) {
            // Wired channel 3 with score channel 5 reads "3 ≠5".
            text += " ≠" + std::to_string(mismatch->score);
        }
        if (std::holds_alternative<part_map::issue::Clash>(issue) ||
            std::holds_alternative<part_map::issue::Faulted>(issue)) {
            flagged = true;
        }
    }
    // The mark is added once after the loop, however many issues ask for it, and so stands behind
    // the mismatches: "3 ≠5 !".
    if (flagged) {
        text += " !";
    }
    return text;
}

}  // namespace

std::string current_label(Lang lang, const std::optional<quova_app_racks::PartInstrument>& plugin,
                          const std::vector<quova_app_catalog::InstrumentInfo>& catalog,
                          const std::optional<std::string>& program) {
    if (!plugin) {
        return quova_app_wiring::general_midi_label(lang, program);
    }
    for (const auto& row : catalog) {
        // Path and uid must both match; a row that shares only the path is a different instrument
        // here.
        if (row.path == plugin->path && row.uid == plugin->uid) {
            return row.name + " · " + (is_audio_unit(row.component) ? "AUv2" : "VST3");
        }
    }
    // The stored name falls back in steps: the component's display name, then the file name
    // without its extension ("Piano.vst3" gives "Piano"), then the uid when the path is empty.
    const std::string stored = plugin->component       ? std::string(plugin->component->display_name())
                               : !plugin->path.empty() ? plugin->path.stem().string()
                                                       : plugin->uid;
    return std::string(tr_in(lang, "Missing instrument")) + " · " + stored;
}

std::array<std::string, 3> wiring_columns(Lang lang, std::span<const part_map::PartRoute> routes, std::size_t part) {
    if (part >= routes.size()) {
        return {std::string(kNone), std::string(kNone), std::string(kNone)};
    }
    const auto& route = routes[part];
    std::string output(kNone);
    // An output is shown for bank routes only. A dedicated route keeps the dash even when it
    // carries an output.
    if (std::holds_alternative<part_map::sound::Bank>(route.sound) && route.output) {
        output = *route.output;
    }
    return {bank_text(lang, route), channel_text(routes, part), output};
}

std::vector<std::string> wiring_columns_tooltip(Lang lang, std::span<const part_map::PartRoute> routes,
                                                std::size_t part) {
    std::vector<std::string> lines;
    if (part >= routes.size()) {
        return lines;
    }
    const auto& route = routes[part];
    // The same text as the Bank column, so the tooltip names the bank as the row does.
    const std::string bank = bank_text(lang, route);
    const std::string wired = std::to_string(route.wired_channel.value_or(0));
    for (const auto& issue : route.issues) {
        if (const auto* clash = std::get_if<part_map::issue::Clash>(&issue)) {
            lines.push_back(tr_fmt_in(lang, "Ch {} is also used by {} in {} — this bank is not playing.",
                                      {wired, clash->with, bank}));
        } else if (const auto* mismatch = std::get_if<part_map::issue::Mismatch>(&issue)) {
            lines.push_back(tr_fmt_in(lang, "Score channel {} → wired to {} Ch {}",
                                      {std::to_string(mismatch->score), bank, std::to_string(mismatch->wired)}));
        } else if (std::holds_alternative<part_map::issue::Faulted>(issue)) {
            lines.emplace_back(tr_in(lang, "This bank failed validation and is not playing"));
        }
    }
    return lines;
}

}  // namespace quova_app_views_instruments
