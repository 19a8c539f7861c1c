#pragma once
// Captions with a mnemonic: "&Next >" shows "Next >" with N underlined and
// Alt+N presses the control. "&&" stands for one "&".

#include <QChar>
#include <QString>

namespace ui {

// The caption as it reads, for an accessible name: "&Next >" -> "Next >".
QString WithoutMnemonic(const QString& caption);
// The mnemonic's letter in lower case, a null QChar when there is none.
QChar MnemonicOf(const QString& caption);

} // namespace ui
