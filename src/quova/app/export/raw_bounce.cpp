#include "quova/app/export/raw_bounce.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/unicode.h"
#include "base/utf8.h"
#include "quova/app/export/export_job.h"
#include "quova/app/playback/stem_midis.h"
#include "quova/audio/render.h"

namespace quova_app_export {

namespace fs = std::filesystem;

namespace {

constexpr int kRawStemNameAttempts = 128;
constexpr std::size_t kRawReadBufferBytes = 8192;
constexpr std::size_t kLabelCharacters = 64;

std::atomic<std::uint64_t> raw_stem_sequence{0};

std::string error_text() {
    return std::error_code(errno, std::system_category()).message();
}

base::Result<std::uint64_t, std::string> render_part(std::span<const std::uint8_t> midi, int file, bool reverb,
                                                     const CancelFlag* cancel) {
    auto prepared = TRY(quova_audio::render::prepare_sequencer(midi, kBounceSampleRate, reverb));
    std::vector<std::uint8_t> scratch;
    std::uint64_t frames = 0;
    TRY(quova_audio::render::render_prepared_pcm_chunks(
        prepared, prepared.total_frames, kBounceChannels, cancel,
        [&](std::span<const float> samples) -> base::Result<void, std::string> {
            TRY(write_raw_f32_samples(file, scratch, samples));
            frames += samples.size() / kBounceChannels;
            return {};
        }));
    TRY(check_cancelled(cancel));
    return frames;
}

bool is_reserved(char32_t c) {
    static constexpr std::u32string_view kReserved = U"\"*/:<>?\\|";
    return kReserved.find(c) != std::u32string_view::npos;
}

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

void trim_set(std::u32string& text, std::u32string_view set, bool front) {
    if (front) {
        const auto keep = text.find_first_not_of(set);
        text.erase(0, keep == std::u32string::npos ? text.size() : keep);
    }
    const auto last = text.find_last_not_of(set);
    text.erase(last == std::u32string::npos ? 0 : last + 1);
}

std::string utf8_of_text(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) {
        out += base::utf8_of(c);
    }
    return out;
}

}  // namespace

RawBounce::~RawBounce() {
    for (const auto& stem : stems) {
        remove_quietly(stem.path);
    }
}

base::Result<quova_audio::mixdown::RawF32Stem, std::string> RawBounce::open_one(std::size_t index) const {
    if (index >= stems.size()) {
        return base::fail("missing raw export stem " + std::to_string(index));
    }
    const int fd = ::open(stems[index].path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return base::fail(error_text());
    }
    return quova_audio::mixdown::RawF32Stem{stems[index].frames,
                                            quova_audio::mixdown::StemReader(base::UniqueFd(fd), kRawReadBufferBytes)};
}

base::Result<std::vector<quova_audio::mixdown::RawF32Stem>, std::string> RawBounce::open_all(std::size_t count) const {
    std::vector<quova_audio::mixdown::RawF32Stem> readers;
    readers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        readers.push_back(TRY(open_one(i)));
    }
    return readers;
}

bool RawBounce::is_single_mix(std::size_t score_parts) const {
    return stems.size() == 1 && stems[0].part_index == 0 && score_parts >= 2;
}

std::uint64_t RawBounce::longest() const {
    std::uint64_t longest = 0;
    for (const auto& stem : stems) {
        longest = std::max(longest, stem.frames);
    }
    return longest;
}

base::Result<std::pair<fs::path, base::UniqueFd>, std::string> create_raw_stem(const fs::path& target,
                                                                               std::uint64_t index) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < kRawStemNameAttempts; ++attempt) {
        const std::uint64_t sequence = raw_stem_sequence.fetch_add(1, std::memory_order_relaxed);
        const fs::path path = folder / (".quova-render-" + std::to_string(::getpid()) + "-" + std::to_string(sequence) +
                                        "-" + std::to_string(index) + ".f32");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return std::pair{path, base::UniqueFd(fd)};
        }
        if (errno != EEXIST) {
            return base::fail("create raw export stem: " + error_text());
        }
    }
    return base::fail(std::string("could not allocate a unique raw export stem path"));
}

base::Result<void, std::string> write_raw_f32_samples(int file, std::vector<std::uint8_t>& scratch,
                                                      std::span<const float> samples) {
    scratch.clear();
    scratch.reserve(samples.size() * 4);
    for (const float sample : samples) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &sample, sizeof bits);
        for (int shift = 0; shift < 32; shift += 8) {
            scratch.push_back(static_cast<std::uint8_t>(bits >> shift));
        }
    }
    std::size_t done = 0;
    while (done < scratch.size()) {
        const ssize_t wrote = ::write(file, scratch.data() + done, scratch.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return base::fail(error_text());
        }
        done += static_cast<std::size_t>(wrote);
    }
    return {};
}

base::Result<RawBounce, std::string> render_raw_bounce_inner(const ExportInputs& inputs, const fs::path& target,
                                                             const CancelFlag* cancel) {
    TRY(check_cancelled(cancel));
    auto midis = quova_app_playback::prepare_stem_midis(inputs.musicxml ? std::string_view(*inputs.musicxml) : "",
                                                        inputs.humanization);
    if (!midis) {
        return base::fail(std::string("audio render failed (score did not compile)"));
    }
    const auto parts = quova_app_playback::playing_stems(std::move(*midis));
    TRY(check_cancelled(cancel));
    RawBounce bounce;
    bounce.stems.reserve(parts.size());
    for (std::size_t j = 0; j < parts.size(); ++j) {
        TRY(check_cancelled(cancel));
        auto [path, file] = TRY(create_raw_stem(target, j));
        bounce.stems.push_back({std::move(path), j, 0});
        bounce.stems.back().frames = TRY(render_part(parts[j], file.get(), inputs.reverb, cancel));
    }
    return bounce;
}

std::vector<std::string> raw_bounce_labels(std::span<const RawStemFile> stems, bool single_mix,
                                           std::span<const std::string> part_names) {
    std::vector<std::string> labels;
    labels.reserve(stems.size());
    for (const auto& stem : stems) {
        if (single_mix) {
            labels.emplace_back("Mix");
            continue;
        }
        const std::string_view name =
            stem.part_index < part_names.size() ? base::trim(part_names[stem.part_index]) : std::string_view();
        labels.push_back(name.empty() ? "Part " + std::to_string(stem.part_index + 1) : std::string(name));
    }
    return labels;
}

std::string sanitize_label(std::string_view label) {
    std::u32string words;
    bool pending_space = false;
    for (char32_t c : base::CodePoints(label)) {
        if (is_reserved(c)) {
            c = U'-';
        } else if (is_control(c)) {
            c = U' ';
        }
        if (base::is_white_space(c)) {
            pending_space = !words.empty();
            continue;
        }
        if (pending_space) {
            words += U' ';
            pending_space = false;
        }
        words += c;
    }
    trim_set(words, U". -", true);
    if (words.size() > kLabelCharacters) {
        words.resize(kLabelCharacters);
    }
    trim_set(words, U"- ", false);
    return words.empty() ? std::string("Part") : utf8_of_text(words);
}

std::vector<std::size_t> stem_file_indices(std::span<const RawStemFile> stems,
                                           std::span<const std::size_t> excluded_parts) {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < stems.size(); ++i) {
        if (std::find(excluded_parts.begin(), excluded_parts.end(), stems[i].part_index) == excluded_parts.end()) {
            indices.push_back(i);
        }
    }
    return indices;
}

}  // namespace quova_app_export
