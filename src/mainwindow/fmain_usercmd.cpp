// The main window's menus built from files and addresses: user commands,
// reports and the product's web pages.

#include "mainwindow/fmain.h"

#include "connection/fobject.h"
#include "connection/zkusercmd.h"
#include "controls/zkxlsdef.h"
#include "core/zkshortcut.h"
#include "core/zksub.h"
#include "core/zkurls.h"

#include <QAction>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>

#include <functional>

namespace {

// Removes the generated items: everything before the separator.
QAction *clearGenerated(QMenu *menu, const QString &separator)
{
    const QList<QAction *> items = menu->actions();
    for (QAction *item : items) {
        if (item->objectName() == separator)
            return item;
        menu->removeAction(item);
        delete item;
    }
    return nullptr;
}

// Adds a generated item before the separator: the name as its caption (an
// "&" shown as such) and as its data, which the click handlers read.
QAction *addNameItem(QMenu *menu, QAction *separator, const QString &name, int tag,
                     const std::function<void(QAction *)> &click)
{
    auto *item = new QAction(QString(name).replace(QLatin1Char('&'), QLatin1String("&&")), menu);
    item->setData(name);
    item->setProperty("Tag", tag);
    QObject::connect(item, &QAction::triggered, menu, [item, click] { click(item); });
    menu->insertAction(separator, item);
    return item;
}

} // namespace

QMenu *TfrmMain::mnuCommandMenu() const
{
    return menuBar()->findChild<QMenu *>(QStringLiteral("mnuCommandMenu"));
}

void TfrmMain::SetCommandList()
{
    QMenu *menu = mnuCommandMenu();
    if (!menu)
        return;
    QAction *separator = clearGenerated(menu, QStringLiteral("mnuTB1"));
    QList<TUserCommandEntry> entries;
    QHash<QString, int> keys;
    for (const QString &name : UserCommandNames()) {
        TUserCommand command;
        try {
            command = ReadUserCommand(UserCommandFile(name), kMenuMissingVersion);
        } catch (const Exception &) {
            // Listed with number, key and tag 0.
        }
        entries.append({name, command.Seq});
        keys.insert(name, command.ShortCut);
    }
    OrderUserCommands(entries);
    for (const TUserCommandEntry &entry : std::as_const(entries)) {
        QAction *item =
            addNameItem(menu, separator, entry.Name, entry.Seq, [this](QAction *a) { mnuUserCommandClick(a); });
        item->setShortcut(ShortCutWordToKey(TShortCut(keys.value(entry.Name))));
    }
    ForEachConnectionWindow([](TfrmObject *form) { form->SetCommandList(); });
}

void TfrmMain::ForEachConnectionWindow(const std::function<void(TfrmObject *)> &work)
{
    // From the last to the first, as the windows are listed.
    const QList<QMdiSubWindow *> children = MDIChildren();
    for (auto it = children.crbegin(); it != children.crend(); ++it)
        if (auto *form = dynamic_cast<TfrmObject *>((*it)->widget()))
            work(form);
}

void TfrmMain::SetReportList()
{
    QMenu *menu = mnuReportMenu();
    if (!menu)
        return;
    QAction *separator = clearGenerated(menu, QStringLiteral("mnuTB2"));
    const QStringList names = ReportDefinitionNames();
    for (const QString &name : names) {
        int tag = 0;
        try {
            const QXmlStreamAttributes def =
                ReadZkDocElement(ReportDefinitionFile(name), QStringLiteral("XLSDEF"), kStrictMissingVersion);
            // The object list is the first report item; it and an unknown
            // kind give 0.
            if (FindRepData(def.value(QStringLiteral("TYPE")).toString(), 1) != rtObject)
                tag = ZkDocInt(def, QStringLiteral("OUTPUTTYPE")) + 1;
        } catch (const Exception &) {
        }
        addNameItem(menu, separator, name, tag, [this](QAction *a) { mnuReportClick(a); });
    }
    ForEachConnectionWindow([](TfrmObject *form) { form->SetReportList(); });
}

void TfrmMain::SetHomePage()
{
    auto *menu = findChild<QMenu *>(QStringLiteral("mnuHelpHomePage"));
    if (!menu)
        return;
    menu->clear();
    if (!HomePageAddress().isEmpty())
        menu->addAction(Action(QStringLiteral("actHelpHomePageTop")));
    if (!FAQPageAddress().isEmpty())
        menu->addAction(Action(QStringLiteral("actHelpHomePageFAQ")));
    menu->menuAction()->setEnabled(!menu->actions().isEmpty());
}
