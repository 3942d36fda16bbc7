#include "send/queuecommand.h"

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/cplavexapp.h"
#include "app/format.h"
#include "app/settings.h"
#include "send/queuerecovery.h"
#include "send/sendqueue.h"

namespace {

constexpr int kOutcomes = 50;

std::string StatusText(int status) { return status < 0 ? std::string("-") : Format("0x%04X", status); }

int PrintQueue()
{
    StationSettings settings = CPlavexApp::DerivePathsHere();
    if (!CPlavexApp::ReadReceivePaths(settings))
        return 1;
    const std::string path = SendQueuePath(settings);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        std::printf("No send queue at %s: nothing has been queued.\n", path.c_str());
        return 0;
    }
    SendQueue queue;
    std::string notice;
    const bool opened = InspectStationQueue(settings, queue, &notice);
    if (!notice.empty()) {
        std::fprintf(stderr, "plavex: %s\n", notice.c_str());
        std::printf("%s\n\n", notice.c_str());
    }
    if (!opened)
        return 1;
    const std::vector<SendJob> jobs = queue.Unfinished();
    std::printf("Send queue %s\n\nNot yet sent: %zu\n", path.c_str(), jobs.size());
    for (const SendJob& j : jobs)
        std::printf("  #%lld  %s  %-17s  to %s  attempts %d  last %s %s\n      %s  %s\n",
                    static_cast<long long>(j.nId), j.strQueued.c_str(), JobStateName(j.state),
                    j.dest.Address().c_str(), j.nAttempts, StatusText(j.nLastStatus).c_str(),
                    j.strLastText.c_str(), j.strInstanceUID.c_str(), j.strFile.c_str());
    const std::vector<SendOutcome> outcomes = queue.LastOutcomes(kOutcomes);
    std::printf("\nLast %d outcomes (oldest first): %zu\n", kOutcomes, outcomes.size());
    for (const SendOutcome& o : outcomes)
        std::printf("  %s  %-17s  %s  %s %s\n      %s  %s\n", o.strAt.c_str(), o.strOutcome.c_str(),
                    o.strDestination.c_str(), StatusText(o.nStatus).c_str(), o.strText.c_str(),
                    o.strInstanceUID.c_str(), o.strFile.c_str());
    return 0;
}

} // namespace

int RunQueueCommand(int argc, char** argv)
{
    if (argc > 1) {
        std::fprintf(stderr, "plavex: --queue takes no arguments, not \"%s\"\n", argv[1]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    return PrintQueue();
}
