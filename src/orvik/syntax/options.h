// The settings a caller hands to the parser, and the test that tells the library's own carrier names apart.
#pragma once

#include <optional>
#include <string_view>

namespace orvik_core::options {

/// Parse settings, passed by copy. The compile step turns `accept_orvik_carriers` on; syntax colouring leaves
/// everything off.
struct DiagnosticOptions {
    /// Starting value of the file header's ABC 2.2 dialect flag; a version declaration later sets it.
    bool assume_abc_2_2 = false;
    /// The library's carrier names and "MIDI" raise no unknown-name warning.
    bool accept_orvik_carriers = false;
    /// Starting value of the three-valued ABC 2.0 legacy flag; when absent, version lines never change it.
    std::optional<bool> legacy_default;

    /// True when the caller shall warn about `name` as an unknown name.
    [[nodiscard]] bool should_emit_orvik_carrier_warning(std::string_view name) const;
    bool operator==(const DiagnosticOptions&) const = default;
};

/// Whether `name` belongs to the carrier vocabulary: it begins "orvik-" (ASCII case ignored) after leading white
/// space, or it is the compact form: the word "ov", white space, and something more.
[[nodiscard]] bool is_orvik_carrier_name(std::string_view name);

/// Whether `name`, after leading white space, is exactly "midi" in any ASCII case (trailing white space counts).
[[nodiscard]] bool is_midi_name(std::string_view name);

}  // namespace orvik_core::options
