/*
 * Draws a one-line bar on stderr for long work. advance() counts steps and, only when stderr is a
 * terminal, redraws at most every 100 ms once a second has passed. The destructor finishes a bar
 * that was ever shown at full and ends its line.
 */
#include "Progress.h"

#include <cstdio>
#include <unistd.h>

namespace {
constexpr qint64 kDelayMs = 1000;
constexpr qint64 kRedrawMs = 100;
constexpr int kBarWidth = 30;
} // namespace

Progress::Progress(const QString& label, qint64 total)
    : m_label(label), m_total(total), m_terminal(::isatty(STDERR_FILENO) == 1)
{
    m_started.start();
}

Progress::~Progress()
{
    if (m_shown) {
        m_done = m_total;
        draw();
        std::fputs("\n", stderr);
        std::fflush(stderr);
    }
}

void Progress::advance(qint64 steps)
{
    m_done += steps;
    if (!m_terminal)
        return;
    const qint64 now = m_started.elapsed();
    if (now < kDelayMs || now - m_lastDrawn < kRedrawMs)
        return;
    m_lastDrawn = now;
    m_shown = true;
    draw();
}

void Progress::draw()
{
    // With a total of 0 the bar stays empty. For example, 45 done of 100 gives 13 of 30 marks and
    // 45%, and the leading \r overwrites the last draw.
    const double part = m_total > 0 ? qBound(0.0, double(m_done) / double(m_total), 1.0) : 0.0;
    const int filled = int(part * kBarWidth);
    const QString bar = QString(filled, QLatin1Char('#')) + QString(kBarWidth - filled, QLatin1Char(' '));
    const QString line = QStringLiteral("\r%1 [%2] %3% (%4/%5)")
                             .arg(m_label, bar)
                             .arg(int(part * 100))
                             .arg(m_done)
                             .arg(m_total);
    std::fputs(line.toUtf8().constData(), stderr);
    std::fflush(stderr);
}
