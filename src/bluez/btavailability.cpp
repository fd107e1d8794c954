// SPDX-License-Identifier: MIT
#include "btavailability.h"

#include "btbluezmodel.h"

#include <QLoggingCategory>

namespace {
// Turns the model's signals into one changed(): each connected signal runs update(), which
// compares the model with the values last taken and, on a difference, has announce() queue the
// emission through whenCurrent(). state(), isKnown() and owner() read the model directly, so they
// can be ahead of changed().
Q_LOGGING_CATEGORY(lcAvailability, "kestrune.bluez.availability")
} // namespace

BtAvailability::BtAvailability(BtBluezModel *model, QObject *parent)
    : QObject(parent), m_model(model)
{
    connect(m_model, SIGNAL(ownerChanged(QString)), this, SLOT(update()));
    connect(m_model, SIGNAL(filled()), this, SLOT(update()));
    connect(m_model, SIGNAL(snapshotFailed()), this, SLOT(update()));
    connect(m_model, SIGNAL(adapterAdded(QString)), this, SLOT(update()));
    connect(m_model, SIGNAL(adapterRemoved(QString)), this, SLOT(update()));
    // The starting values are taken without a signal; a creator reads state() itself and hears
    // only of later differences.
    m_known = isKnown();
    m_owner = m_model->owner();
    m_adapters = m_model->isFilled() ? m_model->adapterPaths() : QStringList();
}

BtAvailability::State BtAvailability::state() const
{
    if (m_model->owner().isEmpty())
        return NoBluez;
    // Adapters count once the snapshot says what bluetoothd holds.
    return !m_model->isFilled() || m_model->adapterPaths().isEmpty() ? NoAdapter : Ready;
}

bool BtAvailability::isKnown() const
{
    return m_model->ownerKnown()
        && (m_model->owner().isEmpty() || m_model->isFilled() || m_model->fillFailed());
}

QString BtAvailability::owner() const
{
    return m_model->owner();
}

void BtAvailability::update()
{
    const bool known = isKnown();
    const QString owner = m_model->owner();
    const QStringList adapters = m_model->isFilled() ? m_model->adapterPaths() : QStringList();
    // Owner and paths are compared rather than state(), so a second adapter is told although the
    // state stays Ready.
    if (known == m_known && owner == m_owner && adapters == m_adapters)
        return;
    m_known = known;
    m_owner = owner;
    m_adapters = adapters;
    qCDebug(lcAvailability) << "known:" << known << "owner:" << owner << "adapters:" << adapters;
    announce();
}

// Changes close together are told once.
void BtAvailability::announce()
{
    if (m_announcing)
        return;
    m_announcing = true;
    m_model->whenCurrent(this, [this] {
        // Cleared before emitting, so that a change arising while receivers run gets an
        // announcement of its own.
        m_announcing = false;
        emit changed();
    });
}
