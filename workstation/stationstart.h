#pragma once

// `plavex --post N` sends window message N (2036, 2038 or 2040) to the running station of this
// user and exits: 0 when the station took it, 1 when no station runs or it refused, 2 for a wrong
// number. argv[1] is the number (argv[0] the program).
int RunPostCommand(int argc, char** argv);
