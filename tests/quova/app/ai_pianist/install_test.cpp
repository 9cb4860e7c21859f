/*
 * Runs whole installations against a server on the loopback address, from the download through
 * checksum and conversion to the model folder. Installation drives the Installer, records the
 * states its callback sees and returns the failure text, or nothing on success. Each test first
 * makes a Scratch, which points the settings folder at a temporary place, and then starts a
 * LoopbackServer with the body to be served. The checks cover the returned reason, the recorded
 * states and what is left on disk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/hex.h"
#include "base/sha2.h"
#include "quova/app/ai_pianist/installer.h"
#include "quova/app/ai_pianist/loopback_server.h"
#include "quova/app/ai_pianist/scratch.h"
#include "quova/app/playback/performance_midi.h"
#include "quova/virtuoso/support/model_folder.h"

namespace quova_app_ai_pianist {
namespace {

namespace fs = std::filesystem;
using quova_app_ai_pianist_tests::LoopbackServer;
using quova_app_ai_pianist_tests::Scratch;

using Body = LoopbackServer::Body;

// The published checkpoint's size, filled by a seeded model: made once, it is large.
const Body& full_download() {
    // Servers and digests share this one buffer through the pointer. It is const, so a test that
    // wants damaged bytes must copy them first.
    static const Body bytes =
        std::make_shared<const std::vector<std::uint8_t>>(quova_virtuoso_tests::full_checkpoint(23, kCheckpointBytes));
    return bytes;
}

Body bytes_of(std::size_t size) {
    return std::make_shared<const std::vector<std::uint8_t>>(size, 0);
}

std::string digest_of(const Body& bytes) {
    return base::to_hex(base::Sha256().update(*bytes).finish());
}

// Runs one installation on the installation thread, keeping every state the page saw while it ran.
struct Installation {
    Installer installer;
    std::vector<InstallState> seen;
    std::function<void(Installer&)> on_progress;
    std::atomic<bool> told_idle{false};

    std::optional<std::string> install_from(const CheckpointSource& source) {
        std::optional<std::string> outcome;
        // The body writes to a local variable by reference, which is why install_from has to wait
        // for the thread before it returns.
        installer.body = [&](Installer& self, const Notify& notify) {
            outcome = install(self, notify, source);
            return outcome;
        };
        // Cleared before the start, since a flag left over from an earlier run would end the wait
        // at once.
        told_idle.store(false);
        installer.start_install([this] {
            if (!installer.busy()) {
                // The page is told once more after the installer went idle: the thread's last use of this run.
                told_idle.store(true);
                return;
            }
            // The callback appends without a lock. Tests read the list after told_idle is set,
            // when the callback has no more to add.
            seen.push_back(installer.install_state());
            if (on_progress) {
                on_progress(installer);
            }
        });
        // Until that last call has returned, the thread may still reach this installation.
        for (int i = 0; i < 120'000 && !told_idle.load(); ++i) {
            // 120,000 naps of a millisecond give a run at least two minutes before the expectation
            // below fails.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(told_idle.load());
        EXPECT_FALSE(installer.busy());
        if (outcome) {
            // A failure has to reach the page as well as the caller, with the same text in the
            // stored state.
            EXPECT_EQ(installer.install_state(), InstallState{Failed{*outcome}});
        }
        return outcome;
    }
};

std::string score_text() {
    std::string notes;
    for (const char* step : {"C", "D", "E", "F", "G", "A", "B", "C"}) {
        notes += std::string("<note><pitch><step>") + step +
                 "</step><octave>4</octave></pitch><duration>1</duration><voice>1</voice><type>quarter</type></note>";
    }
    // Each step is one letter, so the eight note elements are equally long and half the text ends
    // exactly after the fourth. Steps of different lengths would cut an element in two.
    const auto half = static_cast<std::ptrdiff_t>(notes.size() / 2);
    return "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list><score-part id=\"P1\"><part-name>Piano"
           "</part-name><score-instrument id=\"P1-I1\"><instrument-name>Piano</instrument-name></score-instrument>"
           "<midi-instrument id=\"P1-I1\"><midi-channel>1</midi-channel><midi-program>1</midi-program>"
           "</midi-instrument></score-part></part-list><part id=\"P1\"><measure number=\"1\"><attributes>"
           "<divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>" +
           std::string(notes.begin(), notes.begin() + half) + "</measure><measure number=\"2\">" +
           std::string(notes.begin() + half, notes.end()) + "</measure></part></score-partwise>";
}

quova_app_playback::Humanization ai_pianist_style() {
    quova_app_playback::Humanization h;
    h.style = quova_performer::style::PlaybackStyle::AiPianist;
    return h;
}

TEST(AiPianistInstall, AVerifiedDownloadInstallsAndChangesTheAiPianistsPlayback) {
    Scratch s("install");
    // This folder is never created, so the performance below is made without a model and serves as
    // the baseline.
    const auto named = s.root / "named";
    ::setenv("QUOVA_VIRTUOSO_DIR", named.c_str(), 1);
    const auto plain = quova_app_playback::humanized_midi(score_text(), ai_pianist_style());
    ASSERT_TRUE(plain.has_value());

    LoopbackServer server(full_download());
    Installation run;
    const auto failure = run.install_from({server.url(), digest_of(full_download())});
    ASSERT_FALSE(failure.has_value()) << *failure;
    // Guards the index below, which reaches for the state before the last one.
    ASSERT_GE(run.seen.size(), 2U);
    // The last download state must show the full count, and installing must follow it directly.
    EXPECT_EQ(run.seen[run.seen.size() - 2], (InstallState{Downloading{kCheckpointBytes, kCheckpointBytes}}));
    EXPECT_EQ(run.seen.back(), InstallState{Installing{}});
    // The standard folder is filled even while the variable names another, which model_dir keeps reporting.
    EXPECT_TRUE(fs::exists(s.standard_folder() / "virtuosonet.safetensors"));
    EXPECT_TRUE(fs::exists(s.standard_folder() / "stats.json"));
    // Neither the working folder nor the partial download may outlive a successful run.
    EXPECT_FALSE(fs::exists(s.root / "quova" / "models" / "virtuosonet.installing"));
    EXPECT_FALSE(fs::exists(s.root / "quova" / "models" / "virtuosonet-checkpoint.pt.part"));
    EXPECT_EQ(model_dir(), std::nullopt);

    // Installed where playback looks, the next performance follows the pianist, with no restart.
    ::unsetenv("QUOVA_VIRTUOSO_DIR");
    // The same text was already performed without a model. Reloading makes the service forget
    // that, so the next call can use the installed one.
    reload();
    const auto performed = quova_app_playback::humanized_midi(score_text(), ai_pianist_style());
    ASSERT_TRUE(performed.has_value());
    EXPECT_NE(*performed, *plain);
}

TEST(AiPianistInstall, ADamagedDownloadIsRefusedAndKeepsTheEarlierModel) {
    Scratch s("damaged");
    fs::create_directories(s.standard_folder());
    std::ofstream(s.standard_folder() / "virtuosonet.safetensors") << "earlier";
    auto damaged = *full_download();
    // One flipped bit in the middle leaves the length unchanged, so the size check passes and the
    // checksum has to catch it.
    damaged[damaged.size() / 2] ^= 0x01;
    const Body flipped = std::make_shared<const std::vector<std::uint8_t>>(std::move(damaged));
    const Body zeros = bytes_of(kCheckpointBytes);
    struct Case {
        Body body;
        std::string digest;
        const char* message;
    };
    // The first two cases fail at different stages. The flipped body is held against the digest of
    // the intact one and stops at the checksum. The zeros come with their own digest, pass that
    // check and fail in conversion.
    const Case cases[] = {
        {flipped, digest_of(full_download()), "the downloaded file does not match the expected checksum"},
        {zeros, digest_of(zeros), "could not convert the model: checkpoint is not a PyTorch archive: "},
        {zeros, "", "the downloaded file does not match the expected checksum"},
    };
    for (const Case& c : cases) {
        LoopbackServer server(c.body);
        Installation run;
        const auto failure = run.install_from({server.url(), c.digest});
        ASSERT_TRUE(failure.has_value()) << c.message;
        // Only the beginning is compared, because the conversion message goes on with details
        // after its colon.
        EXPECT_THAT(*failure, ::testing::StartsWith(c.message));
        // The earlier model must still be found and still hold its old content, so a failed run
        // may not touch the folder before its own result is ready.
        EXPECT_EQ(model_dir(), s.standard_folder());
        std::ifstream earlier(s.standard_folder() / "virtuosonet.safetensors");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "earlier");
        EXPECT_FALSE(fs::exists(s.root / "quova" / "models" / "virtuosonet-checkpoint.pt.part"));
        EXPECT_FALSE(fs::exists(s.root / "quova" / "models" / "virtuosonet.installing"));
    }
}

TEST(AiPianistInstall, DownloadsOfTheWrongLengthOrCancelledStopWithTheirReason) {
    Scratch s("length");
    LoopbackServer longer(bytes_of(kCheckpointBytes + 1));
    // The temporary Installation lives until the whole expression ends, which is after
    // install_from has waited for its thread.
    EXPECT_EQ(Installation().install_from({longer.url(), ""}), "the download is larger than expected");
    // One byte short of the 179929503 expected, which gives the 179929502 in the message below.
    LoopbackServer shorter(bytes_of(kCheckpointBytes - 1));
    EXPECT_EQ(Installation().install_from({shorter.url(), ""}),
              "the download stopped early (179929502 of 179929503 bytes)");

    Installation cancelled;
    // Cancelling inside the first callback stops the run before a second state is reported, hence
    // the single entry in seen. The reason is then the cancellation, not the short body.
    cancelled.on_progress = [](Installer& installer) { installer.cancel = true; };
    EXPECT_EQ(cancelled.install_from({shorter.url(), ""}), "cancelled");
    EXPECT_EQ(cancelled.seen.size(), 1U);
    EXPECT_FALSE(fs::exists(s.root / "quova" / "models" / "virtuosonet-checkpoint.pt.part"));

    LoopbackServer missing(bytes_of(0), 404);
    EXPECT_THAT(*Installation().install_from({missing.url(), ""}), ::testing::StartsWith("download failed: "));
    // Tried only when no address is configured, so the test does not reach out to a real server.
    if (configured_source().url.empty()) {
        EXPECT_THAT(*Installation().install_from(configured_source()), ::testing::StartsWith("download failed: "));
    }
}

}  // namespace
}  // namespace quova_app_ai_pianist
