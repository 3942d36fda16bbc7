#include "app/stopsignals.h"

#ifndef _WIN32
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int s_fds[2] = {-1, -1};
volatile std::sig_atomic_t s_nSignals = 0;

// Only async-signal-safe work here: one byte into the pipe; the loop does the rest. A second
// signal ends the process at once, should the first not have been able to.
void OnSignal(int sig)
{
    if (s_nSignals++ > 0) {
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(s_fds[0], &byte, 1);
}

} // namespace

void StopOnTerminationSignals()
{
    if (s_fds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_fds) != 0)
        return;
    auto* notifier = new QSocketNotifier(s_fds[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(s_fds[1], &byte, 1);
        notifier->setEnabled(false);
        // Every event loop of the GUI thread returns, the modal dialog's included.
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}
#else
void StopOnTerminationSignals() {}
#endif
