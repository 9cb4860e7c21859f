/*
 * Stores frozen audio as 24-bit FLAC files in a folder beside the session, reads it back, and
 * deletes files no longer referenced. Samples are divided by a peak scale before encoding and
 * multiplied by it after decoding, so the caller must keep the scale and hash that a write returns
 * and pass them to the read. Writes go to a staging name and are renamed when complete: a part
 * replaces its earlier file, while a rack set gets a fresh numbered folder. Part files are checked
 * by SipHash, rack outputs by FNV-1a. The long steps poll an optional cancel flag, which ends them
 * with an Interrupted error.
 */
#include "quova/app/freeze/sidecar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "base/fnv1a.h"
#include "base/siphash.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "quova/audio/flac.h"

namespace quova_app_freeze::sidecar {

namespace fs = std::filesystem;

namespace {

// Every scan, encode, hash and scale step works in chunks of this many samples or bytes, so that a cancellation
// takes effect quickly.
constexpr std::size_t kChunk = 16'384;

constexpr std::string_view kPartCancelled = "freeze sidecar cancelled";
constexpr std::string_view kRackCancelled = "rack freeze save cancelled";
constexpr std::string_view kKeyOverflow = "rack freeze set key overflow";

// A null flag means the work cannot be cancelled. Relaxed order is enough because the flag is only
// a signal and no other data is read on the strength of it.
bool is_set(CancelFlag cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

SidecarError error(SidecarErrorKind kind, std::string_view text) {
    return SidecarError{kind, std::string(text)};
}

SidecarError cancelled(std::string_view text = kPartCancelled) {
    return error(SidecarErrorKind::Interrupted, text);
}

SidecarError system_error(std::error_code code) {
    return error(SidecarErrorKind::System, code.message());
}

// Must be called straight after the failed system call, before anything else can overwrite errno.
SidecarError errno_error() {
    return system_error(std::error_code(errno, std::generic_category()));
}

base::Result<void, SidecarError> check(CancelFlag cancel, std::string_view text = kPartCancelled) {
    if (is_set(cancel)) {
        return base::fail(cancelled(text));
    }
    return {};
}

// The number after a one-letter prefix when only decimal digits follow it ("S12" gives 12); none for a number
// that does not fit 64 bits, which no set of ours can carry.
std::optional<std::uint64_t> numbered(std::string_view name, char prefix) {
    if (name.size() < 2 || name.front() != prefix) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : name.substr(1)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. With value 1844674407370955161 a digit 5 still
        // fits and gives the 64-bit maximum, while a digit 6 lowers the bound to
        // 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

// The part number of "P{n}.flac" with n >= 1; a leading plus sign is accepted.
std::optional<std::uint64_t> part_file_number(std::string_view name) {
    constexpr std::string_view suffix = ".flac";
    if (name.size() < 1 + suffix.size() || name.front() != 'P' || !name.ends_with(suffix)) {
        return std::nullopt;
    }
    // Cuts off the P and the suffix: "P12.flac" leaves "12", and "P.flac" leaves nothing and is
    // refused below.
    std::string_view digits = name.substr(1, name.size() - 1 - suffix.size());
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    // Puts a letter in front so that numbered can do the digit and overflow checks.
    std::string candidate = "N" + std::string(digits);
    auto number = numbered(candidate, 'N');
    // Zero is refused because file numbers start at 1 and prune_sidecars subtracts one to get the
    // part index.
    if (!number || *number == 0) {
        return std::nullopt;
    }
    return number;
}

// Reads exactly what is there, retrying interrupted reads; 0 is the end of the file.
base::Result<std::size_t, SidecarError> read_some(int fd, std::span<std::uint8_t> into) {
    for (;;) {
        // One read may give fewer bytes than asked for, so callers loop and count what they got.
        ssize_t got = ::read(fd, into.data(), into.size());
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return base::fail(errno_error());
        }
    }
}

base::Result<void, SidecarError> seek_start(int fd) {
    if (::lseek(fd, 0, SEEK_SET) < 0) {
        return base::fail(errno_error());
    }
    return {};
}

base::Result<std::uint64_t, SidecarError> file_length(int fd) {
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
        return base::fail(errno_error());
    }
    // Finding the length moved the position to the end, and the hashing that follows has to read
    // from the start.
    TRY(seek_start(fd));
    return static_cast<std::uint64_t>(end);
}

// SipHash-1-3 with a zero key over the length as 8 little-endian bytes and then the bytes, read from the start
// of an open file; the file is left at its start.
base::Result<std::uint64_t, SidecarError> part_file_hash(int fd, CancelFlag cancel) {
    std::uint64_t length = TRY(file_length(fd));
    base::SipHasher<1, 3> hasher(0, 0);
    // The length goes in before the content, so it has to be known up front, and the loop below
    // reads exactly that many bytes.
    hasher.update_u64(length);
    std::vector<std::uint8_t> chunk(kChunk);
    std::uint64_t done = 0;
    while (done < length) {
        TRY(check(cancel));
        // The last chunk is cut to what is left: a file of 40,000 bytes is read as 16,384, 16,384
        // and 7,232.
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length - done));
        std::size_t got = TRY(read_some(fd, std::span(chunk).first(want)));
        // The file became shorter after its length was taken. Without this test the loop would
        // never end, as done would stop growing.
        if (got == 0) {
            return base::fail(
                error(SidecarErrorKind::UnexpectedEof, "freeze sidecar: staged file ended while hashing"));
        }
        hasher.update(std::span<const std::uint8_t>(chunk).first(got));
        done += got;
    }
    // Rewound because read_sidecar_impl_with_hash_limit decodes from the same descriptor after
    // hashing it.
    TRY(seek_start(fd));
    return hasher.finish();
}

// 64-bit FNV-1a over the file from its current position to its end; the file is left at its start.
base::Result<std::uint64_t, SidecarError> fnv_file_hash(int fd, CancelFlag cancel) {
    base::Fnv1a64 hasher;
    std::vector<std::uint8_t> chunk(kChunk);
    for (;;) {
        // No length is taken here: the loop runs until a read gives nothing, and an empty file
        // gives the hash's starting value.
        TRY(check(cancel));
        std::size_t got = TRY(read_some(fd, chunk));
        if (got == 0) {
            break;
        }
        hasher.update(std::span<const std::uint8_t>(chunk).first(got));
    }
    TRY(seek_start(fd));
    return hasher.value();
}

base::Result<base::UniqueFd, SidecarError> open_for_reading(const fs::path& file) {
    base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return base::fail(errno_error());
    }
    return fd;
}

base::Result<std::uint64_t, SidecarError> fnv_of(const fs::path& file, CancelFlag cancel) {
    auto fd = TRY(open_for_reading(file));
    return fnv_file_hash(fd.get(), cancel);
}

// Deletes a staging file or folder when dropped, unless it was published.
class StagingGuard {
  public:
    // To be created only once the staging path belongs to this write, since dropping the guard
    // deletes whatever is at that path.
    explicit StagingGuard(fs::path path, bool folder) : path_(std::move(path)), folder_(folder) {}
    StagingGuard(const StagingGuard&) = delete;
    StagingGuard& operator=(const StagingGuard&) = delete;
    ~StagingGuard() {
        if (!armed_) {
            return;
        }
        // A destructor has no way to report a failed deletion, so the error is dropped.
        std::error_code ignored;
        if (folder_) {
            fs::remove_all(path_, ignored);
        } else {
            fs::remove(path_, ignored);
        }
    }
    void release() { armed_ = false; }

  private:
    fs::path path_;
    bool folder_ = false;
    bool armed_ = true;
};

// Largest absolute sample, or the first non-finite one refused.
base::Result<float, SidecarError> scan_peak(std::span<const float> samples, CancelFlag cancel) {
    float peak = 0.0f;
    for (std::size_t start = 0; start < samples.size(); start += kChunk) {
        TRY(check(cancel));
        for (float sample : samples.subspan(start, std::min(kChunk, samples.size() - start))) {
            // Has to be tested explicitly: std::max(peak, NaN) gives peak back, so a NaN would
            // pass unnoticed into the file.
            if (!std::isfinite(sample)) {
                return base::fail(
                    error(SidecarErrorKind::InvalidData, "freeze sidecar: the render contains non-finite samples"));
            }
            peak = std::max(peak, std::fabs(sample));
        }
    }
    return peak;
}

base::Result<void, SidecarError> encode_staged(base::UniqueFd staged_fd, std::uint32_t sample_rate,
                                               std::uint16_t channels, std::span<const float> samples, float peak_scale,
                                               CancelFlag cancel, base::UniqueFd& finished) {
    auto flac = [](const quova_audio::AudioFileError& e) { return error(SidecarErrorKind::InvalidData, e.text); };
    auto writer = quova_audio::flac::FlacPcm24Writer::create(std::move(staged_fd), sample_rate, channels);
    if (!writer) {
        return base::fail(flac(writer.error()));
    }
    // Rounded down to whole frames so that no write splits one. Six channels give 2,730 frames or
    // 16,380 samples, and more channels than kChunk still give one frame.
    std::size_t block = std::max<std::size_t>(kChunk / channels, 1) * channels;
    std::vector<float> scaled;
    scaled.reserve(std::min(block, samples.size()));
    for (std::size_t start = 0; start < samples.size(); start += block) {
        TRY(check(cancel));
        auto piece = samples.subspan(start, std::min(block, samples.size() - start));
        // The caller's samples are read-only, so each block is scaled in a buffer that is reused
        // from block to block.
        scaled.assign(piece.begin(), piece.end());
        for (float& sample : scaled) {
            // Brings the samples into -1 to 1: with a peak of 2.5, a sample of 1.0 is stored as
            // 0.4. The scale is at least 1, so there is no division by zero.
            sample /= peak_scale;
        }
        if (auto written = writer->write_interleaved(scaled); !written) {
            return base::fail(flac(written.error()));
        }
    }
    TRY(check(cancel));
    auto done = std::move(*writer).finish();
    if (!done) {
        return base::fail(flac(done.error()));
    }
    // The writer took the descriptor over and gives it back when finished, so the caller can hash
    // the file without opening it again.
    finished = std::move(*done);
    return {};
}

// Moves a finished staging folder to its final name, never over another set.
int rename_without_replacing(const fs::path& from, const fs::path& to) {
    // On failure the caller reads errno, so nothing that could change it may run between the
    // rename and the return.
    int result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) {
        // A file system without the no-replace flag; the key was claimed by creating its staging folder.
        result = ::rename(from.c_str(), to.c_str());
    }
    return result;
}

std::string name_text(const fs::path& path) {
    return base::utf8_lossy(path.filename().native());
}

}  // namespace

fs::path sidecar_dir(const fs::path& session) {
    // The folder takes the session's name without its extension: "song.abc" gives "song.freeze" in
    // the same folder, and a path with no file name gives "session.freeze".
    std::string stem = session.has_stem() ? base::utf8_lossy(session.stem().native()) : "session";
    return session.parent_path() / (stem + ".freeze");
}

fs::path sidecar_path(const fs::path& session, std::size_t part_index) {
    // Indices count from 0 and file names from 1, so part index 0 is "P1.flac". prune_sidecars
    // reverses this step.
    return sidecar_dir(session) / ("P" + std::to_string(std::uint64_t{part_index} + 1) + ".flac");
}

fs::path rack_sidecar_root(const fs::path& session, std::uint64_t rack_id) {
    return sidecar_dir(session) / ("R" + std::to_string(rack_id));
}

fs::path rack_set_dir(const fs::path& session, std::uint64_t rack_id, std::uint64_t set_key) {
    return rack_sidecar_root(session, rack_id) / ("S" + std::to_string(set_key));
}

fs::path rack_output_path(const fs::path& session, std::uint64_t rack_id, std::uint64_t set_key,
                          std::size_t output_index) {
    // Rack 5, set 3, output index 0 of "song.abc" is "song.freeze/R5/S3/D1.flac".
    return rack_set_dir(session, rack_id, set_key) / ("D" + std::to_string(std::uint64_t{output_index} + 1) + ".flac");
}

// The target keeps its earlier content until the final rename, so a failure or cancellation on the
// way leaves the last complete file in place and the guard clears the staging file.
base::Result<WrittenSidecar, SidecarError> write_sidecar_cancellable(const fs::path& target, std::uint32_t sample_rate,
                                                                     std::uint16_t channels,
                                                                     std::span<const float> samples,
                                                                     CancelFlag cancel) {
    TRY(check(cancel));
    if (channels == 0) {
        return base::fail(error(SidecarErrorKind::InvalidInput, "freeze sidecar: zero channels"));
    }
    // Also keeps the block arithmetic in encode_staged right, which counts on whole frames. An
    // empty render passes this test.
    if (samples.size() % channels != 0) {
        return base::fail(
            error(SidecarErrorKind::InvalidInput, "freeze sidecar: samples do not form whole interleaved frames"));
    }
    // Scanned before any folder or file is made, so a refused render leaves nothing on disk.
    float peak = TRY(scan_peak(samples, cancel));

    std::error_code code;
    fs::create_directories(target.parent_path(), code);
    if (code) {
        return base::fail(system_error(code));
    }
    fs::path staging = target;
    // "P1.flac" becomes "P1.flac.tmp" in the same folder, which keeps the later rename within one
    // file system.
    staging.replace_extension("flac.tmp");
    fs::remove(staging, code);  // a leftover of an interrupted write
    // O_EXCL insists on a new file, so a leftover that could not be removed shows up here as an
    // error. Read access is needed as well because the file is hashed through this descriptor.
    base::UniqueFd staged(::open(staging.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!staged) {
        return base::fail(errno_error());
    }
    StagingGuard guard(staging, false);

    // Only renders that go above full scale are changed: a peak of 0.4 gives a scale of 1, a peak
    // of 2.5 gives 2.5, and silence gives 1.
    float peak_scale = std::max(peak, 1.0f);
    base::UniqueFd finished;
    TRY(encode_staged(std::move(staged), sample_rate, channels, samples, peak_scale, cancel, finished));
    std::uint64_t hash = TRY(part_file_hash(finished.get(), cancel));
    finished.reset();
    TRY(check(cancel));
    // Replaces an existing target in one step, so a reader opening the path finds either the old
    // file or the new one.
    fs::rename(staging, target, code);
    if (code) {
        return base::fail(system_error(code));
    }
    // The staging name is gone after the rename, so the guard has nothing left to delete.
    guard.release();
    return WrittenSidecar{peak_scale, hash};
}

RackSetAudio rack_set_audio(const quova_audio::frozen_rack::FrozenRackArtifactSet& set) {
    RackSetAudio audio{set.rack_id(), set.channels(), set.sample_rate(), {}};
    // The order of the set is kept, and it decides the file names: the first output becomes
    // "D1.flac".
    for (const auto& output : set.outputs()) {
        audio.outputs.push_back(output.pcm.samples());
    }
    return audio;
}

namespace {

// One more than the largest "S{n}" of the rack root (1 when there is none).
base::Result<std::uint64_t, SidecarError> first_candidate_key(const fs::path& root) {
    std::optional<std::uint64_t> largest;
    std::error_code code;
    for (auto it = fs::directory_iterator(root, code); !code && it != fs::directory_iterator(); it.increment(code)) {
        // Only names made of S and digits count. With S3, S7 and S8.tmp present the largest is 7
        // and the answer is 8, which claim_key then finds claimed and passes over.
        if (auto key = numbered(name_text(it->path()), 'S')) {
            largest = std::max(largest.value_or(0), *key);
        }
    }
    if (code) {
        return base::fail(system_error(code));
    }
    if (!largest) {
        return 1;
    }
    // Adding one to the largest 64-bit key would wrap round to 0.
    if (*largest == std::numeric_limits<std::uint64_t>::max()) {
        return base::fail(error(SidecarErrorKind::InvalidData, kKeyOverflow));
    }
    return *largest + 1;
}

// Claims a key by creating its staging folder: a key whose set or staging folder exists is passed over.
base::Result<std::uint64_t, SidecarError> claim_key(const fs::path& root, std::uint64_t key) {
    for (;;) {
        fs::path set = root / ("S" + std::to_string(key));
        struct stat info {};
        // lstat does not follow links, so even a link that leads nowhere counts as a taken name.
        bool taken = ::lstat(set.c_str(), &info) == 0;
        if (!taken) {
            fs::path staging = root / ("S" + std::to_string(key) + ".tmp");
            // mkdir either creates the folder or fails with EEXIST, so of two writers trying the
            // same key only one gets it and the other moves on to the next number.
            if (::mkdir(staging.c_str(), 0777) == 0) {
                return key;
            }
            if (errno != EEXIST) {
                return base::fail(errno_error());
            }
        }
        if (key == std::numeric_limits<std::uint64_t>::max()) {
            return base::fail(error(SidecarErrorKind::InvalidData, kKeyOverflow));
        }
        ++key;
    }
}

// Two independent reads of a written output must agree before the set is published.
base::Result<std::uint64_t, SidecarError> verified_output_hash(const fs::path& file, CancelFlag cancel) {
    // The file is opened anew for each pass, so each hash comes from a full read of its own.
    std::uint64_t first = TRY(fnv_of(file, cancel));
    std::uint64_t second = TRY(fnv_of(file, cancel));
    if (first != second) {
        return base::fail(error(SidecarErrorKind::InvalidData, "rack freeze sidecar changed during verification"));
    }
    return first;
}

}  // namespace

// Builds all outputs inside one staging folder and publishes them with a single rename, so a set
// under its final name has all its files. The returned hashes follow the order of the outputs.
base::Result<WrittenRackSet, SidecarError> write_rack_set_cancellable(const fs::path& session, const RackSetAudio& set,
                                                                      CancelFlag cancel) {
    if (set.rack_id == 0) {
        return base::fail(error(SidecarErrorKind::InvalidInput, "rack freeze sidecar: zero rack ID"));
    }
    // The cast to 16 bits below would otherwise wrap: 65,537 channels would be written as 1.
    if (set.channels > std::numeric_limits<std::uint16_t>::max()) {
        return base::fail(
            error(SidecarErrorKind::InvalidInput, "rack freeze sidecar: channel count does not fit the file format"));
    }
    fs::path root = rack_sidecar_root(session, set.rack_id);
    std::error_code code;
    fs::create_directories(root, code);
    if (code) {
        return base::fail(system_error(code));
    }
    std::uint64_t key = TRY(claim_key(root, TRY(first_candidate_key(root))));
    fs::path staging = root / ("S" + std::to_string(key) + ".tmp");
    // From here on, each early return deletes the staging folder, which also gives the claimed key
    // free again.
    StagingGuard guard(staging, true);

    WrittenRackSet written{{}, key};
    for (std::size_t k = 0; k < set.outputs.size(); ++k) {
        TRY(check(cancel, kRackCancelled));
        fs::path file = staging / ("D" + std::to_string(std::uint64_t{k} + 1) + ".flac");
        // The part writer's own staging and rename happen inside the set's staging folder. Its
        // SipHash is not used, because rack outputs are checked by FNV-1a when read back.
        auto output = TRY(write_sidecar_cancellable(file, set.sample_rate, static_cast<std::uint16_t>(set.channels),
                                                    set.outputs[k], cancel));
        std::uint64_t hash = TRY(verified_output_hash(file, cancel));
        written.outputs.push_back({output.peak_scale, hash});
    }
    TRY(check(cancel, kRackCancelled));
    fs::path published = rack_set_dir(session, set.rack_id, key);
    if (rename_without_replacing(staging, published) != 0) {
        return base::fail(errno_error());
    }
    // From here the guard no longer applies: the folder has its final name, so a cancellation seen
    // late has to remove the published set itself.
    guard.release();
    if (is_set(cancel)) {
        fs::remove_all(published, code);
        return base::fail(cancelled(kRackCancelled));
    }
    return written;
}

void remove_rack_set(const fs::path& session, std::uint64_t rack_id, std::uint64_t set_key) {
    std::error_code ignored;
    // Removing a set that does not exist does nothing, and a failed deletion is not reported.
    fs::remove_all(rack_set_dir(session, rack_id, set_key), ignored);
}

base::Result<void, SidecarError> prune_sidecars(const fs::path& session,
                                                std::span<const std::size_t> referenced_parts) {
    fs::path folder = sidecar_dir(session);
    std::error_code code;
    auto it = fs::directory_iterator(folder, code);
    // A session that never stored a freeze has no folder, and then there is nothing to prune.
    if (code == std::errc::no_such_file_or_directory) {
        return {};
    }
    for (; !code && it != fs::directory_iterator(); it.increment(code)) {
        std::string name = it->path().filename().string();
        if (!base::is_valid_utf8(name)) {
            continue;
        }
        auto number = part_file_number(name);
        // Names that are not part files are left alone, among them rack folders and "P1.flac.tmp".
        // "P3.flac" is kept when index 2 is referenced.
        if (!number || std::ranges::find(referenced_parts, *number - 1) != referenced_parts.end()) {
            continue;
        }
        std::error_code removed;
        fs::remove(it->path(), removed);
        // The first file that cannot be deleted ends the pruning, and files already removed stay
        // removed.
        if (removed) {
            return base::fail(system_error(removed));
        }
    }
    if (code) {
        return base::fail(system_error(code));
    }
    return {};
}

base::Result<void, SidecarError> prune_rack_sets(const fs::path& session, std::span<const RackSetKey> referenced) {
    fs::path folder = sidecar_dir(session);
    std::error_code code;
    auto racks = fs::directory_iterator(folder, code);
    if (code == std::errc::no_such_file_or_directory) {
        return {};
    }
    for (; !code && racks != fs::directory_iterator(); racks.increment(code)) {
        auto rack_id = numbered(name_text(racks->path()), 'R');
        if (!rack_id) {
            continue;
        }
        std::error_code kind;
        bool directory = racks->is_directory(kind);
        if (kind) {
            return base::fail(system_error(kind));
        }
        if (!directory) {
            continue;
        }
        // Sets are gathered first and deleted after the listing, so the folder does not change
        // while it is being walked.
        std::vector<fs::path> unreferenced;
        std::error_code listing;
        for (auto set = fs::directory_iterator(racks->path(), listing); !listing && set != fs::directory_iterator();
             set.increment(listing)) {
            auto key = numbered(name_text(set->path()), 'S');
            if (!key) {
                continue;
            }
            bool set_directory = set->is_directory(kind);
            if (kind) {
                return base::fail(system_error(kind));
            }
            // Rack and key are compared together, because each rack numbers its sets separately
            // and S1 may exist under several racks. Staging folders such as "S8.tmp" have no key
            // and were passed over above.
            if (set_directory && std::ranges::find(referenced, RackSetKey{*rack_id, *key}) == referenced.end()) {
                unreferenced.push_back(set->path());
            }
        }
        if (listing) {
            return base::fail(system_error(listing));
        }
        for (const fs::path& set : unreferenced) {
            std::error_code removed;
            fs::remove_all(set, removed);
            if (removed) {
                return base::fail(system_error(removed));
            }
        }
    }
    if (code) {
        return base::fail(system_error(code));
    }
    return {};
}

namespace {

// The decoder's byte source: every read first looks at the cancel flag.
class CancellableReader final : public quova_audio::flac::ByteSource {
  public:
    CancellableReader(int fd, CancelFlag cancel) : file_(fd), cancel_(cancel) {}
    base::Result<std::size_t, std::string> read(std::span<std::uint8_t> into) override {
        // The decoder knows nothing of the flag, so a cancellation reaches it as a failed read and
        // makes it stop.
        if (is_set(cancel_)) {
            return base::fail(std::string(kPartCancelled));
        }
        return file_.read(into);
    }

  private:
    quova_audio::flac::FdByteSource file_;
    CancelFlag cancel_;
};

}  // namespace

// Checks the scale, then the file's hash, and only then decodes, all on one open descriptor. The
// caller says through rack_output which hash the file was stored with, and a wrong choice ends in
// a hash mismatch.
base::Result<SidecarPcm, SidecarError> read_sidecar_impl_with_hash_limit(const fs::path& file,
                                                                         const SidecarRead& read) {
    TRY(check(read.cancel));
    if (!std::isfinite(read.peak_scale) || read.peak_scale < 1.0f) {
        // The writer never stores another scale; multiplying by one would put silence or noise in its place.
        return base::fail(error(SidecarErrorKind::InvalidData, "freeze sidecar: the stamp's peak_scale is not valid"));
    }
    auto fd = TRY(open_for_reading(file));
    std::uint64_t hash = 0;
    if (read.rack_output) {
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) {
            return base::fail(errno_error());
        }
        // Compared before hashing, so an oversized file is refused without being read.
        if (static_cast<std::uint64_t>(info.st_size) > kMaxRackOutputFileBytes) {
            return base::fail(
                error(SidecarErrorKind::InvalidData, "rack freeze sidecar exceeds the encoded file limit"));
        }
        hash = TRY(fnv_file_hash(fd.get(), read.cancel));
    } else {
        hash = TRY(part_file_hash(fd.get(), read.cancel));
    }
    if (hash != read.expected_hash) {
        return base::fail(
            error(SidecarErrorKind::InvalidData, "freeze sidecar: file bytes do not match the stamp's pcm_hash"));
    }
    CancellableReader reader(fd.get(), read.cancel);
    auto decoded = quova_audio::flac::decode_flac_reader_inner(reader, read.decoded_byte_limit);
    if (!decoded) {
        // The decoder reports a cancelled read like any other failure, so the flag is looked at
        // again to tell the two apart.
        if (is_set(read.cancel)) {
            return base::fail(cancelled());
        }
        return base::fail(error(SidecarErrorKind::InvalidData, decoded.error().text));
    }
    SidecarPcm pcm{std::move(decoded->samples), decoded->sample_rate, decoded->channels};
    for (std::size_t start = 0; start < pcm.samples.size(); start += kChunk) {
        TRY(check(read.cancel));
        auto end = std::min(pcm.samples.size(), start + kChunk);
        for (std::size_t i = start; i < end; ++i) {
            // Undoes the division made when writing: 0.4 stored with a scale of 2.5 comes back as
            // about 1.0, apart from the rounding to 24 bits.
            pcm.samples[i] *= read.peak_scale;
        }
    }
    return pcm;
}

}  // namespace quova_app_freeze::sidecar
