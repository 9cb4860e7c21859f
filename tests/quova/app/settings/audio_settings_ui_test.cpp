/*
 * Checks how a list of output devices turns into the choices and rows of an audio output page.
 * Small builders make devices, ranges and saved selections; output_choices turns the devices into
 * labelled choices, and a scripted Rows callback answers for the user, so configuration_controls
 * runs without anything being drawn. The page tests run the controls with a scripted pick or none,
 * then read back the selection and the rows that were offered. The last test goes through the
 * default audio host, which it replaces before making the page and puts back at the end.
 */
#include "quova/app/settings/audio_settings_ui.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/audio/manual_output.h"

namespace quova_app_settings {
namespace {

namespace backend = quova_audio::backend;

backend::OutputDeviceDescriptor device(std::string name, std::vector<backend::OutputConfigRange> ranges) {
    // Braced initialisers are evaluated left to right, so the id is built from the name before the
    // name is moved away. A device called USB gets the id "id:USB", which the expected selections
    // rely on.
    return backend::OutputDeviceDescriptor{"id:" + name, std::move(name), std::move(ranges)};
}
// Without buffer limits a range offers just the automatic buffer. The limits come last here,
// though they are the first field, so that most tests can leave them out.
backend::OutputConfigRange range(std::uint32_t low, std::uint32_t high, std::uint16_t channels,
                                 std::optional<platform_audio::BufferSizeRange> buffers = std::nullopt) {
    return backend::OutputConfigRange{buffers, low, high, channels};
}
// Leaving out the buffer asks for the default one, so output("id:Card", 44100, 2) also asserts
// that no fixed size is selected.
PersistedOutputSelection output(std::string id, std::uint32_t rate, std::uint16_t channels,
                                PersistedBufferRequest buffer = DefaultBufferRequest{}) {
    return PersistedOutputSelection{ExplicitSelection{std::move(id), rate, channels, buffer}};
}
std::vector<std::string> labels(const std::vector<OutputChoice>& choices) {
    std::vector<std::string> out;
    for (const auto& c : choices)
        out.push_back(c.label);
    return out;
}

TEST(OutputChoices, OfferTheRangesBoundsCommonRatesAndBuffersInByteOrder) {
    // Two rates, each with the sizes 64, 128, 256 and 512 and the automatic buffer, give ten
    // choices beside the automatic output. The order compares characters, not numbers: "128" comes
    // before "64", and "automatic" follows the digits.
    const auto devices = {device("USB", {range(44100, 48000, 2, platform_audio::BufferSizeRange{64, 512})})};
    const auto choices = output_choices(devices);
    EXPECT_EQ(labels(choices), (std::vector<std::string>{
                                   "Automatic (system default)",
                                   "USB · 44100 Hz · 2 ch · 128 frames",
                                   "USB · 44100 Hz · 2 ch · 256 frames",
                                   "USB · 44100 Hz · 2 ch · 512 frames",
                                   "USB · 44100 Hz · 2 ch · 64 frames",
                                   "USB · 44100 Hz · 2 ch · automatic buffer",
                                   "USB · 48000 Hz · 2 ch · 128 frames",
                                   "USB · 48000 Hz · 2 ch · 256 frames",
                                   "USB · 48000 Hz · 2 ch · 512 frames",
                                   "USB · 48000 Hz · 2 ch · 64 frames",
                                   "USB · 48000 Hz · 2 ch · automatic buffer",
                               }));

    // 8000 and 192000 are the range's own ends; the rates between them are the common ones that
    // fall inside. Compared as text, 176400 leads and 8000 comes after 48000.
    const auto wide = output_choices(std::vector{device("Z", {range(8000, 192000, 1)})});
    EXPECT_EQ(labels(wide), (std::vector<std::string>{
                                "Automatic (system default)", "Z · 176400 Hz · 1 ch · automatic buffer",
                                "Z · 192000 Hz · 1 ch · automatic buffer", "Z · 44100 Hz · 1 ch · automatic buffer",
                                "Z · 48000 Hz · 1 ch · automatic buffer", "Z · 8000 Hz · 1 ch · automatic buffer",
                                "Z · 88200 Hz · 1 ch · automatic buffer", "Z · 96000 Hz · 1 ch · automatic buffer"}));
}

TEST(OutputChoices, RepeatsAreDroppedAndTheAutomaticChoiceLeads) {
    // Two ranges giving one configuration yield one choice; a device sorting before "Automatic" gives its first
    // choice up to the automatic choice's old place.
    const auto choices =
        output_choices(std::vector{device("Aardvark", {range(48000, 48000, 2), range(48000, 48000, 2)}),
                                   device("Zither", {range(48000, 48000, 1)})});
    EXPECT_EQ(labels(choices),
              (std::vector<std::string>{"Automatic (system default)", "Aardvark · 48000 Hz · 2 ch · automatic buffer",
                                        "Zither · 48000 Hz · 1 ch · automatic buffer"}));
    EXPECT_TRUE(choices.front().selection.is_automatic());
    // By label the order is 44100, 48000, Automatic, since "Aa" sorts before "Au". Exchanging the
    // first and the automatic entry, not shifting the rest along, gives Automatic, 48000, 44100,
    // so the higher rate stands first here.
    const auto before = output_choices(std::vector{device("Aardvark", {range(44100, 48000, 2)})});
    EXPECT_EQ(labels(before),
              (std::vector<std::string>{"Automatic (system default)", "Aardvark · 48000 Hz · 2 ch · automatic buffer",
                                        "Aardvark · 44100 Hz · 2 ch · automatic buffer"}));
}

TEST(OutputLabels, FramesAndChannelsReadAsThePageShowsThem) {
    // 256 / 48000 s is 5.33 ms. With a rate of zero, as on the next line, the time is left out,
    // since there is nothing to divide by.
    EXPECT_EQ(frames_text(256, 48000), "256 frames · 5.33 ms");
    EXPECT_EQ(frames_text(512, 0), "512 frames");
    EXPECT_EQ(channels_text(1), "1 (Mono)");
    EXPECT_EQ(channels_text(2), "2 (Stereo)");
    EXPECT_EQ(channels_text(6), "6");
}

/// Plays the page's rows: records what each row shows and picks by label where a pick is scripted.
struct Rows {
    // The label to pick in a row; a row without an entry is left as it is.
    std::map<OutputRow, std::string> picks;
    // What each row last offered. A row the page leaves out gets no entry, so contains tells
    // whether it was shown at all.
    std::map<OutputRow, RowChoices> shown;
    std::optional<std::size_t> operator()(const RowChoices& row) {
        shown[row.row] = row;
        auto pick = picks.find(row.row);
        if (pick == picks.end())
            return std::nullopt;
        // The entry that is already current is passed over, so asking for the present value
        // reports no change, as does a label the row doesn't offer. When the row has no current
        // entry, any match counts as a pick.
        for (std::size_t i = 0; i < row.labels.size(); ++i)
            if (row.labels[i] == pick->second && (!row.current || *row.current != i))
                return i;
        return std::nullopt;
    }
    [[nodiscard]] std::string label(OutputRow row) const {
        // Reads the entry on display, which can differ from the current one when the saved device
        // is missing. A row that was never offered makes at throw and fails the test.
        const auto& r = shown.at(row);
        return r.labels.at(r.shown);
    }
};

AudioSettingsUi page_over(std::vector<backend::OutputDeviceDescriptor> devices, PersistedOutputSelection selection) {
    // The choices are set directly from the given devices, so no audio host is asked.
    AudioSettingsUi ui;
    ui.choices = output_choices(devices);
    ui.selection = std::move(selection);
    return ui;
}

TEST(AudioPageRows, PickingADeviceStartsOnItsByteWiseFirstConfiguration) {
    auto ui = page_over({device("USB", {range(44100, 48000, 2, platform_audio::BufferSizeRange{64, 512})})}, {});
    Rows rows;
    rows.picks[OutputRow::Device] = "USB";
    // std::ref matters: a copy of rows would take the records with it, and the checks below would
    // find nothing.
    ui.configuration_controls(std::ref(rows));
    // The first configuration is the first by label, so the buffer is 128 and not the smaller 64.
    EXPECT_EQ(ui.selection, output("id:USB", 44100, 2, FixedBufferRequest{128}));
    EXPECT_EQ(rows.label(OutputRow::SampleRate), "44100 Hz");
    EXPECT_EQ(rows.label(OutputRow::Channels), "2 (Stereo)");
    // 128 / 44100 s is 2.90 ms.
    EXPECT_EQ(rows.label(OutputRow::Buffer), "128 frames · 2.90 ms");
    // The row puts the automatic buffer first, although its label sorts last among the choices.
    EXPECT_EQ(rows.shown[OutputRow::Buffer].labels.front(), "Automatic buffer");
    EXPECT_TRUE(ui.apply_enabled());

    // A fresh recorder is needed: the first one already holds a sample rate row, which would hide
    // that the automatic output shows none.
    Rows automatic;
    automatic.picks[OutputRow::Device] = "Automatic (system default)";
    ui.configuration_controls(std::ref(automatic));
    EXPECT_TRUE(ui.selection.is_automatic());
    EXPECT_FALSE(automatic.shown.contains(OutputRow::SampleRate));
}

TEST(AudioPageRows, ARateWithoutTheCurrentWidthFallsBackToTheLowest) {
    auto ui = page_over({device("Card", {range(48000, 48000, 6, platform_audio::BufferSizeRange{256, 256}),
                                         range(44100, 44100, 2), range(44100, 44100, 4)})},
                        output("id:Card", 48000, 6, FixedBufferRequest{256}));
    Rows rows;
    rows.picks[OutputRow::SampleRate] = "44100 Hz";
    ui.configuration_controls(std::ref(rows));
    // At 44100 Hz there is no 6-channel range, so the width drops to 2, the lowest of 2 and 4.
    // Those ranges have no buffer limits either, so the fixed 256 gives way to the default
    // request.
    EXPECT_EQ(ui.selection, output("id:Card", 44100, 2));
    EXPECT_EQ(rows.shown[OutputRow::Channels].labels, (std::vector<std::string>{"2 (Stereo)", "4"}));
}

TEST(AudioPageRows, ChangingAnyControlWithdrawsTheFrozenAudioConsent) {
    auto ui = page_over({device("USB", {range(44100, 48000, 2)})}, output("id:USB", 48000, 2));
    ui.frozen_part_count = 2;
    ui.allow_frozen_removal = true;
    ui.apply_notice = "Confirm removal of frozen audio before changing the output configuration.";
    Rows untouched;
    // Running the controls without a pick must leave the consent alone; otherwise showing the page
    // would be enough to withdraw it.
    ui.configuration_controls(std::ref(untouched));
    EXPECT_TRUE(ui.allow_frozen_removal);
    Rows rows;
    rows.picks[OutputRow::SampleRate] = "44100 Hz";
    ui.configuration_controls(std::ref(rows));
    // The pick from 48000 to 44100 Hz clears both the consent and the notice that asked for it.
    EXPECT_FALSE(ui.allow_frozen_removal);
    EXPECT_FALSE(ui.apply_notice);
}

TEST(AudioPageRows, WithTheSavedDeviceGoneAutomaticCanStillBeChosen) {
    auto ui = page_over({device("USB", {range(48000, 48000, 2)})}, output("id:Gone", 48000, 2));
    Rows rows;
    ui.configuration_controls(std::ref(rows));
    EXPECT_EQ(rows.label(OutputRow::Device), "Automatic (system default)");
    // The row displays the automatic entry without calling it current. Were it current, picking it
    // would count as no change, and the missing device could not be left.
    EXPECT_FALSE(rows.shown[OutputRow::Device].current);
    EXPECT_FALSE(rows.shown.contains(OutputRow::SampleRate));
    // Showing the page doesn't overwrite a saved selection that matches none of the choices; it
    // just can't be applied.
    EXPECT_EQ(ui.selection, output("id:Gone", 48000, 2));
    EXPECT_FALSE(ui.apply_enabled());

    Rows automatic;
    automatic.picks[OutputRow::Device] = "Automatic (system default)";
    ui.configuration_controls(std::ref(automatic));
    EXPECT_TRUE(ui.selection.is_automatic());
    EXPECT_TRUE(ui.apply_enabled());
}

TEST(AudioPageState, OpeningReadsTheDevicesAndStartsFromTheSavedOutput) {
    platform_audio::ManualDeviceSpec desk;
    desk.name = "Desk speakers";
    desk.configs = {{2, 48000, 48000, std::nullopt, platform_audio::SampleFormat::F32}};
    auto host = std::make_shared<platform_audio::ManualAudioHost>(std::vector{desk});
    // The page reaches its devices through the default host, so the manual one has to be in place
    // before the page is opened. The former host is kept for the end of the test.
    auto previous = platform_audio::install_default_host(host);

    AudioSettingsUi ui = AudioSettingsUi::from_settings(AudioSettings{});
    EXPECT_FALSE(ui.open);
    EXPECT_EQ(ui.choices.size(), 1u);  // only the automatic choice until the page is first opened
    // A leftover notice and selection, which opening must replace with the saved output, here the
    // automatic one.
    ui.apply_notice = "old";
    ui.selection = output("elsewhere", 1, 1);
    ui.open_and_refresh({});
    EXPECT_TRUE(ui.open);
    EXPECT_TRUE(ui.selection.is_automatic());
    EXPECT_FALSE(ui.apply_notice);
    ASSERT_EQ(ui.choices.size(), 2u);
    EXPECT_EQ(ui.choices[1].label, "Desk speakers · 48000 Hz · 2 ch · automatic buffer");

    // A failed listing drops the devices found before and records an error, instead of offering a
    // stale list.
    host->set_listing_fails(true);
    ui.refresh_inventory();
    EXPECT_EQ(ui.choices.size(), 1u);
    EXPECT_TRUE(ui.inventory_error);
    EXPECT_TRUE(ui.apply_enabled());  // the automatic output stays usable
    platform_audio::install_default_host(previous);
}

}  // namespace
}  // namespace quova_app_settings
