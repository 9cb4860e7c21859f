// One instrument scan: the Audio Units found in process, and every VST 3 bundle either reused from the catalog
// cache or probed in a child process of our own executable, so that a bundle that crashes, hangs or prints
// garbage cannot harm the application. Everything the scan learns leaves as events and through the cache file.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "quova/app/catalog/instrument_info.h"
#include "quova/app/catalog/probe_records.h"

namespace quova_app_catalog {

namespace scan_event {
struct Probing {
    std::filesystem::path path;
    std::uint64_t index = 0;  // position in the list of VST 3 bundles
    std::uint64_t total = 0;
};
struct Instruments {
    std::vector<InstrumentInfo> instruments;
};
struct Effects {
    std::vector<EffectInfo> effects;
};
struct Failed {
    std::filesystem::path path;
    std::string message;
};
struct Skipped {
    std::filesystem::path path;
};
struct Quarantined {
    std::filesystem::path path;
};
struct Finished {};
}  // namespace scan_event

using ScanEvent = std::variant<scan_event::Probing, scan_event::Instruments, scan_event::Effects, scan_event::Failed,
                               scan_event::Skipped, scan_event::Quarantined, scan_event::Finished>;

/// A channel of at most 64 events: a send waits while it is full and fails once the receiver is gone.
class ScanEventChannel {
  public:
    static constexpr std::size_t kCapacity = 64;

    class Sender {
      public:
        bool send(ScanEvent event) const;

      private:
        friend class ScanEventChannel;
        explicit Sender(std::shared_ptr<ScanEventChannel> channel) : channel_(std::move(channel)) {}
        std::shared_ptr<ScanEventChannel> channel_;
    };
    class Receiver {
      public:
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&&) = delete;
        ~Receiver();
        /// The next event without waiting.
        [[nodiscard]] std::optional<ScanEvent> try_receive() const;
        /// The next event, waiting at most `timeout`.
        [[nodiscard]] std::optional<ScanEvent> receive_for(std::chrono::milliseconds timeout) const;

      private:
        friend class ScanEventChannel;
        explicit Receiver(std::shared_ptr<ScanEventChannel> channel) : channel_(std::move(channel)) {}
        std::shared_ptr<ScanEventChannel> channel_;
    };

    [[nodiscard]] static std::pair<Sender, Receiver> make();

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<ScanEvent> events_;
    bool receiver_gone_ = false;
};

/// The word the UI writes while a scan runs: no request, stop the whole scan, or skip the bundle of that index.
inline constexpr std::int64_t kNoSkipRequest = -1;
inline constexpr std::int64_t kStopScan = -2;
using SkipRequest = std::atomic<std::int64_t>;

/// How long a probe child may take, and how often it is looked at.
inline constexpr std::chrono::milliseconds kProbeTimeLimit{20'000};
inline constexpr std::chrono::milliseconds kProbePollInterval{25};

/// A probed bundle's classes, an error text, or nothing when the user skipped it or stopped the scan.
struct ProbeSkipped {};
using ProbeOutcome = std::variant<PluginProbeBatch, ProbeSkipped, std::string>;

/// Probes one bundle in a child process; the child and its process group are killed and reaped before this
/// returns, on every path.
[[nodiscard]] ProbeOutcome probe_one(const std::filesystem::path& executable, const std::filesystem::path& bundle,
                                     const SkipRequest& skip, std::uint64_t index,
                                     std::chrono::milliseconds time_limit = kProbeTimeLimit);

/// Kills every probe child still running, with its group: the application is ending, and a scan's thread, which
/// would end its child, may not get to it before the process is gone. A scan stopped before starts no probe after.
void end_running_probes();

/// What a scan looks at; the defaults are those of the machine.
struct ScanSources {
    std::function<std::vector<InstrumentInfo>()> audio_unit_instruments;
    std::function<std::vector<EffectInfo>()> audio_unit_effects;
    std::function<std::vector<std::filesystem::path>()> vst3_bundles;
    std::function<std::optional<std::filesystem::path>()> executable;
    std::function<std::optional<std::filesystem::path>()> catalog_file;
    std::chrono::milliseconds probe_time_limit = kProbeTimeLimit;
    [[nodiscard]] static ScanSources of_this_machine();
};

struct CatalogEntry;
struct BundleFingerprint;
/// Whether a scan reuses a bundle's cached entry: its classes were sorted by the current rules, the bundle is
/// unchanged, and every class was measured by this build's hosting library.
[[nodiscard]] bool plan_probe_reuses(const CatalogEntry& entry, const std::optional<BundleFingerprint>& fingerprint);

using PathSet = std::set<std::filesystem::path, PathOrder>;

/// Runs one whole scan on the calling thread and ends with `Finished`.
void discover_instruments_safe_with_events(const ScanEventChannel::Sender& events, SkipRequest& skip,
                                           const PathSet& quarantine, bool force,
                                           const ScanSources& sources = ScanSources::of_this_machine());

/// The VST 3 bundles in the standard's folders: ~/.vst3, /usr/lib/vst3 and /usr/local/lib/vst3 and their
/// subfolders, sorted by path and without duplicates.
[[nodiscard]] std::vector<std::filesystem::path> vst3_plugin_paths();
/// Adds the bundles (entries named *.vst3, which are not entered) found under `folder` to `out`, walking subfolders
/// `depth` levels further down without following symbolic links. Every entry looked at costs one of `budget`; the
/// walk stops when it is spent. A folder that cannot be listed adds nothing.
void vst3_entries_bounded(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out, int depth,
                          std::size_t& budget);

/// The hostable Audio Unit instruments and effects, in discovery order.
[[nodiscard]] std::vector<InstrumentInfo> audio_unit_instrument_catalog();
[[nodiscard]] std::vector<EffectInfo> audio_unit_effect_catalog();

}  // namespace quova_app_catalog
