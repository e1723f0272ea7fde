#pragma once
// PasswordInputBox: a small modal entry whose field masks what is typed.

#include <QString>

class QWidget;

// Shows the dialog with `caption`, the `prompt` above the field and
// `initial` in it (all selected). Returns the entered text when the user
// confirms with "OK", otherwise (button "abbrechen", Escape, close box)
// the initial text. `accepted`, when given, tells whether it was "OK":
// the initial text may be a password too.
QString PasswordInputBox(const QString& caption, const QString& prompt, const QString& initial,
                         QWidget* parent = nullptr, bool* accepted = nullptr);
