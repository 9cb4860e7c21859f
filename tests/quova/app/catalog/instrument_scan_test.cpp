/*
 * Checks the way from finding plug-in bundles, through probing each in a child process, to the
 * events and the saved catalog of a scan. The ProbeChildren tests put short shell scripts in place
 * of the probing executable to provoke failures, time-outs and skips. The RealScan tests run the
 * configured executable: a worker thread scans and sends events while the test thread drains them
 * up to Finished. Both groups steer a running probe through the shared skip value. Scans within
 * one RealScan test use the same catalog file, so their order matters.
 */
#include "quova/app/catalog/instrument_scan.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "quova/app/catalog/bank_catalog.h"
#include "quova/app/catalog/catalog_cache.h"
#include "quova/app/catalog/instrument_category.h"
#include "quova/app/catalog/plugin_preferences.h"
#include "temp_folder.h"

namespace quova_app_catalog {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ProbeChildren : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = quova_app_catalog_tests::make_temp_folder("quova-scan");
        bundle = dir / "Fake.vst3";
        // The bundle is just an empty folder, because the scripts make up the answers themselves.
        fs::create_directories(bundle);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A stand-in for the executable's probe mode: a shell script given the bundle as its second argument.
    fs::path script(const std::string& body) const {
        // Each call overwrites the same file, so a path from an earlier call runs the newest body.
        // The stream closes when its statement ends, so the script is complete and no longer open
        // for writing when it is started.
        fs::path path = dir / "probe.sh";
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }
    [[nodiscard]] std::string line() const {
        // The uid mixes lower and upper case, and the parsed result is expected in upper case.
        // Tests put this text between single quotes in a script, so it must not contain any
        // itself.
        return R"({"classes":[{"uid":"0123456789abcdef0123456789ABCDEF","path":")" + bundle.native() +
               R"(","name":"Fake","vendor":"Q","sub_categories":"Instrument"}]})";
    }

    fs::path dir;
    fs::path bundle;
    // Holds the index of a bundle to skip, kStopScan, or kNoSkipRequest. A test may change it from
    // another thread while a probe is waiting.
    SkipRequest skip{kNoSkipRequest};
};

// An outcome that is no error yields a fixed text, so a failed comparison prints something
// readable instead of throwing.
std::string error_of(const ProbeOutcome& outcome) {
    const auto* text = std::get_if<std::string>(&outcome);
    return text ? *text : "(no error)";
}

// Bundles are found in vendor subfolders down to eight levels below the plug-in folder, a bundle is not entered,
// a symbolic link to a folder is not followed, and the walk stops once its entries are spent.
TEST(VstBundleWalk, FindsNestedBundlesWithinItsDepthAndBudget) {
    const fs::path root = quova_app_catalog_tests::make_temp_folder("quova-vst3-walk");
    // Inner.vst3 lies inside another bundle and must not show up in the result.
    fs::create_directories(root / "Top.vst3" / "Contents" / "Inner.vst3");
    fs::path deep = root;
    // Each level holds a plain file with the bundle suffix, so single-file bundles are covered
    // too. At9.vst3 lies one folder deeper than the walk may go and is missing from the expected
    // set.
    for (int level = 1; level <= 9; ++level) {
        deep /= "level" + std::to_string(level);
        fs::create_directories(deep);
        std::ofstream(deep / ("At" + std::to_string(level) + ".vst3")) << "";
    }
    fs::create_directories(root / "elsewhere" / "Linked.vst3");
    // If the link were followed, the two bundles in "elsewhere" would appear a second time under
    // "link".
    fs::create_directory_symlink(root / "elsewhere", root / "link");
    fs::create_directories(root / "elsewhere" / "Own.vst3");

    std::vector<fs::path> found;
    std::size_t budget = 16'384;
    vst3_entries_bounded(root, found, 8, budget);
    // A set, because the order in which a folder lists its entries is unspecified.
    std::set<fs::path> names;
    for (const auto& path : found) {
        names.insert(path.lexically_relative(root));
    }
    std::set<fs::path> expected = {"Top.vst3", "elsewhere/Linked.vst3", "elsewhere/Own.vst3"};
    // The expected path grows along with the folders: level1/At1.vst3, then
    // level1/level2/At2.vst3, and so on to the eighth level.
    fs::path at = "level1";
    for (int level = 1; level <= 8; ++level) {
        expected.insert(at / ("At" + std::to_string(level) + ".vst3"));
        at /= "level" + std::to_string(level + 1);
    }
    EXPECT_EQ(names, expected);

    // Three bundles side by side and a budget of two entries: two are found and the budget is spent.
    const fs::path few = root / "few";
    for (const char* name : {"A.vst3", "B.vst3", "C.vst3"}) {
        fs::create_directories(few / name);
    }
    std::vector<fs::path> some;
    std::size_t two = 2;
    vst3_entries_bounded(few, some, 8, two);
    // Which two of the three are found depends on the order of the listing, so only their number
    // is checked.
    EXPECT_EQ(some.size(), 2u);
    EXPECT_EQ(two, 0u);

    std::vector<fs::path> none;
    // A folder that cannot be opened adds nothing and costs nothing from the budget.
    std::size_t unused = 10;
    vst3_entries_bounded(root / "missing", none, 8, unused);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(unused, 10u);
    fs::remove_all(root);
}

TEST_F(ProbeChildren, ReportsEachWayAChildCanFail) {
    struct Case {
        const char* body;
        const char* message;
    };
    // The rows also fix which message wins when two apply. Valid text followed by exit code 1 is
    // reported as an unexpected exit, but output that is too long or not UTF-8 is reported as such
    // even if the child then fails or is killed. The long output has 65537 bytes, one more than 64
    // KiB.
    const Case cases[] = {
        {"kill -SEGV $$", "Plugin probe exited unexpectedly"},
        {"echo '{}'; exit 1", "Plugin probe exited unexpectedly"},
        {"echo 'not json'", "Invalid plugin metadata"},
        {"printf '\\377'", "Plugin metadata was not valid UTF-8"},
        {"head -c 65537 /dev/zero | tr '\\0' 'x'", "Plugin metadata exceeded the 64 KiB output limit"},
        {"head -c 65537 /dev/zero | tr '\\0' 'x'; exit 1", "Plugin metadata exceeded the 64 KiB output limit"},
        {"printf '\\377'; kill -KILL $$", "Plugin metadata was not valid UTF-8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(probe_one(script(c.body), bundle, skip, 0)), c.message) << c.body;
    // Searching backwards from position 0 can only match at the start, so this tests the prefix
    // and leaves the system's own wording open.
    EXPECT_EQ(error_of(probe_one(dir / "missing", bundle, skip, 0)).rfind("Could not start probe: ", 0), 0u);
}

TEST_F(ProbeChildren, ReadsTheLastLineThatParsesAmongChatter) {
    // Three lines are printed and only the middle one is JSON. The last, "bye {", does not parse,
    // so the reader has to go back to the line before it.
    auto outcome = probe_one(script("echo 'loading...'; echo '" + line() + "'; echo 'bye {'"), bundle, skip, 0);
    auto* batch = std::get_if<PluginProbeBatch>(&outcome);
    ASSERT_NE(batch, nullptr) << error_of(outcome);
    ASSERT_EQ(batch->instruments.size(), 1u);
    EXPECT_EQ(batch->instruments[0].uid, "0123456789ABCDEF0123456789ABCDEF");
}

TEST_F(ProbeChildren, AHangingChildTimesOutAndIsReaped) {
    fs::path pid_file = dir / "pid";
    auto started = std::chrono::steady_clock::now();
    // The shell writes its own process id and then turns into sleep through exec, so the id in the
    // file is that of the child being waited for. The limit of 300 ms is far below the 60 seconds
    // of sleep.
    auto outcome = probe_one(script("echo $$ > " + pid_file.native() + "; exec sleep 60"), bundle, skip, 0, 300ms);
    EXPECT_EQ(error_of(outcome), "Plugin probe timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    // Signal 0 sends nothing and only tests whether the process exists. A child that was killed
    // but not waited for would still be found, so the failure of this call covers both.
    EXPECT_NE(::kill(pid, 0), 0);  // gone and reaped
}

TEST_F(ProbeChildren, AHelperHoldingTheOutputNeitherHangsNorSpoilsACompleteAnswer) {
    // The child answers and exits 0, but a helper it started keeps standard output open, inside its group or
    // outside it.
    for (const char* helper : {"sleep 30 &", "setsid sleep 2 &"}) {
        auto outcome = probe_one(script("echo '" + line() + "'; " + helper + " exit 0"), bundle, skip, 0, 10s);
        EXPECT_TRUE(std::holds_alternative<PluginProbeBatch>(outcome)) << helper << ": " << error_of(outcome);
    }
    ProbeOutcome outcome;
    // Without a complete answer a helper in the group dies with it and the output ends; one outside the group
    // keeps it open, and the wait obeys the deadline.
    auto started = std::chrono::steady_clock::now();
    // Here the text distinguishes the outcomes. A surviving helper would hold the output open for
    // 30 seconds and run into the 10 second limit, while "Invalid plugin metadata" shows that the
    // output ended and its incomplete text was judged.
    outcome = probe_one(script("printf '{'; sleep 30 & exit 0"), bundle, skip, 0, 10s);
    EXPECT_EQ(error_of(outcome), "Invalid plugin metadata");
    // The child exits only once the helper has left its group, or the group's end could take the helper too.
    const fs::path left = dir / "left";
    // The helper creates the file only after setsid has taken effect, and the script loops until
    // it sees that file. From then on the helper keeps the output open for 2 seconds, well past
    // the limit of 300 ms.
    outcome = probe_one(script("printf '{'; setsid sh -c 'touch " + left.native() + "; exec sleep 2' & while [ ! -e " +
                               left.native() + " ]; do sleep 0.01; done; exit 0"),
                        bundle, skip, 0, 300ms);
    EXPECT_EQ(error_of(outcome), "Plugin probe timed out");
    // The clock started before the first of the two probes, so one of them waiting out its 10
    // seconds would be noticed here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(ProbeChildren, SkipAndStopEndTheProbeAtOnce) {
    // The request is already set when the probe starts, and it counts because its number equals
    // the index passed to probe_one.
    skip = 3;
    EXPECT_TRUE(std::holds_alternative<ProbeSkipped>(probe_one(script("sleep 60"), bundle, skip, 3)));
    skip = kNoSkipRequest;
    // The stop arrives while the child is running. Unlike a skip it names no bundle, so it ends
    // the probe of index 0 as well.
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        skip = kStopScan;
    });
    auto started = std::chrono::steady_clock::now();
    auto outcome = probe_one(script("sleep 60"), bundle, skip, 0);
    // The thread refers to skip by reference and has to end before the fixture goes away.
    stopper.join();
    EXPECT_TRUE(std::holds_alternative<ProbeSkipped>(outcome));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

std::vector<ScanEvent> drain(ScanEventChannel::Receiver& receiver,
                             const std::function<void(const ScanEvent&)>& watch = {}) {
    std::vector<ScanEvent> events;
    // The 60 seconds apply to each single wait. If no event comes in that time, the list collected
    // so far is returned, and its last element is then not Finished.
    while (auto event = receiver.receive_for(60s)) {
        if (watch)
            watch(*event);
        // Both the watcher and this test need the event intact, so they come before it is moved
        // into the list.
        bool finished = std::holds_alternative<scan_event::Finished>(*event);
        events.push_back(std::move(*event));
        if (finished)
            break;
    }
    return events;
}

struct ScanRun {
    std::vector<ScanEvent> events;
    // Returns the events of one kind in their order of arrival. The pointers lead into this run's
    // own list and hold only as long as the run exists and the list is not changed.
    template <class E>
    [[nodiscard]] std::vector<const E*> all() const {
        std::vector<const E*> out;
        for (const auto& event : events)
            if (const auto* e = std::get_if<E>(&event))
                out.push_back(e);
        return out;
    }
};

#if defined(QUOVA_EXECUTABLE) && defined(QUOVA_TEST_PLUGIN_DIR) && defined(QUOVA_PROBE_FAULT_DIR)

class RealScan : public ProbeChildren {
  protected:
    // Runs one complete scan and returns its events. Executable, skip value and time limit can be
    // varied, and the catalog in the test's folder carries over from one call to the next.
    ScanRun scan(std::vector<fs::path> bundles, const PathSet& quarantine = {}, bool force = false,
                 std::optional<fs::path> executable = fs::path(QUOVA_EXECUTABLE),
                 const std::function<void(const ScanEvent&)>& watch = {}) {
        ScanSources sources;
        // Both audio unit sources are empty, so every event about a plug-in stems from the bundles
        // passed in.
        sources.audio_unit_instruments = [] { return std::vector<InstrumentInfo>{}; };
        sources.audio_unit_effects = [] { return std::vector<EffectInfo>{}; };
        sources.vst3_bundles = [bundles] { return bundles; };
        sources.executable = [executable] { return executable; };
        sources.catalog_file = [this] { return std::optional<fs::path>(dir / "vst3-catalog.json"); };
        sources.probe_time_limit = probe_time_limit;
        auto [sender, receiver] = ScanEventChannel::make();
        std::thread worker(
            [&, sender = sender] { discover_instruments_safe_with_events(sender, skip, quarantine, force, sources); });
        // Draining must run alongside the worker: the channel has a fixed capacity and a full one
        // makes the sender wait, so joining first could block both sides.
        ScanRun run{drain(receiver, watch)};
        worker.join();
        return run;
    }
    // Short enough for the hanging bundle to time out quickly, long enough for the crashing one to end first. Under
    // the address sanitizer a crashing probe first writes its report, symbolizing the stack of the whole program,
    // which takes seconds on a loaded machine.
#if defined(__SANITIZE_ADDRESS__)
    std::chrono::milliseconds probe_time_limit = 15s;
#else
    // Not const, so that a test can raise it before calling scan.
    std::chrono::milliseconds probe_time_limit = 3s;
#endif
    const fs::path synth = fs::path(QUOVA_TEST_PLUGIN_DIR) / "QuovaTestSynth.vst3";
    const fs::path crash = fs::path(QUOVA_PROBE_FAULT_DIR) / "QuovaProbeCrash.vst3";
    const fs::path hang = fs::path(QUOVA_PROBE_FAULT_DIR) / "QuovaProbeHang.vst3";
};

TEST_F(RealScan, GoodCrashingAndHangingBundlesThenASecondScanProbesNothing) {
    auto first = scan({synth, crash, hang});
    auto failed = first.all<scan_event::Failed>();
    // The failures come in the order in which the bundles were given, so the crash precedes the
    // time-out.
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0]->path, crash);
    EXPECT_EQ(failed[0]->message, "Plugin probe exited unexpectedly");
    EXPECT_EQ(failed[1]->path, hang);
    EXPECT_EQ(failed[1]->message, "Plugin probe timed out");
    auto instruments = first.all<scan_event::Instruments>();
    ASSERT_EQ(instruments.size(), 1u);
    ASSERT_EQ(instruments[0]->instruments.size(), 1u);
    EXPECT_EQ(instruments[0]->instruments[0].name, "Quova Test Synth");
    EXPECT_TRUE(std::holds_alternative<scan_event::Finished>(first.events.back()));

    auto catalog = InstrumentCatalog::load_from(dir / "vst3-catalog.json");
    // Failed bundles are not stored, so a later scan has nothing to reuse for them.
    ASSERT_EQ(catalog.entries.size(), 1u);
    EXPECT_TRUE(catalog.entries.contains(synth));

    // Reused from the cache: no child is started, so an executable that cannot start changes nothing.
    auto second = scan({synth}, {}, false, dir / "no-such-executable");
    ASSERT_EQ(second.all<scan_event::Instruments>().size(), 1u);
    // No child has loaded the bundle in this scan, so its cached description makes no statement
    // about availability.
    EXPECT_EQ(second.all<scan_event::Instruments>()[0]->instruments[0].capabilities.availability.state,
              ComponentAvailability::State::NotChecked);
    EXPECT_TRUE(second.all<scan_event::Failed>().empty());

    // Forced, the same bundle is probed again.
    auto forced = scan({synth}, {}, true, dir / "no-such-executable");
    // The failed start shows that a child was really attempted, although the catalog held a
    // matching entry.
    ASSERT_EQ(forced.all<scan_event::Failed>().size(), 1u);
    EXPECT_EQ(forced.all<scan_event::Failed>()[0]->message.rfind("Could not start probe: ", 0), 0u);

    // Without an executable no bundle is looked at and the cache stays as it was.
    auto before = InstrumentCatalog::load_from(dir / "vst3-catalog.json");
    auto none = scan({synth}, {}, false, std::nullopt);
    ASSERT_EQ(none.events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<scan_event::Finished>(none.events[0]));
    EXPECT_EQ(InstrumentCatalog::load_from(dir / "vst3-catalog.json"), before);
}

TEST_F(RealScan, SkipGoesOnToTheNextBundleAndStopKeepsTheRestOfTheCache) {
    // Puts the synth into the catalog. The next scan is not given this bundle, which is what the
    // last check depends on.
    scan({synth});
    // Takes the place of the executable and sleeps longer than the time limit, so the requests
    // have to arrive while a child is running.
    fs::path slow = script("sleep 60");
    fs::path a = dir / "A.vst3";
    fs::path b = dir / "B.vst3";
    fs::create_directories(a);
    fs::create_directories(b);
    auto run = scan({a, b}, {}, false, slow, [&](const ScanEvent& event) {
        // The watcher answers each Probing event while that bundle's child sleeps. Index 0 gets a
        // request for exactly that index, so the scan moves on. Index 1 gets the stop, so the scan
        // ends there without a Skipped event for the second bundle.
        if (const auto* probing = std::get_if<scan_event::Probing>(&event))
            skip = probing->index == 0 ? 0 : kStopScan;
    });
    ASSERT_EQ(run.all<scan_event::Skipped>().size(), 1u);
    EXPECT_EQ(run.all<scan_event::Skipped>()[0]->path, a);
    EXPECT_EQ(run.all<scan_event::Probing>().size(), 2u);
    EXPECT_TRUE(run.all<scan_event::Failed>().empty());
    EXPECT_TRUE(std::holds_alternative<scan_event::Finished>(run.events.back()));
    // A stopped scan saves but does not prune: the synth's entry stays although it was not seen.
    EXPECT_TRUE(InstrumentCatalog::load_from(dir / "vst3-catalog.json").entries.contains(synth));
}

TEST(ScanReuse, EntriesOfOlderRulesOrHostsAreProbedAgain) {
    CatalogEntry entry;
    entry.mtime_secs = 1;
    entry.size = 2;
    CatalogEffectRecord effect;
    effect.plugin.capabilities.provenance.kavlo_version = "0.10.2";
    entry.effects.push_back(effect);
    BundleFingerprint print{1, 2};
    // With effects only, version 1 is still good enough for reuse.
    entry.role_scan_version = 1;
    EXPECT_TRUE(plan_probe_reuses(entry, print));
    // An instrument record in the same entry raises the requirement: version 1 no longer suffices,
    // version 2 does.
    entry.records.push_back(effect.plugin);
    EXPECT_FALSE(plan_probe_reuses(entry, print));
    entry.role_scan_version = 2;
    EXPECT_TRUE(plan_probe_reuses(entry, print));
    // Without a fingerprint there is nothing to compare the entry with, and a size of 3 instead of
    // 2 means a changed bundle. Both call for a new probe.
    EXPECT_FALSE(plan_probe_reuses(entry, std::nullopt));
    EXPECT_FALSE(plan_probe_reuses(entry, BundleFingerprint{1, 3}));
    // The effect still names its host version, but one record without it is enough to rule out
    // reuse.
    entry.records[0].capabilities.provenance.kavlo_version.reset();
    EXPECT_FALSE(plan_probe_reuses(entry, print));
    entry.records.clear();
    // Back to effects only, but version 0, which entries read without a role_scan_version get, is
    // too old even for those.
    entry.role_scan_version = 0;
    EXPECT_FALSE(plan_probe_reuses(entry, print));
}

TEST_F(RealScan, QuarantineAndDisappearedBundlesLeaveTheCache) {
    scan({synth});
    ASSERT_EQ(InstrumentCatalog::load_from(dir / "vst3-catalog.json").entries.size(), 1u);
    auto run = scan({synth}, PathSet{synth});
    // A quarantined bundle is reported but not probed, and the entry it already had is removed.
    ASSERT_EQ(run.all<scan_event::Quarantined>().size(), 1u);
    EXPECT_TRUE(run.all<scan_event::Probing>().empty());
    EXPECT_TRUE(InstrumentCatalog::load_from(dir / "vst3-catalog.json").entries.empty());
    // The cache was just emptied, so it is filled again. Otherwise the final check would hold
    // without the empty scan having pruned anything.
    scan({synth});
    scan({});
    EXPECT_TRUE(InstrumentCatalog::load_from(dir / "vst3-catalog.json").entries.empty());
}

// Sets an environment variable for the probe children of one test, and takes it away again.
class ScopedVariable {
  public:
    // An existing value is overwritten. The name is kept as a bare pointer and must outlive the
    // object, which string literals do.
    ScopedVariable(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    // The variable is removed, not set back to an earlier value. In the test below this happens
    // after scan has joined its worker, so no scan is still starting children then.
    ~ScopedVariable() { ::unsetenv(name_); }

  private:
    const char* name_;
};

TEST_F(RealScan, NamedProductsAreKnownByTheNamesTheirBundlesReport) {
    using bank_catalog::BankEligibility;
    using instrument_category::InstrumentCategory;
    const fs::path multi = fs::path(QUOVA_TEST_PLUGIN_DIR) / "QuovaTestMulti.vst3";
    // The first vendor carries a company suffix and its product a number, and both must still lead
    // to the curated product. The second and third rows are both excluded but for different
    // reasons, and the third takes the category synth despite the plug-in's own declaration.
    struct Case {
        const char* vendor;
        const char* product;
        BankEligibility::Kind bank;
        BankEligibility::Reason reason;
        InstrumentCategory category;
    };
    // The test plug-in declares itself a sampler: a curated product's own category wins over that.
    const Case cases[] = {
        {"Native Instruments GmbH", "Kontakt 7", BankEligibility::Kind::Curated, BankEligibility::Reason::None,
         InstrumentCategory::Sampler},
        {"Native Instruments", "Komplete Kontrol", BankEligibility::Kind::Excluded,
         BankEligibility::Reason::ExcludedProduct, InstrumentCategory::Sampler},
        {"Surge Synth Team", "Surge XT", BankEligibility::Kind::Excluded, BankEligibility::Reason::NotCurated,
         InstrumentCategory::Synth},
    };
    ScopedVariable target("QUOVA_TEST_PLUGIN_TARGET", "Quova Test Multi");
    for (const auto& c : cases) {
        ScopedVariable vendor("QUOVA_TEST_PLUGIN_VENDOR", c.vendor);
        ScopedVariable product("QUOVA_TEST_PLUGIN_PRODUCT", c.product);
        // Forced, because bundle and fingerprint are the same in each round and the cache would
        // otherwise answer with the names of the round before.
        auto run = scan({multi}, {}, true);
        ASSERT_EQ(run.all<scan_event::Instruments>().size(), 1u) << c.product;
        ASSERT_EQ(run.all<scan_event::Instruments>()[0]->instruments.size(), 1u) << c.product;
        const InstrumentInfo found = run.all<scan_event::Instruments>()[0]->instruments[0];
        EXPECT_EQ(found.vendor, c.vendor);
        EXPECT_EQ(found.name, c.product);
        // Default preferences, so the result rests on the reported vendor and name and not on a
        // user's choice.
        const auto eligibility = bank_catalog::bank_eligibility(found, PluginPreferences{});
        EXPECT_EQ(eligibility.kind, c.bank) << c.product;
        EXPECT_EQ(eligibility.reason, c.reason) << c.product;
        const auto categories = instrument_category::categories_by_product({found});
        EXPECT_EQ(instrument_category::row_category(categories, found), c.category) << c.product;
    }
    // Each output of the curated sampler is labelled as that product names its outputs.
    ScopedVariable vendor("QUOVA_TEST_PLUGIN_VENDOR", "Native Instruments");
    ScopedVariable product("QUOVA_TEST_PLUGIN_PRODUCT", "Kontakt");
    auto run = scan({multi}, {}, true);
    ASSERT_EQ(run.all<scan_event::Instruments>().size(), 1u);
    const auto eligibility =
        bank_catalog::bank_eligibility(run.all<scan_event::Instruments>()[0]->instruments.at(0), PluginPreferences{});
    // Only a curated product has this pointer set, so the test stops here before it is used.
    ASSERT_NE(eligibility.curation, nullptr);
    EXPECT_EQ(bank_catalog::output_label(eligibility.curation, 0, quova_app_support::i18n::Lang::English), "st.1");
}

TEST_F(RealScan, InstalledEffectBundlesAppearAsEffects) {
    std::vector<fs::path> zam;
    for (const auto& path : vst3_plugin_paths())
        if (path.filename().native().starts_with("Zam"))
            zam.push_back(path);
    if (zam.empty())
        GTEST_SKIP() << "no zam-plugins bundles installed";
    // Real bundles on a busy machine: a probe must not fail merely for being slow.
    probe_time_limit = 60s;
    auto run = scan(zam);
    std::size_t effects = 0;
    for (const auto* e : run.all<scan_event::Effects>())
        effects += e->effects.size();
    // A bundle may contain several effects, so the number of bundles is only the lower bound.
    EXPECT_GE(effects, zam.size());
    // Instruments events may still arrive for these bundles, but their lists must be empty.
    for (const auto* i : run.all<scan_event::Instruments>())
        EXPECT_TRUE(i->instruments.empty());
    EXPECT_TRUE(run.all<scan_event::Failed>().empty());
}

#endif

}  // namespace
}  // namespace quova_app_catalog

namespace quova_app_catalog {
namespace {

TEST(ScanEventChannelTest, HoldsSixtyFourEventsAndRefusesOnceTheReceiverIsGone) {
    auto [sender, receiver] = ScanEventChannel::make();
    // These sends fit into the channel, so they return although nothing has been received yet.
    for (std::size_t i = 0; i < ScanEventChannel::kCapacity; ++i)
        ASSERT_TRUE(sender.send(scan_event::Finished{}));
    std::atomic<bool> sent{false};
    // This event is one too many, so its send has to wait. It runs in a thread of its own because
    // the test itself must make room.
    std::thread late([&, sender = sender] { sent = sender.send(scan_event::Skipped{"/a.vst3"}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(sent.load());
    // Taking out one event frees a place, which lets the waiting send finish and the join return.
    EXPECT_TRUE(receiver.try_receive());
    late.join();
    EXPECT_TRUE(sent.load());
    { auto gone = std::move(receiver); }
    // The late event has filled the channel again. Without a receiver nobody could make room, so
    // the send must report failure at once instead of waiting.
    EXPECT_FALSE(sender.send(scan_event::Finished{}));
}

}  // namespace
}  // namespace quova_app_catalog
