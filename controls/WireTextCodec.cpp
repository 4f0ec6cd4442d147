/*
 * Decodes names from bytes to shown text and back, keeping the bytes of an unedited name.
 */
#include "WireTextCodec.h"

#include <QByteArrayView>
#include <QStringDecoder>

namespace quarventa::controls {

QString DecodeWireText(std::string_view bytes) {
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Stateless makes a sequence cut short at the end an error too, so such bytes fall to Latin-1.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(view);
    if (!utf8.hasError()) {
        return text;
    }
    return QString::fromLatin1(view);
}

std::string EncodeWireText(const QString& shown, std::string_view original) {
    // A lone byte E9 shows as é; encoding that afresh would store C3 A9.
    if (shown == DecodeWireText(original)) {
        return std::string(original);
    }
    const QByteArray utf8 = shown.toUtf8();
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

}  // namespace quarventa::controls
