#pragma once

#include "connection/fobject.h"
#include "connection/fobject_loop.h"
#include "connection/fobject_sql.h"
#include "connection/fsqlwait.h"
#include "controls/zkcomctrls.h"
#include "core/zkoption.h"

#include <QApplication>

#include <functional>

// The images of database nodes in the tree: another database, the
// connection's current one, and that on Azure SQL Database.
constexpr int kDatabaseImage = 1;
constexpr int kLoginDatabaseImage = 116;
constexpr int kAzureDatabaseImage = 137;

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
