#include "platform/RecordServerURL.h"

#include <gtest/gtest.h>

using namespace lanterna;

namespace
{

TEST(RecordServerURL, IsSecureOrThisMachineAndHoldsNoPassword)
{
    for (const char *good : {"https://cloud.example/dav/", "http://127.0.0.1:8080/", "http://localhost/", "http://[::1]:80/", "http://127.3.2.1/",
             "http://LOCALHOST:1/", "http://[0:0:0:0:0:0:0:1]/", "http://127.1/", "HTTPS://cloud.example"})
        EXPECT_TRUE(isRecordServerURL(QUrl(good))) << good;
    for (const char *bad : {"http://cloud.example/", "https://user:password@cloud.example/", "https://user@cloud.example/", "ftp://127.0.0.1/",
             "https:///path", "", "cloud.example", "http://127.0.0.1.example.com/", "http://localhost.example.com/", "http://128.0.0.1/",
             "http://127.0.0.1@cloud.example/", "http://0.0.0.0/", "http://[::2]/", "https://", "file:///etc/passwd", "http://1270.0.0.1/"})
        EXPECT_FALSE(isRecordServerURL(QUrl(bad))) << bad;
}

TEST(RecordServerURL, APasswordIsSeenInWhateverForm)
{
    for (const char *bad : {"https://user:password@cloud.example/", "https://user@cloud.example", "https://:password@cloud.example/",
             "http://a:b@[::1]/", "https://user:pa/ss@cloud.example/", "https://user:pa#ss@cloud.example/", "https://user:pa?ss@cloud.example/",
             "https://user:pa ss@cloud.example/", "  https://user:password@cloud.example/", "//user:password@cloud.example",
             "user:password@cloud.example", "https:\\\\user:password@cloud.example", "ftp://user:p@ss@cloud.example/"})
        EXPECT_TRUE(holdsUserOrPassword(bad)) << bad;
    for (const char *good : {"https://cloud.example/", "https://cloud.example/files/anna@cloud.example/", "https://cloud.example/?mail=a@b", "",
             "file:///srv/a@b.txt", "cloud.example/a@b", "https://[::1]:8080/"})
        EXPECT_FALSE(holdsUserOrPassword(good)) << good;
}

} // namespace
