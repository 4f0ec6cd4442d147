// Ends a program's session as Windows does at a logoff, at its strictest: every top-level window
// of the program is asked (WM_QUERYENDSESSION) and told (WM_ENDSESSION), and the process is
// ended the moment the last answer is in. What it leaves out of the real thing: the other
// programs of the session, the time Windows grants before ending a program, the shutdown screen.
// Wine's own wineboot --end-session lets a program run on after its answer, so a program that
// saves too late passes under it; under this it does not.
//   end-session.exe "WINDOW TITLE"
#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

struct Windows {
    DWORD process = 0;
    std::vector<HWND> found;
};

BOOL CALLBACK Collect(HWND window, LPARAM context) {
    auto* windows = reinterpret_cast<Windows*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == windows->process) windows->found.push_back(window);
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: end-session \"WINDOW TITLE\"\n");
        return 2;
    }
    const HWND main = FindWindowW(nullptr, argv[1]);
    if (!main) {
        std::fprintf(stderr, "end-session: no window of that title\n");
        return 1;
    }
    Windows windows;
    GetWindowThreadProcessId(main, &windows.process);
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, windows.process);
    if (!process) {
        std::fprintf(stderr, "end-session: cannot open the process\n");
        return 1;
    }
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&windows));
    DWORD_PTR answer = 0;
    for (const HWND window : windows.found) {
        if (SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                10000, &answer) &&
            answer == FALSE) {
            std::fprintf(stderr, "end-session: the program refused the session's end\n");
            return 1;
        }
    }
    for (const HWND window : windows.found) {
        SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000,
                            &answer);
    }
    TerminateProcess(process, 0);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
    std::printf("ended after %zu window(s) answered\n", windows.found.size());
    return 0;
}
