/*
 * Decides whether an unknown name deserves a warning: with carriers accepted, the library's own
 * names and MIDI names are exempt, otherwise each name warns.
 */
#include "orvik/syntax/options.h"

#include "orvik/syntax/chars.h"

namespace orvik_core::options {

bool is_orvik_carrier_name(std::string_view name) {
    const std::string_view rest = name.substr(chars::leading_white_space(name));
    if (chars::starts_with_ignore_ascii_case(rest, "orvik-")) {
        return true;
    }
    // A bare "ov" has no blank and fails; "ov x" splits at 2 and passes, since "x" remains after
    // trimming.
    const std::size_t blank = chars::find_white_space(rest);
    if (blank == rest.size()) {
        return false;
    }
    return chars::equals_ignore_ascii_case(rest.substr(0, blank), "ov") && !chars::trim(rest.substr(blank)).empty();
}

bool is_midi_name(std::string_view name) {
    return chars::equals_ignore_ascii_case(name.substr(chars::leading_white_space(name)), "midi");
}

bool DiagnosticOptions::should_emit_orvik_carrier_warning(std::string_view name) const {
    if (!accept_orvik_carriers) {
        return true;
    }
    return !is_orvik_carrier_name(name) && !is_midi_name(name);
}

}  // namespace orvik_core::options
