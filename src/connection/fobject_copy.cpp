#include "connection/fobject_copy.h"

#include "connection/fddlexec.h"
#include "connection/fddlpreview.h"
#include "connection/fobject.h"
#include "connection/fobject_p.h"
#include "connection/fobject_script.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkapp.h"
#include "core/zknotices.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_objtype.h"
#include "core/zksub_text.h"
#include "core/zkwindows.h"
#include "platform/db/dbquery.h"
#include "platform/db/dbsql.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

namespace {

constexpr int kTable = 45;
constexpr int kIndex = 46;
constexpr int kSynonym = 60;
constexpr int kConstraint = 66;

// Names as the generators wrote them: catalogue names never taken as
// bracketed already; names the user typed may be.
QString oldName(const QString &name)
{
    return BracketCatalogName(name);
}
QString newName(const QString &name)
{
    return BracketName(name);
}

// Does the text at `end` go on with the name that ended there? A bracketed
// name goes on with a doubled "]", a bare one with any identifier character.
bool continuesName(const QString &line, qsizetype end, const QString &found)
{
    if (end >= line.size())
        return false;
    const QChar next = line.at(end);
    if (found.endsWith(QLatin1Char(']')))
        return next == QLatin1Char(']');
    return next.isLetterOrNumber() || next == QLatin1Char('_') || next == QLatin1Char('@') || next == QLatin1Char('#')
           || next == QLatin1Char('$');
}

// The first place at or after `from` where `what` stands as a whole name.
qsizetype findWhole(const QString &line, const QString &what, qsizetype from = 0)
{
    for (qsizetype at = line.indexOf(what, from); at >= 0; at = line.indexOf(what, at + 1))
        if (!continuesName(line, at + what.size(), what))
            return at;
    return -1;
}

bool containsWhole(const QString &line, const QString &what)
{
    return findWhole(line, what) >= 0;
}

// Every whole occurrence of `what` replaced.
QString replaceWhole(const QString &line, const QString &what, const QString &by)
{
    QString out;
    qsizetype done = 0;
    for (qsizetype at = findWhole(line, what); at >= 0; at = findWhole(line, what, done)) {
        out += line.mid(done, at - done) + by;
        done = at + what.size();
    }
    return out + line.mid(done);
}

bool isUseLine(const QString &line)
{
    return line.startsWith(QLatin1String("use "), Qt::CaseInsensitive);
}

bool isBareNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('@') || c == QLatin1Char('#')
           || c == QLatin1Char('$');
}

// Just past the name (parts bracketed, quoted or bare, joined by ".") that
// starts at column *col of line *line; a bracketed or quoted part may go on
// over lines. False when no whole name stands there.
bool skipName(const QStringList &lines, qsizetype *line, qsizetype *col)
{
    qsizetype l = *line;
    qsizetype c = *col;
    for (;;) {
        if (c >= lines.at(l).size())
            return false;
        const QChar open = lines.at(l).at(c);
        if (open == QLatin1Char('[') || open == QLatin1Char('"')) {
            const QChar close = open == QLatin1Char('[') ? QLatin1Char(']') : open;
            ++c;
            for (;;) {
                const qsizetype at = lines.at(l).indexOf(close, c);
                if (at < 0) {
                    if (++l >= lines.size())
                        return false;
                    c = 0;
                } else if (at + 1 < lines.at(l).size() && lines.at(l).at(at + 1) == close) {
                    c = at + 2; // doubled: part of the name
                } else {
                    c = at + 1;
                    break;
                }
            }
        } else {
            const qsizetype start = c;
            while (c < lines.at(l).size() && isBareNameChar(lines.at(l).at(c)))
                ++c;
            if (c == start)
                return false;
        }
        if (c < lines.at(l).size() && lines.at(l).at(c) == QLatin1Char('.')) {
            ++c;
            continue;
        }
        *line = l;
        *col = c;
        return true;
    }
}

// The CREATE line of a table or synonym: rewritten only where the generator
// put it, never over another statement. The old name goes whole, also over
// the lines of a name that holds line breaks.
void renameCreateLine(QStringList &lines, int kind, const QString &target)
{
    const QString head = QStringLiteral("CREATE ") + ObjTypeToName(kind) + QLatin1Char(' ');
    if (lines.size() <= 2 || !lines.at(2).startsWith(head, Qt::CaseInsensitive))
        return;
    qsizetype line = 2;
    qsizetype col = head.size();
    if (!skipName(lines, &line, &col)) {
        lines[2] = head + target;
        return;
    }
    lines[2] = head + target + lines.at(line).mid(col);
    lines.remove(3, line - 2);
}

// In the line, an index's name after "INDEX "; true when it was there.
bool renameIndex(QString &line, const QString &oldIndex, const QString &newIndex)
{
    const QString from = QStringLiteral("INDEX ") + oldIndex;
    if (!containsWhole(line, from))
        return false;
    line = replaceWhole(line, from, QStringLiteral("INDEX ") + newIndex);
    return true;
}

} // namespace

QStringList RenamePastedScript(const QStringList &source, int ObjectType, const QString &OldSchema,
                               const QString &OldName, const QString &NewSchema, const QString &NewName,
                               const QList<TPasteIndexPair> &Indexes)
{
    QStringList lines = source;
    const QString oldSchema = oldName(OldSchema);
    const QString newSchema = newName(NewSchema);
    const QString oldTable = oldSchema + QLatin1Char('.') + oldName(OldName);
    const QString newTable = newSchema + QLatin1Char('.') + newName(NewName);

    switch (ObjectType) {
    case kTable:
    case kSynonym: renameCreateLine(lines, ObjectType, newTable); break;
    case kIndex: {
        // The index stays on its table's name, under the new schema; its
        // DISABLE tail names it too.
        const QString onOld = QStringLiteral("ON ") + oldSchema;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (renameIndex(lines[i], oldName(OldName), newName(NewName)) && i + 1 < lines.size())
                lines[i + 1] = replaceWhole(lines.at(i + 1), onOld, QStringLiteral("ON ") + newSchema);
        }
        break;
    }
    case kConstraint: {
        const QString alterOld = QStringLiteral("ALTER TABLE ") + oldSchema;
        for (QString &line : lines) {
            if (!containsWhole(line, alterOld))
                continue;
            line = replaceWhole(line, alterOld, QStringLiteral("ALTER TABLE ") + newSchema);
            line = replaceWhole(line, QStringLiteral("CONSTRAINT ") + oldName(OldName),
                                QStringLiteral("CONSTRAINT ") + newName(NewName));
        }
        break;
    }
    default: break;
    }
    if (ObjectType != kTable)
        return lines;

    // The keys that constraints' scripts add name the old table: they
    // belong to the copy, with or without its indexes.
    const QString alterNew = QStringLiteral("ALTER TABLE ") + newTable;
    for (QString &line : lines)
        line = replaceWhole(line, QStringLiteral("ALTER TABLE ") + oldTable, alterNew);
    const QString onOld = QStringLiteral("ON ") + oldTable;
    for (const TPasteIndexPair &pair : Indexes) {
        const QString oldIndex = oldName(pair.OldName);
        const QString newIndex = newName(pair.NewName);
        const QString oldKey = alterNew + QStringLiteral(" ADD CONSTRAINT ") + oldIndex;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QString &line = lines[i];
            if (containsWhole(line, oldKey))
                line = replaceWhole(line, oldKey, alterNew + QStringLiteral(" ADD CONSTRAINT ") + newIndex);
            else if (renameIndex(line, oldIndex, newIndex) && i + 1 < lines.size()
                     && containsWhole(lines.at(i + 1), onOld))
                lines[i + 1] =
                    QStringLiteral("ON ") + newTable
                    + (lines.at(i + 1).contains(QLatin1String("DISABLE")) ? QStringLiteral(" DISABLE") : QString());
        }
    }
    return lines;
}

void SetPasteDatabaseLine(QStringList &lines, const QString &Target)
{
    RemoveRepeatedUse(lines);
    const QString use = UseText(Target).trimmed();
    if (!lines.isEmpty() && isUseLine(lines.first())) {
        // The source database's name may run over lines: all of them go.
        const QList<bool> code = ScriptCodeLines(lines);
        qsizetype last = 0;
        while (last + 1 < lines.size() && !code.at(last + 1))
            ++last;
        lines.remove(1, last);
        lines[0] = use;
        return;
    }
    lines.insert(0, QStringLiteral("go"));
    lines.insert(0, use);
}

QStringList PasteDataLines(const QList<TPasteColumn> &Columns, const QString &SourceDatabase, const QString &OldSchema,
                           const QString &OldName, const QString &NewSchema, const QString &NewName)
{
    QStringList names;
    bool identity = false;
    for (const TPasteColumn &c : Columns) {
        identity |= c.Identity;
        // The server fills computed and rowversion columns itself.
        if (c.Computed || c.XType == 189)
            continue;
        names << oldName(c.Name);
    }
    if (names.isEmpty())
        return {};
    const QString columns = names.join(QStringLiteral(", "));
    const QString target = newName(NewSchema) + QLatin1Char('.') + newName(NewName);
    const QString source =
        oldName(SourceDatabase) + QLatin1Char('.') + oldName(OldSchema) + QLatin1Char('.') + oldName(OldName);
    QStringList out;
    if (identity)
        out << QStringLiteral("SET IDENTITY_INSERT ") + target + QStringLiteral(" ON") << QStringLiteral("go");
    out << QStringLiteral("INSERT INTO ") + target << QStringLiteral("  (") + columns + QLatin1Char(')')
        << QStringLiteral("  SELECT ") + columns + QStringLiteral(" FROM ") + source << QStringLiteral("go");
    if (identity)
        out << QStringLiteral("SET IDENTITY_INSERT ") + target + QStringLiteral(" OFF") << QStringLiteral("go");
    return out;
}

QString PasteTemporalSQL()
{
    return QStringLiteral("select temporal_type from sys.tables where object_id = "
                          "object_id(quotename(:OWNER) + N'.' + quotename(:NAME))");
}

QString PasteIndexSQL(bool IsAzure)
{
    if (IsAzure)
        return QStringLiteral("select a.name, N'IX' from sys.indexes a "
                              "where a.object_id = object_id(quotename(:OWNER) + N'.' + quotename(:TABLENAME)) "
                              "and a.index_id > 0 and a.is_hypothetical = 0 "
                              "and a.name not like N'_WA_Sys%'");
    return QStringLiteral(
        "select a.name, b.xtype from sysindexes as a "
        "left outer join sysobjects as b "
        "on a.name = b.name and b.parent_obj = object_id(quotename(:OWNER) + N'.' + quotename(:TABLENAME)) "
        "where a.id = object_id(quotename(:OWNER) + N'.' + quotename(:TABLENAME)) "
        "and a.indid between 1 and 250 "
        "and indexproperty(a.id, a.name, 'IsStatistics') = 0 "
        "and indexproperty(a.id, a.name, 'IsHypothetical') = 0 "
        "and ((b.xtype is null) or not(b.xtype = 'FK')) "
        "and a.name not like N'_WA_Sys%'");
}

QString PasteColumnSQL()
{
    return QStringLiteral("SELECT name, COLUMNPROPERTY(id, name, 'IsIdentity'), iscomputed, xtype from syscolumns "
                          "where id = object_id(quotename(:OWNER) + N'.' + quotename(:NAME)) ORDER BY colid");
}

TPasteTarget PasteTargetOf(const TzkTreeNode *node, int TreeSort, const QString &CurrentDatabase,
                           const QString &DefaultSchema)
{
    for (const TzkTreeNode *n = node; n; n = TreeSort == 0 ? n->Parent() : nullptr) {
        switch (n->ImageIndex()) {
        case kLoginDatabaseImage:
        case kAzureDatabaseImage: return {n->Text(), DefaultSchema};
        case kDatabaseImage: return {n->Text(), QString()};
        default: break;
        }
    }
    // The server node, or kinds above databases.
    return {CurrentDatabase, DefaultSchema};
}

TScriptOption PasteScriptOptions(const TScriptOption &User, bool Index)
{
    TScriptOption options(User);
    options.Insert = false;
    options.Database = 0;
    options.Owner = 0;
    options.Index = Index;
    options.Drop = false;
    return options;
}

// --- The commands -------------------------------------------------------------------

void TfrmObject::actCopyExecute()
{
    CopyObjectList.clear();
    QList<TCopyObjectList> copied;
    QStringList names;
    bool temporalSkipped = false;
    for (int i = 0; i < lstObject->ItemCount(); ++i) {
        if (!lstObject->IsSelected(i))
            continue;
        const TzkListItem &item = lstObject->Item(i);
        const QString database = item.SubItem(0);
        const QString schema = item.SubItem(1);
        if (item.ImageIndex == kTable && DBVer > 12 && !IsAzure) {
            TFDQuery *q = OpenSQL(Use(database) + PasteTemporalSQL(), {schema, item.Caption});
            const bool temporal = !q->Eof() && q->Fields(0)->AsInteger() == 2;
            q->Close();
            if (temporal) {
                temporalSkipped = true;
                continue;
            }
        }
        names << item.Caption;
        copied << TCopyObjectList{database, schema, item.Caption, item.ImageIndex, this};
    }
    CopyObjectList = copied;
    QGuiApplication::clipboard()->setText(names.join(QStringLiteral("\r\n")));
    // The paste key works at once.
    mnuObjectClick();
    if (temporalSkipped)
        ShowAppMessage(QStringLiteral("テンポラルテーブルをコピーできませんでした。\r\n"
                                      "コピーする場合はテンポラルの設定を解除してください。"),
                       MB_ICONWARNING);
}

namespace {

// The box of a paste whose script ran and whose commit failed: that the
// paste failed, what became of its work, then the commit's error.
QString PasteCommitFailedText(const EDDLCommitFailed &e)
{
    using TFate = EDDLCommitFailed::TFate;
    const QString head = e.Fate == TFate::RolledBack ? QStringLiteral(
                             "貼り付けに失敗しました。コミットできなかったため、貼り付けたオブジェクトはロールバック"
                             "されました。")
                         : e.Fate == TFate::Open
                             ? QStringLiteral("貼り付けを完了できませんでした。貼り付けたオブジェクトはコミットされない"
                                              "まま、トランザクションに残っています。")
                             : QStringLiteral("貼り付けを完了できませんでした。");
    return head + QLatin1Char('\n') + e.Error;
}

// Do two connection windows reach the same server? By the name each
// session reports, so that two spellings of one address count as one.
bool sameServer(TfrmObject *a, TfrmObject *b)
{
    if (a == b)
        return true;
    auto nameOf = [](TfrmObject *form) {
        try {
            TFDQuery *q = form->OpenSQL(QStringLiteral("select @@SERVERNAME"));
            const QString name = q->Eof() ? QString() : q->Fields(0)->AsString().trimmed();
            q->Close();
            return name;
        } catch (const std::exception &) {
            return QString();
        }
    };
    const QString name = nameOf(a);
    return !name.isEmpty() && name.compare(nameOf(b), Qt::CaseInsensitive) == 0;
}

} // namespace

void TfrmObject::actPasteExecute()
{
    // The execution window's wait runs the event loop: a connection window
    // closed meanwhile empties the shared list and may be a source.
    const QList<TCopyObjectList> entries = CopyObjectList;
    QPointer<TfrmObject> self(this);
    QPointer<TfrmObject> source;
    // A window closed meanwhile is freed only later.
    auto gone = [&] { return !self || self->Closed() || !source || source->Closed(); };
    QHash<TfrmObject *, bool> sameServerAs;
    for (const TCopyObjectList &entry : entries) {
        source = entry.SourceForm;
        if (gone())
            return;
        const TPasteTarget target =
            PasteTargetOf(lstTree->Selected(), zkOption.TreeSort, dmSQLServer ? dmSQLServer->DataBase() : g_DataBase,
                          GetCurrentSchema());
        const bool table = entry.ObjectType == kTable;
        bool withIndex = table;
        bool withData = false;
        TzkCheckList checks;
        if (table) {
            checks << TzkCheckItem{QStringLiteral("インデックスも含める"), &withIndex};
            // INSERT ... SELECT runs on the target and reads the source there.
            if (!sameServerAs.contains(source))
                sameServerAs.insert(source, sameServer(this, source));
            if (sameServerAs.value(source)) {
                withData = true;
                checks << TzkCheckItem{QStringLiteral("テーブルデータも含める"), &withData};
            }
        }
        QStringList owners;
        GetUser(owners, target.Database, false);
        QString name = entry.ObjectName;
        QString schema = target.Schema;
        if (!InputQueryDialog(TzkApplication::Title(), QStringLiteral("新規オブジェクト名"), name, checks, owners,
                              schema, false, TzkInputCheck::Name))
            return;
        // Blanks alone name no schema either; the box refused any other control character.
        if (TrimBlanks(schema).isEmpty()) {
            ShowAppMessage(QStringLiteral("コピー先のスキーマを選択してください。"), MB_ICONWARNING);
            return;
        }
        if (gone())
            return;

        QList<TPasteIndexPair> indexes;
        if (table && withIndex) {
            QStringList names;
            TFDQuery *q = source->OpenSQL(source->Use(entry.Database) + PasteIndexSQL(source->IsAzure),
                                          {entry.Schema, entry.ObjectName});
            for (; !q->Eof(); q->Next())
                names << q->Fields(0)->AsString();
            q->Close();
            for (const QString &old : std::as_const(names)) {
                QString answer = old;
                QString noOwner;
                if (!InputQueryDialog(TzkApplication::Title(), QStringLiteral("新規インデックス名"), answer, {}, {},
                                      noOwner, false, TzkInputCheck::Name))
                    return;
                indexes << TPasteIndexPair{old, answer};
            }
            if (gone())
                return;
        }

        const TScriptOption options = PasteScriptOptions(ScriptOption, table && withIndex);
        TMemoryScriptSink sink;
        QString error;
        const bool written = source->OutputScript(entry.ObjectType, entry.Database, entry.Schema, entry.ObjectName,
                                                  sink, schema, name, false, QString(), &error, &options);
        if (gone())
            return;
        QStringList lines = SplitScriptLines(sink.Text);
        if (lines.isEmpty()) {
            // A script that failed says why; an object without script is
            // passed over.
            if (!written)
                ShowAppMessage(entry.Database + QLatin1Char('.') + entry.Schema + QLatin1Char('.') + entry.ObjectName
                                   + QStringLiteral("\r\n") + error,
                               MB_ICONWARNING);
            continue;
        }
        SetPasteDatabaseLine(lines, target.Database);
        lines = RenamePastedScript(lines, entry.ObjectType, entry.Schema, entry.ObjectName, schema, name, indexes);

        if (table && withData) {
            QList<TPasteColumn> columns;
            TFDQuery *q =
                source->OpenSQL(source->Use(entry.Database) + PasteColumnSQL(), {entry.Schema, entry.ObjectName});
            for (; !q->Eof(); q->Next())
                columns << TPasteColumn{q->Fields(0)->AsString(),
                                        q->Fields(1)->AsString().trimmed() == QLatin1String("1"),
                                        q->Fields(2)->AsInteger() == 1, q->Fields(3)->AsInteger()};
            q->Close();
            lines << PasteDataLines(columns, entry.Database, entry.Schema, entry.ObjectName, schema, name);
        }

        // A refused preview or a failing run leaves this object out; the
        // execution window shows what failed.
        try {
            if (!TfrmDDLPreview::ShowWindow(lines, target.Database, schema, name))
                continue;
        } catch (const std::exception &) {
            continue;
        }
        QString commitFailed;
        try {
            TfrmDDLExec::ShowWindow(this, lines, TDDLRunKind::Script, QStringLiteral("貼り付け"));
        } catch (const EDDLCommitFailed &e) {
            commitFailed = PasteCommitFailedText(e);
        } catch (const std::exception &) {
        }
        TfrmDDLExec::WaitProc();
        // The run went through and its commit did not: told once its window
        // is closed, with what the server holds of the user's work.
        if (!commitFailed.isEmpty() && self && !self->Closed()) {
            const TNoticeOwner owner(dmSQLServer ? dmSQLServer->Connection : nullptr);
            ShowAppMessage(commitFailed, MB_ICONERROR);
        }
    }
    if (!self || self->Closed() || !zkMainForm)
        return;
    if (QMdiSubWindow *active = zkMainForm->MDIClient()->activeSubWindow())
        SendFormMessage(active->widget(), WM_RELOAD);
}
