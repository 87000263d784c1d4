#pragma once

#include "controls/zkcomctrls.h"
#include "sqlwindow/fexecscr.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A script file of the given bytes in the folder; returns its path.
inline QString WriteScriptFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// The result column of the runner's list, in list order.
inline QStringList RunResults(const TfrmExecScript *w)
{
    QStringList r;
    for (int i = 0; i < w->lstFile->ItemCount(); ++i)
        r << w->lstFile->Item(i).SubItem(TfrmExecScript::siResult);
    return r;
}
