/*
 * Both functions scan left to right and take "&" together with the character after it, so "A &&
 * &B" reads "A & B" and has the mnemonic "b".
 */
#include "ui/Mnemonics.h"

namespace ui {

QString WithoutMnemonic(const QString& caption) {
    QString text;
    text.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // A lone "&" at the end has no partner and is kept as text.
        if (caption.at(i) == QLatin1Char('&') && i + 1 < caption.size())
            ++i;
        text += caption.at(i);
    }
    return text;
}

QChar MnemonicOf(const QString& caption) {
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption.at(i) != QLatin1Char('&'))
            continue;
        if (caption.at(i + 1) != QLatin1Char('&'))
            return caption.at(i + 1).toLower();
        // Skips the pair's second "&", which would otherwise seem to start a mnemonic.
        ++i;
    }
    return {};
}

} // namespace ui
