#include "utils/journal/journal_redaction.h"

#include <gtest/gtest.h>

namespace qo {
namespace {

TEST(JournalRedactionTest, HidesSecretsAndLeavesOtherTextsAlone) {
    const struct {
        const char *rule;
        const char *text;
        const char *expected;
    } cases[] = {
        {"1 identified by", "CREATE USER 'bob'@'%' IDENTIFIED BY 'hunter2';", "CREATE USER 'bob'@'%' IDENTIFIED BY '•••';"},
        {"1 identified with", "alter user x identified with mysql_native_password by \"p'w\"",
         "alter user x identified with mysql_native_password by \"•••\""},
        {"2 password =", "SET PASSWORD = 'abc'", "SET PASSWORD = '•••'"},
        {"2 password(", "SET PASSWORD FOR u = PASSWORD(\"abc\")", "SET PASSWORD FOR u = PASSWORD(\"•••\")"},
        {"3 sshpass", "sshpass -p 's3 cr3t' ssh host", "sshpass -p ••• ssh host"},
        {"3 sshpass attached", "SSHPASS -pabc ssh host", "SSHPASS -p••• ssh host"},
        {"4 variable", "PGPASSWORD=abc psql -h db", "PGPASSWORD=••• psql -h db"},
        {"4 keeps case", "Token=\"x y\" run", "Token=••• run"},
        {"4 query string", "curl 'https://x/?api_key=abc&b=1'", "curl 'https://x/?api_key=•••&b=1'"},
        {"4 --password=", "mysqldump --password=abc db", "mysqldump --password=••• db"},
        {"5 --password blank", "pg_tool --password hunter2 db", "pg_tool --password ••• db"},
        // ECMAScript's \s includes the no-break space: the secret after it is still hidden.
        {"5 no-break space", "tool --password\u00a0hunter2 db", "tool --password\u00a0••• db"},
        {"6 attached -p", "mysql -uroot -phunter2 db", "mysql -uroot -p••• db"},
        {"6 quoted -p", "mariadb-dump -p'a b' db", "mariadb-dump -p••• db"},
        {"6 upper-case client", "MYSQL -pX", "MYSQL -p•••"},
        {"left: -p with blank", "mysql -u root -p hunter2 db", "mysql -u root -p hunter2 db"},
        {"left: no client", "foo -phunter2", "foo -phunter2"},
        {"left: -P is a port", "mysql -P3306 -h db", "mysql -P3306 -h db"},
        {"left: plain command", "ls -la /etc/password", "ls -la /etc/password"},
        {"left: word only", "grep token file.txt", "grep token file.txt"},
        {"left: no quotes", "SET PASSWORD = abc", "SET PASSWORD = abc"},
        {"left: line break in quotes", "IDENTIFIED BY 'a\rb'", "IDENTIFIED BY 'a\rb'"},
        {"7 curl -u", "curl -u ann:hunter2 https://api.example.org/", "curl -u ann:••• https://api.example.org/"},
        {"7 curl --user=", "curl -s --user=ann:hunter2 https://x/", "curl -s --user=ann:••• https://x/"},
        {"7 curl attached", "curl -uann:hunter2 https://x/", "curl -uann:••• https://x/"},
        {"7 curl quoted", "curl -u 'ann:p w' https://x/", "curl -u 'ann:•••' https://x/"},
        {"7 curl user only", "curl -u ann https://x/", "curl -u ann https://x/"},
        {"8 URL user part", "git clone https://ann:ghp_abc123@github.com/a/b.git",
         "git clone https://ann:•••@github.com/a/b.git"},
        {"8 URL in curl", "curl https://ann:tok@host:8443/x", "curl https://ann:•••@host:8443/x"},
        {"left: docker uid:gid", "docker run -u 1000:1000 img", "docker run -u 1000:1000 img"},
        {"left: URL with a port", "curl https://host:8443/path@x", "curl https://host:8443/path@x"},
        {"left: URL without password", "ssh://ann@host", "ssh://ann@host"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(redactCommandSecrets(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.rule;
    }
}

}  // namespace
}  // namespace qo
