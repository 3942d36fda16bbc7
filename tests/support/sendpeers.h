#pragma once

#include "tests/support/processrunner.h"
#include "tests/support/testimage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

// Real archives for the sending side's tests: DCMTK storescp and a private Orthanc, each on a
// free port of 127.0.0.1 and stopped by its destructor.

// storescp on port, storing into outDir; extra arguments before the port. IsReady once it listens.
std::unique_ptr<ProcessRunner> StartStorescp(int port, const QString& outDir, const QStringList& extra = {});

// A private Orthanc: storage in dir, DICOM on dicomPort (AE "ORTHANC"), REST on httpPort, no remote
// access, stores accepted only from the station's AE on 127.0.0.1. extraConfig: further lines of
// its configuration, each ending in a comma. stationPort: where the station listens, for Orthanc's
// commitment reports. IsReady once both ports answer; killed when stopped.
std::unique_ptr<ProcessRunner> StartOrthanc(const QString& dir, int dicomPort, int httpPort,
                                         const QString& stationAE = "ZUDERAZOZARIRU",
                                         const QString& extraConfig = QString(), int stationPort = 104);

// GET of a REST path of the Orthanc on httpPort (127.0.0.1), body or empty on failure.
QByteArray OrthancGet(int httpPort, const QString& path);

// Files directly in a folder.
QStringList SendFilesIn(const QString& dir);

// The data set of a DICOM file as text (meta information left out) followed by a digest of the
// pixel data bytes, so two files that hold the same image compare equal whatever their encoding.
std::string SendDataSetFingerprint(const std::string& path);

// A 16-bit MONOCHROME2 CR image as the station saves a stitched one, its study and series UIDs
// made from the instance UID.
TestImage SendStitchedImage(int rows, int cols, const std::string& instanceUID);
