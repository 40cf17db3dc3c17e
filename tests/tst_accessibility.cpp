// SPDX-License-Identifier: MIT
// The program as a screen reader or voice control sees it: the real program
// under Xvfb, read and driven through AT-SPI (pyatspi, in a helper script) on
// the session's accessibility bus, with the bytes read back on the far end of
// its serial line. Run under dbus-run-session, which gives it a session bus.
#include "desktop.h"
#include "ptyfarend.h"

#include <QMap>
#include <QProcess>
#include <QTest>

using namespace desktop;

namespace
{

// One line of the probe's "tree": role, name, detail.
struct Node {
    QString role;
    QString detail;
};

QString probe(qint64 pid, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(QUORVANE_PYTHON),
            QStringList{QStringLiteral(QUORVANE_ATSPI_PROBE), QString::number(pid)} + args);
    if (!p.waitForFinished(40000)) {
        p.kill();
        p.waitForFinished();
        qWarning("the AT-SPI probe did not finish");
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Keyed by name; names are unique in this program's tree.
QMap<QString, Node> tree(qint64 pid)
{
    QMap<QString, Node> nodes;
    for (const QString &line : probe(pid, {QStringLiteral("tree")}).split('\n')) {
        const QStringList f = line.split('\t');
        if (f.size() == 3)
            nodes.insert(f[1], Node{f[0], f[2]});
    }
    return nodes;
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT
    XServer m_x;

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"),
                 "no session bus: run under dbus-run-session");
        QVERIFY2(m_x.start(), "no X server");
        // What a desktop with a screen reader running sets on the bus; the
        // program started below inherits it.
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    }

    void knobsReadoutsAndMenu()
    {
        PtyFarEnd far;
        MainProgram program(iniFor({{2, far.path()}}, 2400, 2));
        program.start();
        QVERIFY(waitForRate(far, 2400));
        const qint64 pid = program.pid();

        QMap<QString, Node> nodes = tree(pid);
        for (int n = 1; n <= 8; ++n) {
            const QString knob = QStringLiteral("Servo #%1").arg(n);
            QVERIFY2(nodes.contains(knob), qPrintable(knob + " is not on the bus"));
            QCOMPARE(nodes[knob].role, QStringLiteral("dial"));
            QCOMPARE(nodes[knob].detail, QStringLiteral("25 225 125")); // range, then value
            const QString readout = knob + QStringLiteral(" position");
            QVERIFY2(nodes.contains(readout), qPrintable(readout + " is not on the bus"));
            QCOMPARE(nodes[readout].role, QStringLiteral("text"));
        }
        for (const QString &entry :
             {QStringLiteral("Port Settings"), QStringLiteral("PIC16F84 Schematic"),
              QStringLiteral("About")}) {
            QVERIFY2(nodes.contains(entry), qPrintable(entry + " is not on the bus"));
            QCOMPARE(nodes[entry].role, QStringLiteral("menuitem"));
            QCOMPARE(nodes[entry].detail, QStringLiteral("Setup"));
        }

        // Set through the bus as voice control would: the dial says so to
        // listeners, the command goes out, the read-out shows it.
        const struct {
            int knob;
            int value;
        } turns[] = {{3, 140}, {8, 25}, {1, 225}};
        for (const auto &t : turns) {
            const QString knob = QStringLiteral("Servo #%1").arg(t.knob);
            far.clear();
            QCOMPARE(probe(pid, {QStringLiteral("set"), knob, QString::number(t.value)}),
                     QStringLiteral("event %1 %2").arg(knob).arg(t.value));
            far.waitQuiet(300, 5000);
            QByteArray command;
            command.append(char(t.knob - 1)).append(char(t.value));
            QCOMPARE(far.data(), command);
            nodes = tree(pid);
            QCOMPARE(nodes[knob].detail, QStringLiteral("25 225 %1").arg(t.value));
            QCOMPARE(nodes[knob + QStringLiteral(" position")].detail, QString::number(t.value));
        }
        // The others were left where they were.
        QCOMPARE(nodes[QStringLiteral("Servo #5")].detail, QStringLiteral("25 225 125"));

        // Each Setup entry, pressed through the bus, opens its window.
        far.clear();
        const struct {
            const char *entry;
            const char *title;
        } entries[] = {{"Port Settings", "^Quorvane$"},
                       {"PIC16F84 Schematic", "Schematic for using the PIC16F84"},
                       {"About", "for use with the Basic Stamp"}};
        for (const auto &e : entries) {
            QVERIFY(!windowVisible(e.title));
            QCOMPARE(probe(pid, {QStringLiteral("press"), e.entry}).section(' ', 0, 0),
                     QStringLiteral("pressed"));
            QVERIFY2(waitForWindow(e.title, 5000, pid) != 0, e.entry);
        }
        QVERIFY(far.data().isEmpty());

        requestClose(program.main);
        QVERIFY(program.waitForEnd());
    }
};

QTEST_GUILESS_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
