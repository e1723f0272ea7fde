#pragma once
// Where the settings of a set meet the window's controls, written once: a
// table of (control objectName, BackupSet member) rows, and SetBinding,
// which finds each control by its name, shows the set in the controls and
// writes every change a control makes back into the set, whether the user
// typed it or a rule of the window set it.
//
// Kinds of control a member may be bound to:
// - text: QLineEdit, or an editable QComboBox (its edit text);
// - flag: a checkable button (QCheckBox);
// - choice: RadioGroup (item index) or a QComboBox that is not editable
//   (current index); kNoChoice selects nothing;
// - list of lines: QListWidget (one item a line) or QPlainTextEdit (one
//   line a line; empty lines are left out, since an empty line would end
//   the list in the set file and the lines after it would be lost).

#include <QObject>
#include <QString>
#include <string>
#include <variant>
#include <vector>

#include "sets/backup_set.h"

class QWidget;

struct SetField {
    using Member = std::variant<std::string tessaro::BackupSet::*, bool tessaro::BackupSet::*,
                                int tessaro::BackupSet::*, std::vector<std::string> tessaro::BackupSet::*>;
    const char* control;  // objectName of the control
    Member member;
};

// Every setting of a set, in the order the set file holds them.
const std::vector<SetField>& setFields();

class SetBinding : public QObject {
    Q_OBJECT

public:
    // Finds the control of every row below `root`; `set` must outlive the
    // binding. A missing control, or one of a kind that cannot carry its
    // member, is a programming error and stops the program (qFatal).
    SetBinding(QWidget& root, tessaro::BackupSet& set);

    // Set to controls: each control whose value differs from the set's
    // takes it (a field being typed in keeps its cursor when nothing
    // changed); nothing flows back into the set meanwhile.
    void showSet();
    // Controls to set, all rows at once (the changes arrive one by one
    // anyway; a test compares both ways with it).
    void takeControls();

    QWidget* control(const char* name) const;

signals:
    // A control changed its member of the set (not during showSet).
    void changed(const QString& control);

private:
    struct Bound {
        QWidget* widget;
        SetField::Member member;
    };
    void take(const Bound& b);
    void show(const Bound& b);
    void connectChange(const Bound& b, const char* name);

    tessaro::BackupSet& m_set;
    std::vector<Bound> m_bound;
    bool m_showing = false;
};
