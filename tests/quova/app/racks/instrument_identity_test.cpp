/*
 * Checks how a rack proves which programs its plugin has loaded, how that proof expires, and how
 * it is stored and read back. Consistent snapshots give a Verified identity that remembers the
 * envelope, session epoch and revision it rests on; a change in one of these makes it stale. A
 * verified identity can be written out, but it returns as Stale with its last verified rows, since
 * the session that proved it is over. The helpers build valid values, and the cases then spoil one
 * detail at a time.
 */
#include "quova/app/racks/instrument_identity.h"

#include <gtest/gtest.h>

namespace {

using namespace quova_app_racks;
namespace pi = kavlo::program_identity;
using Error = PersistedInstrumentIdentityError;

// Tests pass another state_hash to get an envelope that differs in the plugin's state alone. The
// spaces around the vendor are there to be trimmed.
SharedIdentityEnvelope envelope(std::uint64_t state_hash = 5) {
    auto made =
        PluginIdentityEnvelope::create("/plugins/Keys.vst3", {1, 2, 3, 4}, " Acme ", "Keys", "1.0", 7, 1, state_hash);
    EXPECT_TRUE(made);
    return std::make_shared<const PluginIdentityEnvelope>(*made);
}

// A snapshot in which unit 0 has program 1 ("Grand") of list 10 loaded, as the unit's own metadata says.
pi::ProgramIdentitySnapshot snapshot(std::int32_t unit, std::vector<std::string> names = {"Bright", "Grand"}) {
    pi::ProgramIdentitySnapshot s;
    s.revision = 4;
    s.host_session_epoch = 2;
    s.unit_id = unit;
    // The proof needs these values to agree with the rest of the snapshot: list 10, parameter 99,
    // program 1 and the name at index 1. That index also means that names must hold at least two
    // entries.
    s.identity = pi::ProgramIdentity{pi::ProgramIdentity::Kind::Verified,   unit, 10, 99, 1, names[1],
                                     pi::ProgramNameProvenance::ProgramList};
    s.selection.unit_id = unit;
    s.selection.parameter_id = 99;
    s.selection.program_index = 1;
    s.selection.validity = pi::ProgramSelectionValidity::Valid;
    s.units.push_back({.value = pi::ProgramUnitMetadata{"Piano", unit, -1, 10}});
    pi::ProgramListMetadata list{.id = 10};
    for (const std::string& name : names) {
        list.names.push_back({.name = name});
    }
    s.program_lists.push_back({.value = list});
    return s;
}

TEST(InstrumentIdentity, EnvelopeBounds) {
    EXPECT_EQ(envelope()->vendor, "Acme");
    auto make = [](std::filesystem::path path, std::optional<std::string> vendor) {
        return PluginIdentityEnvelope::create(std::move(path), {}, std::move(vendor), {}, {}, 0, 0, 0);
    };
    // The vendor is blank as well, so this also fixes the order of the checks: the path error is
    // the one reported.
    EXPECT_EQ(make("relative.vst3", "   ").error(), Error::BundlePathNotAbsolute);
    // With the slash this is 4096 characters, the longest path accepted; the next line has one
    // more. No vendor at all is fine, whereas a blank one is an error.
    EXPECT_TRUE(make("/" + std::string(4095, 'a'), {}));
    EXPECT_EQ(make("/" + std::string(4096, 'a'), {}).error(), Error::BundlePathTooLong);
    EXPECT_EQ(make("/p", "   ").error(), Error::MetadataEmpty);
    EXPECT_EQ(make("/p", std::string(161, 'v')).error(), Error::MetadataTooLong);
    // Where create refuses a label of 161 characters, bounded_label trims and then cuts: 170
    // letters after two spaces become 160.
    EXPECT_EQ(bounded_label("  " + std::string(170, 'x')), std::string(160, 'x'));
}

TEST(InstrumentIdentity, SnapshotsThatProveTheProgramVerify) {
    // Both units are called "Piano", so the text repeats the name; they remain two rows because
    // their unit ids differ.
    RackInstrumentIdentity identity = identity_from_program_snapshots(envelope(), {snapshot(0), snapshot(1)});
    ASSERT_TRUE(std::holds_alternative<identity_status::Verified>(identity.status));
    EXPECT_EQ(identity.native_session_epoch, 2u);
    EXPECT_EQ(identity.native_revision, 4u);
    EXPECT_EQ(identity.status_text(), "Verified · Piano: Grand · Piano: Grand");
    EXPECT_EQ(identity.last_verified->size(), 2u);

    // An unnamed neighbour does no harm, as "Grand" still fits just one program in the list.
    EXPECT_TRUE(std::holds_alternative<identity_status::Verified>(
        identity_from_program_snapshots(envelope(), {snapshot(0, {"", "Grand"})}).status));
}

TEST(InstrumentIdentity, SnapshotsThatProveNothing) {
    struct Case {
        const char* name;
        std::vector<pi::ProgramIdentitySnapshot> snapshots;
        std::string text;
    };
    std::vector<Case> cases;
    cases.push_back({"none", {}, "Unknown"});
    // When programs share a name, the name cannot tell which of them is loaded.
    cases.push_back({"one name for every program", {snapshot(0, {"Grand", "Grand"})}, "Unknown"});
    cases.push_back({"the same unit twice", {snapshot(0), snapshot(0)}, "Unknown"});
    cases.push_back({"too many", std::vector<pi::ProgramIdentitySnapshot>(129, snapshot(0)), "Unknown"});
    auto other_epoch = snapshot(1);
    // Snapshots from epochs 2 and 3 cannot describe one moment. This gives Stale, with a reason
    // checked below, and not Unknown.
    other_epoch.host_session_epoch = 3;
    cases.push_back({"two sessions", {snapshot(0), other_epoch}, "Stale"});
    auto reported = snapshot(0);
    // A name taken from the parameter's value text is only reported, so it proves nothing even
    // though it matches the list.
    reported.identity.provenance = pi::ProgramNameProvenance::ValueText;
    cases.push_back({"reported name", {reported}, "Unknown"});
    auto faulty = snapshot(0);
    // A single recorded issue, even an empty one, is enough to withhold the proof.
    faulty.issues.push_back({});
    cases.push_back({"issues", {faulty}, "Unknown"});
    auto other_selection = snapshot(0);
    // The identity still says program 1 while the selection now says 0.
    other_selection.selection.program_index = 0;
    cases.push_back({"selection disagrees", {other_selection}, "Unknown"});
    for (const Case& c : cases) {
        EXPECT_EQ(identity_from_program_snapshots(envelope(), c.snapshots).status_text(), c.text) << c.name;
    }
    const auto stale = identity_from_program_snapshots(envelope(), {snapshot(0), other_epoch});
    EXPECT_EQ(std::get<identity_status::Stale>(stale.status).reason, StaleReason::SessionChanged);
}

TEST(InstrumentIdentity, GoesStaleWithWhatItRestsOn) {
    const RackInstrumentIdentity identity = identity_from_program_snapshots(envelope(), {snapshot(0)});
    // The arguments are the present envelope, session epoch and revision. Each call below changes
    // one of them, and an unknown revision counts as a changed one.
    EXPECT_EQ(identity.stale_reason_against(*envelope(), 2, 4), std::nullopt);
    EXPECT_EQ(identity.stale_reason_against(*envelope(6), 2, 4), StaleReason::ComponentStateChanged);
    EXPECT_EQ(identity.stale_reason_against(*envelope(), 3, 4), StaleReason::SessionChanged);
    EXPECT_EQ(identity.stale_reason_against(*envelope(), 2, std::nullopt), StaleReason::RevisionChanged);
    PluginIdentityEnvelope moved = *envelope();
    // The state hash stays the same here, so the reason must be the envelope in general and not
    // the component state.
    moved.rack_generation = 8;
    moved.lifecycle_generation = 9;
    EXPECT_EQ(identity.stale_reason_against(moved, 2, 4), StaleReason::EnvelopeChanged);

    // The result is a new identity, and the original is left as it was. The old rows are kept, but
    // a stale identity offers nothing to store.
    const RackInstrumentIdentity stale = identity.invalidate_against(*envelope(), 3, 4);
    EXPECT_EQ(stale.status_text(), "Stale");
    EXPECT_EQ(stale.last_verified, identity.last_verified);
    EXPECT_FALSE(stale.persisted_verified_evidence());
}

TEST(InstrumentIdentity, StoredFormRoundTripsAsStale) {
    const RackInstrumentIdentity identity = identity_from_program_snapshots(envelope(), {snapshot(0)});
    const auto persisted = identity.persisted_verified_evidence();
    ASSERT_TRUE(persisted);
    const std::string text = base::write_json(write_persisted_identity(*persisted));
    // Fixes the start of the stored text: the version comes first, and the envelope is written as
    // an object with named keys.
    EXPECT_EQ(text.substr(0, 60), R"({"version":1,"envelope":{"bundle_path":"/plugins/Keys.vst3",)");

    auto document = base::JsonDocument::parse(text);
    ASSERT_TRUE(document);
    auto read = read_persisted_identity(document->root());
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(*read, *persisted);
    // The written value can be read directly too, without passing through text.
    EXPECT_EQ(read_persisted_identity(write_persisted_identity(*persisted)).value(), *persisted);
    auto restored = RackInstrumentIdentity::from_persisted_verified(*read);
    ASSERT_TRUE(restored);
    EXPECT_EQ(std::get<identity_status::Stale>(restored->status).reason, StaleReason::SessionChanged);
    EXPECT_EQ(*restored->envelope, *identity.envelope);
    EXPECT_EQ(*restored->last_verified, *identity.last_verified);
    // Invalidating an identity that is already stale leaves it stale.
    EXPECT_EQ(restored->invalidate_against(*envelope(), 3, 4).status_text(), "Stale");
}

TEST(InstrumentIdentity, StoredFormsThatAreRefused) {
    const RackInstrumentIdentity identity = identity_from_program_snapshots(envelope(), {snapshot(0)});
    const PersistedVerifiedInstrumentIdentity good = *identity.persisted_verified_evidence();
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*spoil)(PersistedVerifiedInstrumentIdentity&);
        Error error;
    };
    // The rules are checked again on restoring, since stored data may have been altered. Nothing
    // is repaired: " Grand" is refused where a live envelope would trim its labels. A blank unit
    // name reports the same error as a blank program name.
    const Case cases[] = {
        {"version", [](auto& p) { p.version = 2; }, Error::UnsupportedVersion},
        {"no rows", [](auto& p) { p.rows.clear(); }, Error::NoRows},
        {"too many", [](auto& p) { p.rows.resize(129, p.rows[0]); }, Error::TooManyRows},
        {"untrimmed", [](auto& p) { p.rows[0].program_name = " Grand"; }, Error::NameNotTrimmed},
        {"blank unit", [](auto& p) { p.rows[0].unit_name = " "; }, Error::ProgramNameEmpty},
        {"reported", [](auto& p) { p.rows[0].provenance = IdentityProvenance::Reported; },
         Error::ProvenanceNotUnitInfo},
        {"relative", [](auto& p) { p.envelope.bundle_path = "Keys.vst3"; }, Error::BundlePathNotAbsolute},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so that one fault cannot hide another.
        PersistedVerifiedInstrumentIdentity spoiled = good;
        c.spoil(spoiled);
        auto restored = RackInstrumentIdentity::from_persisted_verified(spoiled);
        ASSERT_FALSE(restored) << c.name;
        EXPECT_EQ(restored.error(), c.error) << c.name;
    }

    // In turn: an array with an empty envelope and no rows, a key given twice, and "stable" in
    // lower case.
    const char* unreadable[] = {
        R"([1,{},0,0,"Stable","Complete"])",
        R"({"version":1,"version":1})",
        R"({"version":1,"envelope":["/p",[1,2,3,4],null,null,null,0,0,0],"native_session_epoch":0,)"
        R"("native_revision":0,"freshness":"stable","completeness":"Complete","rows":[]})",
    };
    for (const char* text : unreadable) {
        auto document = base::JsonDocument::parse(text);
        ASSERT_TRUE(document);
        EXPECT_FALSE(read_persisted_identity(document->root())) << text;
    }
    auto document =
        base::JsonDocument::parse(R"([1,["/p",[1,2,3,4],null,null,null,0,0,0],0,0,{"Stable":null},"Complete",[]])");
    ASSERT_TRUE(document);
    auto read = read_persisted_identity(document->root());
    ASSERT_TRUE(read) << read.error().display();
    // Reading checks only the form, so an empty list of rows passes there and is refused on
    // restoring.
    EXPECT_EQ(RackInstrumentIdentity::from_persisted_verified(*read).error(), Error::NoRows);
}

}  // namespace
