// Proof that a helper runs exactly the executable the coordinator opened.
//
// The executable is opened once, from an absolute path with no symbolic link anywhere in it, and kept open: it must
// be a regular 64-bit ELF file of this machine without set-id bits, and its SHA-256 digest is taken from that open
// file. The helper is started from the held descriptor; at each checkpoint the running image's device and inode
// must be the held file's, and once the helper runs it, the file (which can no longer be written while it is
// executed) must still have the digest taken at the start.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "base/result.h"
#include "base/sha2.h"
#include "base/unique_fd.h"

namespace tunla::process {

struct ImageIdentityError {
    enum class Kind : uint8_t {
        RelativePath,   // the path is not absolute
        Open,           // opening or examining the file failed: code
        NotPlain,       // not a regular file, or set-user-id or set-group-id
        Io,             // a read failed without a code
        Os,             // a read failed: code
        NotExecutable,  // not a 64-bit little-endian ELF executable of this machine
        MalformedImage  // the file ends before its header does
    };
    Kind kind = Kind::Io;
    int code = 0;
    [[nodiscard]] std::string message() const;
};

/// Why the running image could not be compared.
struct RunningImageError {
    enum class Kind : uint8_t { Ambiguous, PeerDisconnected, Native };
    Kind kind = Kind::Native;
    int code = 0;  // Native
};

class HeldExecutable {
  public:
    [[nodiscard]] static base::Result<HeldExecutable, ImageIdentityError> open(const std::string& path);

    /// Whether the process behind `process` (a process descriptor of `pid`) runs the held file.
    [[nodiscard]] base::Result<bool, RunningImageError> matches_running_image(pid_t pid, int process);

    [[nodiscard]] int fd() const { return file_.get(); }
    [[nodiscard]] const base::Sha256Digest& digest() const { return digest_; }

  private:
    HeldExecutable(base::UniqueFd file, uint64_t device, uint64_t inode, const base::Sha256Digest& digest)
        : file_(std::move(file)), device_(device), inode_(inode), digest_(digest) {}
    base::UniqueFd file_;
    uint64_t device_;
    uint64_t inode_;
    base::Sha256Digest digest_;
    bool digest_confirmed_ = false;
};

/// SHA-256 of everything `fd` holds, read with positioned reads.
[[nodiscard]] base::Result<base::Sha256Digest, ImageIdentityError> file_digest(int fd);

}  // namespace tunla::process
