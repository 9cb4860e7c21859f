/*
 * Opens an executable once, checks and hashes it through the held descriptor, and later compares a
 * running process with that same file. HeldExecutable::open goes through path, symbolic links,
 * file type and mode, then ELF header, and records device, inode and digest once all of them pass.
 * matches_running_image compares the recorded device and inode with those of the process's image,
 * and hashes the held file again until one call has found the digest unchanged. File contents are
 * read with pread, so the descriptor's own offset neither matters nor moves.
 */
#include "tunla/process/identity.h"

#include <elf.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include "tunla/process/pidfd.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace tunla::process {

namespace {

#if defined(__x86_64__)
// On an architecture other than these two the constant is not defined, so check_elf does not
// compile there.
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#endif

/// A regular file with neither the set-user-id nor the set-group-id bit.
bool plain_mode(mode_t mode) {
    // File type and mode share these 16 bits. The range starts at a regular file without
    // permissions and covers the permission and sticky bits, but ends below set-group-id (0x400)
    // and set-user-id (0x800). Mode 0100755 is 0x81ED and passes, 0104755 is 0x89ED and fails, and
    // a directory with 0755 is 0x41ED, below the range.
    const uint32_t bits = mode & 0xFFFF;
    return bits >= 0x8000 && bits <= 0x83FF;
}

/// Fills `out` from `offset`; a short file is `MalformedImage`.
base::Result<void, ImageIdentityError> read_at(int fd, uint64_t offset, std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
        ssize_t got = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return base::fail(ImageIdentityError{ImageIdentityError::Kind::Os, errno});
        }
        if (got == 0) {
            return base::fail(ImageIdentityError{ImageIdentityError::Kind::MalformedImage});
        }
        // pread may return less than was asked for, so the next round continues behind the bytes
        // already stored.
        done += static_cast<size_t>(got);
    }
    return {};
}

// A file shorter than the header fails in read_at as MalformedImage, whatever its first bytes are;
// NotExecutable means that a full header was read and did not fit.
base::Result<void, ImageIdentityError> check_elf(int fd) {
    std::array<uint8_t, sizeof(Elf64_Ehdr)> bytes{};
    TRY(read_at(fd, 0, bytes));
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    // ET_DYN is accepted beside ET_EXEC because position-independent executables carry that type.
    const bool executable = std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
                            header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_ident[EI_DATA] == ELFDATA2LSB &&
                            header.e_ident[EI_VERSION] == EV_CURRENT && header.e_version == EV_CURRENT &&
                            (header.e_type == ET_EXEC || header.e_type == ET_DYN) && header.e_machine == kMachine;
    if (!executable) {
        return base::fail(ImageIdentityError{ImageIdentityError::Kind::NotExecutable});
    }
    return {};
}

/// Whether the helper behind `process` has exited (it may still be an unreaped zombie).
bool has_exited(int process) {
    // With WNOHANG, waitid also returns 0 while the child still runs and then leaves si_pid at 0,
    // so the process id tells the two cases apart. WNOWAIT leaves the zombie for the reaper to
    // collect.
    siginfo_t info{};
    return ::waitid(P_PIDFD, static_cast<id_t>(process), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

}  // namespace

std::string ImageIdentityError::message() const {
    switch (kind) {
        case Kind::RelativePath:
            return "The helper executable must be given by an absolute path.";
        case Kind::Open:
            return "The helper executable could not be opened without following a symbolic link (error " +
                   std::to_string(code) + ").";
        case Kind::NotPlain:
            return "The helper executable is not a regular file, or it has a set-id bit.";
        case Kind::Io:
            return "The helper executable could not be read.";
        case Kind::Os:
            return "The helper executable could not be read (error " + std::to_string(code) + ").";
        case Kind::NotExecutable:
            return "The helper is not a 64-bit executable for this machine.";
        case Kind::MalformedImage:
            return "The helper executable ends before its header.";
    }
    return "The helper executable cannot be used.";
}

base::Result<base::Sha256Digest, ImageIdentityError> file_digest(int fd) {
    base::Sha256 digest;
    std::array<uint8_t, 1 << 16> buffer{};
    uint64_t offset = 0;
    while (true) {
        ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return base::fail(ImageIdentityError{ImageIdentityError::Kind::Os, errno});
        }
        // End of file; an empty file gets the digest of no bytes rather than an error.
        if (got == 0) {
            return digest.finish();
        }
        digest.update(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)));
        offset += static_cast<uint64_t>(got);
    }
}

base::Result<HeldExecutable, ImageIdentityError> HeldExecutable::open(const std::string& path) {
    using K = ImageIdentityError::Kind;
    if (path.empty() || path.front() != '/') {
        return base::fail(ImageIdentityError{K::RelativePath});
    }
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC;
    // The kernel refuses a symbolic link in any component of the path, which O_NOFOLLOW would do
    // only for the last one.
    how.resolve = RESOLVE_NO_SYMLINKS;
    base::UniqueFd file(static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how)));
    if (!file) {
        return base::fail(ImageIdentityError{K::Open, errno});
    }
    struct stat status {};
    // Examined through the descriptor, not the path, so mode, inode, header and digest all belong
    // to one file even if the path is replaced meanwhile.
    if (::fstat(file.get(), &status) != 0) {
        return base::fail(ImageIdentityError{K::Open, errno});
    }
    if (!plain_mode(status.st_mode)) {
        return base::fail(ImageIdentityError{K::NotPlain});
    }
    TRY(check_elf(file.get()));
    const base::Sha256Digest digest = TRY(file_digest(file.get()));
    return HeldExecutable(std::move(file), status.st_dev, status.st_ino, digest);
}

base::Result<bool, RunningImageError> HeldExecutable::matches_running_image(pid_t pid, int process) {
    using K = RunningImageError::Kind;
    if (process < 0) {
        return base::fail(RunningImageError{K::Ambiguous});
    }
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    struct stat running {};
    if (::stat(exe.c_str(), &running) != 0) {
        // Saved first, since the calls below may overwrite errno.
        const int code = errno;
        // Both questions are needed: an unreaped zombie still accepts signal 0, so only has_exited
        // notices it, while a reaped helper is noticed by the signal failing.
        if (has_exited(process) || ::pidfd_send_signal(process, 0, nullptr, 0) != 0) {
            return base::fail(RunningImageError{K::PeerDisconnected});
        }
        return base::fail(RunningImageError{K::Native, code});
    }
    // Only now is it sure that the pid still named the helper while its image was looked at.
    if (::pidfd_send_signal(process, 0, nullptr, 0) != 0) {
        if (errno == ESRCH) {
            return base::fail(RunningImageError{K::PeerDisconnected});
        }
        return base::fail(RunningImageError{K::Native, errno});
    }
    if (running.st_dev != device_ || running.st_ino != inode_) {
        return false;
    }
    if (!digest_confirmed_) {
        // A file that is being executed can no longer be opened for writing, so one look suffices.
        auto now = file_digest(file_.get());
        if (!now) {
            // file_digest fails only with Kind::Os, so the code is a real errno value.
            return base::fail(RunningImageError{K::Native, now.error().code});
        }
        if (*now != digest_) {
            return false;
        }
        // Set only on a match; after a mismatch or a failed read the next call hashes the file
        // again.
        digest_confirmed_ = true;
    }
    return true;
}

}  // namespace tunla::process
