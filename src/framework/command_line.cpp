#include "framework/command_line.h"

#include <QQueue>
#include <cmath>

#include "statements/variant_kinds.h"

namespace framework {

using errors::isNumber;
using errors::isText;

int CommandLine::parse(const QVariantList& words, const QString& flagsWithParameters) {
    m_flags.clear();
    m_positional.clear();
    QQueue<qsizetype> waiting;  // flag rows that wait for a positional word

    const qsizetype count = std::min<qsizetype>(words.size(), kMaxCommandWords);
    for (qsizetype i = 0; i < count; ++i) {
        if (!isText(words[i])) break;
        const QString word = words[i].toString();
        if (word.startsWith(u'-') && !word.startsWith(QStringLiteral("--"))) {
            for (qsizetype c = 1; c < word.size(); ++c) {
                m_flags.append(FlagRow{word[c], QVariant()});
                if (flagsWithParameters.contains(word[c])) waiting.enqueue(m_flags.size() - 1);
            }
            continue;
        }
        const QString text = word.startsWith(QStringLiteral("--")) ? word.mid(1) : word;
        if (!waiting.isEmpty()) {
            m_flags[waiting.dequeue()].word = text;
        } else {
            m_positional.append(text);
        }
    }
    return static_cast<int>(m_flags.size() + m_positional.size());
}

QVariant CommandLine::get(const QVariant& id, QVariantList* returnArray,
                          const QString& flagsWithParameters) const {
    if (isText(id)) {
        const QString letter = id.toString();
        const bool takesWord = !letter.isEmpty() && flagsWithParameters.contains(letter);
        if (takesWord) {
            if (!returnArray) return {};
            QVariantList matched;
            for (const FlagRow& row : m_flags) {
                if (letter.size() == 1 && row.letter == letter[0]) matched.append(row.word);
            }
            if (!matched.isEmpty()) *returnArray = matched;
            return static_cast<int>(matched.size());
        }
        for (const FlagRow& row : m_flags) {
            if (letter.size() == 1 && row.letter == letter[0]) return 1;
        }
        return 0;
    }
    if (isNumber(id)) {
        if (!returnArray) return {};
        const double n = id.toDouble();
        const bool inRange = n >= 1 && n <= static_cast<double>(m_positional.size());
        *returnArray =
            QVariantList{inRange ? QVariant(m_positional[static_cast<qsizetype>(std::floor(n)) - 1])
                                 : QVariant()};
        return inRange ? 1 : 0;
    }
    return {};
}

}  // namespace framework
