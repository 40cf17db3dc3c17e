// SPDX-License-Identifier: MIT
#pragma once

// build/quorvane-board as a separate process, with its output read along.
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Makes a folder one that only its owner may enter, as the board asks of
// its runtime folder.
bool makePrivate(const QString &folder);

class BoardProcess
{
public:
    struct Command {
        double at; // seconds since the board started
        int channel;
        int position;
        int pulseUs;
    };
    // A width the firmware's pins showed, as the firmware mode logs it.
    struct Width {
        double at; // seconds simulated
        int servo; // 1 to 8
        int widthUs;
    };

    // The board's settings store and runtime folder; an empty runtime folder
    // leaves XDG_RUNTIME_DIR unset.
    static QProcessEnvironment environment(const QString &configHome, const QString &runtimeDir);

    explicit BoardProcess(const QProcessEnvironment &env);
    ~BoardProcess();
    BoardProcess(const BoardProcess &) = delete;
    BoardProcess &operator=(const BoardProcess &) = delete;

    // Starts the board and waits for its start-up line ("COM2 <link> -> <target>");
    // false when it ended instead.
    bool start(const QStringList &args = {QStringLiteral("--log")});
    // The same in two steps, for boards started together.
    bool launch(const QStringList &args = {QStringLiteral("--log")});
    bool waitForStartup();
    // Sends the signal and waits for the end; true for a clean exit.
    bool stop(int signo);
    bool waitForEnd(int timeoutMs = 10000);

    int portNumber = 0;
    QString link;
    QString target;

    QStringList out();
    QStringList err();
    // Waits for a line of standard output matching the pattern, at or after line `from`.
    bool waitForOut(const QRegularExpression &pattern, int from = 0, int timeoutMs = 15000);
    bool waitForErr(const QRegularExpression &pattern, int from = 0, int timeoutMs = 15000);
    // The logged commands from output line `from` on.
    QList<Command> commands(int from = 0);
    // Waits until at least n commands have been logged from line `from` on.
    bool waitForCommands(int n, int from = 0, int timeoutMs = 15000);
    // The logged widths from output line `from` on.
    QList<Width> widths(int from = 0);
    // Waits until the board has logged nothing new for quietMs, or until
    // timeoutMs has passed: whatever was sent to it is through.
    void waitQuiet(int quietMs, int timeoutMs = 8000);
    // The most recent "line ..." report.
    QString lastLine();
    // User and system CPU time the board has used, in seconds.
    double cpuSeconds() const;
    QProcess &process() { return m_process; }

private:
    void collect();
    bool waitFor(const QStringList &lines, const QRegularExpression &pattern, int from,
                 int timeoutMs);

    QProcess m_process;
    QByteArray m_outTail, m_errTail;
    QStringList m_out, m_err;
};
