/*
 * Words a wiring refusal from its kind and the values stored with it, and fills a NewBankPlugin
 * from a catalog row or an existing rack. The kind is the index into a table of English keys, and
 * a switch then supplies the values for the placeholders. A new or moved kind therefore needs its
 * text at the same position and, if that text has placeholders, a case that fills them in order.
 */
#include <array>
#include <string>

#include "quova/app/racks/part_map/part_map.h"
#include "quova/app/wiring/wiring_op.h"

namespace quova_app_wiring {

using quova_app_support::i18n::tr_fmt_in;
using quova_app_support::i18n::tr_in;

namespace {

using Kind = WiringRefusal::Kind;

/// The English key of each kind, in kind order.
constexpr std::array<std::string_view, 21> kRefusalTexts{
    "Stop playback to change wiring",
    "This part is no longer in the score.",
    "Unfreeze {} to change its wiring",
    "Unfreeze {} to change its wiring",
    "This bank no longer exists.",
    "This part is not in a bank.",
    "Remove {} from {} first",
    "{} is full ({} of {}) — New instance of {}",
    "Ch {} is used by {}",
    "MIDI channels are 1–16.",
    "Already wired this way.",
    "Last part of {} — its {} state would be lost",
    "{} has no free output — add outputs inside {}",
    "No bank numbers are left in this session.",
    "This wiring change could not be prepared; nothing was changed.",
    "{} is used by {}",
    "Choose at least one part.",
    "This reserved channel no longer exists.",
    "{} is parked and this is its last reserved channel — use Delete {}… instead",
    "Both parts must be in the same bank.",
    "The template's loaded instruments ({}) don't fit this session's plug-in state budget ({}). Apply it "
    "without them.",
};

}  // namespace

std::string WiringRefusal::message_in(Lang lang) const {
    const std::string_view key = kRefusalTexts[static_cast<std::size_t>(kind)];
    switch (kind) {
        case Kind::PartFrozen:
        case Kind::BankFrozen:
            return tr_fmt_in(lang, key, {first});
        case Kind::RemoveFirst:
        case Kind::LastPart:
        case Kind::NoFreeOutput:
        case Kind::OutputTaken:
        case Kind::TemplateStateBudget:
            return tr_fmt_in(lang, key, {first, second});
        // With "Strings" and product "Sampler" this reads "Strings is full (16 of 16) — New
        // instance of Sampler".
        case Kind::BankFull: {
            // Reserved channels count as used, so a full bank always shows all sixteen.
            const std::string all = std::to_string(kBankChannels);
            return tr_fmt_in(lang, key, {first, all, all, second});
        }
        case Kind::ChannelTaken:
            return tr_fmt_in(lang, key, {std::to_string(channel), first});
        // The text names the bank twice, so the same value fills both placeholders.
        case Kind::LastReserved:
            return tr_fmt_in(lang, key, {first, first});
        // The kinds that end here have texts without placeholders, so they need translation alone.
        default:
            return std::string(tr_in(lang, key));
    }
}

// The values are matched to the struct's fields by position, so reordering those fields would
// change what goes where.
NewBankPlugin NewBankPlugin::from_info(const quova_app_catalog::InstrumentInfo& row, BankAdmission admission) {
    return {row.path.string(), row.uid, row.name, admission};
}

NewBankPlugin NewBankPlugin::from_rack(const InstrumentRack& rack,
                                       const std::vector<quova_app_catalog::InstrumentInfo>& catalog) {
    // The product name is looked up from the rack and the catalog. A rack that has no bank gets
    // the Grandfathered admission, the same as the field's default.
    return {rack.path.string(), std::string(rack.uid.text()),
            quova_app_racks_part_map::rack_product_name(rack, catalog),
            rack.bank ? rack.bank->admission : BankAdmission::Grandfathered};
}

}  // namespace quova_app_wiring
