#pragma once
// The backup window's dialogs for tests: every call is recorded and
// answered from a script at once; nothing is shown and no program starts.
// A dialog without a scripted answer is cancelled, a question gets Cancel.
// Install with setBackupDialogs(&dialogs) and remove with
// setBackupDialogs(nullptr).

#include <QDialog>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

#include "backup_window/qt_backup_dialogs.h"

class ScriptedBackupDialogs : public BackupDialogs {
public:
    struct Call {
        QString kind;  // openSet, saveSet, folder, file, password, okCancel, yesNoCancel, message, error, modal, start, plan, open
        QString text;  // folder: the title; saveSet: the proposed name; okCancel/message: the text; start: program
        QString extra;  // folder/file: the start folder; okCancel/message: the caption; start, plan: the arguments, "|" between
    };

    QString openSetFile(QWidget*) override
    {
        record("openSet");
        return take(openSet, QString());
    }
    QString saveSetFile(QWidget*, const QString& proposed) override
    {
        record("saveSet", proposed);
        return take(saveSet, QString());
    }
    QString browseForFolder(QWidget*, const QString& title, const QString& start) override
    {
        record("folder", title, start);
        return take(folder, QString());
    }
    QString openFile(QWidget*, const QString& start) override
    {
        record("file", {}, start);
        return take(file, QString());
    }
    std::optional<QString> askPassword(QWidget*) override
    {
        record("password");
        return take(password, std::optional<QString>());
    }
    bool askOkCancel(QWidget*, const QString& text, const QString& caption) override
    {
        record("okCancel", text, caption);
        return take(okCancel, false);
    }
    int askYesNoCancel(QWidget*, const QString& text, const QString& caption) override
    {
        record("yesNoCancel", text, caption);
        return take(yesNoCancel, kCancel);
    }
    void showMessage(QWidget*, const QString& text, const QString& caption) override
    {
        record("message", text, caption);
    }
    void showError(QWidget*, const QString& text) override { record("error", text); }
    void showModal(QDialog& dialog) override { record("modal", dialog.windowTitle()); }
    bool startProgram(const QString& program, const QStringList& arguments) override
    {
        record("start", program, arguments.join('|'));
        return startResult;
    }
    bool openDocument(const QString& path) override
    {
        record("open", path);
        return startResult;
    }
    bool startTaskPlanning(const tessaro::TaskPlanningStart& start) override
    {
        QStringList args;
        for (const std::string& a : start.arguments)
            args << QString::fromStdString(a);
        record("plan", QString::fromStdString(start.program), args.join('|'));
        return startResult;
    }

    QStringList kinds() const
    {
        QStringList out;
        for (const Call& c : calls)
            out << c.kind;
        return out;
    }

    // ---- script ----
    std::deque<QString> openSet, saveSet, folder, file;
    std::deque<std::optional<QString>> password;
    std::deque<bool> okCancel;
    std::deque<int> yesNoCancel;
    bool startResult = true;

    // ---- record ----
    QList<Call> calls;

private:
    void record(const QString& kind, const QString& text = {}, const QString& extra = {})
    {
        calls.append({kind, text, extra});
    }
    template <typename T>
    static T take(std::deque<T>& script, T fallback)
    {
        if (script.empty())
            return fallback;
        T v = script.front();
        script.pop_front();
        return v;
    }
};
