// SPDX-License-Identifier: MIT
#include "ui/frmmain.h"

#include "serial/comport.h"
#include "serial/portroutines.h"
#include "servo/pulse.h"
#include "servo/servocommand.h"
#include "ui/frmabout.h"
#include "ui/frmmainlayout.h"
#include "ui/frmpicsch.h"
#include "ui/frmportsettings.h"
#include "ui/knob.h"
#include "ui/servoio.h"
#include "ui/twips.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <utility>

namespace
{

// One cell of the grid: its controls by name, in cell order 1 to 8.
struct Cell {
    Knob *frmMain::*knob;
    QLineEdit *frmMain::*readout;
    const char *knobName;
    const char *readoutName;
    const char *numberLabel;
    const char *centerLabel;
    const char *leftRightLabel;
    const char *positionLabel;
};

const std::array<Cell, 8> kCells{{
    {&frmMain::Knob1, &frmMain::Text1, "Knob1", "Text1", "Label1", "Label2", "Label3", "Label15"},
    {&frmMain::Knob2, &frmMain::Text2, "Knob2", "Text2", "Label5", "Label4", "Label6", "Label20"},
    {&frmMain::Knob3, &frmMain::Text3, "Knob3", "Text3", "Label23", "Label9", "Label7", "Label21"},
    {&frmMain::Knob4, &frmMain::Text4, "Knob4", "Text4", "Label24", "Label10", "Label8", "Label22"},
    {&frmMain::Knob5, &frmMain::Text5, "Knob5", "Text5", "Label25", "Label11", "Label16",
     "Label29"},
    {&frmMain::Knob6, &frmMain::Text6, "Knob6", "Text6", "Label26", "Label12", "Label17",
     "Label30"},
    {&frmMain::Knob7, &frmMain::Text7, "Knob7", "Text7", "Label27", "Label13", "Label18",
     "Label31"},
    {&frmMain::Knob8, &frmMain::Text8, "Knob8", "Text8", "Label28", "Label14", "Label19",
     "Label32"},
}};

struct GridLine {
    int x1, y1, x2, y2;
};

// The frame of four columns and two rows, each row with a strip for the numbers.
constexpr std::array<GridLine, 12> kGrid{{
    {120, 120, 5400, 120},   // Line10
    {120, 480, 5400, 480},   // Line2
    {120, 2760, 5400, 2760}, // Line9
    {120, 3120, 5400, 3120}, // Line1
    {120, 5400, 5400, 5400}, // Line4
    {120, 120, 120, 480},    // Line12
    {120, 480, 120, 5400},   // Line3
    {5400, 120, 5400, 480},  // Line11
    {5400, 480, 5400, 5400}, // Line5
    {1440, 120, 1440, 5400}, // Line6
    {2760, 120, 2760, 5400}, // Line7
    {4080, 120, 4080, 5400}, // Line8
}};

// The client area: draws the grid beneath the controls.
class GridArea : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(QPen(palette().color(QPalette::WindowText), 1));
        for (const GridLine &l : kGrid)
            p.drawLine(twipsPoint(l.x1, l.y1), twipsPoint(l.x2, l.y2));
    }
};

QLabel *caption(QWidget *parent, const char *name, const QString &text, const QRect &at)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(at);
    return label;
}

} // namespace

frmMain::frmMain(std::unique_ptr<CommControl> port, PortConfig &config)
    : m_port(std::move(port)), m_config(config)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(title());
    m_port->setObjectName(QStringLiteral("MSComm1"));
    connect(m_port.get(), &CommControl::OnComm, this, &frmMain::MSComm1_OnComm);
    connect(m_port.get(), &CommControl::deviceLost, this, &frmMain::portDisconnected);
    connect(m_port.get(), &CommControl::deviceReturned, this, [this] {
        paceKnobsToPort();
        portBack();
        if (m_disconnected)
            m_disconnected->close();
    });

    auto *client = new GridArea(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(twipsSize(mainlayout::kClientWidth, mainlayout::kClientHeight));
    setCentralWidget(client);
    buildCells(client);

    Command1 = new QPushButton(QStringLiteral("Exit"), client);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(mainlayout::kExitButton.pixels());
    connect(Command1, &QPushButton::clicked, this, [this] {
        flushPendingKnobs();
        if (onExit)
            onExit();
    });

    // Tab order: the knobs, Exit, then the read-outs in their own odd order.
    QWidget *chain[] = {Knob1, Knob2, Knob3, Knob4, Knob5, Knob6, Knob7, Knob8, Command1,
                        Text2, Text3, Text4, Text5, Text1, Text6, Text7, Text8};
    for (size_t i = 1; i < std::size(chain); ++i)
        setTabOrder(chain[i - 1], chain[i]);

    buildMenu();
    adjustSize();
    if (const QScreen *s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
    Knob1->setFocus();
}

QString frmMain::title()
{
    return QStringLiteral("                Quorvane Ver %1.%2")
        .arg(QUORVANE_VERSION_MAJOR)
        .arg(QUORVANE_VERSION_MINOR);
}

frmMain::~frmMain()
{
    // Focus leaving a knob as the window goes raises its held-back Change;
    // the port goes with this window, so nothing more is sent.
    for (const Cell &cell : kCells)
        disconnect(this->*cell.knob, nullptr, this, nullptr);
    // The other windows have no owner; they go with the main window.
    delete m_portSettings.data();
    delete m_schematic.data();
    delete m_about.data();
}

void frmMain::buildCells(QWidget *client)
{
    for (int i = 0; i < 8; ++i) {
        const Cell &cell = kCells[i];
        const int X = mainlayout::cellLeft(i);
        const int Y = mainlayout::cellTop(i);
        const bool first = i == 0;
        caption(client, cell.numberLabel, QStringLiteral("#%1").arg(servo::kChannels[i].number),
                first ? twipsRect(120, Y + 240, 1215, 255) : twipsRect(X, Y + 240, 1095, 255));
        caption(client, cell.centerLabel, QStringLiteral("CENTER"),
                twipsRect(X, Y + 600, 1095, 255));
        caption(client, cell.leftRightLabel, QStringLiteral("LEFT/ RIGHT"),
                twipsRect(X, Y + 1920, 1095, 255));
        caption(client, cell.positionLabel, QStringLiteral("POSITION"),
                twipsRect(X, Y + 2520, 1095, 255));

        auto *knob = new Knob(client);
        knob->setObjectName(QLatin1String(cell.knobName));
        knob->setAccessibleName(QStringLiteral("Servo #%1").arg(servo::kChannels[i].number));
        knob->setRange(servo::kLowestPosition, servo::kHighestPosition);
        knob->setValue(servo::kCentrePosition);
        knob->setGeometry(mainlayout::knob(i).pixels());
        this->*cell.knob = knob;
        connect(knob, &Knob::Change, this, [this, i] { Knob_Change(i); });

        auto *readout = new QLineEdit(client);
        readout->setObjectName(QLatin1String(cell.readoutName));
        readout->setAccessibleName(QStringLiteral("Servo #%1 position").arg(i + 1));
        readout->setAlignment(Qt::AlignCenter);
        QPalette green = readout->palette();
        green.setColor(QPalette::Base, Qt::black);
        green.setColor(QPalette::Text, QColor(0, 255, 0));
        readout->setPalette(green);
        readout->setGeometry(mainlayout::readout(i).pixels());
        this->*cell.readout = readout;
    }
}

void frmMain::buildMenu()
{
    QMenu *mnuSetup = menuBar()->addMenu(QStringLiteral("&Setup"));
    mnuSetup->setObjectName(QStringLiteral("mnuSetup"));
    mnuPortSettings = mnuSetup->addAction(QStringLiteral("&Port Settings"));
    mnuPortSettings->setObjectName(QStringLiteral("mnuPortSettings"));
    mnuPortSettings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    mnuSch = mnuSetup->addAction(QStringLiteral("PIC16F84 &Schematic"));
    mnuSch->setObjectName(QStringLiteral("mnuSch"));
    mnuAbout = mnuSetup->addAction(QStringLiteral("&About"));
    mnuAbout->setObjectName(QStringLiteral("mnuAbout"));

    const auto showModeless = [](QWidget &w) {
        w.show();
        w.raise();
        w.activateWindow();
    };
    connect(mnuPortSettings, &QAction::triggered, this, [=] { showModeless(loadPortSettings()); });
    connect(mnuSch, &QAction::triggered, this, [=] { showModeless(schematic()); });
    connect(mnuAbout, &QAction::triggered, this, [=] { showModeless(about()); });
}

void frmMain::Knob_Change(int cell)
{
    if (m_portLost)
        m_turnedWhileLost[size_t(cell)] = true;
    LineEditReadout readout(this->*kCells[cell].readout);
    PortOutput output(*m_port);
    servo::sendServoCommand(servo::kChannels[cell].channelByte, (this->*kCells[cell].knob)->value(),
                            readout, output);
}

void frmMain::MSComm1_OnComm()
{
    // Line errors, modem-line changes, a full buffer, a lost device: the
    // program sends blind and has nothing to do about any of them.
    (void)m_port->CommEvent();
}

void frmMain::portDisconnected(int16_t n, const QString &device)
{
    // Without this the read-outs would go on showing positions that were never
    // sent. Not modal: the knobs and the other windows stay usable.
    m_portLost = true;
    paceKnobsToPort();
    if (!m_disconnected) {
        m_disconnected = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quorvane"), {},
                                         QMessageBox::Ok, this);
        m_disconnected->setObjectName(QStringLiteral("disconnected"));
        m_disconnected->setAttribute(Qt::WA_DeleteOnClose);
        m_disconnected->setWindowModality(Qt::NonModal);
    }
    m_disconnected->setText(QStringLiteral("The serial port %1 (%2) was disconnected. Plug it in "
                                           "again; Quorvane reopens it when it is back.")
                                .arg(com::portName(n), device));
    m_disconnected->show();
}

// The read-outs show what was turned while the port was lost; the servos get
// it now, once per knob, and nothing for the knobs left alone.
void frmMain::portBack()
{
    if (!m_portLost || !m_port->PortOpen())
        return;
    m_portLost = false;
    for (size_t cell = 0; cell < kCells.size(); ++cell) {
        if (std::exchange(m_turnedWhileLost[cell], false))
            Knob_Change(int(cell));
    }
}

bool frmMain::reopenPort(int32_t BitRate, int16_t PortNumber)
{
    flushPendingKnobs();
    const bool open = ::fncInitializeComPort(*m_port, BitRate, PortNumber);
    paceKnobsToPort();
    return open;
}

void frmMain::flushPendingKnobs()
{
    for (const Cell &cell : kCells)
        (this->*cell.knob)->flushChange();
}

// A knob turned faster than the line carries commands would queue positions
// the hand has already left; one command per command time keeps the servo on
// the hand. A closed port carries nothing, so there is nothing to pace.
void frmMain::paceKnobsToPort()
{
    const std::chrono::microseconds interval = m_port->PortOpen()
                                                   ? servo::commandTime(m_port->settingsBitRate())
                                                   : std::chrono::microseconds(0);
    for (const Cell &cell : kCells)
        (this->*cell.knob)->setPacing(interval);
}

frmPortSettings &frmMain::loadPortSettings()
{
    if (!m_portSettings) {
        flushPendingKnobs(); // its load closes the port while it looks for others
        m_portSettings = new frmPortSettings(*m_port, m_config, this);
        connect(m_portSettings, &frmPortSettings::aboutToReopenPort, this,
                &frmMain::flushPendingKnobs);
        connect(m_portSettings, &frmPortSettings::portReopened, this, [this] {
            paceKnobsToPort();
            portBack();
        });
        paceKnobsToPort();
        // Loaded again after its close box: select the current port and rate
        // as start-up does, so that OK cannot apply port 0 at rate 0.
        if (m_portSettingsLoaded) {
            m_portSettings->SetBitRateComboBox();
            m_portSettings->SetPortComboBox();
        }
        m_portSettingsLoaded = true;
    }
    return *m_portSettings;
}

frmPICsch &frmMain::schematic()
{
    if (!m_schematic)
        m_schematic = new frmPICsch;
    return *m_schematic;
}

frmAbout &frmMain::about()
{
    if (!m_about)
        m_about = new frmAbout;
    return *m_about;
}

void frmMain::closeEvent(QCloseEvent *event)
{
    // Never cancelled: unloading the main window ends the program.
    event->accept();
    flushPendingKnobs();
    if (onUnload)
        onUnload();
}
