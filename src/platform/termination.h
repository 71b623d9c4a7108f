// What the process sets up so that being ended by the system or the user
// leaves nothing behind, and so that its own files never take the place of
// the standard streams.
#pragma once

// SIGTERM and SIGINT unlink the shared memory this process created (the
// objects outlive the process otherwise), then end the process by the same
// signal, as if it had not been caught.
void install_termination_cleanup();

// Descriptors 0 to 2 that are closed are opened on /dev/null, so that no file
// the program opens later becomes standard input, output or error (a log that
// became descriptor 2 would take every line meant for standard error).
void ensure_standard_descriptors();
