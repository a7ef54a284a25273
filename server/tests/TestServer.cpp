#include "ServerProcess.h"
#include "TempDir.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using corlune::server::test::TestDatabase;
using nlohmann::json;

namespace {

/// The token of a verification from `address`, or "" when refused.
std::string signIn(const ServerProcess& server, const std::string& employee, const std::string& job,
                   const std::string& password, int* status = nullptr,
                   const std::string& address = "127.0.0.1") {
    auto client = server.client();
    client.set_interface(address);
    const auto answer = client.Post(
        "/api/users/verify", json{{"employeeId", employee}, {"jobId", job}, {"password", password}}.dump(),
        "application/json");
    if (status != nullptr) {
        *status = answer ? answer->status : 0;
    }
    const json body = answer ? json::parse(answer->body, nullptr, false) : json();
    return body.is_object() ? body.value("token", "") : "";
}

httplib::Headers bearer(const std::string& token) {
    return {{"Authorization", "Bearer " + token}};
}

std::string at(int minutes) {
    char text[32];
    std::snprintf(text, sizeof text, "2024-03-05T%02d:%02d:00Z", 9 + minutes / 60, minutes % 60);
    return text;
}

std::int64_t workedMs(const ServerProcess& server, const std::string& token) {
    const Answer answer = server.get(
        "/api/time/summary?employeeId=e1&jobId=j1&from=2024-03-05T00:00:00Z&to=2024-03-05T23:59:59Z",
        bearer(token));
    return answer.body.is_object() ? answer.body.value("totalWorkMs", std::int64_t{-1}) : -1;
}

// Every route, to its handler; each answered event on disk before the kill that follows the
// last, and in the timesheet.
TEST(Server, AnsweredEventsAndTokensSurviveAKill) {
    const TestDatabase database;
    addEmployee(database.name(), "e1", "pw", {"j1"});
    std::string token;
    {
        ServerProcess server({"--db", database.name()});
        token = signIn(server, "e1", "j1", "pw");
        for (int m = 0; m < 60; m += 6) {
            for (auto [path, body] : std::vector<std::pair<const char*, json>>{
                     {"/api/time/clock-in", {{"clockIn", at(m)}}},
                     {"/api/input/track",
                      {{"startedAt", at(m)}, {"endedAt", at(m + 2)}, {"keystrokes", 5}, {"clicks", 1}}},
                     {"/api/break/start", {{"start", at(m + 2)}}},
                     {"/api/break/stop", {{"end", at(m + 3)}}},
                     {"/api/time/clock-out", {{"clockOut", at(m + 5)}}}}) {
                body.update({{"employeeId", "e1"}, {"jobId", "j1"}});
                ASSERT_EQ(server.post(path, body, bearer(token)).status, 201) << path;
            }
        }
        EXPECT_EQ(server.stop(SIGKILL), 128 + SIGKILL);
    }
    ServerProcess again({"--db", database.name()});
    EXPECT_EQ(workedMs(again, token), 10 * 4 * 60 * 1000);
    setenv("TZ", "UTC0", 1);
    const auto report = [&](const std::string& employee) {
        return runServer({"report", "--db", database.name(), "--from", "2024-03-05", "--to", "2024-03-05",
                          "--format", "csv", "--employee", employee})
            .out;
    };
    const std::string header = "employee,job,date,seconds,hours\r\n";
    EXPECT_EQ(report("e1"), header + "\"e1\",\"j1\",2024-03-05,2400,0.67\r\n");
    EXPECT_EQ(report("e2"), header);
}

// 127.0.0.2 is loopback too: an attacker there must not keep the employee out at 127.0.0.1.
TEST(Server, GuessesFromOneAddressDoNotHoldUpAnother) {
    const TestDatabase database;
    addEmployee(database.name(), "e1", "pw", {"j1"});
    ServerProcess server({"--db", database.name()});
    int status = 0;
    EXPECT_EQ(signIn(server, "e1", "j1", "guess", &status, "127.0.0.2"), "");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(signIn(server, "e1", "j1", "pw", &status, "127.0.0.2"), "");
    EXPECT_EQ(status, 429);
    EXPECT_NE(signIn(server, "e1", "j1", "pw", &status, "127.0.0.1"), "");
}

struct ServeCase {
    const char* name;
    const char* args;     ///< split at spaces; FILE stands for an impressions file holding {"a":1}
    bool emptyDatabase;   ///< else it holds e1 (password "pw") on j1
    const char* signInAs; ///< "employee job password", or ""
    const char* path;     ///< GET, or POST of e1's clock-in for /api/time/clock-in
    int status;
    const char* body = ""; ///< the answer's body when it matters
};

class ServeOptions : public testing::TestWithParam<ServeCase> {};

TEST_P(ServeOptions, ShapeTheService) {
    const ServeCase& c = GetParam();
    TempDir dir;
    const TestDatabase database;
    std::ofstream(dir.file("impressions.json")) << R"({"a":1})";
    if (!c.emptyDatabase) {
        addEmployee(database.name(), "e1", "pw", {"j1"});
    }
    std::vector<std::string> args = {"--db", database.name()};
    std::istringstream words(c.args);
    for (std::string arg; words >> arg;) {
        args.push_back(arg == "FILE" ? dir.file("impressions.json") : arg);
    }
    ServerProcess server(args);
    std::istringstream who(c.signInAs);
    std::string employee, job, password;
    const std::string token =
        who >> employee >> job >> password ? signIn(server, employee, job, password) : "";
    const std::string path = c.path;
    const Answer answer =
        path == "/api/time/clock-in"
            ? server.post(path, json{{"employeeId", "e1"}, {"jobId", "j1"}, {"clockIn", at(0)}},
                          bearer(token))
            : server.get(path, bearer(token));
    EXPECT_EQ(answer.status, c.status);
    EXPECT_TRUE(*c.body == '\0' || answer.body == json::parse(c.body)) << answer.body;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServeOptions,
    testing::Values(ServeCase{"TokensByDefault", "", false, "", "/api/time/clock-in", 401},
                    ServeCase{"AnonymousReportsAllowed", "--allow-anonymous-reports", false, "",
                              "/api/time/clock-in", 201},
                    ServeCase{"DemoEmployee", "--demo", true, "demo 0 demo", "/api/analytics/impressions",
                              200},
                    ServeCase{"NoDemoEmployeeBesideRealOnes", "--demo", false, "demo 0 demo",
                              "/api/analytics/impressions", 401},
                    ServeCase{"ImpressionsFile", "--impressions FILE", false, "e1 j1 pw",
                              "/api/analytics/impressions", 200, R"({"a":1})"},
                    ServeCase{"AnnouncedVersion", "--latest-version 9.0.0 --update-available true", false, "",
                              "/api/version", 200, R"({"version":"9.0.0","updateAvailable":true})"}),
    [](const testing::TestParamInfo<ServeCase>& row) { return std::string(row.param.name); });

TEST(Server, CommandLineManagesEmployeesAndTokenLifetimes) {
    const TestDatabase database;
    const std::string& db = database.name();
    const CommandResult added =
        runServer({"employee", "add", "e1", "--job", "j1", "--job", "", "--db", db}, "s3cret\r\n");
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(runServer({"employee", "add", "e1", "--job", "j2", "--db", db}, "other\n").status, 1);
    EXPECT_EQ(runServer({"employee", "add", "e2", "--job", "j2", "--db", db}, "").status, 1);
    EXPECT_EQ(runServer({"employee", "list", "--db", db}).out, "e1\t[\"\",\"j1\"]\n");
    EXPECT_EQ(database.number("SELECT count(*) FROM employees WHERE password_hash LIKE '$argon2id$%'"), 1);
    {
        ServerProcess server({"--db", db, "--token-days", "2"});
        EXPECT_NE(signIn(server, "e1", "", "s3cret"), "");
    }
    EXPECT_EQ(database.number("SELECT expires_at - issued_at FROM tokens"), 2 * 86400);
    EXPECT_EQ(runServer({"employee", "remove", "e1", "--db", db}).status, 0);
    EXPECT_EQ(runServer({"employee", "remove", "e1", "--db", db}).status, 1);
    EXPECT_EQ(runServer({"employee", "list", "--db", db}).out, "");
    for (const char* uri :
         {"postgresql://u:s3cret@localhost:1/x", "postgres://u@localhost:1/x?password=s3cret"}) {
        const CommandResult unreachable = runServer({"employee", "list", "--db", uri});
        EXPECT_NE(unreachable.err.find("cannot connect"), std::string::npos) << unreachable.err;
        EXPECT_EQ(unreachable.err.find("s3cret"), std::string::npos) << "no password in messages";
    }
}

} // namespace
