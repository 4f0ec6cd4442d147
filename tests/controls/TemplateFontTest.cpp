#include "controls/DialogUnits.h"

#include "GuiTestSupport.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

namespace quarventa::controls {
namespace {

using testing::GuiTest;

// The template face's Latin glyphs are cut from WenQuanYi Micro Hei at build time. What the
// window draws with it must be what the whole face drew: the same pixels for every text, plain
// and bold, the Chinese message and a unit's name in another script included (those come from
// the whole face as the fallback).
class TemplateFontTest : public GuiTest {};

QImage Drawn(const QFont& font, const QString& text) {
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 8, metrics.height() + 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(4, 2 + metrics.ascent()), text);
    return image;
}

QString Range(char16_t first, char16_t last) {
    QString text;
    for (char16_t c = first; c <= last; ++c) text += QChar(c);
    return text;
}

TEST_F(TemplateFontTest, DrawsEveryTextAsTheWholeFaceDid) {
    QFont whole(QStringLiteral("WenQuanYi Micro Hei"));
    whole.setPixelSize(12);
    ASSERT_TRUE(QFontInfo(whole).exactMatch()) << "the whole face is installed";
    const QFont cut = TemplateFont();
    ASSERT_EQ(QFontInfo(cut).family(), QStringLiteral("QUARVENTA Template"))
        << "the window draws from the cut face";

    const QString texts[] = {
        Range(0x20, 0x7E),
        Range(0xA0, 0xFF),
        QStringLiteral("CONNECT  Device IP  192.168.001.100  Delay(s)  Channel 8"),
        QStringLiteral("Param submit succeed!  Warring"),
        QString::fromUtf8("参数超过范围,最大5分钟!"),
        QString::fromUtf8("Rack 3 — Bühne 北 Сцена"),  // a name beyond Latin-1
    };
    for (const bool bold : {false, true}) {
        QFont a = whole;
        QFont b = cut;
        a.setBold(bold);
        b.setBold(bold);
        const QFontMetrics ma(a), mb(b);
        EXPECT_EQ(ma.ascent(), mb.ascent());
        EXPECT_EQ(ma.descent(), mb.descent());
        EXPECT_EQ(ma.height(), mb.height());
        EXPECT_EQ(ma.leading(), mb.leading());
        EXPECT_EQ(ma.averageCharWidth(), mb.averageCharWidth());
        for (const QString& text : texts) {
            SCOPED_TRACE(text.toStdString() + (bold ? " (bold)" : ""));
            EXPECT_EQ(ma.horizontalAdvance(text), mb.horizontalAdvance(text));
            EXPECT_TRUE(Drawn(a, text) == Drawn(b, text)) << "the pixels differ";
        }
    }
}

}  // namespace
}  // namespace quarventa::controls
