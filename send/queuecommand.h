#pragma once

// `plavex --queue`: prints the send queue's unfinished jobs and its last 50 outcomes, from the
// station's files in the current directory; safe while the station runs. argv holds the words
// after "--queue" (none are taken). Returns the exit code.
int RunQueueCommand(int argc, char** argv);
