// The API client's base URL checks and its session (WinHTTP under Wine in the
// win64 build, libcurl on Linux).
#include "rooms/api_client.h"

#include <gtest/gtest.h>


namespace {

TEST(ApiClientInit, RefusesWhatIsNotAnHttpBaseUrl) {
    const std::string not_valid = "not a valid URL: ";
    const struct { const char* url; std::string error; } rows[] = {
        {"", "the API base URL is empty"},
        {"rooms.example.com", not_valid + "rooms.example.com"},
        {"http://host:99999/", not_valid + "http://host:99999/"},
        {"http://ho\"st/", not_valid + "http://ho\"st/"},
        {"ftp://files.example.com/", "the API base URL must be http or https: ftp://files.example.com/"},
        {"http:///v1", "the API base URL has no host: http:///v1"},
        {"javascript:alert(1)", not_valid + "javascript:alert(1)"},
        {"http://exa mple.com", not_valid + "http://exa mple.com"},
        {"ftp://me:s3cret@files.example.com/", "the API base URL must be http or https: ftp://me:***@files.example.com/"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        ApiClient client;
        std::string error;
        EXPECT_FALSE(api_client_init(client, row.url, error));
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(client.session, nullptr);
    }
}

TEST(ApiClientInit, SplitsHostPortAndBasePathAndOpensASession) {
    const struct {
        const char* url; bool secure; std::uint16_t port; const char* host; const char* base_path;
    } rows[] = {
        {"https://rooms.example.com", true, 443, "rooms.example.com", ""},
        {"HTTP://127.0.0.1:8080/api///", false, 8080, "127.0.0.1", "/api"},
        {"http://user:pw@[::1]/", false, 80, "::1", ""},
        {"https://räume.example:444/v/ä/", true, 444, "räume.example", "/v/ä"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        ApiClient client;
        std::string error;
        ASSERT_TRUE(api_client_init(client, row.url, error)) << error;
        EXPECT_NE(client.session, nullptr);
        EXPECT_EQ(client.secure, row.secure);
        EXPECT_EQ(client.port, row.port);
        EXPECT_EQ(client.host, row.host);
        EXPECT_EQ(client.base_path, row.base_path);
        api_client_close(client);
        EXPECT_EQ(client.session, nullptr);
    }
}

// A base URL is printed and logged only without its password.
TEST(ApiClientInit, PasswordsAreNeverShown) {
    const struct { const char* url; const char* shown; } rows[] = {
        {"https://user:pa:ss@host:444/p?q=1", "https://user:***@host:444/p?q=1"},
        {"http://user@host/", "http://user@host/"},
        {"https://host/path@x:y", "https://host/path@x:y"},
        {"https://a:b@c@host", "https://a:***@host"},
        {"user:secret@host", "user:***@host"},
        {"https://host", "https://host"},
    };
    for (const auto& row : rows) EXPECT_EQ(url_for_display(row.url), row.shown) << row.url;
    EXPECT_EQ(api_base_url_problem("https://u:p@rooms.example/api"), "");
}

}  // namespace
