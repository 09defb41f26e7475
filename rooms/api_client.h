// The HTTP client of the room API: one session per run, POSTs of a JSON body,
// the status code and the body read back. WinHTTP on Windows, libcurl
// elsewhere; both give the same results and error texts of the same shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct ApiClient {
    std::string host;            // UTF-8; the Windows twin converts it for WinHTTP
    std::string base_path;       // the base URL's path, every trailing '/' removed
    std::uint16_t port = 0;      // 80 or 443 when the base URL names none
    bool secure = false;         // https
    void* session = nullptr;     // the platform's session handle; null until init succeeded
};

// Every request names itself with this, and gives up a phase after these times.
inline constexpr const char* kApiUserAgent = "vantor-agent/0.1";
inline constexpr int kApiResolveTimeoutMs = 5000;
inline constexpr int kApiConnectTimeoutMs = 5000;
inline constexpr int kApiSendTimeoutMs = 5000;
inline constexpr int kApiReceiveTimeoutMs = 5000;

// A room answer is a few hundred bytes; an answer longer than this is not
// read on (the exchange fails), so a server cannot fill the agent's memory.
inline constexpr std::size_t kApiMaxAnswerBytes = std::size_t{64} * 1024;

// While a request waits on the server, the stop flag is looked at this often:
// Ctrl+C never waits for the time-outs above.
inline constexpr int kApiStopCheckMs = 100;

// The pieces of a base URL as the client uses them. The scheme is kept as
// written; the port is 0 when the URL names none.
struct BaseUrlParts {
    std::string scheme;
    std::string host;            // without the brackets of an IPv6 literal
    std::uint16_t port = 0;
    std::string path;            // from the first '/' after the host, as written
};

// Splits a base URL without touching the network. False for text that is not a
// URL (no "scheme://", a bad scheme, a bad port, blanks or control characters
// in the authority); the scheme and an empty host are judged by the caller.
bool crack_base_url(std::string_view url, BaseUrlParts& parts);

// Empty when the client can use the base URL (http or https, a host, a URL
// as crack_base_url reads it); otherwise why not, with the URL as
// url_for_display shows it: "the API base URL must be http or https: ftp://x".
std::string api_base_url_problem(std::string_view url);

// The URL with the password of its user part replaced by "***"
// (https://user:***@host/); every other URL comes back unchanged. A base URL
// is printed and logged only this way.
std::string url_for_display(std::string_view url);

// Checks and splits the base URL, then opens the session. A failed init leaves
// no session; the fields set before the failure stay as they are.
bool api_client_init(ApiClient& client, std::string_view base_url, std::string& error);

// What one POST brought back. `ok` only when the whole exchange succeeded and
// the body was read to its end; the status is not judged, so a 4xx or 5xx
// answer is ok here. On failure the status and the part of the body read so
// far stay, and `error` says what went wrong in words.
struct ApiResponse {
    bool ok = false;
    std::uint32_t status = 0;     // 0 until the status line was read
    std::string body;             // at most kApiMaxAnswerBytes
    std::string error;
    bool stopped = false;         // given up because the stop flag was set
};

// POSTs `body` as application/json to the base path followed by `path`. Gives
// up within kApiStopCheckMs of the stop flag being set, and on an answer
// longer than kApiMaxAnswerBytes.
ApiResponse api_post(const ApiClient& client, std::string_view path, std::string_view body);

// The error texts both platforms share.
inline constexpr const char* kApiAnswerTooLong = "the answer is longer than 64 KiB";
inline constexpr const char* kApiStopped = "given up: the agent is stopping";

// Closes the session if there is one and clears the strings.
void api_client_close(ApiClient& client);

// Platform half of api_client_init: opens the session for a client whose
// fields are set. Fills `error` on failure.
bool api_session_open(ApiClient& client, std::string& error);
