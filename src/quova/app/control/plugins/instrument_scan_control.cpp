/*
 * Runs the plug-in scan for the UI: a start hands a body to the thread starter and keeps the
 * receiving end of the event channel together with a shared control word. The frame's tick drains
 * that channel, and an event updates the scan record or ends the scan. Found instruments reach the
 * context's list in two steps, a merge for the first batch and a replacement at the finish, and
 * the enabled cache is rebuilt after both. Whether `state.scan` holds a value steers starting,
 * draining, stopping and skipping, so it is set only after the thread has started.
 */
#include "quova/app/control/plugins/instrument_scan_control.h"

#include <algorithm>
#include <utility>

#include "base/overloaded.h"
#include "quova/app/racks/instrument_rack.h"

namespace quova_app_control_plugins {

namespace catalog = quova_app_catalog;
namespace scan_event = quova_app_catalog::scan_event;

namespace {

void rebuild_enabled(ScanContext& context) {
    context.enabled.rebuild(context.instruments, context.preferences);
}

/// Handles one event; true when the scan finished with it.
bool take_event(ScanContext& context, InstrumentScan& scan, const catalog::ScanEvent& event) {
    if (context.show_event) {
        context.show_event(event);
    }
    return std::visit(base::overloaded{
                          [&](const scan_event::Probing& e) {
                              scan.probing = e.index;
                              return false;
                          },
                          [&](const scan_event::Instruments& e) {
                              scan.found.insert(scan.found.end(), e.instruments.begin(), e.instruments.end());
                              // Called for each batch, but only the first gets through; later ones
                              // stay in `found` until the scan finishes.
                              publish_first_scan_batch(context);
                              return false;
                          },
                          [&](const scan_event::Effects&) { return false; },
                          [&](const scan_event::Failed&) {
                              scan.preferences_changed = true;
                              return false;
                          },
                          [&](const scan_event::Skipped&) {
                              scan.preferences_changed = true;
                              return false;
                          },
                          [&](const scan_event::Quarantined&) {
                              if (context.state.quarantined_earlier != UINT64_MAX) {
                                  ++context.state.quarantined_earlier;
                              }
                              return false;
                          },
                          [&](const scan_event::Finished&) { return true; },
                      },
                      event);
}

}  // namespace

bool start_instrument_scan(ScanContext& context, bool force) {
    auto& state = context.state;
    // A forced start obeys these guards too. The comparison is strict: a failure at 1000 ms sets
    // 1250 ms, so 1249 is refused and 1250 may start.
    if (state.scan || (state.retry_after && context.now < *state.retry_after)) {
        return false;
    }
    auto [sender, receiver] = catalog::ScanEventChannel::make();
    auto control = std::make_shared<catalog::SkipRequest>(catalog::kNoSkipRequest);
    // The thread gets its own copy of the paths, so it does not read preferences that the UI
    // thread may change meanwhile.
    catalog::PathSet quarantine(context.preferences.quarantined_paths.begin(),
                                context.preferences.quarantined_paths.end());
    if (context.scan_started) {
        context.scan_started(force);
    }
    // Captures are by value because the body may outlive this context; the shared pointer keeps
    // the control word alive for both sides.
    auto body = [run = context.run, sender, control, quarantine = std::move(quarantine), force] {
        if (run) {
            run(sender, *control, quarantine, force);
        } else {
            catalog::discover_instruments_safe_with_events(sender, *control, quarantine, force);
        }
    };
    if (!context.start_thread || !context.start_thread(std::move(body))) {
        if (context.scan_not_started) {
            context.scan_not_started();
        }
        state.retry_after = context.now + kScanRetryPause;
        return false;
    }
    state.retry_after.reset();
    state.scan.emplace(InstrumentScan{std::move(receiver), {}, std::move(control)});
    return true;
}

void finish_instrument_scan(ScanContext& context) {
    if (auto& scan = context.state.scan) {
        if (scan->preferences_changed && context.save_preferences) {
            context.save_preferences();
        }
        // This replaces the list rather than adding to it: an instrument listed before but not
        // found now disappears, and an empty result empties the list.
        context.instruments = std::move(scan->found);
        scan.reset();
    }
    rebuild_enabled(context);
    context.state.completed_once = true;
}

void publish_first_scan_batch(ScanContext& context) {
    auto& scan = context.state.scan;
    if (!scan || scan->first_batch_published) {
        return;
    }
    scan->first_batch_published = true;
    for (const auto& instrument : scan->found) {
        const bool listed = std::ranges::any_of(context.instruments, [&](const catalog::InstrumentInfo& known) {
            // An instrument without a component cannot be recognised as one already listed.
            return instrument.component && quova_app_racks::same_component(known.component, instrument.component);
        });
        if (!listed) {
            context.instruments.push_back(instrument);
        }
    }
    rebuild_enabled(context);
}

bool tick_instrument_scan_events(ScanContext& context) {
    for (std::size_t taken = 0; context.state.scan && taken < kScanEventsPerFrame; ++taken) {
        auto event = context.state.scan->events.try_receive();
        if (!event) {
            break;
        }
        // The finish destroys the scan record that `take_event` was working on, so the loop must
        // not go on after it.
        if (take_event(context, *context.state.scan, *event)) {
            finish_instrument_scan(context);
            return false;
        }
    }
    return context.state.scan.has_value();
}

void tick_instrument_dialog_scan(ScanContext& context, bool dialog_open, bool plugin_list_shown, bool rescan_asked) {
    auto& state = context.state;
    if (!state.scan) {
        const bool just_opened = dialog_open && !state.instruments_dialog_was_open;
        if (just_opened || (plugin_list_shown && !state.completed_once)) {
            (void)start_instrument_scan(context, false);
        }
    }
    if (rescan_asked || state.rescan_pending) {
        state.completed_once = false;
        // The start is refused while a scan runs or the retry pause lasts; the request then stays
        // pending and is tried on the next call.
        state.rescan_pending = !start_instrument_scan(context, true);
    }
    state.instruments_dialog_was_open = dialog_open;
}

void request_rescan(ScanContext& context) {
    context.state.rescan_pending = !start_instrument_scan(context, true);
}

void stop_scan(ScanState& state) {
    if (!state.scan) {
        return;
    }
    state.scan->control->store(catalog::kStopScan, std::memory_order_release);
    // Otherwise a waiting rescan would start as soon as the stopped scan had ended.
    state.rescan_pending = false;
}

void skip_scanned_plugin(ScanState& state) {
    if (!state.scan || !state.scan->probing) {
        return;
    }
    auto& word = *state.scan->control;
    auto seen = word.load(std::memory_order_acquire);
    const auto bundle = static_cast<std::int64_t>(*state.scan->probing);
    // A failed exchange reloads `seen`, so a stop written meanwhile is noticed and kept. With
    // bundle 5 probed, no request becomes 5, while a stop stays a stop.
    while (seen != catalog::kStopScan &&
           !word.compare_exchange_weak(seen, bundle, std::memory_order_acq_rel, std::memory_order_acquire)) {
    }
}

}  // namespace quova_app_control_plugins
