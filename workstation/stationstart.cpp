#include "workstation/stationstart.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "workstation/cstationmessageserver.h"

int RunPostCommand(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "plavex: --post needs a message number (2036, 2038, 2040 or 2041)\n");
        return 2;
    }
    if (argc > 2) {
        std::fprintf(stderr, "plavex: --post takes one message number, not also \"%s\"\n", argv[2]);
        return 2;
    }
    char* end = nullptr;
    const long message = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || !StationMessageServer::IsAccepted(static_cast<int>(message))) {
        std::fprintf(stderr, "plavex: --post takes 2036, 2038, 2040 or 2041, not \"%s\"\n", argv[1]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    std::string error;
    if (StationMessageServer::Post(static_cast<int>(message), &error) != 0) {
        std::fprintf(stderr, "plavex: message %ld not delivered: %s\n", message, error.c_str());
        return 1;
    }
    return 0;
}
