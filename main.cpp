#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/cplavexapp.h"
#include "app/homefolder.h"
#include "app/settings.h"
#include "app/stopsignals.h"
#include "send/queuecommand.h"
#include "workstation/cplavexdlg.h"
#include "exam/stitchcommand.h"
#include "workstation/stationstart.h"

namespace {

// One command of the program. The table below is the one place that lists them: --help prints
// it, and the manual page is generated from that output.
struct Command {
    const char* name;       // the word after the program; "" for the station itself
    const char* arguments;  // as the usage shows them
    bool inHome;            // works on the station's files, so --home applies
    const char* help;       // a sentence or two for --help and the manual
    // argv[0] is the program, then the words after the command's name.
    int (*run)(int argc, char** argv);
};

int RunStation(int argc, char** argv);
int PrintHelp(int argc, char** argv);
int PrintVersion(int argc, char** argv);
int RunStitch(int argc, char** argv) { return RunStitchCommand({argv + 1, argv + argc}); }

const Command kCommands[] = {
    {"", "", true,
     "Start the station: it receives images by DICOM C-STORE, shows each examination for "
     "alignment, stitches, saves and sends the result to the archives.",
     RunStation},
    {"--post", "2036|2038|2040|2041", false,
     "Send a window message to this user's running station: 2036 shows or hides the send "
     "window, 2038 asks the sender to send, 2040 stops the sender, 2041 saves the examination "
     "shown (as the Save button does). Exit status 0 when the "
     "station took it, 1 when no station runs or it refused, 2 for another number.",
     RunPostCommand},
    {"stitch", "[--no-align] [--json] -o OUT.dcm IN1.dcm IN2.dcm [IN3.dcm]", false,
     "Stitch 2 or 3 partial images of one examination into one derived image, headless: aligned "
     "automatically (--no-align: one under the other, in Instance Number order). Prints the order, the "
     "offsets and the confidence (one JSON object with --json). Exit status 0 when written, 1 when no "
     "confident alignment was found (nothing written), 2 on bad input.",
     RunStitch},
    {"--queue", "", true,
     "Print the images still to be sent (per archive, with their state, attempts and last answer) "
     "and the last 50 outcomes of the send queue. Safe while the station runs; exit status 0.",
     RunQueueCommand},
    {"--help", "", false, "Print this help and exit.", PrintHelp},
    {"--version", "", false, "Print the version and the build's commit and exit.", PrintVersion},
};

constexpr const char* kHomeOption = "--home";
constexpr const char* kHomeHelp =
    "Before anything else, make $XDG_DATA_HOME/plavex (by default ~/.local/share/plavex) the "
    "working directory, creating it with mode 0700 when missing. The menu and autostart entries "
    "start the station this way.";
constexpr const char* kSummary =
    "A full-spine / full-body stitching station for computed radiography. The working directory "
    "holds the settings file (ZuderazOzariru.ini) and every file the station writes: the receive "
    "folder, the send queue, the program log and the send logs.";

std::string Synopsis(const Command& command)
{
    std::string line = "plavex";
    if (command.inHome) line += " [--home]";
    for (const char* part : {command.name, command.arguments})
        if (*part) line += std::string(" ") + part;
    return line;
}

void PrintUsage(FILE* to)
{
    const char* lead = "Usage: ";
    for (const Command& command : kCommands) {
        std::fprintf(to, "%s%s\n", lead, Synopsis(command).c_str());
        lead = "       ";
    }
}

// Words filled into lines of at most 78 columns, each indented by `indent` spaces.
void PrintFilled(const char* text, int indent = 6)
{
    std::string line;
    const auto flush = [&] {
        if (!line.empty()) std::printf("%*s%s\n", indent, "", line.c_str());
        line.clear();
    };
    for (const char* at = text; *at;) {
        while (*at == ' ') ++at;
        const char* end = std::strchr(at, ' ');
        const std::string word(at, end ? end - at : std::strlen(at));
        if (word.empty()) break;
        if (!line.empty() && indent + line.size() + 1 + word.size() > 78) flush();
        line += (line.empty() ? "" : " ") + word;
        at += word.size();
    }
    flush();
}

int PrintHelp(int, char**)
{
    PrintUsage(stdout);
    std::printf("\n");
    PrintFilled(kSummary, 0);
    std::printf("\nCommands:\n");
    for (const Command& command : kCommands) {
        const std::string name = std::string(*command.name ? command.name : "(none)") +
                                 (*command.arguments ? std::string(" ") + command.arguments : "");
        std::printf("  %s\n", name.c_str());
        PrintFilled(command.help);
    }
    std::printf("\nOptions:\n  %s\n", kHomeOption);
    PrintFilled(kHomeHelp);
    return 0;
}

int PrintVersion(int, char**)
{
    std::printf("Plavex %s (commit %s)\n", PLAVEX_VERSION, PLAVEX_COMMIT);
    return 0;
}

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

int RunStation(int argc, char** argv)
{
    ChoosePlatform();
    QApplication qapp(argc, argv);
    StopOnTerminationSignals();
    CPlavexApp& app = theApp();
    app.InitInstance([](const StationSettings& settings) {
        std::fprintf(stderr, "plavex: settings %s, receive folder %s, log %s\n", settings.strIniPath.c_str(),
                     settings.strReceiveDir.c_str(), settings.strLogPath.c_str());
        CPlavexDlg dlg(settings);
        dlg.exec();
    });
    return app.ExitInstance();
}

const Command* FindCommand(const char* word)
{
    for (const Command& command : kCommands)
        if (std::strcmp(command.name, word) == 0) return &command;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    int next = 1;
    if (next < argc && std::strcmp(argv[next], kHomeOption) == 0) {
        ++next;
        std::string error;
        if (!EnterHomeFolder(&error)) {
            std::fprintf(stderr, "plavex: cannot use the home folder: %s\n", error.c_str());
            return 1;
        }
    }
    const char* word = next < argc ? argv[next] : "";
    const Command* command = FindCommand(word);
    if (!command) {
        std::fprintf(stderr, "plavex: unknown %s \"%s\"\n", *word == '-' ? "option" : "command", word);
        PrintUsage(stderr);
        return 2;
    }
    if (*command->name) ++next;

    std::vector<char*> rest{argv[0]};
    rest.insert(rest.end(), argv + next, argv + argc);
    const int restCount = static_cast<int>(rest.size());
    rest.push_back(nullptr);
    if (!*command->name && restCount > 1) {
        // The station itself takes no further words.
        std::fprintf(stderr, "plavex: unknown option \"%s\"\n", rest[1]);
        PrintUsage(stderr);
        return 2;
    }
    return command->run(restCount, rest.data());
}
