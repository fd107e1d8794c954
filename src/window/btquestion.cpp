// SPDX-License-Identifier: MIT
#include "btquestion.h"

#include "btdevicetext.h"
#include "btkeypad.h"
#include "btquestiontexts.h"

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVariant>

namespace {

// Notes and warnings are smaller than the question: on a small screen they
// take lines, and there may be two of them.
constexpr double noteScale = 0.8;

// Buttons at least 48 pixels tall (a fingertip), taller with a large font.
int buttonHeightFor(const QFontMetrics &metrics)
{
    return qMax(48, metrics.height() * 8 / 5);
}

QFont scaled(QFont font, double scale)
{
    if (font.pixelSize() > 0)
        font.setPixelSize(int(font.pixelSize() * scale));
    else
        font.setPointSizeF(font.pointSizeF() * scale);
    return font;
}

} // namespace

BtQuestion::BtQuestion(Kind kind, QWidget *parent)
    : BtOverlayPanel(parent)
    , m_kind(kind)
{
    setObjectName(QStringLiteral("question"));
    m_buttonHeight = buttonHeightFor(fontMetrics());
    m_spacing = qMax(16, fontMetrics().height() / 2);
    QWidget *frame = this;
    m_panel = frame;

    // The text from the top, the answers always along the bottom edge: the
    // same place for every question, whatever the last tap was.
    m_body = new QBoxLayout(QBoxLayout::TopToBottom, frame);
    m_body->setContentsMargins(m_spacing / 2, m_spacing / 2, m_spacing / 2, m_spacing / 2);
    m_body->setSpacing(m_spacing);
    auto *columns = new QHBoxLayout;
    columns->setSpacing(m_spacing);
    m_content = new QVBoxLayout;
    m_content->setSpacing(m_spacing / 3);
    columns->addLayout(m_content, 1);
    // The question's text, and below it its notes across the whole width.
    m_text = new QVBoxLayout;
    m_text->setSpacing(m_spacing / 3);
    m_text->addLayout(columns);
    m_body->addLayout(m_text, 1);

    m_answerRow = new QWidget(frame);
    m_answerRow->setObjectName(QStringLiteral("answers"));
    auto *row = new QHBoxLayout(m_answerRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(m_spacing * 2); // apart, so a finger hits one of them
    m_body->addWidget(m_answerRow);

    const bool device = kind != Unavailable && kind != Notice;
    label(QStringLiteral("heading"), BtQuestionTexts::heading(kind));
    if (!device)
        label(QStringLiteral("hint"), BtQuestionTexts::hint(kind));
    if (device) {
        // Name and address each on a line of its own, each saying what it
        // is: a name may itself look like an address.
        auto *grid = new QGridLayout;
        grid->setHorizontalSpacing(m_spacing / 2);
        grid->setVerticalSpacing(m_spacing / 3);
        const auto row = [this, grid](int r, const QString &name, const QString &caption) {
            QLabel *captionLabel = label(name + QStringLiteral("Caption"), caption, 1.0, false);
            QLabel *value = label(name, QString(), 1.0, false);
            m_content->removeWidget(captionLabel);
            m_content->removeWidget(value);
            grid->addWidget(captionLabel, r, 0);
            grid->addWidget(value, r, 1);
            return value;
        };
        m_nameLabel = row(0, QStringLiteral("name"), BtQuestionTexts::nameCaption());
        // A name may be far wider than any screen: it is cut to the window,
        // never the window stretched to it.
        m_nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_addressLabel = row(1, QStringLiteral("address"), BtQuestionTexts::addressCaption());
        grid->setColumnStretch(1, 1);
        m_content->addLayout(grid);
        // Who started it, and what makes this device look like another.
        // Across the whole width, beside the keypad where there is one.
        m_originLabel = label(QStringLiteral("origin"), QString(), noteScale);
        m_originLabel->hide();
        m_warningLabel = label(QStringLiteral("warning"), QString(), noteScale);
        m_content->removeWidget(m_originLabel);
        m_content->removeWidget(m_warningLabel);
        m_text->addWidget(m_originLabel);
        m_text->addWidget(m_warningLabel);
        QFont bold = m_warningLabel->font();
        bold.setBold(true);
        m_warningLabel->setFont(bold);
        m_warningLabel->setStyleSheet(QStringLiteral("QLabel { color: #b71c1c; }"));
        m_warningLabel->hide();
    }

    switch (kind) {
    case Confirmation:
    case ShowPinCode:
        m_codeLabel = label(QStringLiteral("code"), QString(), 1.6, false);
        break;
    case Service:
        m_codeLabel = label(QStringLiteral("code"), QString(), 1.2, true);
        break;
    case ShowPasskey: {
        auto *digits = new QHBoxLayout;
        digits->setSpacing(m_spacing / 2);
        for (int i = 0; i < 6; ++i) {
            QLabel *digit = label(QStringLiteral("digit%1").arg(i), QString(), 1.6, false);
            digit->setAlignment(Qt::AlignCenter);
            digit->setFrameShape(QFrame::Box);
            digit->setMinimumWidth(digit->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 2);
            m_content->removeWidget(digit);
            digits->addWidget(digit);
            m_digits << digit;
        }
        digits->addStretch(1);
        m_content->addLayout(digits);
        break;
    }
    case PinCode:
    case Passkey:
        m_codeLabel = label(QStringLiteral("code"), QString(), 1.4, false);
        m_keypad = new BtKeypad(kind == PinCode ? 16 : 6, m_buttonHeight, m_spacing / 2, frame);
        m_keypad->setObjectName(QStringLiteral("keypad"));
        connect(m_keypad, SIGNAL(changed(QString)), this, SLOT(typedChanged(QString)));
        columns->addWidget(m_keypad, 0, Qt::AlignTop);
        break;
    default:
        break;
    }
    if (device && !BtQuestionTexts::hint(kind).isEmpty())
        label(QStringLiteral("hint"), BtQuestionTexts::hint(kind), noteScale);
    // Beside the keypad, whose column takes the height there is.
    if (m_keypad) {
        m_text->removeWidget(m_originLabel);
        m_text->removeWidget(m_warningLabel);
        m_content->addWidget(m_originLabel);
        m_content->addWidget(m_warningLabel);
    }
    m_content->addStretch(1);
    // What is left of the height lies between the text and the answers.
    m_text->addStretch(1);

    switch (kind) {
    case Confirmation:
    case Authorization:
    case Service:
    case RemovePairing:
        answer(QStringLiteral("no"), BtQuestionTexts::no(), false);
        answer(QStringLiteral("yes"), BtQuestionTexts::yes(), true);
        break;
    case PinCode:
    case Passkey:
        answer(QStringLiteral("cancel"), BtQuestionTexts::cancel(), false);
        m_ok = answer(QStringLiteral("ok"), BtQuestionTexts::ok(), true);
        m_ok->setEnabled(false);
        break;
    case ShowPinCode:
    case ShowPasskey:
        answer(QStringLiteral("close"), BtQuestionTexts::close(), false);
        break;
    case Unavailable:
    case Notice:
        answer(QStringLiteral("ok"), BtQuestionTexts::ok(), true);
        break;
    }
}

QLabel *BtQuestion::label(const QString &name, const QString &text, double scale, bool wrap)
{
    auto *label = new QLabel(m_panel);
    label->setObjectName(name);
    // Names and codes come from remote devices: text, never markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    if (scale != 1.0)
        label->setFont(scaled(font(), scale));
    label->setProperty("scale", scale);
    label->setText(text);
    m_content->addWidget(label);
    return label;
}

QPushButton *BtQuestion::answer(const QString &name, const QString &text, bool accepts)
{
    auto *button = new QPushButton(text, m_answerRow);
    button->setObjectName(name);
    // No default button: a key or a stray tap must not pick an answer.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setMinimumSize(qMax(m_buttonHeight * 2, button->sizeHint().width()), m_buttonHeight);
    connect(button, SIGNAL(clicked()), this, accepts ? SLOT(accept()) : SLOT(reject()));
    static_cast<QHBoxLayout *>(m_answerRow->layout())->addWidget(button, 1);
    m_answers << button;
    return button;
}

void BtQuestion::setDevice(const QString &name, const QString &address)
{
    m_name = BtDeviceText::name(name);
    if (m_nameLabel)
        m_nameLabel->setText(m_name);
    if (m_addressLabel)
        m_addressLabel->setText(BtDeviceText::visible(address));
}

void BtQuestion::setNotes(const QString &origin, const QStringList &warnings)
{
    if (!m_originLabel)
        return;
    const QString warning = warnings.join(QLatin1Char('\n'));
    if (origin == m_originLabel->text() && warning == m_warningLabel->text())
        return;
    m_originLabel->setText(origin);
    m_originLabel->setVisible(!origin.isEmpty());
    m_warningLabel->setText(warning);
    m_warningLabel->setVisible(!warning.isEmpty());
    fitText();
    if (!isVisible())
        return;
    // Changed while open: it takes no press again until it can be read.
    guard();
}

QString BtQuestion::origin() const
{
    return m_originLabel ? m_originLabel->text() : QString();
}

QStringList BtQuestion::warnings() const
{
    if (!m_warningLabel || m_warningLabel->text().isEmpty())
        return {};
    return m_warningLabel->text().split(QLatin1Char('\n'));
}

void BtQuestion::setCode(const QString &code)
{
    if (m_codeLabel)
        m_codeLabel->setText(BtDeviceText::visible(code).replace(QStringLiteral("\u240A"), QStringLiteral("\n")));
    for (int i = 0; i < m_digits.size(); ++i)
        m_digits.at(i)->setText(code.mid(i, 1));
}

void BtQuestion::setEntered(int entered)
{
    m_entered = qBound(0, entered, m_digits.size());
    for (int i = 0; i < m_digits.size(); ++i) {
        const bool typedAlready = i < m_entered;
        m_digits.at(i)->setProperty("entered", typedAlready);
        m_digits.at(i)->setStyleSheet(typedAlready ? QStringLiteral("background: palette(highlight); color: palette(highlighted-text);")
                                                   : QString());
    }
}

QString BtQuestion::typed() const
{
    return m_keypad ? m_keypad->text() : QString();
}

void BtQuestion::typedChanged(const QString &text)
{
    m_codeLabel->setText(text);
    bool valid = !text.isEmpty();
    if (m_kind == Passkey)
        valid = valid && text.toUInt() <= 999999;
    m_ok->setEnabled(valid);
}

void BtQuestion::elideName()
{
    if (!m_nameLabel)
        return;
    // The window may not be laid out yet: its width less what lies beside
    // the name (the captions, the keypad).
    const int captions = qMax(m_panel->findChild<QLabel *>(QStringLiteral("nameCaption"))->sizeHint().width(),
                              m_panel->findChild<QLabel *>(QStringLiteral("addressCaption"))->sizeHint().width());
    const int width = m_panel->contentsRect().width() - m_body->contentsMargins().left()
        - m_body->contentsMargins().right() - captions - m_spacing / 2
        - (m_keypad ? m_keypad->sizeHint().width() + m_spacing : 0);
    m_nameLabel->setText(m_nameLabel->fontMetrics().elidedText(m_name, Qt::ElideRight, qMax(width, 0)));
}

void BtQuestion::setMessage(const QString &message)
{
    if (auto *heading = findChild<QLabel *>(QStringLiteral("heading")))
        heading->setText(message);
}

void BtQuestion::setAnswerable(bool answerable)
{
    m_answerRow->setEnabled(answerable);
    if (m_keypad)
        m_keypad->setEnabled(answerable);
}

void BtQuestion::resizeEvent(QResizeEvent *event)
{
    BtOverlayPanel::resizeEvent(event);
    fitText();
}

// The window it covers may be short (800x480 with the 30-pixel font, or
// less where a shell keeps a panel): the notes, then the code, get smaller
// until everything fits whole. The buttons keep their size.
void BtQuestion::fitText()
{
    if (width() <= 0 || height() <= 0)
        return;
    static const struct {
        double notes;
        double code;
        double heading;
    } steps[] = {{1.0, 1.0, 1.0}, {0.875, 1.0, 1.0}, {0.75, 0.85, 1.0}, {0.625, 0.75, 1.0}, {0.625, 0.75, 0.85}};
    QLabel *heading = findChild<QLabel *>(QStringLiteral("heading"));
    for (const auto &step : steps) {
        for (QLabel *label : findChildren<QLabel *>()) {
            const double scale = label->property("scale").toDouble();
            if (scale == 0.0 || (scale == 1.0 && label != heading))
                continue;
            QFont base = font();
            base.setBold(label == m_warningLabel);
            const double factor = label == heading ? step.heading : scale < 1.0 ? step.notes : step.code;
            label->setFont(scaled(base, scale * factor));
        }
        layout()->activate();
        const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                         : layout()->totalMinimumSize().height();
        if (needed <= height() && layout()->totalMinimumSize().height() <= height())
            break;
    }
    elideName();
}

void BtQuestion::accept()
{
    if (m_ok && !m_ok->isEnabled())
        return;
    BtOverlayPanel::accept();
}
