/*
 * Turns rendered raw stems into WAV or FLAC files, either one mix or one file for each selected
 * stem. Both routes pair stem readers with mixer settings in a RawMix, write it to a staging file
 * through stage_raw_mix, and publish after the mixing and a last cancel check have succeeded. A
 * mix with master effects is handed to write_master_mix, which comes back with a single processed
 * stem. The stem route settles names and consent to replace first, then stages the whole set and
 * publishes it together.
 */
#include "quova/app/export/audio_files.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <variant>

#include "base/text_case.h"
#include "base/utf8.h"
#include "quova/app/export/effect_context.h"
#include "quova/app/export/export_job.h"
#include "quova/app/racks/shared_output.h"
#include "quova/audio/flac.h"
#include "quova/audio/wav.h"

namespace quova_app_export {

namespace fs = std::filesystem;
using quova_audio::mixdown::PartMixSnapshot;

namespace {

// Also the size of the silence block, so padding looks at the cancel flag once every 4096 frames.
constexpr std::uint64_t kMixChunkFrames = 4096;
// Counted in characters, not bytes, and applied here when a label has to be shortened to fit a
// number.
constexpr std::size_t kLabelCharacters = 64;

using AudioWriter = std::variant<quova_audio::wav::WavPcm16Writer, quova_audio::flac::FlacPcm16Writer>;

// Takes over the descriptor and hands it to the writer. The variant lets the later steps serve
// both formats through one visit each.
base::Result<AudioWriter, std::string> create_writer(ExportFormat format, base::UniqueFd file) {
    if (format == ExportFormat::Wav) {
        auto writer = quova_audio::wav::WavPcm16Writer::create(std::move(file), kBounceSampleRate, kBounceChannels);
        if (!writer) {
            return base::fail(writer.error().message());
        }
        return AudioWriter(std::move(*writer));
    }
    auto writer = quova_audio::flac::FlacPcm16Writer::create(std::move(file), kBounceSampleRate, kBounceChannels);
    if (!writer) {
        return base::fail(writer.error().message());
    }
    return AudioWriter(std::move(*writer));
}

base::Result<void, std::string> write_samples(AudioWriter& writer, std::span<const float> samples) {
    auto written = std::visit([&](auto& w) { return w.write_interleaved(samples); }, writer);
    if (!written) {
        return base::fail(written.error().message());
    }
    return {};
}

// The writer itself is the mixer's sink. The result is the number of frames mixed, which
// fill_audio_file needs to work out the padding.
base::Result<std::uint64_t, std::string> mix_into(AudioWriter& writer, const RawMix& mix, const CancelFlag* cancel) {
    return std::visit(
        [&](auto& w) {
            return quova_audio::mixdown::mixdown_raw_f32_stems_chunks_impl(mix.readers, kBounceChannels, mix.mixes,
                                                                           kMixChunkFrames, cancel, w, mix.master_gain);
        },
        writer);
}

// Uses up the writer inside the variant, so no samples may be written after this.
base::Result<void, std::string> finish_writer(AudioWriter& writer) {
    auto finished = std::visit([](auto& w) { return std::move(w).finish(); }, writer);
    if (!finished) {
        return base::fail(finished.error().message());
    }
    return {};
}

// Leaves a partly written file behind when it fails; stage_raw_mix is the one that removes it.
base::Result<void, std::string> fill_audio_file(ExportFormat format, const fs::path& staging, const RawMix& mix,
                                                const CancelFlag* cancel) {
    // Truncating drops whatever an earlier file at the staging path still held.
    const int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return base::fail(std::error_code(errno, std::system_category()).message());
    }
    auto writer = TRY(create_writer(format, base::UniqueFd(fd)));
    const std::uint64_t mixed = TRY(mix_into(writer, mix, cancel));
    // The mix is never cut, just lengthened. With 10000 frames mixed and a minimum of 18500, the
    // loop below adds 8500 frames of silence in writes of 4096, 4096 and 308.
    const std::uint64_t length = std::max(mixed, mix.minimum_frames);
    if (length == 0) {
        return base::fail(std::string("audio render produced no samples"));
    }
    const std::vector<float> silence(kMixChunkFrames * kBounceChannels, 0.0F);
    for (std::uint64_t at = mixed; at < length;) {
        TRY(check_cancelled(cancel));
        const std::uint64_t frames = std::min(kMixChunkFrames, length - at);
        TRY(write_samples(writer, std::span(silence).first(frames * kBounceChannels)));
        at += frames;
    }
    return finish_writer(writer);
}

// The stem becomes part of every stem file name, so one that is empty or not valid UTF-8 is
// replaced as a whole.
std::string file_stem_of(const fs::path& target) {
    std::string stem = target.stem().string();
    if (stem.empty() || !base::is_valid_utf8(stem)) {
        return "export";
    }
    return stem;
}

// Steps from one character boundary to the next, so the cut does not split a multi-byte character.
// Text shorter than the count comes back whole.
std::string first_characters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) {
        at = base::next_char_boundary(text, at);
    }
    return std::string(text.substr(0, at));
}

std::string trim_end_of(std::string text, std::string_view set) {
    const auto last = text.find_last_not_of(set);
    // Text made up entirely of characters from the set becomes empty.
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text;
}

/// A soloed member makes a shared-output bank's returns audible in solo mode.
bool soloed_member_opens_bank(const RawStemSource::Return& strip, const ExportInputs& inputs) {
    if (!inputs.racks) {
        return false;
    }
    const auto* rack = quova_app_racks::rack_with_id(*inputs.racks, strip.rack_id);
    if (rack == nullptr || !rack->bank || rack->bank->output_mode != quova_app_racks::BankOutputMode::SharedMain) {
        return false;
    }
    // The strip has to belong to this rack, or a solo in one bank would open an unrelated return.
    const bool own_return =
        std::any_of(rack->returns.begin(), rack->returns.end(), [&](const auto& r) { return r.id == strip.return_id; });
    // With parts 2 and 3 in the bank and part 3 soloed, the return counts as soloed too, since it
    // carries part 3's sound. A member without a mixer entry counts as not soloed.
    return own_return && std::any_of(rack->members.begin(), rack->members.end(), [&](const auto& member) {
               const auto part = static_cast<std::size_t>(member.part_index);
               return part < inputs.part_mixes.size() && inputs.part_mixes[part].solo;
           });
}

void remove_staged(std::span<const fs::path> staged) {
    for (const auto& path : staged) {
        remove_quietly(path);
    }
}

/// Stages every selected stem's file; on failure the files staged so far are gone.
base::Result<std::vector<fs::path>, std::string> stage_stem_files(const ExportInputs& inputs, ExportFormat format,
                                                                  const RawBounce& bounce,
                                                                  std::span<const std::size_t> selected,
                                                                  std::span<const fs::path> targets, bool single_mix,
                                                                  const CancelFlag* cancel) {
    std::vector<fs::path> staged;
    // Serves as the minimum length of each file, so that all stems come out equally long.
    const std::uint64_t longest = bounce.longest();
    for (std::size_t k = 0; k < selected.size(); ++k) {
        if (!check_cancelled(cancel)) {
            remove_staged(staged);
            return base::fail(std::string(kExportCancelled));
        }
        // The bounce is indexed by the original stem number, the targets by position in the
        // selection. Mixing up the two would put a stem under another one's name.
        const RawStemFile& stem = bounce.stems[selected[k]];
        // Gain and pan still apply, but a muted part gets an audible file, and a solo elsewhere
        // does not silence it.
        const PartMixSnapshot mix = raw_output_mix(stem, inputs, /*ignore_mute_and_solo=*/true, single_mix);
        // TRY returns from the lambda instead of from the function, so a failure still reaches the
        // cleanup below.
        auto staged_one = [&]() -> base::Result<fs::path, std::string> {
            auto reader = TRY(bounce.open_one(selected[k]));
            RawMix one{std::span(&reader, 1), std::span(&mix, 1), inputs.master_gain, longest};
            return stage_raw_mix(format, targets[k], one, cancel);
        }();
        if (!staged_one) {
            // The stem that failed has already removed its own staging file, so just the earlier
            // ones are left to delete.
            remove_staged(staged);
            return base::fail(display_file_name(targets[k]) + ": " + staged_one.error());
        }
        staged.push_back(std::move(*staged_one));
    }
    // Catches a cancel that came while the last file was being staged, before the caller publishes
    // anything.
    if (!check_cancelled(cancel)) {
        remove_staged(staged);
        return base::fail(std::string(kExportCancelled));
    }
    return staged;
}

}  // namespace

PartMixSnapshot raw_output_mix(const RawStemFile& stem, const ExportInputs& inputs, bool ignore_mute_and_solo,
                               bool single_mix) {
    // Keeps its defaults for a single mix stem and for a part that has no mixer entry.
    PartMixSnapshot mix;
    if (const auto* strip = std::get_if<RawStemSource::Return>(&stem.source.value)) {
        mix = {strip->gain, strip->pan, strip->mute, strip->solo || soloed_member_opens_bank(*strip, inputs)};
    } else if (const auto part = stem.source.part(); !single_mix && *part < inputs.part_mixes.size()) {
        mix = inputs.part_mixes[*part];
    }
    if (ignore_mute_and_solo) {
        mix.mute = false;
        mix.solo = false;
    }
    return mix;
}

// Keeps the order of the stems, so that entry i belongs to the reader of stem i. Mute and solo
// count here, unlike in the separate stem files.
std::vector<PartMixSnapshot> raw_bounce_mixes(std::span<const RawStemFile> stems, const ExportInputs& inputs,
                                              bool single_mix) {
    std::vector<PartMixSnapshot> mixes;
    mixes.reserve(stems.size());
    for (const auto& stem : stems) {
        mixes.push_back(raw_output_mix(stem, inputs, false, single_mix));
    }
    return mixes;
}

base::Result<fs::path, std::string> stage_raw_mix(ExportFormat format, const fs::path& target, const RawMix& mix,
                                                  const CancelFlag* cancel) {
    fs::path staging = staging_path(target);
    // Refused before the staging file is created, so there is nothing to clean up.
    if (!is_audio_format(format)) {
        return base::fail(std::string(format_info(format).label) + " is not an audio format");
    }
    TRY(check_cancelled(cancel));
    // A cancel during the mix arrives here as a failure as well, so it removes the partial file in
    // the same way.
    if (auto filled = fill_audio_file(format, staging, mix, cancel); !filled) {
        remove_quietly(staging);
        return base::fail(std::move(filled.error()));
    }
    return staging;
}

base::Result<fs::path, std::string> write_raw_mix_atomically_inner(ExportFormat format, const fs::path& target,
                                                                   const RawMix& mix, const CancelFlag* cancel) {
    const fs::path staging = TRY(stage_raw_mix(format, target, mix, cancel));
    // A cancel between the end of the mix and publishing still leaves an existing target as it
    // was.
    if (!check_cancelled(cancel)) {
        remove_quietly(staging);
        return base::fail(std::string(kExportCancelled));
    }
    TRY(publish(staging, target));
    return target;
}

std::vector<fs::path> stem_targets(const fs::path& target, std::span<const std::string> labels, ExportFormat format) {
    const std::string file_stem = file_stem_of(target);
    const std::string extension(format == ExportFormat::Flac ? "flac" : "wav");
    const auto name_of = [&](const std::string& label) { return file_stem + " - " + label + "." + extension; };
    // Holds lowercased names, since "Flute" and "flute" would be the same file on a file system
    // that ignores case. For song.wav, those two sanitized labels give "song - Flute.wav" and
    // "song - flute-2.wav".
    std::set<std::string> used;
    std::vector<fs::path> targets;
    targets.reserve(labels.size());
    for (const auto& raw_label : labels) {
        const std::string label = sanitize_label(raw_label);
        std::string name = name_of(label);
        // Each try starts again from the label, so a third duplicate ends in "-3" and not in
        // "-2-3".
        for (std::size_t n = 2; used.contains(base::to_lowercase(name)); ++n) {
            const std::string suffix = "-" + std::to_string(n);
            // The number counts towards the 64 characters: "-2" leaves 62 for the label and "-10"
            // leaves 61. Trimming keeps a cut that ends in a space, hyphen or dot from running
            // into the suffix.
            const std::string stem_part = trim_end_of(first_characters(label, kLabelCharacters - suffix.size()), " -.");
            name = name_of(stem_part + suffix);
        }
        used.insert(base::to_lowercase(name));
        targets.push_back(target.parent_path() / name);
    }
    return targets;
}

base::Result<fs::path, std::string> write_mixed_bounce(const ExportInputs& inputs, ExportFormat format,
                                                       const fs::path& target, const CancelFlag* cancel,
                                                       const RenderProgress* progress) {
    const RawBounce bounce = TRY(render_raw_bounce_inner(inputs, target, cancel, progress, /*stems_mode=*/false));
    // The master chain needs the summed signal, so this route mixes into a temporary file first
    // and encodes from that.
    if (inputs.effects && !inputs.effects->master.empty()) {
        return write_master_mix(inputs, format, target, bounce, cancel);
    }
    const bool single_mix = bounce.is_single_mix(inputs.part_names.size());
    const auto mixes = raw_bounce_mixes(bounce.stems, inputs, single_mix);
    auto readers = TRY(bounce.open_all(bounce.stems.size()));
    // A minimum of 0 means no padding, so a bounce without any frames fails instead of giving an
    // empty file.
    return write_raw_mix_atomically_inner(format, target, RawMix{readers, mixes, inputs.master_gain, 0}, cancel);
}

base::Result<std::vector<fs::path>, std::string> write_raw_bounce_stems(const ExportInputs& inputs, ExportFormat format,
                                                                        const fs::path& target,
                                                                        const CancelFlag* cancel,
                                                                        const RenderProgress* progress,
                                                                        const ReplaceConsent* may_replace) {
    const RawBounce bounce = TRY(render_raw_bounce_inner(inputs, target, cancel, progress, /*stems_mode=*/true));
    // Stops before anyone is asked about replacing files that could not be filled.
    if (bounce.longest() == 0) {
        return base::fail(std::string("audio render produced no samples"));
    }
    const bool single_mix = bounce.is_single_mix(inputs.part_names.size());
    const auto shared_members =
        inputs.racks ? quova_app_racks::shared_member_parts(*inputs.racks) : std::vector<std::size_t>{};
    const auto selected = stem_file_indices(bounce.stems, shared_members);
    // Labels are made for the whole bounce and then picked by stem index, which keeps them in step
    // with the selection.
    const auto all_labels = raw_bounce_labels(bounce.stems, single_mix, inputs);
    std::vector<std::string> labels;
    labels.reserve(selected.size());
    for (const std::size_t index : selected) {
        labels.push_back(all_labels[index]);
    }
    const auto targets = stem_targets(target, labels, format);
    // Asked once all names are known and before any file is staged, so a refusal leaves nothing to
    // remove.
    TRY(check_unnamed_replacements(targets, cancel, may_replace));
    const auto staged = TRY(stage_stem_files(inputs, format, bounce, selected, targets, single_mix, cancel));
    return publish_staged_set(targets, staged);
}

}  // namespace quova_app_export
