#pragma once
// How a backup run and its steps (store copy, pruning, FTP upload and purge,
// mail) talk to the program that hosts them: the main window, the
// command-line program or a test. This is the one contract a program
// implements to host a run; the steps themselves belong to the run (run/,
// ftp/, report/), never to the host. Every member has a default that shows
// nothing and answers a question with its preset answer at once, so a host
// overrides only what it can show.
//
// All calls come on the thread that runs SaveAusfuehren; pump() is the one
// place where the host may process its pending events (and with them a
// click on "Sicherung abbrechen" or a timer tick).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "system/operation_host.h"

namespace tessaro {

// Which of the run's three questions is asked; a host that answers without
// a person (the command-line program) decides by it.
enum class QuestionKind {
    AgainToday,  // back up a second time on the same day
    Shutdown,    // switch the computer off after the run
    Standby,     // send the computer to standby after the run
};

// A yes/no question that answers itself with `defaultAnswer` after
// `waitSeconds` seconds (the window shows it with TVinfo).
struct Question {
    QuestionKind kind = QuestionKind::AgainToday;
    std::string caption;
    std::string text;
    std::string yesButton;  // Button1, answer yes
    std::string noButton;   // Button2, answer no
    bool defaultAnswer = true;
    int waitSeconds = 30;
};

// The steps of a run in their order; RunHost::stepStarted names the one
// that begins.
enum class RunStep {
    Save,           // copying the backup list into the store
    Purge,          // pruning old versions
    FtpTransfer,    // ftpTransferStep (called in every run with a target)
    FtpPurge,       // ftpPurgeStep (only after an upload)
    MailTimeCheck,  // decides on the MAIL step and runs it
};

// How far the SAVE step has come: files and bytes examined of the totals a
// count ahead of the walk found (store/tree_counter.h), the fraction done
// and the time left (run/save_progress.h).
struct SaveProgress {
    std::uint64_t filesDone = 0;
    std::uint64_t bytesDone = 0;
    std::uint64_t filesTotal = 0;  // so far, while the count is not done
    std::uint64_t bytesTotal = 0;
    bool totalKnown = false;       // the count is done
    bool bytesEstimated = false;   // the byte total is estimated from the last run
    int percent = 0;               // 0..100; 0 while the total is not known
    long secondsLeft = -1;         // -1: not known yet
    bool finished = false;         // the walk is through
};

class RunHost : public OperationHost {
public:

    // Asks and waits for the answer (true = yes). Default: the preset answer.
    virtual bool ask(const Question& q) { return q.defaultAnswer; }

    // Tray notice: title, text and a third line (the actual target).
    virtual void ShowHint(const std::string& title, const std::string& text, const std::string& third)
    {
        (void)title, (void)text, (void)third;
    }
    // Tray icon: cycling through its images while a run works; `image`
    // selects the still picture (1 is the idle icon).
    virtual void setTrayAnimated(bool animated) { (void)animated; }
    virtual void setTrayImage(int image) { (void)image; }

    // Button5 ("Dateien jetzt sichern"): enabled state and caption.
    virtual void setButton5(bool enabled, const std::string& caption) { (void)enabled, (void)caption; }
    // Progress bar: busy display while an entry is copied, else a position.
    virtual void setProgressBusy(bool busy) { (void)busy; }
    virtual void setProgressPosition(int percent) { (void)percent; }

    // Waits `ms` milliseconds without processing events. Default: sleeps.
    virtual void waitMs(int ms);

    // Status line, byte progress, pump: see OperationHost. showError gets
    // the errors the run cannot put into its own log only, after the end of
    // the run (the window: an error box).

    // Whether the host shows the progress of the SAVE step: only then does
    // the run count ahead of its walk.
    virtual bool showsSaveProgress() const { return false; }
    // A few times a second during the SAVE step, and once at its end
    // (`finished`); then cleared.
    virtual void setSaveProgress(const SaveProgress& progress) { (void)progress; }
    virtual void clearSaveProgress() {}

    // The run changed fields the window shows (edZiel, EdZul).
    virtual void fieldsChanged() {}
    // The step `step` begins (after its tray notice, if it has one).
    virtual void stepStarted(RunStep step) { (void)step; }
};

// A host without a person in front of it (tessarocli, scheduled jobs):
// every question takes its preset answer at once, except the questions after
// the run, which it always answers "no": an unattended program never
// switches the machine off or sends it to standby. Such a refusal is passed
// to `note` (unset: nothing shown).
class UnattendedHost : public RunHost {
public:
    bool ask(const Question& q) override;
    std::function<void(const std::string&)> note;
};

}  // namespace tessaro
