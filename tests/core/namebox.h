#pragma once

// Answering an input box that asks for a name with one it must refuse.

#include "core/modal.h"

#include <QLineEdit>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Names a paste brings into a box, where each shows as a blank.
struct TPastedName
{
    const char *Case;
    QString Name;
};

inline QList<TPastedName> PastedBreakNames()
{
    return {{"tab", QStringLiteral("a\tb")},
            {"line break", QStringLiteral("a\r\nb")},
            {"U+2028", QStringLiteral("a\u2028b")}};
}

// The refusal of a name that holds one of them.
inline const QString kControlCharRefusal = QStringLiteral("名前に改行やタブなどの制御文字は使用できません。");

// Acts of a ModalScript for one input box: `name` typed and OK pressed; the
// refusal that follows read into `told` and closed; the box, still showing
// what was typed (read into `kept`), answered by `last` (キャンセル when
// empty).
inline QList<ModalScript::Act> RefuseName(const QString &name, QStringList &told, QStringList &kept,
                                          ModalScript::Act last = {})
{
    return {
        [name](QWidget *box) {
            auto *edit = box->findChild<QLineEdit *>(QStringLiteral("txtValue"));
            ASSERT_TRUE(edit) << "not the input box: " << ModalText(box).toStdString();
            edit->setText(name);
            Click(box, QStringLiteral("btnOK"));
        },
        [&told](QWidget *message) {
            const auto *label = message->findChild<QLabel *>(QStringLiteral("Message"));
            told << (label ? label->text() : ModalText(message));
            Click(message, QStringLiteral("OK"));
        },
        [&kept, last](QWidget *box) {
            auto *edit = box->findChild<QLineEdit *>(QStringLiteral("txtValue"));
            kept << (edit ? edit->text() : QStringLiteral("(not the input box)"));
            if (last)
                last(box);
            else
                Click(box, QStringLiteral("btnCancel"));
        },
    };
}

// For each pasted name: `ask` opens the box, answered as RefuseName has it,
// the refusal told and the name kept in the box; then `nothingDone` checks
// that the command did nothing.
inline void ExpectPastedNamesRefused(const std::function<void()> &ask, const std::function<void()> &nothingDone)
{
    for (const TPastedName &bad : PastedBreakNames()) {
        SCOPED_TRACE(bad.Case);
        QStringList told;
        QStringList kept;
        ModalScript modal(RefuseName(bad.Name, told, kept));
        ask();
        EXPECT_EQ(modal.Done(), 3);
        EXPECT_EQ(told, QStringList{kControlCharRefusal});
        EXPECT_EQ(kept, QStringList{bad.Name});
        nothingDone();
    }
}
