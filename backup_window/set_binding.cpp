/*
 * Ties named controls of the main window to members of BackupSet. setFields lists each control's
 * object name with a pointer to the member it shows. The SetBinding constructor finds each
 * control, checks its kind against the member's type and connects its change signal. A user edit
 * copies that control into the set (take) and emits changed with the control's name. showSet
 * writes the whole set into the controls (show) with m_showing set, so those writes are not copied
 * back. m_bound keeps the order of setFields, which control() relies on.
 */
#include "backup_window/set_binding.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QWidget>

#include "backup_window/qt_radio_group.h"

using tessaro::BackupSet;

namespace {

// The usual overload-set helper for std::visit: one callable with an operator() for each
// member-pointer type.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

// Splits on LF, drops a trailing CR from each line and skips empty lines. For example,
// "a\r\n\r\nb\n" gives {"a", "b"}.
std::vector<std::string> linesOf(const QString& text)
{
    std::vector<std::string> out;
    for (const QString& line : text.split('\n')) {
        QString l = line;
        if (l.endsWith('\r'))
            l.chop(1);
        if (!l.isEmpty())
            out.push_back(l.toStdString());
    }
    return out;
}

std::vector<std::string> itemsOf(const QListWidget& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.count(); ++i)
        out.push_back(list.item(i)->text().toStdString());
    return out;
}

bool editableCombo(QWidget* w)
{
    auto* c = qobject_cast<QComboBox*>(w);
    return c && c->isEditable();
}

// Whether `w` is a kind of control that can carry `member`.
bool fits(QWidget* w, const SetField::Member& member)
{
    // Type to control kind: strings need a line edit or an editable combo, bools a checkable
    // button, ints a RadioGroup or a non-editable combo, and string lists a QListWidget or a
    // QPlainTextEdit. take and show cast by the same rules, which is why this check runs first.
    return std::visit(Overloaded{
                          [w](std::string BackupSet::*) { return qobject_cast<QLineEdit*>(w) || editableCombo(w); },
                          [w](bool BackupSet::*) {
                              auto* b = qobject_cast<QAbstractButton*>(w);
                              return b && b->isCheckable();
                          },
                          [w](int BackupSet::*) {
                              return qobject_cast<RadioGroup*>(w) || (qobject_cast<QComboBox*>(w) && !editableCombo(w));
                          },
                          [w](std::vector<std::string> BackupSet::*) {
                              return qobject_cast<QListWidget*>(w) || qobject_cast<QPlainTextEdit*>(w);
                          },
                      },
                      member);
}

}  // namespace

const std::vector<SetField>& setFields()
{
    // Built once on first call. Its order fixes the order of m_bound and the index that control()
    // uses.
    static const std::vector<SetField> fields = {
        // [Interval]
        {"edIntervall", &BackupSet::edIntervall},
        {"mi", &BackupSet::mi},
        // [MAIL]
        {"EmailA", &BackupSet::EmailA},
        {"esmtphost", &BackupSet::esmtphost},
        {"esmtpusername", &BackupSet::esmtpusername},
        {"esmtppassw", &BackupSet::esmtppassw},
        {"EBetreff", &BackupSet::EBetreff},
        {"uz", &BackupSet::uz},
        {"EZOpt", &BackupSet::EZOpt},
        {"cbmail", &BackupSet::cbmail},
        {"cbSMTPkw", &BackupSet::cbSMTPkw},
        // [DONE]
        {"EdZul", &BackupSet::EdZul},
        // [FTP]
        {"cbFTP", &BackupSet::cbFTP},
        {"cbdebug", &BackupSet::cbdebug},
        {"CBPassive", &BackupSet::CBPassive},
        {"MitSSL", &BackupSet::MitSSL},
        {"MitVZ", &BackupSet::MitVZ},
        {"CBNoFTP", &BackupSet::CBNoFTP},
        {"EFTPHost", &BackupSet::EFTPHost},
        {"EFTPUsername", &BackupSet::EFTPUsername},
        {"EProxy", &BackupSet::EProxy},
        {"EFTPPort", &BackupSet::EFTPPort},
        {"EproxyPort", &BackupSet::EproxyPort},
        {"EFTPpassw", &BackupSet::EFTPpassw},
        {"eVerzeichnis", &BackupSet::eVerzeichnis},
        {"EBasis", &BackupSet::EBasis},
        // [SCHLÜSSEL]
        {"eschlussel", &BackupSet::eschlussel},
        // [OPT]
        {"ETage", &BackupSet::ETage},
        {"EAnz", &BackupSet::EAnz},
        {"VOpt", &BackupSet::VOpt},
        {"LOpt", &BackupSet::LOpt},
        {"cbkl", &BackupSet::cbkl},
        {"cbAus", &BackupSet::cbAus},
        // [Ziel]
        {"edZiel1", &BackupSet::edZiel1},
        {"EdZiel2", &BackupSet::EdZiel2},
        // [Quelle], [exclude]
        {"ZS", &BackupSet::ZS},
        {"excl", &BackupSet::excl},
    };
    return fields;
}

SetBinding::SetBinding(QWidget& root, BackupSet& set) : QObject(&root), m_set(set)
{
    for (const SetField& f : setFields()) {
        auto* w = root.findChild<QWidget*>(f.control);
        if (!w)
            qFatal("SetBinding: no control %s", f.control);
        if (!fits(w, f.member))
            qFatal("SetBinding: control %s cannot show its setting", f.control);
        // The connection captures a copy of the Bound, so reallocating m_bound later does not
        // affect it.
        m_bound.push_back({w, f.member});
        connectChange(m_bound.back(), f.control);
    }
}

QWidget* SetBinding::control(const char* name) const
{
    const auto& fields = setFields();
    // Linear search over setFields, where the same index finds the widget in m_bound. An unknown
    // name yields nullptr.
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (qstrcmp(fields[i].control, name) == 0)
            return m_bound[i].widget;
    return nullptr;
}

void SetBinding::connectChange(const Bound& b, const char* name)
{
    const auto changed = [this, b, name] {
        // Set while showSet writes the controls, so nothing is read back from half-updated
        // controls and no changed signal is emitted.
        if (m_showing)
            return;
        take(b);
        emit this->changed(QString::fromLatin1(name));
    };
    QWidget* w = b.widget;
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        connect(e, &QLineEdit::textChanged, this, changed);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        // An editable combo reports typing through editTextChanged; a fixed one only changes by
        // index.
        if (c->isEditable())
            connect(c, &QComboBox::editTextChanged, this, changed);
        else
            connect(c, &QComboBox::currentIndexChanged, this, changed);
    } else if (auto* r = qobject_cast<RadioGroup*>(w)) {
        connect(r, &RadioGroup::itemIndexChanged, this, changed);
    } else if (auto* btn = qobject_cast<QAbstractButton*>(w)) {
        connect(btn, &QAbstractButton::toggled, this, changed);
    } else if (auto* l = qobject_cast<QListWidget*>(w)) {
        // A list has no single change signal, so every model signal that can alter the rows is
        // connected. Each one calls take, which rereads the whole list.
        QAbstractItemModel* m = l->model();
        connect(m, &QAbstractItemModel::rowsInserted, this, changed);
        connect(m, &QAbstractItemModel::rowsRemoved, this, changed);
        connect(m, &QAbstractItemModel::rowsMoved, this, changed);
        connect(m, &QAbstractItemModel::dataChanged, this, changed);
        connect(m, &QAbstractItemModel::modelReset, this, changed);
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        connect(p, &QPlainTextEdit::textChanged, this, changed);
    }
}

void SetBinding::take(const Bound& b)
{
    QWidget* w = b.widget;
    std::visit(Overloaded{
                   [&](std::string BackupSet::*m) {
                       // A string member's control is either a line edit or an editable combo, as
                       // fits() checked at construction.
                       if (auto* e = qobject_cast<QLineEdit*>(w))
                           m_set.*m = e->text().toStdString();
                       else
                           m_set.*m = qobject_cast<QComboBox*>(w)->currentText().toStdString();
                   },
                   [&](bool BackupSet::*m) { m_set.*m = qobject_cast<QAbstractButton*>(w)->isChecked(); },
                   [&](int BackupSet::*m) {
                       // A RadioGroup gives -1 when nothing is selected, and a combo likewise
                       // gives -1 when it has no current item.
                       if (auto* r = qobject_cast<RadioGroup*>(w))
                           m_set.*m = r->itemIndex();
                       else
                           m_set.*m = qobject_cast<QComboBox*>(w)->currentIndex();
                   },
                   [&](std::vector<std::string> BackupSet::*m) {
                       // A QListWidget keeps every item, empty ones too. A QPlainTextEdit goes
                       // through linesOf and loses its blank lines.
                       if (auto* l = qobject_cast<QListWidget*>(w))
                           m_set.*m = itemsOf(*l);
                       else
                           m_set.*m = linesOf(qobject_cast<QPlainTextEdit*>(w)->toPlainText());
                   },
               },
               b.member);
}

void SetBinding::show(const Bound& b)
{
    QWidget* w = b.widget;
    std::visit(Overloaded{
                   [&](std::string BackupSet::*m) {
                       const QString v = qs(m_set.*m);
                       if (auto* e = qobject_cast<QLineEdit*>(w)) {
                           // Writing only on a difference keeps the cursor and avoids a
                           // textChanged when nothing changed.
                           if (e->text() != v) {
                               e->setText(v);
                               e->setCursorPosition(0);  // a long path shows its beginning
                           }
                       } else if (auto* c = qobject_cast<QComboBox*>(w); c->currentText() != v) {
                           c->setEditText(v);
                       }
                   },
                   [&](bool BackupSet::*m) {
                       auto* btn = qobject_cast<QAbstractButton*>(w);
                       if (btn->isChecked() != m_set.*m)
                           btn->setChecked(m_set.*m);
                   },
                   [&](int BackupSet::*m) {
                       if (auto* r = qobject_cast<RadioGroup*>(w)) {
                           if (r->itemIndex() != m_set.*m)
                               r->setItemIndex(m_set.*m);
                       } else if (auto* c = qobject_cast<QComboBox*>(w); c->currentIndex() != m_set.*m) {
                           // An index outside the combo's items becomes -1, an empty selection.
                           // For example, 5 on a three-item combo shows nothing, and a later take
                           // of this control stores -1.
                           c->setCurrentIndex(m_set.*m >= 0 && m_set.*m < c->count() ? m_set.*m : -1);
                       }
                   },
                   [&](std::vector<std::string> BackupSet::*m) {
                       const std::vector<std::string>& v = m_set.*m;
                       if (auto* l = qobject_cast<QListWidget*>(w)) {
                           // Rebuilding only on a difference keeps the selection and avoids row
                           // signals when the list already matches.
                           if (itemsOf(*l) == v)
                               return;
                           l->clear();
                           for (const std::string& line : v)
                               l->addItem(qs(line));
                       } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
                           // The comparison uses linesOf, so text that differs only in blank lines
                           // or CRs is left untouched.
                           if (linesOf(p->toPlainText()) == v)
                               return;
                           QStringList lines;
                           for (const std::string& line : v)
                               lines << qs(line);
                           p->setPlainText(lines.join('\n'));
                       }
                   },
               },
               b.member);
}

void SetBinding::showSet()
{
    m_showing = true;
    for (const Bound& b : m_bound)
        show(b);
    m_showing = false;
}

void SetBinding::takeControls()
{
    // Copies every bound control into the set without emitting changed.
    for (const Bound& b : m_bound)
        take(b);
}
