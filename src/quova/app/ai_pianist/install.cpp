/*
 * Carries out one installation of the model: it streams the checkpoint into a partial file,
 * converts that in a staging folder, loads the result as a test and moves the folder into place.
 * Each step gives nothing on success or the failure's text, and the first failure ends the run.
 * Both temporary paths lie beside the model folder and are cleared before the run and after it.
 * Progress goes out as a new installer state followed by a call of the notify callback, if there
 * is one.
 */
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <system_error>

#include "base/hex.h"
#include "base/sha2.h"
#include "base/unique_fd.h"
#include "quova/app/ai_pianist/http_get.h"
#include "quova/app/ai_pianist/installer.h"
#include "quova/virtuoso/checkpoint/convert.h"

namespace quova_app_ai_pianist {

namespace {

namespace fs = std::filesystem;

// A new progress state at most once a mebibyte keeps the page's lock traffic low.
constexpr std::uint64_t progress_step_bytes = 1'048'576;

std::string system_text(int error) {
    return std::generic_category().message(error);
}

// What an earlier installation may have left: the staging folder and the partial download.
void remove_leftovers(const fs::path& staging, const fs::path& download) {
    for (const fs::path& path : {staging, download}) {
        // Errors are dropped, so a path that cannot be removed does not end the installation at
        // this point.
        std::error_code ignored;
        fs::remove_all(path, ignored);
        fs::remove(path, ignored);
    }
}

// Removes the leftovers however the installation ends.
struct CleanUp {
    fs::path staging;
    fs::path download;
    // Runs on each return from install once the paths are known. After a successful rename the
    // staging path no longer exists, and what is left to remove is the download.
    ~CleanUp() { remove_leftovers(staging, download); }
};

// The partial download on disk. The constructor only notes the path; open creates the file, so a
// request that fails before its first byte leaves none behind. write and sync need an open
// descriptor.
class DownloadFile {
  public:
    explicit DownloadFile(fs::path path) : path_(std::move(path)) {}

    [[nodiscard]] std::optional<std::string> open() {
        // O_TRUNC empties a file that is already there, so what is written starts at offset zero
        // and the file holds the same bytes as the digest.
        fd_ = base::UniqueFd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        return fd_ ? std::nullopt : std::optional(system_text(errno));
    }
    [[nodiscard]] bool is_open() const { return static_cast<bool>(fd_); }

    // Writes the whole span or gives the error's text. The system may take fewer bytes than
    // offered: if it takes 6 of 10, the next round offers the last 4. An empty span succeeds
    // without a system call.
    [[nodiscard]] std::optional<std::string> write(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
            if (written < 0) {
                // A signal arrived before anything was written, so the same bytes are offered
                // again.
                if (errno == EINTR) {
                    continue;
                }
                return system_text(errno);
            }
            bytes = bytes.subspan(static_cast<std::size_t>(written));
        }
        return std::nullopt;
    }

    // Forces the data to the storage device, so that a delayed write error turns up here and not
    // during the conversion.
    [[nodiscard]] std::optional<std::string> sync() {
        return ::fsync(fd_.get()) == 0 ? std::nullopt : std::optional(system_text(errno));
    }

    void close() { fd_ = base::UniqueFd(); }

  private:
    fs::path path_;
    base::UniqueFd fd_;
};

// Streams the checkpoint into the file, counting, hashing and reporting it as it comes.
std::optional<std::string> download(Installer& installer, const Notify& notify, const CheckpointSource& source,
                                    DownloadFile& file) {
    if (source.url.empty()) {
        return "download failed: this build was configured without an address for the AI pianist's model";
    }
    base::Sha256 digest;
    std::uint64_t received = 0;
    // The value of `received` when progress was last published; the distance between the two
    // decides when the next state is due.
    std::uint64_t published = 0;
    const auto receive = [&](std::span<const std::uint8_t> chunk) -> std::optional<std::string> {
        if (!file.is_open()) {
            if (auto failure = file.open()) {
                return failure;
            }
        }
        digest.update(chunk);
        if (auto failure = file.write(chunk)) {
            return failure;
        }
        received += chunk.size();
        // The chunk that passes the limit is already written when this is noticed; it goes when
        // the partial file is removed.
        if (received > kCheckpointBytes) {
            return "the download is larger than expected";
        }
        // With chunks of 400,000 bytes the states show 1,200,000, then 2,400,000, and so on. The
        // first condition publishes the full size even when less than a mebibyte has come since
        // the last state.
        if (received == kCheckpointBytes || received - published >= progress_step_bytes) {
            installer.set_state(Downloading{received, kCheckpointBytes});
            if (notify) {
                notify();
            }
            published = received;
        }
        return std::nullopt;
    };
    const auto stop = [&]() -> std::optional<std::string> {
        return installer.cancel.load() ? std::optional<std::string>("cancelled") : std::nullopt;
    };
    if (const auto failure = http_get(source.url, receive, stop)) {
        switch (failure->kind) {
            case HttpGetFailure::Kind::Request:
                return fmt::format("download failed: {}", failure->text);
            case HttpGetFailure::Kind::Interrupted:
                return fmt::format("download interrupted: {}", failure->text);
            case HttpGetFailure::Kind::Stopped:
                return failure->text;
        }
    }
    // A response without a body may never reach `receive`. Opening the file here gives sync a
    // descriptor, and the length check then reports 0 bytes.
    if (!file.is_open()) {
        if (auto failure = file.open()) {
            return failure;
        }
    }
    if (auto failure = file.sync()) {
        return failure;
    }
    // Checked before the digest, so a short transfer is reported with its byte counts and not as a
    // wrong checksum.
    if (received != kCheckpointBytes) {
        return fmt::format("the download stopped early ({} of {} bytes)", received, kCheckpointBytes);
    }
    // An empty expected digest matches no download: the check is never skipped.
    if (base::to_hex(digest.finish()) != source.sha256) {
        return "the downloaded file does not match the expected checksum";
    }
    file.close();
    return std::nullopt;
}

// Puts the staging folder where the model belongs. The old folder has to go first, because a
// directory cannot be renamed onto one that has contents. symlink_status looks at the entry
// itself, so even a link that points nowhere is found and removed as a link.
std::optional<std::string> publish(const fs::path& staging, const fs::path& model) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(model, error))) {
        fs::remove_all(model, error);
        if (error) {
            return error.message();
        }
    }
    fs::rename(staging, model, error);
    if (error) {
        return error.message();
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> install(Installer& installer, const Notify& notify, const CheckpointSource& source) {
    const auto model = standard_model_folder();
    if (!model) {
        return "no application data folder on this system";
    }
    // The staging folder and the download are placed in the parent, so a path without one cannot
    // be used.
    if (!model->has_parent_path()) {
        return "invalid add-on folder";
    }
    const fs::path parent = model->parent_path();
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) {
        return error.message();
    }
    // Being in the same folder as the model normally means the same filesystem, which a rename
    // needs.
    const fs::path staging = parent / "virtuosonet.installing";
    const fs::path download_path = parent / "virtuosonet-checkpoint.pt.part";
    // A run whose process was killed never reached its own clean-up, so its files are cleared
    // here.
    remove_leftovers(staging, download_path);
    const CleanUp clean_up{staging, download_path};

    {
        // The block ends the file object's life before the conversion opens the same path.
        DownloadFile file(download_path);
        if (auto failure = download(installer, notify, source, file)) {
            return failure;
        }
    }
    // Length and digest are right by now. From here on this function no longer looks at the cancel
    // flag.
    installer.set_state(Installing{});
    if (notify) {
        notify();
    }
    fs::create_directories(staging, error);
    if (error) {
        return error.message();
    }
    if (const auto converted = quova_virtuoso::checkpoint::convert_checkpoint(download_path, staging); !converted) {
        return fmt::format("could not convert the model: {}", converted.error().message());
    }
    // The loaded pianist is thrown away; loading it only proves that the staging folder can be
    // used.
    if (const auto loaded = quova_virtuoso::Pianist::load(staging); !loaded) {
        return fmt::format("the converted model does not load: {}", loaded.error().message());
    }
    // Reached only after the test load, so a model installed earlier stays in place when a step
    // before this one fails.
    return publish(staging, *model);
}

}  // namespace quova_app_ai_pianist
