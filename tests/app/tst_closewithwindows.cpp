// A connection window closed, and the program ended, with windows open on
// the connection: the SQL window whose session holds the user's work, the
// table editor, the view editor with a changed source (いいえ to the compile
// question) and the grant tool after its run. As each window goes another
// comes to the front; in whatever order they were in front before, none of
// them may reach the connection window on its way out.

#include "common/startupwindows.h"

#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkoption.h"
#include "editors/schema/fview.h"
#include "editors/table/ftable.h"
#include "platform/db/db.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fsql.h"
#include "sqlwindow/rMemo.h"
#include "tools/fgrant.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace {

class CloseWithWindowsTest : public StartupWindowsTest
{
protected:
    void SetUp() override
    {
        StartupWindowsTest::SetUp();
        zkOption.UseLowerName = true;
        zkOption.AutoTran = false;
        zkOption.KeepAliveEnabled = false;
        // The user's work is rolled back without a question: the compile
        // question is the one box of the close.
        zkOption.SessionKilledMode = skmRollBack;
    }

    // The windows on the connection window `form`; the table editor opened
    // first, the others then brought to the front in `order`.
    struct TWindows
    {
        QPointer<TfrmObject> connection;
        QPointer<TfrmSQL> sql;
        QPointer<TfrmTable> table;
        QPointer<TfrmView> view;
        QPointer<TfrmGrant> grant;
        bool allGone() const { return !connection && !sql && !table && !view && !grant; }
    };
    TWindows openWindows(const std::array<int, 3> &order)
    {
        TWindows w;
        w.connection = form;
        form->lstTree->OnChange = nullptr;
        {
            TFDQuery user;
            user.SetConnection(form->dmSQLServer->Connection);
            user.SetUserSql(true);
            user.ExecSQL(QStringLiteral("begin tran"));
            user.ExecSQL(QStringLiteral("update dbo.Products set ProductName = N'zk' where ProductID = 101"));
        }
        EXPECT_TRUE(form->dmSQLServer->Connection->InTransaction());
        w.table = TfrmTable::Open(form, "SalesDB", "dbo", "Customers", omDefine, 0);
        w.sql = qobject_cast<TfrmSQL *>(CreateRegisteredWindow(QStringLiteral("TfrmSQL"), form, {}));
        w.view = TfrmView::Open(form, "SalesDB", "sales", "vw_StaffSales", omSource, 0);
        if (w.view)
            w.view->fraMemo->txtSQL->SetSelText(QStringLiteral("-- changed\r\n"));
        selectCustomers();
        w.grant = qobject_cast<TfrmGrant *>(CreateRegisteredWindow(QStringLiteral("TfrmGrant"), form, {}));
        processEvents();
        if (!w.table || !w.sql || !w.view || !w.grant) {
            ADD_FAILURE() << "a window did not open";
            return w;
        }
        EXPECT_TRUE(w.view->Modified());
        runGrant(w.grant);
        const std::array<QWidget *, 3> windows{w.sql, w.view, w.grant};
        for (int i : order) {
            area()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(windows[i]->parentWidget()));
            processEvents();
        }
        return w;
    }

    void selectCustomers()
    {
        TzkListView *l = form->lstObject;
        l->ClearItems();
        for (const char *c : {"名前", "データベース", "所有者", "タイプ"})
            l->AddColumn(QString::fromUtf8(c), 80);
        TzkListItem item;
        item.Caption = QStringLiteral("Customers");
        item.ImageIndex = 45;
        item.SubItems = {QStringLiteral("SalesDB"), QStringLiteral("dbo"), QString()};
        l->SetSelected(l->AddItem(item), true);
    }

    static void runGrant(TfrmGrant *w)
    {
        for (int i = 0; i < w->lstUser->ItemCount(); ++i)
            if (w->lstUser->Item(i).Caption == QLatin1String("sato")) {
                w->lstUser->ClearSelection();
                w->lstUser->SetSelected(i, true);
            }
        const qsizetype alter = w->Privileges().indexOf(QStringLiteral("ALTER"));
        ASSERT_GE(alter, 0);
        w->grdGrant->SetChecked(1, int(alter) + 1, true);
        EXPECT_EQ(MessagesDuring([w] { w->actExec->trigger(); }, {"Yes"}).value(0), "権限を付与しますか？");
    }

    // Runs the close and says which windows came to the front meanwhile
    // while working on a connection window that had left the main window's
    // combo (one going or gone).
    QStringList activationsReachingAGoneConnection(const std::function<void()> &close)
    {
        QStringList reached;
        QObject probe;
        QObject::connect(area(), &QMdiArea::subWindowActivated, &probe, [this, &reached](QMdiSubWindow *frame) {
            QWidget *w = frame ? frame->widget() : nullptr;
            const TzkConnectionWindow *c = w ? ConnectionOfWindow(w) : nullptr;
            if (c && ComboIndexOf(combo(), c) < 0)
                reached << QString::fromLatin1(w->metaObject()->className());
        });
        close();
        return reached;
    }

    // The orders in which the SQL window (0), the view editor (1) and the
    // grant tool (2) were last brought to the front.
    static QList<std::array<int, 3>> orders()
    {
        QList<std::array<int, 3>> out;
        std::array<int, 3> order{0, 1, 2};
        do
            out << order;
        while (std::next_permutation(order.begin(), order.end()));
        return out;
    }
    static std::string describe(const std::array<int, 3> &order)
    {
        static const char *const names[] = {"SQL", "view", "grant"};
        return std::string("in front last to first: ") + names[order[2]] + ", " + names[order[1]] + ", "
               + names[order[0]];
    }
};

const QString kCompileQuestion = QStringLiteral("情報が変更されています。コンパイルしますか？");

TEST_F(CloseWithWindowsTest, ClosingTheConnectionWindowReachesItFromNoWindow)
{
    for (const std::array<int, 3> &order : orders()) {
        SCOPED_TRACE(describe(order));
        if (!form)
            form = logon();
        TWindows w = openWindows(order);
        script->ClearLog();
        QStringList shown;
        const QStringList reached = activationsReachingAGoneConnection([&] {
            shown = MessagesDuring(
                [&] {
                    form->Close();
                    processEvents();
                },
                {"No"});
        });
        EXPECT_EQ(shown, QStringList{kCompileQuestion});
        EXPECT_TRUE(reached.isEmpty()) << reached.join(' ').toStdString();
        EXPECT_TRUE(w.allGone());
        // Nothing read on the closing session: only the user's work ended.
        EXPECT_EQ(sentByTheWindow(), QStringList{}) << sentByTheWindow().join('\n').toStdString();
        EXPECT_EQ(combo()->count(), 0);
        EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
        form = nullptr;
    }
}

TEST_F(CloseWithWindowsTest, EndingTheProgramReachesTheConnectionWindowFromNoWindow)
{
    for (const std::array<int, 3> &order : orders()) {
        SCOPED_TRACE(describe(order));
        if (!form) {
            createMain()->show();
            processEvents();
            form = logon();
        }
        TWindows w = openWindows(order);
        QStringList shown;
        const QStringList reached = activationsReachingAGoneConnection([&] {
            shown = MessagesDuring(
                [&] {
                    main->close();
                    processEvents();
                },
                {"No"});
        });
        EXPECT_EQ(shown, QStringList{kCompileQuestion});
        EXPECT_TRUE(reached.isEmpty()) << reached.join(' ').toStdString();
        EXPECT_TRUE(w.allGone());
        EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
        main.reset();
        form = nullptr;
    }
}

} // namespace
