#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The SQL history and the favourites: the index lists SQLLogList and
// SQLLogFList (zksub.h) and their files in the work folder (option TempDir):
//   SQLLOG.IDX   history index, newest first: "SQLLOG<n>.SQL"
//   SQLLOG<n>.SQL one run text
//   SQLLOGF.IDX  favourites index, newest first: "SQLLOGF<n>.SQL <name>"
//   SQLLOGF<n>.SQL one favourite text
// Files are the program's own (WriteOwnTextFile): UTF-8 with its byte-order
// mark and CR LF after every line, whatever the Encoding option; they are
// read strictly (ReadOwnTextFile), so a file from before, without the mark,
// is read in the option's encoding or not at all.

// Reads both index lists from the work folder, each on its own: a missing
// or unreadable index gives an empty list, without a message. An index that
// exists but cannot be read is then never written over while the lists
// stay in that folder: a write of its list, a recorded run and a
// registration are not made, and the first of them tells why
// (TellOwnFileKept). The lists belong to that folder from then on.
void LoadSQLLogLists();

// Two copies of the program share the folder: every write below reads the
// index again under a lock on the folder (SQLLOG.LCK), merges this copy's
// changes into what the file holds (MergeSQLLogIndex) and writes that; a
// number is chosen on the merged index and its file
// written under the same lock. So no copy's entry is written over or dropped
// by another copy (only the oldest go, beyond SQLBuf).

// The index another copy left (Theirs) with this copy's changes since it
// last read or wrote the index (Base, to Ours) merged in, newest first:
// entries either side added since come first (the file's, then this
// copy's), then those both kept, in this copy's order when it moved
// entries, else the file's, with this copy's name for a favourite it
// renamed. An entry either side deleted or trimmed is gone. Entries are
// the same entry by their file name, without regard to case. Renumbered
// names the files (upper case) whose number another copy gave to a new
// entry since Base was read: Theirs lists the new entry, which is added
// there, and the one Base and Ours knew by that number is gone.
QStringList MergeSQLLogIndex(const QStringList &Base, const QStringList &Ours, const QStringList &Theirs,
                             bool Favourites, const QSet<QString> &Renumbered = {});

// An entry file as a list saw it. Numbers are reused (the lowest free
// one), so one name names other entries over time; a file written again is
// a new file (a new inode, time and size).
struct TSQLLogStamp
{
    bool Exists = false;
    qint64 Size = 0;
    qint64 ModifiedNs = 0;
    quint64 Inode = 0;

    bool operator==(const TSQLLogStamp &) const = default;
};
// The entry file in the lists' folder as it is now; not Exists when there
// is no file (or something else) of that name.
TSQLLogStamp SQLLogFileStamp(const QString &FileName);

// The entry's file as this copy's list knows it: as it was when the list
// last read or wrote its index. Not Exists for an entry the list does not
// hold.
TSQLLogStamp SQLLogListedStamp(const QString &Entry, bool Favourites);

// The text of a listed entry (a history entry, or a favourites entry when
// Favourites) while its file is still the one the list knows; nullopt
// when it is another since: another copy deleted or trimmed the entry and
// gave its number to a new one. A file that is gone raises as
// ReadSQLLogFile does.
std::optional<QString> ReadListedSQLLogFile(const QString &Entry, bool Favourites);

// The text of a listed entry for an editor to load. Where its file is
// another entry's since, the lists take in what is stored
// (RefreshSQLLogLists), the user is told the list changed and that nothing
// was loaded, and nullopt.
std::optional<QString> LoadListedSQLLogFile(const QString &Entry, bool Favourites);

// What a window loaded from the history by position, for 前 and 次: the
// position (the window's FLog then), the entry and its file as the list
// knew it. Told only while the window's position is still that one.
struct TSQLLogShown
{
    int Position = -1;
    QString Entry;
    TSQLLogStamp Stamp;

    // The entry now listed at Position (a run recorded, the history
    // dialog's choice); empty outside the list.
    static TSQLLogShown At(int Position);
};
// One step from position Log: 前 (Delta 1, the older entry) or 次 (Delta
// -1). At the oldest entry 前 does nothing, at -1 次 does nothing; 次 from
// 0 goes to -1 and gives an empty text. The entry stepped to is loaded
// only while its file is still the one the list knows. Where another copy
// gave its number to a new entry, the lists take in what is stored and the
// step goes from where the shown entry now stands (from Log, kept within
// the list, when the window's entry is not known); where that entry is no
// longer listed, or the file changes again, the user is told and nothing
// is loaded. Gives the text to load (nullopt: the editor stays as it is);
// Log and Shown follow the entry loaded.
std::optional<QString> StepSQLLog(int &Log, TSQLLogShown &Shown, int Delta);

// Takes into the lists what another copy stored since (the dialog lists
// what is stored), keeping this copy's changes not yet written. Writes
// nothing; an index that cannot be read now, or a lock that cannot be
// taken, leaves its list as it is.
void RefreshSQLLogLists();

// The lists follow the option TempDir: when it names another folder than
// theirs, they are written to their own folder (not an index refused there,
// nor into a folder that is gone; a failure is told), and the new folder's
// are read as LoadSQLLogLists reads them. Every writer below does it
// first; a change of the option does it at once.
void FollowSQLLogFolder();

// Records a run text as the newest history entry: drops the oldest entries
// of the merged index until fewer than SQLBuf remain, takes the lowest
// number from 1 to SQLBuf that no entry of it uses,
// writes the text (passwords masked, MaskPasswords) and SQLLOG.IDX. Nothing
// when SQLBuf is 0 or less, or the index could not be read. Raises
// Exception when a file cannot be written or the lock cannot be taken; the
// file's index is then as it was.
void AddSQLLog(const QString &Text);

// Write the index files from the lists merged with the files (the work
// folder is created when missing); the lists then hold what is stored.
// Raise Exception on failure.
void WriteSQLLogIndex();
void WriteSQLLogFIndex();
// Both, as every new SQL window does; an index that could not be read at
// start-up is left as it is.
void WriteSQLLogIndexes();

// A favourites entry's file name: up to and including the first ".SQL";
// empty when there is none.
QString SQLLogFFileName(const QString &Entry);
// A favourites entry's display name: after the file name and one more
// character, trimmed of blanks, tabs, CR and LF; the whole entry, trimmed,
// when it names no file.
QString SQLLogFName(const QString &Entry);

// The text of an entry file in the lists' folder; empty when the name is
// empty. Raises Exception when the file is missing (「…が見つかりません。」),
// cannot be read or is not valid in its encoding (「…として読めない文字…」).
QString ReadSQLLogFile(const QString &FileName);
// A text file's lines joined by single blanks (the dialog's text column).
QString SQLLogOneLine(const QString &Text);

// Writes a text as lines into the lists' folder, in the history's file
// format.
void WriteSQLLogFile(const QString &FileName, const QString &Text);

// Copies the history entries (given top first) into the favourites, the last
// one first, each as "SQLLOGF<n>.SQL お気に入りSQL" at the top with the lowest
// n whose file name occurs nowhere in the merged favourites index; writes
// each text and SQLLOGF.IDX. Every history file is read first: one that cannot be
// read, or that is not the one the list knows (ReadListedSQLLogFile),
// raises before anything is written, and so does a favourites index that
// could not be read. Raises EFileWriteError on the first write that
// fails (what was written before stays). Registered, when given, counts the
// entries listed in the written index, also when it raises.
void RegistSQLLogFavorites(const QStringList &HistoryEntries, int *Registered = nullptr);
