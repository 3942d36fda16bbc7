#pragma once

// SIGTERM, SIGINT and SIGHUP end the station as closing its window does: the event loops
// return, the dialog shuts down, the send thread stops cleanly and the queue waits for the next
// start. Installed once, on the GUI thread, after the application object exists. A no-op where
// the platform has no such signals.
void StopOnTerminationSignals();
