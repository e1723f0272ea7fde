#pragma once
// The command "Zurückladen" of the page "Verzeichn. wiederh.": the folder
// restore as the window starts it, without the window. The window fills a
// RestorePage from its controls and implements RestoreHost; tessarocli and
// the tests do the same with their own host.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "restore/restore_engine.h"
#include "system/operation_host.h"
#include "system/run_context.h"

namespace tessaro {

// The controls of the folder-restore page, as texts and indexes.
struct RestorePage {
    std::string StartDir;            // the store folder chosen (restore root)
    int Art = 0;                     // 0 to the source paths, 1 below Zieldir
    std::string Zieldir;             // the new folder (Art 1)
    int Version = kVersionNewest;    // 0 first, 1 up to Erldat Erltime, 2 newest
    std::string Erldat;              // "dd.mm.yyyy"
    std::string Erltime;             // "hh:mm" or "hh:mm:ss"
    bool frag = false;               // "vor Überschreiben nachfragen"
    std::string eschlussel;          // the key; empty: not enciphered
    // The set's backup list ([Quelle]): which plain store names hold
    // compressed bodies ("*:"). Empty: every plain name is a plain copy.
    std::vector<std::string> ZS;
};

// Fields of the restore window that outlive one restore.
struct RestoreFields {
    bool abortRequested = false;      // "Aktion abbrechen"; read between entries
    bool restoreInProgress = false;   // refuses a second "Zurückladen" from the pump
};

// How the restore talks to the window (or whoever stands in for it). Every
// member has a default that shows nothing; the question answers Cancel.
// The parts every long operation shares come from OperationHost: the status
// line (panel 0 of the status bar), the byte progress of a download, the
// pump (where "Aktion abbrechen" arrives) and showError (the application's
// standard error message, after the log got "fertig").
class RestoreHost : public OperationHost {
public:
    // A message box (ShowMessage).
    virtual void showMessage(const std::string& text) { (void)text; }
    // Switch to the page "Log" and its heading.
    virtual void showLogPage() {}
    // The hourglass cursor on and off (off also after an error).
    virtual void setBusyCursor(bool busy) { (void)busy; }
    // "Datei " + T + " ersetzen?" with the title "Datei wiederherstellen,
    // überschreiben?" and the buttons OK and Cancel; true is OK.
    virtual bool askReplace(const std::string& text, const std::string& title)
    {
        (void)text, (void)title;
        return false;
    }
    // The reason an entry was not restored (after its error line).
    virtual void entryFailed(const Error& why) { (void)why; }
};

// What one "Zurückladen" came to.
struct RestoreOutcome {
    enum class End {
        Refused,    // no "$" in the restore root, or no new folder: nothing done
        Busy,       // a restore was already running: nothing done
        BadMoment,  // Erldat/Erltime is no date and time: nothing restored
        Completed,  // the walk went through (see the counts)
        Aborted,    // stopped by "Aktion abbrechen"
    };
    End end = End::Refused;
    std::uint64_t seriesRestored = 0;
    std::uint64_t filesCopied = 0;
    std::uint64_t declined = 0;
    std::uint64_t failed = 0;

    // The walk went through and nothing failed (kept targets do not count).
    bool everythingRestored() const { return end == End::Completed && failed == 0; }
};

// "Zurückladen" (Button2Click):
//  1. a second call while one runs is refused (Busy);
//  2. abortRequested is cleared and Memo2 emptied;
//  3. a StartDir without "$" shows "Kein Backup-Pfad. Bitte neu wählen!" and
//     ends (Refused); so does Art 1 with an empty Zieldir ("Kein
//     Zielverzeichnis. Bitte neu wählen!"), which would otherwise restore
//     to the source paths the user chose not to touch;
//  4. the log page is shown, the busy cursor set, "start" appended;
//  5. with Version 1 the moment is read from Erldat + " " + Erltime (German
//     form); a text that is no date ends the restore (BadMoment, the error
//     goes to showError after "fertig");
//  6. RestoreTree(StartDir, Zieldir with a trailing separator when Art is 1,
//     else nothing, StartDir, ...);
//  7. always: "fertig" appended, busy cursor off.
// Pumps through the host after every entry; reads abortRequested after
// every entry.
RestoreOutcome Button2Click(const RestorePage& page, RestoreFields& fields, LogSink& Memo2, RestoreHost& host);

}  // namespace tessaro
