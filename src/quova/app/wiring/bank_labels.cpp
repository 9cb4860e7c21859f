/*
 * Makes the texts and colours for banks from their number and optional name. The bank labels share
 * one pattern through `bank_label`, and a name of nothing but blanks counts as no name.
 */
#include "quova/app/wiring/bank_labels.h"

#include <string>

#include "base/unicode.h"

namespace quova_app_wiring {

using quova_app_support::i18n::tr_fmt_in;
using quova_app_support::i18n::tr_in;

std::uint32_t bank_color(std::uint16_t number) {
    // Bank 9 gives 8 % 8 = 0, the first colour again. Zero is tested apart because 0 - 1u wraps to
    // 4294967295, which would pick entry 7.
    const std::size_t entry = number == 0 ? 0 : (number - 1u) % kBankPalette.size();
    return kBankPalette[entry];
}

std::string bank_label(Lang lang, std::uint16_t number, const std::optional<std::string>& name) {
    const std::string digits = std::to_string(number);
    if (name) {
        const std::string_view shown = base::trim(*name);
        if (!shown.empty()) {
            return tr_fmt_in(lang, "{} (Bank {})", {shown, digits});
        }
    }
    return tr_fmt_in(lang, "Bank {}", {digits});
}

std::string bank_display_name(Lang lang, const quova_app_racks::BankMeta& bank) {
    return bank_label(lang, bank.number, bank.name);
}

std::string rack_bank_label(Lang lang, const quova_app_racks::InstrumentRack& rack) {
    if (rack.bank) {
        return bank_display_name(lang, *rack.bank);
    }
    // The question mark fills the number's place in the same pattern, so no further translation is
    // needed.
    return tr_fmt_in(lang, "Bank {}", {"?"});
}

std::string general_midi_label(Lang lang, const std::optional<std::string>& program) {
    if (program) {
        const std::string_view shown = base::trim(*program);
        if (!shown.empty()) {
            return tr_fmt_in(lang, "General MIDI · {}", {shown});
        }
    }
    return std::string(tr_in(lang, "General MIDI"));
}

}  // namespace quova_app_wiring
