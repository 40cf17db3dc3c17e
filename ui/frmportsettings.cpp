// SPDX-License-Identifier: MIT
#include "ui/frmportsettings.h"

#include "serial/comport.h"
#include "settings/printable.h"

#include "ui/twips.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <utility>

namespace
{
// Smaller than this, the status is no help either.
constexpr qreal kSmallestStatusPoints = 6;
} // namespace

frmPortSettings::frmPortSettings(CommControl &port, PortConfig &config, QWidget *placeOver)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      m_port(port), m_config(config), m_placeOver(placeOver)
{
    setObjectName(QStringLiteral("frmPortSettings"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Quorvane"));
    resize(twipsSize(3180, 2550));

    // A frame holding a pick-only list, the list placed inside the frame.
    const auto framedList = [this](QGroupBox *&frame, QComboBox *&list, const char *frameName,
                                   const char *listName, const QString &caption, int left) {
        frame = new QGroupBox(caption, this);
        frame->setObjectName(QLatin1String(frameName));
        frame->setGeometry(twipsRect(left, 120, 1332, 612));
        list = new QComboBox(frame);
        list->setObjectName(QLatin1String(listName));
        list->setGeometry(twipsRect(120, 240, 1092, 288));
    };
    framedList(fraPort, cboPort, "fraPort", "cboPort", QStringLiteral("Port"), 120);
    framedList(fraBitRate, cboBitRate, "fraBitRate", "cboBitRate", QStringLiteral("Bit Rate"),
               1680);

    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(twipsRect(240, 960, 1092, 375));
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(twipsRect(2040, 960, 972, 375));
    // No default button: Enter must not reopen the port by accident.
    cmdCancel->setAutoDefault(false);
    cmdOK->setAutoDefault(false);

    Label1 = new QLabel(QStringLiteral("Port Status"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(twipsRect(720, 1440, 1695, 255));

    // Wraps within its small size and scrolls, so a long message stays readable.
    txtStatus = new QTextEdit(this);
    txtStatus->setObjectName(QStringLiteral("txtStatus"));
    txtStatus->setGeometry(twipsRect(240, 1680, 2775, 735));
    txtStatus->setAcceptRichText(false);
    txtStatus->setTabChangesFocus(true);
    txtStatus->setLineWrapMode(QTextEdit::WidgetWidth);
    txtStatus->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txtStatus->document()->setDocumentMargin(2);
    txtStatus->setAlignment(Qt::AlignCenter);

    setTabOrder(cboPort, cboBitRate);
    setTabOrder(cboBitRate, cmdCancel);
    setTabOrder(cmdCancel, cmdOK);
    setTabOrder(cmdOK, txtStatus);

    connect(cmdOK, &QPushButton::clicked, this, &frmPortSettings::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmPortSettings::cmdCancel_Click);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, cmdCancel, &QPushButton::click);

    Form_Load();
}

const QStringList &frmPortSettings::bitRates()
{
    static const QStringList rates{"300",  "1200",  "2400",  "4800",
                                   "9600", "19200", "57600", "115200"};
    return rates;
}

void frmPortSettings::Form_Load()
{
    m_discovery = FindComPorts(m_port, m_config);
    updatePortFound();
    m_config.PortValid = fncCheckForValidPort();
    // Listed is not the same as open: a held port, or one that refused the
    // rate, would leave the knobs sending nowhere.
    if (m_config.PortValid && !m_port.PortOpen())
        m_config.PortValid = reportNotOpen(
            m_discovery.held.contains(m_config.PortNumber)          ? CommError::PortAlreadyOpen
            : m_discovery.rateRefused.contains(m_config.PortNumber) ? CommError::BadSettings
                                                                    : CommError::InvalidPort);
    FillPortComboBox();
    FillBitRateComboBox();
}

void frmPortSettings::updatePortFound()
{
    m_config.PortFound = m_config.PortList.contains(com::portName(m_config.PortNumber));
}

void frmPortSettings::FillPortComboBox()
{
    for (const QString &entry : std::as_const(m_config.PortList)) {
        cboPort->addItem(entry);
        const auto n = static_cast<int16_t>(com::portNumber(entry));
        QStringList tip;
        for (const QString &line : m_port.describePort(n))
            tip << printable(line); // the store's entry, the adapter's own description
        if (m_discovery.held.contains(n))
            tip << QStringLiteral("in use by another program");
        if (!tip.isEmpty())
            cboPort->setItemData(cboPort->count() - 1, tip.join(QLatin1Char('\n')),
                                 Qt::ToolTipRole);
    }
    cboPort->setCurrentIndex(-1);
}

void frmPortSettings::FillBitRateComboBox()
{
    cboBitRate->addItems(bitRates());
    cboBitRate->setCurrentIndex(-1);
}

void frmPortSettings::setStatus(const QString &message)
{
    QString text = message;
    // Not being in the device's group is the commonest reason for an empty or
    // short port list on Linux: after the message, what to do about it.
    // Group membership is read at login.
    const bool advice = !m_discovery.denied.isEmpty();
    if (advice) {
        const DeniedDevice &d = m_discovery.denied.first();
        text += QStringLiteral("\nFor %1: sudo adduser $USER %2, then log in again.")
                    .arg(printable(d.path), printable(d.group));
    }
    txtStatus->setPlainText(text);
    QTextDocument *doc = txtStatus->document();
    QTextCursor all(doc);
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignCenter);
    all.mergeBlockFormat(centred);
    // The box is three lines high, which the message alone fills: with the
    // advice, the text is set smaller until both are in sight.
    if (advice) {
        doc->setTextWidth(txtStatus->viewport()->width());
        for (qreal points = txtStatus->font().pointSizeF();
             points > kSmallestStatusPoints &&
             doc->size().height() > txtStatus->viewport()->height();
             points -= 0.5) {
            QTextCharFormat smaller;
            smaller.setFontPointSize(points - 0.5);
            all.mergeCharFormat(smaller);
        }
    }
}

QString frmPortSettings::unavailable(const QString &port) const
{
    QString text = port + QStringLiteral(" is unavailable. Please select a different port.");
    // The device named in the store is a console or the like: say so, or the
    // user would look for a missing adapter.
    if (const QString why = m_port.whyNotAPort(m_config.PortNumber); !why.isEmpty())
        text += QLatin1Char(' ') + printable(why) + QLatin1Char('.');
    return text;
}

bool frmPortSettings::fncCheckForValidPort()
{
    bool valid = true;
    if (m_config.PortNumber < 1) {
        show();
        cboPort->setCurrentIndex(-1);
        setStatus(QStringLiteral("Please select a COM port."));
        valid = false;
    }
    if (!m_config.PortFound) {
        show();
        cboPort->setCurrentIndex(-1);
        setStatus(unavailable(com::portName(m_config.PortNumber)));
        valid = false;
    }
    return valid;
}

bool frmPortSettings::reportNotOpen(CommError why)
{
    const QString port = com::portName(m_config.PortNumber);
    show();
    switch (why) {
    case CommError::PortAlreadyOpen:
        setStatus(port + QStringLiteral(" is in use by another program. Please close it there "
                                        "or select a different port."));
        break;
    case CommError::BadSettings:
        setStatus(port + QStringLiteral(" does not accept %1 bit/s. Please select a different "
                                        "bit rate.")
                             .arg(m_config.BitRate));
        break;
    default:
        setStatus(unavailable(port));
        break;
    }
    return false;
}

namespace
{

// Moves the selection forward until an entry's value matches, stopping at the
// last entry: a value not in the list ends on the last one.
template <typename ValueOf> void stepTo(QComboBox *box, int wanted, ValueOf valueOf)
{
    if (box->count() == 0 || box->currentIndex() == box->count() - 1)
        return;
    for (;;) {
        box->setCurrentIndex(box->currentIndex() + 1);
        if (valueOf(box->currentText()) == wanted || box->currentIndex() == box->count() - 1)
            return;
    }
}

} // namespace

void frmPortSettings::SetBitRateComboBox()
{
    stepTo(cboBitRate, m_config.BitRate, [](const QString &t) { return t.toInt(); });
}

void frmPortSettings::SetPortComboBox()
{
    stepTo(cboPort, m_config.PortNumber, [](const QString &t) { return com::portNumber(t); });
}

void frmPortSettings::cmdOK_Click()
{
    emit aboutToReopenPort();
    ApplyPortSettings(m_port, m_config, cboBitRate->currentText(), cboPort->currentText());
    emit portReopened();
    // Judge the port just chosen, not the one configured when the dialog loaded.
    updatePortFound();
    m_config.PortValid = fncCheckForValidPort();
    if (m_config.PortValid && !m_port.PortOpen())
        m_config.PortValid = reportNotOpen(m_port.lastError());
    if (m_config.PortValid)
        hide();
}

void frmPortSettings::cmdCancel_Click()
{
    hide();
}

void frmPortSettings::showEvent(QShowEvent *event)
{
    if (!m_placed) {
        m_placed = true;
        const QRect over = m_placeOver ? m_placeOver->frameGeometry()
                                       : (screen() ? screen()->availableGeometry() : QRect());
        if (over.isValid()) {
            QRect frame = frameGeometry();
            frame.moveCenter(over.center());
            move(frame.topLeft());
        }
    }
    QWidget::showEvent(event);
}
