/*
 * Holds the shared main-window pointer, delivers messages and links combo items to connection
 * windows. An item stores a QPointer to the window's widget, and the other combo functions read it
 * back through ComboConnection.
 */
#include "core/zkwindows.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

IzkMainForm *zkMainForm = nullptr;

int ServerVersionOverride = 0;
QString ExcelFilter;
QString ExcelMacroFilter;

void SendFormMessage(QWidget *form, QEvent::Type message)
{
    if (!form)
        return;
    // May live on the stack, as sendEvent returns only after the event is handled.
    QEvent event(message);
    QCoreApplication::sendEvent(form, &event);
}

TzkConnectionWindow *ComboConnection(const QComboBox *combo, int index)
{
    if (!combo || index < 0 || index >= combo->count())
        return nullptr;
    // Guarded: a combo may still show a connection window that has just
    // closed, until its window hears of the change.
    const QPointer<QObject> object = combo->itemData(index).value<QPointer<QObject>>();
    // A cross-cast from the widget to the interface, which is no QObject; a destroyed window or an
    // item without one gives null.
    return dynamic_cast<TzkConnectionWindow *>(object.data());
}

void AddComboConnection(QComboBox *combo, const QString &text, TzkConnectionWindow *form)
{
    combo->addItem(text, QVariant::fromValue(QPointer<QObject>(form ? form->Form() : nullptr)));
}

int ComboIndexOf(const QComboBox *combo, const TzkConnectionWindow *form)
{
    if (!combo || !form)
        return -1;
    // Items whose window is gone yield null and cannot match, since `form` is not null here.
    for (int i = 0; i < combo->count(); ++i)
        if (ComboConnection(combo, i) == form)
            return i;
    return -1;
}

QString SessionMark(const TzkConnectionWindow *form)
{
    if (!form || form->SPID <= 0)
        return QString();
    return QStringLiteral(" (SPID %1)").arg(form->SPID);
}

QString ComboConnectionLabel(const QComboBox *combo, int index)
{
    if (!combo || index < 0 || index >= combo->count())
        return QString();
    return combo->itemText(index) + SessionMark(ComboConnection(combo, index));
}
