#pragma once

#include "connection/fobject_open.h"
#include "core/zkforms.h"

#include <QList>
#include <QString>
#include <QStringList>

class QMdiArea;
class TfrmObject;

// Stands in the opening table for a real window, so that a test of a command
// sees which window it opened and with what: an MDI child that keeps its
// class and its arguments. One window per object, as the real windows: a
// second open of the same object brings the first to the front and raises
// EAbort; every new object gets its own.
class TfrmWindowDouble : public TzkForm
{
    Q_OBJECT
public:
    TfrmWindowDouble(TfrmObject *owner, const QString &windowClass, const TOpenArgs &args);
    // Raises EAbort when the window of that object is open already.
    void Init();

    QString WindowClass() const { return m_windowClass; }
    const TOpenArgs &Args() const { return m_args; }

private:
    QString m_windowClass;
    TOpenArgs m_args;
};

// Registers the double as the factory of each class (in place of what was
// registered).
void RegisterWindowDoubles(const QStringList &windowClasses);

// The classes the connection window and the main window open: the opening
// table as a test of their commands needs it.
QStringList CommandWindowClasses();

// The doubles of a class open in the area, in creation order.
QList<TfrmWindowDouble *> WindowDoubles(const QMdiArea *area, const QString &windowClass);
