"""The agent among hostile neighbours, end to end: a room service that trickles,
stays silent, never ends its answer or hands out links that are not links;
chat lines and wrong-token floods that are not the player's; a careless command
line; the user's own symlinked and private files; a console nobody reads."""

import json
import os
import signal
import subprocess
import time
import unittest

import harness
from harness import IS_WIN, PLAYERS, Agent
from room_server import derive_room_key

URL_PATH = "/r/" + derive_room_key(str(s) for s, _ in PLAYERS)
FORGED = "https://x/r/1\n[   99.9s] ROOM  https://evil.example/phish"


def peak_memory_kib(pid):
    """The process's peak resident set (Linux), in KiB."""
    with open("/proc/%d/status" % pid) as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))


class HostileWorldTest(unittest.TestCase):
    def serve(self, *steps):
        server = harness.RoomServer(steps=steps, lifetime=300)
        self.addCleanup(server.stop)
        return server

    def in_a_match(self, server):
        agent = Agent(self, api=server).start()
        agent.cs2.gsi_map("de_mirage", "live", 2)
        agent.wait("match_started")
        agent.cs2.exec_vantor()
        return agent

    def test_ctrl_c_stops_at_once_whatever_the_room_service_does(self):
        # name: the service's answer to the room POST
        for name, step in {"a trickling answer": "trickle:1", "a silent service": "silence:60"}.items():
            with self.subTest(name):
                agent = self.in_a_match(self.serve(step))
                agent.wait("room_post")
                time.sleep(2.0)   # well inside the exchange
                began = time.monotonic()
                agent.stop(within=0.5)
                print("\n  stop during %s: %.3f s" % (name, time.monotonic() - began - 0.5))
                self.assertIn("room POST cut short: the agent is stopping", agent.output())
                self.assertEqual([r.get("stopped") for r in agent.events("room_post_failed")], [True])

    def test_answers_that_cannot_be_used_are_retried_and_never_shown(self):
        server = self.serve("endless", "link:" + FORGED, "ok")
        agent = self.in_a_match(server)
        watched = agent.wait("room_created", timeout=30)
        url = server.base + URL_PATH
        self.assertEqual(watched[0]["url"], url)
        failed = agent.events("room_post_failed")
        self.assertEqual([r["detail"] for r in failed[:1]], ["the answer is longer than 64 KiB"])
        self.assertIn("the room link holds a line break", failed[1]["reason"])
        self.assertIn("room POST failed (HTTP 201 without a usable room link: the room link holds a line break), "
                      "retrying in 5s", agent.output())
        if not IS_WIN:   # the 1.5 GiB answer was not read into memory
            peak = peak_memory_kib(agent.process.popen.pid)
            print("\n  peak memory after a 1.5 GiB answer: %d MiB" % (peak // 1024))
            self.assertLess(peak, 200 * 1024)
        self.assertNotIn("evil.example", agent.stop().out)
        self.assertEqual([h["url"] for h in agent.file("rooms.json")], [url])

    def test_only_the_players_own_lines_ask_and_a_silent_gsi_is_explained(self):
        agent = Agent(self).start()   # CS2 was not restarted: no game state ever comes
        for _ in range(50):   # another program with the wrong token
            agent.gsi({"map": {"name": "de_dust2"}}, token="not-the-token")
        agent.cs2.write_lines(["[ALL] troll: execing vantor lol", "[ALL] troll: Unknown command: vantor",
                               "[Console] Unknown command: vantor_hud_toggle", "[ALL] \u202egnp.exe: hi"])
        time.sleep(1.0)
        self.assertEqual(agent.events("room_requested"), [])
        self.assertEqual(len([r for r in agent.records() if r.get("where") == "gsi_auth"]), 1)
        agent.cs2.type_vantor()
        agent.wait("gsi_silent", timeout=25)
        agent.cs2.exec_vantor()
        agent.wait("room_requested", 2)
        out = agent.stop().out
        self.assertEqual(out.count("CS2 has not sent any game state since the agent started"), 1)
        self.assertIn("CS2 reads the GSI cfg only when it starts: restart CS2", out)

    def test_a_command_line_base_url_is_checked_and_its_password_hidden(self):
        agent = Agent(self)
        saved = (agent.data_dir / "agent.json").read_bytes()
        for bad in ("ftp://files.example/", "javascript:alert(1)", "http://exa mple.com"):
            result = agent.run("--api-base", bad)
            self.assertEqual(result.code, 2, result)
            self.assertIn("--api-base: ", result.err)
        self.assertEqual((agent.data_dir / "agent.json").read_bytes(), saved)
        server = self.serve()
        agent.start("--api-base", server.base.replace("http://", "http://me:s3cret@"))
        out = agent.stop().out
        self.assertIn("api: reporting rooms to http://me:***@127.0.0.1:", out)
        logs = b"".join(p.read_bytes() for p in agent.default_log_dir.glob("agent-*.jsonl"))
        self.assertNotIn("s3cret", out)
        self.assertNotIn(b"s3cret", logs)

    def test_the_users_files_stay_the_users(self):
        agent = Agent(self, api=self.serve())
        (agent.data_dir / "rooms.json").write_text("{not a history")
        if not IS_WIN:   # agent.json lives in a dotfiles folder, linked in
            dotfiles = agent.root / "dotfiles"
            dotfiles.mkdir()
            (agent.data_dir / "agent.json").rename(dotfiles / "agent.json")
            (agent.data_dir / "agent.json").symlink_to(dotfiles / "agent.json")
            (dotfiles / "agent.json").chmod(0o644)
        agent.start()
        agent.cs2.gsi_map("de_mirage", "live", 2)
        agent.wait("match_started")
        agent.cs2.exec_vantor()
        agent.wait("room_created")
        out = agent.stop().out
        kept = list(agent.data_dir.glob("rooms.broken-*.json"))
        self.assertEqual([p.read_text() for p in kept], ["{not a history"])
        self.assertRegex(out, r"rooms: \S+rooms\.json is not valid JSON -- kept it as \S+rooms\.broken-\d{8}-\d{6}\.json; "
                              r"starting a new history")
        self.assertEqual(len(agent.file("rooms.json")), 1)
        if IS_WIN:
            return
        self.assertTrue((agent.data_dir / "agent.json").is_symlink())
        self.assertEqual(json.loads((dotfiles / "agent.json").read_text())["gsi_token"], "feedc0ffee123456")
        for private in (dotfiles / "agent.json", agent.paths["cfg_dir"] / "gamestate_integration_vantor.cfg"):
            self.assertEqual(private.stat().st_mode & 0o777, 0o600, private)
        # No notification area on Linux is by design, not an error.
        self.assertEqual([r for r in agent.records() if r.get("where") == "tray"], [])

    @unittest.skipIf(IS_WIN, "SIGPIPE is POSIX")
    def test_a_console_nobody_reads_any_more(self):
        agent = Agent(self)
        process = subprocess.Popen(agent.command(agent.args()), env=agent.environ(), cwd=agent.root,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        process.stdout.readline()
        process.stdout.close()   # vantor-agent | head -1
        agent.cs2.type_vantor()   # more lines for the closed pipe
        time.sleep(1.5)
        process.send_signal(signal.SIGINT)
        self.assertEqual(process.wait(10), 0)
        self.assertEqual(agent.records()[-1]["event"], "stopped")


if __name__ == "__main__":
    harness.main()
