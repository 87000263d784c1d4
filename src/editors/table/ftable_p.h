#pragma once

// Small helpers the table folder's windows share when they build their
// controls.

#include "core/zkstdctl.h"
#include "core/zkimagelist.h"
#include "core/zkwindows.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QList>
#include <QPair>

namespace tableui {

template<class W>
W *Named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// An image of the main window's list; none without a main window (tests).
inline QIcon Image(int index)
{
    return zkMainForm && zkMainForm->imgMain() ? zkMainForm->imgMain()->Icon(index) : QIcon();
}

// Sets a flag for the life of a scope.
struct FlagScope
{
    bool &flag;
    bool old;
    explicit FlagScope(bool &f)
        : flag(f)
        , old(f)
    {
        flag = true;
    }
    ~FlagScope() { flag = old; }
};

inline TzkComboBox *EditableCombo(QWidget *parent, const char *name, int minWidth)
{
    auto *combo = Named(new TzkComboBox(parent), name);
    combo->SetEditable(true);
    combo->setMinimumWidth(minWidth);
    return combo;
}

// Captions (text, object name; a null name leaves the label unnamed) in the
// grid's first row, their fields under them.
inline void CaptionedFields(QGridLayout *grid, const QList<QPair<const char *, const char *>> &captions,
                            const QList<QWidget *> &fields)
{
    QWidget *parent = grid->parentWidget();
    for (int i = 0; i < captions.size(); ++i) {
        auto *label = new QLabel(QString::fromUtf8(captions.at(i).first), parent);
        if (captions.at(i).second)
            label->setObjectName(QLatin1String(captions.at(i).second));
        grid->addWidget(label, 0, i);
        grid->addWidget(fields.at(i), 1, i);
    }
}

// The name panel of an editor's header: the database, owner and name
// fields under their captions.
inline QWidget *NamePanel(QWidget *parent, TzkComboBox *&database, TzkComboBox *&schema, TzkStrEdit *&name)
{
    auto *panel = Named(new QWidget(parent), "pnlName");
    auto *g = new QGridLayout(panel);
    g->setContentsMargins(4, 2, 4, 2);
    g->setVerticalSpacing(1);
    database = EditableCombo(panel, "cmbDatabase", 120);
    schema = EditableCombo(panel, "cmbSchema", 90);
    name = Named(new TzkStrEdit(panel), "txtName");
    name->setMinimumWidth(160);
    CaptionedFields(g, {{"データベース", "lblDatabase"}, {"所有者", "lblOwner"}, {"名前", "lblName"}},
                    {database, schema, name});
    return panel;
}

} // namespace tableui
