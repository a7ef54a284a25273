#include "ServerProcess.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

using corlune::server::test::TestDatabase;
using nlohmann::json;

namespace {

/// The token of a sign-in ("" when refused).
std::string signIn(const ServerProcess& server, const char* employee, const char* job, const char* password) {
    const Answer answer = server.post("/api/users/verify",
                                      json{{"employeeId", employee}, {"jobId", job}, {"password", password}});
    return answer.body.is_object() ? answer.body.value("token", "") : "";
}

httplib::Headers bearer(const std::string& token) {
    return {{"Authorization", "Bearer " + token}};
}

std::string at(int minutes) {
    char text[32];
    std::snprintf(text, sizeof text, "2024-03-05T%02d:%02d:00Z", 9 + minutes / 60, minutes % 60);
    return text;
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
    const Answer summary = again.get(
        "/api/time/summary?employeeId=e1&jobId=j1&from=2024-03-05T00:00:00Z&to=2024-03-05T23:59:59Z",
        bearer(token));
    EXPECT_EQ(summary.body, json({{"totalWorkMs", 10 * 4 * 60 * 1000}}));
    setenv("TZ", "UTC0", 1);
    for (const auto& [employee, rows] :
         {std::pair("e1", "\"e1\",\"j1\",2024-03-05,2400,0.67\r\n"), {"e2", ""}}) {
        EXPECT_EQ(runServer({"report", "--db", database.name(), "--from", "2024-03-05", "--to", "2024-03-05",
                             "--format", "csv", "--employee", employee})
                      .out,
                  std::string("employee,job,date,seconds,hours\r\n") + rows);
    }
}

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
