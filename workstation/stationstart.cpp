#include "workstation/stationstart.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "workstation/cstationmessageserver.h"

namespace {

int PostCommand(int argc, char** argv, int at)
{
    if (at + 1 >= argc) {
        std::fprintf(stderr, "plavex: --post needs a message number (2036, 2038 or 2040)\n");
        return 2;
    }
    char* end = nullptr;
    const long message = std::strtol(argv[at + 1], &end, 10);
    if (end == argv[at + 1] || *end != '\0' || !CStationMessageServer::IsAccepted(static_cast<int>(message))) {
        std::fprintf(stderr, "plavex: --post takes 2036, 2038 or 2040, not \"%s\"\n", argv[at + 1]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    std::string error;
    if (CStationMessageServer::Post(static_cast<int>(message), &error) != 0) {
        std::fprintf(stderr, "plavex: message %ld not delivered: %s\n", message, error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int HandlePostCommand(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--post") == 0)
            return PostCommand(argc, argv, i);
    return -1;
}
