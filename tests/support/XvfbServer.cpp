#include "XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarventa::testing {

XvfbServer StartXvfb(const std::vector<std::string>& options) {
    int displayPipe[2];
    if (pipe2(displayPipe, O_CLOEXEC) != 0) return {};
    std::vector<std::string> argv = {"Xvfb",      "-displayfd", std::to_string(displayPipe[1]),
                                     "-screen",   "0",          "1280x1024x24",
                                     "-nolisten", "tcp"};
    argv.insert(argv.end(), options.begin(), options.end());
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    XvfbServer server;
    server.pid = fork();
    if (server.pid == 0) {
        fcntl(displayPipe[1], F_SETFD, 0);  // the one descriptor the server keeps
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(displayPipe[1]);
    // The server writes the number and its newline separately, and ends itself if the pipe is
    // closed before the newline is written: read up to the newline.
    std::string number;
    pollfd ready{displayPipe[0], POLLIN, 0};
    char c = 0;
    while (server.pid > 0 && c != '\n' && poll(&ready, 1, 10000) == 1 &&
           read(displayPipe[0], &c, 1) == 1) {
        if (c != '\n') number += c;
    }
    close(displayPipe[0]);
    if (c != '\n' || number.empty()) {
        if (server.pid > 0) {
            kill(server.pid, SIGKILL);
            waitpid(server.pid, nullptr, 0);
        }
        return {};
    }
    server.display = ":" + number;
    return server;
}

}  // namespace quarventa::testing
