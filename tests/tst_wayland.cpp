// SPDX-License-Identifier: MIT
// The program on a Wayland desktop: Debian's weston, headless, with the real
// program on Qt's Wayland platform plugin. Weston's debug protocol tells which
// windows it has mapped and where, and takes the screenshot the windows are
// checked in; the screenshot is kept as wayland-screenshot.png in the test's
// working folder for a person to look at.
#include "desktop.h"
#include "ptyfarend.h"
#include "ui/frmmain.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace desktop;

namespace
{

// A window as the compositor holds it.
struct View {
    qint64 pid = 0;
    QString title;
    QString appId;
    QRect rect;
};

// A headless weston in a runtime folder of its own: CI runs as root without
// XDG_RUNTIME_DIR, and a desktop's own compositor must not be touched.
class Weston
{
public:
    ~Weston()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill(), m_process.waitForFinished(2000);
        }
    }

    // False, with the reason, when no compositor could be had on this machine.
    bool start(QString *why)
    {
        if (!m_runtime.isValid() || !m_work.isValid()) {
            *why = QStringLiteral("no temporary folder");
            return false;
        }
        const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
        if (weston.isEmpty()) {
            *why = QStringLiteral(
                "weston is not installed (tools/install-deps.sh --test installs it)");
            return false;
        }
        m_process.setProcessEnvironment(environment());
        m_process.setStandardOutputFile(log());
        m_process.setStandardErrorFile(log());
        // Pixman, since the headless backend's default renderer draws nothing
        // and so shoots nothing; --debug opens the screenshooter and scene graph.
        m_process.start(weston,
                        {"--backend=headless-backend.so", "--use-pixman", "--debug",
                         "--socket=" + kSocket, "--width=1024", "--height=768", "--idle-time=0"});
        if (!m_process.waitForStarted()) {
            *why = QStringLiteral("weston did not start: ") + m_process.errorString();
            return false;
        }
        const QString socket = m_runtime.filePath(kSocket);
        for (int i = 0; i < 100 && m_process.state() == QProcess::Running; ++i) {
            if (QFile::exists(socket) && sceneGraph().contains(QStringLiteral("Output 0")))
                return true;
            QTest::qWait(100);
        }
        *why = QStringLiteral("weston did not come up: ") + logTail();
        return false;
    }

    // What a Wayland client needs to find this compositor.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", m_runtime.path());
        env.insert("WAYLAND_DISPLAY", kSocket);
        env.remove("DISPLAY");
        return env;
    }
    QString runtimeDir() const { return m_runtime.path(); }

    QString sceneGraph() { return QString::fromUtf8(client("weston-debug", {"scene-graph"})); }

    QList<View> views()
    {
        static const QRegularExpression head(QStringLiteral(
            R"(View \d+ \(role xdg_toplevel, PID (\d+), .*top-level window '(.*)'(?: of ([^,]+))?, 0x)"));
        static const QRegularExpression position(
            QStringLiteral(R"(position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\))"));
        QList<View> views;
        const QStringList lines = sceneGraph().split('\n');
        for (int i = 0; i + 1 < lines.size(); ++i) {
            const auto h = head.match(lines[i]);
            const auto p = position.match(lines[i + 1]);
            if (!h.hasMatch() || !p.hasMatch())
                continue;
            views << View{h.captured(1).toLongLong(), h.captured(2), h.captured(3),
                          QRect(QPoint(p.captured(1).toInt(), p.captured(2).toInt()),
                                QPoint(p.captured(3).toInt() - 1, p.captured(4).toInt() - 1))};
        }
        return views;
    }

    QImage screenshot()
    {
        QDir work(m_work.path());
        for (const QString &old : work.entryList({"*.png"}))
            work.remove(old);
        client("weston-screenshooter", {});
        const QStringList shots = work.entryList({"*.png"});
        return shots.isEmpty() ? QImage() : QImage(work.filePath(shots.first()));
    }

    QString logTail() const
    {
        QFile f(log());
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().right(2000))
                                           : QString();
    }

private:
    static inline const QString kSocket = QStringLiteral("wayland-quorvane");

    QString log() const { return m_work.filePath("weston.log"); }

    // weston-debug prints once and exits; the screenshooter writes into its
    // working folder.
    QByteArray client(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.setWorkingDirectory(m_work.path());
        p.start(program, args);
        if (!p.waitForFinished(10000))
            p.kill(), p.waitForFinished(2000);
        return p.readAllStandardOutput();
    }

    QTemporaryDir m_runtime; // created 0700, as a runtime folder must be
    QTemporaryDir m_work;
    QProcess m_process;
};

// How many pixels in the rectangle have exactly this colour.
int count(const QImage &image, const QRect &rect, QRgb colour)
{
    int n = 0;
    const QRect r = rect & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return n;
}

} // namespace

class TestWayland : public QObject
{
    Q_OBJECT
    Weston m_weston;

private slots:
    void initTestCase()
    {
        QString why;
        if (m_weston.start(&why))
            return;
        // Set where a compositor is known to be there (CI): a skip would hide a fault.
        if (qEnvironmentVariableIsSet("QUORVANE_REQUIRE_WAYLAND"))
            QFAIL(qPrintable("no Wayland compositor: " + why));
        QSKIP(qPrintable("no Wayland compositor: " + why));
    }

    void mainWindowAndPortDialogMap()
    {
        PtyFarEnd com1;
        // COM9 is saved but missing: the port dialog comes up beside the main window.
        MainProgram program(iniFor({{1, com1.path()}}, 9600, 9));
        program.setVariable("QT_QPA_PLATFORM", "wayland");
        program.setVariable("XDG_RUNTIME_DIR", m_weston.runtimeDir());
        program.setVariable("WAYLAND_DISPLAY", m_weston.environment().value("WAYLAND_DISPLAY"));
        program.setVariable("DISPLAY", QString()); // no way back to X
        program.startDetached();

        const QString mainTitle = frmMain::title();
        const QString dialogTitle = QStringLiteral("Quorvane");
        View main, dialog;
        for (int waited = 0; waited < 20000 && program.running(); waited += 200) {
            for (const View &v : m_weston.views()) {
                if (v.pid == program.pid() && v.title == mainTitle)
                    main = v;
                if (v.pid == program.pid() && v.title == dialogTitle)
                    dialog = v;
            }
            if (!main.rect.isEmpty() && !dialog.rect.isEmpty())
                break;
            QTest::qWait(200);
        }
        QVERIFY2(program.running(), program.errors().constData());
        QVERIFY2(!main.rect.isEmpty(),
                 qPrintable("the main window is not mapped:\n" + m_weston.sceneGraph()));
        QVERIFY2(!dialog.rect.isEmpty(),
                 qPrintable("the port dialog is not mapped:\n" + m_weston.sceneGraph()));
        // The compositor matches both to the desktop entry by this name.
        QCOMPARE(main.appId, QStringLiteral("io.github.quorvane.Quorvane"));
        QCOMPARE(dialog.appId, main.appId);

        // Drawn where the compositor put them: the window colour over most of
        // each, the eight black read-outs in the main window, the white status
        // box in the dialog. The first frames may still be on their way.
        const QRgb window = qRgb(0xef, 0xef, 0xef);
        QImage shot;
        auto drawn = [&] {
            shot = m_weston.screenshot();
            if (shot.isNull())
                return false;
            return count(shot, main.rect, window) > main.rect.width() * main.rect.height() / 3 &&
                   count(shot, dialog.rect, window) >
                       dialog.rect.width() * dialog.rect.height() / 3 &&
                   count(shot, main.rect, qRgb(0, 0, 0)) >= 8 * 400 &&
                   count(shot, dialog.rect, qRgb(0xff, 0xff, 0xff)) >= 3000;
        };
        bool ok = drawn();
        for (int i = 0; i < 10 && !ok; ++i) {
            QTest::qWait(500);
            ok = drawn();
        }
        QVERIFY2(!shot.isNull(), qPrintable("no screenshot: " + m_weston.logTail()));
        QVERIFY(shot.save(QStringLiteral("wayland-screenshot.png")));
        QVERIFY2(ok, "the windows are not drawn where they are mapped; see wayland-screenshot.png");

        program.signal(SIGTERM);
        QVERIFY(program.waitForEnd());
        QVERIFY(com1.data().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland.moc"
