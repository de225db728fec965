// Numbers typed into and shown in edits, in the user's notation.
#pragma once

#include <QLocale>
#include <QString>

namespace vantorel {

// The user's decimal separator without group separators: "2170" must not become "2,170" in an edit
// of at most four characters, and "2,170" typed is not read as 2170.
QLocale NumberLocale();
// A typed number in the user's notation ("12,5" where the comma is the separator) or in C's;
// false when the text is none (or not finite).
bool ReadNumber(const QString& text, double& value);

} // namespace vantorel
