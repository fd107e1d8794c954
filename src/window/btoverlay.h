// SPDX-License-Identifier: MIT
#ifndef BTOVERLAY_H
#define BTOVERLAY_H

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QWidget>

class BtOverlayPanel;
class QTimer;

// The layer of a window that its questions, notices and device menus are
// shown on: a child of the window, covering all of it and raised above the
// form, never a window of its own. A compositor, a window manager or their
// absence can place a window of its own anywhere, even half off the screen;
// this layer is always exactly where the window is, at its size.
//
// One panel at a time is shown, sized to the window; the others wait in the
// order they came and follow one by one. While a panel is shown, presses on
// the window reach only it, and so does the keyboard: Tab and Backtab move
// between its own buttons, and focus goes back where it was once the last
// panel has gone.
class BtOverlay : public QWidget
{
    Q_OBJECT

public:
    // The layer of the window that widget is in, made on first use.
    static BtOverlay *of(QWidget *widget);

    // Shown now if nothing is, else once those before it have gone; or
    // first: shown now, the one on screen waiting behind it.
    void add(BtOverlayPanel *panel, bool first = false);
    void remove(BtOverlayPanel *panel);
    // The panel on screen, or null.
    BtOverlayPanel *current() const;
    // Those waiting, the next first.
    QList<BtOverlayPanel *> waiting() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    explicit BtOverlay(QWidget *window);
    void showNext();
    void fit();

    QList<QPointer<BtOverlayPanel>> m_panels; // the shown one first
    QPointer<QWidget> m_focusBefore;
};

// What the overlay shows: one question, notice or menu, closed once for
// good. It takes no press for its first guardMs milliseconds on screen, so
// that the rest of a double or triple tap meant for the list cannot answer
// it, and again for guardMs whenever what it says changes. Once it closes,
// presses where the tap that closed it was go nowhere for guardMs
// (BtLastPress): nor can the rest of that tap reach what lies underneath.
//
// accept() and reject() end it (finished(QDialog::Accepted or Rejected));
// Escape rejects it, Enter picks nothing.
class BtOverlayPanel : public QFrame
{
    Q_OBJECT

public:
    static const int guardMs = 600;

    explicit BtOverlayPanel(QWidget *parent);

    // Into the overlay of the parent's window: shown when its turn comes.
    void open();
    // Shown at once, over the panel on screen (which waits behind it).
    void openFirst();
    bool isGuarded() const;
    // Whether it is in an overlay (shown or waiting) and not yet closed.
    bool isOpen() const { return m_open; }
    // Closes it without finished(): what it asked has been settled
    // elsewhere. It is deleted later.
    void dismiss();

public slots:
    virtual void accept();
    virtual void reject();
    // finished(result), then closed and deleted later.
    virtual void done(int result);

signals:
    void finished(int result);

protected:
    // Takes no press for guardMs from now.
    void guard();
    // The answers may be pressed (false while guarded).
    virtual void setAnswerable(bool answerable);
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void guardOver();

private:
    void close(bool holdPresses);

    QTimer *m_guard;
    bool m_open = false;
    bool m_closed = false;
};

#endif // BTOVERLAY_H
