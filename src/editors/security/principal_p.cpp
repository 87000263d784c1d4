#include "editors/security/principal_p.h"

#include "connection/fobject.h"
#include "connection/fsqlwait.h"
#include "editors/fobjecteditor.h"
#include "platform/db/dbquery.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QTabWidget>

QStringList ScriptByLine(const QStringList &items)
{
    QStringList lines;
    for (const QString &item : items)
        lines << item.split(QStringLiteral("\r\n"));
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

void ExecuteDrop(TfrmObject *owner, const QString &statement, bool outsideTransaction)
{
    TSQLWaitCursor wait;
    if (!outsideTransaction) {
        owner->ExecuteSQL(statement);
        return;
    }
    CommitOpenTransaction(owner);
    struct Restart
    {
        TfrmObject *owner;
        ~Restart() { StartAutoTransaction(owner); }
    } restart{owner};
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
