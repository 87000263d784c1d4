#pragma once

// A data grid on a query whose result the test builds in memory.

#include "controls/zkdbgrid.h"
#include "core/modal.h"
#include "platform/db/fakebackend.h"
#include "platform/db/dbconnection.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

class GridTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        auto b = std::make_unique<FakeBackend>();
        backend = b.get();
        con.SetBackend(std::move(b));
        con.Open();
        query.SetConnection(&con);
        source.SetDataSet(&query);
        grid = new TzkDBGridV;
        grid->resize(400, 300);
        TzkDBGridV::SetWholeRecordSelectedV(false);
        // The grid reads the keyboard's state, which a key clicked with a
        // modifier in an earlier test leaves held (its last event carried
        // the modifier): none is held here.
        QTest::keyRelease(grid, Qt::Key_Shift);
    }
    void TearDown() override
    {
        delete grid;
        TzkDBGridV::SetWholeRecordSelectedV(false);
    }

    // Opens the query on these rows (and binds the grid when asked).
    void Open(const QList<TDBColumnDef> &columns, const QList<QVariantList> &rows, bool bind = true)
    {
        backend->answer = [columns, rows](const TDBRequest &) {
            TDBBatch batch;
            batch.results.push_back(FakeBackend::table(columns, rows));
            return batch;
        };
        query.Open("select");
        if (bind)
            grid->SetDataSource(&source);
    }
    // Opens the query on a result the test built itself.
    void OpenResult(const std::shared_ptr<TDBResultSet> &r)
    {
        backend->answer = [r](const TDBRequest &) {
            TDBBatch batch;
            batch.results.push_back(r);
            return batch;
        };
        query.Open("select");
    }
    // n records of (id int, name nvarchar(20), note nvarchar(20), amount decimal(10,2)).
    void OpenNumbered(int n, bool bind = true)
    {
        QList<QVariantList> rows;
        for (int i = 1; i <= n; ++i)
            rows << QVariantList{i, QStringLiteral("名前%1").arg(i), QStringLiteral("n%1").arg(i),
                                 QString::number(i) + ".50"};
        Open({DescribeColumn("id", "int"), DescribeColumn("name", "nvarchar", 20),
              DescribeColumn("note", "nvarchar", 20), DescribeColumn("amount", "decimal", 0, 10, 2)},
             rows, bind);
    }
    QList<int> SelectedIds()
    {
        QList<int> ids;
        TField *id = query.Fields(0);
        grid->SelectedRows()->ForEach([&](TRecordId r) { ids << id->ValueAt(r).toInt(); });
        return ids;
    }
    int CurrentId() { return query.FieldByName("id")->AsInteger(); }
    void Show()
    {
        grid->show();
        QApplication::setActiveWindow(grid);
        grid->setFocus();
        QApplication::processEvents();
    }

    FakeBackend *backend = nullptr;
    TFDConnection con;
    TFDQuery query;
    TDataSource source;
    TzkDBGridV *grid = nullptr;
};

// Answers the next modal message box with `id`, keeping its text.
inline void AnswerMessage(int id, QString *text)
{
    WhenModal([id, text](QWidget *w) {
        auto *dialog = qobject_cast<QDialog *>(w);
        ASSERT_NE(dialog, nullptr) << w->metaObject()->className();
        if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("Message")))
            *text = label->text();
        dialog->done(id);
    });
}
