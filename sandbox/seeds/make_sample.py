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


EMBEDS_CHANNEL = "1191168960364544010"
DEPLOY_BOT = "1191168930004992002"


def embeds_and_stickers():
    """#bot-feed: a bot's embed-only message, a link preview and a sticker of each format."""
    def mid(n):
        return str(1191600000000000000 + n * (1 << 22) * 1000)  # a second apart

    card = {"type": "rich", "title": "Deploy #42 finished ✅", "description": "Build **green** on `main`",
            "url": "https://ci.example.com/deploys/42", "color": 5763719,
            "timestamp": "2024-01-05T10:00:00.000000+00:00",
            "author": {"name": "Deploy Bot", "url": "https://ci.example.com",
                       "icon_url": "https://ci.example.com/bot.png"},
            "footer": {"text": "took 3m 12s", "icon_url": "https://ci.example.com/clock.png"},
            "fields": [{"name": "Tests", "value": "812 passed", "inline": True},
                       {"name": "Coverage", "value": "91 %", "inline": True},
                       {"name": "Changes", "value": "3 commits by Alice, Bob"}],
            "image": {"url": "https://ci.example.com/deploys/42/chart.png", "width": 640, "height": 320},
            "thumbnail": {"url": "https://ci.example.com/logo.png", "width": 64, "height": 64}}
    preview = {"type": "article", "title": "Release notes 2.0", "url": "https://blog.example.com/2-0",
               "description": "Everything new in 2.0", "provider": {"name": "Example Blog"},
               "thumbnail": {"url": "https://blog.example.com/2-0.png", "width": 400, "height": 200}}

    def sticker(id_, name, format_type):
        return [{"id": id_, "name": name, "format_type": format_type}]

    messages = [
        {"id": mid(1), "author": DEPLOY_BOT, "content": "", "embeds": [card]},
        {"id": mid(2), "author": ALICE, "content": "The notes are out: https://blog.example.com/2-0",
         "embeds": [preview]},
        {"id": mid(3), "author": BOB, "content": "", "sticker_items": sticker("1191168943587328001", "wave", 1)},
        {"id": mid(4), "author": CAROL, "content": "Spinning!",
         "sticker_items": sticker("1191168943587328002", "spin", 2)},
        {"id": mid(5), "author": DMITRI, "content": "", "sticker_items": sticker("1191168943587328004", "loop", 4)},
        {"id": mid(6), "author": ALICE, "content": "", "sticker_items": sticker("1191168943587328003", "vector", 3)},
        # A sticker of another server: its image is on the CDN all the same.
        {"id": mid(7), "author": BOB, "content": "", "sticker_items": sticker("1191168943587329001", "hello", 1)},
    ]
    bot = dict(user(DEPLOY_BOT, "deploy-bot", "Deploy Bot"), bot=True)
    return channel(EMBEDS_CHANNEL, 0, "bot-feed", 4, topic="Cards, link previews and stickers",
                   messages=messages), bot
IDEAS = "1191168960364544004"
SUPPORT = "1191168960364544009"
TAGS = {"Feature": "1191168964558848001", "Bug": "1191168964558848002", "UI": "1191168964558848003"}


def forum_and_loose_threads():
    """The forum's tagged posts, and #support: messages with an orphan thread (its starter was
    deleted), a private thread started without a message and a thread started from a message."""
    base = int("1191540000000000001") >> 22
    day = 86_400_000

    def post(at_ms, seq, name, tags, texts, archived=False):
        pid = snowflake(at_ms, seq)
        msgs = [{"id": snowflake(at_ms + 60_000 * k, seq + k), "author": AUTHORS[(seq + k) % len(AUTHORS)],
                 "content": t} for k, t in enumerate(texts)]
        msgs[0]["id"] = pid  # a forum post's first message carries the post's id
        extra = {"messages": msgs,
                 "applied_tags": [TAGS[t] for t in tags]}
        if archived:
            extra["archived"] = True
        return channel(pid, 11, name, 0, parent=IDEAS, **extra)

    posts = [
        post(base + day, 10, "Dark mode", ["Feature", "UI"],
             ["Could we get a dark theme? 🌙", "Yes please", "Seconded, my eyes thank you"]),
        post(base + 2 * day, 20, "Crash on start", ["Bug"], ["It crashes when the config is empty"],
             archived=True),
        post(base + 3 * day, 30, "Untagged musing", [], ["Just thinking out loud"], archived=True),
    ]
    forum_tags = [{"id": i, "name": n, "moderated": False, "emoji_id": None, "emoji_name": None}
                  for n, i in TAGS.items()]

    t0 = base + 5 * day
    m = [snowflake(t0 + 3_600_000 * k, 40 + k) for k in range(4)]
    support_messages = [
        {"id": m[0], "author": ALICE, "content": "How do I reset my password?"},
        {"id": m[1], "author": BOB, "content": "Is the server down for anyone else?"},
        {"id": m[2], "author": CAROL, "content": "Password reset steps, step by step"},
        {"id": m[3], "author": DMITRI, "content": "Thanks everyone 🙏"},
    ]
    orphan = snowflake(t0 + 1_800_000, 50)  # its starter, between the first two messages, was deleted
    private = snowflake(t0 + 5_400_000, 60)  # started without a message, between the next two
    threads = [
        channel(orphan, 11, "Lost question", 0, parent=SUPPORT, starter_message_id=orphan, archived=True,
                messages=[{"id": snowflake(t0 + 1_860_000, 51), "author": BOB, "content": "The question above is gone"},
                          {"id": snowflake(t0 + 1_920_000, 52), "author": ALICE, "content": "Still answering it"}]),
        channel(private, 12, "Moderators only", 0, parent=SUPPORT, archived=True,
                messages=[{"id": snowflake(t0 + 5_460_000, 61), "author": ALICE, "content": "Private note 🔒"}]),
        channel(m[2], 11, "Reset steps", 0, parent=SUPPORT, starter_message_id=m[2],
                messages=[{"id": snowflake(t0 + 7_260_000, 71), "author": CAROL, "content": "Step one: open settings"}]),
    ]
    support = channel(SUPPORT, 0, "support", 5, messages=support_messages)
    return forum_tags, posts, support, threads


MENTIONS = "1191168960364544011"
NOTICES = "1191168960364544012"
STAFF_ROOM = "1191168960364544008"
PARTY, DANCE = "1191168939393024001", "1191168939393024002"
LONG_LINE = "A long message, line {:02d}: " + "lorem ipsum dolor sit amet " * 3


def mentions_and_notices():
    """#mentions shows each way a text can point at someone or something, once; #notices the
    system messages (joins, boosts, a pin, thread notices, an unknown kind) and a message over
    the target's length limit, with a thread whose first message is the thread starter."""
    base = int("1191540000000000001") >> 22
    at = lambda minutes, seq: snowflake(base + minutes * 60_000, seq)
    mentions = [
        {"id": at(1, 1), "author": ALICE, "mentions": [BOB], "mention_roles": [MEMBER_ROLE],
         "content": f"Hi <@{BOB}>, welcome to <#{GENERAL}>! Ask <@&{MEMBER_ROLE}> for help <:party:{PARTY}>"},
        {"id": at(2, 2), "author": BOB, "mentions": [CAROL],
         "content": f"<@!{CAROL}> the plans are in <#{STAFF_ROOM}> <a:dance:{DANCE}>"},
        {"id": at(3, 3), "author": CAROL, "content": "@everyone and @here: meeting at five"},
        {"id": at(4, 4), "author": DMITRI, "mentions": [BOB],
         "content": f"Code stays as written: `<@{BOB}> @everyone` and\n```\n<#{GENERAL}> @here\n```"},
        {"id": at(5, 5), "author": ALICE,
         "content": "Gone: <@1191168999999999999> <@&1191168999999999998> <#1191168999999999997> "
                    "<:gone:1191168999999999996>"},
        {"id": at(6, 6), "author": BOB, "content": "", "poll": {
            "question": {"text": "Lunch?"},
            "answers": [{"answer_id": 1, "poll_media": {"text": "Pizza", "emoji": {"id": None, "name": "🍕"}}},
                        {"answer_id": 2, "poll_media": {"text": "Party", "emoji": {"id": PARTY, "name": "party"}}},
                        {"answer_id": 3, "poll_media": {"text": "Nothing"}}],
            "expiry": "2024-01-05T00:00:00.000000+00:00", "allow_multiselect": False, "layout_type": 1,
            "results": {"is_finalized": True, "answer_counts": [{"id": 1, "count": 3, "me_voted": False},
                                                                {"id": 2, "count": 1, "me_voted": False}]}}},
        {"id": at(7, 7), "author": CAROL, "type": 7, "content": ""},
        {"id": at(8, 8), "author": ALICE, "type": 6, "content": "", "message_reference": ref(at(1, 1), channel=MENTIONS)},
        {"id": at(9, 9), "author": CAROL, "mentions": [ALICE], "content": f"Thanks <@{ALICE}>!",
         "message_reference": ref(at(1, 1), channel=MENTIONS)},
    ]
    starter = at(20, 1)
    notices = [
        {"id": at(11, 1), "author": DMITRI, "type": 7, "content": ""},
        {"id": at(12, 2), "author": DMITRI, "type": 8, "content": ""},
        {"id": at(13, 3), "author": BOB, "type": 8, "content": "3"},
        {"id": at(14, 4), "author": ALICE, "content": "Something worth pinning"},
        {"id": at(15, 5), "author": ALICE, "type": 6, "content": "", "message_reference": ref(at(14, 4), channel=NOTICES)},
        {"id": at(16, 6), "author": BOB, "content": "\n".join(LONG_LINE.format(i) for i in range(1, 29))},
        {"id": at(17, 7), "author": CAROL, "type": 63, "content": ""},
        {"id": starter, "author": CAROL, "content": "Who is in for the trip?"},
        {"id": at(21, 2), "author": CAROL, "type": 18, "content": "Trip",
         "message_reference": ref(starter, channel=NOTICES)},
        {"id": at(22, 3), "author": BOB, "content": "After the thread"},
    ]
    thread = channel(starter, 11, "Trip", 0, parent=NOTICES, starter_message_id=starter, messages=[
        {"id": at(20, 50), "author": CAROL, "type": 21, "content": "", "message_reference": ref(starter, channel=NOTICES)},
        {"id": at(20, 51), "author": DMITRI, "content": f"Count me in, <@{CAROL}>", "mentions": [CAROL]},
    ])
    return [channel(MENTIONS, 0, "mentions", 6, messages=mentions),
            channel(NOTICES, 0, "notices", 7, messages=notices), thread]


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
    feed_channel, deploy_bot = embeds_and_stickers()
    forum_tags, forum_posts, support, support_threads = forum_and_loose_threads()
    everyone_hidden = {"id": GUILD, "type": 0, "allow": "0", "deny": str(VIEW_CHANNEL)}
    channels = [
        channel("1191168956170240001", 4, "General Stuff", 0),
        channel(GENERAL, 0, "general", 0, parent="1191168956170240001", topic="Welcome 👋",
                messages=FIRST_MESSAGES + busy),
        channel("1191168960364544002", 2, "Lounge", 1, parent="1191168956170240001"),
        channel("1191168956170240002", 4, "Projects", 1),
        channel("1191168960364544003", 5, "announcements", 0, parent="1191168956170240002", topic="News",
                permission_overwrites=[{"id": BOB, "type": 1, "allow": "0", "deny": str(SEND_MESSAGES)}],
                messages=[
                    {"id": "1191542000000000001", "author": ALICE, "content": "**Release 1.0** is out 🎉"},
                    {"id": "1191542100000000001", "author": ALICE, "content": "Maintenance window on Sunday."},
                    {"id": "1191542200000000001", "author": CAROL, "content": "The wiki moved to the new host."},
                ]),
        channel(IDEAS, 15, "ideas", 1, parent="1191168956170240002", available_tags=forum_tags),
        channel("1191168960364544005", 13, "Town Hall", 2, parent="1191168956170240002"),
        channel("1191168960364544006", 0, "no-category", 2),
        channel("1191168960364544007", 16, "gallery", 3),
        channel("1191168960364544008", 0, "staff-room", 3, parent="1191168956170240002",
                topic="Admins only 🔒",
                # The reader bot may see this channel but not read it: a whole-server copy
                # reports it as refused and goes on with the others.
                bot_reads_history=False,
                permission_overwrites=[everyone_hidden,
                                       {"id": ADMIN_ROLE, "type": 0, "allow": str(VIEW_CHANNEL), "deny": "0"}],
                messages=[{"id": "1191540000000000001", "author": ALICE, "content": "Private plans go here"}]),
        channel("1191531805409280001", 11, "Design discussion", 0, parent=GENERAL,
                starter_message_id="1191531805409280001",
                messages=[{"id": "1191531847352320001", "author": ALICE, "content": "First thread reply"},
                          {"id": "1191531889295360001", "author": CAROL, "content": "Second thread reply"}]),
        release_thread,
        feed_channel,
        support,
        *forum_posts,
        *support_threads,
    ] + mentions_and_notices()
    return {
        "bots": [{"token": "sandbox-discord-bot-token", "user": user("1191168916324352001", "gravlin-reader", None)}],
        "users": [
            user(ALICE, "alice", "Alice ✨", avatar="a_5f1c2e9d8b7a6c4e3f2d1c0b9a8e7d6c"),
            user(BOB, "bob", None),
            user(CAROL, "carol", "", discriminator="1234", avatar="9c8b7a6d5e4f3c2b1a0d9e8f7c6b5a4d"),
            user(DMITRI, "dmitri", "Дмитрий"),
            deploy_bot,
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
