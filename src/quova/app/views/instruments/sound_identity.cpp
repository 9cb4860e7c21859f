/*
 * Works out how a part's sound is presented: a chip, a status line and a longer details text.
 * for_part looks for the rack that has the part as a member, then for the part's own plug-in; with
 * neither, the sound is the built-in General MIDI one. For a plug-in it gathers the catalog entry
 * and the identity the plug-in reported, which counts only while it matches the rack's path and
 * class. The status is the first that applies of a recorded preset, a user label, a pending editor
 * and the reported identity. The details always begin with the chip on a line of its own, which
 * sound_details.cpp relies on when it puts the route there.
 */
#include "quova/app/views/instruments/sound_identity.h"

#include "base/unicode.h"
#include "kavlo/vst3/id.h"
#include "quova/app/presets/rack_preset_text.h"
#include "quova/app/shell/rack_identities.h"
#include "quova/app/shell/rack_presets.h"
#include "quova/app/wiring/bank_labels.h"

namespace quova_app_views_instruments::track_sound_identity {

namespace {

namespace i18n = quova_app_support::i18n;
namespace racks = quova_app_racks;
using quova_app_catalog::InstrumentInfo;
using quova_app_support::i18n::Lang;
using quova_app_support::i18n::tr_fmt_in;
using quova_app_support::i18n::tr_in;

// The first rack in list order wins. The pointer leads into the shell's rack list, so it must not
// be kept beyond a change to that list.
const racks::InstrumentRack* rack_of(const quova_app_shell::ShellState& shell, std::size_t part) {
    for (const auto& rack : *shell.racks) {
        for (const auto& member : rack.members) {
            if (member.part_index == part) {
                return &rack;
            }
        }
    }
    return nullptr;
}

const racks::RackMemberRoute* member_of(const racks::InstrumentRack& rack, std::size_t part) {
    for (const auto& member : rack.members) {
        if (member.part_index == part) {
            return &member;
        }
    }
    return nullptr;
}

bool is_audio_unit(const racks::SharedComponent& component) {
    // A missing component gives false, and for_part then names the format "VST3".
    return component &&
           std::holds_alternative<quova_audio::instrument_component::AudioUnitV2Component>(component->variant());
}

const InstrumentInfo* catalog_entry(const std::vector<InstrumentInfo>& catalog, const racks::SharedComponent& component,
                                    std::string_view uid, const std::filesystem::path& path) {
    for (const auto& row : catalog) {
        // With a component, only components are compared, and a row that has none cannot match.
        // Without one, uid and path must both match, so the same plug-in at another path is a
        // different entry.
        if (component ? row.component && *row.component == *component : row.uid == uid && row.path == path) {
            return &row;
        }
    }
    return nullptr;
}

/// The rack's identity, only while it describes the rack's own plug-in.
const racks::RackInstrumentIdentity* kept_identity(const quova_app_shell::ShellState& shell, std::size_t part,
                                                   const racks::InstrumentRack& rack) {
    const auto* identity = quova_app_shell::part_instrument_identity(shell, part);
    // A rack with an empty uid has nothing to compare with the reported class, so its identity is
    // turned down.
    if (!identity || !identity->envelope || rack.uid.text().empty()) {
        return nullptr;
    }
    if (!quova_app_catalog::same_path(identity->envelope->bundle_path, rack.path)) {
        return nullptr;
    }
    // The path is not enough, since one VST3 bundle can hold several classes. A uid that cannot be
    // parsed is rejected like one that differs.
    const auto id = kavlo::id::ClassId::from_str(rack.uid.text());
    if (!id || id->words != identity->envelope->class_id_words) {
        return nullptr;
    }
    return identity;
}

// Null means that no verified list exists, but a list that is returned may still be empty, so
// identity_status tests for both. The list belongs to the identity.
const std::vector<racks::LoadedInstrumentIdentity>* loaded_programs(const racks::RackInstrumentIdentity* identity) {
    if (!identity) {
        return nullptr;
    }
    const auto* verified = std::get_if<racks::identity_status::Verified>(&identity->status);
    return verified && verified->rows ? verified->rows.get() : nullptr;
}

std::string program_text(const racks::LoadedInstrumentIdentity& program) {
    return program.unit_name ? *program.unit_name + " · " + program.program_name : program.program_name;
}

std::string identity_status(Lang lang, const racks::RackInstrumentIdentity* identity, bool shared) {
    if (!identity) {
        return std::string(tr_in(lang, "Preset not reported"));
    }
    if (std::holds_alternative<racks::identity_status::Unavailable>(identity->status)) {
        return std::string(tr_in(lang, "Preset unavailable · open editor"));
    }
    if (std::holds_alternative<racks::identity_status::Stale>(identity->status)) {
        return std::string(tr_in(lang, "Preset stale · reopen editor"));
    }
    const auto* programs = loaded_programs(identity);
    if (!programs || programs->empty()) {
        return std::string(tr_in(lang, "Preset not reported"));
    }
    // A single program can be credited to the part only if the rack is not shared. In a shared
    // rack even one program falls through to the count, "1 reported sounds", because nothing says
    // which track plays it.
    if (programs->size() == 1 && !shared) {
        return tr_fmt_in(lang, "Verified: {}", {program_text(programs->front())});
    }
    return tr_fmt_in(lang, "{} reported sounds · track mapping unconfirmed", {std::to_string(programs->size())});
}

/// A part no plug-in plays: the score's General MIDI program.
TrackSoundIdentity built_in_identity(Lang lang, const std::string& program) {
    TrackSoundIdentity built_in;
    built_in.chip = "GM · " + program;
    built_in.status = std::string(tr_in(lang, "Built-in instrument"));
    built_in.details = built_in.chip + "\n" +
                       std::string(tr_in(lang, "Built-in General MIDI instrument. The score owns this program."));
    return built_in;
}

/// The chip of a plug-in: a shared rack's bank or number first, then the plug-in and its format.
std::string plugin_chip(Lang lang, const racks::InstrumentRack* rack, bool shared, const std::string& name,
                        const std::string& format) {
    // The rack needs no test of its own: for_part sets shared only when there is a rack.
    if (shared && rack->bank) {
        return quova_app_wiring::bank_label(lang, rack->bank->number, rack->bank->name) + " · " + name + " · " + format;
    }
    if (shared) {
        return "Rack " + std::to_string(rack->id) + " · " + name + " · " + format;
    }
    return name + " · " + format;
}

}  // namespace

// While editor_pending is true, neither a recorded preset nor the reported programs are shown,
// since the open editor may still change the sound.
TrackSoundIdentity for_part(const quova_app_shell::ShellState& shell, std::size_t part, const std::string& program,
                            const std::vector<InstrumentInfo>& catalog, bool editor_pending) {
    const Lang lang = i18n::active();
    const auto* rack = rack_of(shell, part);
    const racks::PartInstrument* instrument = nullptr;
    // The list may be shorter than the part index, and an entry within it may be empty; both leave
    // the part without a plug-in of its own.
    if (part < shell.part_instruments->size() && (*shell.part_instruments)[part]) {
        instrument = &*(*shell.part_instruments)[part];
    }
    if (!rack && !instrument) {
        return built_in_identity(lang, program);
    }

    // The part's own component is used only when there is no rack. A rack without a component does
    // not borrow it; the catalog is then searched by the rack's uid and path.
    const racks::SharedComponent component = rack && rack->component ? rack->component
                                             : !rack && instrument   ? instrument->component
                                                                     : nullptr;
    // In the second case instrument is not null, because the return above has dealt with a part
    // that has neither.
    const InstrumentInfo* entry = rack ? catalog_entry(catalog, component, rack->uid.text(), rack->path)
                                       : catalog_entry(catalog, component, instrument->uid, instrument->path);
    const racks::RackInstrumentIdentity* identity = rack ? kept_identity(shell, part, *rack) : nullptr;
    const auto* envelope = identity ? identity->envelope.get() : nullptr;

    std::string name;
    // A catalog entry takes precedence even if its name is blank; the name then becomes "Assigned
    // plug-in", not the product the plug-in reported.
    if (entry) {
        name = entry->name;
    } else if (envelope && envelope->product) {
        name = *envelope->product;
    }
    if (base::is_blank(name)) {
        name = std::string(tr_in(lang, "Assigned plug-in"));
    }
    const std::string format = is_audio_unit(component) ? "AUv2" : "VST3";
    const bool shared = rack && !rack->has_dedicated_shape();
    const auto* member = rack ? member_of(*rack, part) : nullptr;
    const std::optional<std::string> user_label = member ? member->instrument_label : std::nullopt;

    TrackSoundIdentity out;
    out.chip = plugin_chip(lang, rack, shared, name, format);

    std::optional<quova_app_shell::PartRackPreset> preset;
    // A user label rules out the preset merely by being present, even if it is blank. A shared
    // rack does so too.
    if (auto recorded = quova_app_shell::part_rack_preset(shell, part);
        recorded && !shared && !editor_pending && !user_label) {
        std::string text = quova_app_presets::preset_status_label(lang, recorded->preset, recorded->modified);
        if (!text.empty()) {
            out.status = std::move(text);
            // Set only once its text has become the status, so the preset lines in the details
            // appear exactly when the status names the preset.
            preset = std::move(recorded);
        }
    }
    if (!preset) {
        // A blank label is passed over here, and the status comes from the pending editor or the
        // reported identity instead.
        if (user_label && !base::is_blank(*user_label)) {
            out.status = tr_fmt_in(lang, "User mapping: {}", {*user_label});
        } else if (editor_pending) {
            out.status = std::string(tr_in(lang, "Preset pending editor close"));
        } else {
            out.status = identity_status(lang, identity, shared);
        }
    }

    out.details = out.chip + "\n" + std::string(tr_in(lang, "Instrument")) + "\n" + out.status;
    // Each line brings its break in front, so the details never end in an empty line.
    const auto line = [&](const std::string& text) { out.details += "\n" + text; };
    if (preset) {
        line(quova_app_presets::source_description(lang, preset->preset));
        if (preset->modified) {
            line(std::string(tr_in(lang, "The plug-in state changed after the preset was loaded.")));
        }
    }
    // The catalog's vendor wins over the reported one. If it is blank, the vendor line is left out
    // without trying the other.
    const std::optional<std::string> vendor = entry      ? std::optional<std::string>(entry->vendor)
                                              : envelope ? envelope->vendor
                                                         : std::nullopt;
    if (vendor && !base::is_blank(*vendor)) {
        line(tr_fmt_in(lang, "Vendor: {}", {*vendor}));
    }
    if (envelope && envelope->version) {
        line(tr_fmt_in(lang, "Version: {}", {*envelope->version}));
    }
    // The details list all verified programs, including those the status only counts.
    if (const auto* programs = loaded_programs(identity); programs && !editor_pending) {
        for (const auto& p : *programs) {
            // A program without a unit name is listed under the word "Unit", whereas program_text
            // leaves the unit out of the status.
            line(tr_fmt_in(lang, "Reported: {} · {}",
                           {p.unit_name ? *p.unit_name : std::string(tr_in(lang, "Unit")), p.program_name}));
        }
        // The note appears whenever the programs cannot be tied to this part: with two or more of
        // them, or in a shared rack with any number.
        if (programs->size() > 1 || shared) {
            line(std::string(tr_in(lang, "Reported programs do not prove a MIDI channel association.")));
        }
    }
    if (user_label) {
        line(std::string(tr_in(lang, "User mapping is a label, not live preset verification.")));
    }
    line(std::string(tr_in(lang,
                           "Choose Presets… or open the plug-in editor to change the sound. Identity refreshes "
                           "after the editor closes and the voice reopens.")));
    return out;
}

}  // namespace quova_app_views_instruments::track_sound_identity
