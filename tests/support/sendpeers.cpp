#include "sendpeers.h"

#include "tests/support/netport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <sstream>
#include <vector>

#include <dcmtk/dcmdata/dctk.h>


std::unique_ptr<ProcessRunner> StartStorescp(int port, const QString& outDir, const QStringList& extra)
{
    QDir().mkpath(outDir);
    QStringList args = extra;
    args << "-od" << outDir << QString::number(port);
    auto scp = std::make_unique<ProcessRunner>("storescp", args);
    scp->WaitForPort(port);
    return scp;
}

std::unique_ptr<ProcessRunner> StartOrthanc(const QString& dir, int dicomPort, int httpPort, const QString& stationAE,
                                         const QString& extraConfig, int stationPort)
{
    QDir().mkpath(dir + "/db");
    const QString config = QString(R"({
  "Name" : "plavex-test",
  "StorageDirectory" : "%1/db",
  "IndexDirectory" : "%1/db",
  "Plugins" : [],
  "HttpServerEnabled" : true,
  "HttpPort" : %2,
  "RemoteAccessAllowed" : false,
  "AuthenticationEnabled" : false,
  "DicomServerEnabled" : true,
  "DicomAet" : "ORTHANC",
  "DicomPort" : %3,
  "DicomCheckCalledAet" : false,
  "DicomAlwaysAllowEcho" : false,
  "DicomAlwaysAllowStore" : false,
  "DicomCheckModalityHost" : true,
  "DicomModalities" : { "station" : [ "%4", "127.0.0.1", %6 ] },
  "StableAge" : 1,%5
  "ConcurrentJobs" : 1
})")
                               .arg(dir)
                               .arg(httpPort)
                               .arg(dicomPort)
                               .arg(stationAE)
                               .arg(extraConfig)
                               .arg(stationPort);
    QFile file(dir + "/orthanc.json");
    if (file.open(QIODevice::WriteOnly))
        file.write(config.toUtf8());
    file.close();
    auto orthanc = std::make_unique<ProcessRunner>("Orthanc", QStringList{dir + "/orthanc.json"});
    // Its own shutdown takes 2.5 s (each of its servers looks for the stop once a second), and
    // what it stored goes with the test's folder: it is killed.
    orthanc->SetStopGrace(0);
    // The tests use both its DICOM and its REST port; it opens the REST port last.
    if (orthanc->WaitForPort(dicomPort))
        orthanc->WaitForPort(httpPort);
    return orthanc;
}

QByteArray OrthancGet(int httpPort, const QString& path)
{
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(QString("http://127.0.0.1:%1%2").arg(httpPort).arg(path))));
    NetWaitUntil([reply] { return reply->isFinished(); }, 10000);
    // A timeout and a network or HTTP error both give an empty body, so a caller cannot tell them
    // from an empty answer.
    QByteArray body = reply->isFinished() && reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    reply->abort();
    // The reply goes before the local manager that is its parent.
    delete reply;
    return body;
}

QStringList SendFilesIn(const QString& dir)
{
    QStringList out;
    // Sorting by name keeps the order stable between runs.
    for (const QString& name : QDir(dir).entryList(QDir::Files, QDir::Name))
        out << QDir(dir).filePath(name);
    return out;
}

std::string SendDataSetFingerprint(const std::string& path)
{
    DcmFileFormat file;
    // The text names the path, so two different unreadable files do not compare equal.
    if (file.loadFile(path.c_str()).bad())
        return "unreadable: " + path;
    DcmDataset* ds = file.getDataset();
    ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
    std::ostringstream text;
    ds->print(text);
    const Uint8* pixels = nullptr;
    unsigned long count = 0;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (ds->findAndGetUint8Array(DCM_PixelData, pixels, &count).good() && pixels)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(pixels), static_cast<qsizetype>(count)));
    return text.str() + "\npixels " + std::to_string(count) + " " + hash.result().toHex().toStdString();
}

TestImage SendStitchedImage(int rows, int cols, const std::string& instanceUID)
{
    // instanceUID must not be empty and may have at most 62 characters, because the suffixes take
    // two of the 64 a DICOM UID may hold.
    TestImage image;
    image.nRows = rows;
    image.nColumns = cols;
    image.nBitsStored = 16;
    image.strSOPInstanceUID = instanceUID;
    image.strStudyUID = instanceUID + ".1";
    image.strSeriesUID = instanceUID + ".2";
    image.strPatientID = "SPINE01";
    image.strPatientName = "Stitched^Test";
    return image;
}
