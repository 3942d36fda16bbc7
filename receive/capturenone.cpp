// Built when the capture code is not: a peer in capture mode then files nothing by itself.
#include "receive/cdicomnetclient.h"

void CDicomNetClient::CaptureReceive(int, uint8_t, const uint8_t*, uint32_t) {}

uint16_t CDicomNetClient::CaptureStoreStatus(const std::string&)
{
    return STATUS_OUT_OF_RESOURCES;
}

void CDicomNetClient::CaptureReset() {}
