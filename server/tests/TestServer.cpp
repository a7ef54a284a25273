#include "ServerProcess.h"
#include "TempDir.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using corlune::server::test::TestDatabase;
using nlohmann::json;

namespace {

/// The status of a sign-in from `address`, and its token ("" when refused).
std::pair<int, std::string> signIn(const ServerProcess& server, const std::string& employee,
                                   const std::string& job, const std::string& password,
                                   const char* address = "127.0.0.1") {
    auto client = server.client();
    client.set_interface(address);
    const auto answer = client.Post(
        "/api/users/verify", json{{"employeeId", employee}, {"jobId", job}, {"password", password}}.dump(),
        "application/json");
    const json body = answer ? json::parse(answer->body, nullptr, false) : json();
    return {answer ? answer->status : 0, body.is_object() ? body.value("token", "") : ""};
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
        token = signIn(server, "e1", "j1", "pw").second;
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

// 127.0.0.2 is loopback too: an attacker there must not keep the employee out at 127.0.0.1.
TEST(Server, GuessesFromOneAddressDoNotHoldUpAnother) {
    const TestDatabase database;
    addEmployee(database.name(), "e1", "pw", {"j1"});
    ServerProcess server({"--db", database.name()});
    EXPECT_EQ(signIn(server, "e1", "j1", "guess", "127.0.0.2"), std::pair(200, std::string()));
    EXPECT_EQ(signIn(server, "e1", "j1", "pw", "127.0.0.2"), std::pair(429, std::string()));
    EXPECT_NE(signIn(server, "e1", "j1", "pw").second, "");
}

// Each: the arguments (FILE stands for an impressions file holding {"a":1}), whether the
// database starts empty (else it holds e1, password "pw", on j1), "employee job password" to
// sign in as, the path to GET (or POST e1's clock-in to), and the answer.
TEST(Server, OptionsShapeTheService) {
    for (const auto& [args, empty, who, path, status, body] :
         std::vector<std::tuple<const char*, bool, const char*, std::string, int, const char*>>{
             {"", false, "", "/api/time/clock-in", 401, ""},
             {"--allow-anonymous-reports", false, "", "/api/time/clock-in", 201, ""},
             {"--demo", true, "demo 0 demo", "/api/analytics/impressions", 200, ""},
             {"--demo", false, "demo 0 demo", "/api/analytics/impressions", 401, ""},
             {"--impressions FILE", false, "e1 j1 pw", "/api/analytics/impressions", 200, R"({"a":1})"},
             {"--latest-version 9.0.0 --update-available true", false, "", "/api/version", 200,
              R"({"version":"9.0.0","updateAvailable":true})"}}) {
        SCOPED_TRACE(args + std::string(" ") + who);
        TempDir dir;
        const TestDatabase database;
        std::ofstream(dir.file("impressions.json")) << R"({"a":1})";
        if (!empty) {
            addEmployee(database.name(), "e1", "pw", {"j1"});
        }
        std::vector<std::string> serve = {"--db", database.name()};
        std::istringstream words(args);
        for (std::string arg; words >> arg;) {
            serve.push_back(arg == "FILE" ? dir.file("impressions.json") : arg);
        }
        ServerProcess server(serve);
        std::istringstream signInAs(who);
        std::string employee, job, password;
        const std::string token =
            signInAs >> employee >> job >> password ? signIn(server, employee, job, password).second : "";
        const Answer answer =
            path == "/api/time/clock-in"
                ? server.post(path, json{{"employeeId", "e1"}, {"jobId", "j1"}, {"clockIn", at(0)}},
                              bearer(token))
                : server.get(path, bearer(token));
        EXPECT_EQ(answer.status, status);
        EXPECT_TRUE(*body == '\0' || answer.body == json::parse(body)) << answer.body;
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
        EXPECT_NE(signIn(server, "e1", "", "s3cret").second, "");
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
