#pragma once

#include "connection/testhelpers.h"
#include "core/zksub_dialogs.h"
#include "editors/fobjecteditor.h"

// Regular names stay bare, as a user who switched bracketing off sees them.
class BareNamesTest : public ::testing::Test
{
protected:
    void SetUp() override { zkOption.UseLowerName = false; }
    void TearDown() override { zkOption = saved; }
    TzkOption saved = zkOption;
};

// The backup, restore and attach windows on the scripted backend: the demo
// catalogue with the backup files of Sales; preview and execution recorded
// instead of shown.
class AdminToolTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        zkOption.UseLowerName = false;
        QString error;
        ASSERT_TRUE(script->LoadFile(ZK_FIXTURES_DIR "/admin/backup_restore.rules", &error)) << error.toStdString();
        saved = EditorServices();
        EditorServices().Message = [this](const QString &text, int) {
            messages << text;
            return IDOK;
        };
        EditorServices().Preview = [this](QStringList &sql, const QString &database, const QString &schema,
                                          const QString &name) {
            previewed = sql;
            previewName = database + QLatin1Char('|') + schema + QLatin1Char('|') + name;
            return previewAnswer;
        };
        EditorServices().Execute = [this](TfrmObject *, const QStringList &sql) { executed << sql; };
    }
    void TearDown() override
    {
        EditorServices() = saved;
        ConnectionWindowTest::TearDown();
    }
    // The statements sent that contain a text.
    int sentContaining(const QString &text) const
    {
        int n = 0;
        for (const QString &s : sentByTheWindow())
            n += s.contains(text, Qt::CaseInsensitive);
        return n;
    }
    // With ZK_SHOT_DIR set, the window as a picture to look at.
    void shoot(QWidget *w, const QString &name)
    {
        const QString dir = qEnvironmentVariable("ZK_SHOT_DIR");
        if (dir.isEmpty())
            return;
        processEvents();
        w->grab().save(QStringLiteral("%1/%2.png").arg(dir, name));
    }

    TEditorServices saved;
    QStringList messages;
    QStringList previewed;
    QString previewName;
    bool previewAnswer = true;
    QList<QStringList> executed;
};
