// Frozen audio kept beside a session file: one FLAC file per frozen part and one folder of FLAC files per
// rendering of a frozen shared rack. "/songs/My Song.qsn" keeps part 0 in "/songs/My Song.freeze/P1.flac" and
// output 0 of set 3 of rack 7 in "/songs/My Song.freeze/R7/S3/D1.flac".
//
// Files are published only by renaming a complete, hashed staging file or folder, so a reader never sees half a
// file under its final name. Samples are divided by a peak scale of at least 1 before encoding, so that they fit
// the 24-bit format, and multiplied by it again when read. The session stores each file's scale and content hash
// and a file whose bytes no longer match is refused.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/result.h"
#include "quova/audio/frozen_rack.h"

namespace quova_app_freeze::sidecar {

/// What went wrong, as callers tell it apart: a cancellation is dropped quietly, anything else is reported.
enum class SidecarErrorKind : std::uint8_t {
    Interrupted,    // the cancel flag was seen
    InvalidInput,   // the caller asked for something the format cannot hold
    InvalidData,    // the samples or the file bytes are not what they must be
    UnexpectedEof,  // a file ended before its length
    System,         // the operating system refused a file operation
};

struct SidecarError {
    SidecarErrorKind kind = SidecarErrorKind::InvalidData;
    std::string text;

    [[nodiscard]] const std::string& message() const { return text; }
    [[nodiscard]] bool cancelled() const { return kind == SidecarErrorKind::Interrupted; }
    friend bool operator==(const SidecarError&, const SidecarError&) = default;
};

/// Read before every chunk, block, output and read; null means the work cannot be cancelled.
using CancelFlag = const std::atomic<bool>*;

/// Rack id and set key of one stored rendering of a rack.
using RackSetKey = std::pair<std::uint64_t, std::uint64_t>;

/// The largest rack output file a read accepts: 2 GiB.
inline constexpr std::uint64_t kMaxRackOutputFileBytes = 2'147'483'648;

/// "{stem}.freeze" beside the session ("session.freeze" when the path has no stem).
[[nodiscard]] std::filesystem::path sidecar_dir(const std::filesystem::path& session);
/// "P{part + 1}.flac" in the sidecar folder.
[[nodiscard]] std::filesystem::path sidecar_path(const std::filesystem::path& session, std::size_t part_index);
/// "R{rack}" in the sidecar folder.
[[nodiscard]] std::filesystem::path rack_sidecar_root(const std::filesystem::path& session, std::uint64_t rack_id);
/// "R{rack}/S{key}" in the sidecar folder.
[[nodiscard]] std::filesystem::path rack_set_dir(const std::filesystem::path& session, std::uint64_t rack_id,
                                                 std::uint64_t set_key);
/// "R{rack}/S{key}/D{output + 1}.flac" in the sidecar folder.
[[nodiscard]] std::filesystem::path rack_output_path(const std::filesystem::path& session, std::uint64_t rack_id,
                                                     std::uint64_t set_key, std::size_t output_index);

/// The scale the samples were divided by and the content hash of the file written.
struct WrittenSidecar {
    float peak_scale = 1.0f;
    std::uint64_t pcm_hash = 0;
    friend bool operator==(const WrittenSidecar&, const WrittenSidecar&) = default;
};

/// Writes interleaved samples as one 24-bit FLAC file at `target`, replacing an older file only once the new
/// one is complete. The hash is SipHash-1-3 (zero key) over the file's length and bytes.
[[nodiscard]] base::Result<WrittenSidecar, SidecarError> write_sidecar_cancellable(const std::filesystem::path& target,
                                                                                   std::uint32_t sample_rate,
                                                                                   std::uint16_t channels,
                                                                                   std::span<const float> samples,
                                                                                   CancelFlag cancel);

/// The audio of one rendering of a rack: one interleaved buffer per output, in the set's output order.
struct RackSetAudio {
    std::uint64_t rack_id = 0;
    std::size_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::vector<std::span<const float>> outputs;
};
/// The outputs of a frozen rack as the writer takes them; the set must outlive the view.
[[nodiscard]] RackSetAudio rack_set_audio(const quova_audio::frozen_rack::FrozenRackArtifactSet& set);

struct WrittenRackSet {
    std::vector<WrittenSidecar> outputs;  // hashes are 64-bit FNV-1a of each file
    std::uint64_t set_key = 0;
};

/// Writes a new set under a key no set of the rack has, each output verified by reading it back twice.
[[nodiscard]] base::Result<WrittenRackSet, SidecarError> write_rack_set_cancellable(
    const std::filesystem::path& session, const RackSetAudio& set, CancelFlag cancel);

/// Deletes one set with everything in it; failures are ignored.
void remove_rack_set(const std::filesystem::path& session, std::uint64_t rack_id, std::uint64_t set_key);

/// Deletes every part file "P{n}.flac" whose part n - 1 is not referenced. Staging files and anything else in
/// the folder stay. A missing folder has nothing to prune.
[[nodiscard]] base::Result<void, SidecarError> prune_sidecars(const std::filesystem::path& session,
                                                              std::span<const std::size_t> referenced_parts);

/// Deletes every set folder "R{rack}/S{key}" not referenced. Rack roots, staging folders and files stay.
[[nodiscard]] base::Result<void, SidecarError> prune_rack_sets(const std::filesystem::path& session,
                                                               std::span<const RackSetKey> referenced);

struct SidecarRead {
    std::uint64_t expected_hash = 0;
    CancelFlag cancel = nullptr;
    /// The most bytes of float samples the decoded stream may need.
    std::optional<std::uint64_t> decoded_byte_limit;
    /// A rack output file: FNV-1a and the encoded file limit instead of the part file's hash.
    bool rack_output = false;
    float peak_scale = 1.0f;
};

struct SidecarPcm {
    std::vector<float> samples;  // interleaved
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
};

/// Reads a sidecar back as the samples before writing, refusing a file whose bytes do not match the hash.
[[nodiscard]] base::Result<SidecarPcm, SidecarError> read_sidecar_impl_with_hash_limit(
    const std::filesystem::path& file, const SidecarRead& read);

}  // namespace quova_app_freeze::sidecar
