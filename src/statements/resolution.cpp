#include "statements/resolution.h"

#include "statements/error_info.h"

namespace errors {

QString vetMemberResolution(const QVariant& resolution) {
    static const QString kWords = ccMSG_CONTINUE + ccMSG_RETRY + ccMSG_CANCEL + ccMSG_DEBUG;
    if (!isText(resolution)) return ccMSG_CONTINUE;
    const QString word = resolution.toString();
    if (word.isEmpty() || !kWords.contains(word, Qt::CaseSensitive)) return ccMSG_CONTINUE;
    return word;
}

QString vetWindowResolution(const QVariant& resolution) {
    static const QString kWords =
        (ccMSG_CONTINUE + ccMSG_RETRY + ccMSG_CANCEL + ccMSG_CLOSEFORM + ccMSG_DEBUG).toUpper();
    if (!isText(resolution)) return ccMSG_CONTINUE;
    const QString word = resolution.toString();
    if (word.isEmpty() || !kWords.contains(word.toUpper(), Qt::CaseSensitive)) {
        return ccMSG_CONTINUE;
    }
    return word;
}

}  // namespace errors
