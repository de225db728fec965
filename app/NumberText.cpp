/*
 * Reads numbers in the user's locale with group separators off, falling back to C notation, and
 * rejects infinite or NaN results.
 */
#include "NumberText.h"

#include <cmath>

namespace vantorel {

QLocale NumberLocale() {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

bool ReadNumber(const QString& text, double& value) {
    const QString trimmed = text.trimmed();
    bool ok = false;
    value = NumberLocale().toDouble(trimmed, &ok);
    // Text the locale rejects, such as "12.5" where the comma is the separator, is tried again in
    // C notation.
    if (!ok)
        value = trimmed.toDouble(&ok);
    return ok && std::isfinite(value);
}

} // namespace vantorel
