#include "send/destinationlink.h"

#include "send/csendlink.h"
#include "send/stowlink.h"
#include "send/stowsettings.h"

std::unique_ptr<DestinationLink> MakeDestinationLink(const StationSettings& settings, int destination,
                                                     SendLinkOwner& owner, SendQueue& queue,
                                                     const SendTimeouts& timeouts)
{
    if (IsStowDestination(settings, destination))
        return std::make_unique<StowLink>(settings, destination, owner, queue);
    return std::make_unique<SendLink>(settings, destination, owner, queue, timeouts);
}
