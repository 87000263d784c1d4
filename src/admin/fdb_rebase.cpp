/*
 * After a run that stopped half way, three pictures of an editor grid (the rows as typed, as
 * loaded before, and as the server holds them now) are merged into rows to show and a snapshot to
 * compare them with. Each merge walks the typed rows first, marking in `used` the server rows they
 * take, and then sorts out the server rows left over. Beside that, helpers pick the statements
 * still to be sent and tell what storage a batch creates. TCompileRunWatch swaps the shared
 * Execute service for its own lifetime, turning a run with failed batches into an exception.
 */
#include "admin/fdb_rebase.h"

#include "connection/fddlexec.h"
#include "editors/fobjecteditor.h"
#include "platform/db/dbsql.h"
#include "platform/rtl/exceptions.h"

#include <algorithm>
#include <utility>

namespace {

QString rbCell(const QStringList &row, int col)
{
    // QList::value gives an empty string past the end, so short rows read as if padded with empty
    // cells.
    return row.value(col);
}

bool rbBlank(const QStringList &row, int lastCol)
{
    for (int c = 0; c <= lastCol; ++c)
        if (!rbCell(row, c).trimmed().isEmpty())
            return false;
    return true;
}

// The first row for which `match` holds, the exact name before one that
// differs only in case (the server compares names without case as a rule).
template<class Match>
qsizetype rbFind(const QList<QStringList> &rows, const QString &name, int col, Match &&usable)
{
    // `usable` takes a row index and filters both passes. Of the rows FG1 and fg1, the name fg1
    // finds index 1, while Fg1 has no exact match and finds index 0.
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (usable(i) && rbCell(rows[i], col) == name)
            return i;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (usable(i) && rbCell(rows[i], col).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QStringList rbEmptyRow(const QList<QStringList> &like)
{
    // The widest row sets the cell count, so a short row in the list cannot narrow the entry row.
    qsizetype width = 0;
    for (const QStringList &row : like)
        width = std::max(width, row.size());
    return QStringList(width);
}

// Database files: folder and file name.
QString rbFileKey(const QStringList &row)
{
    // The line break keeps the two parts apart: without it folder a with file bc and folder ab
    // with file c would give the same key.
    return rbCell(row, 4) + QLatin1Char('\n') + rbCell(row, 5);
}

} // namespace

TGridRebase RebaseDbFiles(const QList<QStringList> &typed, const QList<QStringList> &before,
                          const QList<QStringList> &now)
{
    constexpr int kName = 0, kFile = 5;
    // The cells of a loaded file that can be typed: name, size and growth.
    const int editable[] = {0, 3, 6, 7, 8};
    auto onServer = [](const QStringList &row) { return !rbCell(row, kFile).isEmpty(); };
    auto keyIn = [](const QList<QStringList> &rows, const QString &key) {
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (!rbCell(rows[i], kFile).isEmpty() && rbFileKey(rows[i]) == key)
                return i;
        return qsizetype(-1);
    };
    QList<bool> used(now.size(), false);
    TGridRebase r;
    for (const QStringList &u : typed) {
        if (rbBlank(u, 4))
            continue;
        if (onServer(u)) {
            const qsizetype s = keyIn(now, rbFileKey(u));
            // A file gone from the server meanwhile has nothing to change.
            if (s < 0)
                continue;
            used[s] = true;
            // The server's row is the base, and only the editable cells can bring back typed text.
            // Size 20 typed over a loaded 10 stays 20; a 10 left alone becomes 12 when the server
            // now says 12. Cells are written by index, so the rows of `now` need all nine.
            QStringList row = now[s];
            const qsizetype b = keyIn(before, rbFileKey(u));
            if (b >= 0)
                for (int c : editable)
                    row[c] = RebaseValue(rbCell(u, c), rbCell(before[b], c), rbCell(now[s], c));
            r.Shown << row;
            continue;
        }
        // A row typed as new is matched by logical name, but only to a file that was not there at
        // the last load and that no earlier row took. Without a match it stays as typed and is
        // still to be created.
        const qsizetype s = rbFind(now, rbCell(u, kName), kName, [&](qsizetype i) {
            return !used[i] && onServer(now[i]) && keyIn(before, rbFileKey(now[i])) < 0;
        });
        if (s >= 0) {
            used[s] = true;
            r.Shown << now[s];
        } else {
            r.Shown << u;
        }
    }
    // Files the server holds that no row names: one the user removed stays
    // out (its removal is still to come), one that came otherwise is shown.
    for (qsizetype s = 0; s < now.size(); ++s)
        if (!used[s] && onServer(now[s]) && keyIn(before, rbFileKey(now[s])) < 0)
            r.Shown << now[s];
    r.Shown << rbEmptyRow(now + typed);
    // The snapshot keeps files the user removed, so a comparison with Shown still finds them
    // missing and writes their removal.
    r.Saved = now;
    if (r.Saved.isEmpty() || !rbBlank(r.Saved.last(), 4))
        r.Saved << rbEmptyRow(now + typed);
    for (const QStringList &row : std::as_const(r.Shown))
        r.Loaded += onServer(row) ? 1 : 0;
    return r;
}

TGridRebase RebaseDbGroups(const QList<QStringList> &typed, const QList<QStringList> &before,
                           const QList<QStringList> &now)
{
    constexpr int kName = 0, kFiles = 1;
    auto any = [](qsizetype) { return true; };
    QList<bool> used(now.size(), false);
    QList<QStringList> loaded, saved, added;
    for (const QStringList &u : typed) {
        const QString name = rbCell(u, kName);
        if (name.isEmpty())
            continue;
        // Groups already taken are passed over, so two typed rows of one name cannot both claim
        // the same server group.
        const qsizetype s = rbFind(now, name, kName, [&](qsizetype i) { return !used[i]; });
        if (!rbCell(u, kFiles).isEmpty()) {
            if (s < 0)
                continue;
            used[s] = true;
            QStringList row = now[s];
            const qsizetype b = rbFind(before, name, kName, any);
            if (b >= 0)
                for (int c : {2, 3})
                    row[c] = RebaseValue(rbCell(u, c), rbCell(before[b], c), rbCell(now[s], c));
            loaded << row;
            saved << now[s];
        } else if (s >= 0 && rbFind(before, rbCell(now[s], kName), kName, any) < 0) {
            // Added by the run: the filegroup as the server made it.
            used[s] = true;
            loaded << now[s];
            saved << now[s];
        } else {
            added << u;
        }
    }
    QList<QStringList> removed;
    for (qsizetype s = 0; s < now.size(); ++s) {
        if (used[s] || rbCell(now[s], kName).isEmpty())
            continue;
        // Known before but claimed by no typed row means the user removed it: only the snapshot
        // gets it, so the removal is still seen.
        if (rbFind(before, rbCell(now[s], kName), kName, any) >= 0) {
            removed << now[s];
        } else {
            loaded << now[s];
            saved << now[s];
        }
    }
    TGridRebase r;
    r.Loaded = int(loaded.size());
    const QStringList entry = rbEmptyRow(now + typed);
    // Loaded rows go first, in step with `saved`, so that the first Loaded positions of Shown and
    // Saved hold the same groups.
    r.Shown = loaded + added;
    r.Shown << entry;
    r.Saved = saved + removed;
    r.Saved << entry;
    return r;
}

TGridRebase RebaseTbsRows(const QList<QStringList> &typed, const QList<QStringList> &before, int loadedBefore,
                          const QList<QStringList> &now, int nameCol, const QList<int> &editable)
{
    auto blank = [](const QStringList &row) { return rbBlank(row, int(row.size()) - 1); };
    auto any = [](qsizetype) { return true; };
    QList<bool> used(now.size(), false);
    QList<QStringList> loaded, saved, added;
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QStringList &u = typed[i];
        if (blank(u))
            continue;
        const QString name = rbCell(u, nameCol).trimmed();
        const qsizetype s = rbFind(now, name, nameCol, [&](qsizetype k) { return !used[k] && !blank(now[k]); });
        if (i < loadedBefore) {
            if (s < 0)
                continue;
            used[s] = true;
            QStringList row = now[s];
            // The old cells are taken by position, not by name, so the first `loadedBefore` rows
            // of `typed` and `before` must still line up.
            for (int c : editable)
                row[c] = RebaseValue(rbCell(u, c), rbCell(before.value(i), c), rbCell(now[s], c));
            loaded << row;
            saved << now[s];
        } else if (s >= 0 && rbFind(before.mid(0, loadedBefore), name, nameCol, any) < 0) {
            used[s] = true;
            loaded << now[s];
            saved << now[s];
        } else {
            added << u;
        }
    }
    for (qsizetype s = 0; s < now.size(); ++s) {
        if (used[s] || blank(now[s]))
            continue;
        if (rbFind(before.mid(0, loadedBefore), rbCell(now[s], nameCol), nameCol, any) < 0) {
            loaded << now[s];
            saved << now[s];
        }
    }
    TGridRebase r;
    r.Loaded = int(loaded.size());
    const QStringList entry = rbEmptyRow(now + typed);
    r.Shown = loaded + added;
    r.Shown << entry;
    r.Saved = saved;
    r.Saved << entry;
    return r;
}

QStringList ScriptStatements(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines) {
        // The blank after "use" keeps words that merely begin with those letters. Of USE [master],
        // go and an ALTER DATABASE line, just the ALTER is left.
        const QString t = line.trimmed();
        if (t.isEmpty() || t.compare(QLatin1String("go"), Qt::CaseInsensitive) == 0
            || t.startsWith(QLatin1String("use "), Qt::CaseInsensitive))
            continue;
        out << t;
    }
    return out;
}

QString UnappliedText(const QStringList &statements)
{
    constexpr int kNamed = 20;
    QString text = QStringLiteral("エラーのため、次の変更は適用されていません。\r\n"
                                  "入力した値はそのままです。もう一度「作成」を実行すると、"
                                  "残りの変更だけが送られます。\r\n");
    for (qsizetype i = 0; i < statements.size() && i < kNamed; ++i)
        text += QStringLiteral("\r\n") + statements[i];
    // With 23 statements the first 20 are listed and the last line counts the other 3.
    if (statements.size() > kNamed)
        text += QStringLiteral("\r\nほか %1 件").arg(statements.size() - kNamed);
    return text;
}

TStorageCreation StorageCreatedBy(const QStringList &batch)
{
    TSqlTokenReader r(batch.join(QStringLiteral("\r\n")));
    QString name;
    while (r.Word("USE")) {
        r.Name(&name);
        r.EndStatement();
    }
    if (r.Word("CREATE"))
        return r.Word("DATABASE") ? TStorageCreation::Database : TStorageCreation::None;
    if (!r.Word("ALTER") || !r.Word("DATABASE") || !r.Name(&name) || !r.Word("ADD"))
        return TStorageCreation::None;
    if (r.Word("FILEGROUP"))
        return TStorageCreation::FileGroup;
    // LOG is optional and its result is ignored, so ADD FILE and ADD LOG FILE both end in File. A
    // MODIFY FILE has already left with None at the test for ADD.
    r.Word("LOG");
    return r.Word("FILE") ? TStorageCreation::File : TStorageCreation::None;
}

TCompileRunWatch::TCompileRunWatch(std::function<void()> beforeRun, std::function<bool(const QStringList &)> keyBatch)
    : m_keys(keyBatch ? std::make_unique<TDDLKeyBatches>(std::move(keyBatch)) : nullptr)
    , m_execute(EditorServices().Execute)
{
    // The wrapper holds `this` and sits in a shared service, so the watch must stay at its address
    // and outlive the run. It is mutable because the first call empties `beforeRun`.
    EditorServices().Execute = [this, beforeRun = std::move(beforeRun)](TfrmObject *owner,
                                                                        const QStringList &sql) mutable {
        const TEditorServices &services = EditorServices();
        // Once per compile: before its first batch.
        if (const auto check = std::exchange(beforeRun, nullptr))
            check();
        // An error of the check above is thrown outside this try, so it does not set m_stopped.
        try {
            m_execute(owner, sql);
        } catch (...) {
            m_stopped = true;
            if (services.WaitRun)
                services.WaitRun();
            throw;
        }
        // A run can return normally with batches refused; the abort keeps the caller from going on
        // as after a success.
        if (services.FailedBatches && services.FailedBatches() > 0) {
            m_failed = true;
            throw EAbort();
        }
    };
}

TCompileRunWatch::~TCompileRunWatch()
{
    // Puts back the service found at construction, so watches that overlap must end in reverse
    // order.
    EditorServices().Execute = m_execute;
}

bool TCompileRunWatch::Refused(TStorageCreation what) const
{
    if (!m_keys)
        return false;
    const QList<QStringList> refused = m_keys->Refused();
    return std::any_of(refused.cbegin(), refused.cend(),
                       [what](const QStringList &batch) { return StorageCreatedBy(batch) == what; });
}
