// The multistatus reader: namespaces by URI, success statuses, and hostile input.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "outside/kqapi/DavXml.h"
#include "outside/kqapi/UrlText.h"

namespace {

// Three responses are parsed, and each is matched by namespace URI, not by prefix: one with the
// prefix x, one with a default namespace, and one carrying a collection element from a foreign
// namespace.
TEST(DavXml, ReadsPropertiesWhateverThePrefix)
{
    // The quota element declares its own prefix bound to DAV:, and its value is padded with
    // spaces. The second href is percent-encoded, and its display name uses an entity. That
    // response also has a 404 propstat whose quota must be ignored.
    const std::string body =
        "<?xml version=\"1.0\"?><x:multistatus xmlns:x=\"DAV:\">"
        "<x:response><x:href>http://h:1/photos/</x:href><x:propstat>"
        "<x:status>HTTP/1.1 200 OK</x:status><x:prop><x:resourcetype><x:collection/>"
        "</x:resourcetype><q:quota-available-bytes xmlns:q=\"DAV:\"> 12345 "
        "</q:quota-available-bytes></x:prop></x:propstat></x:response>"
        "<response xmlns=\"DAV:\"><href>/photos/Caf%C3%A9%20&amp;%20co/</href>"
        "<propstat><status>HTTP/1.1 200 OK</status><prop><resourcetype><collection/>"
        "</resourcetype><displayname>Caf\xc3\xa9 &amp; co</displayname></prop></propstat>"
        "<propstat><status>HTTP/1.1 404 Not Found</status><prop>"
        "<quota-available-bytes>99</quota-available-bytes></prop></propstat></response>"
        "<x:response><x:href>/photos/a.jpg</x:href><x:propstat><x:status>HTTP/1.1 200 OK"
        "</x:status><x:prop><x:resourcetype/><y:collection xmlns:y=\"other:\"/></x:prop>"
        "</x:propstat></x:response></x:multistatus>";
    std::vector<kq::DavEntry> e;
    // parseMultistatus fills the vector through the pointer and reports success as a bool.
    ASSERT_TRUE(kq::parseMultistatus(body, &e));
    ASSERT_EQ(e.size(), 3u);
    EXPECT_TRUE(e[0].collection);
    EXPECT_EQ(e[0].quotaAvailable, 12345);
    // hrefPath drops the scheme and host from an absolute href, so it yields the same path as a
    // bare one.
    EXPECT_EQ(kq::hrefPath(e[0].href), "/photos/");
    EXPECT_TRUE(e[1].collection);
    EXPECT_EQ(e[1].displayName, "Caf\xc3\xa9 & co");
    EXPECT_FALSE(e[1].quotaAvailable.has_value());  // only from a 2xx propstat
    // hrefPath also percent-decodes, so %C3%A9%20&%20 comes back as raw UTF-8 bytes and spaces.
    EXPECT_EQ(kq::hrefPath(e[1].href), "/photos/Caf\xc3\xa9 & co/");
    EXPECT_FALSE(e[2].collection);  // a collection element of another namespace
}

// The time a resource last changed, in the date form HTTP gives it; any other form reads as
// not said.
TEST(DavXml, ReadsTheLastChangeDate)
{
    // Only the fixed GMT form is accepted, and surrounding spaces are trimmed. The expected values
    // are seconds since 1970 UTC. An RFC 850 date, another zone, an unknown month, day 32 and
    // empty text each yield nullopt.
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {" Sat, 12 Dec 2026 00:00:00 GMT ", 1797033600},
        {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 CET", std::nullopt},
        {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 32 Nov 1994 08:49:37 GMT", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, seconds] : cases) {
        const std::string body = std::string("<multistatus xmlns=\"DAV:\"><response><href>/photos/.a.jpg.part</href>"
                                             "<propstat><status>HTTP/1.1 200 OK</status><prop><getlastmodified>") +
                                 text + "</getlastmodified></prop></propstat></response></multistatus>";
        std::vector<kq::DavEntry> e;
        // A date that cannot be read never fails the whole parse; only lastModified stays unset.
        ASSERT_TRUE(kq::parseMultistatus(body, &e)) << text;
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].lastModified, seconds) << text;
    }
}

TEST(DavXml, RefusesMalformedAndHostileBodies)
{
    std::string deep;
    // 200 nested elements with no multistatus at all.
    for (int i = 0; i < 200; ++i) deep += "<a>";
    for (int i = 0; i < 200; ++i) deep += "</a>";
    const std::string cases[] = {
        "",
        "<D:multistatus xmlns:D=\"DAV:\"><D:response>",
        "<D:multistatus xmlns:D=\"DAV:\"></D:response>",
        "not xml at all",
        deep,
        "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;"
        "&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;"
        "&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]><r>&g;&g;&g;&g;&g;&g;</r>",
    };
    for (const std::string& body : cases) {
        std::vector<kq::DavEntry> e;
        EXPECT_FALSE(kq::parseMultistatus(body, &e)) << body.substr(0, 60);
        // A refused body leaves no partial entries behind.
        EXPECT_TRUE(e.empty());
    }
    std::vector<kq::DavEntry> e;
    // 17u << 20 is 17,825,792 bytes; a body this large is refused even though it is only
    // whitespace.
    EXPECT_FALSE(kq::parseMultistatus(std::string(17u << 20, ' '), &e));
}

TEST(UrlText, NamesAndKeys)
{
    EXPECT_EQ(kq::percentEncodeSegment("a b/c%"), "a%20b%2Fc%25");
    // A cut-off escape such as %2 is kept as literal text.
    EXPECT_EQ(kq::percentDecode("a%20b%2"), "a b%2");
    EXPECT_EQ(kq::originOf("https://h:8/x/"), "https://h:8");
    EXPECT_EQ(kq::originOf("ftp://h/"), "");
    EXPECT_EQ(kq::lastSegment("/photos/Trip/"), "Trip");
    // The counter goes before the last extension, or at the end when there is none.
    EXPECT_EQ(kq::numberedName("a.jpg", 2), "a (2).jpg");
    EXPECT_EQ(kq::numberedName("noext", 3), "noext (3)");
    // A trailing slash does not change the key, but letter case does.
    EXPECT_EQ(kq::albumKeyFor("/photos/Trip"), kq::albumKeyFor("/photos/Trip/"));
    EXPECT_NE(kq::albumKeyFor("/photos/Trip/"), kq::albumKeyFor("/photos/trip/"));
    EXPECT_EQ(kq::albumKeyFor("/x/").size(), 15u);
}

}  // namespace
