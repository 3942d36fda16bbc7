#pragma once

#include <functional>
#include <string>

#include "app/stationsettings.h"

// The program's entry object. main() makes the one instance through theApp(): constructing it
// starts the toolkit, InitInstance derives the paths, reads the station's settings and runs the
// main dialog with them, ExitInstance stops the toolkit.
class CPlavexApp {
public:
    static constexpr const char* kIniName = "ZuderazOzariru.ini";
    static constexpr const char* kLogName = "ZuderazOzariruLog.txt";
    // What the operator is told when the computer has no address a device could reach.
    static constexpr const char* kNoLocalAddress =
        "The station found no network address of this computer, so devices cannot reach it.\n"
        "Check the network connection, or set [RECEIVER] LocalIP, then start the station again.";

    CPlavexApp();
    virtual ~CPlavexApp() = default;

    // Runs the main dialog through runMainDialog, which the executable supplies so that this
    // library does not depend on the workstation above it. Returns false in every case, as the
    // program ends when the dialog closes.
    bool InitInstance(const std::function<void(const StationSettings&)>& runMainDialog);
    int ExitInstance();

    // The work directory, the settings path and the log path from the current directory; a
    // root folder gives "/ZuderazOzariru.ini".
    static StationSettings DerivePaths(const std::string& currentDir);
    static StationSettings DerivePathsHere();  // from the process's current directory
    // False when the settings leave nothing sensible to run (no valid port); every problem is
    // reported on standard error (and in a box on a desktop) with what was used instead.
    bool ReadSettings(StationSettings& settings);
    // The same, with the host's address (when LocalIP is not set) from firstLocalAddress.
    static bool ReadSettings(StationSettings& settings, const std::function<std::string()>& firstLocalAddress);
    // Only the receive folder's part of the settings (LocalPort, SavePath, Modality), also for
    // the commands that look at the station's files without running it. False without a valid port.
    static bool ReadReceivePaths(StationSettings& settings);
    // The first IPv4 address of the host's own name, empty when the name does not resolve.
    virtual std::string GetFirstLocalAddress();

    void StartToolkit();
    // 1 after a start refused for its settings, else 0.
    int m_nExitCode = 0;
    void StopToolkit();

    // [SYSTEM] values kept as read; nothing uses them.
    int m_nSkinColorType = 0;
    std::string m_strMaskType[4];
};

// The process's application object, made on first use (in main, after the QApplication).
CPlavexApp& theApp();
