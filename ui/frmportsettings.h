// SPDX-License-Identifier: MIT
#pragma once

#include "serial/commcontrol.h"
#include "serial/portconfig.h"
#include "serial/portroutines.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTextEdit;

// The port and bit-rate dialog. Creating it runs its load: discovery, the
// validity check (which shows the dialog when the port is missing) and the
// filling of both lists. OK and Cancel hide it; the close box destroys it.
class frmPortSettings : public QWidget
{
    Q_OBJECT
public:
    // placeOver: the window to centre over when first shown; it is not the
    // dialog's parent, so the dialog lives beside the main window.
    frmPortSettings(CommControl &port, PortConfig &config, QWidget *placeOver = nullptr);

    bool fncCheckForValidPort();
    void SetBitRateComboBox();
    void SetPortComboBox();

    QComboBox *cboPort = nullptr;
    QComboBox *cboBitRate = nullptr;
    QPushButton *cmdCancel = nullptr;
    QPushButton *cmdOK = nullptr;
    QTextEdit *txtStatus = nullptr;

    static const QStringList &bitRates();

signals:
    // OK closes the port and opens it again with the chosen settings.
    void aboutToReopenPort();
    void portReopened();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Form_Load();
    void FillPortComboBox();
    void FillBitRateComboBox();
    void cmdOK_Click();
    void cmdCancel_Click();
    void updatePortFound();
    // Shows the dialog with why the configured port is not open; returns false.
    bool reportNotOpen(CommError why);
    void setStatus(const QString &message);
    // "COMn is unavailable. Please select a different port.", and why, where known.
    QString unavailable(const QString &port) const;

    CommControl &m_port;
    PortConfig &m_config;
    QPointer<QWidget> m_placeOver;
    bool m_placed = false;
    DiscoveryReport m_discovery;

    QGroupBox *fraPort = nullptr;
    QGroupBox *fraBitRate = nullptr;
    QLabel *Label1 = nullptr;
};
