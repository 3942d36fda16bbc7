#include "receive/arrivingfile.h"

#include "app/settings.h"
#include "receive/filing.h"
#include "receive/filingqueue.h"
#include "toolkit/ldicomds.h"
#include "toolkit/ldicomnet.h"
#include "toolkit/ldicomprewrite.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>

namespace {

// A value of a few pieces gains too little from being written ahead to be worth a file of its own.
constexpr uint32_t kWorthWritingAhead = 4u << 20;

// Each hand-over wakes the filing thread: in steps of a few megabytes rather than at every arrival,
// it wakes less often for the same bytes. What is left when the object is whole goes with its filing.
constexpr uint64_t kHandOverStep = 2u << 20;

// Two associations may send the same instance at once: each file of its own.
std::atomic<uint64_t> g_nArrivingFiles{0};

} // namespace

ArrivingFile::ArrivingFile(std::shared_ptr<FilingQueue> pFiling) : m_pFiling(std::move(pFiling)) {}

ArrivingFile::~ArrivingFile() { Drop(); }

void ArrivingFile::Arrive(const DicomPixelArrival& a, const std::string& strReceiveDir)
{
    if (m_pFile && a.nMessageID != m_nMessageID)
        Drop();  // an object that never came whole
    if (!m_pFile) {
        if (a.nLength < kWorthWritingAhead)
            return;
        std::string strUID;
        if (!CleanInstanceUID(a.strInstanceUID, strUID))
            return;  // refused when whole
        const std::string strIncoming = IncomingFolder(strReceiveDir);
        const std::string strPath =
            JoinPath(strIncoming, InstanceFileName(strUID) + "." + std::to_string(++g_nArrivingFiles) + ".arriving");
        m_pFile = std::make_shared<DicomPrewrite>();
        m_nMessageID = a.nMessageID;
        m_nHandedOver = a.nValue;
        m_nValueEnd = a.nValue + a.nLength;
        const bool bExplicit = a.vr[0] != 0;
        const std::string strVR(a.vr, 2);
        m_pFiling->Run([pFile = m_pFile, pData = a.pData, pBytes = a.pBytes, nElement = a.nElement,
                        strSyntax = a.strTransferSyntax, strIncoming, strPath, bExplicit, strVR, nValue = a.nValue,
                        nLength = a.nLength] {
            // Everything before the pixel element, read and stamped as the whole object will be.
            LDicomDS prefix;
            if (prefix.ReadDataSet(pBytes, static_cast<size_t>(nElement), strSyntax) != 0)
                return;
            StampStation(&prefix);
            std::string head;
            if (!prefix.SaveHeadBefore(LDicomDS::SAVE_EXPLICIT_LE, bExplicit ? strVR.c_str() : nullptr, nLength, head))
                return;
            std::error_code error;
            std::filesystem::create_directories(strIncoming, error);
            pFile->Begin(strPath, head, nValue, nLength);
        });
    }
    const uint64_t nUpTo = std::min(a.nArrived, m_nValueEnd);
    if (nUpTo <= m_nHandedOver || (nUpTo < m_nValueEnd && nUpTo < m_nHandedOver + kHandOverStep))
        return;
    m_pFiling->Run([pFile = m_pFile, pData = a.pData, p = a.pBytes + m_nHandedOver,
                    n = static_cast<size_t>(nUpTo - m_nHandedOver)] { pFile->Append(p, n); });
    m_nHandedOver = nUpTo;
}

std::shared_ptr<DicomPrewrite> ArrivingFile::Take()
{
    return std::move(m_pFile);  // leaves it null
}

void ArrivingFile::Drop()
{
    if (m_pFile)
        m_pFiling->Run([pFile = Take()] { pFile->Abandon(); });
}
