// SPDX-License-Identifier: MIT
#include "twin/firmwarewindow.h"

#include "board/boardlink.h"
#include "board/logview.h"
#include "board/servoview.h"
#include "board/windowparts.h"
#include "chip/autoimage.h"
#include "chip/cycles.h"
#include "chip/firmwarefiles.h"
#include "serial/comport.h"
#include "servo/servocommand.h"
#include "twin/firmwareboard.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

namespace board
{
namespace
{
constexpr int kClockMs = 250; // the simulated clock's read-out
const QString kOtherFile = QStringLiteral("Other file…");
const QString kMismatchStyle = QStringLiteral("color: #c00000; font-weight: bold");
} // namespace

FirmwareWindow::FirmwareWindow(FirmwareBoard &board, const BoardLink &link, QWidget *parent)
    : QWidget(parent), m_board(board), m_images(new QComboBox(this)), m_rate(new QLabel(this)),
      m_line(new QLabel(this)), m_clock(new QLabel(this)), m_log(new LogView(this))
{
    setWindowTitle(QStringLiteral("Quorvane Board (%1)").arg(com::portName(link.portNumber())));

    QGridLayout *servos = makeServoGrid(m_servos, this);

    auto *firmware = new QHBoxLayout;
    firmware->addWidget(m_images, 1);
    firmware->addWidget(m_rate);
    QLabel *port = makePortLabel(link, this);
    auto *facts = new QFormLayout;
    facts->addRow(QStringLiteral("Firmware:"), firmware);
    facts->addRow(QStringLiteral("Line:"), m_line);
    facts->addRow(QStringLiteral("Port:"), port);
    facts->addRow(QStringLiteral("PIC16F84:"), m_clock);

    m_clock->setWordWrap(true);
    m_clock->setToolTip(QStringLiteral("Simulated time runs %1 ms behind the wall clock, so that "
                                       "each byte is in hand before its start bit is due.")
                            .arg(int(FirmwareBoard::kDelaySeconds * 1000)));

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(servos);
    layout->addLayout(facts);
    layout->addWidget(m_log, 1);

    connect(&board, &FirmwareBoard::lineChanged, this, &FirmwareWindow::showLine);
    connect(&board, &FirmwareBoard::imageChanged, this, &FirmwareWindow::showImage);
    connect(&board, &FirmwareBoard::autoStateChanged, this, [this](double at) {
        showRate();
        m_log->add(
            QStringLiteral("%1  %2").arg(at, 9, 'f', 3).arg(autoStateText(*m_board.autoState())));
    });
    connect(&board, &FirmwareBoard::pulse, this, [this](double at, int servo, int width, int) {
        m_log->add(QStringLiteral("%1  #%2 %3 µs")
                       .arg(at, 9, 'f', 3)
                       .arg(servo::kChannels[size_t(servo)].number)
                       .arg(width));
    });
    connect(&board, &FirmwareBoard::lagChanged, this, [this](bool behind, double seconds) {
        m_log->add(behind ? QStringLiteral("%1  falling behind the wall clock: %2 s")
                                .arg(m_board.simulated(), 9, 'f', 3)
                                .arg(seconds, 0, 'f', 3)
                          : QStringLiteral("%1  caught up with the wall clock")
                                .arg(m_board.simulated(), 9, 'f', 3));
    });
    // Pushed as the pins are measured: a horn moves when its width or period changes.
    connect(&board, &FirmwareBoard::measured, this,
            [this](double, int servo, int width, int period) {
                m_servos[size_t(servo)]->setMeasured(width, period);
            });
    connect(m_images, &QComboBox::activated, this, &FirmwareWindow::pick);
    connect(&m_clockTimer, &QTimer::timeout, this, &FirmwareWindow::showClock);
    m_clockTimer.start(kClockMs);
    showImage();
    showLine();
    showClock();
}

void FirmwareWindow::showImage()
{
    const FirmwareImage current = firmwareImage(m_board.hexPath());
    m_images->clear();
    QList<FirmwareImage> images = firmwareImages(QCoreApplication::applicationDirPath());
    if (std::none_of(images.begin(), images.end(),
                     [&](const FirmwareImage &i) { return i.path == current.path; }))
        images.prepend(current);
    for (const FirmwareImage &image : images)
        m_images->addItem(image.name, image.path);
    m_images->addItem(kOtherFile);
    m_images->setCurrentIndex(m_images->findData(current.path));
    m_images->setToolTip(current.path);
    for (ServoView *view : m_servos)
        view->setMeasured({}, 0);
    m_log->add(QStringLiteral("%1  firmware %2 (%3)")
                   .arg(m_board.simulated(), 9, 'f', 3)
                   .arg(current.name, rateText(current)));
    if (current.findsRate)
        m_log->add(
            QStringLiteral("%1  %2").arg(m_board.simulated(), 9, 'f', 3).arg(kFindsRateNote));
    showLine();
}

void FirmwareWindow::showRate()
{
    const FirmwareImage &image = m_board.image();
    QString text = rateText(image);
    if (const std::optional<AutoState> state = m_board.autoState())
        text += QStringLiteral(": ") + autoStateText(*state);
    m_rate->setText(text);
    const QString why = m_board.mismatch();
    m_rate->setStyleSheet(why.isEmpty() ? QString() : kMismatchStyle);
    m_rate->setToolTip(why.isEmpty() ? QString() : QStringLiteral("Mismatch: ") + why);
}

void FirmwareWindow::pick(int index)
{
    QString path = m_images->itemData(index).toString();
    if (path.isEmpty()) {
        path = QFileDialog::getOpenFileName(this, QStringLiteral("Firmware for the board"),
                                            QFileInfo(m_board.hexPath()).path(),
                                            QStringLiteral("Intel hex files (*.hex)"));
    }
    QString why;
    if (!path.isEmpty() && path != m_board.hexPath() && !m_board.load(path, &why))
        QMessageBox::warning(this, windowTitle(), why);
    // Back to the image running when nothing else was loaded.
    m_images->setCurrentIndex(m_images->findData(m_board.hexPath()));
}

void FirmwareWindow::showLine()
{
    // The rates in red, side by side; what differs in the tooltip and the log.
    const QString why = m_board.mismatch();
    m_line->setText(describeLine(m_board.line()));
    m_line->setStyleSheet(why.isEmpty() ? QString() : kMismatchStyle);
    m_line->setToolTip(why.isEmpty() ? QString() : QStringLiteral("Mismatch: ") + why);
    if (!why.isEmpty() && why != m_saidMismatch)
        m_log->add(QStringLiteral("%1  mismatch: %2").arg(m_board.simulated(), 9, 'f', 3).arg(why));
    m_saidMismatch = why;
    showRate();
}

void FirmwareWindow::showClock()
{
    const double behind = m_board.behind();
    if (behind > FirmwareBoard::kBehindSeconds) {
        m_clock->setText(QStringLiteral("%1 MHz, %2 s simulated, %3 s behind the wall clock")
                             .arg(kClockHz / 1e6)
                             .arg(m_board.simulated(), 0, 'f', 1)
                             .arg(behind, 0, 'f', 2));
        m_clock->setStyleSheet(kMismatchStyle);
    } else {
        m_clock->setText(QStringLiteral("%1 MHz, %2 s simulated, in step with the wall clock; "
                                        "gpsim runs %3× real time")
                             .arg(kClockHz / 1e6)
                             .arg(m_board.simulated(), 0, 'f', 1)
                             .arg(m_board.speed(), 0, 'f', 0));
        m_clock->setStyleSheet(QString());
    }
}

} // namespace board
