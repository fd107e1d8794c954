// SPDX-License-Identifier: MIT
#include "btscreenfit.h"

#include "btentrydelegate.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDebug>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

bool exceeds(const QSize &size, const QRect &area)
{
    return size.width() > area.width() || size.height() > area.height();
}

// The minimum size the platform holds the window to: the one set on it, or
// else its layout's (brought up to date first: a longer text or a larger
// font may have raised it).
QSize leastSize(QWidget *window)
{
    if (QLayout *layout = window->layout())
        layout->activate();
    return window->minimumSize();
}

} // namespace

BtScreenFit::BtScreenFit(QWidget *window)
    : QObject(window), m_window(window)
{
    m_window->installEventFilter(this);
    if (m_window->windowHandle())
        watchWindow();
    fit();
}

bool BtScreenFit::compositorSizesWindows()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool BtScreenFit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::WinIdChange:
            watchWindow();
            fit();
            break;
        case QEvent::LayoutRequest:
            // A longer text or a larger font may have raised the minimum.
            if (m_screen && exceeds(leastSize(m_window), m_screen->availableGeometry()))
                fit();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void BtScreenFit::watchWindow()
{
    QWindow *handle = m_window->windowHandle();
    if (!handle || handle == m_handle)
        return;
    if (m_handle)
        m_handle->disconnect(this);
    m_handle = handle;
    connect(handle, SIGNAL(screenChanged(QScreen*)), this, SLOT(screenChanged(QScreen*)));
    screenChanged(handle->screen());
}

void BtScreenFit::screenChanged(QScreen *screen)
{
    if (screen == m_screen)
        return;
    if (m_screen)
        m_screen->disconnect(this);
    m_screen = screen;
    if (screen) {
        connect(screen, SIGNAL(availableGeometryChanged(QRect)), this, SLOT(fit()));
        connect(screen, SIGNAL(geometryChanged(QRect)), this, SLOT(fit()));
    }
    fit();
}

void BtScreenFit::fit()
{
    QScreen *screen = m_screen ? m_screen.data() : m_window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize needed = leastSize(m_window);
    if (exceeds(needed, area))
        m_window->setMinimumSize(needed.boundedTo(area.size()));
    if (compositorSizesWindows())
        return;
    if (m_window->geometry() != area)
        m_window->setGeometry(area);
}

// ----- the lists' room ---------------------------------------------------

namespace {

// The steps, from the window as designed to its most compact: the column's
// margins and spacing, the group's title beside its switches, and the face
// of the headings and the adapter's name (a share of the window's own).
struct Step {
    bool tight;
    bool titleBeside;
    int secondaryPercent;
};
const Step stepsTable[] = {
    {false, false, 100}, {true, false, 100}, {true, true, 100},
    {true, true, 80},    {true, true, 70},   {true, true, 60},
};
const int stepCount = int(sizeof stepsTable / sizeof stepsTable[0]);

} // namespace

BtListRoom::BtListRoom(QWidget *window, QBoxLayout *column, QListWidget *paired, QListWidget *available,
                       QGroupBox *group, const QList<QLabel *> &secondary)
    : QObject(window), m_window(window), m_column(column), m_paired(paired), m_available(available), m_group(group),
      m_secondary(secondary), m_columnMargins(column->contentsMargins()), m_columnSpacing(column->spacing()),
      m_groupMargins(group->layout() ? group->layout()->contentsMargins() : QMargins()),
      m_groupStyle(group->styleSheet())
{
    m_window->installEventFilter(this);
    for (QListWidget *list : {m_paired, m_available}) {
        // Dragging scrolls; a bar a finger could not hold is left out.
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QAbstractItemModel *model = list->model();
        connect(model, SIGNAL(rowsInserted(QModelIndex,int,int)), this, SLOT(countChanged()));
        connect(model, SIGNAL(rowsRemoved(QModelIndex,int,int)), this, SLOT(countChanged()));
        connect(model, SIGNAL(modelReset()), this, SLOT(countChanged()));
    }
    // The available list takes whatever the paired list leaves.
    m_column->setStretchFactor(m_paired, 0);
    m_column->setStretchFactor(m_available, 1);
    arrange();
}

int BtListRoom::steps()
{
    return stepCount - 1;
}

int BtListRoom::rowsHeight(const QListWidget *list, int rows)
{
    return rows * BtEntryDelegate::rowHeight(list) + 2 * list->frameWidth();
}

bool BtListRoom::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Show:
        // Before the platform's window is made: under Wayland the first
        // configure is taken within the minimum the window has then.
        m_remeasure = true;
        arrange();
        break;
    case QEvent::Resize:
        // A size the compositor gave is laid out before it is drawn.
        arrange();
        break;
    case QEvent::FontChange:
    case QEvent::StyleChange:
        m_remeasure = true;
        schedule();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void BtListRoom::schedule()
{
    if (m_scheduled || m_arranging)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, "arrange", Qt::QueuedConnection);
}

// An entry in or out: the paired list's rows follow at once, so that an
// entry just listed can be tapped; the available list's count matters only
// while it is short.
void BtListRoom::countChanged()
{
    // (The window going away takes its layout first.)
    if (!m_column)
        return;
    if (sender() == m_paired->model()) {
        arrange();
        m_column->activate();
    } else if (m_available->count() <= minimumAvailableRows + 1) {
        arrange();
        m_column->activate();
    }
}

// The window laid out as at step; the group's title goes beside its
// switches (at the steps that put it there) only where that row fits in
// rowWidth.
void BtListRoom::apply(int step, int rowWidth)
{
    const Step &s = stepsTable[step];
    if (s.tight) {
        const int side = qMin(6, m_columnMargins.left());
        m_column->setContentsMargins(side, 2, side, 2);
        m_column->setSpacing(0);
    } else {
        m_column->setContentsMargins(m_columnMargins);
        m_column->setSpacing(m_columnSpacing);
    }
    QFont secondary = QApplication::font(m_window);
    if (s.secondaryPercent != 100) {
        if (secondary.pixelSize() > 0)
            secondary.setPixelSize(qMax(12, secondary.pixelSize() * s.secondaryPercent / 100));
        else
            secondary.setPointSizeF(qMax(8.0, secondary.pointSizeF() * s.secondaryPercent / 100));
    }
    for (QLabel *label : qAsConst(m_secondary)) {
        if (s.secondaryPercent == 100)
            label->setFont(QFont());
        else
            label->setFont(secondary);
    }
    QLayout *groupLayout = m_group->layout();
    // The title beside the switches, in the secondary face, where the row
    // has the width for it.
    m_group->setStyleSheet(m_groupStyle);
    m_group->setFont(QFont());
    if (groupLayout)
        groupLayout->setContentsMargins(m_groupMargins);
    if (!s.titleBeside || !groupLayout)
        return;
    const QList<QWidget *> boxes = m_group->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    QFont title = secondary;
    if (s.secondaryPercent == 100)
        title = QApplication::font(m_window);
    const QFontMetrics metrics(title);
    const int pad = qMax(4, metrics.height() / 4);
    const int left = metrics.horizontalAdvance(m_group->title()) + 3 * pad;
    const QMargins column = m_column->contentsMargins();
    const int besideWidth = groupLayout->minimumSize().width() - m_groupMargins.left() - m_groupMargins.right()
        + left + pad + 2 + column.left() + column.right();
    if (besideWidth > rowWidth)
        return;
    const QFont own = QApplication::font(m_window);
    m_group->setFont(title);
    for (QWidget *box : boxes)
        box->setFont(own);
    m_group->setStyleSheet(m_groupStyle
                           + QString::fromLatin1("QGroupBox { border: 1px solid palette(mid); border-radius: 4px;"
                                                 " margin: 0px; padding: 0px; }"
                                                 "QGroupBox::title { subcontrol-origin: padding;"
                                                 " subcontrol-position: left center; padding-left: %1px; }")
                                 .arg(pad));
    groupLayout->setContentsMargins(left, 0, pad, 0);
}

// The least width and the least height the window can be laid out in: the
// window must take whichever the compositor gives. Every step is at least
// as compact as the one before it, so both lie at the last one: its title
// above the switches is the narrowest layout, beside them the shortest (a
// size below both at once is left to the layout to squeeze, which beats a
// surface the compositor refuses).
void BtListRoom::measureLeastSize()
{
    QSize least(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    for (int rowWidth : {0, int(QWIDGETSIZE_MAX)}) {
        apply(stepCount - 1, rowWidth);
        m_column->invalidate();
        least = least.boundedTo(m_window->minimumSizeHint());
    }
    m_window->setMinimumSize(least);
}

// Whether the window holds the lists' wanted heights at the current step;
// measured with the lists at a row each, so that the window never grows
// while the steps are tried.
bool BtListRoom::fits(int pairedHeight, int availableHeight) const
{
    m_column->invalidate();
    const QSize needed = m_window->minimumSizeHint();
    const int others = needed.height() - m_paired->minimumHeight() - m_available->minimumHeight();
    return others + pairedHeight + availableHeight <= m_window->height() && needed.width() <= m_window->width();
}

void BtListRoom::arrange()
{
    m_scheduled = false;
    if (m_arranging || !m_column)
        return;
    m_arranging = true;
    const int pairedCount = m_paired->count();
    const int pairedWanted = qBound(1, pairedCount, minimumPairedRows);
    const int pairedHeight = rowsHeight(m_paired, pairedWanted);
    // An empty available list needs room for its hint only, until the
    // first device is found.
    const int availableWanted = m_available->count() > 0 ? minimumAvailableRows : emptyAvailableRows;
    const int availableHeight = rowsHeight(m_available, availableWanted);
    const int oneRow = rowsHeight(m_paired, 1);
    // The steps are tried again only when the window or what the lists must
    // show changed (a crowded scan adds entries by the thousand).
    const QSize size = m_window->size();
    if (size != m_arrangedSize || pairedWanted != m_arrangedWanted || availableWanted != m_arrangedAvailable
        || m_step < 0 || m_remeasure) {
        m_arrangedSize = size;
        m_arrangedWanted = pairedWanted;
        m_arrangedAvailable = availableWanted;
        // The lists never hold the window above its size while the steps
        // are tried: a row each.
        m_paired->setFixedHeight(oneRow);
        m_available->setMinimumHeight(rowsHeight(m_available, 1));
        if (m_remeasure) {
            m_remeasure = false;
            measureLeastSize();
        }
        // The least compact step at which both lists get their rows.
        int step = 0;
        for (; step < stepCount; ++step) {
            apply(step, m_window->width());
            if (fits(pairedHeight, availableHeight))
                break;
        }
        // Even the most compact window may not: a row each then, the rest
        // to the available list.
        m_step = step;
        m_column->invalidate();
        m_others = m_window->minimumSizeHint().height() - oneRow - m_available->minimumHeight();
    }
    int rows = 1;
    if (m_step < stepCount) {
        // What the available list's rows leave goes to the paired list as
        // far as it has entries to show.
        const int spare = m_window->height() - (m_others + pairedHeight + availableHeight);
        const int row = BtEntryDelegate::rowHeight(m_paired);
        int more = qMax(0, qMin(pairedCount - pairedWanted, spare / row));
        // Both crowded: the paired list takes no more than half the rows.
        const int roomRows = pairedWanted + availableWanted + spare / row;
        if (m_available->count() > minimumAvailableRows)
            more = qMin(more, qMax(0, roomRows / 2 - pairedWanted));
        rows = pairedWanted + more;
    }
    // Its rows fit the window as it is now; another size arranges them
    // afresh.
    m_paired->setFixedHeight(rowsHeight(m_paired, rows));
    m_arranging = false;
    // The window took another size meanwhile (its new minimum raised it).
    if (m_window->size() != m_arrangedSize)
        schedule();
}
