/*
 * Runs TIndexAdvice on a logged-on connection window against a scripted server. IndexAdviceTest
 * loads the rules, logs on and gives the analysis an AdviserHost, which supplies its input from
 * plain fields and receives its output through the interface methods. The host notes the calls
 * that act on the window in one ordered list and keeps the last result. The free functions turn a
 * result tree or the message boxes shown into string lists that a test can compare.
 */
#pragma once

// The index adviser's analysis on a connection window, with a stand-in for
// the adviser window: its editor text, choices and trees are fields.

#include "connection/testhelpers.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "sqleditor/zksub_parse.h"
#include "tools/indexadvice.h"

#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>

class AdviserHost
    : public QWidget
    , public IIndexAdviserHost
    , public ISqlErrorSelection
{
public:
    // The query is a child of this widget and is destroyed with it, but it works on the owner's
    // connection, so the owner must outlive the host. The chosen database is copied here once; a
    // later change of the owner's database does not reach it.
    explicit AdviserHost(TfrmObject *owner)
        : owner(owner)
    {
        qrySQL = new TFDQuery(this);
        qrySQL->setObjectName(QStringLiteral("qrySQL"));
        qrySQL->SetConnection(owner->dmSQLServer->Connection);
        chosen = owner->g_DataBase;
    }

    QObject *AdviserWindow() override { return this; }
    TfrmObject *AdviserOwnerForm() override { return owner; }
    TFDQuery *AdviserQuery() override { return qrySQL; }
    QString ChosenDatabase() const override { return chosen; }
    int ColumnLimit() const override { return limit; }
    QStringList StatementLines() const override { return lines; }
    QString StatementSelection() const override { return selection; }
    ISqlErrorSelection *ErrorSelection() override { return this; }
    void FocusEditor() override { calls << QStringLiteral("FocusEditor"); }
    void FocusColumnLimit() override { calls << QStringLiteral("FocusColumnLimit"); }
    void CheckBind() override
    {
        // Noted before the hook runs, so whatever the hook sets off comes after this entry. The
        // hook lets a test change state in the middle of an analysis.
        calls << QStringLiteral("CheckBind");
        if (onCheckBind)
            onCheckBind();
    }
    void RecordHistory() override { calls << QStringLiteral("RecordHistory"); }
    void ShowAdvice(const TIndexAdviceResult &result) override
    {
        shown = result;
        calls << QStringLiteral("ShowAdvice");
    }

    // ISqlErrorSelection
    QString SelText() const override { return selection; }
    void MultiLineSelect(int FirstRow, int LastRow) override
    {
        // Rows are noted as they are passed in: 3 and 5 give "MultiLineSelect 3-5".
        calls << QStringLiteral("MultiLineSelect %1-%2").arg(FirstRow).arg(LastRow);
    }

    TfrmObject *owner;
    TFDQuery *qrySQL = nullptr;
    QString chosen;
    int limit = 2;
    QStringList lines;
    QString selection;
    QStringList calls;
    TIndexAdviceResult shown;
    std::function<void()> onCheckBind;
};

// A tree as lines: the table's text, then its indexes indented, with their
// sub-items after "|".
inline QStringList AdviceLines(const std::vector<TAdviceTableNode> &tables)
{
    QStringList out;
    for (const TAdviceTableNode &t : tables) {
        // A table T with an index IX whose sub-items are a and b gives "T" and "  IX|a|b"; a
        // placeholder index gives its name alone, without a bar.
        out << t.Text;
        for (const TAdviceIndexNode &i : t.Indexes)
            out << QStringLiteral("  ") + i.Name
                       + (i.Placeholder ? QString() : QLatin1Char('|') + i.SubItems().join('|'));
    }
    return out;
}

// The message boxes shown while `run` runs, each with the last statement
// the session had received when it showed: "text <- statement".
inline QStringList MessagesWithLastStatement(const std::function<void()> &run, const TScript &script)
{
    QStringList shown;
    AnswerModals close([&](QWidget *w) {
        if (w->objectName() != QLatin1String("zkMessageDialog"))
            return false;
        // Read while the box is up, before the code under test goes on, so the last statement is
        // the one that came before the message.
        const QStringList sent = script.Statements();
        shown << w->findChild<QLabel *>(QStringLiteral("Message"))->text() + QStringLiteral(" <- ")
                     + (sent.isEmpty() ? QString() : sent.last().trimmed());
        CloseLater(w);
        return true;
    });
    run();
    return shown;
}

class IndexAdviceTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        // Set before the logon and for each test, so the results do not hang on what an earlier
        // test left in these shared options.
        zkOption.UseLowerName = false;
        zkOption.UsePartial = true;
        load(QStringLiteral("adviser.rules"));
        load(QStringLiteral("adviser_example.rules"));
        form = logon();
        ASSERT_TRUE(form);
        host = std::make_unique<AdviserHost>(form);
        host->resize(400, 300);
        host->show();
        advice = std::make_unique<TIndexAdvice>(host.get());
        // Comes last, so that sent() leaves out the statements of the logon.
        script->ClearLog();
    }
    void TearDown() override
    {
        // The analysis holds a bare pointer to the host, and the host one to the form, so they go
        // in this order, ahead of the base fixture.
        advice.reset();
        host.reset();
        ConnectionWindowTest::TearDown();
    }
    void load(const QString &name)
    {
        QString error;
        ASSERT_TRUE(script->LoadFile(QStringLiteral(ZK_SOURCE_DIR "/tests/tools/data/") + name, &error))
            << error.toStdString();
    }
    // Runs the analysis on the text; the messages it showed.
    QStringList analyse(const QString &text)
    {
        // Splits at line feeds only: a carriage return would stay at the end of its line, and an
        // empty text gives one empty line.
        host->lines = text.split(QLatin1Char('\n'));
        return MessagesDuring([this] { advice->actExecExecute(); });
    }
    // The statements since the log was cleared, trimmed.
    QStringList sent() const
    {
        QStringList out = script->Statements();
        for (QString &s : out)
            s = s.trimmed();
        return out;
    }

    TfrmObject *form = nullptr;
    std::unique_ptr<AdviserHost> host;
    std::unique_ptr<TIndexAdvice> advice;
};
