#pragma once

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>

// Readable failure messages for the Qt values the tests compare.
inline void PrintTo(const QColor& color, std::ostream* out) {
    *out << "RGB(" << color.red() << ", " << color.green() << ", " << color.blue() << ")";
}
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quarventa::testing {

// One application object for the whole test program, made before the first widget.
inline QApplication& GuiApp() {
    static int argc = 1;
    static char name[] = "quarventa-gui-tests";
    static char* argv[] = {name, nullptr};
    // Tests never need a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Never destroyed: Qt's own statics may be gone by the time function statics are.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class GuiTest : public ::testing::Test {
  public:
    static void SetUpTestSuite() { GuiApp(); }
};

inline QImage Grab(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QColor PixelAt(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

// Saved into the build tree so a person can look at what the tests saw.
inline void SaveScreenshot(const QImage& image, const QString& name, int zoom = 1) {
    QDir dir(QStringLiteral(QUARVENTA_SCREENSHOT_DIR));
    dir.mkpath(QStringLiteral("."));
    const QImage shown = zoom == 1 ? image
                                   : image.scaled(image.size() * zoom, Qt::IgnoreAspectRatio,
                                                  Qt::FastTransformation);
    shown.save(dir.filePath(name + QStringLiteral(".png")));
}

// Types into whichever widget has the focus at each key, as a keyboard would.
inline void TypeIntoFocus(const char* keys) {
    for (const char* key = keys; *key != '\0'; ++key) {
        QTest::keyClick(QApplication::focusWidget(), *key);
    }
}

// Counts paint events reaching a widget.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
        }
        return false;
    }
};

}  // namespace quarventa::testing
