// The fake lobby's automatch script: rulesets with a latency probe, a queue
// that pairs the first two players of a ruleset, an offer both must accept,
// then a room both are joined to (the first queued player hosts). A decline
// gives the decliner a cooldown and puts the other back in the queue.
#include "netplay/fake_lobby/fake_lobby.h"
#include "netplay/fake_lobby/fake_lobby_internal.h"

#include <nlohmann/json.hpp>

#include <algorithm>

using nlohmann::json;

namespace {

// A missing key, a value that is not a string, or a j that is not an object all give "", so
// malformed client messages end in an error reply rather than an exception.
std::string str(const json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

// Runs with mu_ held, as deliver requires. True means the op was dealt with, including by an error
// reply; false leaves it to the caller. Matched players stay in queue_ until both accept, and a
// shared match_id ties them together.
bool FakeLobby::on_automatch_op(Client* c, const std::string& op, const json& j) {
    if (op.rfind("automatch_", 0) != 0) return false;
    const FakeAutomatchScript& am = automatch_;
    auto error = [&](const char* code) { deliver(c, json{{"op", "error"}, {"code", code}}.dump()); };
    auto probe = [&] {
        return json{{"endpoint", am.probe_endpoint}, {"magic", am.probe_magic}, {"type", 200}};
    };
    // Returns the longest-waiting player with the same ruleset who has no offer open, or null.
    auto queued_with = [&](Client* who) {
        for (Client* q : queue_) {
            if (q != who && q->ruleset == who->ruleset && q->match_id.empty()) return q;
        }
        return static_cast<Client*>(nullptr);
    };
    auto partner = [&](Client* who) {
        for (Client* q : queue_) {
            // The empty check matters: players without an offer all have "" as match_id and would
            // otherwise count as each other's partners.
            if (q != who && !who->match_id.empty() && q->match_id == who->match_id) return q;
        }
        return static_cast<Client*>(nullptr);
    };

    if (op == "automatch_rulesets") {
        json rulesets = json::array();
        for (int i = 0; i < am.rulesets; ++i) {
            // The first ruleset has no number in its id but does in its label: "duel" with "Duel
            // 1", then "duel2" with "Duel 2".
            const std::string id = i == 0 ? "duel" : "duel" + std::to_string(i + 1);
            rulesets.push_back({{"id", id},
                                {"label", "Duel " + std::to_string(i + 1)},
                                {"caps_summary", "delay 6"},
                                {"game_version", "1.0"},
                                {"max_slots", 2}});
        }
        json m{{"op", "automatch_rulesets_ok"}, {"rulesets", rulesets}};
        if (!am.probe_endpoint.empty()) m["probe"] = probe();
        deliver(c, m.dump());
    } else if (op == "automatch_queue") {
        const json titles = j.value("titles", json::array());
        const json first = titles.is_array() && !titles.empty() ? titles[0] : json::object();
        // The comma form sends the error and then returns true. All checks come before any change,
        // so a refused request leaves the player's state as it was.
        if (c->room) return error("already_in_lobby"), true;
        if (std::find(queue_.begin(), queue_.end(), c) != queue_.end()) return error("already_queued"), true;
        // This must precede the max_slots check: for a first title that is not an object str gives
        // "" and the request is refused here, while value() below would throw.
        if (str(first, "disc_fp").size() != 64) return error("need_disc_fp"), true;
        if (first.value("max_slots", 2) != 2) return error("slots_not_pooled"), true;
        c->ruleset = str(first, "ruleset_id");
        c->rtt_ms = j.value("rtt_ms", -1);
        // Clears what an earlier offer left behind; queued_with passes over players whose match_id
        // is set.
        c->match_id.clear();
        c->accepted = false;
        // Queued before the reply is built, so the pool size includes this player. It counts the
        // whole queue, whatever the ruleset.
        queue_.push_back(c);
        json m{{"op", "automatch_queued"},
               {"ticket_id", "t" + c->player_id},
               {"titles", json::array({{{"pool", int(queue_.size())}}})}};
        if (!am.probe_endpoint.empty()) m["probe"] = probe();
        deliver(c, m.dump());
        // Pairing follows the automatch_queued reply, so a client sees that before
        // automatch_found.
        if (Client* other = queued_with(c)) {
            const std::string match = "m" + std::to_string(++matches_);
            for (Client* who : {other, c}) {
                Client* opp = who == c ? other : c;
                who->match_id = match;
                // The estimate is the sum of both players' times, so 30 and 45 give 75. If either
                // is negative, meaning not reported, the result is -1.
                const int est = who->rtt_ms >= 0 && opp->rtt_ms >= 0 ? who->rtt_ms + opp->rtt_ms : -1;
                deliver(who, json{{"op", "automatch_found"},
                                  {"match_id", match},
                                  {"opponent",
                                   {{"handle", opp->name},
                                    {"discord_username", opp->name + "#0"},
                                    {"country", "NL"},
                                    {"ruleset_id", who->ruleset},
                                    {"ruleset_label", "Duel"}}},
                                  {"est_rtt_ms", est},
                                  {"accept_secs", am.accept_secs}}
                                 .dump());
            }
        }
    } else if (op == "automatch_rtt") {
        // Only the stored value changes; an offer already sent keeps its estimate.
        c->rtt_ms = j.value("rtt_ms", -1);
        deliver(c, json{{"op", "automatch_rtt_ok"}}.dump());
    } else if (op == "automatch_cancel") {
        Client* other = partner(c);
        std::erase(queue_, c);
        deliver(c, json{{"op", "automatch_cancelled"}, {"reason", "cancelled"}}.dump());
        if (other) {
            // The other player never left queue_, so clearing the offer is enough to requeue them
            // at their old place. They are paired again when a later player queues for the
            // ruleset.
            other->match_id.clear();
            other->accepted = false;
            deliver(other, json{{"op", "automatch_requeue"}, {"queued", true}}.dump());
        }
    } else if (op == "automatch_accept") {
        // Without the empty check, a message lacking match_id would match a player who has no
        // offer.
        if (c->match_id.empty() || str(j, "match_id") != c->match_id) return error("unknown_match"), true;
        // Looked up before the decline branch clears c->match_id, which partner() compares.
        Client* other = partner(c);
        // A message without an accept member counts as a decline.
        if (!j.value("accept", false)) {
            std::erase(queue_, c);
            c->match_id.clear();
            deliver(c, json{{"op", "automatch_cancelled"}, {"reason", "declined"}, {"cooldown_secs", am.cooldown_secs}}
                           .dump());
            if (other) {
                other->match_id.clear();
                other->accepted = false;
                deliver(other, json{{"op", "automatch_requeue"}, {"queued", true}}.dump());
            }
            return true;
        }
        c->accepted = true;
        deliver(c, json{{"op", "automatch_accept_ok"}, {"accept", true}}.dump());
        // The first player to accept stops here; the second one's message goes on to build the
        // room.
        if (!other || !other->accepted) return true;
        // Both accepted: the first queued player hosts the room.
        Client* first = std::find(queue_.begin(), queue_.end(), other) < std::find(queue_.begin(), queue_.end(), c)
                            ? other
                            : c;
        Client* second = first == c ? other : c;
        std::erase(queue_, c);
        std::erase(queue_, other);
        auto room = std::make_unique<Room>();
        // Match "m3" gives room "A3". The id is read here because the loop below clears it.
        room->id = "A" + c->match_id.substr(1);
        room->name = "Automatch";
        room->max_slots = 2;
        room->seats.at(0) = first;
        room->host = first;
        room->seats.at(1) = second;
        // The room lives on the heap, so these pointers remain valid when ownership moves into
        // rooms_ at the end.
        first->room = second->room = room.get();
        for (Client* who : {first, second}) {
            who->match_id.clear();
            who->accepted = false;
            deliver(who, room_json(room.get(), "joined", who).dump());
        }
        update_all(room.get());
        rooms_.push_back(std::move(room));
    } else {
        // An unknown automatch_ op is reported as not handled, without a reply from here.
        return false;
    }
    return true;
}
