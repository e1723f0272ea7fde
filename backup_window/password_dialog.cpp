/*
 * Builds a fixed-size modal password prompt by hand and returns the entered or the initial text.
 * The label, masked field and two buttons are placed in dialog units derived from the dialog font.
 * Each widget's top is computed from the bottom of the one above, so a longer wrapped prompt
 * pushes the field, the buttons and the dialog height down.
 */
#include "backup_window/password_dialog.h"

#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {

// The dialog-unit scaling of the classic input box: n horizontal units are
// n * average character width / 4, n vertical units n * line height / 8.
struct DialogUnits {
    int avgWidth;
    int lineHeight;
    // Integer division truncates: with avgWidth 7, h(164) is 1148 / 4 = 287 pixels; with
    // lineHeight 16, v(14) is 28.
    int h(int n) const { return n * avgWidth / 4; }
    int v(int n) const { return n * lineHeight / 8; }
};

DialogUnits unitsFor(const QFont& font)
{
    const QFontMetrics fm(font);
    QString letters;
    for (char c = 'A'; c <= 'Z'; ++c)
        letters += QChar(c);
    for (char c = 'a'; c <= 'z'; ++c)
        letters += QChar(c);
    // The average width is the advance of all 52 ASCII letters divided by 52, truncated.
    return {fm.horizontalAdvance(letters) / 52, fm.height()};
}

}  // namespace

QString PasswordInputBox(const QString& caption, const QString& prompt, const QString& initial, QWidget* parent,
                         bool* accepted)
{
    // Cleared first so every return path leaves a defined value.
    if (accepted)
        *accepted = false;
    QDialog form(parent);
    form.setObjectName("PasswordInputBox");
    form.setWindowTitle(caption);
    form.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    const DialogUnits u = unitsFor(form.font());

    auto* label = new QLabel(prompt, &form);
    label->setObjectName("Prompt");
    label->setWordWrap(true);
    // The height comes from heightForWidth at the fixed width, so the wrapped prompt gets as many
    // lines as it needs.
    label->setGeometry(u.h(8), u.v(8), u.h(164), label->heightForWidth(u.h(164)));

    auto* edit = new QLineEdit(&form);
    edit->setObjectName("Edit");
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(255);
    edit->setText(initial);
    edit->selectAll();
    // bottom() is the last pixel row, so +1 is the first row below it, and 5 more pixels leave a
    // gap.
    edit->setGeometry(u.h(8), label->geometry().bottom() + 1 + 5, u.h(164), edit->sizeHint().height());

    const int buttonTop = edit->geometry().bottom() + 1 + 15;
    auto* ok = new QPushButton("OK", &form);
    ok->setObjectName("OK");
    ok->setDefault(true);
    ok->setGeometry(u.h(38), buttonTop, u.h(50), u.v(14));
    auto* cancel = new QPushButton("abbrechen", &form);
    cancel->setObjectName("Cancel");
    cancel->setGeometry(u.h(92), buttonTop, u.h(50), u.v(14));
    QObject::connect(ok, &QPushButton::clicked, &form, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &form, &QDialog::reject);

    // Width is 180 units, which fits the 164-unit field with 8 units on each side; the height ends
    // 13 pixels under the buttons.
    form.setFixedSize(u.h(180), ok->geometry().bottom() + 1 + 13);
    // Without a primary screen the dialog keeps Qt's default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        form.move(screen->availableGeometry().center() - form.rect().center());
    edit->setFocus();

    if (form.exec() == QDialog::Accepted) {
        if (accepted)
            *accepted = true;
        return edit->text();
    }
    return initial;
}
