#pragma once

#include "connection/fobject.h"
#include "connection/fobject_sql.h"
#include "connection/fsqlwait.h"
#include "controls/zkcomctrls.h"
#include "core/zkoption.h"

#include <QApplication>

#include <functional>

// The frame of a command over the object list's selected items: the wait
// cursor, the list's change event detached (deselecting each processed item
// must not run the selection handling) and an ESC from before forgotten;
// at the end, however it ends, the status bar's default text, the change
// event back and the cursor restored.
class TListLoopGuard
{
public:
    explicit TListLoopGuard(TfrmObject *form);
    ~TListLoopGuard();
    TListLoopGuard(const TListLoopGuard &) = delete;
    TListLoopGuard &operator=(const TListLoopGuard &) = delete;

private:
    TSQLWaitCursor m_wait;
    TfrmObject *m_form;
};

// The images of database nodes in the tree: another database, the
// connection's current one, and that on Azure SQL Database.
constexpr int kDatabaseImage = 1;
constexpr int kLoginDatabaseImage = 116;
constexpr int kAzureDatabaseImage = 137;

// The loop of a command over the list's selected items, inside its
// TListLoopGuard: in list order until ESC, the progress in the status bar,
// each item deselected once `work` is done with it (a raise ends the loop
// with the item still selected). With `scroll` each item is scrolled into
// view first.
void ForEachSelectedItem(TfrmObject *form, bool scroll,
                         const std::function<void(int item, const TzkListItem &listed)> &work);

// The caption of a menu item as the user reads it: mnemonic marks gone.
QString captionOf(const QAction *item);

// The first selected item after `item`, in list order; -1 when none.
inline int nextSelected(const TzkListView *list, int item)
{
    for (int i = item + 1; i < list->ItemCount(); ++i)
        if (list->IsSelected(i))
            return i;
    return -1;
}
