#include "framework/table_text.h"

namespace framework {

QString fromTableText(std::string_view bytes, int codepage) {
    const std::string utf8 = engine::text::toUtf8(bytes, codepage);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

engine::Result<std::string> toTableText(const QString& text, int codepage, std::string_view what) {
    const QByteArray utf8 = text.toUtf8();
    return engine::text::fromUtf8(
        std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), codepage, what);
}

}  // namespace framework
