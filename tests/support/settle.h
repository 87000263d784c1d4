#pragma once

// The event loop turns until a road has settled, as it does after a
// command: no statement waiting or running, no input of the user's held
// for one, every notice told, no box open and no run window showing. It turns for 300 ms at least, so that a call
// posted at the road's end (a notice no message took gets its box then)
// comes first. A road that has not settled by the cap fails the test,
// naming what still went on, rather than letting the next road meet the
// busy refusal or an assertion fail far from its cause.

#include "connection/fddlexec.h"
#include "core/zkapp.h"
#include "platform/db/dbconnection.h"
#include "platform/db/dbwait.h"
#include "platform/input/inputqueue.h"
#include "platform/rtl/exceptions.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

#include <gtest/gtest.h>

// What of a road still goes on; empty once it has settled.
inline QStringList UnsettledParts()
{
    QStringList parts;
    if (TFDConnection::NoticesPending())
        parts << "a notice untold";
    if (const QWidget *box = QApplication::activeModalWidget())
        parts << QStringLiteral("the box \"%1\" open").arg(box->windowTitle());
    if (TDBWait::IsWaiting())
        parts << "a statement's wait";
    if (TDBWait::InputWaiting())
        parts << "the user's input held for a statement";
    if (const int steps = TInputQueue::StepsPending())
        parts << QStringLiteral("%1 step(s) the input left for the event loop").arg(steps);
    if (TDBWait::RunningJobs() != 0)
        parts << QStringLiteral("%1 statement(s) running").arg(TDBWait::RunningJobs());
    if (const TfrmDDLExec *run = TfrmDDLExec::Current(); run && run->isVisible())
        parts << "the run window showing";
    return parts;
}

// WHAT names the road in the failure.
inline void SettleRoad(const QString &what = QStringLiteral("the road"), int capMs = 30000)
{
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QStringList left;
    bool ended = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // A tick that comes after the quit, before the loop has returned,
        // reads what the road did next, not whether it had settled.
        if (ended)
            return;
        left = UnsettledParts();
        if ((left.isEmpty() && clock.elapsed() >= 300) || clock.elapsed() >= capMs) {
            ended = true;
            loop.quit();
        }
    });
    poll.start();
    loop.exec();
    if (!left.isEmpty())
        ADD_FAILURE() << qPrintable(what) << " had not settled after " << capMs
                      << " ms: " << qPrintable(left.join(", "));
}

// Runs `command` as the user's input runs one: from the event loop, as
// the handling of an event of its own (the road whose boxes tell its
// connections' notices); what it raises is shown as the application shows
// it, the silent abort silently.
inline void RunAsCommand(const std::function<void()> &command)
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        try {
            command();
        } catch (const EAbort &) {
        } catch (const std::exception &e) {
            TzkApplication::HandleException(e);
        }
        loop.quit();
    });
    loop.exec();
}
