#pragma once

// `plavex --queue`: prints the send queue's unfinished jobs and its last 50 outcomes, from the
// station's files in the current directory; safe while the station runs. Returns -1 when the
// arguments hold no "--queue" (the caller goes on), else the exit code.
int RunQueueCommand(int argc, char** argv);
