/*
 * Builds the digests that tell whether an earlier audio measurement still describes this machine,
 * worker, plug-in and workload. Files are hashed in chunks, and plug-in folders are reduced to one
 * digest over their sorted contents. Machine and power state come from environment variables or,
 * when those are unset, from the output of system commands run through command_output.
 * RuntimeFingerprint::for_executable gathers these values and current_profile_identity copies them
 * beside the device settings, while the plug-in functions combine a binary's digest with its saved
 * state. What can't be read there leaves its field unset instead of failing the whole fingerprint.
 */
#include "quova/app/racks/runtime_fingerprint.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>

#include "base/checked.h"
#include "base/fnv1a.h"
#include "base/hex.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "base/utf8.h"

namespace quova_app_racks {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReadChunk = 65536;
constexpr std::string_view kUnknownSource = "unknown-source";
// The registry key that holds the platform UUID, written between double quotes as the registry program prints it.
constexpr std::string_view kPlatformUuidKey = "\"IOPlatformUUID\"";
// A UUID: 36 characters, hyphens at these places and hexadecimal digits elsewhere.
constexpr std::size_t kUuidLength = 36;
constexpr std::size_t kUuidHyphens[] = {8, 13, 18, 23};
constexpr std::string_view kPowerModeWords[] = {"lowpowermode", "highpowermode"};
// A command's output beyond this is drained but not kept; the reports read here are a few lines long.
constexpr std::size_t kMaxCommandOutput = std::size_t{1} << 20;

// This build's identity; a profile measured by another build never matches.
constexpr const char* kAppVersion = "0.7.1-beta.1";
constexpr const char* kKavloRevision = "0.6.0";
constexpr const char* kOperatingSystem = "linux";
#if defined(__aarch64__)
constexpr const char* kArchitecture = "aarch64";
#elif defined(__x86_64__)
constexpr const char* kArchitecture = "x86_64";
#else
constexpr const char* kArchitecture = "unknown";
#endif

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string io_error(const fs::path& path, int error) {
    // The error number is passed in because building the message could itself change errno.
    return "could not read " + path.string() + ": " + std::strerror(error);
}

// Fed length-prefixed: the byte count as eight bytes, then the bytes.
void feed_prefixed(base::Fnv1a64& digest, std::string_view bytes) {
    // The length keeps item boundaries in the digest: without it, "ab" then "c" would feed the
    // same bytes as "a" then "bc".
    digest.update_u64(bytes.size());
    digest.update(bytes);
}

bool is_uuid(std::string_view text) {
    if (text.size() != kUuidLength) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen_place = std::ranges::find(kUuidHyphens, i) != std::end(kUuidHyphens);
        if (hyphen_place ? text[i] != '-' : !base::is_hex_digit(text[i])) {
            return false;
        }
    }
    return true;
}

// The text's lines, split at line feeds, each without its terminator (a carriage return before the line feed is
// dropped too). A text that ends with a line feed has no empty last line.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The lines are views into the text, so the caller has to keep it alive while using them.
    // "a\r\nb\n" gives "a" and "b"; a carriage return at the end of an unterminated last line
    // stays.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The UUID of the first line that names the platform UUID key; none when that line does not hold a valid one.
std::optional<std::string> platform_uuid_of(std::string_view report) {
    for (std::string_view line : lines_of(report)) {
        if (line.find(kPlatformUuidKey) == std::string_view::npos) {
            continue;
        }
        const std::size_t equals = line.find('=');
        // The first line with the key decides: if it is malformed the search ends, and later lines
        // are not tried.
        if (equals == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view value = base::trim_ascii_white_space(line.substr(equals + 1));
        // The value must be the 36 characters plus two quotes, 38 in all. The length is tested
        // first, so front and back are not called on an empty value.
        if (value.size() != kUuidLength + 2 || value.front() != '"' || value.back() != '"' ||
            !is_uuid(value.substr(1, kUuidLength))) {
            return std::nullopt;
        }
        return std::string(value.substr(1, kUuidLength));
    }
    return std::nullopt;
}

// Pairs init with destroy on each way out of command_output. Copying is disabled because two
// copies would destroy the same actions twice.
struct FileActions {
    posix_spawn_file_actions_t actions{};
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

// Path components compared one after the other, each by its bytes, so that a folder "a" and everything in it
// sorts before a file "a.b".
bool component_less(const fs::path& a, const fs::path& b) {
    // Plain string order would differ: "." sorts before "/", which puts "a.b" ahead of "a/x". By
    // components, "a" is a prefix of "a.b" and comes first.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
}

}  // namespace

base::Result<FileFingerprint, std::string> fingerprint_file(const fs::path& path) {
    // The file is closed on every return, and a failed open leaves a null pointer for which the
    // closer is not called.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return base::fail(io_error(path, errno));
    }
    base::Fnv1a64 digest;
    std::uint64_t length = 0;
    std::vector<std::uint8_t> chunk(kReadChunk);
    while (true) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
        digest.update(std::span<const std::uint8_t>(chunk.data(), got));
        length = base::saturating_add<std::uint64_t>(length, got);
        // A short read means either the end or an error, and ferror tells them apart after the
        // loop. A file of exactly 65536 bytes takes a second read that returns 0; an empty file
        // succeeds with length 0.
        if (got < chunk.size()) {
            break;
        }
    }
    if (std::ferror(file.get()) != 0) {
        return base::fail(io_error(path, errno));
    }
    return FileFingerprint{length, digest.value()};
}

// Appends the files of the folder and its subfolders in whatever order the file system lists them,
// so a caller that needs a stable order must sort. On failure the vector may already hold some of
// them.
base::Result<void, std::string> collect_regular_files(const fs::path& folder, std::vector<fs::path>& files) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) {
        return base::fail("could not list " + folder.string() + ": " + error.message());
    }
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) {
            return base::fail("could not list " + folder.string() + ": " + error.message());
        }
        // The link itself is inspected, not its target. Symbolic links are neither regular files
        // nor folders here, so they are skipped and cannot lead the recursion in circles.
        const fs::file_status status = entries->symlink_status(error);
        if (error) {
            return base::fail("could not inspect " + entries->path().string() + ": " + error.message());
        }
        if (fs::is_regular_file(status)) {
            files.push_back(entries->path());
        } else if (fs::is_directory(status)) {
            TRY(collect_regular_files(entries->path(), files));
        }
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop before
    // the test inside it runs. Without this check a partly read folder would pass as complete.
    if (error) {
        return base::fail("could not list " + folder.string() + ": " + error.message());
    }
    return {};
}

base::Result<FileFingerprint, std::string> fingerprint_plugin_binary(const fs::path& path) {
    std::error_code error;
    // status follows links, so a link to a plug-in file is hashed as that file. Its error is
    // ignored because a missing path goes on to the folder walk, which reports the failure.
    if (fs::is_regular_file(fs::status(path, error))) {
        return fingerprint_file(path);
    }
    std::vector<fs::path> files;
    TRY(collect_regular_files(path, files));
    std::vector<std::pair<fs::path, fs::path>> relative;
    relative.reserve(files.size());
    for (fs::path& file : files) {
        // Names are taken relative to the plug-in, so the same bundle in another folder gets the
        // same digest. The relative name is built before the pair takes over the path, as
        // std::move alone changes nothing.
        relative.emplace_back(file.lexically_relative(path), std::move(file));
    }
    // Directory order is unspecified, and the digest depends on the order in which files are fed.
    std::ranges::stable_sort(relative, component_less, &std::pair<fs::path, fs::path>::first);
    base::Fnv1a64 digest;
    std::uint64_t total = 0;
    for (const auto& [name, file] : relative) {
        // Each file adds its name, length and own digest, so renaming a file changes the result
        // even when the contents do not. The total counts content bytes alone.
        feed_prefixed(digest, name.native());
        const FileFingerprint one = TRY(fingerprint_file(file));
        digest.update_u64(one.length);
        digest.update_u64(one.digest);
        total = base::saturating_add<std::uint64_t>(total, one.length);
    }
    return FileFingerprint{total, digest.value()};
}

// Runs a program and returns its standard output, or none if it can't be started or doesn't exit
// with 0. Input and error output are tied to /dev/null, so the child can't wait for input or write
// to our error stream.
std::optional<std::string> command_output(const fs::path& program, std::span<const std::string> arguments) {
    int pipe_ends[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of other programs started meanwhile; the dup2 action
    // gives this child its copy as standard output.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    base::UniqueFd read_end(pipe_ends[0]);
    base::UniqueFd write_end(pipe_ends[1]);
    FileActions files;
    posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files.actions, write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&files.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string path = program.native();
    std::vector<std::string> words(arguments.begin(), arguments.end());
    // argv holds pointers into path and words, so neither may be changed between here and the
    // spawn.
    std::vector<char*> argv{path.data()};
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the program has to be given as a path. The child
    // inherits this process's environment.
    if (::posix_spawn(&pid, path.c_str(), &files.actions, nullptr, argv.data(), environ) != 0) {
        return std::nullopt;
    }
    // The parent must close its own write end, or the read loop would never see the end of the
    // output.
    write_end.reset();
    std::string output;
    std::array<char, 4096> chunk{};
    while (true) {
        const ssize_t got = ::read(read_end.get(), chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        // Keeps what still fits: with 1048000 bytes held and 4096 read, 576 are appended to reach
        // 1048576. Reading goes on after that, since a child facing a full pipe would block and
        // never exit.
        output.append(chunk.data(),
                      std::min(std::size_t(got), kMaxCommandOutput - std::min(kMaxCommandOutput, output.size())));
    }
    int status = 0;
    // Waiting comes after the pipe is drained, because a child with more output than the pipe
    // holds can't exit before that. The wait also reaps the child; a signal merely restarts it.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return output;
}

std::optional<std::string> ioplatform_uuid_material(const SystemCommands& commands) {
    // A set variable replaces the registry query and is used as it is, without the UUID check. Set
    // but empty means no machine identity, and the command is not run.
    if (const char* given = std::getenv(kMachineIdVariable)) {
        if (*given == '\0') {
            return std::nullopt;
        }
        return std::string(given);
    }
    const std::string arguments[] = {"-rd1", "-c", "IOPlatformExpertDevice"};
    const auto report = command_output(commands.platform_registry, arguments);
    if (!report || !base::is_valid_utf8(*report)) {
        return std::nullopt;
    }
    return platform_uuid_of(*report);
}

std::string power_mode_text(const SystemCommands& commands) {
    // Unlike the machine id, an empty value counts here and becomes the whole text.
    if (const char* given = std::getenv(kPowerModeVariable)) {
        return base::utf8_lossy(given);
    }
    const std::string battery_arguments[] = {"-g", "batt"};
    // This stands in when the battery report fails or has no lines. The settings lines are still
    // appended to it, so the power mode counts even then.
    std::string text(kUnknownSource);
    if (const auto battery = command_output(commands.power_settings, battery_arguments)) {
        const std::string report = base::utf8_lossy(*battery);
        if (const auto lines = lines_of(report); !lines.empty()) {
            text = std::string(lines.front());
        }
    }
    const std::string settings_arguments[] = {"-g"};
    if (const auto settings = command_output(commands.power_settings, settings_arguments)) {
        // The report is a named variable because the lines are views into it and must not outlive
        // it.
        const std::string report = base::utf8_lossy(*settings);
        for (std::string_view line : lines_of(report)) {
            if (std::ranges::any_of(kPowerModeWords,
                                    [&](std::string_view word) { return line.find(word) != std::string_view::npos; })) {
                // Whole matching lines are appended without a separator, so the setting's value
                // enters the digest along with its name: a first line "X" and a setting "
                // lowpowermode 1" give "X lowpowermode 1".
                text.append(line);
            }
        }
    }
    return text;
}

std::uint64_t current_power_mode_digest(const SystemCommands& commands) {
    return base::fnv1a64(power_mode_text(commands));
}

RuntimeFingerprint RuntimeFingerprint::for_executable(const std::optional<fs::path>& worker,
                                                      const SystemCommands& commands) {
    RuntimeFingerprint runtime;
    // Each source is optional. A missing or unreadable worker leaves both of its fields at their
    // initial values, and the same goes for a missing machine id.
    if (worker) {
        if (auto file = fingerprint_file(*worker)) {
            runtime.worker_executable_len = file->length;
            runtime.worker_executable_digest = file->digest;
        }
    }
    if (auto material = ioplatform_uuid_material(commands)) {
        runtime.machine_digest = base::fnv1a64(*material);
    }
    runtime.power_mode_digest = current_power_mode_digest(commands);
    return runtime;
}

ProfileIdentity current_profile_identity(std::string device_identity, std::uint32_t sample_rate, std::uint16_t channels,
                                         std::uint32_t callback_frames, const RuntimeFingerprint& runtime,
                                         std::uint64_t musical_workload_digest) {
    ProfileIdentity id;
    // Both revisions come from one constant, so raising it changes the two together.
    id.schema_revision = kAudioProfileRevision;
    id.policy_revision = kAudioProfileRevision;
    id.app_version = kAppVersion;
    id.kavlo_revision = kKavloRevision;
    id.os = kOperatingSystem;
    id.architecture = kArchitecture;
    id.worker_executable_len = runtime.worker_executable_len;
    id.worker_executable_digest = runtime.worker_executable_digest;
    id.machine_digest = runtime.machine_digest;
    id.power_mode_digest = runtime.power_mode_digest;
    id.musical_workload_digest = musical_workload_digest;
    id.output_device_identity = std::move(device_identity);
    id.sample_rate = sample_rate;
    id.channels = channels;
    id.callback_frames = callback_frames;
    id.release_build = true;
    return id;
}

// Order and item boundaries both count: {"a", "b"}, {"b", "a"} and {"ab"} feed different bytes. An
// empty list gives the digest's starting value.
std::uint64_t workload_digest(std::span<const std::string_view> items) {
    base::Fnv1a64 digest;
    for (std::string_view item : items) {
        feed_prefixed(digest, item);
    }
    return digest.value();
}

namespace {

PluginFingerprint binary_fingerprint(std::uint64_t part_index, std::string uid, const fs::path& plugin,
                                     const BinaryFingerprinter& fingerprinter) {
    PluginFingerprint f;
    f.part_index = part_index;
    f.plugin_uid = std::move(uid);
    // The fingerprinter is passed in, so a caller can supply its own way of getting the value.
    // When it yields nothing the binary fields keep their initial values, and the part index and
    // uid are still filled in.
    if (auto binary = fingerprinter(plugin)) {
        f.plugin_binary_len = binary->length;
        f.plugin_binary_digest = binary->digest;
    }
    return f;
}

}  // namespace

std::optional<FileFingerprint> read_binary_fingerprint(const fs::path& plugin) {
    // The reason for a failure is dropped here; the caller learns only that there is no
    // fingerprint.
    auto binary = fingerprint_plugin_binary(plugin);
    if (!binary) {
        return std::nullopt;
    }
    return *binary;
}

PluginFingerprint shared_rack_fingerprint(std::uint64_t part_index, std::string uid, const fs::path& plugin,
                                          std::span<const std::uint8_t> state, std::uint64_t route_signature,
                                          const BinaryFingerprinter& binary) {
    PluginFingerprint f = binary_fingerprint(part_index, std::move(uid), plugin, binary);
    // The route signature counts as eight more bytes of state: 100 bytes of state give a length of
    // 108. The two length prefixes fed to the digest are not counted.
    f.state_len = base::saturating_add<std::uint64_t>(state.size(), sizeof route_signature);
    base::Fnv1a64 digest;
    // State and signature are both length-prefixed, so a changed route alters the digest even when
    // the plug-in's state is the same.
    digest.update_u64(state.size()).update(state);
    digest.update_u64(sizeof route_signature).update_u64(route_signature);
    f.state_digest = digest.value();
    return f;
}

PluginFingerprint dedicated_fingerprint(std::uint64_t part_index, std::string uid, const fs::path& plugin,
                                        std::span<const std::uint8_t> state, const BinaryFingerprinter& binary) {
    PluginFingerprint f = binary_fingerprint(part_index, std::move(uid), plugin, binary);
    f.state_len = state.size();
    // The state is hashed without a prefix or route signature, so the same bytes feed the digest
    // differently here than in shared_rack_fingerprint, and the two kinds must not be compared
    // with each other.
    f.state_digest = base::fnv1a64(state);
    return f;
}

}  // namespace quova_app_racks
