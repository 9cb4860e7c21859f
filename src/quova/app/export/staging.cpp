/*
 * Writes an export beside its target and renames it into place, alone or as a set that can be
 * rolled back. A single file goes from write_atomic_inner through write_atomic_streamed, which
 * fills a StagingFile, finishes it and hands its path to publish. A set arrives already written:
 * publish_staged_set moves standing targets to rollback names, renames the staged files in, and
 * deletes the rollback files only after the last rename has worked. The cancel flag is read while
 * a single file is written, but not during a set's renames.
 */
#include "quova/app/export/staging.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>
#include <cerrno>
#include <cstdio>

#include "base/invariant.h"
#include "base/utf8.h"

namespace quova_app_export {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kWriteBufferBytes = 8192;
constexpr std::size_t kWritePieceBytes = 65536;
constexpr int kRollbackNameAttempts = 128;

/// Every attempt at a rollback name takes the next number, so that concurrent publications in one process never
/// pick the same name; the process id keeps other processes apart.
std::atomic<std::uint64_t> publish_set_sequence{0};

std::error_code last_error() {
    return {errno, std::system_category()};
}

// Process 4100 taking sequence 7 for the target at index 2 gets ".quova-export-rollback-4100-7-2".
// Staying in the target's own folder keeps the move a plain rename.
fs::path rollback_path(const fs::path& target, std::size_t position) {
    const std::uint64_t sequence = publish_set_sequence.fetch_add(1, std::memory_order_seq_cst);
    const std::string name = ".quova-export-rollback-" + std::to_string(::getpid()) + "-" + std::to_string(sequence) +
                             "-" + std::to_string(position);
    return target.parent_path() / name;
}

std::string join(std::span<const std::string> texts) {
    std::string joined;
    for (const auto& text : texts) {
        if (!joined.empty()) {
            joined += "; ";
        }
        joined += text;
    }
    return joined;
}

void remove_all_quietly(std::span<const fs::path> paths) {
    for (const auto& path : paths) {
        remove_quietly(path);
    }
}

/// Moves an existing target to a free rollback name; absent when nothing is there.
base::Result<std::optional<fs::path>, std::string> set_aside(const fs::path& target, std::size_t position) {
    std::error_code error;
    // The link itself is examined, not what it points to, so a link at the target's name is moved
    // aside as a link.
    const auto status = fs::symlink_status(target, error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory) {
            return std::optional<fs::path>{};
        }
        return base::fail(publish_failure(target, system_text(error), {}));
    }
    if (status.type() == fs::file_type::not_found) {
        return std::optional<fs::path>{};
    }
    // A folder at a file's name holds the musician's other work; moving it away and deleting it at the commit
    // would lose it, so the set is refused instead.
    if (status.type() == fs::file_type::directory) {
        return base::fail(publish_failure(target, system_text(std::make_error_code(std::errc::is_a_directory)), {}));
    }
    // Each pass takes a fresh sequence number, so a name that is already taken is skipped;
    // renaming onto it would replace that file silently.
    for (int attempt = 0; attempt < kRollbackNameAttempts; ++attempt) {
        const fs::path candidate = rollback_path(target, position);
        std::error_code probe;
        const auto taken = fs::symlink_status(candidate, probe);
        if (probe && probe != std::errc::no_such_file_or_directory) {
            return base::fail("allocate export rollback path: " + system_text(probe));
        }
        if (!probe && taken.type() != fs::file_type::not_found) {
            continue;
        }
        std::error_code moved;
        fs::rename(target, candidate, moved);
        if (moved) {
            return base::fail(publish_failure(target, system_text(moved), {}));
        }
        return std::optional<fs::path>{candidate};
    }
    return base::fail(std::string("could not allocate a unique export rollback path"));
}

}  // namespace

base::Result<void, std::string> check_cancelled(const CancelFlag* cancel) {
    // Relaxed order is enough because no other data is read on the strength of the flag.
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
        return base::fail(std::string(kExportCancelled));
    }
    return {};
}

std::string system_text(const std::error_code& error) {
    return error.message();
}

base::Result<void, std::string> check_unnamed_replacements(std::span<const fs::path> targets, const CancelFlag* cancel,
                                                           const ReplaceConsent* may_replace) {
    std::vector<fs::path> standing;
    for (const fs::path& target : targets) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(target, error);
        // A status that could not be read has type none, for which exists is false, so such a
        // target is not asked about.
        if (fs::exists(status) && !fs::is_directory(status)) {
            standing.push_back(target);
        }
    }
    if (standing.empty()) {
        return {};
    }
    const bool agreed = may_replace != nullptr && *may_replace && (*may_replace)(standing);
    // The flag may have been set while the question was open, so it is read again, and a cancel is
    // reported ahead of a refusal.
    TRY(check_cancelled(cancel));
    if (!agreed) {
        return base::fail(display_file_name(standing.front()) + " already exists");
    }
    return {};
}

std::string display_file_name(const fs::path& target) {
    std::string name = target.filename().string();
    if (name.empty() || !base::is_valid_utf8(name)) {
        return "export";
    }
    return name;
}

fs::path staging_path(const fs::path& target) {
    return target.parent_path() / (display_file_name(target) + ".part");
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

StagingFile::StagingFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {
    buffer_.reserve(kWriteBufferBytes);
}

StagingFile::StagingFile(StagingFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), buffer_(std::move(other.buffer_)), keep_(other.keep_) {
    // The file and its descriptor now belong to the new object. Without these two lines the old
    // one's destructor would close the descriptor and try to remove whatever its moved-from path
    // holds.
    other.fd_ = -1;
    other.keep_ = true;
}

StagingFile::~StagingFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!keep_) {
        remove_quietly(path_);
    }
}

base::Result<StagingFile, std::string> StagingFile::create(fs::path path, bool read_back) {
    const int access = read_back ? O_RDWR : O_WRONLY;
    // O_TRUNC empties a leftover staging file of the same name, and O_CLOEXEC keeps the descriptor
    // out of programs this process starts.
    const int fd = ::open(path.c_str(), access | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return base::fail(system_text(last_error()));
    }
    return StagingFile(std::move(path), fd);
}

// The system may take fewer bytes than offered, so done counts what went out: with 8192 buffered
// and 5000 taken, the next call offers the remaining 3192. An interrupted call is repeated.
base::Result<void, std::string> StagingFile::drain() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t wrote = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return base::fail(system_text(last_error()));
        }
        done += static_cast<std::size_t>(wrote);
    }
    buffer_.clear();
    return {};
}

// The buffer is drained as soon as it is full. Writing 20000 bytes into an empty one causes two
// drains of 8192 and leaves 3616 for a later write or finish.
base::Result<void, std::string> StagingFile::write(std::span<const std::uint8_t> bytes) {
    base::invariant(fd_ >= 0, "a staging file is written only while open");
    while (!bytes.empty()) {
        const std::size_t room = kWriteBufferBytes - buffer_.size();
        const std::size_t take = std::min(room, bytes.size());
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        if (buffer_.size() == kWriteBufferBytes) {
            TRY(drain());
        }
    }
    return {};
}

base::Result<void, std::string> StagingFile::finish() {
    TRY(drain());
    const int fd = fd_;
    // Cleared before the close, so that the destructor cannot close the same number again, even
    // when close reports an error. If the drain above fails, the descriptor stays with the
    // destructor.
    fd_ = -1;
    if (::close(fd) != 0) {
        return base::fail(system_text(last_error()));
    }
    return {};
}

// Nothing is drained here, so bytes still in the buffer do not reach the file. A later write fails
// its invariant.
int StagingFile::release_descriptor() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

base::Result<void, std::string> write_atomic_inner(const fs::path& target, std::span<const std::uint8_t> bytes,
                                                   const CancelFlag* cancel) {
    return write_atomic_streamed(
        target,
        [&](const StagedSink& sink) -> base::Result<void, std::string> {
            while (!bytes.empty()) {
                const std::size_t piece = std::min(kWritePieceBytes, bytes.size());
                // A refused piece ends the loop without an error of its own, since
                // write_atomic_streamed has kept the reason. 150000 bytes go out as 65536, 65536
                // and 18928.
                if (!sink(bytes.first(piece))) {
                    break;
                }
                bytes = bytes.subspan(piece);
            }
            return {};
        },
        cancel);
}

base::Result<void, std::string> write_atomic_streamed(
    const fs::path& target, const std::function<base::Result<void, std::string>(const StagedSink& sink)>& produce,
    const CancelFlag* cancel) {
    const fs::path staging = staging_path(target);
    TRY(check_cancelled(cancel));
    auto file = TRY(StagingFile::create(staging));
    // The first failure of the file or of the cancel flag stops the producer and is the export's answer.
    base::Result<void, std::string> taken;
    auto made = produce([&](std::span<const std::uint8_t> bytes) {
        if (taken) {
            taken = check_cancelled(cancel);
        }
        if (taken) {
            taken = file.write(bytes);
        }
        return taken.has_value();
    });
    // The sink's failure goes first because a producer it stopped may answer with a follow-up
    // error that would hide the cause. An early return destroys the file object, which deletes the
    // staging file.
    TRY(std::move(taken));
    TRY(std::move(made));
    TRY(file.finish());
    TRY(check_cancelled(cancel));
    // From here publish looks after the staging path and deletes it when the rename fails, so the
    // destructor has to leave it alone.
    file.keep();
    return publish(staging, target);
}

base::Result<void, std::string> publish(const fs::path& staged, const fs::path& target) {
    std::error_code error;
    fs::rename(staged, target, error);
    if (error) {
        remove_quietly(staged);
        return base::fail(system_text(error));
    }
    return {};
}

std::string publish_failure(const fs::path& target, const std::string& error,
                            std::span<const std::string> restore_failures) {
    std::string text = display_file_name(target) + ": " + error;
    if (!restore_failures.empty()) {
        text += "; rollback failed: " + join(restore_failures);
    }
    return text;
}

std::vector<std::string> restore_publish_backups(std::span<const fs::path> targets,
                                                 std::span<const std::optional<fs::path>> backups) {
    std::vector<std::string> failures;
    // The backups may be fewer than the targets: after a failure to set aside index 2 there are
    // two, and indexes 1 and 0 are put back. Comparing before decrementing ends the loop at 0
    // without wrapping the index.
    for (std::size_t i = std::min(targets.size(), backups.size()); i-- > 0;) {
        if (!backups[i]) {
            continue;
        }
        std::error_code error;
        fs::rename(*backups[i], targets[i], error);
        if (error) {
            failures.push_back("restore " + targets[i].string() + " from recovery file " + backups[i]->string() + ": " +
                               system_text(error));
        }
    }
    return failures;
}

base::Result<std::vector<fs::path>, std::string> publish_staged_set(std::span<const fs::path> targets,
                                                                    std::span<const fs::path> staged) {
    if (targets.size() != staged.size()) {
        remove_all_quietly(staged);
        return base::fail(std::string("export set target/staging count mismatch"));
    }
    if (targets.empty()) {
        return std::vector<fs::path>{};
    }

    std::vector<std::optional<fs::path>> backups;
    backups.reserve(targets.size());
    // All targets are moved aside before a staged file goes in, so a refused one is found while
    // undoing still means only moving backups back.
    for (std::size_t i = 0; i < targets.size(); ++i) {
        auto aside = set_aside(targets[i], i);
        if (!aside) {
            const auto restore_failures = restore_publish_backups(targets, backups);
            remove_all_quietly(staged);
            std::string text = std::move(aside.error());
            // Texts of the target itself already end in its name's failure; the rollback texts get the suffix.
            if (!restore_failures.empty()) {
                text += "; rollback failed: " + join(restore_failures);
            }
            return base::fail(std::move(text));
        }
        backups.push_back(std::move(*aside));
    }

    for (std::size_t i = 0; i < targets.size(); ++i) {
        std::error_code error;
        fs::rename(staged[i], targets[i], error);
        if (error) {
            // After a failure at index 1, targets 1 and 0 are cleared first. Index 0 may have had
            // no older file, and its new one would then stay, as restoring skips an absent backup.
            for (std::size_t done = i + 1; done-- > 0;) {
                remove_quietly(targets[done]);
            }
            const auto restore_failures = restore_publish_backups(targets, backups);
            remove_all_quietly(staged);
            return base::fail(publish_failure(targets[i], system_text(error), restore_failures));
        }
    }

    for (const auto& backup : backups) {
        if (!backup) {
            continue;
        }
        std::error_code error;
        fs::remove(*backup, error);
        // The new set already stands, so a backup that cannot be deleted is only reported on
        // stderr and the call still succeeds.
        if (error) {
            std::fprintf(stderr, "quova: export committed, but old rollback backup %s could not be removed: %s\n",
                         backup->string().c_str(), system_text(error).c_str());
        }
    }
    return std::vector<fs::path>(targets.begin(), targets.end());
}

}  // namespace quova_app_export
