// The names of the atomic writer's temporaries, and the removal of the ones a
// killed process left behind.
//
// A temporary is written beside its target as ".NAME.~PID-N-A.tmp": the
// writer's process id, a counter of the process and an attempt number. A save
// that is killed (or a machine that stops) leaves it there, possibly as large
// as the work it was saving.
#pragma once

#include <string>
#include <sys/types.h>

// The temporary for the file base (a name without folder) of process pid. A
// base too long to leave room for the tail within a name the file systems
// take (255 bytes) is shortened in the temporary's name only.
std::string atomic_temp_name(const std::string& base, pid_t pid, unsigned counter, unsigned attempt);

// The writer's process id when name (without folder) is one of its
// temporaries, else 0.
pid_t atomic_temp_writer(const char* name);

// Removes from the folder dir ("" the current folder) every temporary of the
// writer whose process is gone, that is a plain file, that belongs to this
// user and that has not changed for ten minutes; nothing else is touched. A temporary of this very process is kept: it
// may be a save in progress. Returns how many were removed.
int remove_stale_atomic_temps(const std::string& dir);

// The same, at most once a process for each folder: the writer calls it
// before it puts a temporary in a folder, which may be one that start-up did
// not sweep (a folder named only on the command line).
void remove_stale_atomic_temps_once(const std::string& dir);
