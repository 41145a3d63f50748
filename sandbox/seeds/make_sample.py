#!/usr/bin/env python3
"""Writes discord_sample.json, the sample server of the stand-in Discord service.

The hand-written part (server, roles, emojis, stickers, channels, the first messages of
#general and its "Design discussion" thread) is spelled out below; the busy history that
follows it in #general is generated from a fixed pattern, so a rerun gives the same file
byte for byte. Run once after a change and commit the output:

    python3 sandbox/seeds/make_sample.py
"""
import base64
import json
import pathlib

DISCORD_EPOCH_MS = 1420070400000
PNG = base64.b64encode(b"\x89PNG\r\n\x1a\nsnapshot image").decode()

GUILD = "1191168914227200001"
ADMIN_ROLE = "1191168935198720001"
MEMBER_ROLE = "1191168935198720002"
ALICE, BOB, CAROL, DMITRI = ("1191168918421504001", "1191168922615808001", "1191168926810112001",
                             "1191168930004992001")
GENERAL = "1191168960364544001"

# Permission bits as the API names them.
ADMINISTRATOR = 1 << 3
MANAGE_CHANNELS = 1 << 4
ADD_REACTIONS = 1 << 6
VIEW_CHANNEL = 1 << 10
SEND_MESSAGES = 1 << 11
EMBED_LINKS = 1 << 14
ATTACH_FILES = 1 << 15
READ_MESSAGE_HISTORY = 1 << 16
MANAGE_ROLES = 1 << 28

EVERYONE_PERMS = VIEW_CHANNEL | SEND_MESSAGES | ADD_REACTIONS | READ_MESSAGE_HISTORY
MEMBER_PERMS = EVERYONE_PERMS | EMBED_LINKS | ATTACH_FILES
ADMIN_PERMS = ADMINISTRATOR | MANAGE_CHANNELS | MANAGE_ROLES


def user(id_, username, global_name, discriminator="0", avatar=None):
    return {"id": id_, "username": username, "global_name": global_name, "discriminator": discriminator,
            "avatar": avatar}


def ref(message_id, kind=0, channel=GENERAL):
    return {"type": kind, "message_id": message_id, "channel_id": channel, "guild_id": GUILD}


def channel(id_, type_, name, position, parent=None, topic=None, **extra):
    c = {"id": id_, "type": type_, "name": name}
    if parent:
        c["parent_id"] = parent
    if topic:
        c["topic"] = topic
    c["position"] = position
    c.update(extra)
    return c


FIRST_MESSAGES = [
    {"id": "1191531302092800001", "author": ALICE, "content": "Hello world! こんにちは 🎉"},
    {"id": "1191531553751040001", "author": BOB, "content": "Replying with notes",
     "message_reference": ref("1191531302092800001"),
     "attachments": [{"id": "1191531553751040007", "filename": "notes.txt", "content": "line one\nline two\n"}]},
    {"id": "1191531805409280001", "author": CAROL, "content": "Let's discuss the design"},
    {"id": "1191532057067520001", "author": ALICE, "content": "", "flags": 16384,
     "message_reference": ref("1191531302092800001", kind=1),
     "message_snapshots": [{"message": {"content": "Forwarded text", "attachments": [
         {"id": "1191532057067520007", "filename": "image.png", "content_base64": PNG}]}}]},
    {"id": "1191532308725760001", "author": BOB, "content": "Last one, with a picture",
     "attachments": [{"id": "1191532308725760007", "filename": "photo one.png", "content_base64": PNG}]},
]

PHRASES = [
    "Morning all ☕", "Has anyone tried the new build?", "Ça marche chez moi 👍", "Привет, как дела?",
    "Meeting moved to 15:00", "数据迁移完成了吗？", "I'll take the review 🙋", "Ship it! 🚀",
    "Can we pin this?", "שלום לכולם", "Looks good to me", "The CI is green again ✅",
    "Who broke the staging box? 😅", "Notes are in the doc", "Taking a break 🌮", "مرحبا بالجميع",
]
AUTHORS = [ALICE, BOB, CAROL, DMITRI]
BUSY_COUNT = 320
THREAD_AT = 150  # the generated message that starts a thread


def snowflake(ms_after_epoch, seq):
    return str((ms_after_epoch << 22) | (1 << 12) | seq)


def busy_history():
    """#general after its first messages: replies, forwards, files, a thread, many scripts."""
    start_ms = (int(FIRST_MESSAGES[-1]["id"]) >> 22) + 3_600_000
    messages, ids = [], []
    thread = None
    for i in range(BUSY_COUNT):
        mid = snowflake(start_ms + i * 97_000, i % 4096)
        m = {"id": mid, "author": AUTHORS[(i * 7 + i // 5) % len(AUTHORS)],
             "content": f"{PHRASES[i % len(PHRASES)]} (#{i + 1})"}
        if i % 9 == 4 and ids:
            m["content"] = f"Re: {PHRASES[(i - 3) % len(PHRASES)]}"
            m["message_reference"] = ref(ids[-3 if len(ids) >= 3 else -1])
        if i % 29 == 17 and ids:
            m["content"] = ""
            m["flags"] = 16384
            m["message_reference"] = ref(ids[i // 3])
            snap = {"content": f"Forwarded: {PHRASES[(i // 3) % len(PHRASES)]}"}
            if i % 2:
                snap["attachments"] = [{"id": snowflake(start_ms + i * 97_000, 4000 + i % 90),
                                        "filename": f"forwarded-{i}.png", "content_base64": PNG}]
            m["message_snapshots"] = [{"message": snap}]
        elif i % 13 == 6:
            name = f"report-{i}.txt" if i % 2 else f"screenshot {i}.png"
            att = {"id": snowflake(start_ms + i * 97_000, 4000 + i % 90), "filename": name}
            if name.endswith(".txt"):
                att["content"] = f"report {i}\nstatus: ok ✓\n"
            else:
                att["content_base64"] = PNG
            if i % 3 == 0:
                m["content"] = ""  # a file alone, no text
            m["attachments"] = [att]
        if i == THREAD_AT:
            m["content"] = "Thread: release planning 🧵"
            thread = mid
        messages.append(m)
        ids.append(mid)
    thread_messages = []
    for k, text in enumerate(["First: freeze on Friday", "Changelog draft is up 📝",
                              "Release notes need a translation — 翻訳お願いします", "Done, tagging now"]):
        thread_messages.append({"id": snowflake((int(thread) >> 22) + 60_000 * (k + 1), 100 + k),
                                "author": AUTHORS[k % len(AUTHORS)], "content": text})
    return messages, channel(thread, 11, "Release planning", 0, parent=GENERAL, starter_message_id=thread,
                             messages=thread_messages)


def channel_kinds(channels):
    """Voice settings on the voice and stage channels, and the NSFW flag on the gallery: what
    the structure copy carries over besides names and places."""
    for c in channels:
        if c["name"] == "Lounge":
            c.update(bitrate=96000, user_limit=12)
        elif c["name"] == "Town Hall":
            c.update(bitrate=64000, user_limit=500)
        elif c["name"] == "gallery":
            c.update(nsfw=True)
    return channels


def sample():
    busy, release_thread = busy_history()
    everyone_hidden = {"id": GUILD, "type": 0, "allow": "0", "deny": str(VIEW_CHANNEL)}
    channels = [
        channel("1191168956170240001", 4, "General Stuff", 0),
        channel(GENERAL, 0, "general", 0, parent="1191168956170240001", topic="Welcome 👋",
                messages=FIRST_MESSAGES + busy),
        channel("1191168960364544002", 2, "Lounge", 1, parent="1191168956170240001"),
        channel("1191168956170240002", 4, "Projects", 1),
        channel("1191168960364544003", 5, "announcements", 0, parent="1191168956170240002", topic="News",
                permission_overwrites=[{"id": BOB, "type": 1, "allow": "0", "deny": str(SEND_MESSAGES)}]),
        channel("1191168960364544004", 15, "ideas", 1, parent="1191168956170240002"),
        channel("1191168960364544005", 13, "Town Hall", 2, parent="1191168956170240002"),
        channel("1191168960364544006", 0, "no-category", 2),
        channel("1191168960364544007", 16, "gallery", 3),
        channel("1191168960364544008", 0, "staff-room", 3, parent="1191168956170240002",
                topic="Admins only 🔒",
                permission_overwrites=[everyone_hidden,
                                       {"id": ADMIN_ROLE, "type": 0, "allow": str(VIEW_CHANNEL), "deny": "0"}],
                messages=[{"id": "1191540000000000001", "author": ALICE, "content": "Private plans go here"}]),
        channel("1191531805409280001", 11, "Design discussion", 0, parent=GENERAL,
                starter_message_id="1191531805409280001",
                messages=[{"id": "1191531847352320001", "author": ALICE, "content": "First thread reply"},
                          {"id": "1191531889295360001", "author": CAROL, "content": "Second thread reply"}]),
        release_thread,
    ]
    return {
        "bots": [{"token": "sandbox-discord-bot-token", "user": user("1191168916324352001", "gravlin-reader", None)}],
        "users": [
            user(ALICE, "alice", "Alice ✨", avatar="a_5f1c2e9d8b7a6c4e3f2d1c0b9a8e7d6c"),
            user(BOB, "bob", None),
            user(CAROL, "carol", "", discriminator="1234", avatar="9c8b7a6d5e4f3c2b1a0d9e8f7c6b5a4d"),
            user(DMITRI, "dmitri", "Дмитрий"),
        ],
        "guilds": [
            {
                "id": GUILD,
                "name": "Gravlin Test Server",
                "icon": "8d1e3a5c7b9f2e4d6c8a0b1f3e5d7c9a",
                "banner": "a_2b4d6f8a0c1e3b5d7f9a1c3e5b7d9f0a",
                "roles": [
                    {"id": GUILD, "name": "@everyone", "color": 0, "hoist": False, "position": 0,
                     "mentionable": False, "permissions": str(EVERYONE_PERMS)},
                    {"id": ADMIN_ROLE, "name": "Admin", "color": 15158332, "hoist": True, "position": 2,
                     "mentionable": False, "permissions": str(ADMIN_PERMS)},
                    {"id": MEMBER_ROLE, "name": "Member", "color": 3447003, "hoist": False, "position": 1,
                     "mentionable": True, "permissions": str(MEMBER_PERMS)},
                ],
                "emojis": [{"id": "1191168939393024001", "name": "party", "animated": False},
                           {"id": "1191168939393024002", "name": "dance", "animated": True}],
                "stickers": [{"id": "1191168943587328001", "name": "wave", "format_type": 1},
                             {"id": "1191168943587328002", "name": "spin", "format_type": 2},
                             {"id": "1191168943587328003", "name": "vector", "format_type": 3},
                             {"id": "1191168943587328004", "name": "loop", "format_type": 4}],
                "channels": channel_kinds(channels),
            },
            {"id": "1191168914227200002", "name": "Server The Bot Left", "bot_is_member": False, "channels": []},
        ],
    }


if __name__ == "__main__":
    out = pathlib.Path(__file__).with_name("discord_sample.json")
    out.write_text(json.dumps(sample(), indent=1, ensure_ascii=False) + "\n", encoding="utf-8")
    print(f"wrote {out}")
