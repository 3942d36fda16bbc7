#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

#include "app/cplavexapp.h"
#include "app/settings.h"
#include "workstation/cplavexdlg.h"
#include "workstation/stationstart.h"

namespace {

// Started from a terminal without a display, the station still runs: it receives, stitches and
// sends headless.
void ChoosePlatform()
{
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    if (set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY")) return;
#ifndef _WIN32
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::fprintf(stderr, "plavex: no display found, running headless (Qt platform \"offscreen\")\n");
#endif
}

struct Options {
    bool ok = true;
};

// The station itself takes no options; "--post N" was handled before (HandlePostCommand).
Options ParseOptions(const QStringList& arguments)
{
    Options options;
    for (int i = 1; i < arguments.size(); ++i) {
        std::fprintf(stderr, "plavex: unknown option \"%s\"\n", arguments[i].toLocal8Bit().constData());
        options.ok = false;
    }
    if (!options.ok) std::fprintf(stderr, "usage: plavex [--post 2036|2038|2040]\n");
    return options;
}

}  // namespace

int main(int argc, char** argv)
{
    if (const int rc = HandlePostCommand(argc, argv); rc >= 0) return rc;
    ChoosePlatform();
    QApplication qapp(argc, argv);
    const Options options = ParseOptions(QCoreApplication::arguments());
    if (!options.ok) return 2;

    CPlavexApp& app = theApp();
    app.InitInstance([] {
        std::fprintf(stderr, "plavex: settings %s, receive folder %s, log %s\n", g_strIniPath.c_str(),
                     g_strReceiveDir.c_str(), g_strLogPath.c_str());
        CPlavexDlg dlg;
        dlg.exec();
    });
    return app.ExitInstance();
}
