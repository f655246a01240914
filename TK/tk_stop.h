// A request to stop a conversion at the next record boundary. Signals (SIGINT, SIGTERM,
// SIGHUP) set it from their handler, which only stores a flag; the wizard's Cancel sets it
// from the user-interface thread. The run polls it between records, so the target is
// always closed with whole rows.
#pragma once

// Installs the handlers of SIGINT, SIGTERM and SIGHUP and ignores SIGPIPE (a closed
// console pipe then shows as a failed write, which the console output ignores). A second
// signal while a stop is pending ends the process the default way.
void tk_stop_install_signals();

// Asks the running conversion to stop (any thread).
void tk_request_stop();
bool tk_stop_requested();
// The signal that asked for the stop, 0 when none (or Cancel).
int tk_stop_signal();
// Forgets a pending request (a new run in the same process).
void tk_stop_clear();

// Test hook: with ZV_TEST_RAISE_SIGNAL=<signal number> and ZV_TEST_RAISE_AT=<n> in the
// environment, the process sends itself that signal when the n-th record of a run is
// reached, so that tests interrupt a conversion at an exact point.
void tk_stop_test_point(unsigned long long record_in_run);
