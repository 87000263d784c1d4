#include "tools/tools_register.h"

#include "connection/fobject_open.h"
#include "tools/fcomment.h"
#include "tools/fdbtest.h"
#include "tools/fgrant.h"
#include "tools/findexadviser.h"
#include "tools/floader.h"
#include "tools/flock.h"
#include "tools/fmatrix.h"
#include "tools/fsession.h"
#include "tools/fsqlcatch.h"
#include "tools/fsqlcrud.h"

void RegisterToolWindows()
{
    RegisterSessionWindow();
    // SQL capture: one window per login, server and database.
    RegisterSqlCatchWindow();
    // Index adviser: a further window every time.
    RegisterWindow(QStringLiteral("TfrmIndexAdviser"),
                   [](TfrmObject *owner, const TOpenArgs &) -> QWidget * { return new TfrmIndexAdviser(owner); });
    RegisterLockWindow();
    // A further reference matrix on the selection each time.
    RegisterWindow(QStringLiteral("TfrmMatrix"),
                   [](TfrmObject *owner, const TOpenArgs &) -> QWidget * { return new TfrmMatrix(owner); });
    RegisterCommentWindow();
    RegisterSQLCRUDWindow();
    // Object permissions: one window per login, server and database.
    RegisterGrantWindow();
    // The load test: one window per connection.
    RegisterDBTestWindow();
    // BCP: one window per login, server and database.
    RegisterLoaderWindow();
}
