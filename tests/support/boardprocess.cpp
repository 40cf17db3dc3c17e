// SPDX-License-Identifier: MIT
#include "boardprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <csignal>
#include <unistd.h>

bool makePrivate(const QString &folder)
{
    return QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QProcessEnvironment BoardProcess::environment(const QString &configHome, const QString &runtimeDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", configHome);
    if (runtimeDir.isEmpty())
        env.remove("XDG_RUNTIME_DIR");
    else
        env.insert("XDG_RUNTIME_DIR", runtimeDir);
    return env;
}

BoardProcess::BoardProcess(const QProcessEnvironment &env)
{
    m_process.setProcessEnvironment(env);
}

BoardProcess::~BoardProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill(), m_process.waitForFinished(5000);
    }
}

bool BoardProcess::start(const QStringList &args)
{
    return launch(args) && waitForStartup();
}

bool BoardProcess::launch(const QStringList &args)
{
    m_process.start(QStringLiteral(QUORVANE_BOARD_BINARY), args);
    return m_process.waitForStarted();
}

bool BoardProcess::waitForStartup()
{
    static const QRegularExpression startup("^COM(\\d+) (/.+) -> (/dev/pts/\\d+)$");
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        collect();
        if (!m_out.isEmpty()) {
            const QRegularExpressionMatch m = startup.match(m_out.first());
            if (!m.hasMatch())
                return false;
            portNumber = m.captured(1).toInt();
            link = m.captured(2);
            target = m.captured(3);
            return true;
        }
        if (m_process.state() == QProcess::NotRunning)
            return false;
        m_process.waitForReadyRead(100);
    }
    return false;
}

bool BoardProcess::stop(int signo)
{
    ::kill(static_cast<pid_t>(m_process.processId()), signo);
    return waitForEnd();
}

bool BoardProcess::waitForEnd(int timeoutMs)
{
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
        return false;
    collect();
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

void BoardProcess::collect()
{
    const auto split = [](QByteArray &tail, QByteArray more, QStringList &lines) {
        tail += more;
        qsizetype nl;
        while ((nl = tail.indexOf('\n')) >= 0) {
            lines << QString::fromLocal8Bit(tail.left(nl));
            tail.remove(0, nl + 1);
        }
    };
    split(m_outTail, m_process.readAllStandardOutput(), m_out);
    split(m_errTail, m_process.readAllStandardError(), m_err);
}

QStringList BoardProcess::out()
{
    collect();
    return m_out;
}

QStringList BoardProcess::err()
{
    collect();
    return m_err;
}

bool BoardProcess::waitFor(const QStringList &lines, const QRegularExpression &pattern, int from,
                           int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        collect();
        for (qsizetype i = from; i < lines.size(); ++i) {
            if (pattern.match(lines[i]).hasMatch())
                return true;
        }
        // The event loop runs meanwhile: the program under test may be in this process.
        QTest::qWait(20);
    } while (!deadline.hasExpired());
    return false;
}

bool BoardProcess::waitForOut(const QRegularExpression &pattern, int from, int timeoutMs)
{
    return waitFor(m_out, pattern, from, timeoutMs);
}

bool BoardProcess::waitForErr(const QRegularExpression &pattern, int from, int timeoutMs)
{
    return waitFor(m_err, pattern, from, timeoutMs);
}

QList<BoardProcess::Command> BoardProcess::commands(int from)
{
    static const QRegularExpression logged(
        "^(\\d+\\.\\d+) channel (\\d+) position (\\d+) pulse (\\d+) us$");
    QList<Command> found;
    const QStringList lines = out();
    for (qsizetype i = from; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = logged.match(lines[i]);
        if (m.hasMatch())
            found.append({m.captured(1).toDouble(), m.captured(2).toInt(), m.captured(3).toInt(),
                          m.captured(4).toInt()});
    }
    return found;
}

bool BoardProcess::waitForCommands(int n, int from, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (commands(from).size() < n) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        QTest::qWait(20);
    }
    return true;
}

QList<BoardProcess::Width> BoardProcess::widths(int from)
{
    static const QRegularExpression logged("^(\\d+\\.\\d+) servo #(\\d) width (\\d+) us period ");
    QList<Width> found;
    const QStringList lines = out();
    for (qsizetype i = from; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = logged.match(lines[i]);
        if (m.hasMatch())
            found.append({m.captured(1).toDouble(), m.captured(2).toInt(), m.captured(3).toInt()});
    }
    return found;
}

void BoardProcess::waitQuiet(int quietMs, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    qsizetype seen = out().size();
    QDeadlineTimer quiet(quietMs);
    while (!deadline.hasExpired() && !quiet.hasExpired()) {
        QTest::qWait(50);
        if (out().size() != seen) {
            seen = out().size();
            quiet.setRemainingTime(quietMs);
        }
    }
}

QString BoardProcess::lastLine()
{
    const QStringList lines = out();
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines[i].startsWith(QLatin1String("line ")))
            return lines[i];
    }
    return {};
}

double BoardProcess::cpuSeconds() const
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // Fields 14 and 15 (utime, stime) follow the command name in parentheses.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / ::sysconf(_SC_CLK_TCK);
}
