#pragma once
// `plavex stitch [--no-align] [--json] -o OUT.dcm IN1.dcm IN2.dcm [IN3.dcm]`: the examination
// model headless. Exit 0 when written, 1 when no confident alignment was found (nothing written),
// 2 on bad input or usage.
#include <string>
#include <vector>

// args: what follows "stitch" on the command line.
int RunStitchCommand(const std::vector<std::string>& args);
