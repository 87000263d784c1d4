#pragma once

// A query designer shown offscreen in a host window, with boxes built from
// plain column lists and a counter of the statement calls.
#include "platform/db/dbconnection.h"
#include "sqlwindow/zksqlbld.h"
#include "support/scripted/scriptedbackend.h"

#include <QApplication>
#include <QFont>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

// Double-clicks a column entry of a box's list, as the user does.
inline void DoubleClickColumn(TzkSQLBuildTable *b, const QString &column)
{
    TListBoxEx *list = b->ItemList();
    list->clearSelection();
    QListWidgetItem *item = list->item(list->IndexOf(column));
    ASSERT_NE(item, nullptr) << column.toStdString();
    list->scrollToItem(item);
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

class CountingDesigner : public TzkSQLDesigner
{
public:
    using TzkSQLDesigner::TzkSQLDesigner;
    int designToSQL = 0;
    int sqlToDesign = 0;
    void DesignToSQL() override
    {
        ++designToSQL;
        TzkSQLDesigner::DesignToSQL();
    }
    void SQLToDesign() override
    {
        ++sqlToDesign;
        TzkSQLDesigner::SQLToDesign();
    }
};

class DesignerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_unique<QWidget>();
        host->resize(640, 420);
        auto *layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        designer = new CountingDesigner(host.get());
        designer->setFont(QFont(QStringLiteral("Noto Sans Mono CJK JP"), 9));
        layout->addWidget(designer);
        host->show();
        QApplication::processEvents();
    }
    void TearDown() override { host.reset(); }

    // A box with "*" first (a SELECT design) and the given columns; keys
    // are drawn bold.
    TzkSQLBuildTable *box(const QString &name, const QString &alias, const QStringList &columns,
                          const QStringList &keys = {}, QPoint at = QPoint(16, 16))
    {
        TzkSQLBuildTable *b = designer->AddTable(name, alias);
        b->ItemList()->AddColumn(QStringLiteral("*"));
        for (const QString &c : columns)
            b->ItemList()->AddColumn(c, keys.contains(c));
        b->move(at);
        return b;
    }
    std::unique_ptr<QWidget> host;
    CountingDesigner *designer = nullptr;
};

// The designer on a connection of the scripted backend that answers from
// the given rules; its database is Shop.
class ScriptedDesignerTest : public DesignerTest
{
protected:
    void Connect(const char *rules)
    {
        script = std::make_shared<TScript>();
        QString error;
        ASSERT_TRUE(script->LoadText(QString::fromUtf8(rules), QStringLiteral("inline"), &error))
            << error.toStdString();
        scope = std::make_unique<TScriptedScope>(script);
        conn = std::make_unique<TFDConnection>();
        conn->Params().SetValue("User_Name", "u");
        conn->Params().SetValue("Database", "Shop");
        conn->Open();
        designer->SetConnection(conn.get());
        script->ClearLog();
    }
    void TearDown() override
    {
        DesignerTest::TearDown();
        conn.reset();
        scope.reset();
    }
    std::shared_ptr<TScript> script;
    std::unique_ptr<TScriptedScope> scope;
    std::unique_ptr<TFDConnection> conn;
};
