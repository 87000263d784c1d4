// F1 in each window opens that window's own help page.
#include "common/startupregistration.h"
#include "admin/fattach.h"
#include "admin/fbackup.h"
#include "admin/fdb.h"
#include "admin/fdblist.h"
#include "admin/frestore.h"
#include "admin/fstorage.h"
#include "admin/ftbs.h"
#include "connection/fddlexec.h"
#include "connection/fddlpreview.h"
#include "controls/fcsvsql.h"
#include "controls/fxlssql.h"
#include "core/modal.h"
#include "editors/editortest.h"
#include "editors/schema/schema_register.h"
#include "editors/security/flogin.h"
#include "editors/security/fuser.h"
#include "editors/table/ftable.h"
#include "mainwindow/fmain.h"
#include "platform/help/zkhhelp.h"
#include "sqlwindow/fexecprc.h"
#include "sqlwindow/fexecscr.h"
#include "sqlwindow/fsql.h"

#include <QTest>

#include <functional>

namespace {

// Checks F1 from end to end: a window is opened, a key press is sent to one of its controls, and
// the page the shared help viewer then holds is compared with the window's context number. The
// viewer belongs to the main window and is reused from case to case, so pageOnF1 has to tell a
// fresh opening from a page left by an earlier one.
class HelpContextTest : public EditorCatalogueTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, because the help viewer is fetched from the main window
        // below.
        EditorCatalogueTest::SetUp();
        RegisterStartupWindows();
        help = main->hlpMain();
        // Help errors are collected instead of failing at once; the catalogue test checks the list
        // after its last case.
        help->OnError = [this](const QString &text) { helpErrors << text; };
    }
    void TearDown() override
    {
        CloseRunWindow();
        EditorCatalogueTest::TearDown();
    }

    // The page F1 opens with the focus on the window's first control that
    // takes it; empty when no page opened.
    QString pageOnF1(QWidget *window)
    {
        if (!window)
            return QStringLiteral("(no window)");
        window->show();
        processEvents();
        // The window itself gets the key when no child qualifies.
        QWidget *target = window;
        for (QWidget *child : window->findChildren<QWidget *>()) {
            // isVisibleTo asks whether the child would show along with the window, so controls on
            // a hidden tab page are passed over.
            if (child->focusPolicy() != Qt::NoFocus && child->isVisibleTo(window) && child->isEnabledTo(window)) {
                target = child;
                break;
            }
        }
        // A viewer left open by the previous case would look like a successful F1, so it is closed
        // before the key is sent.
        if (help->Window())
            help->Window()->close();
        const QString before = help->CurrentPage();
        QTest::keyClick(target, Qt::Key_F1);
        const QString page = help->CurrentPage();
        // An unchanged page alone doesn't mean failure: if 10200.html was already loaded and F1
        // asks for it again, the name stays the same but the closed viewer is visible again. Only
        // an unchanged page with a hidden viewer gives the empty result.
        return page == before && !help->Window()->isVisible() ? QString() : page;
    }

    THTMLHelp *help = nullptr;
    QStringList helpErrors;
};

struct HelpCase
{
    const char *window;
    // Used twice: as the expected context of the window and, with .html added, as the expected
    // page.
    int context;
    std::function<QWidget *(TfrmObject *)> open;
};

TEST_F(HelpContextTest, F1OpensEachWindowsOwnPage)
{
    zkOption.CloseDDL = false;
    TfrmObject *form = logonAs("V15");
    ASSERT_TRUE(form);
    // The inner lambda copies its arguments, since it runs after this call has returned; the
    // pointers stay valid because they point to string literals.
    auto object = [](int kind, const char *database, const char *schema, const char *name) {
        return [=](TfrmObject *f) {
            return f->OpenObject(kind, QString::fromUtf8(database), QString::fromUtf8(schema), QString::fromUtf8(name),
                                 omDefine, true, 0, QString());
        };
    };
    // The kind alone doesn't settle the page: 68 expects 11300 with an empty database and 40400
    // with SalesDB.
    const HelpCase cases[] = {
        {"table", 10200, object(45, "SalesDB", "dbo", "")},
        {"view", 10400, object(47, "SalesDB", "dbo", "V1")},
        {"procedure", 10800, object(51, "SalesDB", "dbo", "GetAssets")},
        {"function", 10900, object(52, "SalesDB", "dbo", "fnDouble")},
        {"trigger", 11200, object(57, "SalesDB", "dbo", "trPersonIns")},
        {"constraint", 12100, object(66, "SalesDB", "dbo", "PK_T1")},
        {"server role", 11300, object(68, "", "", "sysadmin")},
        {"database role", 40400, object(68, "SalesDB", "dbo", "r1")},
        {"schema", 40300, object(125, "SalesDB", "dbo", "s1")},
        {"filegroup", 40600, object(69, "SalesDB", "", "FG1")},
        {"file", 11800,
         [](TfrmObject *f) {
             return TfrmObjectEditor::Open<TfrmTBS>(
                 f, QStringLiteral("SalesDB"), QString(), QStringLiteral("f1"), [](TfrmTBS &) {}, 71);
         }},
        {"login", 40200,
         [](TfrmObject *f) {
             return TfrmObjectEditor::Open<TfrmLogin>(f, QString(), QString(), QStringLiteral("app1"));
         }},
        {"attach", 10500, [](TfrmObject *f) { return TfrmAttach::ShowWindow(f); }},
        {"storage", 40500, [](TfrmObject *f) { return TfrmStorage::ShowWindow(f, QStringLiteral("SalesDB")); }},
        {"database list", 41200, [](TfrmObject *f) { return TfrmDbList::ShowWindow(f); }},
        {"backup", 41400, [](TfrmObject *f) { return TfrmBackup::ShowWindow(f, QString()); }},
        {"restore", 41500, [](TfrmObject *f) { return TfrmRestore::ShowWindow(f, QString()); }},
        {"SQL window", 30100, [](TfrmObject *f) { return new TfrmSQL(f); }},
        {"script runner", 30200, [](TfrmObject *f) { return TfrmExecScript::ShowWindow(f); }},
        {"stored program runner", 20100,
         [](TfrmObject *f) {
             return new TfrmExecProc(f, QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("GetAssets"),
                                     51);
         }},
        {"CSV output", 51600, [this](TfrmObject *) { return new TfrmCSVSQL(main.get()); }},
        {"Excel output", 21400, [this](TfrmObject *) { return new TfrmXlsSQL(main.get()); }},
        {"DDL run", 50700,
         [](TfrmObject *f) -> QWidget * {
             // The abort must not leave the lambda, or the window could not be fetched through
             // Current() and the remaining cases would be lost.
             try {
                 TfrmDDLExec::ShowWindow(f, {QStringLiteral("select 1")});
             } catch (const EAbort &) {
                 // Stopped at the error: the log stays open all the same.
             }
             return TfrmDDLExec::Current();
         }},
    };
    for (const HelpCase &c : cases) {
        SCOPED_TRACE(c.window);
        QWidget *window = c.open(form);
        // A window that fails to open is recorded and skipped, so the rest of the table still
        // runs.
        if (!window) {
            ADD_FAILURE() << "no window";
            continue;
        }
        // Checked apart from the page, so a wrong context number can be told from a key press that
        // doesn't reach the help.
        EXPECT_EQ(ApplicationHelp::ContextOf(window), c.context);
        EXPECT_EQ(pageOnF1(window), QString::number(c.context) + QStringLiteral(".html"));
    }
    EXPECT_TRUE(helpErrors.isEmpty()) << helpErrors.join('\n').toStdString();
}

TEST_F(HelpContextTest, F1InTheDdlPreviewOpensItsPage)
{
    zkOption.ShowDDL = true;
    QString page;
    // Set up before ShowWindow, which holds this test while the dialog is up. The callback presses
    // F1 and then rejects the dialog so that the call can return; if it never runs, page stays
    // empty and the comparison fails.
    WhenModal([&](QWidget *dialog) {
        page = pageOnF1(dialog);
        static_cast<QDialog *>(dialog)->reject();
    });
    QStringList script{QStringLiteral("create table t1 (a int)")};
    TfrmDDLPreview::ShowWindow(script, QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("t1"));
    EXPECT_EQ(page, QStringLiteral("50800.html"));
}

} // namespace
