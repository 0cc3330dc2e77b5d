#pragma once

#include <QElapsedTimer>
#include <QString>

// A progress bar on stderr for work that takes longer than a second. It
// shows only when stderr is a terminal, and only once a second has passed.
class Progress
{
public:
    Progress(const QString& label, qint64 total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void advance(qint64 steps = 1);
    void setTotal(qint64 total) { m_total = total; }

private:
    void draw();

    QString m_label;
    qint64 m_total;
    qint64 m_done = 0;
    bool m_terminal;
    bool m_shown = false;
    QElapsedTimer m_started;
    qint64 m_lastDrawn = 0;
};
