/*
 * Builds the list of output configurations on offer and runs the rows that edit the selection.
 * refresh_inventory enumerates the devices, and output_choices expands their ranges into labelled
 * choices; configuration_controls then derives the device, rate, channel and buffer rows from that
 * list, each narrowed by the values settled before it. The selection is kept apart from the
 * choices, so a refresh leaves it as it is, and apply_enabled checks one against the other. Until
 * an inventory is taken the choices hold just the automatic entry, so a refresh must come before
 * the rows can offer a device.
 */
#include "quova/app/settings/audio_settings_ui.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "quova/app/support/i18n.h"

namespace quova_app_settings {

namespace backend = quova_audio::backend;
namespace i18n = quova_app_support::i18n;

namespace {

/// The sample rates offered wherever a device's range includes them, besides the range's own bounds.
constexpr std::array<std::uint32_t, 6> kCommonRates{44100, 48000, 88200, 96000, 176400, 192000};
/// The buffer sizes offered wherever a device's range includes them, besides the range's own bounds.
constexpr std::array<std::uint32_t, 8> kCommonBuffers{32, 64, 128, 256, 512, 1024, 2048, 4096};
// Used both to join labels and to cut the device name out of them in device_entries.
constexpr std::string_view kSeparator = " · ";

// Starts from both bounds, adds the common values between them, then sorts and drops repeats. For
// 100 to 600 with the common buffers the result is 100, 128, 256, 512, 600; equal bounds give a
// single value.
template <std::size_t N>
std::vector<std::uint32_t> values_in_range(std::uint32_t low, std::uint32_t high,
                                           const std::array<std::uint32_t, N>& common) {
    std::vector<std::uint32_t> out{low, high};
    for (std::uint32_t v : common) {
        if (v >= low && v <= high) {
            out.push_back(v);
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

OutputChoice automatic_choice() {
    return OutputChoice{std::string(kAutomaticChoiceLabel), PersistedOutputSelection{}};
}

// Gives labels such as "USB Out · 48000 Hz · 2 ch · 256 frames". The text is more than display:
// output_choices sorts by it and device_entries reads the name from its start, so a change in
// wording or field order changes both.
OutputChoice explicit_choice(const backend::OutputDeviceDescriptor& device, std::uint32_t rate, std::uint16_t channels,
                             PersistedBufferRequest buffer) {
    std::string label = device.name + std::string(kSeparator) + std::to_string(rate) + " Hz" + std::string(kSeparator) +
                        std::to_string(channels) + " ch" + std::string(kSeparator);
    if (const auto* fixed = std::get_if<FixedBufferRequest>(&buffer)) {
        label += std::to_string(fixed->frames) + " frames";
    } else {
        label += "automatic buffer";
    }
    return OutputChoice{std::move(label),
                        PersistedOutputSelection{ExplicitSelection{device.id, rate, channels, buffer}}};
}

/// The order buffers are offered in: the device's own first, then by size.
std::uint64_t buffer_key(const PersistedBufferRequest& buffer) {
    const auto* fixed = std::get_if<FixedBufferRequest>(&buffer);
    // The default request maps to 0, which puts it ahead of any fixed size above zero.
    return fixed ? fixed->frames : 0;
}

std::string buffer_label(const PersistedBufferRequest& buffer, std::uint32_t rate) {
    if (const auto* fixed = std::get_if<FixedBufferRequest>(&buffer)) {
        return frames_text(fixed->frames, rate);
    }
    return std::string(i18n::tr("Automatic buffer"));
}

// Keeps the order of the choices, so the first result is the configuration a newly picked device
// starts on. An id that is not in the list gives an empty result.
std::vector<OutputConfiguration> configurations_of(std::span<const OutputChoice> choices, const std::string& id) {
    std::vector<OutputConfiguration> out;
    for (const auto& choice : choices) {
        if (const auto* chosen = choice.selection.if_explicit(); chosen && chosen->device_id == id) {
            out.push_back({chosen->sample_rate, chosen->channels, chosen->buffer});
        }
    }
    return out;
}

/// The values one row offers, ascending without repeats, and the current value moved into the list.
template <class T>
std::size_t settle(std::vector<T>& values, T& current) {
    // Needs at least one value, since front() is read when the current one is missing. With 48000,
    // 44100, 48000 and a current 96000, the list becomes 44100, 48000, the current value becomes
    // 44100 and the index returned is 0.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    auto at = std::find(values.begin(), values.end(), current);
    if (at == values.end()) {
        current = values.front();
        return 0;
    }
    return std::size_t(at - values.begin());
}

// Tests only that the variable exists; one set to an empty text counts as present on platforms
// that keep such variables.
bool present(const char* name) {
    return std::getenv(name) != nullptr;
}

}  // namespace

std::string frames_text(std::uint64_t frames, std::uint32_t sample_rate) {
    // Without a rate there is no duration to show, and the division below would have a zero
    // divisor.
    if (sample_rate == 0) {
        return std::to_string(frames) + " frames";
    }
    char ms[64];
    // Frames over rate gives seconds, times 1000 milliseconds: 512 frames at 48000 Hz give
    // "10.67".
    std::snprintf(ms, sizeof ms, "%.2f", double(frames) * 1000.0 / double(sample_rate));
    return std::to_string(frames) + " frames" + std::string(kSeparator) + ms + " ms";
}

std::string channels_text(std::uint16_t channels) {
    std::string text = std::to_string(channels);
    if (channels == 1) {
        text += " (Mono)";
    } else if (channels == 2) {
        text += " (Stereo)";
    }
    return text;
}

// Crosses the rates of each range with the default buffer and the fixed sizes. A range of 44100 to
// 48000 Hz with buffers of 64 to 256 yields two rates times four buffers, eight choices.
std::vector<OutputChoice> output_choices(std::span<const backend::OutputDeviceDescriptor> devices) {
    std::vector<OutputChoice> choices{automatic_choice()};
    for (const auto& device : devices) {
        for (const auto& range : device.configs) {
            // Stays empty when the range reports no buffer sizes, so only the default buffer is
            // offered for it.
            std::vector<std::uint32_t> buffers;
            if (range.buffer_size) {
                buffers = values_in_range(range.buffer_size->min_frames, range.buffer_size->max_frames, kCommonBuffers);
            }
            for (std::uint32_t rate : values_in_range(range.min_sample_rate, range.max_sample_rate, kCommonRates)) {
                choices.push_back(explicit_choice(device, rate, range.channels, DefaultBufferRequest{}));
                for (std::uint32_t frames : buffers) {
                    choices.push_back(explicit_choice(device, rate, range.channels, FixedBufferRequest{frames}));
                }
            }
        }
    }
    // Byte-wise, so "192000 Hz" comes before "44100 Hz" and fixed buffers before "automatic buffer": this order
    // decides which configuration a device starts on.
    std::stable_sort(choices.begin(), choices.end(),
                     [](const OutputChoice& a, const OutputChoice& b) { return a.label < b.label; });
    // Overlapping ranges of one device produce the same selection twice. unique drops only
    // neighbours: equal labels bring the copies together, and the stable sort keeps them so even
    // when another device shares the name.
    choices.erase(std::unique(choices.begin(), choices.end(),
                              [](const OutputChoice& a, const OutputChoice& b) { return a.selection == b.selection; }),
                  choices.end());
    auto automatic =
        std::find_if(choices.begin(), choices.end(), [](const OutputChoice& c) { return c.selection.is_automatic(); });
    if (automatic != choices.end()) {
        std::iter_swap(choices.begin(), automatic);
    }
    return choices;
}

// One entry for each device id, in the order the choices first mention it, after an automatic
// entry whose id is empty. That empty optional never equals a real id, so it cannot hide a device.
std::vector<DeviceEntry> device_entries(std::span<const OutputChoice> choices) {
    std::vector<DeviceEntry> entries{{std::nullopt, std::string(kAutomaticChoiceLabel)}};
    for (const auto& choice : choices) {
        const auto* chosen = choice.selection.if_explicit();
        if (!chosen || std::any_of(entries.begin(), entries.end(),
                                   [&](const DeviceEntry& e) { return e.device_id == chosen->device_id; })) {
            continue;
        }
        // Relies on explicit_choice putting the device name first in the label.
        const auto cut = choice.label.find(kSeparator);
        entries.push_back({chosen->device_id, choice.label.substr(0, cut)});
    }
    return entries;
}

// Devices are enumerated only when the panel starts open; otherwise that waits for a refresh. The
// screenshot variables replace the saved selection with the first 48000 Hz, two-channel choice
// with a default buffer, if there is one.
AudioSettingsUi AudioSettingsUi::from_settings(const AudioSettings& settings) {
    AudioSettingsUi ui;
    ui.open = present("QUOVA_OPEN_AUDIO_SETTINGS");
    ui.selection = settings.output;
    ui.choices = {automatic_choice()};
    if (ui.open) {
        ui.refresh_inventory();
        if (present("QUOVA_SCREENSHOT") && present("QUOVA_SCREENSHOT_AUDIO_EXPLICIT")) {
            const auto shown = std::find_if(ui.choices.begin(), ui.choices.end(), [](const OutputChoice& c) {
                const auto* chosen = c.selection.if_explicit();
                return chosen && chosen->sample_rate == 48000 && chosen->channels == 2 &&
                       std::holds_alternative<DefaultBufferRequest>(chosen->buffer);
            });
            if (shown != ui.choices.end()) {
                ui.selection = shown->selection;
            }
        }
    }
    return ui;
}

// Edits that were not applied are dropped here, because the saved selection replaces the current
// one.
void AudioSettingsUi::open_and_refresh(const PersistedOutputSelection& saved) {
    open = true;
    selection = saved;
    allow_frozen_removal = false;
    apply_notice.reset();
    refresh_inventory();
}

void AudioSettingsUi::refresh_inventory() {
    auto devices = backend::enumerate_output_devices();
    if (devices) {
        choices = output_choices(*devices);
        inventory_error.reset();
    } else {
        // A failed enumeration still leaves the automatic choice available, and the selection is
        // not touched.
        choices = output_choices({});
        inventory_error = devices.error().message();
    }
}

// Runs the rows from device to buffer, calling pick once for each row shown. Rows are built only
// after the previous pick is taken in, so a new rate already decides which channel counts appear
// in the same call.
void AudioSettingsUi::configuration_controls(const RowPicker& pick) {
    const PersistedOutputSelection before = selection;
    auto entries = device_entries(choices);
    // Translates only this local copy; the labels in the choices keep their original text.
    entries.front().name = std::string(i18n::tr(entries.front().name));

    // Empty stands for automatic, matching the id of the first entry in the comparison below.
    std::optional<std::string> chosen;
    if (const auto* current = selection.if_explicit()) {
        chosen = current->device_id;
    }
    // Shows entry 0 but leaves the current index empty until an entry matches, which keeps a
    // missing device apart from a real automatic selection.
    RowChoices device_row{OutputRow::Device, {}, 0, std::nullopt};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        device_row.labels.push_back(entries[i].name);
        if (entries[i].device_id == chosen) {
            device_row.current = device_row.shown = i;
        }
    }
    // A saved device that is gone shows the automatic entry, and picking that entry must still take effect.
    if (const auto picked = pick(device_row); picked && *picked < entries.size()) {
        chosen = entries[*picked].device_id;
    }

    // When the chosen device has no configurations in the list and nothing else was picked,
    // neither branch runs, so the saved selection survives until the device returns or the user
    // picks another entry.
    if (!chosen) {
        selection = PersistedOutputSelection{};
    } else if (const auto configs = configurations_of(choices, *chosen); !configs.empty()) {
        OutputConfiguration current = configs.front();
        // Staying on the same device keeps its own values as the starting point; a different
        // device starts from its first listed configuration.
        if (const auto* own = selection.if_explicit(); own && own->device_id == *chosen) {
            current = {own->sample_rate, own->channels, own->buffer};
        }

        std::vector<std::uint32_t> rates;
        rates.reserve(configs.size());
        for (const auto& c : configs) {
            rates.push_back(c.sample_rate);
        }
        // settle sorts the rates and may change the current one, so it has to run before the
        // labels are made: a picked index must mean the same place in both lists.
        RowChoices rate_row{OutputRow::SampleRate, {}, settle(rates, current.sample_rate), std::nullopt};
        rate_row.current = rate_row.shown;
        for (std::uint32_t r : rates) {
            rate_row.labels.push_back(std::to_string(r) + " Hz");
        }
        // An index past the end is ignored and the settled value stays.
        if (const auto picked = pick(rate_row); picked && *picked < rates.size()) {
            current.sample_rate = rates[*picked];
        }

        // Never empty, because the current rate was taken from these same configurations. If 48000
        // Hz offers 2 and 6 channels but 96000 Hz only 2, moving from 6 channels at 48000 to 96000
        // settles on 2.
        std::vector<std::uint16_t> widths;
        for (const auto& c : configs) {
            if (c.sample_rate == current.sample_rate) {
                widths.push_back(c.channels);
            }
        }
        RowChoices channel_row{OutputRow::Channels, {}, settle(widths, current.channels), std::nullopt};
        channel_row.current = channel_row.shown;
        for (std::uint16_t w : widths) {
            channel_row.labels.push_back(channels_text(w));
        }
        if (const auto picked = pick(channel_row); picked && *picked < widths.size()) {
            current.channels = widths[*picked];
        }

        // Repeats the steps of settle by hand, since the request types define only equality and a
        // plain sort could not order them. The current rate and width come from one listed
        // configuration, so the list has at least one entry.
        std::vector<PersistedBufferRequest> buffers;
        for (const auto& c : configs) {
            if (c.sample_rate == current.sample_rate && c.channels == current.channels) {
                buffers.push_back(c.buffer);
            }
        }
        std::stable_sort(buffers.begin(), buffers.end(),
                         [](const auto& a, const auto& b) { return buffer_key(a) < buffer_key(b); });
        buffers.erase(std::unique(buffers.begin(), buffers.end()), buffers.end());
        auto at = std::find(buffers.begin(), buffers.end(), current.buffer);
        if (at == buffers.end()) {
            current.buffer = buffers.front();
            at = buffers.begin();
        }
        RowChoices buffer_row{OutputRow::Buffer, {}, std::size_t(at - buffers.begin()), std::nullopt};
        buffer_row.current = buffer_row.shown;
        for (const auto& b : buffers) {
            buffer_row.labels.push_back(buffer_label(b, current.sample_rate));
        }
        if (const auto picked = pick(buffer_row); picked && *picked < buffers.size()) {
            current.buffer = buffers[*picked];
        }

        // Written back even when nothing was picked, so a saved rate, width or buffer the device
        // no longer lists is replaced by the value the row shows.
        selection =
            PersistedOutputSelection{ExplicitSelection{*chosen, current.sample_rate, current.channels, current.buffer}};
    }
    // Compared with the state on entry, so redrawing unchanged rows keeps the notice, while a pick
    // or a settled value that alters the selection clears it along with the removal permission.
    if (selection != before) {
        allow_frozen_removal = false;
        apply_notice.reset();
    }
}

// True only while the selection is among the choices, so a saved device that is gone, or one not
// yet enumerated, cannot be applied.
bool AudioSettingsUi::apply_enabled() const {
    if (choices.empty()) {
        return false;
    }
    return std::any_of(choices.begin(), choices.end(), [&](const OutputChoice& c) {
        return c.selection == selection || (selection.is_automatic() && c.selection.is_automatic());
    });
}

}  // namespace quova_app_settings
