// The curated knowledge of multitimbral products: which can host a bank, how their outputs are labelled, what
// setup hint the user sees, which product is refused, and how a user's bank override widens the list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quova/app/catalog/plugin_preferences.h"
#include "quova/app/racks/bank_numbering.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/support/i18n.h"

namespace quova_app_catalog::bank_catalog {

struct BankCuration {
    std::string_view vendor_key;       // a normalised vendor prefix
    std::string_view product;          // the product name
    std::string_view output_template;  // one output's label, "{}" its 1-based number
    std::string_view setup_hint;       // translated by the caller, which fills its "{}"
    std::uint8_t channels = 16;
};

struct BankEligibility {
    enum class Kind : std::uint8_t { Curated, Advanced, Excluded };
    enum class Reason : std::uint8_t { None, NotVst3, ExcludedProduct, NotCurated };
    Kind kind = Kind::Excluded;
    Reason reason = Reason::None;            // Excluded only
    const BankCuration* curation = nullptr;  // Curated only
    friend bool operator==(const BankEligibility&, const BankEligibility&) = default;
};

[[nodiscard]] bool is_excluded(std::string_view vendor, std::string_view name);
/// The first row whose vendor key starts the vendor and whose product starts the name, followed by digits only.
[[nodiscard]] const BankCuration* curation_for(std::string_view vendor, std::string_view name);
/// The label of one plug-in output in bank wiring.
[[nodiscard]] std::string output_label(const BankCuration* curation, std::uint32_t output_bus,
                                       quova_app_support::i18n::Lang lang);
[[nodiscard]] BankEligibility bank_eligibility(const InstrumentInfo& instrument, const PluginPreferences& preferences);
/// The scanned instrument a rack hosts: VST 3, same bundle, same class id ignoring ASCII case.
[[nodiscard]] const InstrumentInfo* catalog_row_for_rack(const quova_app_racks::InstrumentRack& rack,
                                                         const std::vector<InstrumentInfo>& instruments);
/// The admission a rack's bank has now: from the installed plug-in when it is found, else the stored one.
[[nodiscard]] quova_app_racks::BankAdmission effective_admission(const quova_app_racks::InstrumentRack& rack,
                                                                 const std::vector<InstrumentInfo>& instruments,
                                                                 const PluginPreferences& preferences);

/// The admission of a rack that receives fresh bank data when a saved session's racks are installed: what the
/// installed plug-in it hosts allows, or Grandfathered when it is not installed. Holds both lists by reference.
[[nodiscard]] quova_app_racks::BankAdmissionRule catalog_admission_rule(const std::vector<InstrumentInfo>& instruments,
                                                                        const PluginPreferences& preferences);

}  // namespace quova_app_catalog::bank_catalog
