/*
 * Issues installation keys and matches them to machines through the Installations table. A key is
 * 32 random bytes in unpadded base64url, and only its hex SHA-256 goes into the row. enrol()
 * writes a machine's row after checking that none exists, and machineOf() hashes a presented key
 * the same way to find that row. Each statement is a TADOQuery named kQueryName that runs with the
 * caller's timeout.
 */
#include "InstallationKeys.h"

#include "Failure.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace InstallationKeys {
namespace {

const QString kQueryName = QStringLiteral("Installations");

bool machineEnrolled(TADOConnection& connection, const QString& machine, int timeoutSeconds)
{
    TADOQuery query(connection, kQueryName, timeoutSeconds);
    query.setStatement({QStringLiteral("select MachineID from Installations where MachineID=:MachineID")});
    query.setParameter(QStringLiteral("MachineID"), machine);
    query.open();
    return !query.isEmpty();
}

} // namespace

QString newKey()
{
    // Eight 32-bit words make 32 bytes, which come out as 43 base64url characters once the padding
    // is omitted.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char*>(words), sizeof words);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString hashOf(const QString& key)
{
    // The key's UTF-8 is hashed, and the 32-byte digest becomes 64 lowercase hex characters, the
    // form stored in KeyHash.
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool acceptableMachine(const QString& machine)
{
    // size() counts UTF-16 code units, so a character outside the Basic Multilingual Plane uses
    // two of the 128.
    if (machine.isEmpty() || machine.size() > 128)
        return false;
    for (const QChar c : machine) {
        // A tab, a newline or an invisible format character such as a zero-width joiner rejects
        // the whole identifier.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    }
    return true;
}

Enrolment enrol(TADOConnection& connection, const QString& machine, const QString& keyHash, int timeoutSeconds)
{
    // Checking first means a machine that already has a row keeps its existing hash rather than
    // getting a second row.
    if (machineEnrolled(connection, machine, timeoutSeconds))
        return Enrolment::AlreadyEnrolled;
    TADOQuery insert(connection, kQueryName, timeoutSeconds);
    insert.setStatement({QStringLiteral("insert into Installations(MachineID,KeyHash) values(:MachineID,:KeyHash)")});
    insert.setParameter(QStringLiteral("MachineID"), machine);
    insert.setParameter(QStringLiteral("KeyHash"), keyHash);
    try {
        insert.execute();
    } catch (const Failure&) {
        // Two enrolments of one machine at once: the key is the other one's.
        if (machineEnrolled(connection, machine, timeoutSeconds))
            return Enrolment::AlreadyEnrolled;
        // The row did not appear, so the insert failed for some other reason and the caller sees
        // that Failure.
        throw;
    }
    return Enrolment::Enrolled;
}

std::optional<QString> machineOf(TADOConnection& connection, const QString& key, int timeoutSeconds)
{
    TADOQuery query(connection, kQueryName, timeoutSeconds);
    query.setStatement({QStringLiteral("select MachineID from Installations where KeyHash=:KeyHash")});
    query.setParameter(QStringLiteral("KeyHash"), hashOf(key));
    query.open();
    if (query.isEmpty())
        return std::nullopt;
    // The machine is read from the first row whose KeyHash matches.
    return query.fieldAsText(QStringLiteral("MachineID"));
}

} // namespace InstallationKeys
