/*
 * Puts a read-only, non-wrapping text box on the restore program's log page and adapts it to
 * tessaro::LogSink through MemoLog, which appends and counts the lines.
 */
#include "restore/log_page.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tessarorest {

LogPage::LogPage(QWidget* parent) : QWidget(parent)
{
    Memo2 = new QPlainTextEdit(this);
    Memo2->setObjectName("Memo2");
    Memo2->setReadOnly(true);
    Memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo2);
}

QStringList LogPage::lines() const
{
    const QString text = Memo2->toPlainText();
    // An empty box gives no lines rather than one empty line.
    return text.isEmpty() ? QStringList() : text.split('\n');
}

void LogPage::MemoLog::append(const std::string& line)
{
    m_page.Memo2->appendPlainText(QString::fromStdString(line));
    ++m_lines;
}

void LogPage::MemoLog::clear()
{
    m_page.Memo2->clear();
    m_lines = 0;
}

}  // namespace tessarorest
