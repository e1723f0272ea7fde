#include "backup_window/log_page.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

LogPage::LogPage(QWidget* parent) : QWidget(parent)
{
    setObjectName("TabSheet4");
    Memo2 = new QPlainTextEdit(this);
    Memo2->setObjectName("Memo2");
    Memo2->setReadOnly(true);
    Memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The banners and time stamps line up in a fixed-width font.
    Memo2->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo2);
}
