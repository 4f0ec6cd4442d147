#include "cli/Interruption.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>

namespace quarventa::cli {

namespace {

volatile std::sig_atomic_t g_requested = 0;
int g_fd = -1;

void OnSignal(int) {
    g_requested = 1;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(g_fd, &one, sizeof one);
}

void SetAction(int signal, void (*handler)(int), unsigned flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = static_cast<int>(flags);
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

}  // namespace

Interruption::Interruption() : m_handle(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    g_fd = static_cast<int>(m_handle);
}

Interruption::~Interruption() {
    if (m_armed) {
        SetAction(SIGINT, SIG_DFL, 0U);
        SetAction(SIGTERM, SIG_DFL, 0U);
    }
    g_fd = -1;
    if (m_handle >= 0) {
        close(static_cast<int>(m_handle));
    }
}

void Interruption::Arm() {
    // SA_RESETHAND: the second signal finds the default action again.
    SetAction(SIGINT, OnSignal, SA_RESETHAND);
    SetAction(SIGTERM, OnSignal, SA_RESETHAND);
    m_armed = true;
}

bool Interruption::Requested() const {
    return g_requested != 0;
}

}  // namespace quarventa::cli
