// The orphan watchdog: a worker whose application has gone away kills its whole process group, so that neither
// the worker nor anything a plug-in started inside it outlives the application.
#pragma once

namespace kavlo_isolation::orphan {

/// The exit status of a worker that the watchdog ended.
inline constexpr int kOrphanedExit = 3;

/// Starts the detached thread "kavlo-orphan-watchdog", which checks the parent four times a second; nothing when
/// the worker has no parent left to watch or the thread cannot be started.
void watch_parent();

/// Kills the worker's process group (the host makes every worker the leader of its own) and exits with 3.
[[noreturn]] void terminate_orphaned_group();

}  // namespace kavlo_isolation::orphan
