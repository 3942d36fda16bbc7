#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/sendreport.h"
#include "tests/support/netport.h"
#include "tests/support/sendpeers.h"
#include "tests/support/stationeventsrecorder.h"
#include "tests/support/stationfolder.h"

class CDSendThread;

// The station's sending side as it runs in the program: the send thread with its storage logic
// and window, a recorder for what it tells the station, settings and send log in a station folder.
class SendStation {
public:
    // In a fresh station folder, or in folder (the files a station before it left), which
    // outlives it.
    explicit SendStation(StationFolder* folder = nullptr);
    ~SendStation();

    // Writes the settings ([DSEND] with the dsend lines, then the archives) and starts the
    // thread; returns once the start-up verification has been made.
    void Start(const std::string& archives, const std::string& dsend = "");
    // A storescp (AE "STORESCP", files into the folder "scp") as the only archive, then Start.
    std::unique_ptr<ProcessRunner> StartWithStorescp(const QStringList& extra = {});
    void Send(const std::string& path);
    // Ends the send thread as closing the station does; the files stay.
    void Stop();
    template <class Pred> bool WaitFor(Pred pred, int msec = 20000) { return NetWaitUntil(pred, msec); }

    int Count(int status) const;
    std::vector<int> Statuses() const;
    // Top-level entries of the event tree, and the children of the first entry with that text.
    std::vector<std::string> Tree() const;
    std::vector<std::string> TreeChildren(const std::string& entry) const;
    int TreeCount(const std::string& prefix) const;
    std::string Status() const;
    std::string Log() const;
    std::string Path(const std::string& name) const;
    const std::vector<SendReport>& Reports() const { return m_events.m_arrReports; }
    StationFolder& Folder() { return m_folder; }
    StationSettings& Settings() { return m_folder.settings; }

    QString m_strScpDir;

private:
    std::unique_ptr<StationFolder> m_pOwnFolder;
    StationFolder& m_folder;
    StationEventsRecorder m_events;
    CDSendThread* m_pThread = nullptr;
};

