#include "common/startupregistration.h"
#include "connection/testhelpers.h"

#include "admin/fdb.h"
#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "controls/zkcomctrls.h"
#include "core/zkoption.h"
#include "editors/fsourceeditor.h"
#include "editors/schema/schema_register.h"
#include "editors/security/fuser.h"
#include "editors/table/ftable.h"
#include "mainwindow/fmain.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fexecprc.h"
#include "sqlwindow/rMemo.h"
#include "tds/tdsserver.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMdiSubWindow>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Closes every modal window as it shows and keeps its texts: in this test
// any message box is an error the user would have met.
class ModalCatcher
{
public:
    QStringList take() { return std::exchange(m_seen, {}); }

private:
    QStringList m_seen;
    AnswerModals m_answer{[this](QWidget *w) {
        QStringList texts;
        for (const QLabel *label : w->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                texts << label->text();
        m_seen << w->windowTitle() + QStringLiteral(": ") + texts.join(QLatin1Char(' '));
        if (auto *dialog = qobject_cast<QDialog *>(w))
            dialog->reject();
        else
            w->close();
        return true;
    }};
};

// The demo as `./zk demo` serves it: the program's windows on the test
// server with the demo catalogue.
class DemoTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        saved = zkOption;
        zkOption.TreeSort = 0;
        zkOption.OpenMode = omDefine;
        for (bool TzkOption::*show : {&TzkOption::ShowTable, &TzkOption::ShowIndex, &TzkOption::ShowView,
                                      &TzkOption::ShowProc, &TzkOption::ShowFunc, &TzkOption::ShowTrigger,
                                      &TzkOption::ShowSeq, &TzkOption::ShowSynonym, &TzkOption::ShowConst})
            zkOption.*show = true;
        // The opening table as the program builds it.
        RegisterStartupWindows();
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                              QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        form->lstTree->ChangeDelay = 0;
        processEvents();
    }
    void TearDown() override
    {
        main.reset();
        zkOption = saved;
        ShownMainWindowTest::TearDown();
    }
    // What went wrong since the last call: statements nobody answered,
    // messages shown, errors that reached the application.
    QStringList faults()
    {
        QStringList out;
        for (const QString &s : server.unmatched())
            out << QStringLiteral("unanswered: ") + s;
        for (const QString &m : modals.take())
            out << QStringLiteral("message: ") + m;
        for (const QString &e : std::exchange(ShownExceptions(), {}))
            out << QStringLiteral("error: ") + e;
        server.clearLog();
        return out;
    }
    // Shows every page of the window, then closes it; the faults met on
    // the way name the object and the page.
    void walkPagesAndClose(QWidget *window, const QString &object)
    {
        QStringList problems = faults();
        for (QTabWidget *tabs : window->findChildren<QTabWidget *>()) {
            for (int t = 0; t < tabs->count(); ++t) {
                if (!tabs->isTabEnabled(t))
                    continue;
                try {
                    tabs->setCurrentIndex(t);
                    processEvents();
                } catch (const std::exception &e) {
                    ShownExceptions() << QString::fromUtf8(e.what());
                }
                for (const QString &p : faults())
                    problems << tabs->tabText(t) + QStringLiteral(": ") + p;
            }
        }
        EXPECT_TRUE(problems.isEmpty()) << object.toStdString() << "\n" << problems.join('\n').toStdString();
        window->parentWidget()->close();
        processEvents();
        const QStringList closing = faults();
        EXPECT_TRUE(closing.isEmpty()) << object.toStdString() << " closing: " << closing.join('\n').toStdString();
    }
    // Opens every object the connection window lists, kind by kind in each
    // database, as a double-click does, and hands each window to `visit`
    // (which closes it); the number of windows opened.
    int forEachListedObject(const std::function<void(QWidget *, const QString &, int kind)> &visit)
    {
        TzkTreeNode *root = form->lstTree->TopItem(0);
        if (!root) {
            ADD_FAILURE() << "no tree";
            return 0;
        }
        int opened = 0;
        for (int d = 0; d < root->Count(); ++d) {
            TzkTreeNode *database = root->Item(d);
            for (int k = 0; k < database->Count(); ++k) {
                TzkTreeNode *kind = database->Item(k);
                const QString where = database->Text() + QLatin1Char(' ') + kind->Text();
                form->lstTree->SetSelected(kind);
                processEvents();
                const QStringList listing = faults();
                EXPECT_TRUE(listing.isEmpty()) << where.toStdString() << ": " << listing.join('\n').toStdString();
                TzkListView *list = form->lstObject;
                QStringList names;
                for (int i = 0; i < list->ItemCount(); ++i)
                    names << list->Item(i).Caption;
                for (int i = 0; i < names.size(); ++i) {
                    // The list is filled again by some editors' work: find the item anew.
                    int item = -1;
                    for (int j = 0; j < list->ItemCount() && item < 0; ++j)
                        if (list->Item(j).Caption == names.at(i))
                            item = j;
                    if (item < 0) {
                        ADD_FAILURE() << where.toStdString() << " lost " << names.at(i).toStdString();
                        continue;
                    }
                    const TzkListItem listed = list->Item(item);
                    const QString object =
                        where + QStringLiteral(" ") + listed.SubItem(1) + QLatin1Char('.') + listed.Caption;
                    list->ClearSelection();
                    list->SetSelected(item, true);
                    QWidget *before = activeWindow();
                    try {
                        form->actOpenExecute();
                        processEvents();
                    } catch (const std::exception &e) {
                        ShownExceptions() << QString::fromUtf8(e.what());
                    }
                    QWidget *window = activeWindow();
                    if (!window || window == before || window == form) {
                        ADD_FAILURE() << object.toStdString() << ": no window opened\n"
                                      << faults().join('\n').toStdString();
                        continue;
                    }
                    ++opened;
                    visit(window, object, listed.ImageIndex);
                }
            }
        }
        return opened;
    }
    QWidget *activeWindow() const
    {
        QMdiSubWindow *sub = main->MDIClient()->activeSubWindow();
        return sub ? sub->widget() : nullptr;
    }

    TdsServer server;
    TfrmObject *form = nullptr;
    TzkOption saved;
    ModalCatcher modals;
};

// Every object the connection window lists, kind by kind in each database,
// opens in its editor, and every page of the editor loads, with each
// statement answered and no message shown.
TEST_F(DemoTest, EveryListedObjectOpensWithEveryPage)
{
    QElapsedTimer clock;
    clock.start();
    const QStringList atLogon = faults();
    ASSERT_TRUE(atLogon.isEmpty()) << atLogon.join('\n').toStdString();
    const int opened =
        forEachListedObject([this](QWidget *window, const QString &object, int) { walkPagesAndClose(window, object); });
    EXPECT_GT(opened, 40);
    std::printf("demo: %d objects opened in %lld ms\n", opened, static_cast<long long>(clock.elapsed()));
}

// The principals the principal list shows for SalesDB open in their editors
// with every page, as the objects of the connection window do.
TEST_F(DemoTest, EveryPrincipalOpensWithEveryPage)
{
    const QStringList atLogon = faults();
    ASSERT_TRUE(atLogon.isEmpty()) << atLogon.join('\n').toStdString();
    struct Principal
    {
        int kind;
        const char *schema;
        const char *name;
    };
    const Principal principals[] = {
        {2, "", "dbo"},
        {2, "", "sato"},
        {2, "", "suzuki"},
        {4, "", "dbo"},
        {4, "", "sales"},
        {68, "dbo", "db_datareader"},
        {68, "dbo", "sales_staff"},
        {68, "dbo", "sales_readers"},
    };
    for (const Principal &p : principals) {
        const QString object = QStringLiteral("SalesDB %1 %2").arg(p.kind).arg(QLatin1String(p.name));
        QWidget *window = nullptr;
        try {
            window = form->OpenObject(p.kind, QStringLiteral("SalesDB"), QLatin1String(p.schema), QLatin1String(p.name),
                                      omDefine, false, 0, QString());
            processEvents();
        } catch (const std::exception &e) {
            ShownExceptions() << QString::fromUtf8(e.what());
        }
        if (!window) {
            ADD_FAILURE() << object.toStdString() << ": no window opened\n" << faults().join('\n').toStdString();
            continue;
        }
        walkPagesAndClose(window, object);
    }
}

// A small change of each table (its comment) and of each object whose
// source is its definition (a comment line added) compiles against the demo
// catalogue with every statement answered and no message.
TEST_F(DemoTest, SmallChangesCompile)
{
    const TEditorServices savedServices = EditorServices();
    EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) { return true; };
    EditorServices().Execute = [](TfrmObject *owner, const QStringList &sql) { owner->ExecuteSQL(sql, false); };
    EditorServices().SaveBefore = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    EditorServices().SaveAfter = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    EditorServices().Message = [](const QString &text, int) {
        // The demo sequence starts before its current value: its re-create
        // asks first, and the user goes on.
        if (text.startsWith(QStringLiteral("ソースの CREATE SEQUENCE は START WITH 100000 から始まり、現在値 100042")))
            return IDYES;
        if (text != QStringLiteral("コンパイルは正常に終了しました。"))
            ShownExceptions() << QStringLiteral("message: ") + text;
        return IDOK;
    };
    int compiled = 0;
    forEachListedObject([&](QWidget *window, const QString &object, int) {
        QStringList problems = faults();
        try {
            if (auto *table = dynamic_cast<TfrmTable *>(window)) {
                table->txtComment->setText(table->txtComment->text() + QStringLiteral("（改）"));
            } else if (auto *source = dynamic_cast<TfrmSourceEditor *>(window)) {
                // A source compiles from its own page, a comment line
                // added after its CREATE line.
                for (QTabWidget *tabs : window->findChildren<QTabWidget *>())
                    for (int t = 0; t < tabs->count(); ++t)
                        if (tabs->widget(t)->isAncestorOf(source->fraMemo))
                            tabs->setCurrentIndex(t);
                processEvents();
                QStringList lines = source->fraMemo->txtSQL->Lines()->GetTextStr().split(QStringLiteral("\r\n"));
                for (int l = 0; l < lines.size(); ++l) {
                    if (lines.at(l).trimmed().startsWith(QLatin1String("CREATE"), Qt::CaseInsensitive)) {
                        lines.insert(l + 1, QStringLiteral("-- 変更"));
                        break;
                    }
                }
                source->fraMemo->txtSQL->Lines()->SetTextStr(lines.join(QStringLiteral("\r\n")));
            } else {
                window->parentWidget()->close();
                processEvents();
                return;
            }
            auto *editor = dynamic_cast<TfrmObjectEditor *>(window);
            if (editor)
                editor->Compile();
            processEvents();
            ++compiled;
        } catch (const EAbort &) {
            problems << QStringLiteral("the compile stopped");
        } catch (const std::exception &e) {
            problems << QString::fromUtf8(e.what());
        }
        problems << faults();
        EXPECT_TRUE(problems.isEmpty()) << object.toStdString() << "\n" << problems.join('\n').toStdString();
        if (auto *editor = dynamic_cast<TfrmObjectEditor *>(window))
            editor->SetModified(false);
        window->parentWidget()->close();
        processEvents();
        faults();
    });
    EditorServices() = savedServices;
    EXPECT_GT(compiled, 15);
}

} // namespace
