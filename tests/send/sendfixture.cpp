#include "tests/send/sendfixture.h"

#include <QApplication>
#include <fstream>
#include <sstream>

#include <dcmtk/dcmdata/dctk.h>

#include "app/settings.h"
#include "send/csendlog.h"
#include "toolkit/ldicomassociate.h"

void EnsureTestApp()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "send_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

SendHarness::SendHarness()
{
    EnsureTestApp();
    g_strWorkDir = m_dir.path().toStdString();
    g_strIniPath = Path("ZuderazOzariru.ini");
    m_pDlg = new CDlgDStorageSCU;
    m_pDlg->m_fnNotify = [this](int s) { m_arrStatus.push_back(s); };
    QObject::connect(m_pDlg, &CDlgDStorageSCU::LogItemAdded,
                     [this](int id, int parent, const QString& text) {
                         m_arrLog.push_back({id, parent, text.toStdString()});
                     });
    QObject::connect(m_pDlg, &CDlgDStorageSCU::ViewChanged,
                     [this](const CStorageView& v) { m_lastView = v; });
}

SendHarness::~SendHarness() { delete m_pDlg; }

void SendHarness::WriteIni(const std::string& text) const
{
    std::ofstream(g_strIniPath, std::ios::binary) << text;
}

std::string SendHarness::Path(const std::string& name) const
{
    return m_dir.filePath(QString::fromStdString(name)).toStdString();
}

std::string SendHarness::ReadLog() const
{
    std::ifstream in(CSendLog(g_strWorkDir).LogPath(m_pDlg->m_fnNow ? m_pDlg->m_fnNow() : std::time(nullptr)));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> SendHarness::Children(int parent) const
{
    std::vector<std::string> out;
    for (const LogEntry& e : m_arrLog)
        if (e.nParent == parent)
            out.push_back(e.strText);
    return out;
}

int SendHarness::FindEntry(const std::string& text) const
{
    for (const LogEntry& e : m_arrLog)
        if (e.strText == text)
            return e.nId;
    return -1;
}

void WriteTestImage(const std::string& path, bool withInstance, const char* sopClass, const char* sopInstance,
                    int rows, int cols)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, sopClass);
    if (withInstance)
        ds->putAndInsertString(DCM_SOPInstanceUID, sopInstance);
    ds->putAndInsertString(DCM_PatientID, "P1");
    ds->putAndInsertString(DCM_PatientName, "Test^Send");
    ds->putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.2.1125.77.2");
    ds->putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.2.1125.77.3");
    ds->putAndInsertString(DCM_Modality, "CR");
    ds->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(rows));
    ds->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(cols));
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 16);
    ds->putAndInsertUint16(DCM_HighBit, 15);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    std::vector<Uint16> pixels(static_cast<size_t>(rows) * static_cast<size_t>(cols));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<Uint16>(i * 7);
    ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    file.saveFile(path.c_str(), EXS_LittleEndianImplicit);
}

void MakeAccept(LDicomAssociate& accept)
{
    accept.Reset(false);
    for (uint8_t id : {1, 3, 11}) {
        const char* uid = id == 1 ? "1.2.840.10008.1.1" : id == 3 ? "1.2.840.10008.1.20.1" : "1.2.840.10008.5.1.4.1.1.1";
        accept.AddPresentation(id, 0, uid);
        accept.AddTransfer(id, "1.2.840.10008.1.2");
    }
}
