#pragma once

#include "testhelpers.h"

#include "connection/fddlpreview.h"
#include "connection/fobject.h"
#include "controls/zkcomctrls.h"
#include "core/zkactions.h"
#include "core/zkoption.h"
#include "sqleditor/zkmemo.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <source_location>

// The frame of the tests of the connection window's commands over the
// object list: a window on the demo catalogue whose list the test fills, and
// the boxes answered in turn.

// One box's answer: the check boxes to click first, then the button.
struct Answer
{
    const char *button;
    QList<int> tick;
};

inline TzkListItem ListItem(const char *name, int kind, QStringList subItems)
{
    TzkListItem i;
    i.Caption = QString::fromUtf8(name);
    i.ImageIndex = kind;
    i.SubItems = std::move(subItems);
    return i;
}

class ListCommandTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        zkOption.TreeSort = 0;
        zkOption.UseLowerName = false;
        zkOption.AutoTran = false;
    }
    void open()
    {
        form = logon();
        form->lstTree->OnChange = nullptr;
    }
    // Selects the tree node below the server by its path, then lists the
    // items under the columns given, all selected.
    void list(const QStringList &path, const QStringList &columns, const QList<TzkListItem> &items)
    {
        TzkTreeNode *node = form->lstTree->TopItem(0);
        for (const QString &name : path) {
            node = node->FindName(name, false);
            ASSERT_TRUE(node) << name.toStdString();
        }
        form->lstTree->SetSelected(node);
        TzkListView *l = form->lstObject;
        l->ClearItems();
        l->ClearColumns();
        for (const QString &c : columns)
            l->AddColumn(c, 80);
        for (const TzkListItem &i : items)
            l->AddItem(i);
        for (int i = 0; i < l->ItemCount(); ++i)
            l->SetSelected(i, true);
    }
    // Answers the next boxes in turn, recording their texts, the captions
    // of their check boxes ("*" when ticked) and the DDL previews' scripts.
    // A box without the button asked for fails the test and is closed; an
    // answer no box took fails it at its end, named with `where`.
    void answers(QList<Answer> list, std::source_location where = std::source_location::current())
    {
        if (list.isEmpty())
            return;
        const QString what = QStringLiteral("the box to answer %1").arg(QLatin1String(list.first().button));
        WhenModal(
            [this, list, where](QWidget *box) mutable {
                const Answer a = list.takeFirst();
                if (auto *preview = qobject_cast<TfrmDDLPreview *>(box)) {
                    previews << preview->txtLog->Lines()->SaveStrings().join(QLatin1Char('\n'));
                    answers(list, where);
                    (QString::fromLatin1(a.button) == QLatin1String("OK") ? preview->btnOK : preview->btnCancel)
                        ->click();
                    return;
                }
                // The box shows CR LF as a line break.
                if (auto *label = box->findChild<QLabel *>(QStringLiteral("Message")))
                    texts << label->text()
                                 .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                 .replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
                QStringList boxes;
                for (QCheckBox *c : box->findChildren<QCheckBox *>())
                    boxes << c->text() + (c->isChecked() ? QStringLiteral("*") : QString());
                checkBoxes << boxes.join(QLatin1Char('|'));
                // Pictures of the boxes when ZK_SCREENSHOT_DIR is set.
                if (qEnvironmentVariableIsSet("ZK_SCREENSHOT_DIR"))
                    box->grab().save(qEnvironmentVariable("ZK_SCREENSHOT_DIR")
                                     + QStringLiteral("/box%1.png").arg(texts.size()));
                for (int i : a.tick)
                    if (auto *c = box->findChild<QCheckBox *>(QStringLiteral("Check%1").arg(i)))
                        c->click();
                // The next answer first: a box this click brings up meets it.
                answers(list, where);
                if (QPushButton *b = box->findChild<QPushButton *>(QLatin1String(a.button)))
                    b->click();
                else
                    Click(box, QLatin1String(a.button));
            },
            nullptr, what, where);
    }
    void run(const char *action)
    {
        script->ClearLog();
        form->actObject->Find(QLatin1String(action))->trigger();
        processEvents();
    }
    // What changed something, transactions included: no reads, no reload,
    // no bare database switch (the layer sends one before a parameterised
    // read).
    QStringList changes() const
    {
        QStringList out;
        for (const QString &s : sentByTheWindow()) {
            const QString t = s.trimmed();
            if (t.startsWith(QLatin1String("use [")) && !t.contains(QLatin1Char('\n')))
                continue;
            if (!s.contains(QLatin1String("select"), Qt::CaseInsensitive)
                && !s.startsWith(QLatin1String("SET "), Qt::CaseInsensitive) && !s.contains(QLatin1String("upper(")))
                out << s;
        }
        return out;
    }
    QList<bool> selection() const
    {
        QList<bool> out;
        for (int i = 0; i < form->lstObject->ItemCount(); ++i)
            out << form->lstObject->IsSelected(i);
        return out;
    }

    TfrmObject *form = nullptr;
    QStringList texts;
    QStringList checkBoxes;
    QStringList previews;
};
