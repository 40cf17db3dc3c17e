// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace board
{

// The board's end of the line: a pseudo-terminal whose slave gets a stable
// name (a link in the user's runtime folder) and a COM number in the port map,
// so the program finds it like an adapter. The link and its lock file go when
// the board does; the number stays the board's.
class BoardLink
{
public:
    // On failure, null with the reason in *why, worded for the user.
    static std::unique_ptr<BoardLink> open(const QString &name, QString *why);
    ~BoardLink();
    BoardLink(const BoardLink &) = delete;
    BoardLink &operator=(const BoardLink &) = delete;

    int master() const { return m_master; }
    QString linkPath() const { return m_link; }
    QString target() const { return m_target; }
    int portNumber() const { return m_number; }
    QString storePath() const { return m_store; }

    // Until the event loop takes them over: SIGTERM, SIGINT and SIGHUP remove
    // what the board has made (its link, its lock file) and end it at once.
    static void endAtOnceOnSignals();

    // Where the board's links live: $XDG_RUNTIME_DIR/quorvane, or a private
    // folder of the user's under the temporary directory.
    static QString folder(QString *why);

private:
    BoardLink() = default;
    // False with *why empty when another board holds the lock.
    bool takeLock(const QString &path, QString *why);
    bool makeLink(QString *why);
    bool enterInMap(QString *why);

    int m_lock = -1;
    QString m_lockPath;
    int m_master = -1;
    int m_slave = -1;
    QString m_link;
    QString m_target;
    QString m_store;
    int m_number = 0;
    bool m_linked = false;
};

} // namespace board
