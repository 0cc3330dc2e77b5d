/*
 * A blocking HTTP client for the catalogue service. Each request is made on a thread of the
 * session's own with its own QNetworkAccessManager, while the calling thread waits. open loads the
 * machine's key from its file or enrols for one, checks the session, and learns the server kind.
 * run sends statements: a read request is sent once more if its answer is lost, while a write
 * carries a request id and is settled through /v1/settle instead. lose and refuse turn a missing
 * or refused answer into a Failure, and m_open is cleared when the connection is lost or the key
 * is refused.
 */
#include "ServiceSession.h"

#include "Failure.h"

#include <QCborMap>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>

#include <algorithm>

namespace {

const QByteArray kBearer = QByteArrayLiteral("Bearer ");

QString hostOf(const QUrl& address)
{
    // The port appears only when the address gives one explicitly.
    return address.port() > 0 ? QStringLiteral("%1:%2").arg(address.host()).arg(address.port()) : address.host();
}

QString serviceText(const QByteArray& body)
{
    // The service's "error" field, or empty when the body has none.
    return ServiceWire::decodeMap(body).value(QStringLiteral("error")).toString();
}

} // namespace

ServiceSession::ServiceSession(const ServiceSettings& settings)
    : m_settings(settings), m_thread(std::make_unique<QThread>()), m_threadContext(new QObject)
{
    m_thread->setObjectName(QStringLiteral("velmora-service-requests"));
    m_threadContext->moveToThread(m_thread.get());
    m_thread->start();
    // The network manager is created on the request thread, which a QObject's thread affinity
    // requires; the call blocks, so it exists before the constructor returns.
    QMetaObject::invokeMethod(
        m_threadContext, [this] { m_network = new QNetworkAccessManager; }, Qt::BlockingQueuedConnection);
}

ServiceSession::~ServiceSession()
{
    // Both objects are deleted on their own thread, and only then is the thread stopped.
    QMetaObject::invokeMethod(
        m_threadContext,
        [this] {
            delete m_network;
            delete m_threadContext;
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

QString ServiceSession::keyFile() const
{
    QString name = hostOf(m_settings.address);
    // A colon is replaced, so "db:8443" gives "db_8443.key".
    name.replace(QLatin1Char(':'), QLatin1Char('_'));
    return QDir(m_settings.keyFolder).filePath(name + QStringLiteral(".key"));
}

void ServiceSession::open()
{
    // The file is read only while no key is held; trimmed drops the newline that writeKey appends.
    if (m_key.isEmpty()) {
        QFile file(keyFile());
        if (file.open(QIODevice::ReadOnly))
            m_key = file.readAll().trimmed();
    }
    if (m_key.isEmpty())
        enrol();
    // send throws when there is no answer at all, so a 401 or any other status reaches the checks
    // below.
    Answer answer = send(QStringLiteral("GET"), QStringLiteral("/v1/session"), {}, m_settings.connectTimeoutSeconds);
    // A refused key is deleted and one new enrolment is tried; a second refusal goes to refuse.
    if (answer.status == 401) {
        // The maintainer released this machine, or the service forgot it:
        // the old key is worth nothing, a new enrolment gives one.
        QFile::remove(keyFile());
        m_key.clear();
        enrol();
        answer = send(QStringLiteral("GET"), QStringLiteral("/v1/session"), {}, m_settings.connectTimeoutSeconds);
    }
    if (answer.status != 200)
        refuse(answer);
    const std::optional<ServerKind> server =
        ServiceWire::serverFromName(ServiceWire::decodeMap(answer.body).value(QStringLiteral("server")).toString());
    if (!server)
        throw Failure(QStringLiteral("网站目录服务 %1 的回答无法识别。").arg(hostOf(m_settings.address)),
                      Failure::Kind::Unreachable);
    m_server = *server;
    // The session counts as open only after the key, the status and the server kind have all been
    // accepted.
    m_open = true;
}

void ServiceSession::enrol()
{
    QCborMap request;
    request.insert(QStringLiteral("machine"), m_settings.machineId);
    const Answer answer = send(QStringLiteral("POST"), QStringLiteral("/v1/enrol"), ServiceWire::encodeMap(request),
                               m_settings.connectTimeoutSeconds);
    // A 409 means this machine id is already enrolled. The message carries the id, which the
    // maintainer needs to release the enrolment.
    if (answer.status == 409) {
        throw Failure(QStringLiteral("本机已在网站目录服务登记过，但本机没有当时得到的钥匙（可能重新安装过系统或本软件）。\n"
                                     "请把本机的机器码“%1”告诉网站目录的维护人员，请他释放本机的登记"
                                     "（velmora-admin installations release），然后重新启动本软件。")
                          .arg(m_settings.machineId),
                      Failure::Kind::PermissionRefused);
    }
    if (answer.status != 200)
        refuse(answer);
    const QByteArray key = ServiceWire::decodeMap(answer.body).value(QStringLiteral("key")).toString().toLatin1();
    if (key.size() < 43)
        throw Failure(QStringLiteral("网站目录服务 %1 没有发给本机有效的钥匙。").arg(hostOf(m_settings.address)),
                      Failure::Kind::Unreachable);
    // The key is written before it is held; if writing throws, m_key stays empty.
    writeKey(key);
    m_key = key;
}

// The key is the installation's only credential: kept readable by this user alone.
void ServiceSession::writeKey(const QByteArray& key) const
{
    QDir().mkpath(m_settings.keyFolder);
    // The folder is made owner-only before the file is written.
    QFile::setPermissions(m_settings.keyFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // QSaveFile writes to a temporary file and replaces the key file only on commit, so a failed
    // write leaves any old file whole.
    QSaveFile file(keyFile());
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) || file.write(key + '\n') < 0 || !file.commit())
        throw Failure(QStringLiteral("无法保存网站目录服务发给本机的钥匙：%1").arg(keyFile()));
}

std::vector<ServiceWire::Result> ServiceSession::run(const QList<ServiceWire::Statement>& statements, int timeoutSeconds)
{
    // A single write in the list makes the whole request a write.
    const bool writes = std::any_of(statements.cbegin(), statements.cend(),
                                    [](const ServiceWire::Statement& statement) { return !statement.read; });
    if (writes)
        return runWrite(statements, timeoutSeconds);
    const QByteArray body = ServiceWire::encodeStatements(statements);
    Answer answer = sendOrLose(QStringLiteral("POST"), QStringLiteral("/v1/statements"), body, timeoutSeconds);
    // A second loss reaches resultsOf, which throws through lose.
    if (answerLost(answer)) {
        // Reads only: asked again once, of whichever service answers now.
        answer = sendOrLose(QStringLiteral("POST"), QStringLiteral("/v1/statements"), body, timeoutSeconds);
    }
    return resultsOf(answer);
}

std::vector<ServiceWire::Result> ServiceSession::runWrite(const QList<ServiceWire::Statement>& statements,
                                                          int timeoutSeconds)
{
    // The id lets settle ask the service what became of this exact request.
    const QString requestId = newRequestId();
    const Answer answer = sendOrLose(QStringLiteral("POST"), QStringLiteral("/v1/statements"),
                                     ServiceWire::encodeStatements(statements, requestId), timeoutSeconds);
    if (!answerLost(answer))
        return resultsOf(answer);
    // The request may have committed: it is never sent again, the service
    // says what became of it.
    const std::optional<Settlement> settled = settle(requestId);
    if (!settled)
        throw Failure(QStringLiteral("网站目录服务 %1 的连接中断了，无法确认这项操作是否已经保存。请稍后查看结果。")
                          .arg(hostOf(m_settings.address)),
                      Failure::Kind::ConnectionLost);
    // When nothing was committed, lose throws the lost-connection failure as though the request
    // had never run.
    if (!settled->committed)
        lose(answer); // nothing of it was applied: the failure the lost connection would have been
    std::vector<ServiceWire::Result> results;
    // Results are rebuilt up to and including the statement at index ran. With 5 statements, ran 3
    // and statement 1 a read: statement 0 gets an empty result, statement 1 a failure, and the
    // loop stops there. With ran 5, all five are returned and the writes have no failure.
    for (int i = 0; i < statements.size() && i <= settled->ran; ++i) {
        ServiceWire::Result result;
        if (i == settled->ran) {
            result.failure = Failure(QStringLiteral("网站目录服务没有完成这项操作（它的回答在途中丢失），后面的部分没有执行。"),
                                     Failure::Kind::Database);
        } else if (statements[i].read) {
            // A read's rows went with the lost answer.
            result.failure = Failure(QStringLiteral("这项操作已经保存，但网站目录服务的回答在途中丢失，请刷新后查看。"),
                                     Failure::Kind::ConnectionLost);
        }
        const bool stop = bool(result.failure);
        results.push_back(std::move(result));
        if (stop)
            break;
    }
    return results;
}

std::optional<ServiceSession::Settlement> ServiceSession::settle(const QString& requestId)
{
    QCborMap request;
    request.insert(QStringLiteral("request"), requestId);
    const QByteArray body = ServiceWire::encodeMap(request);
    // Asking is safe to repeat: while no service or no catalogue answers
    // (a service restarting, a standby taking over), it is asked again.
    QElapsedTimer waited;
    waited.start();
    const qint64 patience = qint64(m_settings.connectTimeoutSeconds) * 1000;
    // The pauses go 100, 200, 400, 800, 1600 ms, then 2000 ms each time after that.
    for (int pause = 100;; pause = qMin(pause * 2, 2000)) {
        const Answer answer = sendOrLose(QStringLiteral("POST"), QStringLiteral("/v1/settle"), body,
                                         m_settings.connectTimeoutSeconds);
        if (answer.status == 200) {
            const QCborMap map = ServiceWire::decodeMap(answer.body);
            const QCborValue committed = map.value(QStringLiteral("committed"));
            // A body without a boolean "committed" means the outcome cannot be known.
            if (!committed.isBool())
                return std::nullopt;
            return Settlement{committed.toBool(), int(map.value(QStringLiteral("ran")).toInteger())};
        }
        const bool worthWaiting = answer.status == 0 || answer.status == 502 || answer.status == 503 ||
                                  answer.status == 504 || answer.status == 429;
        // No pause can run past the patience. With a 5-second connect timeout, pauses of 100 to
        // 1600 ms add up to 3100 ms, and the loop gives up once the elapsed time plus 2000 ms
        // would pass 5000.
        if (!worthWaiting || waited.elapsed() + pause > patience)
            return std::nullopt;
        QThread::msleep(pause);
    }
}

QString ServiceSession::newRequestId()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    // 16 random bytes in URL-safe base64 without padding give 22 characters.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool ServiceSession::answerLost(const Answer& answer)
{
    // No answer, or the balancer's word that the service went away (502) or
    // did not answer in time (504): the request may have run.
    return answer.status == 0 || answer.status == 502 || answer.status == 504;
}

std::vector<ServiceWire::Result> ServiceSession::resultsOf(const Answer& answer)
{
    // The order matters: a lost answer is reported first, then a 401 closes the session, and then
    // any other status other than 200 is refused.
    if (answerLost(answer))
        lose(answer);
    if (answer.status == 401)
        m_open = false; // the next statement enrols again or says why not
    if (answer.status != 200)
        refuse(answer);
    return ServiceWire::decodeResults(answer.body);
}

QNetworkRequest ServiceSession::request(const QString& path, int timeoutSeconds) const
{
    QUrl url = m_settings.address;
    url.setPath(path);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, ServiceWire::kContentType);
    request.setRawHeader("Accept", ServiceWire::kContentType.toLatin1());
    // There is no Authorization header until a key is held, as during the first enrolment.
    if (!m_key.isEmpty())
        request.setRawHeader("Authorization", kBearer + m_key);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    // With a statement timeout of 30 and a connect timeout of 10, the transfer may take 40000 ms;
    // a statement timeout of 0 gives only the connect timeout.
    request.setTransferTimeout((timeoutSeconds > 0 ? timeoutSeconds + m_settings.connectTimeoutSeconds
                                                   : m_settings.connectTimeoutSeconds) * 1000);
    // A configured CA file replaces the default CA list for this request only.
    if (!m_settings.caCertificateFile.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(m_settings.caCertificateFile));
        request.setSslConfiguration(tls);
    }
    return request;
}

ServiceSession::Answer ServiceSession::sendOrLose(const QString& method, const QString& path, const QByteArray& body,
                                                  int timeoutSeconds)
{
    const QNetworkRequest r = request(path, timeoutSeconds);
    Answer answer;
    // Sent and waited for on the session's thread; this thread waits for it.
    QMetaObject::invokeMethod(
        m_threadContext,
        [&] {
            // Any method other than GET is sent as a POST. The reply is deleted on the request
            // thread when the lambda ends.
            std::unique_ptr<QNetworkReply> reply(method == QLatin1String("GET") ? m_network->get(r)
                                                                                : m_network->post(r, body));
            QEventLoop loop;
            QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
            // A reply that has already finished is not waited for, since its finished signal has
            // already been emitted.
            if (!reply->isFinished())
                loop.exec();
            // With no HTTP status (a network failure), the attribute is invalid and the status is
            // 0.
            answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            answer.body = reply->readAll();
            answer.retryAfter = reply->rawHeader("Retry-After");
            answer.networkError = reply->errorString();
            answer.handshakeFailed = reply->error() == QNetworkReply::SslHandshakeFailedError;
        },
        Qt::BlockingQueuedConnection);
    // Traffic is counted for every request, whether or not it was answered.
    ++m_traffic.requests;
    m_traffic.bytesSent += body.size();

    m_traffic.bytesReceived += answer.body.size();
    return answer;
}

ServiceSession::Answer ServiceSession::send(const QString& method, const QString& path, const QByteArray& body,
                                            int timeoutSeconds)
{
    const Answer answer = sendOrLose(method, path, body, timeoutSeconds);
    // Only a missing answer is treated as a loss here; 502 and 504 are returned to the caller.
    if (answer.status == 0)
        lose(answer);
    return answer;
}

void ServiceSession::lose(const Answer& answer)
{
    // No answer at all: the service cannot be reached, or the connection broke.
    const bool wasOpen = m_open;
    m_open = false;
    // A failed TLS handshake is always Unreachable, whatever the session's state.
    if (answer.handshakeFailed)
        throw Failure(QStringLiteral("网站目录服务 %1 的证书无法验证，没有连接。\n%2")
                          .arg(hostOf(m_settings.address), answer.networkError),
                      Failure::Kind::Unreachable);
    throw Failure(QStringLiteral("无法连接网站目录服务 %1。\n%2").arg(hostOf(m_settings.address), answer.networkError),
                  wasOpen ? Failure::Kind::ConnectionLost : Failure::Kind::Unreachable);
}

void ServiceSession::refuse(const Answer& answer) const
{
    const QString said = serviceText(answer.body);
    // The service's own error text is added on a new line when it sent one.
    const QString detail = said.isEmpty() ? QString() : QStringLiteral("\n") + said;
    switch (answer.status) {
    case 401:
        throw Failure(QStringLiteral("网站目录服务不认得本机的钥匙。") + detail, Failure::Kind::PermissionRefused);
    case 403:
        throw Failure(QStringLiteral("网站目录服务拒绝了这项操作。") + detail, Failure::Kind::PermissionRefused);
    case 413:
        throw Failure(QStringLiteral("一次发给网站目录服务的内容太多，没有执行。") + detail, Failure::Kind::Program);
    case 429: {
        // A Retry-After that is not a plain number of seconds gives 0, which selects the wording
        // without a number.
        const int seconds = answer.retryAfter.toInt();
        throw Failure(QStringLiteral("发给网站目录服务的请求太频繁，请%1再试。")
                              .arg(seconds > 0 ? QStringLiteral(" %1 秒后").arg(seconds) : QStringLiteral("稍后")) +
                          detail,
                      Failure::Kind::Database);
    }
    case 503:
        throw Failure(QStringLiteral("网站目录服务暂时无法使用，请稍后再试。") + detail, Failure::Kind::Unreachable);
    default:
        throw Failure(QStringLiteral("网站目录服务回答了错误 %1。").arg(answer.status) + detail, Failure::Kind::Database);
    }
}
