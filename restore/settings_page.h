#pragma once
// The page "Sichern" of the restore program: the set file shown, the key,
// the store folder and the FTP settings of the set. It edits the window's
// RestoreSetSettings directly: every edit goes into the model at once, and
// showSettings() puts the whole model into the controls again.

#include <QWidget>
#include <vector>

#include "sets/restore_set.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace tessarorest {

class SettingsPage : public QWidget {
    Q_OBJECT

public:
    // `model` must outlive the page.
    explicit SettingsPage(tessaro::RestoreSetSettings& model, QWidget* parent = nullptr);

    // Shows the model and the set file name.
    void showSettings(const QString& setFile);

    // ---- controls (objectName = field name) ----
    QLineEdit* Edit1 = nullptr;      // the set file (display only)
    QLineEdit* eschlussel = nullptr; // the key (hidden input, editable)
    QLineEdit* edZiel = nullptr;     // the store folder (display only)
    QLineEdit* EFTPHost = nullptr;
    QLineEdit* EFTPPort = nullptr;
    QLineEdit* EFTPUsername = nullptr;
    QLineEdit* EFTPpassw = nullptr;
    QLineEdit* eVerzeichnis = nullptr;
    QLineEdit* EBasis = nullptr;
    QLineEdit* EProxy = nullptr;      // hidden
    QLineEdit* EproxyPort = nullptr;  // hidden
    QCheckBox* CBPassive = nullptr;
    QCheckBox* MitSSL = nullptr;
    QCheckBox* MitVZ = nullptr;
    QPlainTextEdit* excl = nullptr;   // not used by this program; hidden

private:
    struct TextField {
        QLineEdit* edit;
        std::string tessaro::RestoreSetSettings::*field;
    };
    struct FlagField {
        QCheckBox* box;
        bool tessaro::RestoreSetSettings::*field;
    };

    tessaro::RestoreSetSettings& m_model;
    std::vector<TextField> m_texts;
    std::vector<FlagField> m_flags;
};

}  // namespace tessarorest
