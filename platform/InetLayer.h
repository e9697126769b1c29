#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

// A small blocking HTTP client over libcurl, shaped like the handle-based Internet API the
// transfer component was designed around: a session, a connection to a host, a request for a
// path; calls that block until they are done; and a per-thread last-error code in that API's
// numbering (12001 to 12171), which the caller reads after each step.
//
// Every call that runs sets the calling thread's code: 0 on success, the failure's code
// otherwise. Connecting does not touch the network; name and connection failures surface when
// the request is sent. While a call waits on the network it calls the session's idle function
// every few tens of milliseconds, never from inside libcurl.
namespace inet {

enum ErrorCode : quint32 {
    ErrorNone = 0,
    ErrorOutOfHandles = 12001,
    ErrorTimeout = 12002,
    ErrorInternal = 12004,
    ErrorInvalidUrl = 12005,
    ErrorUnrecognizedScheme = 12006,
    ErrorNameNotResolved = 12007,
    ErrorIncorrectHandleState = 12019,
    ErrorCannotConnect = 12029,
    ErrorConnectionAborted = 12030,
    ErrorConnectionReset = 12031,
    ErrorCertDateInvalid = 12037,
    ErrorCertCnInvalid = 12038,
    ErrorInvalidCa = 12045,
    ErrorSecureChannel = 12157,
    ErrorHeaderNotFound = 12150,
    ErrorInvalidServerResponse = 12152,
    ErrorInvalidHeader = 12153,
    ErrorRedirectFailed = 12156,
};

// The calling thread's last-error code.
quint32 lastError();
void setLastError(quint32 code);

// Process-wide settings. The stall limit is how long a call waits without receiving a byte
// before it fails with ErrorTimeout (30 s unless changed); the idle interval is how often a
// waiting call runs the session's idle function. The CA file, when set, replaces the system's
// trust store for https (tests use it to trust their own certificate); empty restores the
// system's store.
void setStallTimeoutMs(int ms);
int stallTimeoutMs();
void setIdleIntervalMs(int ms);
int idleIntervalMs();
void setCaFile(const QString& path);
QString caFile();

// The parts of an address. The path keeps its escapes as written and carries the query.
struct UrlParts {
    QString scheme; // "http" or "https", lowercased
    QString hostName;
    int port = 0; // as written, else 80 for http and 443 for https
    QString userName;
    QString password;
    QString path;  // "/" when the address names none
    QString query; // with its leading '?', or empty
    bool secure() const { return scheme == QLatin1String("https"); }
    QString pathAndQuery() const { return path + query; }
};

// Splits an address. An unknown scheme sets ErrorUnrecognizedScheme, an address that cannot
// be split ErrorInvalidUrl.
bool crackUrl(const QString& url, UrlParts& parts);
// A host name that can stand in an address: not empty, no blanks, no delimiters.
bool validHostName(const QString& host);

class Request;

// An Internet handle: the agent name, the idle function and libcurl's transfer engine.
class Session {
public:
    explicit Session(const QString& agent);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void setIdleFunction(std::function<void()> idle) { m_idle = std::move(idle); }
    bool isOpen() const { return m_multi != nullptr; }

private:
    friend class Request;
    QByteArray m_agent;
    std::function<void()> m_idle;
    void* m_multi = nullptr; // CURLM
};

// A connection handle: where requests go. Opens no socket.
class Connection {
public:
    Connection(Session& session, const QString& hostName, int port, bool secure)
        : m_session(session), m_hostName(hostName), m_port(port), m_secure(secure) {}

private:
    friend class Request;
    Session& m_session;
    QString m_hostName;
    int m_port;
    bool m_secure;
};

// One HTTP request and its response. Redirects are followed (http and https only, at most 10).
class Request {
public:
    Request(Connection& connection, const QByteArray& verb, const QString& pathAndQuery);
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    bool isOpen() const;
    // A header line "Name: value", without a line end.
    bool addHeader(const QString& line);
    // Sends the request and waits for the final response's headers.
    bool send();
    // The final response's status code.
    bool queryStatusCode(int& status);
    // The Content-Length header as a number; ErrorHeaderNotFound when there is none.
    bool queryContentLength(qint64& length);
    // A header of the final response by name (any letter case); ErrorHeaderNotFound if absent.
    bool queryHeader(const QByteArray& name, QByteArray& value);
    // Up to size bytes of the body. Blocks until at least one byte, the body's end or a
    // failure. At the end, and when the server closed the connection before the announced
    // length, bytesRead is 0 with no error; a reset or a receive failure sets an error.
    bool read(char* buffer, qint64 size, qint64& bytesRead);

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// Opening and closing, in the manner of the Internet API. Each sets the thread's code.
std::unique_ptr<Session> openSession(const QString& agent);
std::unique_ptr<Connection> connect(Session& session, const QString& hostName, int port,
                                    bool secure);
std::unique_ptr<Request> openRequest(Connection& connection, const QByteArray& verb,
                                     const QString& pathAndQuery);
template <typename Handle> void closeHandle(std::unique_ptr<Handle>& handle) {
    if (handle) {
        handle.reset();
        setLastError(ErrorNone);
    }
}

} // namespace inet
