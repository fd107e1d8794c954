// SPDX-License-Identifier: MIT
#include "btentrytexts.h"

#include <QAbstractItemModel>
#include <QListWidget>
#include <QVariant>

BtEntryTexts::BtEntryTexts(QListWidget *list)
    : QObject(list), m_model(list->model())
{
    connect(m_model, SIGNAL(rowsInserted(QModelIndex,int,int)),
            this, SLOT(rowsInserted(QModelIndex,int,int)));
    connect(m_model, SIGNAL(rowsAboutToBeRemoved(QModelIndex,int,int)),
            this, SLOT(rowsAboutToBeRemoved(QModelIndex,int,int)));
    connect(m_model, SIGNAL(dataChanged(QModelIndex,QModelIndex,QVector<int>)),
            this, SLOT(dataChanged(QModelIndex,QModelIndex,QVector<int>)));
    connect(m_model, SIGNAL(modelReset()), this, SLOT(rebuild()));
    rebuild();
}

bool BtEntryTexts::contains(const QString &text) const
{
    return m_counts.contains(text);
}

// An exact-match search compares each entry's display data with the text;
// an entry without any (never given a text) matches nothing.
void BtEntryTexts::count(int row, int delta)
{
    const QVariant data = m_model->data(m_model->index(row, 0), Qt::DisplayRole);
    if (!data.isValid())
        return;
    const QString text = data.toString();
    int &listed = m_counts[text];
    listed += delta;
    if (listed <= 0)
        m_counts.remove(text);
}

void BtEntryTexts::rowsInserted(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    for (int row = first; row <= last; ++row)
        count(row, 1);
}

void BtEntryTexts::rowsAboutToBeRemoved(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    for (int row = first; row <= last; ++row)
        count(row, -1);
}

void BtEntryTexts::dataChanged(const QModelIndex &, const QModelIndex &, const QVector<int> &roles)
{
    // Colour marks change often and leave the texts alone; the old text of a
    // re-labelled entry is gone by now, so a text change counts afresh.
    if (roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(Qt::EditRole))
        rebuild();
}

void BtEntryTexts::rebuild()
{
    m_counts.clear();
    const int rows = m_model->rowCount();
    for (int row = 0; row < rows; ++row)
        count(row, 1);
}
