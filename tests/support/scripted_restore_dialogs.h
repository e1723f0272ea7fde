#pragma once
// The restore windows' boxes and dialogs for tests: every call is recorded
// and answered from a script at once, nothing is shown, nothing is opened.
// A question without a scripted answer gets the careful one (Cancel / No /
// cancelled dialog). Install with ScopedRestoreDialogs.

#include <QList>
#include <QString>
#include <QStringList>
#include <deque>

#include "restore/qt_restore_dialogs.h"

class ScriptedRestoreDialogs : public tessarorest::RestoreDialogs {
public:
    struct Call {
        QString kind;  // "message", "error", "okCancel", "okNo", "openSet", "save", "folder"
        QString text;
        QString title;  // for "save": the preset folder; for "folder": the start
        QString extra;  // for "save": the preset name
    };

    void showMessage(QWidget*, const QString& text) override { record("message", text); }
    void showError(QWidget*, const QString& text) override { record("error", text); }
    bool askOkCancel(QWidget*, const QString& text, const QString& title) override
    {
        record("okCancel", text, title);
        return take(okCancel, false);
    }
    bool confirmOkNo(QWidget*, const QString& text) override
    {
        record("okNo", text);
        return take(okNo, false);
    }
    QString openSetFile(QWidget*) override
    {
        record("openSet", {});
        return take(openSet, QString());
    }
    QString saveFileAs(QWidget*, const QString& folder, const QString& name) override
    {
        record("save", {}, folder, name);
        return take(save, QString());
    }
    QString chooseFolder(QWidget*, const QString& title, const QString& start) override
    {
        record("folder", title, start);
        return take(folder, QString());
    }
    bool openDocument(const QString& path) override
    {
        opened << path;
        return openResult;
    }
    void beep() override { ++beeps; }
    void pause(int ms) override { pauses << ms; }

    // The texts of the calls of one kind, in order.
    QStringList texts(const QString& kind) const
    {
        QStringList out;
        for (const Call& c : calls)
            if (c.kind == kind)
                out << c.text;
        return out;
    }
    void reset() { *this = ScriptedRestoreDialogs(); }

    // ---- script ----
    std::deque<bool> okCancel;
    std::deque<bool> okNo;
    std::deque<QString> openSet;
    std::deque<QString> save;
    std::deque<QString> folder;
    bool openResult = true;
    // Called at every box, before it answers (a test may look at the
    // window in that moment).
    std::function<void(const Call&)> onCall;

    // ---- record ----
    QList<Call> calls;
    QStringList opened;
    int beeps = 0;
    QList<int> pauses;

private:
    template <typename T>
    static T take(std::deque<T>& q, T fallback)
    {
        if (q.empty())
            return fallback;
        T v = q.front();
        q.pop_front();
        return v;
    }
    void record(const char* kind, const QString& text, const QString& title = {}, const QString& extra = {})
    {
        calls.append({kind, text, title, extra});
        if (onCall)
            onCall(calls.back());
    }
};

class ScopedRestoreDialogs {
public:
    explicit ScopedRestoreDialogs(tessarorest::RestoreDialogs& d) { tessarorest::setRestoreDialogs(&d); }
    ~ScopedRestoreDialogs() { tessarorest::setRestoreDialogs(nullptr); }
    ScopedRestoreDialogs(const ScopedRestoreDialogs&) = delete;
    ScopedRestoreDialogs& operator=(const ScopedRestoreDialogs&) = delete;
};
