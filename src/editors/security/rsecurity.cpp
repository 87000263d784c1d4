/*
 * Turns script items into single lines for the source editor, matches combo texts exactly, and
 * brackets a statement between a commit and a transaction restart.
 */
#include "editors/security/rsecurity.h"

#include "connection/fobject.h"
#include "connection/fsqlwait.h"
#include "editors/fobjecteditor.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"

#include <QComboBox>

QStringList ScriptByLine(const QStringList &items)
{
    QStringList lines;
    // Splits at CR LF only: "use [db]" CR LF "go" gives two lines, an empty item one empty line.
    for (const QString &item : items)
        lines << item.split(QStringLiteral("\r\n"));
    return lines;
}

bool ComboListed(const QComboBox *combo, const QString &text)
{
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i) == text)
            return true;
    return false;
}

void ShowSourceLines(TfraMemo *frame, const QStringList &items)
{
    TzkMemo *memo = frame->txtSQL;
    memo->Lines()->Assign(ScriptByLine(items));
    // Cleared after Assign, or undo could bring back the previous text.
    memo->EditorUndoObj()->Clear();
    memo->SetRow(0);
    memo->SetCol(0);
    frame->ShowData();
}

void ExecuteOutsideTransaction(TfrmObject *owner, const QString &sql)
{
    TSQLWaitCursor wait;
    CommitOpenTransaction(owner);
    // Built only once the commit has returned; the destructor also runs while an exception from
    // ExecuteSQL unwinds.
    struct Restart
    {
        TfrmObject *owner;
        ~Restart() { StartAutoTransaction(owner); }
    } restart{owner};
    owner->ExecuteSQL(sql);
}
