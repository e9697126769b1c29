/*
 * Turns libcurl's event-driven multi interface into blocking calls that report through a
 * per-thread error code. A Session owns the multi handle, a Connection carries host, port and
 * scheme, and a Request builds an easy handle from both. send() adds that handle to the multi
 * handle and loops in waitUntil() until the final response headers are in; read() runs the same
 * loop until onBody() has buffered some bytes. The callbacks run inside the libcurl calls of that
 * loop and record what they see in the Request's State. A Session must outlive its Requests, which
 * reach the multi handle through it even in their destructor.
 */
#include "platform/InetLayer.h"

#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <curl/curl.h>
#include <openssl/x509_vfy.h>
#include <utility>
#include <vector>

namespace inet {

namespace {

using SteadyClock = std::chrono::steady_clock;

// One code per thread, so a failing call on one thread cannot overwrite the code another thread is
// about to read.
thread_local quint32 t_lastError = ErrorNone;

// Atomic because any thread may change the settings; waitUntil() reads both once on entry, so a
// change takes effect with the next wait.
std::atomic<int> g_stallTimeoutMs{30000};
std::atomic<int> g_idleIntervalMs{30};
QMutex g_caMutex;
// Guarded by g_caMutex. It is read when a Request is constructed, so a change does not reach
// requests that already exist.
QString g_caFile;

// libcurl hands the body over in pieces; we hold at most this much before pausing it.
constexpr size_t kPendingLimit = 256 * 1024;
constexpr long kReceiveBufferSize = 100 * 1024; // as the curl tool reads
constexpr long kMaxRedirects = 10;

// The initialiser of a function-local static runs once even when several threads open sessions
// together; the others wait until it has finished. libcurl's global setup has to come before its
// handles are created.
void ensureCurlInitialised() {
    static const bool initialised = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // A TLS write to a server that has gone away must fail the call, not end the program:
        // with CURLOPT_NOSIGNAL libcurl leaves SIGPIPE to us.
        struct sigaction current {};
        // Only the default disposition is replaced, so a handler the program installed itself
        // stays in place.
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            std::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)initialised;
}

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Characters that cannot stand in a request target as they are; '%' is left alone so escapes
// written in the address go out untouched.
QByteArray escapeUnsafe(const QString& text) {
    // Escaping works on UTF-8 bytes, not characters: "é" is C3 A9 and goes out as "%C3%A9", a
    // blank as "%20".
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : utf8) {
        // Without the unsigned cast a byte from 0x80 up could be negative, pass the first
        // comparison and give a negative index into hex.
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7f || std::strchr("\"<>\\^`{|}", c) != nullptr) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0f];
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace

quint32 lastError() {
    return t_lastError;
}
void setLastError(quint32 code) {
    t_lastError = code;
}

void setStallTimeoutMs(int ms) {
    // A limit of 0 would make waitUntil() give up after its first round, since no elapsed time is
    // below it.
    g_stallTimeoutMs = std::max(1, ms);
}
int stallTimeoutMs() {
    return g_stallTimeoutMs;
}
void setIdleIntervalMs(int ms) {
    g_idleIntervalMs = std::max(1, ms);
}
int idleIntervalMs() {
    return g_idleIntervalMs;
}
void setCaFile(const QString& path) {
    QMutexLocker lock(&g_caMutex);
    g_caFile = path;
}
QString caFile() {
    // The copy is made under the lock, so a later setCaFile() does not alter the string the caller
    // holds.
    QMutexLocker lock(&g_caMutex);
    return g_caFile;
}

Session::Session(const QString& agent) : m_agent(agent.toUtf8()) {
    // Has to run before curl_multi_init(). If that fails, m_multi stays null and openSession()
    // reports it through isOpen().
    ensureCurlInitialised();
    m_multi = curl_multi_init();
}

Session::~Session() {
    if (m_multi)
        curl_multi_cleanup(static_cast<CURLM*>(m_multi));
}

// The libcurl side of a Request. libcurl keeps a raw pointer to it for the callbacks, so it lives
// on the heap and must not move while the easy handle exists.
struct Request::State {
    Session& session;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    QByteArray url;
    bool nobody = false;
    // True while the easy handle is in the multi handle. It stays true after a normal end;
    // abandon() or the destructor takes the handle out.
    bool added = false;
    // Set when onBody() refuses a piece, cleared by waitUntil() once the reader has emptied the
    // buffer.
    bool paused = false;
    // Set once the headers of the final response are complete; the query methods answer nothing
    // before that.
    bool headersDone = false;
    bool done = false;
    bool sawRedirect = false;
    CURLcode result = CURLE_OK;

    int status = 0;
    std::vector<std::pair<QByteArray, QByteArray>> headers; // of the latest response
    std::vector<char> pending;                              // body bytes not yet read
    // Offset of the first unread byte in pending. Moving it spares shifting the remaining bytes on
    // each read.
    size_t pendingStart = 0;
    // Time of the last received piece or of the start of the wait, moved forward by time spent in
    // the idle function.
    SteadyClock::time_point lastActivity;

    explicit State(Session& s) : session(s) {}
    size_t pendingSize() const { return pending.size() - pendingStart; }
    CURLM* multi() const { return static_cast<CURLM*>(session.m_multi); }

    static size_t onHeader(char* data, size_t size, size_t count, void* user);
    static size_t onBody(char* data, size_t size, size_t count, void* user);
    bool waitUntil(const std::function<bool()>& ready);
    void collectFinished();
    void abandon(CURLcode why);
    quint32 errorFor(CURLcode code) const;
};

// libcurl calls this once per header line, and the blank line decides whether the response is the
// final one. A 100, or a 302 with a Location, leaves headersDone false and send() waits for the
// next response; a 302 without a Location is final, as there is nowhere to go.
size_t Request::State::onHeader(char* data, size_t size, size_t count, void* user) {
    auto* s = static_cast<State*>(user);
    const size_t bytes = size * count;
    s->lastActivity = SteadyClock::now();
    // The data is not null-terminated, so the length must be passed.
    QByteArray line(data, qsizetype(bytes));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        // A new response begins (an interim one, a redirect, or the final one).
        s->headers.clear();
        const QList<QByteArray> fields = line.split(' ');
        // "HTTP/1.1 404 Not Found" gives 404. A missing or non-numeric code gives 0, which
        // queryStatusCode() treats as no status.
        s->status = fields.size() > 1 ? fields.at(1).toInt() : 0;
    } else if (line.isEmpty()) {
        const bool interim = s->status >= 100 && s->status < 200;
        bool followed = false;
        if (isRedirectStatus(s->status)) {
            followed = std::any_of(s->headers.begin(), s->headers.end(),
                                   [](const auto& h) { return h.first == "location"; });
            s->sawRedirect = s->sawRedirect || followed;
        }
        if (!interim && !followed)
            s->headersDone = true;
    } else {
        const qsizetype colon = line.indexOf(':');
        // Lines without a name before the colon are dropped. "Content-Length: 42" is stored as
        // "content-length" and "42"; the lower-case key is what the redirect test above and
        // queryHeader() compare with.
        if (colon > 0)
            s->headers.emplace_back(line.left(colon).trimmed().toLower(),
                                    line.mid(colon + 1).trimmed());
    }
    // Any other count would make libcurl abort the transfer.
    return bytes;
}

// Appends a piece of the body for read() to hand out. Into an empty buffer a piece is taken
// whatever its size, so the transfer can move on; otherwise the limit applies: with 250 KiB
// unread, a 16 KiB piece is refused because 266 exceeds 256.
size_t Request::State::onBody(char* data, size_t size, size_t count, void* user) {
    auto* s = static_cast<State*>(user);
    const size_t bytes = size * count;
    s->lastActivity = SteadyClock::now();
    // Body bytes mean the header phase is over, whatever onHeader() concluded.
    s->headersDone = true;
    if (s->pendingSize() == 0) {
        // Everything has been read, so the storage can be reused from its start.
        s->pending.clear();
        s->pendingStart = 0;
    } else if (s->pendingSize() + bytes > kPendingLimit) {
        // The reader has not caught up: hold the transfer until it has.
        s->paused = true;
        // Tells libcurl that nothing was consumed. It delivers the same bytes again after the
        // transfer resumes, so none may be stored here.
        return CURL_WRITEFUNC_PAUSE;
    }
    s->pending.insert(s->pending.end(), data, data + bytes);
    return bytes;
}

void Request::State::collectFinished() {
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi(), &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
            done = true;
            // Copied at once, because the message does not survive the removal of the handle.
            result = msg->data.result;
        }
    }
}

// Ends a transfer from our side. With done set, a later read() does not wait again but reports the
// stored result, and send() refuses to run a second time.
void Request::State::abandon(CURLcode why) {
    if (added) {
        curl_multi_remove_handle(multi(), easy);
        added = false;
    }
    done = true;
    result = why;
}

// Drives the transfer until ready() holds or the transfer ends. Between rounds it waits on the
// sockets at most an idle interval and runs the session's idle function. Returns false when no
// byte came for the stall limit.
bool Request::State::waitUntil(const std::function<bool()>& ready) {
    const auto stallLimit = std::chrono::milliseconds(stallTimeoutMs());
    const auto idleEvery = std::chrono::milliseconds(idleIntervalMs());
    // The stall clock restarts with each wait, so time the caller spent between two calls is not
    // held against the server.
    lastActivity = SteadyClock::now();
    auto lastIdle = lastActivity;
    for (;;) {
        if (paused && pendingSize() == 0) {
            // Cleared before the call below, because curl_easy_pause() may deliver the held bytes
            // straight away and onBody() may then set it again.
            paused = false;
            curl_easy_pause(easy, CURLPAUSE_CONT);
        }
        int running = 0;
        curl_multi_perform(multi(), &running);
        collectFinished();
        // Tested before the stall limit, so data that arrived in this round counts. True can also
        // mean that the transfer ended without ready() holding; callers must look at headersDone,
        // pending or result.
        if (ready() || done)
            return true;
        auto now = SteadyClock::now();
        if (now - lastActivity >= stallLimit) {
            abandon(CURLE_OPERATION_TIMEDOUT);
            return false;
        }
        // The wait ends at whichever deadline comes first. With a 30 ms interval and 12 ms gone
        // since the last idle call, it is at most 18 ms.
        const auto untilIdle = idleEvery - (now - lastIdle);
        const auto untilStall = stallLimit - (now - lastActivity);
        // Casting to milliseconds truncates, and the idle deadline may already have passed; the
        // minimum of 1 keeps the loop from spinning.
        const auto wait = std::max<qint64>(1, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::min(untilIdle, untilStall))
                                                  .count());
        curl_multi_poll(multi(), nullptr, 0, int(std::min<qint64>(wait, 1000)), nullptr);
        now = SteadyClock::now();
        if (now - lastIdle >= idleEvery) {
            if (session.m_idle) {
                session.m_idle();
                // Time spent in the owner's function (a dialog, say) is not the server's
                // silence.
                lastActivity += SteadyClock::now() - now;
            }
            // Taken after the idle function returns, so a slow one still leaves a full interval
            // before its next run.
            lastIdle = SteadyClock::now();
        }
    }
}

// Maps libcurl's result to the codes of this API. Some cases ask the easy handle for details, so
// it must not have been cleaned up yet.
quint32 Request::State::errorFor(CURLcode code) const {
    switch (code) {
    case CURLE_OK:
    case CURLE_PARTIAL_FILE: // the server closed before the announced length: the body ended
        return ErrorNone;
    case CURLE_URL_MALFORMAT:
        return ErrorInvalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Our addresses are http or https, so this is a redirect elsewhere or a reply that is
        // not HTTP at all.
        return sawRedirect ? ErrorRedirectFailed : ErrorInvalidServerResponse;
    case CURLE_TOO_MANY_REDIRECTS:
        return ErrorRedirectFailed;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ErrorNameNotResolved;
    case CURLE_COULDNT_CONNECT:
        return ErrorCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
        return ErrorTimeout;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP_RETURNED_ERROR:
        return ErrorInvalidServerResponse;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: {
        // curl_easy_getinfo() writes a long through this pointer; a narrower type would be
        // overrun.
        long osError = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
        return osError == ECONNRESET ? ErrorConnectionReset : ErrorConnectionAborted;
    }
    case CURLE_PEER_FAILED_VERIFICATION: {
        long verify = X509_V_OK;
        curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
        // Verification that failed although OpenSSL accepted the chain leaves the host name as the
        // mismatch. Failures not singled out here or below, such as an unknown issuer, end as
        // ErrorInvalidCa.
        if (verify == X509_V_OK || verify == X509_V_ERR_HOSTNAME_MISMATCH)
            return ErrorCertCnInvalid;
        if (verify == X509_V_ERR_CERT_HAS_EXPIRED || verify == X509_V_ERR_CERT_NOT_YET_VALID)
            return ErrorCertDateInvalid;
        return ErrorInvalidCa;
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return ErrorSecureChannel;
    case CURLE_OUT_OF_MEMORY:
        return ErrorOutOfHandles;
    default:
        return ErrorInternal;
    }
}

Request::Request(Connection& connection, const QByteArray& verb, const QString& pathAndQuery)
    : m_state(std::make_unique<State>(connection.m_session)) {
    State& s = *m_state;
    QString host = connection.m_hostName;
    // A colon in the host means an IPv6 literal, which needs brackets to keep its colons apart
    // from the one before the port.
    if (host.contains(u':'))
        host = u'[' + host + u']';
    s.url = (connection.m_secure ? QByteArrayLiteral("https://") : QByteArrayLiteral("http://")) +
            host.toUtf8() + ':' + QByteArray::number(connection.m_port) +
            escapeUnsafe(pathAndQuery.startsWith(u'/') ? pathAndQuery : u'/' + pathAndQuery);
    s.easy = curl_easy_init();
    if (!s.easy)
        return;
    CURL* e = s.easy;
    curl_easy_setopt(e, CURLOPT_URL, s.url.constData());
    curl_easy_setopt(e, CURLOPT_USERAGENT, s.session.m_agent.constData());
    if (verb == "HEAD") {
        s.nobody = true;
        // Setting "HEAD" as a custom verb instead would leave libcurl waiting for a body that
        // never comes.
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (verb != "GET") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, verb.constData());
    }
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect to another scheme fails with CURLE_UNSUPPORTED_PROTOCOL, which errorFor() turns
    // into ErrorRedirectFailed because sawRedirect is set.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Keeps "/a/../b" as written; libcurl would otherwise resolve the dot segments.
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    // A proxy's reply to CONNECT would otherwise pass through onHeader() and, being a 200 with a
    // blank line, set headersDone before the server has answered.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &State::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &s);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &State::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &s);
    const QByteArray ca = caFile().toLocal8Bit();
    if (!ca.isEmpty()) {
        curl_easy_setopt(e, CURLOPT_CAINFO, ca.constData());
        // Clears the default certificate directory, so that the chosen file alone decides which
        // issuers are accepted.
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    }
}

Request::~Request() {
    State& s = *m_state;
    // The handle must leave the multi handle before it is cleaned up, and the header list goes
    // last because libcurl uses it without copying it.
    if (s.added)
        curl_multi_remove_handle(s.multi(), s.easy);
    if (s.easy)
        curl_easy_cleanup(s.easy);
    curl_slist_free_all(s.headerList);
}

bool Request::isOpen() const {
    return m_state->easy != nullptr;
}

bool Request::addHeader(const QString& line) {
    State& s = *m_state;
    const QByteArray bytes = line.toUtf8();
    // After send() libcurl holds the list, so it may no longer change.
    if (s.added) {
        setLastError(ErrorIncorrectHandleState);
        return false;
    }
    // Refuses a line with no colon or an empty name, and line ends, which would begin a further
    // header in the request.
    if (bytes.indexOf(':') <= 0 || bytes.contains('\r') || bytes.contains('\n')) {
        setLastError(ErrorInvalidHeader);
        return false;
    }
    // On failure the old list is untouched and still owned by the State, so headerList is replaced
    // only after the check.
    curl_slist* grown = curl_slist_append(s.headerList, bytes.constData());
    if (!grown) {
        setLastError(ErrorOutOfHandles);
        return false;
    }
    s.headerList = grown;
    setLastError(ErrorNone);
    return true;
}

bool Request::send() {
    State& s = *m_state;
    // A Request can be sent once; after a timeout, done blocks a second attempt although added is
    // false again.
    if (!s.easy || s.added || s.done) {
        setLastError(s.easy ? ErrorIncorrectHandleState : ErrorOutOfHandles);
        return false;
    }
    // Set here and not in the constructor, because the list is still null there and gets its head
    // with the first addHeader().
    curl_easy_setopt(s.easy, CURLOPT_HTTPHEADER, s.headerList);
    if (curl_multi_add_handle(s.multi(), s.easy) != CURLM_OK) {
        setLastError(ErrorInternal);
        return false;
    }
    s.added = true;
    if (!s.waitUntil([&s] { return s.headersDone; })) {
        setLastError(ErrorTimeout);
        return false;
    }
    // The transfer ended before the final headers were complete.
    if (!s.headersDone) {
        quint32 code = s.errorFor(s.result);
        // A result that errorFor() counts as a normal end is still a failure here, since there is
        // no response to use.
        if (code == ErrorNone)
            code = ErrorInvalidServerResponse;
        setLastError(code);
        return false;
    }
    // A transfer that broke off after its headers also counts as sent; read() hands out the
    // buffered bytes and then reports the error.
    setLastError(ErrorNone);
    return true;
}

bool Request::queryStatusCode(int& status) {
    const State& s = *m_state;
    // The output is left as it was when there is no status.
    if (!s.headersDone || s.status == 0) {
        setLastError(ErrorHeaderNotFound);
        return false;
    }
    status = s.status;
    setLastError(ErrorNone);
    return true;
}

bool Request::queryHeader(const QByteArray& name, QByteArray& value) {
    const State& s = *m_state;
    const QByteArray wanted = name.toLower();
    if (s.headersDone) {
        for (const auto& [key, text] : s.headers) {
            // The first match wins when a header is repeated.
            if (key == wanted) {
                value = text;
                setLastError(ErrorNone);
                return true;
            }
        }
    }
    setLastError(ErrorHeaderNotFound);
    return false;
}

bool Request::queryContentLength(qint64& length) {
    QByteArray text;
    if (!queryHeader("content-length", text))
        return false;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // toLongLong() alone would accept a sign, as in "+5". A number too large for 64 bits clears ok
    // instead.
    const bool digitsOnly = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    if (!ok || !digitsOnly || value < 0) {
        setLastError(ErrorInvalidServerResponse);
        return false;
    }
    length = value;
    setLastError(ErrorNone);
    return true;
}

bool Request::read(char* buffer, qint64 size, qint64& bytesRead) {
    State& s = *m_state;
    bytesRead = 0;
    if (!s.added && !s.done) {
        setLastError(ErrorIncorrectHandleState);
        return false;
    }
    if (s.pendingSize() == 0 && !s.done) {
        if (!s.waitUntil([&s] { return s.pendingSize() > 0; })) {
            setLastError(ErrorTimeout);
            return false;
        }
    }
    // Buffered bytes go out before any error is reported. With 5000 bytes pending and a size of
    // 4096, two calls return 4096 and 904. A size of 0 yields 0 bytes without error, just like the
    // end of the body, so callers should pass a positive size.
    if (s.pendingSize() > 0) {
        const size_t n = std::min(s.pendingSize(), size_t(std::max<qint64>(size, 0)));
        std::memcpy(buffer, s.pending.data() + s.pendingStart, n);
        s.pendingStart += n;
        bytesRead = qint64(n);
        setLastError(ErrorNone);
        return true;
    }
    // Reached once the transfer is over and the buffer empty; ErrorNone here means the end of the
    // body.
    const quint32 code = s.errorFor(s.result);
    setLastError(code);
    return code == ErrorNone;
}

std::unique_ptr<Session> openSession(const QString& agent) {
    auto session = std::make_unique<Session>(agent);
    if (!session->isOpen()) {
        setLastError(ErrorOutOfHandles);
        return nullptr;
    }
    setLastError(ErrorNone);
    return session;
}

std::unique_ptr<Connection> connect(Session& session, const QString& hostName, int port,
                                    bool secure) {
    // A name with a colon passes even if validHostName() refuses it, so that IPv6 literals reach
    // the Request constructor, which puts them in brackets.
    if (!validHostName(hostName) && !hostName.contains(u':')) {
        setLastError(ErrorInvalidUrl);
        return nullptr;
    }
    setLastError(ErrorNone);
    return std::make_unique<Connection>(session, hostName, port, secure);
}

std::unique_ptr<Request> openRequest(Connection& connection, const QByteArray& verb,
                                     const QString& pathAndQuery) {
    // The Request copies what it needs from the Connection and keeps a reference to the Session,
    // so the Connection may be closed first.
    auto request = std::make_unique<Request>(connection, verb, pathAndQuery);
    if (!request->isOpen()) {
        setLastError(ErrorOutOfHandles);
        return nullptr;
    }
    setLastError(ErrorNone);
    return request;
}

} // namespace inet
