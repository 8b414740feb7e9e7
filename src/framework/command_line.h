// The command-line grammar of the application object: one-letter flags after a hyphen,
// positional words, "--" escaping a word that starts with a hyphen, and flags that take the next
// positional word.
//
//   word        := "--" rest      positional word "-" + rest ("--" alone gives "-")
//                | "-" letters    one flag row per letter ("-" alone gives none)
//                | other          positional word, unchanged
//
// Flags listed in the parameter letters queue for the following positional words, first come
// first served; unmatched positional words are kept in order.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace framework {

inline constexpr int kMaxCommandWords = 26;

struct FlagRow {
    QChar letter;
    QVariant word;  // the matched positional word, or null
};

class CommandLine {
public:
    // Parses WORDS (at most kMaxCommandWords are looked at) up to the first one that is not text.
    // Answers the number of flag rows plus unmatched positional words.
    int parse(const QVariantList& words, const QString& flagsWithParameters);

    // The question of GetParameter: ID a one-letter text or a number; RETURNARRAY may be null.
    QVariant get(const QVariant& id, QVariantList* returnArray,
                 const QString& flagsWithParameters) const;

    const QList<FlagRow>& flags() const { return m_flags; }
    const QStringList& positional() const { return m_positional; }

private:
    QList<FlagRow> m_flags;
    QStringList m_positional;
};

}  // namespace framework
