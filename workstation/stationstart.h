#pragma once

// What the executable does before it starts the station, from its command line:
//   plavex --post N   sends window message N (2036, 2038, 2040) to the running station;
//   plavex            with no display, selects Qt's offscreen platform and says so.
// Returns the exit code when the process is done (--post), or -1 to go on starting the station.
int StationPreStart(int argc, char** argv);
