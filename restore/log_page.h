#pragma once
// The page "Log" of the restore program: the log Memo2, which every restore
// writes to through MemoLog.

#include <QWidget>

#include "system/run_context.h"

class QPlainTextEdit;

namespace tessarorest {

class LogPage : public QWidget {
    Q_OBJECT

public:
    explicit LogPage(QWidget* parent = nullptr);

    // The log as the restore engine writes it (one line per append).
    tessaro::LogSink& log() { return m_log; }
    // The lines of Memo2.
    QStringList lines() const;

    QPlainTextEdit* Memo2 = nullptr;

private:
    class MemoLog : public tessaro::LogSink {
    public:
        explicit MemoLog(LogPage& page) : m_page(page) {}
        void append(const std::string& line) override;
        std::size_t lineCount() const override { return m_lines; }
        void clear() override;

    private:
        LogPage& m_page;
        std::size_t m_lines = 0;
    };

    MemoLog m_log{*this};
};

}  // namespace tessarorest
