#include "platform/Text.h"

namespace host {

QString LowerCase(const QString& s) {
    return s.toLower();
}

bool SameText(const QString& a, const QString& b) {
    return LowerCase(a) == LowerCase(b);
}

int CompareText(const QString& a, const QString& b) {
    const int c = LowerCase(a).compare(LowerCase(b));
    return c != 0 ? c : a.compare(b);
}

} // namespace host
