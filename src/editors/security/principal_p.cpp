#include "editors/security/principal_p.h"

#include "connection/fobject.h"
#include "connection/fsqlwait.h"
#include "core/dsqlserver.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "editors/fobjecteditor.h"
#include "platform/db/dbquery.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"

#include <QComboBox>
#include <QEvent>
#include <QSignalBlocker>
#include <QTabWidget>

QStringList ScriptByLine(const QStringList &items)
{
    QStringList lines;
    for (const QString &item : items)
        lines << item.split(QStringLiteral("\r\n"));
    return lines;
}

QStringList PrincipalCompileScript(TPrincipalPage page, bool dropFirst, bool create, const QString &source,
                                   const TPrincipalBuilders &b)
{
    QStringList S;
    // The source page replaces the object: the edited text runs after the
    // drop, and a failing text leaves the object dropped.
    if (dropFirst)
        b.Drop(S);
    switch (page) {
    case ppDefine:
        if (create)
            b.Create(S);
        else
            b.Alter(S);
        break;
    case ppSource: S << TextToList(source); break;
    case ppResource:
        if (b.Grant)
            b.Grant(S);
        break;
    }
    return ScriptByLine(S);
}

QStringList PrincipalScript(bool drop, const TPrincipalBuilders &b)
{
    QStringList lines;
    if (drop)
        b.Drop(lines);
    else
        b.Create(lines);
    return lines;
}

bool ComboLists(const QComboBox *combo, const QString &text)
{
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i) == text)
            return true;
    return false;
}

void FillComboKeepingText(QComboBox *combo, const QStringList &items, bool &loading)
{
    const QString text = combo->currentText();
    const bool was = loading;
    loading = true;
    combo->setUpdatesEnabled(false);
    combo->clear();
    combo->addItems(items);
    combo->setEditText(text);
    combo->setUpdatesEnabled(true);
    loading = was;
}

namespace {

class TResizeFit : public QObject
{
public:
    TResizeFit(QWidget *watched, std::function<void()> fit)
        : QObject(watched)
        , m_fit(std::move(fit))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            m_fit();
        return false;
    }

private:
    std::function<void()> m_fit;
};

} // namespace

void FitOnResize(QWidget *watched, std::function<void()> fit)
{
    new TResizeFit(watched, std::move(fit));
}

void ShowPage(QTabWidget *pages, QWidget *page, bool visible, QWidget *fallback)
{
    const int index = pages->indexOf(page);
    if (pages->isTabVisible(index) == visible)
        return;
    if (!visible && pages->currentWidget() == page && fallback && fallback != page) {
        const QSignalBlocker quiet(pages);
        pages->setCurrentWidget(fallback);
    }
    pages->setTabVisible(index, visible);
}

void ShowSourceLines(TfraMemo *frame, const QStringList &items)
{
    TzkMemo *memo = frame->txtSQL;
    memo->Lines()->Assign(ScriptByLine(items));
    memo->EditorUndoObj()->Clear();
    memo->SetRow(0);
    memo->SetCol(0);
    frame->ShowData();
}

void ExecuteOutsideTransaction(TfrmObject *owner, const QString &sql)
{
    TSQLWaitCursor wait;
    CommitOpenTransaction(owner);
    struct Restart
    {
        TfrmObject *owner;
        ~Restart() { StartAutoTransaction(owner); }
    } restart{owner};
    owner->ExecuteSQL(sql);
}

void ExecuteDrop(TfrmObject *owner, const QString &statement, bool outsideTransaction)
{
    if (outsideTransaction) {
        ExecuteOutsideTransaction(owner, statement);
        return;
    }
    TSQLWaitCursor wait;
    owner->ExecuteSQL(statement);
}

QStringList DatabaseUserNames(TfrmObject *owner, const QString &database)
{
    TSQLWaitCursor wait;
    QStringList names;
    TFDQuery *q = owner->OpenSQL(owner->Use(database) + QStringLiteral("select name from sysusers order by name"));
    for (q->First(); !q->Eof(); q->Next())
        names << q->Fields(0)->AsString();
    q->Close();
    return names;
}

TUserScriptContext PrincipalScriptContext(const TfrmObjectEditor *editor, const QString &database)
{
    TUserScriptContext c;
    c.DBVer = editor->Connection()->DBVer;
    c.IsAzure = editor->Connection()->IsAzure;
    c.ScriptMode = editor->ScriptMode();
    c.DatabaseOption = editor->Options().Database;
    c.LogonDatabase = editor->Connection()->g_DataBase;
    c.Database = database;
    return c;
}

TzkPermissionGrid::THost PrincipalGridHost(TfrmObjectEditor *editor, std::function<QString()> principal,
                                           std::function<QString()> database, std::function<bool()> pageVisible)
{
    TzkPermissionGrid::THost host;
    host.PrincipalName = principal;
    host.DatabaseName = database;
    host.Login = [editor] { return editor->Connection()->g_UserID; };
    host.ScriptMode = [editor] { return editor->ScriptMode(); };
    host.PageVisible = std::move(pageVisible);
    host.SetModified = [editor] { editor->SetModified(true); };
    host.Reload = [editor] { editor->Reload(); };
    host.ScriptContext = [editor, principal, database] {
        TGrantScriptContext c;
        c.ScriptMode = editor->ScriptMode();
        c.DatabaseOption = editor->Options().Database;
        c.IsAzure = editor->Connection()->IsAzure;
        c.LogonDatabase = editor->Connection()->g_DataBase;
        c.Database = database();
        c.Principal = principal();
        return c;
    };
    host.NotFound = [](const QString &text) { EditorServices().Message(text, MB_OK | MB_ICONERROR); };
    return host;
}

QString PrincipalCaption(const QString &typeWord, const QString &database, const QString &name, TfrmObject *owner)
{
    const TdmSQLServer *dm = owner->dmSQLServer;
    return typeWord + QStringLiteral(" - ") + (database.isEmpty() ? QString() : database + QLatin1Char('.')) + name
           + QStringLiteral(" @ ") + (dm ? dm->Server() : QString()) + QLatin1Char('.')
           + (dm ? dm->DataBase() : QString());
}
