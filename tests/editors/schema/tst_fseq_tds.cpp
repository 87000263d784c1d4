/*
 * Creates one sequence and advances it through the real driver against the demo server, so values
 * take the way through the protocol that scripted answers leave out. The window's compile goes
 * through the editor services, which are replaced for that one call and then put back; the
 * server's own log tells what arrived.
 */
#include "editors/demoservertest.h"

#include "connection/fobject.h"
#include "core/zkstdctl.h"
#include "editors/fobjecteditor.h"
#include "editors/schema/fseq.h"

#include <QLabel>

#include <gtest/gtest.h>

// A sequence through the real driver against the test server.
using SeqEditorServerTest = DemoServerEditorTest;

// A new sequence is created in SalesDB, read back (its sql_variant values
// as plain digits) and advanced by one step.
TEST_F(SeqEditorServerTest, CreateThenIncrement)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    TfrmSeq *w = TfrmSeq::Open(form, "SalesDB", "dbo", "", omDefine);
    w->txtName->setText(QStringLiteral("SEQ_DEMO"));
    w->txtLastNo->setText(QStringLiteral("1"));
    // The services are shared by the whole program, so they are saved here and restored right
    // after the compile. Between the two, the preview agrees unseen and the script goes straight
    // to ExecuteSQL.
    const TEditorServices saved = EditorServices();
    EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) { return true; };
    EditorServices().Execute = [](TfrmObject *owner, const QStringList &sql) { owner->ExecuteSQL(sql, false); };
    EditorServices().SaveBefore = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    EditorServices().SaveAfter = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    server.clearLog();
    w->Compile();
    EditorServices() = saved;
    EXPECT_FALSE(w->IsNew());
    EXPECT_EQ(w->pnlCurrent->text(), QStringLiteral("1"));
    EXPECT_EQ(w->txtMin->text(), QStringLiteral("-9223372036854775808"));
    EXPECT_TRUE(w->chkNoMin->isChecked());
    w->actIncExecute();
    QStringList sent;
    // Each statement shrinks to its first and last line joined by a bar, enough to tell the use
    // line from the command.
    for (const QString &s : server.statements())
        if (s.contains(QLatin1String("SEQUENCE")) || s.contains(QLatin1String("NEXT VALUE")))
            sent << s.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed() + QLatin1Char('|')
                        + s.trimmed().section(QLatin1Char('\n'), -1).trimmed();
    EXPECT_EQ(sent, (QStringList{"CREATE SEQUENCE [dbo].[SEQ_DEMO]|CACHE",
                                 "use [SalesDB]|SELECT NEXT VALUE FOR [dbo].[SEQ_DEMO]"}))
        << server.statements().join("\n---\n").toStdString();
}
