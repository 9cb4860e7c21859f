// An audio export first renders every audible source of the score into its own temporary raw stem beside the
// target: one a part, through its own instrument, and one a return strip of every shared rack, whose plug-in plays
// once for all its members. Raw stems are headerless little-endian 32-bit float stereo at 44.1 kHz, named so that
// no other export or process collides with them. The bounce owns its files and deletes them when it goes, whatever
// became of the export.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"
#include "quova/app/export/effect_context.h"
#include "quova/app/export/export_stem_plan.h"
#include "quova/app/export/staging.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/audio/mixdown.h"

namespace quova_app_export {

struct ExportInputs;

inline constexpr std::uint32_t kBounceSampleRate = 44'100;
inline constexpr std::uint16_t kBounceChannels = 2;

/// What a raw stem holds: a score part, or a return strip of a shared rack with the strip's mix as the rack's
/// route carried it when it was rendered.
struct RawStemSource {
    struct Part {
        std::size_t part_index = 0;
    };
    struct Return {
        std::string label;
        quova_app_racks::RackId rack_id = 0;
        quova_app_racks::RackReturnId return_id = 0;
        float gain = 1.0F;
        float pan = 0.0F;
        bool mute = false;
        bool solo = false;
    };
    std::variant<Part, Return> value = Part{};

    /// The part a part stem holds; none for a return stem.
    [[nodiscard]] std::optional<std::size_t> part() const;
};

/// One raw stem.
struct RawStemFile {
    std::filesystem::path path;
    RawStemSource source;
    std::uint64_t frames = 0;  ///< stereo frames written; 0 until rendered
};

class RawBounce {
  public:
    RawBounce() = default;
    RawBounce(RawBounce&&) noexcept = default;
    RawBounce& operator=(RawBounce&&) = delete;
    ~RawBounce();

    /// The part stems first, one a MIDI stem at its part index; then each shared rack's return stems.
    std::vector<RawStemFile> stems;
    /// What the effect chains run with; none when no chain has a slot.
    std::optional<EffectContext> fx;

    /// A reader of stem `index` from its first frame.
    [[nodiscard]] base::Result<quova_audio::mixdown::RawF32Stem, std::string> open_one(std::size_t index) const;
    /// Readers of the first `count` stems, in order.
    [[nodiscard]] base::Result<std::vector<quova_audio::mixdown::RawF32Stem>, std::string> open_all(
        std::size_t count) const;
    /// The only stem carries every part of a score with two or more: the score's MIDI did not split into parts.
    [[nodiscard]] bool is_single_mix(std::size_t score_parts) const;
    [[nodiscard]] std::uint64_t longest() const;

    /// A bounce of one empty part stem beside `path`, with its file open for writing: where an effect chain's
    /// output goes before it takes the place of what it processed.
    [[nodiscard]] static base::Result<std::pair<RawBounce, base::UniqueFd>, std::string> temporary(
        const std::filesystem::path& path);
};

/// The stem index of an effect chain's temporary output.
inline constexpr std::uint64_t kTemporaryStemIndex = std::numeric_limits<std::uint64_t>::max();

/// Creates a new raw stem file beside the target, open for writing only.
[[nodiscard]] base::Result<std::pair<std::filesystem::path, base::UniqueFd>, std::string> create_raw_stem(
    const std::filesystem::path& target, std::uint64_t index);

/// Writes float samples as little-endian bytes through `scratch`.
[[nodiscard]] base::Result<void, std::string> write_raw_f32_samples(int file, std::vector<std::uint8_t>& scratch,
                                                                    std::span<const float> samples);

/// Renders every part of the snapshot's score through its instrument into raw stems, one a part in part order (or
/// the whole performance alone when the score's MIDI does not split into two or more parts), then every shared
/// rack once into its members' stems and its return stems, with part effect chains applied. A mixed bounce
/// (`stems_mode` false) leaves out the members of shared-output banks that mute and solo silence.
[[nodiscard]] base::Result<RawBounce, std::string> render_raw_bounce_inner(const ExportInputs& inputs,
                                                                           const std::filesystem::path& target,
                                                                           const CancelFlag* cancel,
                                                                           const RenderProgress* progress,
                                                                           bool stems_mode);

/// The stem MIDI, the part instruments and the shared racks' plans of an export; the members in `held_back` play
/// nothing in their rack's render.
[[nodiscard]] base::Result<ExportStemPlan, std::string> prepare_export_stem_plan(const ExportInputs& inputs,
                                                                                 std::vector<std::size_t> held_back);

/// The parts a mixed bounce holds back from the renders of shared-output banks, because mute or solo silence them;
/// in rack order, members in order.
[[nodiscard]] std::vector<std::size_t> held_back_shared_members(const ExportInputs& inputs);

/// One display label a stem: the part's trimmed name, "Part {n}" for a blank one, "Mix" for a single mix stem;
/// "Rack {id} - {label}" for a return, or the bank's name for a shared-output bank's unlabelled main return.
[[nodiscard]] std::vector<std::string> raw_bounce_labels(std::span<const RawStemFile> stems, bool single_mix,
                                                         const ExportInputs& inputs);

/// A label made safe for a file name: no path or shell-reserved characters, single spaces, at most 64
/// characters, "Part" when nothing is left.
[[nodiscard]] std::string sanitize_label(std::string_view label);

/// The stems written as stem files: every return stem, and every part stem whose part is not excluded.
[[nodiscard]] std::vector<std::size_t> stem_file_indices(std::span<const RawStemFile> stems,
                                                         std::span<const std::size_t> excluded_parts);

}  // namespace quova_app_export
