/*
 * Finds the installed instrument and effect plug-ins and reports them as events on a bounded
 * channel. Audio Units come from a system listing, while each VST3 bundle is answered from the
 * saved catalog when its entry is still current, or else by a child process whose standard output
 * a reader thread collects. The scan's thread, the reader thread and whoever controls the scan
 * share three things: the skip word, the reader's buffer and the list of live children. To end the
 * application, kStopScan must be stored in the skip word before end_running_probes is called, or a
 * new child could start after the kill.
 */
#include "quova/app/catalog/instrument_scan.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "base/thread.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "kavlo/audio_unit/discovery.h"
#include "quova/app/catalog/catalog_cache.h"

namespace quova_app_catalog {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How deep bundles are looked for below a plug-in folder (vendors keep theirs in subfolders), and how many entries
// the walk of one folder looks at in all; far more is not a plug-in folder.
constexpr int kMaxBundleFolderDepth = 8;
constexpr std::size_t kMaxEntriesPerPluginFolder = 16'384;
constexpr std::uint32_t kMusicEffectType = 0x61756D66;  // 'aumf', an effect that takes MIDI

std::string system_error_text(int error) {
    return std::strerror(error);
}

// ---- the probe child ----

// The probe children alive, by the group each leads. A scan's thread waits on its child, but the application
// may end while it does, and a child whose plug-in hangs would then outlive it: its end kills every group still
// listed. A child is listed under the lock as it starts, once its scan is known not to be stopped, and leaves
// the list before it is reaped, so that a listed pid always names the child (alive or a zombie) and never a
// process that took its number since. Never destroyed: scan threads may still use it while the process leaves.
struct LiveProbes {
    std::mutex lock;
    std::set<pid_t> children;
};

LiveProbes& live_probes() {
    static auto* probes = new LiveProbes;
    return *probes;
}

// The child leads a process group of its own, so that helpers it starts die with it.
struct ProbeChild {
    pid_t pid = 0;
    // Once this is true the number may belong to another process, so neither kill function signals
    // it again.
    bool reaped = false;

    explicit ProbeChild(pid_t child) : pid(child) {}
    // The source is left with pid 0, which both kill functions ignore, so one owner ends the
    // child. Signalling group 0 would hit the application's own group.
    ProbeChild(ProbeChild&& other) noexcept : pid(std::exchange(other.pid, 0)), reaped(other.reaped) {}
    ProbeChild(const ProbeChild&) = delete;
    ProbeChild& operator=(const ProbeChild&) = delete;
    ProbeChild& operator=(ProbeChild&&) = delete;

    // Kills the group while the child is still unreaped (its pid then still names the group), then reaps.
    void kill_group() const {
        if (pid > 0 && !reaped) {
            ::kill(-pid, SIGKILL);
        }
    }

    // Unlisting and killing happen under one hold of the lock, so end_running_probes never meets a
    // number that has already been given back. The second, direct kill reaches a child that has
    // left its own group. A repeated call does nothing, which lets the destructor run after an
    // explicit call.
    void kill_and_reap() {
        if (pid <= 0 || reaped) {
            return;
        }
        {
            auto& probes = live_probes();
            std::lock_guard hold(probes.lock);
            probes.children.erase(pid);
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
        }
        // Waiting happens outside the lock so that other probes can start or end meanwhile. An
        // interrupted wait is repeated, otherwise the child would stay a zombie.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        reaped = true;
    }
    ~ProbeChild() { kill_and_reap(); }
};

// With all defaults the child is still running; with a nonzero error the question itself failed
// and the other two fields say nothing.
struct ExitQuestion {
    bool exited = false;
    bool clean = false;  // exited normally with code 0
    int error = 0;
};

// Whether the child has ended, without waiting and without reaping it.
ExitQuestion ask_exit(const ProbeChild& child) {
    // Zeroed because waitid also returns 0 when no child has ended, and only a si_pid of 0 tells
    // that case apart.
    siginfo_t info{};
    while (true) {
        // WNOWAIT leaves the child a zombie, which keeps its pid reserved, so that kill_group can
        // still signal the group afterwards.
        if (::waitid(P_PID, id_t(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
            break;
        }
        if (errno != EINTR) {
            return {false, false, errno};
        }
    }
    if (info.si_pid == 0) {
        return {};
    }
    // An exit with code 3 gives CLD_EXITED and status 3, so it counts as exited but not clean; a
    // death by signal has another si_code and is not clean either.
    return {true, info.si_code == CLD_EXITED && info.si_status == 0, 0};
}

bool scan_stopped(const SkipRequest& skip) {
    return skip.load(std::memory_order_acquire) == kStopScan;
}

// Starts the executable in probe mode on one bundle, with its standard output going to the given
// descriptor. Fails with the spawn's error number, or with ECANCELED when the scan was stopped
// before the child could start.
base::Result<ProbeChild, int> start_child(const fs::path& executable, const fs::path& bundle, int output,
                                          const SkipRequest& skip) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    // An empty mask and default handlers keep the child from inheriting signals that the
    // application blocks or ignores.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 means a new group numbered like the child's pid, which is what every kill of the
    // negated pid relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string program = executable.native();
    std::string mode = "--vst3-probe";
    std::string path = bundle.native();
    // The spawn wants mutable, null-terminated strings, so the three locals own copies that live
    // until it returns.
    char* argv[] = {program.data(), mode.data(), path.data(), nullptr};
    pid_t pid = 0;
    // Stays in place when the stop check below prevents the spawn; probe_one turns it into
    // ProbeSkipped and not into a failure.
    int error = ECANCELED;
    {
        auto& probes = live_probes();
        // The stop check, the spawn and the listing share one hold of the lock. A stop stored
        // before end_running_probes is therefore either seen here, or the child is already listed
        // and gets killed.
        std::lock_guard hold(probes.lock);
        if (!scan_stopped(skip)) {
            error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
            if (error == 0) {
                probes.children.insert(pid);
            }
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        return base::fail(error);
    }
    return ProbeChild{pid};
}

// ---- the output reader ----

// What the reader thread shares with the probe: the bytes seen so far (so that a complete answer counts even when
// a helper of the child keeps the pipe open), whether it has finished, and a request to give up.
struct ReaderShared {
    std::mutex lock;
    std::string seen;
    std::atomic<bool> finished{false};
    std::atomic<bool> cancelled{false};

    [[nodiscard]] std::string snapshot() {
        std::lock_guard hold(lock);
        return seen;
    }
};

// Runs on the reader thread until the output ends, fails or is cancelled. The bytes go two ways:
// to read_probe_stdout, which builds the result, and into the shared buffer, which probe_one can
// look at while the pipe is still open.
base::Result<std::string, ProbeStdoutError> read_output(int fd, ReaderShared& shared) {
    ByteReader reader = [&](char* buffer, std::size_t capacity) -> base::Result<std::size_t, int> {
        while (true) {
            if (shared.cancelled.load(std::memory_order_acquire)) {
                return base::fail(ECANCELED);
            }
            pollfd ready{fd, POLLIN, 0};
            // The wait is bounded so that a cancel request is noticed within about one interval
            // even if no byte ever arrives.
            int polled = ::poll(&ready, 1, int(kProbePollInterval.count()));
            if (polled < 0 && errno != EINTR) {
                return base::fail(errno);
            }
            if (polled <= 0) {
                continue;
            }
            ssize_t n = ::read(fd, buffer, capacity);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            if (n < 0) {
                return base::fail(errno);
            }
            // A read of 0 bytes appends nothing and is passed on as 0, the end of the output.
            std::lock_guard hold(shared.lock);
            shared.seen.append(buffer, std::size_t(n));
            return std::size_t(n);
        }
    };
    auto result = read_probe_stdout(reader);
    // Set last, so that a probe that sees it can join the thread without a long wait.
    shared.finished.store(true, std::memory_order_release);
    return result;
}

// A word of 3 skips the bundle at index 3 and no other, kStopScan applies to every index, and any
// other negative word asks for nothing.
bool skip_requested(const SkipRequest& skip, std::uint64_t index) {
    auto word = skip.load(std::memory_order_acquire);
    return word == kStopScan || (word >= 0 && std::uint64_t(word) == index);
}

ProbeOutcome outcome_of_text(const std::string& text, const fs::path& bundle) {
    if (auto batch = parse_plugin_probe_json(text, bundle)) {
        return std::move(*batch);
    }
    return std::string("Invalid plugin metadata");
}

// A whole answer: the child wrote its line and its newline, and the line parses.
std::optional<PluginProbeBatch> complete_answer(const std::string& seen, const fs::path& bundle) {
    // Text without its final newline may be a half-written line, so it is not parsed yet; the
    // caller simply asks again in its next round.
    if (seen.empty() || seen.back() != '\n' || seen.size() > kMaxProbeOutputBytes || !base::is_valid_utf8(seen)) {
        return std::nullopt;
    }
    return parse_plugin_probe_json(seen, bundle);
}

// ---- the scan ----

bool send(const ScanEventChannel::Sender& events, ScanEvent event) {
    return events.send(std::move(event));
}

// Drops a skip meant for an earlier bundle before the next one starts. A stop is never
// overwritten, even one that arrives during the loop, because a failed exchange reloads the word
// and the condition tests it again.
void clear_pending_skip(SkipRequest& skip) {
    auto word = skip.load(std::memory_order_acquire);
    while (word != kStopScan && !skip.compare_exchange_weak(word, kNoSkipRequest, std::memory_order_acq_rel)) {
    }
}

}  // namespace

// Decides whether a catalog entry can stand in for a probe. Time and size must equal the bundle's
// present ones, so a bundle replaced by an older copy is probed again too, and a bundle without a
// fingerprint is always probed. An entry of role scan version 1 passes if it holds no records;
// with records it must reach kRoleScanVersion.
bool plan_probe_reuses(const CatalogEntry& entry, const std::optional<BundleFingerprint>& fingerprint) {
    bool roles_current =
        entry.role_scan_version >= kRoleScanVersion || (entry.role_scan_version == 1 && entry.records.empty());
    return roles_current && fingerprint && entry.mtime_secs == fingerprint->mtime_secs &&
           entry.size == fingerprint->size && catalog_entry_host_is_current(entry);
}

namespace {

enum class BundleStep : std::uint8_t { Next, Stop };

// Handles one bundle and keeps its catalog entry in step with the outcome: kept on reuse, replaced
// after a good probe, erased after a skip or failure so that the next scan probes it again. Stop
// means that the receiver is gone or a stop was requested.
BundleStep scan_bundle(const ScanEventChannel::Sender& events, SkipRequest& skip, InstrumentCatalog& catalog,
                       const fs::path& executable, const fs::path& bundle, std::uint64_t index, bool force,
                       std::chrono::milliseconds time_limit) {
    // Taken before the probe, so that a bundle changed while it is being probed no longer matches
    // the stored values and is measured again next time.
    auto fingerprint = bundle_fingerprint(bundle);
    auto cached = catalog.entries.find(bundle);
    if (!force && cached != catalog.entries.end() && plan_probe_reuses(cached->second, fingerprint)) {
        std::vector<InstrumentInfo> instruments;
        std::vector<EffectInfo> effects;
        for (const auto& record : cached->second.records) {
            instruments.push_back(record.to_info());
        }
        for (const auto& effect : cached->second.effects) {
            effects.push_back(effect.to_info());
        }
        if (!send(events, scan_event::Effects{std::move(effects)}) ||
            !send(events, scan_event::Instruments{std::move(instruments)})) {
            return BundleStep::Stop;
        }
        return BundleStep::Next;
    }
    auto outcome = probe_one(executable, bundle, skip, index, time_limit);
    if (auto* batch = std::get_if<PluginProbeBatch>(&outcome)) {
        if (fingerprint) {
            // Stamped before the batch is stored and sent, so the catalog and the receiver get the
            // same provenance.
            auto stamp = [&](PluginClassInfo& info) {
                info.capabilities.provenance.bundle_mtime_secs = fingerprint->mtime_secs;
                info.capabilities.provenance.bundle_size = fingerprint->size;
            };
            std::for_each(batch->instruments.begin(), batch->instruments.end(), stamp);
            std::for_each(batch->effects.begin(), batch->effects.end(), stamp);
            if (!catalog.replace_plugin_bundle(bundle, fingerprint->mtime_secs, fingerprint->size, batch->instruments,
                                               batch->effects)) {
                // Without this an older entry for the bundle would survive a replacement that was
                // refused.
                catalog.entries.erase(bundle);
            }
        } else {
            catalog.entries.erase(bundle);
        }
        if (!send(events, scan_event::Effects{std::move(batch->effects)}) ||
            !send(events, scan_event::Instruments{std::move(batch->instruments)})) {
            return BundleStep::Stop;
        }
        return BundleStep::Next;
    }
    if (std::holds_alternative<ProbeSkipped>(outcome)) {
        // probe_one gives the same answer for a skipped bundle and a stopped scan. On a stop the
        // entry stays, since nothing was learned about the bundle.
        if (skip.load(std::memory_order_acquire) == kStopScan) {
            return BundleStep::Stop;
        }
        catalog.entries.erase(bundle);
        return send(events, scan_event::Skipped{bundle}) ? BundleStep::Next : BundleStep::Stop;
    }
    catalog.entries.erase(bundle);
    return send(events, scan_event::Failed{bundle, std::get<std::string>(outcome)}) ? BundleStep::Next
                                                                                    : BundleStep::Stop;
}

std::optional<fs::path> running_executable() {
    std::error_code error;
    auto path = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    return path;
}

quova_audio::instrument_component::AudioUnitV2Component audio_unit_of(const kavlo::audio_unit::AudioUnitComponent& c) {
    return {{c.id.component_type.value, c.id.subtype.value, c.id.manufacturer.value},
            c.name,
            c.version.value,
            c.bundle_provenance};
}

// "Maker: Product" as the system lists a unit; a name without the separator has no maker.
std::pair<std::string, std::string> split_audio_unit_name(std::string_view name) {
    // The first separator decides: "Maker: Bass: Deep" splits at 5 into "Maker" and, from 7 on,
    // "Bass: Deep".
    auto colon = name.find(": ");
    if (colon == std::string_view::npos) {
        return {std::string(), std::string(name)};
    }
    return {std::string(name.substr(0, colon)), std::string(name.substr(colon + 2))};
}

// Fills either kind of info from the system's listing alone, without opening the unit. Bus counts
// therefore stay unset, which means unknown and not zero, except for the event input of a music
// effect.
template <class Info>
Info info_from_audio_unit(const kavlo::audio_unit::AudioUnitComponent& unit) {
    Info info;
    auto component = std::make_shared<const InstrumentComponent>(audio_unit_of(unit));
    std::tie(info.vendor, info.name) = split_audio_unit_name(unit.name);
    info.version = kavlo::audio_unit::display_text(unit.version);
    info.uid = component->identity_key();
    info.component = std::move(component);
    info.has_gui = true;
    if (unit.id.component_type.value == kMusicEffectType) {
        info.capabilities.event_input_buses = 1;
    }
    info.capabilities.provenance.kavlo_version = std::string(kHostingLibraryVersion);
    info.capabilities.availability.state = ComponentAvailability::State::Detected;
    return info;
}

}  // namespace

// Only signals; the children stay listed and unreaped, because each is still owned by the
// ProbeChild of its scan thread.
void end_running_probes() {
    auto& probes = live_probes();
    std::lock_guard hold(probes.lock);
    for (pid_t child : probes.children) {
        ::kill(-child, SIGKILL);
        ::kill(child, SIGKILL);
    }
}

// ---- the event channel ----

std::pair<ScanEventChannel::Sender, ScanEventChannel::Receiver> ScanEventChannel::make() {
    auto channel = std::make_shared<ScanEventChannel>();
    return {Sender(channel), Receiver(channel)};
}

// Blocks while the channel is full, which slows the scan to the receiver's pace. False means the
// receiver is gone and the event was dropped, and callers take it as the sign to stop.
bool ScanEventChannel::Sender::send(ScanEvent event) const {
    std::unique_lock hold(channel_->lock_);
    channel_->changed_.wait(hold, [&] { return channel_->receiver_gone_ || channel_->events_.size() < kCapacity; });
    if (channel_->receiver_gone_) {
        return false;
    }
    channel_->events_.push_back(std::move(event));
    // Senders and the receiver wait on the same condition variable, so all are woken and each
    // tests its own condition.
    channel_->changed_.notify_all();
    return true;
}

ScanEventChannel::Receiver::~Receiver() {
    if (!channel_) {
        return;
    }
    std::lock_guard hold(channel_->lock_);
    // Wakes a sender waiting for room, which then returns false; without it a scan thread could
    // wait forever on a full channel.
    channel_->receiver_gone_ = true;
    channel_->events_.clear();
    channel_->changed_.notify_all();
}

std::optional<ScanEvent> ScanEventChannel::Receiver::try_receive() const {
    // The condition is tested before any waiting, so a zero timeout still returns an event that is
    // already queued.
    return receive_for(std::chrono::milliseconds(0));
}

std::optional<ScanEvent> ScanEventChannel::Receiver::receive_for(std::chrono::milliseconds timeout) const {
    std::unique_lock hold(channel_->lock_);
    if (!channel_->changed_.wait_for(hold, timeout, [&] { return !channel_->events_.empty(); })) {
        return std::nullopt;
    }
    ScanEvent event = std::move(channel_->events_.front());
    channel_->events_.pop_front();
    channel_->changed_.notify_all();
    return event;
}

// ---- probing one bundle ----

ProbeOutcome probe_one(const fs::path& executable, const fs::path& bundle, const SkipRequest& skip, std::uint64_t index,
                       std::chrono::milliseconds time_limit) {
    // Spares the pipe and the child when the request came before the probe began.
    if (skip_requested(skip, index)) {
        return ProbeSkipped{};
    }
    int ends[2];
    // Close-on-exec on both ends: only the child's standard output, made by the spawn, reaches the child.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return "Could not start probe: " + system_error_text(errno);
    }
    base::UniqueFd read_end(ends[0]);
    base::UniqueFd write_end(ends[1]);
    auto started = start_child(executable, bundle, write_end.get(), skip);
    // The parent's copy must be closed, or the pipe would never reach its end after the child
    // exits.
    write_end.reset();
    if (!started && started.error() == ECANCELED) {
        return ProbeSkipped{};
    }
    if (!started) {
        return "Could not start probe: " + system_error_text(started.error());
    }
    ProbeChild child = std::move(*started);

    auto shared = std::make_shared<ReaderShared>();
    // Read before the lambda takes over read_end, which leaves the local one empty. The thread
    // owns the descriptor from then on.
    int fd = read_end.get();
    auto spawned = base::spawn("quova-probe-stdout", [fd, shared, read_end = std::move(read_end)]() mutable {
        auto result = read_output(fd, *shared);
        read_end.reset();
        return result;
    });
    if (!spawned) {
        child.kill_and_reap();
        return "Could not start probe output reader: " + spawned.error().detail;
    }
    std::optional reader(std::move(*spawned));
    // Every way out kills and reaps the child, then stops and joins the reader.
    auto finish = [&](ProbeOutcome outcome) {
        child.kill_and_reap();
        // The kill usually ends the output by itself; the cancel covers a process outside the
        // group that still holds the pipe open, and keeps the join short.
        shared->cancelled.store(true, std::memory_order_release);
        if (reader) {
            (void)reader->join();
        }
        return outcome;
    };

    // Both are empty until known. For the exit, the optional itself says whether the child has
    // ended, and the value inside says whether it ended cleanly.
    std::optional<std::string> text;
    std::optional<bool> exited_cleanly;
    auto start = Clock::now();
    while (true) {
        if (!text && shared->finished.load(std::memory_order_acquire)) {
            auto result = reader->join();
            // Emptied so that finish does not join the same thread twice.
            reader.reset();
            if (!result) {
                return finish(std::string("Could not read plugin metadata"));
            }
            if (!*result) {
                return finish(std::string(probe_stdout_error_text(result->error())));
            }
            text = std::move(**result);
        }
        if (!exited_cleanly) {
            auto exit = ask_exit(child);
            if (exit.error != 0) {
                return finish("Could not monitor probe: " + system_error_text(exit.error));
            }
            if (exit.exited) {
                exited_cleanly = exit.clean;
                // Helpers left in the child's group die with it, so that output they hold open reaches its end.
                child.kill_group();
            }
        }
        if (exited_cleanly) {
            // The exit status counts once the whole output is read, so that a reader error wins over it.
            if (text && !*exited_cleanly) {
                return finish(std::string("Plugin probe exited unexpectedly"));
            }
            if (text) {
                return finish(outcome_of_text(*text, bundle));
            }
            // The child is gone but its output is still open, held by something it started outside its group:
            // a complete answer counts, otherwise the wait goes on under the same deadline, skip and stop.
            if (*exited_cleanly) {
                if (auto batch = complete_answer(shared->snapshot(), bundle)) {
                    return finish(std::move(*batch));
                }
            }
        }
        if (skip_requested(skip, index)) {
            return finish(ProbeSkipped{});
        }
        // Tested last in the round, so an answer that is ready wins over a skip or the deadline in
        // the same round.
        if (Clock::now() - start > time_limit) {
            return finish(std::string("Plugin probe timed out"));
        }
        std::this_thread::sleep_for(kProbePollInterval);
    }
}

// ---- the scan ----

void discover_instruments_safe_with_events(const ScanEventChannel::Sender& events, SkipRequest& skip,
                                           const PathSet& quarantine, bool force, const ScanSources& sources) {
    auto unit_instruments = sources.audio_unit_instruments();
    auto unit_effects = sources.audio_unit_effects();
    if (!unit_instruments.empty() && !send(events, scan_event::Instruments{std::move(unit_instruments)})) {
        return;
    }
    if (!unit_effects.empty() && !send(events, scan_event::Effects{std::move(unit_effects)})) {
        return;
    }

    auto bundles = sources.vst3_bundles();
    auto executable = sources.executable();
    // Without an executable to run, no bundle is probed and the catalog is left untouched, but the
    // receiver still learns that the scan ended.
    if (!executable) {
        send(events, scan_event::Finished{});
        return;
    }
    {
        // Held from load to save, so that no other holder's changes are overwritten. Sending can
        // block inside this section, so the receiving side must not wait for this lock while the
        // channel is full.
        std::lock_guard hold(catalog_io_lock());
        auto catalog_file = sources.catalog_file();
        auto catalog = catalog_file ? InstrumentCatalog::load_from(*catalog_file) : InstrumentCatalog{};
        // A quarantined bundle loses its entry, so once it is released it is probed afresh.
        for (const auto& path : quarantine) {
            catalog.entries.erase(path);
        }
        PathSet seen;
        bool stopped = false;
        for (std::uint64_t index = 0; index < bundles.size() && !stopped; ++index) {
            const auto& bundle = bundles[index];
            clear_pending_skip(skip);
            if (skip.load(std::memory_order_acquire) == kStopScan) {
                stopped = true;
                break;
            }
            if (quarantine.contains(bundle)) {
                stopped = !send(events, scan_event::Quarantined{bundle});
                continue;
            }
            seen.insert(bundle);
            if (!send(events, scan_event::Probing{bundle, index, bundles.size()})) {
                stopped = true;
                break;
            }
            stopped = scan_bundle(events, skip, catalog, *executable, bundle, index, force, sources.probe_time_limit) ==
                      BundleStep::Stop;
        }
        // Entries of bundles that are no longer installed are dropped only after a full pass.
        // After a stop, the bundles not yet reached are missing from the seen set and would lose
        // valid entries.
        if (!stopped) {
            catalog.retain_paths(seen);
        }
        // Saved after a stop as well, which keeps the results of the bundles already probed.
        if (catalog_file) {
            catalog.save_to(*catalog_file);
        }
    }
    send(events, scan_event::Finished{});
}

ScanSources ScanSources::of_this_machine() {
    return {audio_unit_instrument_catalog,
            audio_unit_effect_catalog,
            vst3_plugin_paths,
            running_executable,
            catalog_file_path,
            kProbeTimeLimit};
}

// Collects bundles below a folder. The budget is passed by reference, so all levels of one walk
// draw on the same count, while depth falls by one per level and at 0 subfolders are no longer
// entered. A folder that cannot be read just ends its own part of the walk.
void vst3_entries_bounded(const fs::path& folder, std::vector<fs::path>& out, int depth, std::size_t& budget) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (budget == 0) {
            return;
        }
        --budget;
        const fs::path& path = it->path();
        // A bundle is itself a folder, so it is taken whole and never searched. This test comes
        // before the symlink test, so a linked bundle is accepted.
        if (path.extension() == ".vst3") {
            out.push_back(path);
            continue;
        }
        std::error_code type_error;
        // Linked folders are not followed, which rules out loops and walks that leave the plug-in
        // folder.
        if (depth > 0 && it->is_directory(type_error) && !it->is_symlink(type_error)) {
            vst3_entries_bounded(path, out, depth - 1, budget);
        }
    }
}

std::vector<fs::path> vst3_plugin_paths() {
    std::vector<fs::path> folders;
    if (const char* home = std::getenv("HOME"); home && *home) {
        folders.push_back(fs::path(home) / ".vst3");
    }
    folders.emplace_back("/usr/lib/vst3");
    folders.emplace_back("/usr/local/lib/vst3");
    std::vector<fs::path> entries;
    for (const auto& folder : folders) {
        // Renewed for each folder, so that a crowded one does not use up the share of the next.
        std::size_t budget = kMaxEntriesPerPluginFolder;
        vst3_entries_bounded(folder, entries, kMaxBundleFolderDepth, budget);
    }
    // Passing through the set removes duplicates and gives a fixed order, whatever order the file
    // system lists entries in.
    PathSet found(entries.begin(), entries.end());
    return {found.begin(), found.end()};
}

std::vector<InstrumentInfo> audio_unit_instrument_catalog() {
    std::vector<InstrumentInfo> out;
    auto units = kavlo::audio_unit::discover_audio_unit_instruments();
    if (!units) {
        return out;
    }
    for (const auto& unit : *units) {
        auto info = info_from_audio_unit<InstrumentInfo>(unit);
        // Units that cannot be enabled for hosting are left out, so the list holds only what can
        // be offered; a failed discovery gives an empty list, not an error.
        if (info.component->ensure_hosting_enabled()) {
            out.push_back(std::move(info));
        }
    }
    return out;
}

std::vector<EffectInfo> audio_unit_effect_catalog() {
    std::vector<EffectInfo> out;
    auto units = kavlo::audio_unit::discover_audio_unit_effects();
    if (!units) {
        return out;
    }
    for (const auto& unit : *units) {
        auto info = info_from_audio_unit<EffectInfo>(unit);
        if (info.component->ensure_hosting_enabled()) {
            out.push_back(std::move(info));
        }
    }
    return out;
}

}  // namespace quova_app_catalog
