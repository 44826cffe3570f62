/*
 * Checks the exact JSON text of clients, owners and session descriptions, so a change in key
 * order, defaults or number format fails here.
 */
#include "events/client.h"

#include <gtest/gtest.h>

#include "events/owner.h"
#include "events/session_info.h"
#include "support/json/json.h"

namespace events {
namespace {

// Only the id and the time are set, so "info" and the null principal come from the defaults. The
// time does not fit in 32 bits and must appear in full.
TEST(Client, ValueFormHoldsTheRegistrationDefaults) {
    Client client;
    client.client_id = "client-7";
    client.connected_at = std::uint64_t{1700000000123};
    EXPECT_EQ(
        json::write(to_value(client)),
        R"({"client_id":"client-7","connected_at":1700000000123,)"
        R"("info":{"kind":"ipc","name":"IPC client","platform":"unknown","version":"unknown"},)"
        R"("principal":null})");
}

TEST(Client, PrincipalIsCopiedAsGivenInValueForm) {
    Client client{"client-2", {}, json::Object{{"user", "me"}, {"tailnet", true}}, 0};
    const std::string text = json::write(to_value(client));
    // The principal was given with "user" first, yet its keys come out ascending.
    EXPECT_EQ(
        text,
        R"({"client_id":"client-2","connected_at":0,)"
        R"("info":{"kind":"ipc","name":"IPC client","platform":"unknown","version":"unknown"},)"
        R"("principal":{"tailnet":true,"user":"me"}})");
    // A copy shares nothing with the original.
    Client copy = client;
    copy.principal.as_object().set("user", "other");
    EXPECT_EQ(json::write(to_value(client)), text);
}

TEST(Client, SmallRecordsWriteTheirKeysAscending) {
    // Owner takes the pid first, but "name" is written first.
    EXPECT_EQ(json::write(to_value(Owner{4242, "zsh"})), R"({"name":"zsh","pid":4242})");
    EXPECT_EQ(json::write(to_value(SessionInfo{"default", "Workspace"})),
              R"({"label":"Workspace","session_id":"default"})");
}

}  // namespace
}  // namespace events
