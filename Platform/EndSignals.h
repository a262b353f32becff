// The requests to end the program that the system sends it: stands in for WM_QUERYENDSESSION and
// WM_ENDSESSION at a logout. Here they are SIGTERM (a logout, a service manager, `kill PID`) and
// SIGHUP (the session or terminal gone), which would end the process at once without its own ending.
// Differs: a signal arrives on any thread at any moment, where only a few system calls are safe; the
// handler only writes the signal's number into a pipe, and the program takes it where it chooses (on
// its user-interface thread) once the pipe's descriptor becomes readable.
//
//     const int descriptor = Platform::CatchEndSignals();  // watch it for reading
//     ... readable:  const int signal = Platform::TakeEndSignal();
#pragma once

namespace Platform {

// From now on SIGTERM and SIGHUP are caught. The descriptor that becomes readable when one has
// arrived; -1 when they cannot be caught (then they end the process as before). A second call gives
// the same descriptor.
int CatchEndSignals();
// The signal that arrived first of those not yet taken; 0 when none is waiting.
int TakeEndSignal();

} // namespace Platform
