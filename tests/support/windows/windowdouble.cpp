/*
 * Puts light MDI children into the opening table, so that a test can run a command and look at
 * what it opened. RegisterWindowDoubles gives each class name a factory that builds a double and
 * then runs its Init; WindowDoubles later finds the doubles in the area by the class name they
 * kept. Init is apart from the constructor because it can end in EAbort.
 */
#include "support/windows/windowdouble.h"

#include "connection/fobject.h"
#include "core/zkactions.h"
#include "core/zksub_objtype.h"
#include "mainwindow/fmain.h"
#include "platform/rtl/exceptions.h"

#include <QMdiArea>
#include <QMdiSubWindow>

TfrmWindowDouble::TfrmWindowDouble(TfrmObject *owner, const QString &windowClass, const TOpenArgs &args)
    : TzkForm(owner)
    , m_windowClass(windowClass)
    , m_args(args)
{
    setObjectName(QStringLiteral("frmWindowDouble"));
}

void TfrmWindowDouble::Init()
{
    QString what = ObjTypeToName(m_args.ObjectType);
    if (what.isEmpty())
        what = m_windowClass;
    const QString name = !m_args.ObjectName.isEmpty() ? m_args.ObjectName : QStringLiteral("(新規)");
    QStringList path;
    for (const QString &part : {m_args.DataBase, m_args.Schema, name})
        if (!part.isEmpty())
            path << part;
    // A tool window opens on no object: its class alone names it.
    const bool tool = m_args.ObjectType == 0 && m_args.ObjectName.isEmpty();
    // Database D, schema S and object T end the caption in "D.S.T"; without a schema it is "D.T".
    QString caption = tool ? what : what + QStringLiteral(" - ") + path.join(QLatin1Char('.'));
    if (TzkConnectionWindow *connection = OwnerForm())
        caption += QStringLiteral(" (") + connection->GetConnectInfo({}, {}, false) + QLatin1Char(')');
    // Added before the search, which is given the finished caption: an execution window then
    // differs from another double on the same object.
    if (m_windowClass == QLatin1String("TfrmExecProc"))
        caption = QStringLiteral("実行 - ") + caption;
    // One window per object and connection; every new object gets its own.
    if (!m_args.ObjectName.isEmpty() && zkMainForm
        && zkMainForm->FindWindow(staticMetaObject, caption, true, OwnerForm()))
        Abort();
    SetObjType(m_args.ObjectType);
    InitForm();
    setWindowTitle(caption);
    resize(420, 220);
    CreateTaskButton();
    SetTaskCaption(tool ? what : name);
    ShowMDIChild();
    SetIcon(m_args.ObjectType);
}

void RegisterWindowDoubles(const QStringList &windowClasses)
{
    for (const QString &windowClass : windowClasses) {
        RegisterWindow(windowClass, [windowClass](TfrmObject *owner, const TOpenArgs &args) -> QWidget * {
            auto *window = new TfrmWindowDouble(owner, windowClass, args);
            // When Init raises, the caller gets no pointer, so the double is deleted here before
            // the exception goes on.
            try {
                window->Init();
            } catch (...) {
                delete window;
                throw;
            }
            return window;
        });
    }
}

QStringList CommandWindowClasses()
{
    return ConnectionWindowClasses() + MainWindowClasses();
}

QList<TfrmWindowDouble *> WindowDoubles(const QMdiArea *area, const QString &windowClass)
{
    QList<TfrmWindowDouble *> out;
    // All doubles share one C++ type, so the cast alone can't tell them apart; the class name
    // does.
    for (QMdiSubWindow *w : area->subWindowList(QMdiArea::CreationOrder))
        if (auto *window = qobject_cast<TfrmWindowDouble *>(w->widget());
            window && window->WindowClass() == windowClass)
            out << window;
    return out;
}
