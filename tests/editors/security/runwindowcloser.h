#pragma once

// Closes the run's window as a user would once it waits: at a refused batch
// (中止, without its question) or at its end.

#include "connection/fddlexec.h"

#include <QPushButton>
#include <QTimer>

class RunWindowCloser
{
public:
    RunWindowCloser()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            TfrmDDLExec *run = TfrmDDLExec::Current();
            if (run && (run->btnOK->isEnabled() || run->EndProc()))
                delete run;
        });
        m_timer.start(10);
    }

private:
    QTimer m_timer;
};
