// The records a probe child prints for the classes of one VST 3 bundle, as the application reads them, and the
// rule that sorts classes into instruments and effects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "quova/app/catalog/instrument_info.h"

namespace quova_app_catalog {

/// A probe child's output is at most this long; one byte more and it is refused unread.
inline constexpr std::size_t kMaxProbeOutputBytes = 65536;
inline constexpr std::size_t kMaxProbeClasses = 256;

struct RoleTokens {
    bool instrument = false;
    bool fx = false;
    friend bool operator==(const RoleTokens&, const RoleTokens&) = default;
};

/// Whether the "|"-separated sub-categories hold the pieces "instrument" and "fx", white space trimmed and
/// ASCII case ignored.
[[nodiscard]] RoleTokens role_tokens(std::string_view sub_categories);

/// The classes of one probed bundle.
struct PluginProbeBatch {
    std::vector<InstrumentInfo> instruments;
    std::vector<EffectInfo> effects;
};

/// The classes described by a probe child's output, or none when the output is not a valid description of the
/// bundle at `bundle`. The last line that parses as JSON is the description, so chatter around it is ignored.
[[nodiscard]] std::optional<PluginProbeBatch> parse_plugin_probe_json(std::string_view output,
                                                                      const std::filesystem::path& bundle);

enum class ProbeStdoutError : std::uint8_t { TooLarge, Read, InvalidUtf8 };
[[nodiscard]] std::string_view probe_stdout_error_text(ProbeStdoutError error);

/// Reads into the buffer; the number of bytes read, 0 at the end of the output, or an error.
using ByteReader = std::function<base::Result<std::size_t, int>(char* buffer, std::size_t capacity)>;

/// The whole output of a probe child as text, reading never more than one byte beyond the limit.
[[nodiscard]] base::Result<std::string, ProbeStdoutError> read_probe_stdout(const ByteReader& read);

}  // namespace quova_app_catalog
