#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>

#include "app/TerminationSignals.h"

namespace quarventa::app {

namespace {

// A signal handler may do next to nothing safely, so it only writes a byte into a pipe; the UI
// thread watches the other end.
constexpr std::array kSignals = {SIGTERM, SIGINT, SIGHUP};

int g_readFd = -1;
int g_writeFd = -1;

void OnSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    // Non-blocking: with the pipe full, one pending byte is as good as many.
    [[maybe_unused]] const ssize_t written = write(g_writeFd, &byte, 1);
    errno = savedErrno;
}

// Empties the pipe; true when a signal had arrived.
bool TakePending() {
    bool any = false;
    char bytes[64];
    ssize_t n;
    while ((n = read(g_readFd, bytes, sizeof bytes)) > 0 || (n < 0 && errno == EINTR)) {
        any = any || n > 0;
    }
    return any;
}

}  // namespace

bool TerminationSignals::Install() {
    if (g_writeFd >= 0) {
        return true;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    g_readFd = fds[0];
    g_writeFd = fds[1];
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals) {
        sigaction(signal, &action, nullptr);
    }
    return true;
}

std::unique_ptr<QObject> TerminationSignals::Watch(std::function<void()> end) {
    auto notifier = std::make_unique<QSocketNotifier>(g_readFd, QSocketNotifier::Read);
    notifier->setEnabled(g_readFd >= 0);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                     [end = std::move(end)] {
                         if (TakePending()) end();
                     });
    return notifier;
}

}  // namespace quarventa::app
