#pragma once

// Finishing a change of a database or a filegroup that a run left half
// done. ALTER DATABASE cannot run inside a transaction, so a run that stops
// at a refused statement keeps what went before it. The editors then read
// again only what they compare with (what the server now holds) and keep
// every value the user typed, so that the next compile sends only what is
// still missing.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TDDLKeyBatches;
class TfrmObject;

// A cell after such a run: a value the user changed stays; one he left as
// it was loaded takes what the server holds now.
inline QString RebaseValue(const QString &typed, const QString &before, const QString &now)
{
    return typed != before ? typed : now;
}

// A grid after such a run: the rows it shows and the snapshot it compares
// them with, each list ending with the empty entry row. The first `Loaded`
// shown rows are on the server, and Saved holds their server rows at the
// same positions; rows the user removed and the server still holds follow
// in Saved only.
struct TGridRebase
{
    QList<QStringList> Shown;
    QList<QStringList> Saved;
    int Loaded = 0;
};

// The database editor's file grid (nine cells: name, kind, filegroup, size,
// folder, file name, growth, growth kind, maximum). `typed` the rows as the
// user left them, `before` the snapshot of the last load, `now` the rows
// read after the run. A file is known by its folder and file name; a row
// added by the user that the server now holds under its logical name becomes
// that file as the server made it; a file the user removed stays out.
TGridRebase RebaseDbFiles(const QList<QStringList> &typed, const QList<QStringList> &before,
                          const QList<QStringList> &now);
// The filegroup grid (name, files, read only, default), known by name; a
// new filegroup that now exists becomes the server's.
TGridRebase RebaseDbGroups(const QList<QStringList> &typed, const QList<QStringList> &before,
                           const QList<QStringList> &now);
// The filegroup editor's grid: the first `loadedBefore` typed rows were
// read from the server, the others added; rows are known by the logical
// name in `nameCol`, and of a loaded row only the cells `editable` keep
// what was typed.
TGridRebase RebaseTbsRows(const QList<QStringList> &typed, const QList<QStringList> &before, int loadedBefore,
                          const QList<QStringList> &now, int nameCol, const QList<int> &editable);

// The statements of a script, as a message names them: its "go" and USE
// lines and empty lines left out.
QStringList ScriptStatements(const QStringList &lines);
// The message after such a run: the statements still missing (the first
// twenty), which a further compile sends.
QString UnappliedText(const QStringList &statements);

// What a batch creates of a database's storage, read from its tokens: its
// first statement after its use lines.
enum class TStorageCreation {
    None,
    Database,  // CREATE DATABASE
    FileGroup, // ALTER DATABASE … ADD FILEGROUP
    File,      // ALTER DATABASE … ADD [LOG] FILE
};
TStorageCreation StorageCreatedBy(const QStringList &batch);

// Watches the run of one compile of the editors' common road: while it
// lives, the road's Execute service is wrapped. A run stopped at a failing
// batch (or by the user) is waited for until its window is closed, since
// 継続 may still send the rest; a run that ended with failed batches ends
// the road with EAbort as a stopped one does, so that nothing reloads over
// what the user typed.
class TCompileRunWatch
{
public:
    // `beforeRun`, when given, runs once the preview is accepted, right
    // before the compile's first batch is sent, and only then; an error of
    // it ends the compile with nothing sent.
    // `keyBatch`, when given, picks the batches the rest of the run stands
    // on (TDDLKeyBatches): a failed one ends the run.
    explicit TCompileRunWatch(std::function<void()> beforeRun = {},
                              std::function<bool(const QStringList &batch)> keyBatch = {});
    ~TCompileRunWatch();
    TCompileRunWatch(const TCompileRunWatch &) = delete;
    TCompileRunWatch &operator=(const TCompileRunWatch &) = delete;
    // The run did not end well: stopped, or with failed batches.
    bool Incomplete() const { return m_stopped || m_failed; }
    // Whether the server refused a key batch that creates `what`.
    bool Refused(TStorageCreation what) const;

private:
    std::unique_ptr<TDDLKeyBatches> m_keys;
    std::function<void(TfrmObject *, const QStringList &)> m_execute;
    bool m_stopped = false;
    bool m_failed = false;
};
