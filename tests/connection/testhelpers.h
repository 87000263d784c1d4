#pragma once

#include "connection/fddlexec.h"
#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "core/zkapp.h"
#include "core/zkoption.h"
#include "core/zkstdctl.h"
#include "mainwindow/fixture.h"
#include "platform/db/db.h"
#include "platform/db/dbwait.h"
#include "support/scripted/scriptedbackend.h"
#include "support/runwindow/runwindowuser.h"
#include "support/stop/stopwhenheld.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QDirIterator>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <ostream>

// Readable texts in test failures.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '[' << l.join(QStringLiteral(" | ")).toStdString() << ']';
}

// Answers the question `box` with Y or N, as the user's key does; a box
// that is not that question fails the test with its text.
inline void PressKey(QWidget *box, Qt::Key answer)
{
    const QString button = answer == Qt::Key_Y ? QStringLiteral("Yes") : QStringLiteral("No");
    if (!box->findChild<QAbstractButton *>(button)) {
        Click(box, button);
        return;
    }
    QTest::keyClick(box, answer);
}

// The stop of the open run window as a user makes it (for TStopWhenHeld):
// a mouse click on 中止, and its question answered by the key `answer` (Y
// or N), both through the statement's wait as a user's input goes.
// `question` receives the question's text.
inline TStopAction StopRun(Qt::Key answer, QString *question = nullptr)
{
    return {QStringLiteral("the click on 中止"), [answer, question]() -> QString {
                TfrmDDLExec *run = TfrmDDLExec::Current();
                if (!run || !run->isVisible())
                    return QStringLiteral("no run window was open");
                WhenModal(
                    [answer, question](QWidget *box) {
                        if (question)
                            if (const auto *label = box->findChild<QLabel *>(QStringLiteral("Message")))
                                *question = label->text();
                        PressKey(box, answer);
                    },
                    QApplication::activeModalWidget());
                return ClickButton(run->btnCancel).run();
            }};
}

// The stop of the open run window that lands between two batches: 中止 is
// clicked while the server holds `statement`, and the question is answered
// yes only once the server has answered it and the run has taken the answer,
// so that the run takes the stop
// after that batch has ended.
inline TStopAction StopRunAfterHeld(const TdsServer &server, const QString &statement)
{
    return {QStringLiteral("the click on 中止, answered after the batch"), [&server, statement]() -> QString {
                TfrmDDLExec *run = TfrmDDLExec::Current();
                if (!run || !run->isVisible())
                    return QStringLiteral("no run window was open");
                WhenModal(
                    [&server, statement](QWidget *box) {
                        while (server.heldStatements().filter(statement, Qt::CaseInsensitive).size() > 0)
                            QTest::qWait(5);
                        // The server's answer must also have reached the run:
                        // under load the statement's job can still be reading
                        // it, and the stop would then cancel that batch.
                        while (TDBWait::RunningJobs() > 0)
                            QTest::qWait(5);
                        PressKey(box, Qt::Key_Y);
                    },
                    QApplication::activeModalWidget());
                return ClickButton(run->btnCancel).run();
            }};
}

// What the application's error display was given, in order (install with
// TzkApplication::SetExceptionHandler(RecordShownException)).
inline QStringList &ShownExceptions()
{
    static QStringList shown;
    return shown;
}
inline void RecordShownException(const std::exception &e)
{
    ShownExceptions() << QString::fromUtf8(e.what());
}

// The main window on screen, with what reaches the error display recorded.
class ShownMainWindowTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        createMain()->show();
        processEvents();
        ShownExceptions().clear();
        TzkApplication::SetExceptionHandler(RecordShownException);
    }
    void TearDown() override
    {
        TzkApplication::SetExceptionHandler(nullptr);
        main.reset();
        MainWindowTest::TearDown();
    }
};

// Windows authentication as a server that trusts the machine would see it:
// the session belongs to the domain account.
class TrustedBackend : public TScriptedBackend
{
public:
    using TScriptedBackend::TScriptedBackend;
    void Connect(const TFDConnectionParams &params) override
    {
        TFDConnectionParams trusted = params;
        if (trusted.Value(QStringLiteral("OSAuthent")) == QLatin1String("Yes")) {
            trusted.SetValue(QStringLiteral("OSAuthent"), QStringLiteral("No"));
            trusted.SetValue(QStringLiteral("User_Name"), QStringLiteral("CORP\\tanaka"));
        }
        TScriptedBackend::Connect(trusted);
    }
};

// Connection windows on the scripted backend with the demo catalogue.
class ConnectionWindowTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        saved = zkOption;
        script = std::make_shared<TScript>();
        QString error;
        ASSERT_TRUE(script->LoadFile(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        useBackend(false);
    }
    void TearDown() override
    {
        main.reset();
        TFDConnection::SetDefaultBackendFactory({});
        zkOption = saved;
        ServerVersionOverride = 0;
        CopyObjectList.clear();
        ShownMainWindowTest::TearDown();
    }
    void useBackend(bool trusted)
    {
        auto s = script;
        if (trusted)
            TFDConnection::SetDefaultBackendFactory([s] { return std::make_unique<TrustedBackend>(s); });
        else
            TFDConnection::SetDefaultBackendFactory([s] { return std::make_unique<TScriptedBackend>(s); });
    }
    void rules(const char *text)
    {
        QString error;
        ASSERT_TRUE(script->LoadText(QString::fromUtf8(text), QStringLiteral("inline"), &error)) << error.toStdString();
    }
    TfrmObject *logon(const QString &sid = QStringLiteral("SalesDB"), const QString &user = QStringLiteral("zkdemo"),
                      const QString &server = QStringLiteral("srv1"), TColor color = clBtnFace)
    {
        script->ClearLog();
        return new TfrmObject(main.get(), sid, user, QStringLiteral("pw"), server, color, false);
    }
    // The statements of the window, without the session settings the
    // database layer sends after each logon and its reads of the server's
    // transaction.
    QStringList sentByTheWindow() const
    {
        QStringList sent = script->Statements();
        sent.removeIf([](const QString &s) {
            return s.startsWith(QLatin1String("SET TEXTSIZE"))
                   || s.startsWith(QLatin1String("select @@TRANCOUNT, XACT_STATE()"));
        });
        return sent;
    }
    QMdiArea *area() const { return main->MDIClient(); }
    QComboBox *combo() const { return main->cmbDBName(); }

    std::shared_ptr<TScript> script;
    TzkOption saved;
};

// The files below a folder, relative to it, sorted.
inline QStringList FilesBelow(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}
