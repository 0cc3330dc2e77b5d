/*
 * Starts the loopback test server as a child process and reads the PORT= lines it prints until
 * READY. It kills the server when the object is destroyed, and url() builds addresses on the
 * recorded ports.
 */
#pragma once

// The loopback HTTP server of tests/admin/link_test_server.cpp, started for
// one test and stopped with it.
#include <QProcess>
#include <QStringList>

class LinkTestServer
{
public:
    explicit LinkTestServer(int ports = 1, int delayMs = 0)
    {
        m_process.start(QStringLiteral(VELMORA_LINK_TEST_SERVER),
                        {QStringLiteral("--ports"), QString::number(ports), QStringLiteral("--delay"), QString::number(delayMs)});
        QByteArray output;
        // Each wait allows ten seconds for more output. If READY never arrives, no PORT= line may
        // have been read, and ready() then returns false.
        while (!output.contains("READY\n") && m_process.waitForReadyRead(10000))
            output += m_process.readAllStandardOutput();
        for (const QByteArray& line : output.split('\n'))
            if (line.startsWith("PORT="))
                m_ports << line.mid(5).toInt();
    }

    ~LinkTestServer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    bool ready() const { return !m_ports.isEmpty(); }
    QList<int> ports() const { return m_ports; }
    QString url(const QString& path, int index = 0) const
    {
        // value() gives 0 for an index past the list, so a bad index yields port 0 instead of a
        // crash.
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_ports.value(index)).arg(path);
    }

private:
    QProcess m_process;
    QList<int> m_ports;
};
