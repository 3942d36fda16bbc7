#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

// Helpers of the receiving side's tests: real DCMTK peers, small CR fixtures.

// A DCMTK command-line tool running beside the test's event loop, so the station in the same
// process keeps answering while the tool talks to it. Always stopped by the destructor.
class RcvTool {
public:
    RcvTool(const QString& program, const QStringList& arguments);
    ~RcvTool();
    // Runs the event loop until the tool ends or nTimeoutMs passes; the exit code, or -1 on time-out
    // or when it did not start.
    int Wait(int nTimeoutMs = 30000);
    QString Output() const; // standard output and error together

private:
    struct Impl;
    Impl* m_pImpl;
};

// Starts the tool and waits for it (see RcvTool::Wait).
int RcvRun(const QString& program, const QStringList& arguments, QString* pOutput = nullptr,
           int nTimeoutMs = 30000);

// Writes a MONOCHROME2 CR image of nRows x nColumns (nBits 16 or 8) with a pixel pattern that
// depends on nSeed, in explicit VR little endian. Returns the SOP instance UID it gave the image.
std::string RcvWriteCrImage(const std::string& strPath, int nRows, int nColumns, int nSeed,
                            const std::string& strPatientID = "AB123", int nBits = 16);

// The data set of a DICOM file as dcmdump prints it, without the meta header and without the
// transfer syntax line, so files that differ only in their encoding compare equal.
QString RcvDumpDataSet(const QString& strPath);
