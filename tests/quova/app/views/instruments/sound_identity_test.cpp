/*
 * Checks the wording that tells a user which instrument a part plays and how far that is known. A
 * shell is built with racks, optionally given a plug-in's reported programs, and `for_part` turns
 * it into a chip caption, a status and longer details. The status depends on the kind of rack, a
 * user label, a reported identity of the same plug-in class, and whether the editor is open. Two
 * further tests cover the helpers that tidy labels and join reported names.
 */
#include "quova/app/views/instruments/sound_identity.h"

#include <gtest/gtest.h>

#include "quova/app/shell/part_instruments.h"
#include "quova/app/views/instruments/instrument_mapping.h"

namespace quova_app_views_instruments::track_sound_identity {
namespace {

namespace racks = quova_app_racks;
using quova_app_shell::ShellState;

// The same class is spelled as text here and as four words in `verify`; the two must stay in step,
// or the recorded identity no longer belongs to the rack.
constexpr std::string_view kUid = "0123456789ABCDEF0123456789ABCDEF";
constexpr std::string_view kPath = "/plugins/Kontakt.vst3";

// Without a channel the route keeps its default MIDI and output, which the tests use for a plug-in
// serving a single part. With one, the member gets that channel explicitly, and the members share
// output bus 0.
racks::RackMemberRoute member(std::size_t part, std::optional<std::uint8_t> channel) {
    racks::RackMemberRoute m;
    m.part_index = part;
    if (channel) {
        m.midi.value = racks::RackMidiRoute::Explicit{*channel};
        m.output.value = racks::RackMemberOutput::Bus{0};
    }
    return m;
}

racks::InstrumentRack rack(racks::RackId id, std::vector<racks::RackMemberRoute> members) {
    racks::InstrumentRack r;
    r.id = id;
    r.path = kPath;
    r.uid = racks::RackClassRef::explicit_text(std::string(kUid));
    r.members = std::move(members);
    return r;
}

// One row whose class and path match the racks built above, so that the plug-in's name and vendor
// can be looked up.
std::vector<quova_app_catalog::InstrumentInfo> catalog() {
    quova_app_catalog::InstrumentInfo row;
    row.uid = kUid;
    row.path = kPath;
    row.name = "Kontakt 7";
    row.vendor = "Native Instruments";
    return {row};
}

/// Records a verified identity reporting these programs for the rack.
void verify(ShellState& shell, racks::RackId id, std::vector<racks::LoadedInstrumentIdentity> programs) {
    racks::RackInstrumentIdentity identity;
    auto envelope = std::make_shared<racks::PluginIdentityEnvelope>();
    envelope->bundle_path = kPath;
    // The 32 digits of `kUid` cut into four groups of eight.
    envelope->class_id_words = {0x01234567, 0x89ABCDEF, 0x01234567, 0x89ABCDEF};
    envelope->version = "7.1";
    identity.envelope = envelope;
    identity.status = racks::identity_status::Verified{
        std::make_shared<const std::vector<racks::LoadedInstrumentIdentity>>(programs)};
    // Replaces the whole map, so a second call would drop what the first recorded. The map is held
    // as const; changing it later means copying it, as a test below does.
    shell.rack_identities = std::make_shared<const quova_app_shell::RackIdentities>(
        quova_app_shell::RackIdentities{{id, std::move(identity)}});
}

ShellState shell_with(std::vector<racks::InstrumentRack> list) {
    ShellState shell;
    // Three parts exist before the racks go in, so member indexes 0 to 2 refer to real parts.
    shell.parts.resize(3);
    quova_app_shell::install_instrument_racks(shell, std::move(list));
    return shell;
}

TEST(SoundIdentity, PartWithoutInstrumentIsBuiltIn) {
    ShellState shell;
    shell.parts.resize(1);
    const auto identity = for_part(shell, 0, "Violin", {}, false);
    EXPECT_EQ(identity.chip, "GM · Violin");
    EXPECT_EQ(identity.status, "Built-in instrument");
    EXPECT_EQ(identity.details, "GM · Violin\nBuilt-in General MIDI instrument. The score owns this program.");
}

TEST(SoundIdentity, OneProgramIsVerifiedOnlyInAPlainInstance) {
    racks::LoadedInstrumentIdentity piano;
    piano.program_name = "Grand";
    piano.unit_name = "Piano";

    auto plain = shell_with({rack(7, {member(0, std::nullopt)})});
    verify(plain, 7, {piano});
    // With one part in the instance the single reported program must be the one heard, so it
    // counts as verified. Name and vendor come from the catalog row, the version from the recorded
    // envelope.
    const auto own = for_part(plain, 0, "", catalog(), false);
    EXPECT_EQ(own.chip, "Kontakt 7 · VST3");
    EXPECT_EQ(own.status, "Verified: Piano · Grand");
    EXPECT_NE(own.details.find("Vendor: Native Instruments\nVersion: 7.1\nReported: Piano · Grand\n"),
              std::string::npos);
    EXPECT_EQ(own.details.find("do not prove"), std::string::npos);

    // The same report for a rack shared by two parts only gives a count, since nothing says which
    // part plays which program. The details must then carry the caveat that the plain case leaves
    // out.
    auto shared = shell_with({rack(7, {member(0, 0), member(1, 1)})});
    verify(shared, 7, {piano});
    const auto in_rack = for_part(shared, 1, "", catalog(), false);
    EXPECT_EQ(in_rack.chip, "Rack 7 · Kontakt 7 · VST3");
    EXPECT_EQ(in_rack.status, "1 reported sounds · track mapping unconfirmed");
    EXPECT_NE(in_rack.details.find("Reported programs do not prove a MIDI channel association."), std::string::npos);

    // While the editor is open the reported programs are not trusted.
    const auto pending = for_part(shared, 1, "", catalog(), true);
    EXPECT_EQ(pending.status, "Preset pending editor close");
    EXPECT_EQ(pending.details.find("Reported:"), std::string::npos);
}

TEST(SoundIdentity, BankMemberWithLabelShowsUserMapping) {
    // The bank data turns the rack into a bank, so the chip shows its name and number where an
    // ordinary shared rack shows its id.
    auto bank_rack = rack(4, {member(0, 0), member(2, 1)});
    bank_rack.bank = racks::BankMeta{};
    bank_rack.bank->number = 2;
    bank_rack.bank->name = "Strings";
    // Index 1 in the member list is part 2, not part 1; the label is looked up through the part
    // below.
    bank_rack.members[1].instrument_label = "Cello legato";
    auto shell = shell_with({bank_rack});
    // With an empty catalog the plug-in's name is unknown, and the chip falls back to "Assigned
    // plug-in".
    const auto labelled = for_part(shell, 2, "", {}, false);
    EXPECT_EQ(labelled.chip, "Strings (Bank 2) · Assigned plug-in · VST3");
    EXPECT_EQ(labelled.status, "User mapping: Cello legato");
    EXPECT_NE(labelled.details.find("User mapping is a label, not live preset verification."), std::string::npos);
    // The neighbour in the same bank has no label, and no identity was recorded, so one member's
    // label does not spread to another.
    EXPECT_EQ(for_part(shell, 0, "", {}, false).status, "Preset not reported");
}

TEST(SoundIdentity, IdentityOfAnotherClassIsIgnored) {
    racks::LoadedInstrumentIdentity piano;
    piano.program_name = "Grand";
    auto shell = shell_with({rack(7, {member(0, std::nullopt)})});
    verify(shell, 7, {piano});
    auto other = std::make_shared<racks::PluginIdentityEnvelope>(*shell.rack_identities->at(7).envelope);
    // Copies the envelope and alters only the last class word. Path, version and programs still
    // match, so the class alone must make the report count as absent.
    other->class_id_words[3] = 0;
    auto identities = *shell.rack_identities;
    identities.at(7).envelope = other;
    shell.rack_identities = std::make_shared<const quova_app_shell::RackIdentities>(identities);
    EXPECT_EQ(for_part(shell, 0, "", catalog(), false).status, "Preset not reported");
}

TEST(InstrumentLabel, ControlCharactersGoAndLengthIsCapped) {
    // Cut at 160 characters: 40 of the 200 are dropped and no mark is added for the cut.
    EXPECT_EQ(instrument_mapping::bounded_label(std::string(200, 'a')), std::string(160, 'a'));
    // Control characters are removed, not turned into spaces, so the words around the tab run
    // together. Ordinary spaces at the ends stay, as the label is not trimmed.
    EXPECT_EQ(instrument_mapping::bounded_label(" Solo\tviolin\n "), " Soloviolin ");
    EXPECT_EQ(instrument_mapping::bounded_label("\x01\x1f\x7f"), "");
    // In UTF-8 this character takes two bytes, and both must go together. A filter for low byte
    // values alone would leave it in.
    EXPECT_EQ(instrument_mapping::bounded_label("a\xc2\x85z"), "az");  // U+0085 is a control character
}

// The separator appears only when there is a unit name, so a bare program keeps its plain name.
// The order of the programs is kept.
TEST(InstrumentLabel, ExposedNamesJoinUnitAndProgram) {
    racks::LoadedInstrumentIdentity with_unit;
    with_unit.program_name = "Grand";
    with_unit.unit_name = "Piano";
    racks::LoadedInstrumentIdentity bare;
    bare.program_name = "Pad";
    const std::vector<racks::LoadedInstrumentIdentity> programs{with_unit, bare};
    EXPECT_EQ(instrument_mapping::exposed_names(programs), (std::vector<std::string>{"Piano · Grand", "Pad"}));
}

}  // namespace
}  // namespace quova_app_views_instruments::track_sound_identity
