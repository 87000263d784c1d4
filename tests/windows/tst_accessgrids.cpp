// The object editors' grids in the access mode (the editor always shown)
// keep what they loaded: the window is set up and filled before it shows,
// and moving about its grids afterwards must never write an in-place
// editor's earlier text over a loaded cell.
#include "common/startupregistration.h"
#include "connection/testhelpers.h"
#include "controls/zkgrid.h"
#include "editors/fobjecteditor.h"
#include "editors/security/flogin.h"

#include <QStackedWidget>
#include <QTabWidget>

#include <functional>

namespace {

class AccessGridTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        RegisterStartupWindows();
        zkOption.UseLowerName = false;
    }

    // Brings the page that holds the widget to the front.
    static void reveal(QWidget *w)
    {
        for (QWidget *page = w; page; page = page->parentWidget()) {
            auto *stack = qobject_cast<QStackedWidget *>(page->parentWidget());
            if (auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr)
                tabs->setCurrentWidget(page);
        }
    }

    static QList<QStringList> cells(const TzkStringGrid *g)
    {
        QList<QStringList> out;
        for (int r = 0; r < g->RowCount(); ++r)
            out << g->Rows(r);
        return out;
    }

    // Every access-mode grid of the window: shown, then its current cell
    // walked over every data cell and back; the number of grids checked.
    int walkAccessGrids(QWidget *window)
    {
        int checked = 0;
        for (TzkStringGrid *g : window->findChildren<TzkStringGrid *>()) {
            if (g->GridMode() != geAccess)
                continue;
            SCOPED_TRACE(g->objectName().toStdString());
            reveal(g);
            processEvents();
            if (!g->isVisible())
                continue;
            ++checked;
            const QList<QStringList> loaded = cells(g);
            for (int r = g->FixedRows(); r < g->RowCount(); ++r) {
                for (int c = g->FixedCols(); c < g->ColCount(); ++c) {
                    g->SetRow(r);
                    g->SetCol(c);
                }
            }
            g->SetRow(g->FixedRows());
            g->SetCol(g->FixedCols());
            processEvents();
            EXPECT_EQ(cells(g), loaded);
        }
        return checked;
    }
};

struct EditorCase
{
    const char *what;
    std::function<QWidget *(TfrmObject *)> open;
};

std::function<QWidget *(TfrmObject *)> object(int kind, const char *database, const char *schema, const char *name,
                                              TOpenMode mode = omDefine)
{
    return [=](TfrmObject *f) {
        return f->OpenObject(kind, QString::fromUtf8(database), QString::fromUtf8(schema), QString::fromUtf8(name),
                             mode, false, 0, QString());
    };
}

TEST_F(AccessGridTest, LoadedCellsStayWhenTheCurrentCellMoves)
{
    TfrmObject *form = logon();
    ASSERT_TRUE(form);
    const EditorCase cases[] = {
        {"table", object(45, "SalesDB", "dbo", "Orders")},
        {"view", object(47, "SalesDB", "dbo", "vw_OrderSummary")},
        {"constraint", object(66, "SalesDB", "dbo", "FK_Orders_Customers")},
        {"login",
         [](TfrmObject *f) {
             return TfrmObjectEditor::Open<TfrmLogin>(f, QString(), QString(), QStringLiteral("demo_login"));
         }},
        {"role", object(68, "SalesDB", "dbo", "sales_readers")},
        {"user", object(2, "SalesDB", "", "sato")},
        {"database", object(1, "SalesDB", "", "SalesDB")},
        {"filegroup", object(69, "SalesDB", "", "PRIMARY")},
        {"privilege", object(45, "SalesDB", "dbo", "Customers", omGrant)},
    };
    for (const EditorCase &c : cases) {
        SCOPED_TRACE(c.what);
        QWidget *window = nullptr;
        EXPECT_NO_THROW(window = c.open(form));
        if (!window) {
            ADD_FAILURE() << "no window";
            continue;
        }
        processEvents();
        EXPECT_GT(walkAccessGrids(window), 0);
        delete window;
        processEvents();
    }
}

} // namespace
