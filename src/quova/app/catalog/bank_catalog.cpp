/*
 * Decides whether an instrument may host a bank, and under which admission. bank_eligibility() is
 * the centre: it tries the plug-in format, the refused product, the curated table and the user's
 * overrides in that order, and the first that applies settles the answer. For a rack,
 * catalog_row_for_rack() first finds the installed instrument, and effective_admission() turns its
 * eligibility into the rack's admission. The curated row also supplies the wording that
 * output_label() uses for an output.
 */
#include "quova/app/catalog/bank_catalog.h"

#include <array>
#include <limits>

#include "base/text_case.h"
#include "quova/app/catalog/instrument_category.h"

namespace quova_app_catalog::bank_catalog {

namespace {

using instrument_category::normalized;

constexpr std::string_view kSlotHint =
    "Slot N listens on channel N by default. Route each slot to its own output in the Mixer.";

// Vendor keys are compared as written, so they must already be in the form normalized() returns;
// product names are normalised on each lookup.
constexpr std::array<BankCuration, 6> kCurated{{
    {"nativeinstruments", "Kontakt", "st.{}",
     "In Kontakt, set each instrument's MIDI channel to A{} and its output to st.{} (Outputs ▸ Presets ▸ 16 × "
     "stereo).",
     16},
    {"eastwest", "Opus", "Out {}", "In Opus, set each instrument's MIDI channel and choose its output in the Mixer.",
     16},
    {"steinberg", "HALion", "Out {}", kSlotHint, 16},
    {"steinberg", "HALion Sonic", "Out {}", kSlotHint, 16},
    {"steinberg", "HALion Sonic SE", "Out {}", kSlotHint, 16},
    {"plogue", "ARIA Player", "Out {}",
     "Load each instrument into the slot that matches its channel; route slots to separate outputs.", 16},
}};

// Also a prefix in normalised form. The product shares its vendor with a curated row, but its name
// does not begin with that row's product.
constexpr std::string_view kExcludedVendor = "nativeinstruments";
constexpr std::string_view kExcludedProduct = "Komplete Kontrol";

// An empty text passes, which lets a name equal to the product match without a version number.
bool digits_only(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

bool is_excluded(std::string_view vendor, std::string_view name) {
    return normalized(vendor).starts_with(kExcludedVendor) && normalized(name) == normalized(kExcludedProduct);
}

const BankCuration* curation_for(std::string_view vendor, std::string_view name) {
    std::string v = normalized(vendor);
    std::string n = normalized(name);
    for (const auto& row : kCurated) {
        std::string product = normalized(row.product);
        // A row whose product begins a longer product name does not capture it, because the
        // remainder holds letters; the search goes on to the longer row.
        if (v.starts_with(row.vendor_key) && n.starts_with(product) &&
            digits_only(std::string_view(n).substr(product.size()))) {
            // Points into the static table, so the pointer stays valid for the whole run.
            return &row;
        }
    }
    return nullptr;
}

std::string output_label(const BankCuration* curation, std::uint32_t output_bus, quova_app_support::i18n::Lang lang) {
    // Buses count from 0 and labels from 1, so bus 2 with "Out {}" reads "Out 3". The largest
    // value is left alone because adding 1 would wrap to 0.
    std::uint32_t number = output_bus == std::numeric_limits<std::uint32_t>::max() ? output_bus : output_bus + 1;
    std::string text = std::to_string(number);
    if (curation == nullptr) {
        return quova_app_support::i18n::tr_fmt_in(lang, "Bus {}", {text});
    }
    std::string label(curation->output_template);
    if (auto slot = label.find("{}"); slot != std::string::npos) {
        label.replace(slot, 2, text);
    }
    return label;
}

BankEligibility bank_eligibility(const InstrumentInfo& instrument, const PluginPreferences& preferences) {
    using Kind = BankEligibility::Kind;
    using Reason = BankEligibility::Reason;
    if (!instrument.is_vst3()) {
        return {Kind::Excluded, Reason::NotVst3, nullptr};
    }
    // Tested before the overrides, so a user's override cannot admit the refused product.
    if (is_excluded(instrument.vendor, instrument.name)) {
        return {Kind::Excluded, Reason::ExcludedProduct, nullptr};
    }
    if (const auto* row = curation_for(instrument.vendor, instrument.name)) {
        return {Kind::Curated, Reason::None, row};
    }
    // Reached only by VST 3 plug-ins outside the table. The key joins path and uid, so an override
    // covers one class of one bundle, not the whole product.
    if (preferences.bank_overrides.contains(PluginClassKey{instrument.path, instrument.uid})) {
        return {Kind::Advanced, Reason::None, nullptr};
    }
    return {Kind::Excluded, Reason::NotCurated, nullptr};
}

const InstrumentInfo* catalog_row_for_rack(const quova_app_racks::InstrumentRack& rack,
                                           const std::vector<InstrumentInfo>& instruments) {
    // A rack without an explicit class matches only an instrument without a uid, which no scan makes.
    std::string_view uid = rack.uid.text();
    for (const auto& instrument : instruments) {
        if (instrument.is_vst3() && same_path(instrument.path, rack.path) &&
            base::equal_ignoring_ascii_case(instrument.uid, uid)) {
            // Points into the caller's vector and is lost when that vector reallocates.
            return &instrument;
        }
    }
    return nullptr;
}

quova_app_racks::BankAdmission effective_admission(const quova_app_racks::InstrumentRack& rack,
                                                   const std::vector<InstrumentInfo>& instruments,
                                                   const PluginPreferences& preferences) {
    using quova_app_racks::BankAdmission;
    if (const auto* installed = catalog_row_for_rack(rack, instruments)) {
        switch (bank_eligibility(*installed, preferences).kind) {
            case BankEligibility::Kind::Curated:
                return BankAdmission::Curated;
            case BankEligibility::Kind::Advanced:
                return BankAdmission::Override;
            // The installed plug-in wins here too: a stored Curated or Override admission becomes
            // Grandfathered once the plug-in no longer qualifies.
            case BankEligibility::Kind::Excluded:
                return BankAdmission::Grandfathered;
        }
    }
    return rack.bank ? rack.bank->admission : BankAdmission::Grandfathered;
}

quova_app_racks::BankAdmissionRule catalog_admission_rule(const std::vector<InstrumentInfo>& instruments,
                                                          const PluginPreferences& preferences) {
    return [&instruments, &preferences](const quova_app_racks::InstrumentRack& rack) {
        // The rule receives a const rack, so the bank is cleared on a copy; otherwise a missing
        // plug-in would fall back to the admission stored in it.
        quova_app_racks::InstrumentRack fresh = rack;
        fresh.bank.reset();  // only the installed plug-in decides
        return effective_admission(fresh, instruments, preferences);
    };
}

}  // namespace quova_app_catalog::bank_catalog
