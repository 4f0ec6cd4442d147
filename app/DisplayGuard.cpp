#include "DisplayGuard.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quarventa::app {

namespace {

QtMessageHandler g_previous = nullptr;
// The platform plugin's own words for what went wrong, kept for the one line at the end.
std::string g_reason;

void OnPlatformMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const bool fromPlatform =
        context.category != nullptr && std::strncmp(context.category, "qt.qpa.", 7) == 0;
    if (type != QtFatalMsg) {
        if (fromPlatform) {
            if (g_reason.empty()) g_reason = text.toStdString();
            return;  // said once, in our own line, if the start fails
        }
        if (g_previous) g_previous(type, context, text);
        return;
    }
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "quarventa: cannot open the display %s (%s).\n",
                 display && *display ? display : "(none)",
                 g_reason.empty() ? text.toStdString().c_str() : g_reason.c_str());
    std::fflush(stderr);
    std::_Exit(1);  // the toolkit is half built: leave without running its destructors
}

}  // namespace

DisplayGuard::DisplayGuard() {
    g_previous = qInstallMessageHandler(OnPlatformMessage);
}

DisplayGuard::~DisplayGuard() {
    qInstallMessageHandler(g_previous);
    g_reason.clear();
}

}  // namespace quarventa::app
