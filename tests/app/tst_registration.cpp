// The opening table as the program fills it at start-up: every class a
// window of the program opens through it is there and opens a window of its
// own; every script kind has its generator, and tables and views their
// definition reports.
#include "common/startupwindows.h"
#include "connection/fobject_report.h"
#include "connection/fobject_script.h"
#include "core/modal.h"
#include "core/zkoption.h"
#include "mainwindow/fmain.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMap>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using RegistrationTest = StartupWindowsTest;

// Every kind code the dispatch tables could be asked for.
constexpr int kKinds = 256;

// The first kind whose objects open in each class.
QMap<QString, int> kindsOfClasses()
{
    QMap<QString, int> kinds;
    for (int kind = kKinds - 1; kind >= 0; --kind) {
        const QString windowClass =
            ObjectWindowCall(kind, QString(), QString(), QString(), omDefine, 0, QString()).WindowClass;
        if (!windowClass.isEmpty())
            kinds.insert(windowClass, kind);
    }
    return kinds;
}

TEST_F(RegistrationTest, EveryClassTheWindowsOpenIsRegistered)
{
    QStringList needed = ConnectionWindowClasses() + MainWindowClasses() + kindsOfClasses().keys();
    needed.removeDuplicates();
    for (const QString &windowClass : needed)
        EXPECT_TRUE(WindowRegistered(windowClass)) << windowClass.toStdString();
}

TEST_F(RegistrationTest, EveryScriptKindHasItsGeneratorAndTablesAndViewsTheirReports)
{
    int kinds = 0;
    for (int kind = 0; kind < kKinds; ++kind) {
        const TScriptCall call = ScriptCall(kind, QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("x"),
                                            QString(), QString(), QString(), false);
        if (call.WindowClass.isEmpty())
            continue;
        ++kinds;
        EXPECT_TRUE(FindScriptGenerator(call.WindowClass)) << kind << " " << call.WindowClass.toStdString();
    }
    EXPECT_GT(kinds, 0);
    for (int kind : {45, 47})
        EXPECT_TRUE(ExcelReportWritersRegistered(kind)) << kind;
}

// Every class opens: an object window on a new object of its kind in
// SalesDB, as the new-object commands open it; the procedure runner and the
// generator on a demo procedure and table; a tool window on SalesDB. A modal
// dialog's factory shows it and returns nothing once it is closed.
TEST_F(RegistrationTest, EveryRegisteredClassOpensItsWindow)
{
    // A trace folder is set: the trace windows would otherwise ask for one.
    const QStringList path = TrcOption.Path;
    TrcOption.Path = QStringList{QStringLiteral("/srv/trace/")};
    const QMap<QString, int> kinds = kindsOfClasses();
    QStringList modals; // the modal windows shown: their names, a message its text
    const auto close = [&modals](QWidget *w) {
        const auto *message = w->findChild<QLabel *>(QStringLiteral("Message"));
        modals << (message ? QStringLiteral("message: ") + message->text() : w->objectName());
        if (auto *dialog = qobject_cast<QDialog *>(w))
            dialog->reject();
        else
            w->close();
        return true;
    };
    const QStringList classes = RegisteredWindowClasses();
    EXPECT_GE(classes.size(), 40);
    for (const QString &windowClass : classes) {
        SCOPED_TRACE(windowClass.toStdString());
        TOpenArgs args;
        args.DataBase = QStringLiteral("SalesDB");
        if (windowClass == QLatin1String("TfrmJob") || windowClass == QLatin1String("Tfrmjobschedule")) {
            // As the job list's new command: the kind alone.
            args = TOpenArgs{};
            args.ObjectType = kinds.value(windowClass);
        } else if (kinds.contains(windowClass)) {
            args = ObjectWindowCall(kinds.value(windowClass), args.DataBase, QStringLiteral("dbo"), QString(), omDefine,
                                    0, QString())
                       .Args;
        } else if (windowClass == QLatin1String("TfrmExecProc")) {
            args.ObjectType = 51;
            args.Schema = QStringLiteral("dbo");
            args.ObjectName = QStringLiteral("usp_RegisterOrder");
        } else if (windowClass == QLatin1String("TfrmDataGenerate")) {
            args.Schema = QStringLiteral("dbo");
            args.ObjectName = QStringLiteral("Orders");
        }
        modals.clear();
        QWidget *window = nullptr;
        {
            AnswerModals closer(close);
            EXPECT_NO_THROW(window = CreateRegisteredWindow(windowClass, form, args));
        }
        processEvents();
        // A message would say the window failed to open.
        for (const QString &shown : modals)
            EXPECT_FALSE(shown.startsWith(QStringLiteral("message: "))) << shown.toStdString();
        if (window) {
            EXPECT_TRUE(window->isVisible());
            delete window;
            processEvents();
        } else {
            EXPECT_FALSE(modals.isEmpty()) << "neither a window nor a dialog";
        }
    }
    TrcOption.Path = path;
}

} // namespace
