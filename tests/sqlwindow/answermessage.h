#pragma once

#include "core/modal.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QStringList>

#include <source_location>

#include <gtest/gtest.h>

// Answers the next modal message with OK, ticking its check box when asked,
// and keeps its text. One still waiting when the test ends (no message
// came) fails the test, named with `where`.
inline void AnswerNextMessage(QString *text, bool tick = false,
                              std::source_location where = std::source_location::current())
{
    WhenModal(
        [text, tick](QWidget *w) {
            auto *dialog = qobject_cast<QDialog *>(w);
            ASSERT_NE(dialog, nullptr) << w->metaObject()->className();
            QStringList labels;
            for (const QLabel *l : dialog->findChildren<QLabel *>())
                if (!l->text().isEmpty())
                    labels.append(l->text());
            for (QCheckBox *box : dialog->findChildren<QCheckBox *>()) {
                labels.append(QStringLiteral("[") + box->text() + QStringLiteral("]"));
                if (tick)
                    box->setChecked(true);
            }
            if (text)
                *text = labels.join(QLatin1Char('|'));
            dialog->done(1);
        },
        nullptr, QStringLiteral("the next message"), where);
}
