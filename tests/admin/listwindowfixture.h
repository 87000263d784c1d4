#pragma once

#include "connection/listcommands.h"
#include "core/zkoption.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiSubWindow>

#include <tuple>

// The database and principal lists on the scripted backend with the demo
// catalogue; boxes answered in turn (answers), statements read back.
class ListWindowTest : public ListCommandTest
{
protected:
    void SetUp() override
    {
        ListCommandTest::SetUp();
        zkOption.Progress = false;
        zkOption.DelErr = false;
        const TScriptOption &o = ScriptOption;
        m_script = {o.OneScript, o.Dir, o.Grant, o.Drop, o.GrantMode};
    }
    void TearDown() override
    {
        TScriptOption &o = ScriptOption;
        std::tie(o.OneScript, o.Dir, o.Grant, o.Drop, o.GrantMode) = m_script;
        ListCommandTest::TearDown();
    }
    // The statements that contain a text, in order.
    QStringList sentWith(const QString &text) const
    {
        QStringList out;
        for (const QString &s : sentByTheWindow())
            if (s.contains(text, Qt::CaseInsensitive))
                out << s;
        return out;
    }
    // The rows as "caption[image]*" (the star: selected).
    static QStringList rows(const TzkListView *list)
    {
        QStringList out;
        for (int i = 0; i < list->ItemCount(); ++i)
            out << list->Item(i).Caption + QStringLiteral("[%1]").arg(list->Item(i).ImageIndex)
                       + (list->IsSelected(i) ? QStringLiteral("*") : QString());
        return out;
    }
    static void select(TzkListView *list, const QStringList &captions)
    {
        list->ClearSelection();
        for (int i = 0; i < list->ItemCount(); ++i)
            if (captions.contains(list->Item(i).Caption))
                list->SetSelected(i, true);
    }
    // A file as an earlier run left it (folders created), and its bytes.
    static void leaveFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray fileBytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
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

private:
    // The script options the tests set.
    std::tuple<bool, bool, bool, bool, int> m_script;
};
