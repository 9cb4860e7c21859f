// Misbehaviour on request, for the tests of isolation: environment variables make a test plug-in crash, hang,
// chatter on standard output, load slowly or emit NaN.
//
//   QUOVA_TEST_PLUGIN_CRASH=<point>   abort() at that point
//   QUOVA_TEST_PLUGIN_HANG=<point>    block forever at that point
//   QUOVA_TEST_PLUGIN_REFUSE=<point>  answer kResultFalse at that point (get_state and set_state)
//   QUOVA_TEST_PLUGIN_CHATTER=1       a line on standard output at every point and every block
//   QUOVA_TEST_PLUGIN_SLOW_LOAD_MS=N  sleep N milliseconds in ModuleEntry
//   QUOVA_TEST_PLUGIN_NAN=1           every output sample is NaN
//   QUOVA_TEST_PLUGIN_VIEW_SIZE=none  the editor view cannot tell its size
//   QUOVA_TEST_PLUGIN_VENDOR=<text>   the factory and its classes report this vendor
//   QUOVA_TEST_PLUGIN_PRODUCT=<text>  the plug-in's class reports this name, as a named product would
//   QUOVA_TEST_PLUGIN_TARGET=<name>   apply the switches to the plug-in of that name only
//
// Points: entry, factory, initialize, activate, process, get_state, set_state, editor.
#pragma once

#include <string>
#include <string_view>

namespace test_plugins {

/// Acts on the switches that name this point.
void checkpoint(std::string_view plugin, std::string_view point);
/// Whether this plug-in refuses the call at `point`.
[[nodiscard]] bool refuses(std::string_view plugin, std::string_view point);
/// A block of this plug-in: chatter, and the crash or hang at "process".
void block_checkpoint(std::string_view plugin);
[[nodiscard]] bool emits_nan(std::string_view plugin);
/// Whether this plug-in's editor view keeps its size to itself.
[[nodiscard]] bool hides_view_size(std::string_view plugin);
/// The vendor and the class name this plug-in reports: its own, or those the switches give it.
[[nodiscard]] std::string reported_vendor(std::string_view plugin, std::string_view own);
[[nodiscard]] std::string reported_name(std::string_view plugin);
/// Sleeps as QUOVA_TEST_PLUGIN_SLOW_LOAD_MS asks.
void slow_load(std::string_view plugin);
/// Appends a line to the file that QUOVA_TEST_MODULE_LOG names, so that a test can see a module's entry and
/// exit calls after the module is gone.
void module_log(std::string_view bundle, std::string_view what);

}  // namespace test_plugins
